// Files the front end exports (lists as CSV, reports, PDF or spreadsheet bytes), written into the exports
// folder of this station: "sistema.exportar" (text; a ".csv" gets the UTF-8 byte-order mark) and
// "sistema.exportarBinario" (bytes sent as Base64). They always run on the calling station.
//
// Thread-safety: pure apart from the file written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct ExportarIn {
    std::string nome;
    std::string conteudo;
    static constexpr std::string_view nome_registo = "ExportarIn";
    static constexpr auto campos() {
        return std::tuple{campo("nome", &ExportarIn::nome), campo("conteudo", &ExportarIn::conteudo)};
    }
};

struct BinarioIn {
    std::string nome;
    std::string base64;
    static constexpr std::string_view nome_registo = "BinarioIn";
    static constexpr auto campos() {
        return std::tuple{campo("nome", &BinarioIn::nome), campo("base64", &BinarioIn::base64)};
    }
};

// The file name wished by the front end made safe: every character other than a Unicode letter or digit,
// blank, "-", "." and "_" becomes "_", blanks and dots go from both ends; none when nothing with a "."
// remains.
std::optional<std::string> nome_exportacao(std::string_view nome);

// "sistema.exportar": a session; writes the text, replies {"ficheiro"}.
json sistema_exportar(Estado& e, const ExportarIn& in);
// "sistema.exportarBinario": a session; decodes and writes the bytes, replies {"ficheiro"}.
json sistema_exportar_binario(Estado& e, const BinarioIn& in);

}  // namespace vormali
