// Receipt text formatting: readings of JSON values with their fallbacks, and the amount, quantity, date,
// certification and verification-address texts.
#include "services/impressao/formatacao.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/texto.hpp"

namespace vormali {

namespace {

// The member `chave` of an object, or nullptr.
const json* membro(const json& v, std::string_view chave) {
    // Lets the readers below accept any JSON value: one that is no object simply has no members.
    if (!v.is_object()) return nullptr;
    auto it = v.find(chave);
    return it == v.end() ? nullptr : &*it;
}

bool continuacao_utf8(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

}  // namespace

// A missing member, a wrong type and a blank text all give "", so callers need only test for
// empty.
std::string texto_json(const json& v, std::string_view chave) {
    const json* m = membro(v, chave);
    if (!m || !m->is_string()) return {};
    return aparar(m->get_ref<const std::string&>());
}

// The span points into the array held by `v`, so it is valid only while `v` lives unchanged; a
// temporary must not be passed.
std::span<const json> lista_json(const json& v, std::string_view chave) {
    const json* m = membro(v, chave);
    if (!m || !m->is_array()) return {};
    const auto& a = m->get_ref<const json::array_t&>();
    return std::span<const json>(a.data(), a.size());
}

int64_t inteiro_json(const json& v, std::string_view chave) {
    const json* m = membro(v, chave);
    if (!m) return 0;
    // is_number_integer is also true for unsigned values, hence the second test, which leaves
    // those to the range check below.
    if (m->is_number_integer() && !m->is_number_unsigned()) return m->get<int64_t>();
    if (m->is_number_unsigned()) {
        uint64_t u = m->get<uint64_t>();
        // A value above the int64_t maximum reads as 0 instead of wrapping to a negative number.
        return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u) : 0;
    }
    return 0;
}

double real_json(const json& v, std::string_view chave) {
    const json* m = membro(v, chave);
    if (!m || !m->is_number()) return 0;
    return m->get<double>();
}

// Turns year-month-day into day/month/year and drops what follows: "2024-03-05T10:00" has hyphens
// at 4 and 7 and gives "05/03/2024". A text of another shape comes back unchanged.
std::string data_pt(std::string_view s) {
    if (s.size() < 10) return std::string(s);
    // A continuation byte here means that cutting after ten bytes would split a character.
    if (s.size() > 10 && continuacao_utf8(s[10])) return std::string(s);
    std::string_view dez = s.substr(0, 10);
    size_t h1 = dez.find('-');
    if (h1 == std::string_view::npos) return std::string(s);
    size_t h2 = dez.find('-', h1 + 1);
    // Exactly two hyphens are required within the ten bytes.
    if (h2 == std::string_view::npos || dez.find('-', h2 + 1) != std::string_view::npos)
        return std::string(s);
    std::string r;
    r.reserve(10);
    r.append(dez.substr(h2 + 1)).append("/").append(dez.substr(h1 + 1, h2 - h1 - 1)).append("/");
    r.append(dez.substr(0, h1));
    return r;
}

std::string quantidade_texto(double q) {
    if (std::isnan(q)) return "NaN";
    if (std::isinf(q)) return q < 0 ? "-inf" : "inf";
    // The largest double has 309 integral digits; "%.3f" rounds from the exact binary value, ties to even.
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%.3f", q);
    std::string s(buf, static_cast<size_t>(n));
    // Zeros go before the point, and the point stops them: "2.500" becomes "2.5", while "100.000"
    // becomes "100." and then "100", keeping its own zeros.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

std::string dinheiro_texto(int64_t c) {
    // The magnitude in unsigned arithmetic, so the most negative amount is written without overflow.
    const uint64_t mag = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
    const std::string unidades = std::to_string(mag / 100);
    const uint64_t centimos = mag % 100;
    std::string r;
    // The digits, their separators, and 4 more for the sign, the comma and the two decimals.
    r.reserve(unidades.size() + unidades.size() / 3 + 4);
    if (c < 0) r += '-';
    for (size_t i = 0; i < unidades.size(); ++i) {
        // A separator goes wherever the digits left are a multiple of three. For -123456789 the
        // units are "1234567", with dots before indexes 1 and 4, giving "-1.234.567,89".
        if (i > 0 && (unidades.size() - i) % 3 == 0) r += '.';
        r += unidades[i];
    }
    r += ',';
    // Both digits are always written, so 5 gives "0,05".
    r += static_cast<char>('0' + centimos / 10);
    r += static_cast<char>('0' + centimos % 10);
    return r;
}

// The value is already in percent: 14.0 gives "14%".
std::string percentagem_texto(double p) {
    return quantidade_texto(p) + "%";
}

std::optional<std::string> rodape_certificacao(const json& doc) {
    // A JSON null standing in for a missing member, so the readers below give their fallbacks
    // without further tests.
    static const json nada;
    const json* documento = membro(doc, "documento");
    const json* empresa = membro(doc, "empresa");
    if (!documento) documento = &nada;
    if (!empresa) empresa = &nada;
    std::string hash = texto_json(*documento, "hash_controlo");
    // Without a control hash there is no footer at all, whatever else the document holds.
    if (hash.empty()) return std::nullopt;
    std::string linha = std::move(hash);
    linha += "-Processado por programa válido n.º ";
    // Imported documents name the earlier certificate and get no "/AGT"; the others end in it,
    // even with the "(por certificar)" text.
    if (inteiro_json(*documento, "importado") == 1) {
        std::string cert = texto_json(*empresa, "certificado_anterior");
        linha += cert.empty() ? "(SARDUP)" : cert;
    } else {
        std::string cert = texto_json(*empresa, "certificado");
        linha += cert.empty() ? "(por certificar)" : cert;
        linha += "/AGT";
    }
    return linha;
}

std::string url_consulta_fe(std::string_view emissor, std::string_view numero) {
    std::string r(kBaseConsultaFe);
    r += "/facturacao-eletronica/consultar-fe?emissor=";
    r += emissor;
    r += "&document=";
    // Blanks become "%20" and every other character goes over as it is: "FT A/12" gives
    // "FT%20A/12".
    for (char c : numero) {
        if (c == ' ')
            r += "%20";
        else
            r += c;
    }
    return r;
}

}  // namespace vormali
