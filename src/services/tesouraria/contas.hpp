// Treasury accounts and cost centres: the cash boxes and bank accounts (`contas`) where the business holds
// money, each listed with its current balance from the cash-flow view `vw_fluxo`, and the cost centres
// (`centros_custo`) under which money is spent or received. Nothing here is deleted: a record no longer used
// is switched off through `ativo`. The saves run one statement each; the method layer records the change.
//
// Thread-safe: each body runs on pooled connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/entrada.hpp"

namespace vormali {

struct Estado;

// Input of "tesouraria.contaGuardar".
struct ContaIn {
    std::optional<int64_t> id;  // none: a new account
    std::string descricao;
    std::string tipo;  // "CAIXA" or "BANCO"
    std::optional<std::string> banco;
    std::optional<std::string> agencia;
    std::optional<std::string> numero;
    std::optional<std::string> iban;
    std::optional<int64_t> saldo_inicial;  // absent = 0
    std::optional<bool> ativo;             // absent = active

    static constexpr std::string_view nome_registo = "ContaIn";
    static constexpr auto campos() {
        return std::tuple{
            campo("id", &ContaIn::id),           campo("descricao", &ContaIn::descricao),
            campo("tipo", &ContaIn::tipo),       campo("banco", &ContaIn::banco),
            campo("agencia", &ContaIn::agencia), campo("numero", &ContaIn::numero),
            campo("iban", &ContaIn::iban),       campo("saldo_inicial", &ContaIn::saldo_inicial),
            campo("ativo", &ContaIn::ativo)};
    }
};

// Input of "tesouraria.centroGuardar".
struct CentroIn {
    std::optional<int64_t> id;  // none: a new cost centre
    std::string descricao;
    std::string tipo;           // "DESPESA" or "RECEITA"
    std::optional<bool> ativo;  // absent = active; a new cost centre is always active

    static constexpr std::string_view nome_registo = "CentroIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &CentroIn::id), campo("descricao", &CentroIn::descricao),
                          campo("tipo", &CentroIn::tipo), campo("ativo", &CentroIn::ativo)};
    }
};

// Every account, active or not, by id, with all its columns and `saldo`: the opening balance plus the
// non-annulled flows of `vw_fluxo` booked on it (in minus out). Requires a session.
json tesouraria_contas(Estado& e);

// Creates (no `id`) or rewrites an account: `descricao` trimmed, the bank fields as sent (absent = NULL),
// `saldo_inicial` absent = 0, `ativo` absent = 1; {"id"}. An `id` that names no account is
// Erro NaoEncontrado. Permission "tesouraria.fluxo".
json tesouraria_conta_guardar(Estado& e, const ContaIn& in);

// Every cost centre, active or not, "DESPESA" before "RECEITA", each group by `descricao` in byte order.
// Requires a session.
json tesouraria_centros(Estado& e);

// Creates (no `id`, always active) or rewrites a cost centre; {"id"}. An `id` that names no cost centre is
// Erro NaoEncontrado. Permission "tesouraria.fluxo".
json tesouraria_centro_guardar(Estado& e, const CentroIn& in);

}  // namespace vormali
