// Retainers (avenças): contracts under which one customer is invoiced the same services every period, kept in
// `avencas` and `avenca_linhas`, and the billing run that turns their due periods into invoices (FT), one per
// period, recording each billed period in `avenca_emissoes`. The "avencas." methods arrive through the method
// table's prefix route and read their own parameters; all of them need "vendas.fatura".
//
// The school's tuition retainers (those an enrolment references) belong to the school: these methods neither
// list, change nor delete them, and the run bills them only when they are named in `ids`.
//
// Thread-safe: every body runs on pooled connections; a save is one write transaction; each invoice is the
// emission's own transaction, and the UNIQUE (avenca_id, periodo) reservation keeps two runs from billing one
// period twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

// One line of a retainer (the record "LinhaIn" of this module).
struct AvencaLinhaIn {
    int64_t artigo_id = 0;
    std::optional<std::string> descricao;
    double quantidade = 0;
    std::optional<int64_t> preco;
    ComPadrao<double, 0> desconto;
    static constexpr std::string_view nome_registo = "LinhaIn";
    static constexpr auto campos() {
        using R = AvencaLinhaIn;
        return std::tuple{campo("artigo_id", &R::artigo_id), campo("descricao", &R::descricao),
                          campo("quantidade", &R::quantidade), campo("preco", &R::preco),
                          campo("desconto", &R::desconto)};
    }
};

// Input of "avencas.guardar".
struct AvencaIn {
    std::optional<int64_t> id;
    int64_t entidade_id = 0;
    std::string descricao;
    std::string periodicidade;
    std::string proxima;
    std::optional<std::string> fim;
    std::optional<std::string> prazo;
    std::optional<std::string> observacoes;
    std::optional<int64_t> vendedor_id;
    ComPadrao<bool, true> ativo;
    std::vector<AvencaLinhaIn> linhas;
    static constexpr std::string_view nome_registo = "AvencaIn";
    static constexpr auto campos() {
        using R = AvencaIn;
        return std::tuple{campo("id", &R::id),
                          campo("entidade_id", &R::entidade_id),
                          campo("descricao", &R::descricao),
                          campo("periodicidade", &R::periodicidade),
                          campo("proxima", &R::proxima),
                          campo("fim", &R::fim),
                          campo("prazo", &R::prazo),
                          campo("observacoes", &R::observacoes),
                          campo("vendedor_id", &R::vendedor_id),
                          campo("ativo", &R::ativo),
                          campo("linhas", &R::linhas)};
    }
};

// Input of "avencas.apagar" (the record "IdIn" of this module).
struct AvencaIdIn {
    int64_t id = 0;
    static constexpr std::string_view nome_registo = "IdIn";
    static constexpr auto campos() { return std::tuple{campo("id", &AvencaIdIn::id)}; }
};

// Input of "avencas.emitir" (the record "EmitirIn" of this module, distinct from the document emission's).
struct AvencasEmitirIn {
    std::vector<int64_t> ids;
    std::optional<std::string> ate;
    static constexpr std::string_view nome_registo = "EmitirIn";
    static constexpr auto campos() {
        return std::tuple{campo_padrao("ids", &AvencasEmitirIn::ids), campo("ate", &AvencasEmitirIn::ate)};
    }
};

// The date of a text trimmed of blanks and written exactly "%Y-%m-%d" (a real calendar date). Throws Erro Msg
// "Data inválida: " + the text as given.
std::chrono::year_month_day ler_data_avenca(std::string_view texto);
// Months per period: "ANUAL" 12, "SEMESTRAL" 6, "TRIMESTRAL" 3, anything else 1.
int periodicidade_meses(std::string_view periodicidade);
// The readable text of the period beginning on `inicio`: "Março 2026", "2027" (a year from January), or
// "Novembro 2026 a Janeiro 2027".
std::string texto_periodo_avenca(const std::chrono::year_month_day& inicio, std::string_view periodicidade);
// `inicio` plus `meses` months, the day clamped to the last of the target month (31 January + 1 = 28 or 29
// February); `inicio` unchanged when the result leaves the representable range.
std::chrono::year_month_day somar_meses_avenca(const std::chrono::year_month_day& inicio, int meses);

// "avencas.listar": every retainer but the tuition ones, active first, then by `proxima` and customer name,
// with its lines, the value of one period with VAT and its billing state.
json avencas_listar(Estado& e);
// "avencas.guardar": checks, then the retainer and its lines replaced in one write transaction; {"id"}.
json avencas_guardar(Estado& e, const AvencaIn& in);
// "avencas.apagar": deletes a retainer never billed ({"apagada": true}), deactivates one that was
// ({"desactivada": true}).
json avencas_apagar(Estado& e, const AvencaIdIn& in);
// "avencas.emitir": the billing run; {"emitidos": [...], "erros": [...]} in the order the periods were
// processed.
json faturar_avencas(Estado& e, const AvencasEmitirIn& in);

// The sub-dispatcher of the "avencas." methods: `resto` is the name after the prefix.
json avencas_despachar(Estado& e, std::string_view resto, json&& params);

}  // namespace vormali
