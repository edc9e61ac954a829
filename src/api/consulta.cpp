// Query parameters and paging.
#include "api/consulta.hpp"

#include <algorithm>
#include <limits>

#include "core/http.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Turns the raw query values of a request into typed ones and shapes list replies for paging. A
// reader of a typed parameter gets its text from `parametro_consulta`, which trims it and treats a
// blank value as missing, so an absent parameter and an empty one take the same default. Numbers
// then go through `ler_inteiro`, and a text that does not parse leaves through `recusar` as a
// thrown 400 reply, so callers see a value or none. `pagina_json` works on rows already read: it
// needs one row more than the page to know that another page exists.
int digito_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<int64_t> ler_inteiro(std::string_view s) {
    bool negativo = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negativo = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    // The negative side reaches one further: 9223372036854775808 is accepted after "-" and refused
    // without it.
    const uint64_t limite = negativo ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                     : uint64_t(std::numeric_limits<int64_t>::max());
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so `v` cannot wrap: with `limite` ending in 807 and `d` 8,
        // the largest `v` still allowed is one less than with `d` 7.
        if (v > (limite - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    // The lowest value is returned by name, because its magnitude has no positive int64_t to
    // negate.
    if (negativo)
        return v == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                      : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

[[noreturn]] void recusar(std::string mensagem) {
    throw RecusaApi(resposta_erro(400, "pedido_invalido", mensagem));
}

}  // namespace

std::string descodificar_percentagem(std::string_view s, bool mais_e_espaco) {
    std::string bytes;
    bytes.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%' && s.size() - i >= 3) {
            const char a = s[i + 1], b = s[i + 2];
            int v = -1;
            if (a == '+' && digito_hex(b) >= 0)
                v = digito_hex(b);
            else if (digito_hex(a) >= 0 && digito_hex(b) >= 0)
                v = digito_hex(a) * 16 + digito_hex(b);
            if (v >= 0) {
                bytes.push_back(static_cast<char>(v));
                i += 2;
                continue;
            }
            // Only the "%" is consumed here; what follows is read afresh, so "%%41" gives "%A" and
            // a cut "%4" stays as it is.
            bytes.push_back('%');
            continue;
        }
        bytes.push_back(c == '+' && mais_e_espaco ? ' ' : c);
    }
    return utf8_substituido(bytes);
}

std::optional<std::string> parametro_consulta(const PedidoApi& p, const std::string& nome) {
    auto it = p.consulta.find(nome);
    if (it == p.consulta.end()) return std::nullopt;
    std::string v = aparar(it->second);
    if (v.empty()) return std::nullopt;
    return v;
}

std::optional<int64_t> parametro_inteiro(const PedidoApi& p, const std::string& nome) {
    auto v = parametro_consulta(p, nome);
    if (!v) return std::nullopt;
    auto n = ler_inteiro(*v);
    if (!n) recusar("O parâmetro «" + nome + "» tem de ser um número.");
    return n;
}

int64_t parametro_limite(const PedidoApi& p) {
    auto n = parametro_inteiro(p, "limite");
    if (!n) return 100;
    return std::clamp<int64_t>(*n, 1, 1000);
}

int64_t parametro_armazem(const PedidoApi& p, int64_t padrao) {
    return parametro_inteiro(p, "armazem_id").value_or(padrao);
}

std::optional<std::string> parametro_data(const PedidoApi& p, const std::string& nome) {
    auto v = parametro_consulta(p, nome);
    if (!v) return std::nullopt;
    // The value is already trimmed, so only inner blanks change: "2024-01-05 10:00" becomes
    // "2024-01-05T10:00".
    for (char& c : *v)
        if (c == ' ') c = 'T';
    if (v->size() < 10 || !data_iso_valida(std::string_view(*v).substr(0, 10)))
        recusar("O parâmetro «" + nome + "» tem de ser uma data AAAA-MM-DD (ou AAAA-MM-DDTHH:MM:SS).");
    return v;
}

std::optional<bool> parametro_booleano(const PedidoApi& p, const std::string& nome) {
    auto v = parametro_consulta(p, nome);
    if (!v) return std::nullopt;
    const std::string m = minusculas_ascii(*v);
    return m == "true" || m == "sim" || m == "1" || m == "s";
}

json pagina_json(json linhas, int64_t limite) {
    json seguinte = nullptr;
    bool mais = false;
    // The surplus row is dropped and the cursor is the last row kept: ids 5, 8, 9 with `limite` 2
    // give 5 and 8, "mais" true and "seguinte" 8.
    if (linhas.is_array() && limite >= 0 && linhas.size() > static_cast<size_t>(limite)) {
        linhas.erase(linhas.begin() + limite, linhas.end());
        mais = true;
        if (!linhas.empty()) {
            const json& id =
                linhas.back().is_object() && linhas.back().contains("id") ? linhas.back()["id"] : json();
            // An id that a signed 64-bit reader could not take back leaves "seguinte" null.
            if (id.is_number_integer() &&
                !(id.is_number_unsigned() &&
                  id.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
                seguinte = id;
        }
    }
    return json{{"dados", std::move(linhas)}, {"mais", mais}, {"seguinte", seguinte}};
}

}  // namespace vormali
