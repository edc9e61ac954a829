// Document series: the rows of `series` that number documents of one type, with the rules of where and when
// each may be used (station, validity dates, default, manual, blocked). The methods here list, create or
// change, block or make default, and delete series; the chain head (`ultimo_numero`, `ultimo_hash`,
// `data_ultimo`) is moved only by the emission (services/documentos/assinatura.hpp).
//
// Thread-safe: each body runs on pooled connections; the writes of one call are one write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

// Input of "series.guardar".
struct SerieIn {
    std::optional<int64_t> id;  // none: a new series
    std::string tipo_codigo;
    std::string serie;
    std::optional<std::string> descricao;
    std::optional<std::string> data_inicio;
    std::optional<std::string> data_fim;
    std::optional<bool> padrao;  // absent = false
    std::optional<bool> manual;  // absent = false
    std::optional<int64_t> posto_id;
    std::optional<bool> ativa;  // absent = active

    static constexpr std::string_view nome_registo = "SerieIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &SerieIn::id),
                          campo("tipo_codigo", &SerieIn::tipo_codigo),
                          campo("serie", &SerieIn::serie),
                          campo("descricao", &SerieIn::descricao),
                          campo("data_inicio", &SerieIn::data_inicio),
                          campo("data_fim", &SerieIn::data_fim),
                          campo("padrao", &SerieIn::padrao),
                          campo("manual", &SerieIn::manual),
                          campo("posto_id", &SerieIn::posto_id),
                          campo("ativa", &SerieIn::ativa)};
    }
};

// Input of "series.estado" (the record "EstadoIn"; the C++ name is kept apart from other areas' records).
struct SerieEstadoIn {
    int64_t id = 0;
    std::optional<bool> ativa;
    std::optional<bool> padrao;

    static constexpr std::string_view nome_registo = "EstadoIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &SerieEstadoIn::id), campo("ativa", &SerieEstadoIn::ativa),
                          campo("padrao", &SerieEstadoIn::padrao)};
    }
};

// Input of "series.listar" (the record "FiltroIn").
struct SerieFiltroIn {
    std::optional<std::string> tipo;

    static constexpr std::string_view nome_registo = "FiltroIn";
    static constexpr auto campos() { return std::tuple{campo("tipo", &SerieFiltroIn::tipo)}; }
};

// True when `codigo` has the form of a series code as it stands: 1 to 20 characters, each A-Z, 0-9 or "-".
bool forma_codigo_serie(std::string_view codigo);

// The series code of a typed text: trimmed, upper-cased (full Unicode mapping), then 1 to 20 characters of
// A-Z, 0-9 and "-". Throws Erro Msg "A série só pode ter letras, números e hífen (até 20 caracteres), sem
// espaços nem «/»." Pure.
std::string codigo_serie(std::string_view texto);

// Every series (of the type `tipo` when it is given and not empty), each row with its type's description
// (`tipo_desc`) and group, its station's description (`posto`) and its number of documents; ordered by the
// type's `ordem`, the type, non-manual first, then the code descending. Requires a session.
json series_listar(Estado& e, const SerieFiltroIn& in);

// Creates (no `id`) or changes a series, clearing the other defaults of its type and station when it is made
// the default, and writes the SERIE audit row; {"id", "serie"}. Permission "sistema.series".
json series_guardar(Estado& e, const SerieIn& in);

// Blocks or unblocks a series and/or makes it the default of its type and station (a default is also made
// active); null. Permission "sistema.series".
json series_estado(Estado& e, const SerieEstadoIn& in);

// Deletes a series that was never used and has no documents (imported ones included); null. Permission
// "sistema.series".
json series_eliminar(Estado& e, const IdIn& in);

}  // namespace vormali
