// Treasury movements: money entering or leaving one account outside the commercial documents. This module
// owns `movimentos_tesouraria` and its three methods (the manual movement, the transfer booked as a linked
// exit and entry, the cancellation), and gives the other writers of the table (the credit refund of the
// current accounts, the payroll payments) the one insert they share.
//
// A movement is never edited or deleted: it is annulled, and the annulment also undoes what it paid
// elsewhere (the paid flag of a payroll run or fee, the refunds of credits).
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
class Conexao;

// Input of "tesouraria.movimento".
struct MovimentoIn {
    std::string tipo;  // "ENTRADA" or "SAIDA"
    int64_t conta_id = 0;
    int64_t valor = 0;  // cêntimos, > 0
    std::string descricao;
    std::optional<int64_t> centro_custo_id;
    std::optional<int64_t> entidade_id;
    std::optional<std::string> documento;
    std::optional<std::string> data;  // absent or blank = today

    static constexpr std::string_view nome_registo = "MovimentoIn";
    static constexpr auto campos() {
        return std::tuple{campo("tipo", &MovimentoIn::tipo),
                          campo("conta_id", &MovimentoIn::conta_id),
                          campo("valor", &MovimentoIn::valor),
                          campo("descricao", &MovimentoIn::descricao),
                          campo("centro_custo_id", &MovimentoIn::centro_custo_id),
                          campo("entidade_id", &MovimentoIn::entidade_id),
                          campo("documento", &MovimentoIn::documento),
                          campo("data", &MovimentoIn::data)};
    }
};

// Input of "tesouraria.transferencia".
struct TransferenciaIn {
    int64_t de_conta = 0;
    int64_t para_conta = 0;
    int64_t valor = 0;
    std::optional<std::string> descricao;

    static constexpr std::string_view nome_registo = "TransferenciaIn";
    static constexpr auto campos() {
        return std::tuple{
            campo("de_conta", &TransferenciaIn::de_conta), campo("para_conta", &TransferenciaIn::para_conta),
            campo("valor", &TransferenciaIn::valor), campo("descricao", &TransferenciaIn::descricao)};
    }
};

// One new row of `movimentos_tesouraria`, as each writer fills it (`anulado` is always 0).
struct NovoMovimentoTesouraria {
    std::string data;       // "%Y-%m-%d": the day it counts in the cash flow
    std::string data_hora;  // "%Y-%m-%dT%H:%M:%S": when it was recorded
    int64_t conta_id = 0;
    std::string tipo;  // "ENTRADA" or "SAIDA"
    int64_t valor = 0;
    std::string descricao;
    std::optional<int64_t> centro_custo_id;
    std::optional<int64_t> entidade_id;
    std::optional<std::string> documento;
    std::optional<int64_t> transferencia;
    int64_t utilizador_id = 0;
};

// Inserts the row on the caller's connection (normally inside its write transaction) and returns its id.
// An account, cost centre or entity that does not exist is refused first with Erro NaoEncontrado ("Registo
// não encontrado."), nothing written. Throws Erro Db.
int64_t inserir_movimento_tesouraria(Conexao& c, const NovoMovimentoTesouraria& m);

// True for a reference that only the payroll writes: "RH-" or "HON-" at its start, exactly so.
bool referencia_reservada(std::string_view documento);

// Records one manual movement; {"id"}. Refuses a `tipo` other than "ENTRADA"/"SAIDA", a `valor` not above 0
// or a blank `descricao`, a `data` that is neither blank nor a real "%Y-%m-%d" date, and a `documento`
// reserved to the payroll. Permission "tesouraria.fluxo".
json tesouraria_movimento(Estado& e, const MovimentoIn& in);

// Books a transfer as an exit from `de_conta` and an entry into `para_conta`, both carrying the exit row's
// id in `transferencia`; {"id": the exit row's id}. Permission "tesouraria.fluxo".
json tesouraria_transferencia(Estado& e, const TransferenciaIn& in);

// Annuls a movement (both sides of a transfer) and undoes what it paid: the payroll run or fee of its
// "RH-n"/"HON-n" reference becomes unpaid (only for a movement recorded here, not an imported one), and
// the credits it refunded get the amounts back; null. Permission "tesouraria.fluxo".
json tesouraria_anular(Estado& e, const AnularIn& in);

}  // namespace vormali
