// The payroll computation of one month: for every salaried employee in service in the month and not
// suspended by a social benefit for all of it, the payslip lines (base salary, fixed allowances, the month's
// pending changes, union dues, the worker's INSS and the IRT) and the payslip totals. It writes nothing;
// the payroll run stores its result and the simulation shows it. Thread-safe: works on a borrowed
// connection, one query per table, everything else in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/db.hpp"
#include "core/json.hpp"
#include "services/rh/parametros.hpp"

namespace vormali {

// One IRT bracket: from `de` (inclusive) up to `ate` (inclusive; none = no upper bound).
struct Escalao {
    int64_t de = 0;
    std::optional<int64_t> ate;
    int64_t parcela_fixa = 0;
    double taxa = 0;
    int64_t excesso = 0;
};

struct ReciboCalculado {
    // The employee's row (every column of `funcionarios`) with `departamento`, `funcao` and `categoria`.
    json funcionario;
    std::vector<LinhaRecibo> linhas;  // remunerations, then discounts
    int64_t total_remuneracoes = 0;
    int64_t base_inss = 0;
    int64_t inss_trabalhador = 0;
    int64_t inss_empregador = 0;
    int64_t base_irt = 0;
    int64_t irt = 0;
    int64_t total_descontos = 0;
    int64_t liquido = 0;
};

// The brackets ordered by `de`. Throws Erro Db.
std::vector<Escalao> carregar_escaloes(Conexao& c);

// The IRT of a taxable amount: 0 below 1 or when no bracket holds it; else the first bracket (in the list's
// order) with de <= base <= ate gives its fixed part plus taxa % of the amount above `excesso`, rounded.
int64_t irt_por_escaloes(const std::vector<Escalao>& escaloes, int64_t base_irt);

// The month's bounds "AAAA-MM-01" and "AAAA-MM-<last day>" (day 31 for a month outside 1 to 12).
std::pair<std::string, std::string> limites_mes(int64_t ano, int64_t mes);

// The payslips of the month, ordered by employee name; `ano` and `mes` are used as given. Run it on the
// connection of the write transaction that stores the result, so that what is paid is what is marked.
// Throws Erro Db.
std::vector<ReciboCalculado> calcular_salarios(Conexao& c, int64_t ano, int64_t mes);

}  // namespace vormali
