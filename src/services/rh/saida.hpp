// The treasury exit the payroll writes when it pays a run, a fee or an advance, on the caller's write
// transaction. Thread-safe: works on the borrowed connection only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/db.hpp"

namespace vormali {

struct SaidaRh {
    int64_t conta_id = 0;
    int64_t valor = 0;  // cêntimos, as the payment carries it
    std::string descricao;
    bool centro_salarios = false;  // the first cost centre named "Salários" (none when there is none)
    std::optional<std::string> documento;  // "RH-<id>" or "HON-<id>": what the treasury's cancellation reads
    int64_t utilizador_id = 0;
};

// Inserts one "SAIDA" movement dated today and now. Throws Erro Db (an account that does not exist among
// them).
void registar_saida_rh(Conexao& c, const SaidaRh& s);

}  // namespace vormali
