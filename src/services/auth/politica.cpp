// Security policy: loading with defaults and clamps, the password rule and the three "seguranca." methods.
#include "services/auth/politica.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/auth/humano.hpp"

namespace vormali {

namespace {

using Linhas = std::vector<std::pair<std::string, std::string>>;

// A missing key and a stored NULL both come back as empty text, which the callers turn into the
// default for integers and into false for the flags.
std::string config_texto(const Linhas& linhas, std::string_view chave) {
    for (const auto& [k, v] : linhas)
        if (k == chave) return v;
    return {};
}

// Accepts one optional sign and then digits only, after trimming: " +8 " gives 8 and "-3" gives -3
// (raised later by `limitar`), while "", "-" and "8x" give `omissao`.
int64_t config_inteiro(const Linhas& linhas, std::string_view chave, int64_t omissao) {
    std::string t = aparar(config_texto(linhas, chave));
    std::string_view s = t;
    bool negativo = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negativo = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return omissao;
    for (char c : s)
        if (c < '0' || c > '9') return omissao;
    // std::from_chars reads a leading minus but refuses a plus, so the sign was taken off above
    // and only the minus is put back.
    std::string com_sinal(negativo ? "-" : "");
    com_sinal.append(s);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(com_sinal.data(), com_sinal.data() + com_sinal.size(), v);
    // With only digits left, this fails just on overflow. A 20-digit senha_min therefore falls
    // back to its default 6, whereas 99 parses and is clamped to 32.
    if (ec != std::errc() || p != com_sinal.data() + com_sinal.size()) return omissao;
    return v;
}

// Applied both on loading and on saving, so a row edited directly in the database is also brought
// into range.
void limitar(PoliticaSeguranca& p) {
    p.senha_min = std::clamp<int64_t>(p.senha_min, 4, 32);
    p.tentativas = std::clamp<int64_t>(p.tentativas, 0, 20);
    p.bloqueio_min = std::clamp<int64_t>(p.bloqueio_min, 1, 1440);
    p.inatividade_min = std::clamp<int64_t>(p.inatividade_min, 0, 480);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "ção" has 5 bytes and counts
// as 3.
size_t pontos_de_codigo(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xc0) != 0x80) ++n;
    return n;
}

// The first code point of UTF-8 text (its bytes).
std::string_view primeiro_caracter(std::string_view s) {
    // Starting at 1 takes the lead byte unconditionally, so non-empty text never gives an empty
    // piece, which would stall the loop in `validar_senha`.
    size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xc0) == 0x80)
        ++n;
    return s.substr(0, n);
}

}  // namespace

PoliticaSeguranca politica_seguranca(Estado& e) {
    auto c = e.pool->obter();
    return politica_seguranca(*c);
}

PoliticaSeguranca politica_seguranca(Conexao& c) {
    Linhas linhas;
    {
        auto st = c.preparar("SELECT chave, valor FROM config WHERE chave LIKE 'seguranca.%'");
        while (st.passo())
            linhas.emplace_back(st.texto(0), st.texto_opcional(1).value_or(""));
    }
    PoliticaSeguranca p;
    p.senha_min = config_inteiro(linhas, "seguranca.senha_min", 6);
    p.tentativas = config_inteiro(linhas, "seguranca.tentativas", 5);
    p.bloqueio_min = config_inteiro(linhas, "seguranca.bloqueio_min", 15);
    p.inatividade_min = config_inteiro(linhas, "seguranca.inatividade_min", 0);
    // Only the exact text "1" switches a flag on; unlike the integers, it is not trimmed.
    p.login_pin = config_texto(linhas, "seguranca.login_pin") == "1";
    p.dois_passos_internet = config_texto(linhas, "seguranca.dois_passos_internet") == "1";
    limitar(p);
    return p;
}

void validar_senha(const PoliticaSeguranca& p, std::string_view senha) {
    if (static_cast<int64_t>(pontos_de_codigo(senha)) < p.senha_min)
        throw erro_msg("A senha deve ter pelo menos " + std::to_string(p.senha_min) + " caracteres.");
    // Blanks pass the length count, so they are refused here; this also keeps empty text from the
    // comparison below, whatever the minimum.
    if (aparar(senha).empty()) throw erro_msg("Escolha uma senha menos previsível.");
    std::string_view primeiro = primeiro_caracter(senha);
    bool iguais = true;
    // Steps by the byte length of the first character: "ãããã" is compared as four equal 2-byte
    // pieces and refused, while "aaab" differs at the fourth. The first mismatch ends the loop, so
    // characters of other lengths cannot misalign it.
    for (size_t i = 0; i < senha.size(); i += primeiro.size()) {
        if (senha.substr(i, primeiro.size()) != primeiro) {
            iguais = false;
            break;
        }
    }
    if (iguais) throw erro_msg("Escolha uma senha menos previsível.");
}

json politica_seguranca_json(const PoliticaSeguranca& p) {
    return json{{"senha_min", p.senha_min},       {"tentativas", p.tentativas},
                {"bloqueio_min", p.bloqueio_min}, {"inatividade_min", p.inatividade_min},
                {"login_pin", p.login_pin},       {"dois_passos_internet", p.dois_passos_internet}};
}

json seguranca_obter(Estado& e) {
    exigir_permissao(e, "sistema.utilizadores");
    return politica_seguranca_json(politica_seguranca(e));
}

json seguranca_guardar(Estado& e, const json& params) {
    json entrada = params;
    // Pads the five-element form with a null for dois_passos_internet, which then counts as false.
    if (entrada.is_array() && entrada.size() == 5) entrada.push_back(nullptr);
    PoliticaIn in = ler_entrada<PoliticaIn>(entrada);
    Sessao s = exigir_permissao(e, "sistema.utilizadores");
    // Filled by position: the order must follow the fields of PoliticaSeguranca, since swapped
    // integers would still compile.
    PoliticaSeguranca p{in.senha_min,       in.tentativas, in.bloqueio_min,
                        in.inatividade_min, in.login_pin,  in.dois_passos_internet.value_or(false)};
    // Out-of-range input is stored at the nearest bound, not refused: a senha_min of 2 is saved as
    // 4.
    limitar(p);
    {
        // The inner block ends the transaction before the policy is loaded again, which takes its
        // own connection from the pool.
        auto tx = iniciar_transacao(*e.pool);
        Conexao& c = tx.conexao();
        config_guardar(c, "seguranca.senha_min", std::to_string(p.senha_min));
        config_guardar(c, "seguranca.tentativas", std::to_string(p.tentativas));
        config_guardar(c, "seguranca.bloqueio_min", std::to_string(p.bloqueio_min));
        config_guardar(c, "seguranca.inatividade_min", std::to_string(p.inatividade_min));
        config_guardar(c, "seguranca.login_pin", p.login_pin ? "1" : "0");
        config_guardar(c, "seguranca.dois_passos_internet", p.dois_passos_internet ? "1" : "0");
        registar_auditoria_simples(tx.conexao(), s.id, "SEGURANCA", "Política de segurança alterada");
        tx.confirmar();
    }
    return politica_seguranca_json(politica_seguranca(e));
}

// There is no permission check here, so any field added to this object becomes readable without a
// session.
json seguranca_politica(Estado& e) {
    PoliticaSeguranca p = politica_seguranca(e);
    auto chave = chave_site_humano(e);
    return json{{"login_pin", p.login_pin},
                {"senha_min", p.senha_min},
                {"inatividade_min", p.inatividade_min},
                {"humano", chave ? json(*chave) : json(nullptr)}};
}

}  // namespace vormali
