// The ranges of the documents' numbers a number-like search text can sit in.
#include "services/documentos/pesquisa_numero.hpp"

#include "core/db.hpp"

namespace vormali {

namespace {

// Seeks of the index of numbers spent looking for the starts of numbers; past them the list is searched
// whole. An installation has one start per type and series it numbered (and per series of the history it
// imported), far fewer.
constexpr int kMaxInicios = 2000;

char minuscula_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first text after every text that begins with `prefixo` (its last byte one higher): `prefixo` ends in
// "/" or a digit, so that byte never overflows.
std::string depois_do_prefixo(std::string prefixo) {
    prefixo.back() = static_cast<char>(prefixo.back() + 1);
    return prefixo;
}

}  // namespace

std::optional<NumeroProcurado> ler_numero_procurado(std::string_view q) {
    const size_t barra = q.find('/');
    if (barra == std::string_view::npos) return std::nullopt;
    NumeroProcurado n{std::string(q.substr(0, barra)), std::string(q.substr(barra + 1))};
    if (n.antes.find_first_of("%_") != std::string::npos) return std::nullopt;
    for (char c : n.digitos)
        if (c < '0' || c > '9') return std::nullopt;
    return n;
}

bool termina_como(std::string_view texto, std::string_view fim) {
    if (fim.size() > texto.size()) return false;
    const std::string_view cauda = texto.substr(texto.size() - fim.size());
    for (size_t i = 0; i < fim.size(); ++i)
        if (minuscula_ascii(cauda[i]) != minuscula_ascii(fim[i])) return false;
    return true;
}

std::optional<std::vector<std::pair<std::string, std::string>>> intervalos_numero(Conexao& c,
                                                                                  const NumeroProcurado& n) {
    const std::string fim = n.antes + "/";
    std::vector<std::pair<std::string, std::string>> intervalos;
    // Walks the distinct starts of the numbers (each up to its first "/"), one seek past each.
    std::optional<std::string> desde;  // the next number is at or after it
    std::optional<std::string> apos;   // ... or strictly after it
    for (int passos = 0;; ++passos) {
        if (passos == kMaxInicios) return std::nullopt;
        std::optional<std::string> numero;
        if (apos)
            numero = c.valor<std::string>(
                "SELECT numero_doc FROM documentos WHERE numero_doc > ? ORDER BY numero_doc LIMIT 1", *apos);
        else
            numero = c.valor<std::string>(
                "SELECT numero_doc FROM documentos WHERE numero_doc >= ? ORDER BY numero_doc LIMIT 1",
                desde.value_or(""));
        if (!numero) break;
        const size_t barra = numero->find('/');
        if (barra == std::string::npos) {
            apos = std::move(*numero);
            desde.reset();
            continue;
        }
        std::string inicio = numero->substr(0, barra + 1);
        if (termina_como(inicio, fim)) {
            std::string de = inicio + n.digitos;
            intervalos.emplace_back(de, depois_do_prefixo(de));
        }
        desde = depois_do_prefixo(std::move(inicio));
        apos.reset();
    }
    return intervalos;
}

std::string condicao_textos_com_barra(std::string_view t) {
    const std::string p = std::string(t) + ".";
    return "(instr(" + p + "entidade_nome, '/') > 0 OR instr(" + p + "entidade_nif, '/') > 0 OR instr(" + p +
           "doc_externo, '/') > 0 OR instr(substr(" + p + "numero_doc, instr(" + p +
           "numero_doc, '/') + 1), '/') > 0)";
}

}  // namespace vormali
