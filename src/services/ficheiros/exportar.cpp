// Exported files: the safe file name and the two writers.
#include "services/ficheiros/exportar.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <system_error>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/pasta_exportacoes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Turns a requested name and its content into a file in the exports folder and replies with the
// full path. Both methods first require a session, prepare the bytes (text as given, or decoded
// Base64) and hand them to this writer. The writer cleans the name again itself, so no caller can
// reach the disk with a raw name.
std::filesystem::path gravar(Estado& e, std::string_view nome_pedido, std::string_view dados) {
    auto nome = nome_exportacao(nome_pedido);
    if (!nome) throw Erro::msg("Nome de ficheiro inválido.");
    const auto destino = e.pasta_exportacoes / *nome;
    // Only system errors are reworded for the user, with the path and the system's text; other
    // exceptions pass through unchanged.
    try {
        criar_pasta_exportacoes(e.pasta_exportacoes);
        escrever_ficheiro_atomico(destino, dados);
    } catch (const std::system_error& se) {
        throw Erro::msg("Não foi possível gravar " + destino.string() + ": " + texto_erro_sistema(se.code()));
    }
    return destino;
}

}  // namespace

// For example "../lista.csv" becomes ".._lista.csv" and, once the ends are trimmed, "_lista.csv".
// With no separator left, the result stays a single name inside the folder.
std::optional<std::string> nome_exportacao(std::string_view nome) {
    std::string r;
    const auto* s = reinterpret_cast<const uint8_t*>(nome.data());
    const int32_t n = static_cast<int32_t>(nome.size());
    for (int32_t i = 0; i < n;) {
        const int32_t inicio = i;
        UChar32 cp = 0;
        // Moves `i` past one whole character and gives a negative `cp` for malformed UTF-8, which
        // therefore becomes "_".
        U8_NEXT(s, i, n, cp);
        const bool guardar = cp >= 0 && (u_isalnum(cp) || cp == ' ' || cp == '-' || cp == '.' || cp == '_');
        if (guardar)
            r.append(nome.substr(static_cast<size_t>(inicio), static_cast<size_t>(i - inicio)));
        else
            r += '_';
    }
    size_t a = r.find_first_not_of(" .");
    if (a == std::string::npos) return std::nullopt;
    size_t b = r.find_last_not_of(" .");
    r = r.substr(a, b - a + 1);
    // Checked after the trim, so the dot has to stand inside the name: "csv." is cut to "csv" and
    // refused.
    if (r.find('.') == std::string::npos) return std::nullopt;
    return r;
}

json sistema_exportar(Estado& e, const ExportarIn& in) {
    sessao_atual(e);
    auto nome = nome_exportacao(in.nome);
    std::string dados;
    // The mark lets spreadsheets recognise the text as UTF-8. The cleaned name decides, in any
    // letter case, so "LISTA.CSV " gets it too.
    if (nome && minusculas_ascii(*nome).ends_with(".csv")) dados = "\xEF\xBB\xBF";
    dados += in.conteudo;
    return json{{"ficheiro", gravar(e, in.nome, dados).string()}};
}

json sistema_exportar_binario(Estado& e, const BinarioIn& in) {
    sessao_atual(e);
    if (!nome_exportacao(in.nome)) throw Erro::msg("Nome de ficheiro inválido.");
    auto bytes = base64_decodificar_estrito(aparar(in.base64));
    if (!bytes) throw Erro::msg("O conteúdo do ficheiro não é válido.");
    if (bytes->empty()) throw Erro::msg("O ficheiro está vazio.");
    return json{{"ficheiro", gravar(e, in.nome, como_texto(*bytes)).string()}};
}

}  // namespace vormali
