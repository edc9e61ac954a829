// The loyalty scheme's settings: one record kept as JSON under the setting "fidelizacao". Whatever is stored
// there, reading never fails on its content: a missing or unreadable value gives the four defaults. Document
// issue reads it inside its own transaction; the lookup-tables reply and the loyalty methods read it too.
//
// Thread-safe: pure functions and reads on the caller's connection.
#pragma once

#include <cstdint>
#include <optional>

#include "core/json.hpp"

namespace vormali {

class Conexao;
class Pool;

struct CfgFidelizacao {
    bool ativa = false;                 // sales earn points and points can pay
    int64_t compra_por_ponto = 100000;  // cêntimos of purchase that earn one point
    int64_t valor_ponto = 1000;         // cêntimos that one point pays
    int64_t minimo_resgate = 50;        // points a customer needs before paying with them
};

// Reads the record from a JSON object (other keys ignored) or an array in field order (missing trailing
// elements take their defaults); a missing field takes its default. None when the value is of another kind,
// a field has the wrong JSON type (the numbers must be integers that fit 64 bits) or the array is too long.
// Pure.
std::optional<CfgFidelizacao> ler_cfg_fidelizacao(const json& valor);

// The record as a JSON object {"ativa", "compra_por_ponto", "valor_ponto", "minimo_resgate"}. Pure.
json cfg_fidelizacao_json(const CfgFidelizacao& cfg);

// The stored settings, or the defaults when the key is absent or does not read as the record. Throws Erro Db.
CfgFidelizacao ler_config_fidelizacao(Conexao& c);
CfgFidelizacao ler_config_fidelizacao(Pool& pool);

}  // namespace vormali
