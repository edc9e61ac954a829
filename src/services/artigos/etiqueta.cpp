// The scanned-text reading: cleaning, the GS1 element string and the candidate code forms.
#include "services/artigos/etiqueta.hpp"

#include <algorithm>

#include "core/texto.hpp"
#include "services/artigos/variantes.hpp"

namespace vormali {

namespace {

// Turns one scanned text into a cleaned code, its GS1 fields and the forms to look up.
// ler_etiqueta_gs1 cleans the text and rewrites the bracketed form with FNC1 separators, the only
// boundaries ler_campos has for variable-length fields. ler_campos walks the element string by the
// identifier table, and its fields are kept only when gtin_valido accepts the GTIN. The candidates
// then start from that GTIN or, without one, from the whole cleaned text, and acrescentar keeps
// them unique in order of preference.
struct Identificador {
    std::string_view ia;
    std::string_view chave;
    size_t comprimento;  // 0: variable, up to the next FNC1 or the end
    bool data;
};

constexpr Identificador kIdentificadores[] = {
    {"01", "gtin", 14, false},   {"02", "gtin_conteudo", 14, false}, {"10", "lote", 0, false},
    {"11", "producao", 6, true}, {"13", "embalagem", 6, true},       {"15", "consumir_antes", 6, true},
    {"17", "validade", 6, true}, {"21", "serie", 0, false},
};

bool digito(char c) {
    return c >= '0' && c <= '9';
}

bool so_digitos(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), digito);
}

// Drops the control characters (C0 but FNC1, DEL and C1) of UTF-8 text.
std::string sem_controlo(std::string_view t) {
    std::string r;
    r.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        // FNC1 (29) must survive the cleaning, because ler_campos needs it to end batch and serial
        // numbers.
        if ((c < 32 && c != 29) || c == 127) continue;
        // C1 controls U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8.
        if (c == 0xC2 && i + 1 < t.size()) {
            unsigned char d = static_cast<unsigned char>(t[i + 1]);
            if (d >= 0x80 && d <= 0x9F) {
                ++i;
                continue;
            }
        }
        r += t[i];
    }
    return r;
}

// YYMMDD as 20YY-MM-DD, or 20YY-MM when the day is 00.
std::string data_gs1(std::string_view v) {
    std::string r = "20" + std::string(v.substr(0, 2)) + "-" + std::string(v.substr(2, 2));
    if (v.substr(4, 2) != "00") r += "-" + std::string(v.substr(4, 2));
    return r;
}

// The GS1 fields of an element string (FNC1 kept as separators), read until an unknown or broken field.
json ler_campos(std::string_view t) {
    json campos = json::object();
    size_t i = 0;
    // i never passes t.size(), so this unsigned subtraction cannot wrap.
    while (t.size() - i >= 2) {
        std::string_view ia = t.substr(i, 2);
        const Identificador* id = nullptr;
        for (const auto& c : kIdentificadores)
            if (c.ia == ia) id = &c;
        // Without a known length the next field cannot be located, so reading stops and the fields
        // already read are kept.
        if (!id) break;
        i += 2;
        std::string valor;
        if (id->comprimento) {
            if (t.size() - i < id->comprimento) break;
            std::string_view v = t.substr(i, id->comprimento);
            if (!so_digitos(v)) break;
            i += id->comprimento;
            valor = id->data ? data_gs1(v) : std::string(v);
        } else {
            // Without an FNC1 the value runs to the end: "10AB17270500" gives the batch
            // "AB17270500".
            size_t fim = t.find(kFnc1, i);
            if (fim == std::string_view::npos) fim = t.size();
            valor = std::string(t.substr(i, fim - i));
            i = fim;
        }
        campos[std::string(id->chave)] = valor;
        while (i < t.size() && t[i] == kFnc1)
            ++i;
    }
    return campos;
}

void acrescentar(std::vector<std::string>& lista, std::string t) {
    if (t.empty() || std::find(lista.begin(), lista.end(), t) != lista.end()) return;
    lista.push_back(std::move(t));
}

}  // namespace

// Weights 3 and 1 alternate leftwards from the digit beside the check digit. For "12345670" the
// sum is 60, so 10 - 0 gives 10, which the outer remainder turns into the check digit 0.
bool gtin_valido(std::string_view d) {
    if (!(d.size() == 8 || d.size() == 12 || d.size() == 13 || d.size() == 14) || !so_digitos(d))
        return false;
    int soma = 0;
    int peso = 3;
    for (size_t k = d.size() - 1; k-- > 0;) {
        soma += (d[k] - '0') * peso;
        peso = peso == 3 ? 1 : 3;
    }
    return d.back() - '0' == (10 - soma % 10) % 10;
}

LeituraCodigo ler_etiqueta_gs1(std::string_view entrada) {
    LeituraCodigo r;
    std::string t = aparar(sem_controlo(entrada));
    if (t.size() >= 4 && t[0] == ']') t = aparar(std::string_view(t).substr(3));
    if (t.size() >= 4 && t.starts_with("(01)")) {
        std::string s;
        for (char c : t)
            if (c == '(')
                s += kFnc1;
            else if (c != ')')
                s += c;
        t = std::move(s);
    }
    for (char c : t)
        if (c != kFnc1) r.codigo += c;

    std::string_view elementos = t;
    while (!elementos.empty() && elementos.front() == kFnc1)
        elementos.remove_prefix(1);
    // 16 is the identifier "01" plus the 14 digits of its GTIN.
    if (elementos.size() >= 16 && elementos.starts_with("01")) {
        json campos = ler_campos(elementos);
        auto g = campos.find("gtin");
        // A text that merely begins with "01" fails here and is treated as a plain code; once gs1
        // is set, "gtin" is present.
        if (g != campos.end() && gtin_valido(g->get_ref<const std::string&>())) r.gs1 = std::move(campos);
    }

    std::string inicio;
    if (r.gs1) {
        inicio = (*r.gs1)["gtin"].get<std::string>();
    } else {
        inicio = r.codigo;
        acrescentar(r.candidatos, inicio);
    }
    std::string normal;
    for (char c : inicio)
        if (c != ' ' && c != '-') normal += c;
    if (so_digitos(normal)) {
        acrescentar(r.candidatos, normal);
        if (normal.size() == 12) {
            acrescentar(r.candidatos, "0" + normal);
            acrescentar(r.candidatos, "00" + normal);
        } else if (normal.size() == 13 || normal.size() == 14) {
            std::string atual = normal;
            // Zeros go one at a time, down to 12 digits at the shortest: "00012345678905" adds
            // "0012345678905" and "012345678905".
            while (atual.starts_with("0") && atual.size() >= 13) {
                atual.erase(0, 1);
                acrescentar(r.candidatos, atual);
            }
            // An 8-digit code padded to 14, which the loop above does not reach: "00000012345670"
            // adds "12345670".
            if (normal.size() == 14 && normal.starts_with("000000"))
                acrescentar(r.candidatos, normal.substr(6));
            if (normal.size() == 13) acrescentar(r.candidatos, "0" + normal);
        }
    }
    // Tests the text before hyphens were removed; a form already listed is not added again.
    if (isbn_valido(inicio))
        if (auto isbn = normalizar_isbn(inicio)) acrescentar(r.candidatos, *isbn);
    return r;
}

}  // namespace vormali
