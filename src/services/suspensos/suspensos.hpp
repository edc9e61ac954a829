// Parked sales: the cart of the till put aside to serve another customer and taken back later, on the same
// station or another. A parked sale is not a document (no number, no signature, no effect on stock or
// accounts): the front end's cart is kept as compact JSON text in `vendas_suspensas`, listed per station and
// deleted the moment it is opened, so that it is taken back only once.
//
// A user tied to a store reaches only the sales parked at a station of that store; the others behave as if
// they did not exist. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct SuspensoIn {
    std::optional<int64_t> entidade_id;
    std::optional<std::string> entidade_nome;
    std::optional<std::string> descricao;
    int64_t total = 0;
    json dados;
    static constexpr std::string_view nome_registo = "SuspensoIn";
    static constexpr auto campos() {
        return std::tuple{campo("entidade_id", &SuspensoIn::entidade_id),
                          campo("entidade_nome", &SuspensoIn::entidade_nome),
                          campo("descricao", &SuspensoIn::descricao), campo("total", &SuspensoIn::total),
                          campo("dados", &SuspensoIn::dados)};
    }
};

json suspensos_guardar(Estado& e, const SuspensoIn& in);  // "pos.suspenso"; {id}
json suspensos_listar(Estado& e);                         // a session; this station's, newest first
json suspensos_abrir(Estado& e, const IdIn& in);          // "pos.suspenso"; read and delete at once
json suspensos_eliminar(Estado& e, const IdIn& in);       // "pos.suspenso"; null, also for a missing id

}  // namespace vormali
