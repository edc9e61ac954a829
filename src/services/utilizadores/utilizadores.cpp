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
        if (violacao_unicidade(err)) throw erro_msg("Já existe um utilizador com este nome de acesso.");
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

namespace {

// Everything a save decides before writing: the checked values, the hashes it made and the other users' PIN
// hashes its new PIN was compared with.
struct Plano {
    std::string nome;
    std::string login;
    bool ativo = true;
    std::optional<json> guardado;
    std::optional<std::string> lista;
    AcaoPin acao_pin = AcaoPin::Manter;
    std::optional<std::string> hash_pin;
    std::optional<std::string> hash_senha;
    json pins_comparados;
};

// Runs every check of a save on `c`, in its fixed order, and makes the hashes. Given what an earlier run
// decided (`antes`), it reuses its hashes and repeats the slow PIN comparisons only when the other users'
// PINs changed since. Throws the save's Erro.
Plano planear(Conexao& c, const UtilizadorIn& in, const PoliticaSeguranca& pol, const Plano* antes) {
    Plano p;
    if (!c.linha("SELECT nivel FROM perfis WHERE codigo = ?", in.perfil)) throw erro_msg("Perfil inválido.");

    p.nome = aparar(in.nome);
    p.login = aparar(in.login);
    if (p.nome.empty() || p.login.empty()) throw erro_msg("Nome e utilizador são obrigatórios.");
    p.ativo = in.ativo.value_or(true);

    if (in.id) {
        p.guardado = c.linha(
            "SELECT perfil, ativo, permissoes, armazem_id, pin_hash FROM utilizadores WHERE id = ?", *in.id);
        if (!p.guardado) throw Erro::nao_encontrado();
        if ((*p.guardado)["perfil"] == kAdmin && (in.perfil != kAdmin || !p.ativo)) {
            auto outros = c.valor<int64_t>(
                "SELECT COUNT(*) FROM utilizadores WHERE perfil = 'ADMIN' AND ativo = 1 AND id <> ?", *in.id);
            if (outros.value_or(0) == 0)
                throw erro_msg(
                    "Este é o único administrador activo: crie ou active outro antes de lhe retirar o "
                    "acesso.");
        }
    }

    if (in.permissoes) {
        if (auto q = permissao_desconhecida(*in.permissoes)) throw erro_msg("Permissão desconhecida: " + *q);
        p.lista = json(*in.permissoes).dump();
    }

    if (in.pin) {
        std::string pin = aparar(*in.pin);
        if (pin == "-") {
            p.acao_pin = AcaoPin::Retirar;
        } else if (!pin.empty()) {
            if (!pin_valido(pin)) throw erro_msg("O PIN deve ter entre 4 e 8 dígitos.");
            p.acao_pin = AcaoPin::Novo;
            p.pins_comparados =
                c.linhas("SELECT id, pin_hash FROM utilizadores WHERE pin_hash IS NOT NULL AND ativo = 1");
            if (!antes || antes->pins_comparados != p.pins_comparados) {
                for (const auto& o : p.pins_comparados) {
                    if (in.id && o["id"] == *in.id) continue;
                    if (verificar_senha_bloqueante(pin, o["pin_hash"].get<std::string>()))
                        throw erro_msg("Este PIN já é usado por outro utilizador. Escolha outro.");
                }
            }
            p.hash_pin = antes && antes->hash_pin ? antes->hash_pin : hash_senha_bloqueante(pin);
        }
    }
    // A PIN kept through a deactivation was never compared with the PINs given since; it cannot be compared
    // now (only its hash is kept), so a re-activation must give a new PIN or remove it.
    if (p.guardado && p.acao_pin == AcaoPin::Manter && p.ativo && (*p.guardado)["ativo"] != 1 &&
        !(*p.guardado)["pin_hash"].is_null())
        throw erro_msg(
            "Para reactivar este utilizador indique-lhe um PIN novo (ou \"-\" para o retirar): "
            "o anterior pode já ser usado por outro utilizador.");

    if (in.armazem_id) {
        if (!c.linha("SELECT id FROM armazens WHERE id = ?", *in.armazem_id))
            throw erro_msg("Loja (armazém) inválida.");
        if (in.perfil == kAdmin) throw erro_msg("Um administrador vê todas as lojas: deixe a loja vazia.");
    }
    // A limit outside the percentages is refused rather than cut to one: below 0 it would become "no limit".
    if (in.limite_desconto && !(*in.limite_desconto >= 0.0 && *in.limite_desconto <= 100.0))
        throw erro_msg("O limite de desconto tem de estar entre 0 e 100 %.");

    // A new user's password is checked here; a changed one after its login is written (see below), as the
    // clash of logins is reported first.
    if (!in.id || (in.senha && !in.senha->empty())) {
        std::string senha = in.senha.value_or("");
        if (!in.id) validar_senha(pol, senha);
        p.hash_senha = antes && antes->hash_senha ? antes->hash_senha : hash_senha_bloqueante(senha);
    }
    return p;
}

}  // namespace

json utilizadores_guardar(Estado& e, const UtilizadorIn& in) {
    Sessao chamador = exigir_permissao(e, "sistema.utilizadores");
    PoliticaSeguranca pol = politica_seguranca(e);

    // The hashing and the PIN comparisons (Argon2) run before the write lock is taken; inside the write
    // transaction every check runs again, so the rules hold against concurrent saves, and only the PIN
    // comparisons whose ground changed meanwhile are repeated.
    Plano fora = [&] {
        auto c = e.pool->obter();
        return planear(*c, in, pol, nullptr);
    }();
    auto tx = iniciar_transacao(*e.pool);
    Plano p = planear(tx.conexao(), in, pol, &fora);

    int64_t flag = p.ativo ? 1 : 0;
    const double limite = in.limite_desconto.value_or(0.0);
    int64_t id;
    if (in.id) {
        id = *in.id;
        escrever_login([&] {
            tx->executar(
                "UPDATE utilizadores SET nome = ?, login = ?, perfil = ?, ativo = ?, permissoes = ?, "
                "limite_desconto = ? WHERE id = ?",
                p.nome, p.login, in.perfil, flag, p.lista, limite, id);
        });
        if (p.hash_senha) {
            validar_senha(pol, *in.senha);
            tx->executar(
                "UPDATE utilizadores SET senha_hash = ?, senha_alterada_em = ?, mudar_senha = ? WHERE id = ?",
                *p.hash_senha, agora_iso(), in.mudar_senha.value_or(true) ? 1 : 0, id);
        } else if (in.mudar_senha) {
            tx->executar("UPDATE utilizadores SET mudar_senha = ? WHERE id = ?", *in.mudar_senha ? 1 : 0, id);
        }
    } else {
        escrever_login([&] {
            tx->executar(
                "INSERT INTO utilizadores (nome, login, senha_hash, perfil, ativo, permissoes, "
                "limite_desconto, "
                "mudar_senha, senha_alterada_em)\n"
                "                 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                p.nome, p.login, *p.hash_senha, in.perfil, flag, p.lista, limite,
                in.mudar_senha.value_or(true) ? 1 : 0, agora_iso());
        });
        id = tx->ultimo_id();
    }
    if (p.acao_pin == AcaoPin::Novo)
        tx->executar("UPDATE utilizadores SET pin_hash = ? WHERE id = ?", *p.hash_pin, id);
    else if (p.acao_pin == AcaoPin::Retirar)
        tx->executar("UPDATE utilizadores SET pin_hash = NULL WHERE id = ?", id);
    tx->executar("UPDATE utilizadores SET armazem_id = ? WHERE id = ?", in.armazem_id, id);
    registar_auditoria_simples(
        tx.conexao(), chamador.id, "UTILIZADOR",
        std::string(in.id ? "Alterado" : "Criado") + " " + p.login + " (" + in.perfil + ")");
    tx.confirmar();

    if (p.guardado) {
        const json& g = *p.guardado;
        bool desactivado = g["ativo"] == 1 && !p.ativo;
        bool outro_perfil = texto_de(g["perfil"]) != std::optional<std::string>(in.perfil);
        bool outras_permissoes = texto_de(g["permissoes"]) != p.lista;
        bool outra_loja = inteiro_de(g["armazem_id"]) != in.armazem_id;
        if (desactivado || outro_perfil || outras_permissoes || outra_loja)
            terminar_sessoes_apos_confirmar(e, id, std::nullopt);
    }
    return json{{"id", id}};
}

json utilizadores_listar(Estado& e) {
    exigir_permissao(e, "sistema.utilizadores");
    json linhas =
        consultar_linhas(*e.pool,
                         "SELECT u.*, p.descricao AS perfil_descricao FROM utilizadores u LEFT JOIN perfis p "
                         "ON p.codigo = u.perfil ORDER BY u.nome COLLATE PT");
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
    const int64_t n = terminar_sessoes_apos_confirmar(e, in.id, poupar);
    registar_acesso(e, in.id, login, "SENHA_REDEFINIDA",
                    "por " + chamador.nome + "; " + std::to_string(n) + " sessão(ões) terminada(s)");
    return json{{"senha", senha}, {"login", login}};
}

}  // namespace vormali
