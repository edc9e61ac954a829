// The management mode of the installation ("loja", "escola"; "hospital" is known but not yet available), kept
// in the setting "empresa.modo", and the starter catalogue that may come with it: a short list of families
// and articles, checked as a whole and then written, skipping what already exists. "modo.*" methods arrive
// here through the dispatcher's prefix route; the first-run setup uses the same operations.
//
// Thread-safe: every operation works on the connection or open transaction the caller lends it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// One starter article.
struct ArtigoBaseIn {
    std::string referencia;
    std::string descricao;
    std::optional<std::string> familia;
    std::optional<int64_t> preco;  // cêntimos without VAT; absent = 0
    std::optional<std::string> tipo;
    std::optional<std::string> unidade;
    std::optional<std::string> motivo_isencao;

    static constexpr std::string_view nome_registo = "ArtigoBaseIn";
    static constexpr auto campos() {
        return std::tuple{campo("referencia", &ArtigoBaseIn::referencia),
                          campo("descricao", &ArtigoBaseIn::descricao),
                          campo("familia", &ArtigoBaseIn::familia),
                          campo("preco", &ArtigoBaseIn::preco),
                          campo("tipo", &ArtigoBaseIn::tipo),
                          campo("unidade", &ArtigoBaseIn::unidade),
                          campo("motivo_isencao", &ArtigoBaseIn::motivo_isencao)};
    }
};

// The starter catalogue; an absent list is an empty one.
struct BaseIn {
    std::optional<std::vector<std::string>> familias;
    std::optional<std::vector<ArtigoBaseIn>> artigos;

    static constexpr std::string_view nome_registo = "BaseIn";
    static constexpr auto campos() {
        return std::tuple{campo("familias", &BaseIn::familias), campo("artigos", &BaseIn::artigos)};
    }
};

// Input of "modo.definir" (named DefinirIn in the reader's messages).
struct ModoDefinirIn {
    std::string modo;
    std::optional<BaseIn> base;

    static constexpr std::string_view nome_registo = "DefinirIn";
    static constexpr auto campos() {
        return std::tuple{campo("modo", &ModoDefinirIn::modo), campo("base", &ModoDefinirIn::base)};
    }
};

inline constexpr size_t kBaseMaxFamilias = 30;
inline constexpr size_t kBaseMaxArtigos = 60;
inline constexpr int64_t kBasePrecoMaximo = 10'000'000'000;

// Succeeds when the name is an available mode (byte for byte). Throws Erro Msg "Tipo de gestão desconhecido."
// or the message that the hospital mode is not available yet.
void validar_modo(std::string_view modo);
// validar_modo, then writes "empresa.modo". Throws Erro Msg or Erro Db.
void definir_modo(Conexao& c, std::string_view modo);
// The current mode: the stored value when it is "loja" or "escola", else "loja". Throws Erro Db.
std::string modo_empresa(Conexao& c);

// Checks a starter catalogue as a whole (limits, names, references, prices, types, and that the named
// families, units and exemption reasons exist); writes nothing. Throws Erro Msg with the first problem.
void validar_base(const BaseIn& base, Conexao& c);

struct ContagemBase {
    int64_t familias = 0;  // created from the family list
    int64_t artigos = 0;   // articles created
};
// Writes the families and articles of a catalogue that validar_base accepted, skipping those that exist.
// Throws Erro Msg when a needed VAT rate is missing, or Erro Db.
ContagemBase semear_base(const BaseIn& base, Conexao& c);

// Bodies of "modo.obter" (signed-in session; {"modo"}) and "modo.definir" (permission
// "sistema.configuracoes"; {"modo", "familias", "artigos"}, all in one write transaction with its CONFIG
// audit row).
json modo_obter(Estado& e);
json modo_definir(Estado& e, const ModoDefinirIn& in);

// The sub-dispatcher of the "modo." methods: `resto` is the name after the prefix.
json modos_despachar(Estado& e, std::string_view resto, json&& params);

}  // namespace vormali
