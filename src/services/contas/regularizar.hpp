// Current accounts, write side: the manual settlement that lowers what an entity owes ("CREDITO") or uses up
// the credit it holds ("DEBITO"), spread over its documents; the annulment of a settlement, which gives the
// documents their balances back; and the refund of an unused credit in money, booked as one treasury
// movement whose cancellation (tesouraria.anular) gives the credit back.
//
// Each method writes its rows and its own audit row in one write transaction, and repeats inside it the
// checks of the balances it changes, so that two simultaneous calls cannot both spend the same balance.
//
// Thread-safe: each body runs on pooled connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

// Input of "contas.regularizar".
struct RegularizarIn {
    int64_t entidade_id = 0;
    std::optional<std::string> grupo;
    std::string tipo;  // "CREDITO" or "DEBITO"
    int64_t valor = 0;
    std::string justificacao;

    static constexpr std::string_view nome_registo = "RegularizarIn";
    static constexpr auto campos() {
        return std::tuple{campo("entidade_id", &RegularizarIn::entidade_id),
                          campo("grupo", &RegularizarIn::grupo), campo("tipo", &RegularizarIn::tipo),
                          campo("valor", &RegularizarIn::valor),
                          campo("justificacao", &RegularizarIn::justificacao)};
    }
};

// Input of "contas.regularizacaoAnular".
struct AnularRegIn : AnularIn {
    static constexpr std::string_view nome_registo = "AnularRegIn";
};

// Input of "contas.devolver".
struct DevolverIn {
    int64_t credito_id = 0;
    int64_t valor = 0;
    int64_t conta_id = 0;
    std::optional<std::string> descricao;
    std::optional<int64_t> centro_custo_id;

    static constexpr std::string_view nome_registo = "DevolverIn";
    static constexpr auto campos() {
        return std::tuple{campo("credito_id", &DevolverIn::credito_id), campo("valor", &DevolverIn::valor),
                          campo("conta_id", &DevolverIn::conta_id),
                          campo("descricao", &DevolverIn::descricao),
                          campo("centro_custo_id", &DevolverIn::centro_custo_id)};
    }
};

// Records a settlement and takes its amount from the entity's open documents (due first) or credits (oldest
// first), writing one `cc_regularizacao_docs` row per document touched and the REGULARIZACAO audit row;
// {"id"}. Permissions "tesouraria.regularizar" and then "tesouraria.pagamento" (suppliers' side) or
// "tesouraria.recibo" (customers' side).
json contas_regularizar(Estado& e, const RegularizarIn& in);

// Annuls a settlement, giving each document still valid the amount taken from it, and writes the
// REGULARIZACAO_ANULAR audit row; null. Permission "tesouraria.regularizar".
json contas_regularizacao_anular(Estado& e, const AnularRegIn& in);

// Pays back part or all of a credit document's unused credit through a treasury account: the movement
// ("SAIDA" for a customer, "ENTRADA" from a supplier), the `credito_devolucoes` row, the lower
// `credito_disponivel` and the DEVOLUCAO audit row; {"movimento_id"}. Requires a session first, then
// "tesouraria.pagamento" or "tesouraria.recibo" by the credit document's group.
json contas_devolver(Estado& e, const DevolverIn& in);

}  // namespace vormali
