// The reports and the dashboard through the whole method layer over a year of 1,000,000 document lines:
// 200,000 sales documents of 5 lines (invoice-receipts, invoices, credit notes, one in 97 annulled, some
// imported or made through the API) dated over the 365 days up to today in 3 stores and 6 stations by 4
// operators, their payments, receipts, purchases (3 lines each), supplier payments, quotations and open
// orders to suppliers, and 10,000 articles with stock in every store and one batch each. Each call: each
// grouping of "relatorios.vendas" for the year, the synthesis, each ranking, each stock situation, the
// supplier report, the board, "dashboard", the accounting journal of last month and the purchase suggestion
// with its defaults. Target: each under 1 s. The wall-screen sales board ("tv.painel", over the current
// month's sales, about 550 a day): under 50 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "base_relatorios.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "metodos/executar.hpp"

namespace {

using vormali::bench::InstalacaoRelatorios;

InstalacaoRelatorios& instalacao() {
    return vormali::bench::instalacao_relatorios();
}

void chamar(benchmark::State& s, const std::string& metodo, const vormali::json& params) {
    auto& inst = instalacao();
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(*inst.estado, metodo, params);
        benchmark::DoNotOptimize(r);
    }
}

// The year that ends today.
std::pair<std::string, std::string> ano_ate_hoje() {
    auto& inst = instalacao();
    const std::string hoje = vormali::hoje_iso();
    return {*inst.estado->pool->valor<std::string>("SELECT date(?, '-364 day')", hoje), hoje};
}

// The calendar month before this one.
std::pair<std::string, std::string> mes_anterior() {
    auto& inst = instalacao();
    const std::string hoje = vormali::hoje_iso();
    return {*inst.estado->pool->valor<std::string>("SELECT date(?, 'start of month', '-1 month')", hoje),
            *inst.estado->pool->valor<std::string>("SELECT date(?, 'start of month', '-1 day')", hoje)};
}

const bool registados = [] {
    std::vector<std::pair<std::string, vormali::json>> chamadas;
    for (const char* agrupar : {"dia", "mes", "irt_c", "posto", "cliente", "armazem", "operador", "vendedor",
                                "mes_posto", "mes_armazem", "iva", "iva_dia", "iva_familia", "artigo",
                                "familia", "documento", "artigo_operador", "artigo_entidade", "pagamento"})
        chamadas.push_back({std::string("relatorios.vendas/") + agrupar, {{"agrupar", agrupar}}});
    chamadas.push_back({"relatorios.sintese", {{"ano", std::stoi(vormali::hoje_iso().substr(0, 4))}}});
    for (const char* tipo : {"artigos", "clientes", "familias", "vendedores", "operadores"})
        chamadas.push_back({std::string("relatorios.top/") + tipo, {{"tipo", tipo}, {"periodo", "ano"}}});
    for (const char* situacao :
         {"existencias", "previsao", "ruptura", "minimo", "excesso", "parado", "validade", "precos"})
        chamadas.push_back({std::string("relatorios.stock/") + situacao, {{"situacao", situacao}}});
    chamadas.push_back({"relatorios.fornecedores", {{"entidade_id", 1010}}});
    chamadas.push_back({"documentos.quadro", {{"grupo", "VENDAS"}}});
    chamadas.push_back({"dashboard", nullptr});
    chamadas.push_back({"contabilidade.lancamentos", nullptr});
    chamadas.push_back({"compras.sugestao", nullptr});
    chamadas.push_back({"tv.painel", nullptr});
    for (auto& [nome, params] : chamadas) {
        const std::string metodo = nome.substr(0, nome.find('/'));
        benchmark::RegisterBenchmark(
            ("BM_" + nome).c_str(),
            [metodo, params = params](benchmark::State& s) {
                vormali::json p = params;
                if (metodo == "relatorios.vendas" || metodo == "relatorios.fornecedores") {
                    const auto [de, ate] = ano_ate_hoje();
                    p["de"] = de;
                    p["ate"] = ate;
                }
                if (metodo == "contabilidade.lancamentos") {
                    const auto [de, ate] = mes_anterior();
                    p = {{"de", de}, {"ate", ate}};
                }
                chamar(s, metodo, p);
            })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()  // the runs' threads too: what the report costs the machine
            ->UseRealTime()
            ->Iterations(3);
    }
    return true;
}();

}  // namespace
