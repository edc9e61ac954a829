// The two-step verification methods.
#include "services/dois_passos/metodos.hpp"

#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "services/auth/login.hpp"
#include "services/auth/politica.hpp"
#include "services/auth/senhas.hpp"
#include "services/dois_passos/dois_passos.hpp"

namespace vormali {

namespace {

// Reads the row afresh by the session's user id. A user who no longer exists gives a database
// error, not a message for the person.
json linha_propria(Estado& e, int64_t id) {
    auto linha = utilizador_por_id(e, id);
    if (!linha) throw Erro::db("no rows returned by a query that expected to return at least one row");
    return *linha;
}

// An account whose hash is NULL matches no password.
bool senha_confere(const json& linha, std::string_view senha) {
    const auto& h = linha.at("senha_hash");
    return h.is_string() && verificar_senha_bloqueante(senha, h.get<std::string>());
}

// A wrong password or code counts against the account like a failed login. The method keeps its own message
// unless the count warns of the lock or locked the account.
[[noreturn]] void falhar_contando(Estado& e, const Sessao& s, std::string_view detalhe,
                                  const std::string& texto) {
    Erro f = registar_falha_senha(e, politica_seguranca(e), s.id, s.login, detalhe);
    // The lock is recognised by the word "bloqueada" in the message, so rewording the texts of
    // `registar_falha_senha` without it would hide the lock warning behind `texto`.
    if (f.tipo() == Erro::Tipo::Db || f.texto().find("bloqueada") != std::string::npos) throw f;
    throw erro_msg(texto);
}

}  // namespace

std::string endereco_provisionamento(std::string_view login, std::string_view segredo_base32) {
    static const char* hex = "0123456789ABCDEF";
    std::string r = "otpauth://totp/Vormali:";
    // Works on bytes, taken as unsigned so that the shift gives a valid index for those above
    // 0x7F. '@' becomes "%40" and the two UTF-8 bytes of "é" become "%C3%A9".
    for (unsigned char c : login) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '-') {
            r.push_back(static_cast<char>(c));
        } else {
            r.push_back('%');
            r.push_back(hex[c >> 4]);
            r.push_back(hex[c & 15]);
        }
    }
    r += "?secret=";
    r += segredo_base32;
    // These values tell the application how to compute codes and must agree with `passo_totp` (30
    // seconds) and `codigo_hotp_confere` (SHA-1, 6 digits).
    r += "&issuer=Vormali&algorithm=SHA1&digits=6&period=30";
    return r;
}

json auth_dois_passos_novo(Estado& e) {
    Sessao s = sessao_atual(e);
    // 20 bytes are 160 bits, exactly 32 Base32 characters with no bits left over.
    std::string segredo = base32_codificar(bytes_aleatorios(20));
    return json{{"segredo", segredo}, {"uri", endereco_provisionamento(s.login, segredo)}};
}

json auth_dois_passos_ligar(Estado& e, const LigarIn& in) {
    Sessao s = sessao_atual(e);
    json linha = linha_propria(e, s.id);
    if (!senha_confere(linha, in.senha))
        falhar_contando(e, s, "verificação em dois passos: senha errada", "A senha não está certa.");
    auto segredo = base32_descodificar(in.segredo);
    // The secret comes back from the client, so its length is checked again: 26 characters give 16
    // bytes and pass, 25 give 15 and are refused.
    if (!segredo || segredo->size() < 16) throw erro_msg("Segredo inválido: comece de novo.");
    // No last step is passed, because the guard belongs to a secret and this one has not been used
    // yet. A wrong code here is not counted as a failed attempt, unlike a wrong password.
    auto passo = verificar_codigo_totp(*segredo, in.codigo, std::nullopt, passo_totp());
    if (!passo)
        throw erro_msg(
            "O código não confere. Confirme que a hora do telemóvel está certa e escreva o código que a "
            "aplicação "
            "mostra agora.");
    auto codigos = gerar_codigos_recuperacao();
    // The row keeps only digests. The plain codes leave once, in this method's answer, and cannot
    // be shown again.
    json resumos = json::array();
    for (const auto& c : codigos)
        resumos.push_back(resumo_codigo_recuperacao(c));

    auto tx = iniciar_transacao(*e.pool);
    // Storing the matched step spends the code used to turn two-step on, so it cannot also serve
    // for a login. The secret is encoded again from its bytes, so spaces or lower case in the
    // input are not kept.
    tx->executar(
        "UPDATE utilizadores SET totp_segredo = ?, totp_ultimo = ?, totp_recuperacao = ? WHERE id = ?",
        cifrar(base32_codificar(*segredo)), *passo, resumos.dump(), s.id);
    auditar_dois_passos(tx.conexao(), s.id, "Verificação em dois passos ligada para " + s.login);
    tx.confirmar();
    return json{{"codigos", codigos}};
}

json auth_dois_passos_desligar(Estado& e, const DesligarIn& in) {
    Sessao s = sessao_atual(e);
    json linha = linha_propria(e, s.id);
    if (!senha_confere(linha, in.senha))
        falhar_contando(e, s, "verificação em dois passos: senha errada", "A senha não está certa.");
    {
        // A recovery code given here is consumed together with the change it allows.
        auto tx = iniciar_transacao(*e.pool);
        ExigenciaDoisPassos r = exigir_dois_passos_internet(tx.conexao(), linha, in.codigo);
        // The transaction is moved into a block that ends at once, so it is gone before
        // `falhar_contando` records the failure through `e`; the count is then not lost with it.
        if (r == ExigenciaDoisPassos::CodigoErrado) {
            { auto descartada = std::move(tx); }
            falhar_contando(e, s, "verificação em dois passos: código errado", "O código não confere.");
        }
        // What remains is `PedeCodigo`: a blank code is refused without counting as a failed
        // attempt.
        if (r != ExigenciaDoisPassos::Passa) throw erro_msg("O código não confere.");
        tx->executar(
            "UPDATE utilizadores SET totp_segredo = NULL, totp_ultimo = NULL, totp_recuperacao = NULL WHERE "
            "id = ?",
            s.id);
        auditar_dois_passos(tx.conexao(), s.id, "Verificação em dois passos desligada por " + s.login);
        tx.confirmar();
    }
    // Runs after the commit, so the answer is read from the row as changed.
    return auth_dois_passos_estado(e);
}

json auth_dois_passos_estado(Estado& e) {
    Sessao s = sessao_atual(e);
    json linha = linha_propria(e, s.id);
    const auto& segredo = linha.at("totp_segredo");
    // The same test for "on" as in `segredo_totp`, but without deciphering, so the state can be
    // shown even where the secret does not open.
    bool activo = segredo.is_string() && !segredo.get<std::string>().empty();
    const auto& lista = linha.at("totp_recuperacao");
    auto restantes = ler_codigos_recuperacao(
        lista.is_string() ? std::optional<std::string>(lista.get<std::string>()) : std::nullopt);
    return json{{"activo", activo},
                {"codigos_restantes", restantes.size()},
                {"exigido_internet", politica_seguranca(e).dois_passos_internet}};
}

json utilizadores_dois_passos_repor(Estado& e, const ReporIn& in) {
    Sessao s = exigir_permissao(e, "sistema.utilizadores");
    // Read before the update for two reasons: an unknown id ends as not found, and the audit text
    // needs the login.
    auto login = e.pool->valor<std::string>("SELECT login FROM utilizadores WHERE id = ?", in.id);
    if (!login) throw Erro::nao_encontrado();
    auto tx = iniciar_transacao(*e.pool);
    tx->executar(
        "UPDATE utilizadores SET totp_segredo = NULL, totp_ultimo = NULL, totp_recuperacao = NULL WHERE id = "
        "?",
        in.id);
    // The audit row belongs to the administrator who acts, `s.id`; the affected user appears only
    // in the text.
    auditar_dois_passos(tx.conexao(), s.id,
                        "Verificação em dois passos de " + *login + " reposta pelo administrador");
    tx.confirmar();
    return json{{"ok", true}};
}

}  // namespace vormali
