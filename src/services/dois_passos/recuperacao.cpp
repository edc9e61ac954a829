// Password recovery: the token store and the two methods.
#include "services/dois_passos/recuperacao.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/escrita.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "rede/registo_sessoes.hpp"
#include "services/auth/acessos.hpp"
#include "services/auth/humano.hpp"
#include "services/auth/login.hpp"
#include "services/auth/politica.hpp"
#include "services/auth/senhas.hpp"
#include "services/dois_passos/dois_passos.hpp"

namespace vormali {

namespace {

// One answer for an unknown login, an inactive account, an account without two-step and a wrong
// code, so the reply does not tell them apart. The detail given to the access log or the failure
// count does.
constexpr const char* kRecusa =
    "Utilizador ou código de verificação incorrectos. Sem a verificação em dois passos, peça ao "
    "administrador uma "
    "senha provisória.";
constexpr const char* kExpirado = "O pedido para mudar a senha expirou. Comece de novo.";

// The tokens issued in this run, each with its user and its end, under one lock held for one operation only.
class PedidosRecuperacao {
  public:
    // A new token does not cancel the user's earlier ones; each lasts until it is taken or
    // expires.
    void emitir(const std::string& token, int64_t id) {
        std::lock_guard<std::mutex> l(m_);
        limpar_expirados();
        // The 600 seconds are also told to the client as "minutos": 10 in
        // `auth_recuperar_verificar`; change both together.
        pedidos_[token] = {id, agora() + std::chrono::seconds(600)};
    }

    // Looks without consuming, so a new password refused by a later check can be corrected and
    // sent again with the same token.
    std::optional<int64_t> consultar(const std::string& token) {
        std::lock_guard<std::mutex> l(m_);
        limpar_expirados();
        auto it = pedidos_.find(token);
        if (it == pedidos_.end()) return std::nullopt;
        return it->second.first;
    }

    // The erase decides who owns the token: of two parallel calls with the same one, a single call
    // gets true. The end time is not checked here, as `consultar` does that.
    bool tirar(const std::string& token) {
        std::lock_guard<std::mutex> l(m_);
        return pedidos_.erase(token) > 0;
    }

  private:
    void limpar_expirados() {  // REQUIRES: m_ held
        Instante t = agora();
        // The end itself is already too late: a token issued at second 0 is gone at second 600.
        std::erase_if(pedidos_, [&](const auto& p) { return p.second.second <= t; });
    }

    std::mutex m_;
    std::map<std::string, std::pair<int64_t, Instante>> pedidos_;  // GUARDED_BY(m_)
};

// Both methods call this first, before they read an account or a token.
void recuperacao_so_local() {
    if (pedido_pela_internet())
        throw erro_msg(
            "A senha não se recupera pela Internet. Use um posto da loja, ou peça ao administrador uma senha "
            "provisória.");
}

}  // namespace

json auth_recuperar_verificar(Estado& e, const RecuperarVerificarIn& in) {
    recuperacao_so_local();
    PoliticaSeguranca p = politica_seguranca(e);
    std::string login = aparar(in.login);
    auto linha = utilizador_por_login(e, login);
    if (!linha) {
        registar_acesso(e, std::nullopt, login, "FALHA", "recuperação da senha: utilizador inexistente");
        throw erro_msg(kRecusa);
    }
    int64_t id = linha->at("id").get<int64_t>();
    // Checked before the code, so a locked account cannot be used to go on trying codes.
    if (auto ate = bloqueio_activo(*linha)) {
        registar_acesso(e, id, login, "FALHA", "recuperação da senha: conta bloqueada");
        throw erro_msg("Conta bloqueada por tentativas falhadas até às " + hora_minutos(*ate) +
                       ". Peça ao administrador para a desbloquear.");
    }
    const auto& ativo = linha->at("ativo");
    // A value that is not an integer, NULL included, counts as inactive.
    if (!ativo.is_number_integer() || ativo.get<int64_t>() == 0) {
        registar_acesso(e, id, login, "FALHA", "recuperação da senha: conta desactivada");
        throw erro_msg(kRecusa);
    }

    // A recovery code used here is consumed in the transaction that commits before the token is issued.
    auto tx = iniciar_transacao(*e.pool);
    switch (verificar_dois_passos(tx.conexao(), *linha, in.codigo, "Recuperação da senha")) {
        // The inner block ends before the log call, so the transaction is already discarded when
        // the access row is written through `e`.
        case ResultadoDoisPassos::Desligado: {
            auto descartada = std::move(tx);
        }
            registar_acesso(e, id, login, "FALHA", "recuperação da senha: conta sem dois passos");
            throw erro_msg(kRecusa);
        case ResultadoDoisPassos::Errado: {
            {
                auto descartada = std::move(tx);
            }
            // A wrong code adds to the same count as a wrong password and can lock the account.
            // The transaction is gone by now, so the count does not depend on it.
            Erro f = registar_falha_senha(e, p, id, login, "recuperação da senha: código errado");
            // The same rule as `falhar_contando` in metodos.cpp, with the same reliance on the
            // word "bloqueada" in the message.
            if (f.tipo() == Erro::Tipo::Db || f.texto().find("bloqueada") != std::string::npos) throw f;
            throw erro_msg(kRecusa);
        }
        case ResultadoDoisPassos::Aceite:
            break;
    }
    // From here the code is spent, even if a later step fails and no token reaches the user.
    tx.confirmar();
    std::string token = hex_minusculo(bytes_aleatorios(32));
    // Valid once the step that opens it is kept.
    apos_confirmar([&e, token, id](json&) { e.parte<PedidosRecuperacao>().emitir(token, id); });
    registar_acesso(e, id, login, "RECUPERACAO", "código de dois passos conferido");
    const auto& nome = linha->at("nome");
    return json{{"token", token}, {"nome", nome.is_string() ? nome.get<std::string>() : ""}, {"minutos", 10}};
}

json auth_recuperar_concluir(Estado& e, const RecuperarConcluirIn& in) {
    recuperacao_so_local();
    std::string token = aparar(in.token);
    auto id = e.parte<PedidosRecuperacao>().consultar(token);
    if (!id) throw erro_msg(kExpirado);
    PoliticaSeguranca p = politica_seguranca(e);
    validar_senha(p, in.nova);
    // Read again because the account may have changed since the token was issued, for instance
    // been deactivated.
    auto linha = e.pool->linha("SELECT login, senha_hash, ativo FROM utilizadores WHERE id = ?", *id);
    if (!linha) throw Erro::db("no rows returned by a query that expected to return at least one row");
    const auto& ativo = (*linha)["ativo"];
    if (!ativo.is_number_integer() || ativo.get<int64_t>() == 0)
        throw erro_msg("Esta conta está desactivada. Fale com o administrador.");
    const auto& atual = (*linha)["senha_hash"];
    // Without a stored hash there is no current password to compare with, so the new one is
    // accepted.
    if (atual.is_string() && verificar_senha_bloqueante(in.nova, atual.get<std::string>()))
        throw erro_msg("A nova senha tem de ser diferente da actual.");
    // Taken only after the checks that the user can correct, and before the write, so one token
    // changes the password at most once. If the hash or the update then fails, the token is spent
    // and recovery starts again.
    if (!e.parte<PedidosRecuperacao>().tirar(token)) throw erro_msg(kExpirado);
    std::string hash = hash_senha_bloqueante(in.nova);
    // Also clears the failure count, the lock and the duty to change the password, so a lock set
    // after the token was issued does not keep the user out.
    e.pool->executar(
        "UPDATE utilizadores SET senha_hash = ?, mudar_senha = 0, senha_alterada_em = ?, tentativas = 0, "
        "bloqueado_ate = NULL WHERE id = ?",
        hash, agora_iso(), *id);
    // As with every other password change, the sessions opened with the old password end.
    terminar_sessoes_apos_confirmar(e, *id, id_sessao_chamador());
    const auto& login = (*linha)["login"];
    registar_acesso(e, *id, login.is_string() ? login.get<std::string>() : "", "SENHA",
                    "recuperada com a verificação em dois passos");
    return json{{"ok", true}};
}

}  // namespace vormali
