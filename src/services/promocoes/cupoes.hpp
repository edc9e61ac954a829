// Discount coupons (`cupoes`): a code presented at the till that gives the whole sale a percentage ("PCT")
// or an amount ("VALOR", cêntimos with VAT) off, within optional dates, for a limited or unlimited number of
// uses and optionally from a minimum purchase. Codes are stored in upper case and looked up without regard
// to ASCII letter case. Coupons are never deleted; `ativo` 0 switches one off.
//
// Document issue checks a coupon with validar_cupao, and counts and gives back its uses only through
// contar_uso_cupao and devolver_uso_cupao, all on the connection of its own write transaction.
//
// Thread-safe: the services run on the connection they are given and open no transaction; the bodies run
// on pooled connections, a save in one write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/entrada.hpp"

namespace vormali {

struct Estado;
class Conexao;

// Input of "promocoes.cupaoGuardar".
struct CupaoIn {
    std::optional<int64_t> id;  // none: a new coupon
    std::string codigo;
    std::optional<std::string> descricao;
    std::string tipo;  // "PCT" or "VALOR"
    double valor = 0;
    ComPadrao<int64_t, 0> valor_minimo;
    std::optional<std::string> data_inicio;
    std::optional<std::string> data_fim;
    std::optional<int64_t> utilizacoes_max;
    ComPadrao<bool, true> ativo;

    static constexpr std::string_view nome_registo = "CupaoIn";
    static constexpr auto campos() {
        using R = CupaoIn;
        return std::tuple{campo("id", &R::id),
                          campo("codigo", &R::codigo),
                          campo("descricao", &R::descricao),
                          campo("tipo", &R::tipo),
                          campo("valor", &R::valor),
                          campo("valor_minimo", &R::valor_minimo),
                          campo("data_inicio", &R::data_inicio),
                          campo("data_fim", &R::data_fim),
                          campo("utilizacoes_max", &R::utilizacoes_max),
                          campo("ativo", &R::ativo)};
    }
};

// Input of "cupoes.validar".
struct ValidarIn {
    std::string codigo;
    ComPadrao<int64_t, 0> total;  // cêntimos

    static constexpr std::string_view nome_registo = "ValidarIn";
    static constexpr auto campos() {
        return std::tuple{campo("codigo", &ValidarIn::codigo), campo("total", &ValidarIn::total)};
    }
};

// A coupon that passed the check, as stored.
struct CupaoValido {
    std::string tipo;
    double valor = 0;
    std::optional<std::string> descricao;
};

// Checks the coupon `codigo` (surrounding blanks ignored, ASCII letter case ignored) on `hoje` ("%Y-%m-%d")
// for a purchase of `total` cêntimos: it must exist, be active, be within its dates (both days included),
// have uses left and `total` must reach its minimum; else Erro Msg with the message of the first failing
// step. Reads one row on `c` (inside the caller's transaction when there is one); writes nothing. Throws
// Erro Msg or Db.
CupaoValido validar_cupao(Conexao& c, std::string_view codigo, std::string_view hoje, int64_t total);

// Counts one use of the coupon `codigo` (ASCII letter case ignored), for a document issued with it. Runs on
// the caller's transaction. Throws Erro Db.
void contar_uso_cupao(Conexao& c, std::string_view codigo);

// Gives back the use counted for the document `documento_id` (its `cupao`), never below 0; a document
// without coupon changes nothing. Runs on the caller's transaction, before or after the document is marked
// annulled. Throws Erro Db.
void devolver_uso_cupao(Conexao& c, int64_t documento_id);

// Creates or changes a coupon after its checks, with its "CUPAO" audit row, in one write transaction;
// {"id"}. Permission "artigos.editar".
json promocoes_cupao_guardar(Estado& e, const CupaoIn& in);

// {"codigo" (trimmed, upper case), "tipo", "valor", "descricao"} of a coupon that passes the check today
// for `total`. Requires a session.
json cupoes_validar(Estado& e, const ValidarIn& in);

}  // namespace vormali
