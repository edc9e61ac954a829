// The own password change and the own profile.
#include "services/auth/perfil_proprio.hpp"

#include <array>

#include "core/db.hpp"
#include "core/escrita.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "rede/registo_sessoes.hpp"
#include "services/auth/acessos.hpp"
#include "services/auth/login.hpp"
#include "services/auth/politica.hpp"
#include "services/auth/senhas.hpp"

namespace vormali {

namespace {

// Changes the session user's password and reads or edits that user's profile, taking the row id
// from the session and not from the input. Both writers validate first, update the row, register
// an access row, then change a local copy of the session. The JSON of that copy is returned, while
// the stored session is replaced in the `apos_confirmar` callback. A wrong password that locks the
// account instead clears the session directly and throws.
constexpr std::array<std::string_view, 3> kPrefixosFoto = {
    "data:image/jpeg;base64,", "data:image/png;base64,", "data:image/webp;base64,"};
// Limits the data URL's text, prefix included. Base64 spends 4 characters on 3 bytes, so 400000
// characters carry just under 300000 bytes of image.
constexpr size_t kFotoMaxima = 400000;

// The prefix must match exactly, letter case included. An empty text fails, so the caller handles
// removal before asking.
bool foto_aceite(std::string_view foto) {
    if (foto.size() > kFotoMaxima) return false;
    for (auto p : kPrefixosFoto)
        if (foto.starts_with(p)) return true;
    return false;
}

Erro linha_em_falta() {
    return Erro::db("no rows returned by a query that expected to return at least one row");
}

}  // namespace

json auth_alterar_senha(Estado& e, const SenhaIn& in) {
    Sessao s = sessao_atual(e);
    PoliticaSeguranca pol = politica_seguranca(e);
    auto hash = e.pool->valor<std::string>("SELECT senha_hash FROM utilizadores WHERE id = ?", s.id);
    if (!hash) throw linha_em_falta();
    if (!verificar_senha_bloqueante(in.atual, *hash)) {
        Erro falha = registar_falha_senha(e, pol, s.id, s.login, "alteração da senha: senha actual errada");
        // A Db error leaves no lock decision to read back, so it goes out unchanged.
        if (falha.tipo() == Erro::Tipo::Db) throw falha;
        // The failure that locks the account also ends this session, as a failed resume does.
        auto ate = e.pool->valor<std::string>("SELECT bloqueado_ate FROM utilizadores WHERE id = ?", s.id);
        // The returned error does not tell a lock from a plain failure by its type, so the row
        // decides: a `bloqueado_ate` later than now, compared as text, means locked.
        if (ate && *ate > agora_iso()) {
            definir_sessao(e, std::nullopt);
            throw falha;
        }
        throw erro_msg("A senha actual está incorrecta.");
    }
    // Runs after the current password is verified, so a wrong one counts as a failure even when
    // the new one breaks the rule.
    validar_senha(pol, in.nova);
    if (in.nova == in.atual) throw erro_msg("A nova senha tem de ser diferente da actual.");

    std::string novo_hash = hash_senha_bloqueante(in.nova);
    // One statement keeps the hash and the provisional flag in step.
    e.pool->executar(
        "UPDATE utilizadores SET senha_hash = ?, mudar_senha = 0, senha_alterada_em = ? WHERE id = ?",
        novo_hash, agora_iso(), s.id);
    const int64_t n = terminar_sessoes_apos_confirmar(e, s.id, id_sessao_chamador());
    registar_acesso(e, s.id, s.login, "SENHA",
                    "alterada pelo próprio; " + std::to_string(n) + " outra(s) sessão(ões) terminada(s)");
    s.mudar_senha = false;
    // `s` is captured by value because the local is gone once this function returns; its flag must
    // be cleared before the capture.
    apos_confirmar([&e, s](json&) { definir_sessao(e, s); });
    return sessao_json(s);
}

json auth_perfil(Estado& e) {
    Sessao s = sessao_atual(e);
    auto l = e.pool->linha("SELECT nome, login, email, telefone, foto FROM utilizadores WHERE id = ?", s.id);
    if (!l) throw linha_em_falta();
    auto texto = [&](const char* k) { return (*l)[k].is_string() ? (*l)[k] : json(""); };
    return json{{"nome", texto("nome")},
                {"login", texto("login")},
                {"email", texto("email")},
                {"telefone", texto("telefone")},
                {"foto", (*l)["foto"].is_string() ? (*l)["foto"] : json(nullptr)},
                {"perfil", s.perfil_descricao.value_or(s.perfil)}};
}

json auth_guardar_perfil(Estado& e, const MeuPerfilIn& in) {
    Sessao s = sessao_atual(e);
    std::string nome = aparar(in.nome);
    if (nome.empty() || numero_caracteres(nome) > 80)
        throw erro_msg("Escreva o seu nome (até 80 caracteres).");
    std::string email = aparar(in.email.valor);
    // Counts bytes, unlike the name and telephone limits, which count characters.
    if (!email.empty() &&
        (email.size() > 120 || email.find('@') == std::string::npos || email.find(' ') != std::string::npos))
        throw erro_msg("O email não parece certo.");
    std::string telefone = aparar(in.telefone.valor);
    if (numero_caracteres(telefone) > 30) throw erro_msg("O telefone é demasiado comprido.");
    if (in.foto && !in.foto->empty() && !foto_aceite(*in.foto))
        throw erro_msg("A fotografia deve ser JPEG, PNG ou WebP e pequena (até 300 KB).");

    // Read before the update, which would overwrite the old name the access row reports.
    auto anterior = e.pool->valor<std::string>("SELECT nome FROM utilizadores WHERE id = ?", s.id);
    if (!anterior) throw linha_em_falta();
    auto opcional = [](const std::string& t) {
        return t.empty() ? std::nullopt : std::optional<std::string>(t);
    };
    {
        // Name, contacts and photograph together, so a failure leaves the profile as it was.
        auto tx = iniciar_transacao(*e.pool);
        tx->executar("UPDATE utilizadores SET nome = ?, email = ?, telefone = ? WHERE id = ?", nome,
                     opcional(email), opcional(telefone), s.id);
        // An absent photograph leaves the column alone; an empty text becomes NULL and removes it.
        if (in.foto) tx->executar("UPDATE utilizadores SET foto = ? WHERE id = ?", opcional(*in.foto), s.id);
        tx.confirmar();
    }
    registar_acesso(
        e, s.id, s.login, "PERFIL",
        nome != *anterior ? "nome: «" + *anterior + "» → «" + nome + "»" : "contactos ou fotografia");
    s.nome = nome;
    apos_confirmar([&e, s](json&) { definir_sessao(e, s); });
    return sessao_json(s);
}

}  // namespace vormali
