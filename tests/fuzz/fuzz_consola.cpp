// The console line: any line, parsed and dispatched through the whole method layer of an installation in a
// scratch data folder, gives one reply line and never ends the process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/json.hpp"
#include "shell/arranque.hpp"
#include "shell/consola.hpp"

namespace {

vormali::Estado* estado = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char modelo[] = "/tmp/vormali-fuzz-XXXXXX";
    const char* pasta = ::mkdtemp(modelo);
    if (!pasta) std::abort();
    static std::unique_ptr<vormali::Estado> e =
        vormali::arrancar(vormali::OpcoesArranque{.pasta_dados = std::filesystem::path(pasta)});
    estado = e.get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    std::string linha(reinterpret_cast<const char*>(dados), tamanho);
    std::string resposta = vormali::responder_linha(*estado, linha);
    // One line holding one JSON object with "ok" or "erro".
    if (resposta.find('\n') != std::string::npos) std::abort();
    auto r = vormali::json::parse(resposta);
    if (!r.is_object() || r.size() != 1 || (!r.contains("ok") && !r.contains("erro"))) std::abort();
    return 0;
}
