// The HTTP client's reading of a response: any bytes give a status and a body or one of its Erro texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/erro.hpp"
#include "core/http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho == 0) return 0;
    // The first byte chooses a HEAD answer; the rest is the response.
    std::string bytes(reinterpret_cast<const char*>(dados) + 1, tamanho - 1);
    try {
        vormali::interpretar_resposta_http(bytes, (dados[0] & 1) != 0);
    } catch (const vormali::Erro&) {
    }
    try {
        vormali::corpo_chunked(bytes);
    } catch (const vormali::Erro&) {
    }
    return 0;
}
