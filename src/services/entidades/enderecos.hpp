// Delivery addresses of customers and suppliers (`entidade_enderecos`; never deleted, hidden with `ativo`
// 0) and the bulk activation and deactivation of records, one audit row per record that changed.
//
// Thread-safe: each body runs on pooled connections; a bulk change is one write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/entrada.hpp"

namespace vormali {

struct Estado;

// Input of "entidades.enderecoGuardar".
struct EnderecoIn {
    std::optional<int64_t> id;  // none: a new address
    int64_t entidade_id = 0;
    std::string descricao;
    std::string endereco;
    std::optional<std::string> localidade;
    std::optional<std::string> provincia;
    std::optional<std::string> pais;  // none: "AO"
    std::optional<bool> ativo;        // none: true on a change; not used on a new address

    static constexpr std::string_view nome_registo = "EnderecoIn";
    static constexpr auto campos() {
        using R = EnderecoIn;
        return std::tuple{campo("id", &R::id),
                          campo("entidade_id", &R::entidade_id),
                          campo("descricao", &R::descricao),
                          campo("endereco", &R::endereco),
                          campo("localidade", &R::localidade),
                          campo("provincia", &R::provincia),
                          campo("pais", &R::pais),
                          campo("ativo", &R::ativo)};
    }
};

// Input of "entidades.lote".
struct EntidadesLoteIn {
    std::vector<int64_t> ids;
    std::string accao;  // "activar" or "desactivar"

    static constexpr std::string_view nome_registo = "LoteIn";
    static constexpr auto campos() {
        return std::tuple{campo("ids", &EntidadesLoteIn::ids), campo("accao", &EntidadesLoteIn::accao)};
    }
};

// The owner's active addresses by description (an unknown owner gives []). Requires a session.
json entidades_enderecos(Estado& e, const IdIn& in);

// Adds an address (always active) or changes one of the owner's; {"id"}. Requires the permission of the
// owner's stored type ("fornecedores" for "F", "clientes" otherwise); an unknown owner, or an address id that
// is not that owner's, is Erro NaoEncontrado.
json entidades_endereco_guardar(Estado& e, const EnderecoIn& in);

// Activates or deactivates the records, in order, each after the guard validar_eliminar_entidade (and, to
// activate, after checking that no other active record holds its NIF); one audit row per record changed;
// {"alterados": n}. All of it is one write transaction: the first failure leaves every record as it was.
json entidades_lote(Estado& e, const EntidadesLoteIn& in);

}  // namespace vormali
