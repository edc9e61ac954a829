// Article photos: one per article, kept as two data URLs (a thumbnail for the point-of-sale grid and a larger
// picture) in their own table so that article lists stay light. The "fotos." methods arrive through the
// method table's prefix route and read their own parameters.
//
// Thread-safe: every body runs on pooled connections; a save is one write transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

inline constexpr int64_t kLimiteMiniatura = 61440;  // 60 KB
inline constexpr int64_t kLimiteImagem = 614400;    // 600 KB

// Input of "fotos.obter" and "fotos.apagar" (the record "IdIn" of this module: {artigo_id}).
struct FotoIdIn {
    int64_t artigo_id = 0;
    static constexpr std::string_view nome_registo = "IdIn";
    static constexpr auto campos() { return std::tuple{campo("artigo_id", &FotoIdIn::artigo_id)}; }
};

// Input of "fotos.guardar".
struct FotoGuardarIn {
    int64_t artigo_id = 0;
    std::string miniatura;
    std::string imagem;
    static constexpr std::string_view nome_registo = "GuardarIn";
    static constexpr auto campos() {
        return std::tuple{campo("artigo_id", &FotoGuardarIn::artigo_id),
                          campo("miniatura", &FotoGuardarIn::miniatura),
                          campo("imagem", &FotoGuardarIn::imagem)};
    }
};

// Input of "fotos.miniaturas".
struct FotoIdsIn {
    std::vector<int64_t> ids;
    static constexpr std::string_view nome_registo = "IdsIn";
    static constexpr auto campos() { return std::tuple{campo("ids", &FotoIdsIn::ids)}; }
};

// "fotos.obter" (a session): {"imagem": text or null}.
json fotos_obter(Estado& e, const FotoIdIn& in);
// "fotos.guardar" (permission "artigos.editar"): checks both pictures (the thumbnail at most 512 pixels a
// side, the picture 4096), then stores them and marks the article changed, in one write transaction; {"ok":
// true}. Erro NaoEncontrado for an article that does not exist.
json fotos_guardar(Estado& e, const FotoGuardarIn& in);
// "fotos.apagar" (permission "artigos.editar"): removes the photo and marks the article changed, in one write
// transaction; {"ok": true}, also when there was nothing to remove.
json fotos_apagar(Estado& e, const FotoIdIn& in);
// "fotos.miniaturas" (a session): {"<artigo_id>": thumbnail} for the photos among the first 300 ids.
json fotos_miniaturas(Estado& e, const FotoIdsIn& in);

// The sub-dispatcher of the "fotos." methods: `resto` is the name after the prefix.
json fotos_despachar(Estado& e, std::string_view resto, json&& params);

}  // namespace vormali
