// Password login, logout and the shared login steps.
#include "services/auth/login.hpp"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "auditoria/selo.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/escrita.hpp"
#include "core/permissoes.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "services/auth/acessos.hpp"
#include "services/auth/humano.hpp"
#include "services/auth/senhas.hpp"
#include "services/dois_passos/dois_passos.hpp"

namespace vormali {

namespace {

constexpr const char* kCredenciaisErradas = "Utilizador ou senha incorrectos.";

std::string mensagem_falha(int64_t limite, int64_t n) {
    if (limite > 0 && limite - n < 3)
        return std::string(kCredenciaisErradas) + " Resta(m) " + std::to_string(limite - n) +
               " tentativa(s) antes de a conta ser bloqueada.";
    return kCredenciaisErradas;
}

std::string mensagem_bloqueio(int64_t n, std::string_view bloqueado_ate) {
    return "Conta bloqueada por " + std::to_string(n) + " tentativas falhadas. Tente de novo às " +
           hora_minutos(bloqueado_ate) + " ou peça ao administrador para a desbloquear.";
}

std::string mensagem_conta_bloqueada(std::string_view bloqueado_ate) {
    return "Conta bloqueada por tentativas falhadas até às " + hora_minutos(bloqueado_ate) +
           ". Peça ao administrador para a desbloquear.";
}

// Logins that match no account get the answers an account would get: the attempts left, the lock and its
// time, counted per login typed (letter case ignored as the login column ignores it), so the replies do not
// tell which logins exist. Kept in memory for at most kLoginsLembrados logins, the least recently tried
// forgotten first; each is kept by its digest, whatever its length. Thread-safe: one lock, never held across
// database work.
class FalhasSemConta {
  public:
    static constexpr size_t kLoginsLembrados = 10000;

    std::string falhar(const PoliticaSeguranca& p, std::string_view login) {
        const Bytes chave = sha256(minusculas_ascii(login));
        std::lock_guard<std::mutex> l(m_);
        auto it = contas_.find(chave);
        if (it == contas_.end()) {
            if (contas_.size() >= kLoginsLembrados) esquecer_mais_antiga();
            it = contas_.emplace(chave, Conta{}).first;
        }
        Conta& c = it->second;
        c.uso = ++usos_;
        const std::string agora_ = agora_iso();
        if (c.bloqueado_ate && *c.bloqueado_ate > agora_) return mensagem_conta_bloqueada(*c.bloqueado_ate);
        const int64_t n = c.tentativas + 1;
        if (p.tentativas >= 1 && n >= p.tentativas) {
            c.tentativas = 0;
            c.bloqueado_ate = data_hora_iso(agora() + std::chrono::minutes(p.bloqueio_min));
            return mensagem_bloqueio(n, *c.bloqueado_ate);
        }
        c.tentativas = n;
        return mensagem_falha(p.tentativas, n);
    }

  private:
    struct Conta {
        int64_t tentativas = 0;
        std::optional<std::string> bloqueado_ate;
        uint64_t uso = 0;
    };
    void esquecer_mais_antiga() {
        auto antiga = contas_.begin();
        for (auto it = contas_.begin(); it != contas_.end(); ++it)
            if (it->second.uso < antiga->second.uso) antiga = it;
        if (antiga != contas_.end()) contas_.erase(antiga);
    }

    std::mutex m_;
    std::map<Bytes, Conta> contas_;  // GUARDED_BY(m_)
    uint64_t usos_ = 0;              // GUARDED_BY(m_)
};

std::string texto_de(const json& linha, const char* coluna) {
    auto it = linha.find(coluna);
    return it != linha.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> texto_opcional_de(const json& linha, const char* coluna) {
    auto it = linha.find(coluna);
    if (it == linha.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<int64_t> inteiro_de(const json& linha, const char* coluna) {
    auto it = linha.find(coluna);
    if (it == linha.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

using Permissoes = std::pair<int, std::vector<std::string>>;

Permissoes permissoes_de(Estado& e, const json& linha) {
    return carregar_permissoes(*e.pool, texto_de(linha, "perfil"), texto_opcional_de(linha, "permissoes"));
}

// The completion of a login on an optional write transaction already open (holding what must commit together
// with the login, such as a consumed recovery code). With a transaction, every read goes through its
// connection and the permissions come resolved by the caller, so that a login never waits for a second pooled
// connection while it holds one.
json concluir_login_em(Estado& e, const json& linha, std::string_view detalhe, std::optional<Transacao> tx,
                       std::optional<Permissoes> permissoes) {
    int64_t id = linha.at("id").get<int64_t>();
    std::string login = texto_de(linha, "login");
    std::string perfil = texto_de(linha, "perfil");
    std::optional<std::string> descricao;
    {
        std::optional<Emprestimo> propria;
        if (!tx) propria.emplace(e.pool->obter());
        Conexao& c = tx ? tx->conexao() : **propria;
        if (auto armazem = inteiro_de(linha, "armazem_id")) {
            if (*armazem != posto_atual(e).armazem_id) {
                auto nome = c.valor<std::string>("SELECT nome FROM armazens WHERE id = ?", *armazem);
                throw erro_msg("Este utilizador é da loja «" + nome.value_or("") +
                               "»: entre num posto dessa loja.");
            }
        }
        try {
            descricao = c.valor<std::string>("SELECT descricao FROM perfis WHERE codigo = ?", perfil);
        } catch (const Erro&) {
            descricao.reset();
        }
    }
    if (!permissoes) permissoes = permissoes_de(e, linha);
    // A damaged database takes no write: the session lives in memory only, without the account's stamps and
    // the login's audit row, so that the data can still be read and a copy restored.
    const bool so_leitura = !tx && e.pool->danificada();
    if (!so_leitura) {
        if (!tx) tx.emplace(iniciar_transacao(*e.pool));
        (*tx)->executar(
            "UPDATE utilizadores SET tentativas = 0, bloqueado_ate = NULL, ultimo_acesso = ? WHERE id = ?",
            agora_iso(), id);
    }

    Sessao s;
    s.id = id;
    s.nome = texto_de(linha, "nome");
    s.login = login;
    s.perfil = perfil;
    s.nivel = permissoes->first;
    s.permissoes = std::move(permissoes->second);
    s.perfil_descricao = std::move(descricao);
    auto limite = linha.find("limite_desconto");
    s.limite_desconto = limite != linha.end() && limite->is_number() ? limite->get<double>() : 0.0;
    s.mudar_senha = inteiro_de(linha, "mudar_senha") == 1;
    s.bloqueada = false;
    s.armazem_id = inteiro_de(linha, "armazem_id");

    if (!so_leitura) {
        registar_auditoria_simples(tx->conexao(), id, "LOGIN");
        tx->confirmar();
        tx.reset();
    }
    registar_acesso(e, id, login, "LOGIN", std::string(detalhe));
    // Signed in once the sign-in is kept: one whose commit fails leaves no session.
    apos_confirmar([&e, s](json&) { definir_sessao(e, s); });
    return sessao_json(s);
}

}  // namespace

json sessao_json(const Sessao& s) {
    json permissoes = json::array();
    for (const auto& p : s.permissoes)
        permissoes.push_back(p);
    return json{
        {"id", s.id},
        {"nome", s.nome},
        {"login", s.login},
        {"perfil", s.perfil},
        {"permissoes", std::move(permissoes)},
        {"limite_desconto", std::isfinite(s.limite_desconto) ? json(s.limite_desconto) : json(nullptr)},
        {"nivel", s.nivel},
        {"mudar_senha", s.mudar_senha},
        {"bloqueada", s.bloqueada},
        {"perfil_descricao", s.perfil_descricao ? json(*s.perfil_descricao) : json(nullptr)},
        {"armazem_id", s.armazem_id ? json(*s.armazem_id) : json(nullptr)}};
}

std::optional<std::string> bloqueio_activo(const json& linha) {
    auto ate = texto_opcional_de(linha, "bloqueado_ate");
    if (ate && *ate > agora_iso()) return ate;
    return std::nullopt;
}

std::string hora_minutos(std::string_view data_hora) {
    if (data_hora.size() < 16) return std::string(data_hora);
    return std::string(data_hora.substr(11, 5));
}

Erro registar_falha_senha(Estado& e, const PoliticaSeguranca& p, int64_t utilizador_id,
                          std::string_view login, std::string_view detalhe) {
    if (e.pool->danificada()) {
        // The count cannot be kept on a database that takes no write: the caller is told the usual.
        registar_acesso(e, utilizador_id, login, "FALHA", std::string(detalhe));
        return erro_msg(kCredenciaisErradas);
    }
    int64_t n = 0;
    std::optional<std::string> bloqueado_ate;
    const int64_t limite = p.tentativas;
    try {
        auto tx = iniciar_transacao(*e.pool);
        n = tx->valor<int64_t>(
                  "UPDATE utilizadores SET tentativas = tentativas + 1 WHERE id = ? RETURNING tentativas",
                  utilizador_id)
                .value_or(1);
        if (limite >= 1 && n >= limite) {
            bloqueado_ate = data_hora_iso(agora() + std::chrono::minutes(p.bloqueio_min));
            tx->executar("UPDATE utilizadores SET tentativas = 0, bloqueado_ate = ? WHERE id = ?",
                         *bloqueado_ate, utilizador_id);
        }
        tx.confirmar();
    } catch (const Erro& erro) {
        return erro;
    }
    registar_acesso(e, utilizador_id, login, "FALHA", std::string(detalhe));
    if (bloqueado_ate) {
        registar_acesso(
            e, utilizador_id, login, "BLOQUEIO",
            std::to_string(n) + " tentativas falhadas; bloqueada até às " + hora_minutos(*bloqueado_ate));
        return erro_msg(mensagem_bloqueio(n, *bloqueado_ate));
    }
    return erro_msg(mensagem_falha(limite, n));
}

void registar_conta_trocada(Estado& e, int64_t utilizador_id, std::string_view login, bool trocar) {
    if (!contexto_pedido()) return;
    auto anterior = sessao_opcional(e);
    if (!anterior || anterior->id == utilizador_id) return;
    if (!trocar) throw erro_msg("Conta diferente: este aparelho tem a sessão de " + anterior->nome + ".");
    registar_acesso(e, utilizador_id, login, "CONTA_TROCADA",
                    "saiu " + anterior->nome + " (" + anterior->login + ") deste aparelho");
}

json concluir_login(Estado& e, const json& linha, std::string_view detalhe) {
    return concluir_login_em(e, linha, detalhe, std::nullopt, std::nullopt);
}

std::optional<json> utilizador_por_login(Estado& e, std::string_view login) {
    return e.pool->linha("SELECT * FROM utilizadores WHERE login = ?", login);
}

std::optional<json> utilizador_por_id(Estado& e, int64_t id) {
    return e.pool->linha("SELECT * FROM utilizadores WHERE id = ?", id);
}

json auth_login(Estado& e, const LoginIn& d) {
    verificar_humano(e, d.humano);
    PoliticaSeguranca p = politica_seguranca(e);
    std::string login = aparar(d.login);
    auto linha = utilizador_por_login(e, login);
    if (!linha) {
        // The same cost as a wrong password, so the reply time does not tell which logins exist.
        (void)verificar_senha_bloqueante(d.senha, hash_fantasma());
        registar_acesso(e, std::nullopt, login, "FALHA", "utilizador inexistente");
        // ...nor does the text: the attempts left and the lock as for an account.
        throw erro_msg(e.parte<FalhasSemConta>().falhar(p, login));
    }
    int64_t id = linha->at("id").get<int64_t>();
    if (auto ate = bloqueio_activo(*linha)) {
        registar_acesso(e, id, login, "FALHA", "conta bloqueada");
        throw erro_msg(mensagem_conta_bloqueada(*ate));
    }
    if (!verificar_senha_bloqueante(d.senha, texto_de(*linha, "senha_hash")))
        throw registar_falha_senha(e, p, id, login, "senha errada");
    if (inteiro_de(*linha, "ativo") != 1) {
        registar_acesso(e, id, login, "FALHA", "conta desactivada");
        throw erro_msg("Esta conta está desactivada. Fale com o administrador.");
    }
    registar_conta_trocada(e, id, login, d.trocar.value_or(false));

    Permissoes permissoes = permissoes_de(e, *linha);
    const std::string_view origem = pedido_pela_internet() ? "senha (Internet)" : "senha";
    if (e.pool->danificada()) {
        // A two-step code cannot be spent (its use is written down so that it passes once): such an account
        // waits for the restore. The rest of the check only reads.
        if (segredo_totp(*linha)) throw erro_msg(kTextoBaseDanificada);
        {
            auto c = e.pool->obter();
            exigir_dois_passos_internet(*c, *linha, d.codigo);
        }
        return concluir_login_em(e, *linha, origem, std::nullopt, std::move(permissoes));
    }
    // A recovery code or TOTP step accepted here commits together with the login it opens.
    auto tx = iniciar_transacao(*e.pool);
    switch (exigir_dois_passos_internet(tx.conexao(), *linha, d.codigo)) {
        case ExigenciaDoisPassos::PedeCodigo:
            return json{{"dois_passos", true}};
        case ExigenciaDoisPassos::CodigoErrado: {
            {
                auto descartada = std::move(tx);
            }
            throw registar_falha_senha(e, p, id, login, "código de dois passos errado");
        }
        case ExigenciaDoisPassos::Passa:
            break;
    }
    return concluir_login_em(e, *linha, origem, std::move(tx), std::move(permissoes));
}

json auth_logout(Estado& e) {
    if (auto s = sessao_opcional(e)) registar_acesso(e, s->id, s->login, "LOGOUT", std::nullopt);
    // Signed out whatever becomes of the record: a session never outlives the request to end it.
    definir_sessao(e, std::nullopt);
    return nullptr;
}

}  // namespace vormali
