// User administration: saving a user, the users list, unlocking and temporary passwords.
#include "services/utilizadores/utilizadores.hpp"

#include "auditoria/selo.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "rede/registo_sessoes.hpp"
#include "services/auth/acessos.hpp"
#include "services/auth/politica.hpp"
#include "services/auth/senhas.hpp"
#include "services/perfis/perfis.hpp"

namespace vormali {

namespace {

constexpr std::string_view kAdmin = "ADMIN";

enum class AcaoPin { Manter, Retirar, Novo };

bool pin_valido(std::string_view pin) {
    if (pin.size() < 4 || pin.size() > 8) return false;
    for (char c : pin)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::string> texto_de(const json& v) {
    return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}

std::optional<int64_t> inteiro_de(const json& v) {
    return v.is_number_integer() ? std::optional<int64_t>(v.get<int64_t>()) : std::nullopt;
}

// Runs an UPDATE or INSERT of the login, turning the clash with another user's login into its message.
template <class F>
void escrever_login(F&& f) {
    try {
        f();
    } catch (const Erro& err) {
        if (err.tipo() == Erro::Tipo::Db && err.detalhe().find("UNIQUE") != std::string::npos)
            throw erro_msg("Já existe um utilizador com este nome de acesso.");
        throw;
    }
}

// The user's login, or "Utilizador não encontrado.".
std::string login_do_utilizador(Pool& pool, int64_t id) {
    auto login = pool.valor<std::string>("SELECT login FROM utilizadores WHERE id = ?", id);
    if (!login) throw erro_msg("Utilizador não encontrado.");
    return *login;
}

}  // namespace

std::string gerar_senha_provisoria(size_t n) {
    // 220 = 4 * 55: bytes from 220 up are drawn again, so every character is equally likely.
    constexpr unsigned kLimite = 4 * kAlfabetoSenhaProvisoria.size();
    std::string r;
    while (r.size() < n) {
        for (uint8_t b : bytes_aleatorios(n * 2)) {
            if (b >= kLimite) continue;
            r += kAlfabetoSenhaProvisoria[b % kAlfabetoSenhaProvisoria.size()];
            if (r.size() == n) break;
        }
    }
    return r;
}

json utilizadores_guardar(Estado& e, const UtilizadorIn& in) {
    Sessao chamador = exigir_permissao(e, "sistema.utilizadores");
    PoliticaSeguranca pol = politica_seguranca(e);

    // Every check from here on reads inside the write transaction, so the rules hold against concurrent
    // saves.
    auto tx = iniciar_transacao(*e.pool);
    if (!tx->linha("SELECT nivel FROM perfis WHERE codigo = ?", in.perfil))
        throw erro_msg("Perfil inválido.");

    std::string nome = aparar(in.nome);
    std::string login = aparar(in.login);
    if (nome.empty() || login.empty()) throw erro_msg("Nome e utilizador são obrigatórios.");
    bool ativo = in.ativo.value_or(true);

    std::optional<json> guardado;
    if (in.id) {
        guardado = tx->linha(
            "SELECT perfil, ativo, permissoes, armazem_id, pin_hash FROM utilizadores WHERE id = ?", *in.id);
        if (!guardado) throw Erro::nao_encontrado();
        if ((*guardado)["perfil"] == kAdmin && (in.perfil != kAdmin || !ativo)) {
            auto outros = tx->valor<int64_t>(
                "SELECT COUNT(*) FROM utilizadores WHERE perfil = 'ADMIN' AND ativo = 1 AND id <> ?", *in.id);
            if (outros.value_or(0) == 0)
                throw erro_msg(
                    "Este é o único administrador activo: crie ou active outro antes de lhe retirar o "
                    "acesso.");
        }
    }

    std::optional<std::string> lista;
    if (in.permissoes) {
        if (auto p = permissao_desconhecida(*in.permissoes)) throw erro_msg("Permissão desconhecida: " + *p);
        lista = json(*in.permissoes).dump();
    }

    AcaoPin acao_pin = AcaoPin::Manter;
    std::string pin;
    if (in.pin) {
        pin = aparar(*in.pin);
        if (pin == "-") {
            acao_pin = AcaoPin::Retirar;
        } else if (!pin.empty()) {
            if (!pin_valido(pin)) throw erro_msg("O PIN deve ter entre 4 e 8 dígitos.");
            acao_pin = AcaoPin::Novo;
            json outros =
                tx->linhas("SELECT id, pin_hash FROM utilizadores WHERE pin_hash IS NOT NULL AND ativo = 1");
            for (const auto& o : outros) {
                if (in.id && o["id"] == *in.id) continue;
                if (verificar_senha_bloqueante(pin, o["pin_hash"].get<std::string>()))
                    throw erro_msg("Este PIN já é usado por outro utilizador. Escolha outro.");
            }
        }
    }
    // A PIN kept through a deactivation was never compared with the PINs given since; it cannot be compared
    // now (only its hash is kept), so a re-activation must give a new PIN or remove it.
    if (guardado && acao_pin == AcaoPin::Manter && ativo && (*guardado)["ativo"] != 1 &&
        !(*guardado)["pin_hash"].is_null())
        throw erro_msg(
            "Para reactivar este utilizador indique-lhe um PIN novo (ou \"-\" para o retirar): "
            "o anterior pode já ser usado por outro utilizador.");

    if (in.armazem_id) {
        if (!tx->linha("SELECT id FROM armazens WHERE id = ?", *in.armazem_id))
            throw erro_msg("Loja (armazém) inválida.");
        if (in.perfil == kAdmin) throw erro_msg("Um administrador vê todas as lojas: deixe a loja vazia.");
    }

    int64_t flag = ativo ? 1 : 0;
    double limite = std::clamp(in.limite_desconto.value_or(0.0), 0.0, 100.0);
    int64_t id;
    if (in.id) {
        id = *in.id;
        escrever_login([&] {
            tx->executar(
                "UPDATE utilizadores SET nome = ?, login = ?, perfil = ?, ativo = ?, permissoes = ?, "
                "limite_desconto = ? WHERE id = ?",
                nome, login, in.perfil, flag, lista, limite, id);
        });
        if (in.senha && !in.senha->empty()) {
            validar_senha(pol, *in.senha);
            tx->executar(
                "UPDATE utilizadores SET senha_hash = ?, senha_alterada_em = ?, mudar_senha = ? WHERE id = ?",
                hash_senha_bloqueante(*in.senha), agora_iso(), in.mudar_senha.value_or(true) ? 1 : 0, id);
        } else if (in.mudar_senha) {
            tx->executar("UPDATE utilizadores SET mudar_senha = ? WHERE id = ?", *in.mudar_senha ? 1 : 0, id);
        }
    } else {
        std::string senha = in.senha.value_or("");
        validar_senha(pol, senha);
        std::string hash = hash_senha_bloqueante(senha);
        escrever_login([&] {
            tx->executar(
                "INSERT INTO utilizadores (nome, login, senha_hash, perfil, ativo, permissoes, "
                "limite_desconto, "
                "mudar_senha, senha_alterada_em)\n"
                "                 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                nome, login, hash, in.perfil, flag, lista, limite, in.mudar_senha.value_or(true) ? 1 : 0,
                agora_iso());
        });
        id = tx->ultimo_id();
    }
    if (acao_pin == AcaoPin::Novo)
        tx->executar("UPDATE utilizadores SET pin_hash = ? WHERE id = ?", hash_senha_bloqueante(pin), id);
    else if (acao_pin == AcaoPin::Retirar)
        tx->executar("UPDATE utilizadores SET pin_hash = NULL WHERE id = ?", id);
    tx->executar("UPDATE utilizadores SET armazem_id = ? WHERE id = ?", in.armazem_id, id);
    registar_auditoria_simples(
        tx.conexao(), chamador.id, "UTILIZADOR",
        std::string(in.id ? "Alterado" : "Criado") + " " + login + " (" + in.perfil + ")");
    tx.confirmar();

    if (guardado) {
        const json& g = *guardado;
        bool desactivado = g["ativo"] == 1 && !ativo;
        bool outro_perfil = texto_de(g["perfil"]) != std::optional<std::string>(in.perfil);
        bool outras_permissoes = texto_de(g["permissoes"]) != lista;
        bool outra_loja = inteiro_de(g["armazem_id"]) != in.armazem_id;
        if (desactivado || outro_perfil || outras_permissoes || outra_loja)
            terminar_sessoes_do_utilizador(e, id, std::nullopt);
    }
    return json{{"id", id}};
}

json utilizadores_listar(Estado& e) {
    exigir_permissao(e, "sistema.utilizadores");
    json linhas =
        consultar_linhas(*e.pool,
                         "SELECT u.*, p.descricao AS perfil_descricao FROM utilizadores u LEFT JOIN perfis p "
                         "ON p.codigo = u.perfil ORDER BY u.nome");
    std::string agora_ = agora_iso();
    json r = json::array();
    for (const auto& u : linhas) {
        auto perfil = texto_de(u["perfil"]).value_or("");
        auto [nivel, permissoes] = carregar_permissoes(*e.pool, perfil, texto_de(u["permissoes"]));
        (void)nivel;
        auto bloqueado = texto_de(u["bloqueado_ate"]);
        auto totp = texto_de(u["totp_segredo"]);
        r.push_back(json{
            {"id", u["id"]},
            {"nome", u["nome"]},
            {"login", u["login"]},
            {"ativo", u["ativo"]},
            {"criado_em", u["criado_em"]},
            {"permissoes_proprias", !u["permissoes"].is_null()},
            {"permissoes", permissoes},
            {"limite_desconto", u["limite_desconto"]},
            {"armazem_id", u["armazem_id"].is_number_integer() ? u["armazem_id"] : json(nullptr)},
            {"tem_pin", !u["pin_hash"].is_null()},
            {"dois_passos", !u["totp_segredo"].is_null() && !(totp && totp->empty())},
            {"perfil", perfil},
            {"perfil_descricao", u["perfil_descricao"].is_string() ? u["perfil_descricao"] : json(nullptr)},
            {"mudar_senha", u["mudar_senha"] == 1},
            {"ultimo_acesso", u["ultimo_acesso"]},
            {"bloqueado_ate", bloqueado && *bloqueado > agora_ ? json(*bloqueado) : json(nullptr)},
            {"tentativas", u["tentativas"]},
            {"importado", !u["id_origem"].is_null()},
            {"foto", u["foto"].is_string() ? u["foto"] : json(nullptr)},
        });
    }
    return r;
}

json utilizadores_desbloquear(Estado& e, const IdUtilizadorIn& in) {
    Sessao chamador = exigir_permissao(e, "sistema.utilizadores");
    std::string login = login_do_utilizador(*e.pool, in.id);
    e.pool->executar("UPDATE utilizadores SET tentativas = 0, bloqueado_ate = NULL WHERE id = ?", in.id);
    registar_acesso(e, in.id, login, "DESBLOQUEIO", "por " + chamador.nome);
    return nullptr;
}

json utilizadores_redefinir_senha(Estado& e, const IdUtilizadorIn& in) {
    Sessao chamador = exigir_permissao(e, "sistema.utilizadores");
    PoliticaSeguranca pol = politica_seguranca(e);
    std::string senha;
    if (auto escolhida = texto_aparado_opcional(in.senha)) {
        validar_senha(pol, *escolhida);
        senha = *escolhida;
    } else {
        senha = gerar_senha_provisoria(static_cast<size_t>(std::max<int64_t>(pol.senha_min, 8)));
    }
    std::string login = login_do_utilizador(*e.pool, in.id);
    e.pool->executar(
        "UPDATE utilizadores SET senha_hash = ?, mudar_senha = 1, tentativas = 0, bloqueado_ate = NULL, "
        "senha_alterada_em = ? WHERE id = ?",
        hash_senha_bloqueante(senha), agora_iso(), in.id);
    std::optional<std::string> poupar;
    if (chamador.id == in.id) poupar = id_sessao_chamador();
    int64_t n = terminar_sessoes_do_utilizador(e, in.id, poupar);
    registar_acesso(e, in.id, login, "SENHA_REDEFINIDA",
                    "por " + chamador.nome + "; " + std::to_string(n) + " sessão(ões) terminada(s)");
    return json{{"senha", senha}, {"login", login}};
}

}  // namespace vormali
