// Stations ("postos"): the list and the current one, creating and editing a station, and choosing the
// station this computer works as, remembered for the next start in the file "posto.json" of the data folder.
// Thread-safe: the current station in `Estado` changes only through `recarregar_posto` (under its lock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// The station JSON form {"armazem_id", "descricao", "id", "opcoes", "serie_prefixo"}.
json posto_json(const Posto& p);

// Replaces "posto.json" in the folder with {"posto_id": id}: a temporary file in the same folder is written,
// flushed to disk and renamed over it, so the file is always either the old one or the new one. Throws Erro
// Msg "Não foi possível gravar <path>: <system error>".
void gravar_posto_json(const std::filesystem::path& pasta, int64_t posto_id);

// Input of "posto.guardar": `id` absent or null creates a station.
struct PostoIn {
    std::optional<int64_t> id;
    std::string descricao;
    int64_t armazem_id = 0;
    std::optional<std::string> serie_prefixo;
    std::optional<json> opcoes;  // none when absent or null
    static constexpr std::string_view nome_registo = "PostoIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &PostoIn::id), campo("descricao", &PostoIn::descricao),
                          campo("armazem_id", &PostoIn::armazem_id),
                          campo("serie_prefixo", &PostoIn::serie_prefixo), campo("opcoes", &PostoIn::opcoes)};
    }
};

// Input of "posto.selecionar".
struct PostoSelecionarIn : IdIn {
    static constexpr std::string_view nome_registo = "SelecionarIn";
};

// Method bodies. "posto.obter" needs a session; the other two the permission "pos.config_posto".
json posto_obter(Estado& e);
// "posto.guardar" refuses, in this order: "Indique a descrição do posto.", the prefix text, "O número de vias
// tem de estar entre 1 e 4." (the options' "vias" when given, a whole number), "Armazém inválido.".
json posto_guardar(Estado& e, const PostoIn& in);
json posto_selecionar(Estado& e, const PostoSelecionarIn& in);

}  // namespace vormali
