// Promotion rules (`promocao_regras`: take N pay M, a percentage from a minimum quantity, a percentage in a
// time window on chosen weekdays; for one article, one family or every article, optionally between two
// dates) and the engine that finds the best rule for each line of a sale.
//
// Document issue calls aplicar_promocoes for every new sale on the connection of its own write transaction;
// "promocoes.calcular" answers the same for the lines a till is entering. Rules are never deleted: `ativo`
// 0 switches one off. Coupons, listed with the rules, are in cupoes.hpp.
//
// Thread-safe: the engine reads on the connection it is given and writes nothing; the bodies run on pooled
// connections, a save in one write transaction.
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
class Conexao;

// Input of "promocoes.regraGuardar".
struct RegraIn {
    std::optional<int64_t> id;  // none: a new rule
    std::string descricao;
    std::string tipo;  // "LEVE_PAGUE", "QUANTIDADE" or "HORARIO"
    std::optional<int64_t> artigo_id;
    std::optional<int64_t> familia_id;
    std::optional<double> leve;
    std::optional<double> pague;
    std::optional<double> quantidade_min;
    std::optional<double> desconto_pct;
    std::optional<std::string> hora_inicio;
    std::optional<std::string> hora_fim;
    std::optional<std::string> dias_semana;
    std::optional<std::string> data_inicio;
    std::optional<std::string> data_fim;
    ComPadrao<bool, true> ativo;

    static constexpr std::string_view nome_registo = "RegraIn";
    static constexpr auto campos() {
        using R = RegraIn;
        return std::tuple{campo("id", &R::id),
                          campo("descricao", &R::descricao),
                          campo("tipo", &R::tipo),
                          campo("artigo_id", &R::artigo_id),
                          campo("familia_id", &R::familia_id),
                          campo("leve", &R::leve),
                          campo("pague", &R::pague),
                          campo("quantidade_min", &R::quantidade_min),
                          campo("desconto_pct", &R::desconto_pct),
                          campo("hora_inicio", &R::hora_inicio),
                          campo("hora_fim", &R::hora_fim),
                          campo("dias_semana", &R::dias_semana),
                          campo("data_inicio", &R::data_inicio),
                          campo("data_fim", &R::data_fim),
                          campo("ativo", &R::ativo)};
    }
};

// One element of CalcularIn's `linhas`.
struct CalcLinhaIn {
    int64_t artigo_id = 0;
    double quantidade = 0;

    static constexpr std::string_view nome_registo = "CalcLinhaIn";
    static constexpr auto campos() {
        return std::tuple{campo("artigo_id", &CalcLinhaIn::artigo_id),
                          campo("quantidade", &CalcLinhaIn::quantidade)};
    }
};

// Input of "promocoes.calcular".
struct CalcularIn {
    std::vector<CalcLinhaIn> linhas;

    static constexpr std::string_view nome_registo = "CalcularIn";
    static constexpr auto campos() { return std::tuple{campo("linhas", &CalcularIn::linhas)}; }
};

// One sale line as the engine sees it. A line without an article is passed with artigo_id 0 and no family.
struct LinhaPromocao {
    std::optional<int64_t> familia_id;  // the family of the line's article, which the caller supplies
    int64_t artigo_id = 0;
    double quantidade = 0;
};

// The best rule of one line: the percentage (0 to 100, at most four decimals) and the rule's `descricao`,
// none when no rule gives more than 0.
struct MelhorPromocao {
    double desconto = 0;
    std::optional<std::string> regra;
};

// The best active rule, in date at `momento`, for each line: exactly one answer per line, in the order of the
// lines. `momento` is the local date-time "%Y-%m-%dT%H:%M:%S" (its date, its "%H:%M" and its weekday decide
// which rules apply). Reads `promocao_regras` once on `c`, inside the caller's transaction when there is one;
// opens none and writes nothing. Throws Erro Db.
std::vector<MelhorPromocao> aplicar_promocoes(Conexao& c, const std::vector<LinhaPromocao>& linhas,
                                              std::string_view momento);

// Creates or changes a rule after its checks, with its "PROMOCAO" audit row, in one write transaction;
// {"id"}. Permission "artigos.editar".
json promocoes_regra_guardar(Estado& e, const RegraIn& in);

// {"regras": every rule with `artigo` and `familia` (names), active first then newest first, "cupoes": every
// coupon, active first then newest first}. Requires a session.
json promocoes_listar(Estado& e);

// [{"desconto", "regra"}] for the lines, now. Requires a session.
json promocoes_calcular(Estado& e, const CalcularIn& in);

}  // namespace vormali
