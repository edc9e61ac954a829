// Test support of the import: export files written by the tests.
#include "services/importar/exportacao_teste.hpp"

#include <zlib.h>

#include <random>
#include <stdexcept>

namespace vormali::teste {

// Builds export files in memory for the import tests: one JSON value per line, optionally packed
// as gzip. The builder only appends to a single string, so the order of the calls is the order of
// the lines, and nothing checks that order or that the closing line was written.
std::string gzip(std::string_view dados) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The single deflate call below must finish in this buffer; with too little room it would not
    // return Z_STREAM_END.
    std::string saida(deflateBound(&z, static_cast<uLong>(dados.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    int r = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (r != Z_STREAM_END) throw std::runtime_error("deflate");
    saida.resize(z.total_out);
    return saida;
}

Exportacao::Exportacao(std::string_view origem) {
    json h = {
        {"formato", "sardup-exportacao"}, {"origem", origem}, {"data", "2024-05-01"}, {"computador", "PC1"}};
    texto_ = h.dump() + "\n";
}

Exportacao& Exportacao::tabela(std::string_view nome, const std::vector<std::string>& colunas,
                               const std::vector<json>& registos, std::string_view erro) {
    texto_ += json({{"tabela", nome}, {"colunas", colunas}}).dump() + "\n";
    for (const auto& r : registos)
        texto_ += r.dump() + "\n";
    json fim = {{"fim", nome}};
    if (!erro.empty()) fim["erro"] = erro;
    texto_ += fim.dump() + "\n";
    return *this;
}

Exportacao& Exportacao::linha(std::string_view texto) {
    texto_ += std::string(texto) + "\n";
    return *this;
}

Exportacao& Exportacao::concluido() {
    texto_ += "{\"concluido\":true}\n";
    return *this;
}

std::string exportacao_grande() {
    std::mt19937_64 gerador(7);
    const char* hex = "0123456789abcdef";
    std::vector<json> registos;
    for (int i = 0; i < 3000; ++i) {
        std::string x;
        // A random hex digit carries 4 bits, so 3000 texts of 64 digits hold about 96000 bytes
        // that compression cannot remove, above the 65536 wanted.
        for (int k = 0; k < 64; ++k)
            x += hex[gerador() % 16];
        registos.push_back(json{i, x});
    }
    return Exportacao().tabela("tbArtigos", {"id", "x"}, registos).concluido().texto();
}

}  // namespace vormali::teste
