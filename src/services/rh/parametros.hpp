// Payroll parameters and rubrics: the "rh." settings read as numbers or as stored text, the rubric
// catalogue, the payslip line and the helpers that build it, the employee's fixed allowances and the test
// whether a month is closed by a processed run. Every amount is in cêntimos. Thread-safe: pure functions
// over a borrowed connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/json.hpp"
#include "core/texto.hpp"

namespace vormali {

// One entry of the rubric catalogue (`rh_rubricas`); the incidences are true only when the column holds 1.
struct Rubrica {
    std::string codigo;
    std::string descricao;
    std::string tipo;  // "REMUNERACAO" or "DESCONTO"
    bool incide_inss = false;
    bool incide_irt = false;
    int64_t isento_irt_ate = 0;
};

using CatalogoRubricas = std::map<std::string, Rubrica, std::less<>>;

// One computed payslip line: a rubric code, or "INSS" or "IRT".
struct LinhaRecibo {
    std::optional<double> quantidade;
    std::string rubrica;
    std::string descricao;
    std::string tipo;  // "REMUNERACAO" or "DESCONTO"
    int64_t valor = 0;
};

// The setting `chave` read as a real number: commas read as points, the whole text must be a decimal number
// (no blank trimmed); no row or a text that is not a number gives `omissao`. Throws Erro Db.
double config_numero_rh(Conexao& c, std::string_view chave, double omissao);

// The text read the way config_numero_rh reads it; none when it is not a decimal number. Pure.
std::optional<double> ler_numero_rh(std::string_view texto);
// A real number in its shortest decimal form with a point and without exponent (22 -> "22", 6.5 -> "6.5").
std::string numero_curto(double v);

// The whole catalogue, keyed by code. Throws Erro Db.
CatalogoRubricas carregar_rubricas(Conexao& c);
// The entry's description, or the code itself when the catalogue lacks it.
std::string descricao_rubrica(const CatalogoRubricas& catalogo, std::string_view codigo);
// Appends a remuneration line of `valor` (nothing when it is exactly 0; a negative value is appended), with
// the given description or else the catalogue's.
void juntar_remuneracao(std::vector<LinhaRecibo>& linhas, const CatalogoRubricas& catalogo,
                        std::string_view codigo, int64_t valor, std::optional<double> quantidade,
                        std::optional<std::string> descricao);
// The employee's fixed allowances greater than 0 as (rubric code, amount), in the fixed order "002", "003",
// "008" ... "014". `funcionario` is a row of `funcionarios` as JSON; a missing or non-integer column is 0.
std::vector<std::pair<std::string, int64_t>> subsidios_fixos(const json& funcionario);

// True when the month has a run in state "PROCESSADO". Throws Erro Db.
bool mes_processado(Conexao& c, int64_t ano, int64_t mes);

// "MM/AAAA": the month with two digits, a slash and the year (03/2026).
std::string mes_barra_ano(int64_t ano, int64_t mes);

}  // namespace vormali
