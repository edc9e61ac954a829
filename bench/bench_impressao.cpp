// The document receipt: `talao_escpos` of a 20-line invoice-receipt with its VAT summary, payments, loyalty
// points and the e-invoice QR code, at 42 columns (target: under 100 µs on one core, Release build).
#include <benchmark/benchmark.h>

#include "core/json.hpp"
#include "services/impressao/talao.hpp"

namespace {

using vormali::json;

// Builds one receipt as JSON in memory and times its rendering, with no database involved. A loop
// makes the lines and sums their net and tax amounts; the document head, the payment and the VAT
// summary then take their figures from those two sums. The benchmark builds this JSON once and
// passes the same object to `talao_escpos` on every iteration.
json factura_de_20_linhas() {
    json linhas = json::array();
    int64_t liquido = 0, iva = 0;
    for (int i = 0; i < 20; ++i) {
        const int64_t preco = 12500 + 3750 * i;
        const double quantidade = 1 + (i % 4) * 0.5;
        // The cast drops any fraction, here and in the tax below. For i = 1 the price is 16250 and
        // the quantity 1.5, so the base is 24375; 14 % of it is 3412.5, kept as 3412, and the line
        // total is 27787.
        const int64_t base = static_cast<int64_t>(preco * quantidade);
        // Every fifth line (i = 4, 9, 14, 19) is exempt, which also gives it the reason "M00"
        // below; the others carry a null reason.
        const double taxa = i % 5 == 4 ? 0 : 14;
        const int64_t imposto = static_cast<int64_t>(base * taxa / 100);
        liquido += base;
        iva += imposto;
        linhas.push_back(
            {{"descricao", "Artigo de mercearia número " + std::to_string(i + 1) + " (embalagem)"},
             {"unidade", i % 3 ? "un" : "kg"},
             {"motivo_isencao", taxa == 0 ? json("M00") : json(nullptr)},
             {"quantidade", quantidade},
             {"desconto_pct", i % 6 == 0 ? 5.0 : 0.0},
             {"taxa_iva_pct", taxa},
             {"preco_unitario", preco},
             {"total", base + imposto}});
    }
    // The sums add the already truncated line amounts, so `total` equals the sum of the line
    // totals exactly. The amount handed over exceeds it by 50000, the same figure as the change.
    const json documento = {{"classe", "VENDA"},
                            {"numero_doc", "FR A2025/1234"},
                            {"tipo_desc", "Factura/Recibo"},
                            {"data_emissao", "2025-03-07"},
                            {"data_hora", "2025-03-07T09:05:00"},
                            {"entidade_nome", "Consumidor Final"},
                            {"entidade_nif", "999999999"},
                            {"estado", "N"},
                            {"total_bruto", liquido},
                            {"total_desconto", 0},
                            {"total_iva", iva},
                            {"total", liquido + iva},
                            {"moeda", "AOA"},
                            {"valor_entregue", liquido + iva + 50000},
                            {"troco", 50000},
                            {"credito", 0},
                            {"utilizador", "Ana Baptista"},
                            {"hash_controlo", "Ab3F"},
                            {"importado", 0}};
    const json empresa = {{"nome", "Mercearia Kianda, Lda"},
                          {"designacao_comercial", "Kianda Mercado"},
                          {"endereco", "Rua Rainha Ginga, 123, Ingombota"},
                          {"telefone", "+244 923 456 789"},
                          {"nif", "5417123456"},
                          {"localidade", "Luanda"},
                          {"rodape", "Trocas no prazo de 8 dias com o talão."},
                          {"certificado", "123"}};
    // The extra braces around the payment make a list holding one object. The 14 % row of the
    // summary takes the whole of `iva`, since exempt lines add nothing to it.
    return {
        {"documento", documento},
        {"empresa", empresa},
        {"linhas", linhas},
        {"pagamentos",
         {{{"modo_codigo", "NU"}, {"descricao", "Numerário"}, {"valor", liquido + iva}, {"moeda", nullptr}}}},
        {"resumo_iva",
         {{{"taxa", 14}, {"motivo_isencao", nullptr}, {"base", liquido - 100000}, {"iva", iva}},
          {{"taxa", 0}, {"motivo_isencao", "M00"}, {"base", 100000}, {"iva", 0}}}},
        {"fidelizacao", {{"ganhos", 48}, {"gastos", 0}, {"saldo", 310}}},
        {"fe", {{"nif", "5417123456"}, {"estado", "VALIDO"}}}};
}

void BM_TalaoEscpos20Linhas42Colunas(benchmark::State& s) {
    // Built ahead of the loop, so making the JSON is not timed.
    const json doc = factura_de_20_linhas();
    vormali::ConfigEscpos c;
    c.colunas = 42;
    for (auto _ : s) {
        auto t = vormali::talao_escpos(c, doc, "Original");
        // Uses the result, so that the compiler cannot discard the rendering as dead code.
        benchmark::DoNotOptimize(t.bytes.data());
    }
}
BENCHMARK(BM_TalaoEscpos20Linhas42Colunas)->Unit(benchmark::kMicrosecond);

}  // namespace
