// The input-record reader: any request text read into records of every field kind gives the record or one
// Erro Json.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/pedido_json.hpp"

namespace {

using namespace vormali;

// Read both on its own and nested in RegistoFuzz, as a list and as an optional member, so the same
// fields are reached at the top level and one level down.
struct LinhaFuzz {
    int64_t id = 0;
    std::optional<double> quantidade;
    std::vector<std::string> codigos;
    static constexpr std::string_view nome_registo = "LinhaFuzz";
    static constexpr auto campos() {
        return std::tuple{campo("id", &LinhaFuzz::id), campo("quantidade", &LinhaFuzz::quantidade),
                          campo_padrao("codigos", &LinhaFuzz::codigos)};
    }
};

// Each member has a different type for the reader to handle. The reader gets at members through
// the pointers in campos(), so a new member must be listed there as well.
struct RegistoFuzz {
    std::string nome;
    std::optional<int32_t> i32;
    std::optional<uint32_t> u32;
    ComPadrao<bool, true> ativo;
    std::optional<SimNao> sim_nao;
    json livre;
    std::optional<json> opcional;
    std::vector<LinhaFuzz> linhas;
    std::map<std::string, int64_t> mapa;
    std::optional<LinhaFuzz> linha;
    static constexpr std::string_view nome_registo = "RegistoFuzz";
    static constexpr auto campos() {
        return std::tuple{
            campo("nome", &RegistoFuzz::nome),         campo("i32", &RegistoFuzz::i32),
            campo("u32", &RegistoFuzz::u32),           campo("ativo", &RegistoFuzz::ativo),
            campo("sim_nao", &RegistoFuzz::sim_nao),   campo("livre", &RegistoFuzz::livre),
            campo("opcional", &RegistoFuzz::opcional), campo_padrao("linhas", &RegistoFuzz::linhas),
            campo_padrao("mapa", &RegistoFuzz::mapa),  campo("linha", &RegistoFuzz::linha)};
    }
};

}  // namespace

// Only Erro is caught: an exception of another type escapes, and the fuzzer reports it as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
    try {
        // A text refused here goes straight to the outer catch, and neither record is read.
        json params = ler_json_pedido(texto);
        try {
            (void)ler_entrada<RegistoFuzz>(params);
        } catch (const Erro&) {
        }
        // This reading has a try of its own, so it still runs on params that RegistoFuzz has
        // refused.
        try {
            (void)ler_entrada<LinhaFuzz>(params);
        } catch (const Erro&) {
        }
    } catch (const Erro&) {
    }
    return 0;
}
