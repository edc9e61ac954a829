// The daily summary's wording from fixed insight results: the sales sentence (comparison, singulars, a day
// without sales), the forecast and alert rows with their singulars and empty lists, the subject, the text
// part, the HTML part of one full case against its golden file (tests/fixtures/resumo_email) and the
// escaping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "apoio/metodos.hpp"
#include "services/resumo_email/conteudo.hpp"

namespace vormali {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

using Linhas = std::vector<std::pair<std::string, std::string>>;

// Yesterday a Monday: 14 December 2026.
const Data kSegunda{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{14}};

// A summary input with nothing to tell: no sales, no forecast, no shortages, no money due and no
// alerts. Each test replaces just the part it checks, so the other sections keep their known empty
// wording. From this input seccoes_resumo() gives three sections in a fixed order, sales at 0,
// forecasts at 1 and alerts at 2, and the tests index them by those positions.
DadosResumo dados(json vendas = {{"docs", 0}}) {
    DadosResumo d;
    d.empresa = "Kianda Comércio";
    d.ontem = kSegunda;
    d.vendas = std::move(vendas);
    // Null means there is no month-end forecast yet. Its row does not vanish: it says that the
    // figure appears with 14 days of sales.
    d.fecho_mes = nullptr;
    d.ruptura = {{"n", 0}, {"artigos", json::array()}};
    d.tesouraria = {{"entra", 0}, {"sai", 0}, {"entra_atraso", 0}, {"sai_atraso", 0}};
    d.alertas = json::array();
    return d;
}

// The sentence takes its weekday and date from ontem and its figures from vendas. Amounts are
// whole cents: 12500000 reads 125.000,00 Kz.
TEST(ResumoConteudo, FrasesDasVendasDeOntem) {
    struct Caso {
        json vendas;
        std::string texto;
    };
    // The sign of variacao picks the wording and is then dropped: -40 reads "40% abaixo" and 0
    // reads "como é habitual" without repeating the usual amount. The percentage is printed as
    // given: 3.5 is not rounded or recomputed, it removes the comparison. On a day without sales
    // only a usual figure above zero adds the second sentence.
    const std::vector<Caso> casos = {
        {{{"vendas", 12500000}, {"docs", 14}, {"variacao", 12}, {"habitual", 11160000}},
         "Vendeu 125.000,00 Kz em 14 documentos, 12% acima do habitual às segundas-feiras (111.600,00 Kz)."},
        {{{"vendas", 500000}, {"docs", 1}, {"variacao", -40}, {"habitual", 833300}},
         "Vendeu 5.000,00 Kz em 1 documento, 40% abaixo do habitual às segundas-feiras (8.333,00 Kz)."},
        {{{"vendas", 100000}, {"docs", 2}, {"variacao", 0}, {"habitual", 100000}},
         "Vendeu 1.000,00 Kz em 2 documentos, como é habitual às segundas-feiras."},
        // Without a usual figure, or with one of the two not an integer, no comparison.
        {{{"vendas", 100000}, {"docs", 2}, {"variacao", nullptr}, {"habitual", nullptr}},
         "Vendeu 1.000,00 Kz em 2 documentos."},
        {{{"vendas", 100000}, {"docs", 2}, {"variacao", 3.5}, {"habitual", 100000}},
         "Vendeu 1.000,00 Kz em 2 documentos."},
        {{{"vendas", 100000}, {"docs", 2}, {"variacao", 5}}, "Vendeu 1.000,00 Kz em 2 documentos."},
        {{{"vendas", 100000}, {"docs", 2}, {"variacao", "5"}, {"habitual", 100000}},
         "Vendeu 1.000,00 Kz em 2 documentos."},
        {{{"docs", 0}, {"habitual", 1500000}},
         "Não houve vendas. Às segundas-feiras, costuma vender 15.000,00 Kz."},
        {{{"docs", 0}, {"habitual", 0}}, "Não houve vendas."},
        {{{"docs", 0}, {"habitual", nullptr}}, "Não houve vendas."},
        {json::object(), "Não houve vendas."},
        // Not even an object: every member counts as missing.
        {nullptr, "Não houve vendas."},
    };
    for (const auto& c : casos) {
        const auto s = seccoes_resumo(dados(c.vendas));
        // An assertion that stops the test, since the lines below index into the sections.
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0].titulo, "Ontem, segunda-feira, 14/12/2026");
        EXPECT_EQ(s[0].texto, c.texto) << c.vendas;
        EXPECT_FALSE(s[0].em_duas_linhas);
        // A day without sales has no rows; a day with sales at least the average ticket.
        EXPECT_EQ(s[0].linhas.empty(), c.texto.starts_with("Não")) << c.vendas;
    }
}

// Every optional row is present first, to fix their order, then the data behind three of them is
// taken away.
TEST(ResumoConteudo, LinhasDasVendas) {
    json r = {{"vendas", 1000000},
              {"docs", 4},
              {"ticket", 250000},
              {"margem", 31.25},
              {"lucro", 270000},
              {"top_artigo", {{"descricao", "Arroz 5kg"}, {"quantidade", 12.5}}},
              {"melhor_cliente", {{"nome", "Maria"}, {"total", 600000}}}};
    // Decimals take a comma and no padding: 31.25 reads 31,25% and a quantity of 12.5 reads 12,5,
    // while money keeps two places. The profit is printed as received and not derived from the
    // margin: 31.25% of these sales would be 3.125,00 Kz, not 2.700,00 Kz.
    EXPECT_EQ(seccoes_resumo(dados(r))[0].linhas, (Linhas{{"Ticket médio", "2.500,00 Kz"},
                                                          {"Margem", "31,25% · lucro 2.700,00 Kz"},
                                                          {"Mais vendido", "Arroz 5kg (12,5)"},
                                                          {"Melhor cliente", "Maria · 6.000,00 Kz"}}));
    // Margin that cannot be computed, no top article, no best customer: only the average ticket.
    r["margem"] = nullptr;
    // Null here and an erased key on the next line are the two ways a value can be absent; both
    // have to drop the row.
    r["top_artigo"] = nullptr;
    r.erase("melhor_cliente");
    // The profit is still in the input, but it shares the margin's row and goes with it.
    EXPECT_EQ(seccoes_resumo(dados(r))[0].linhas, (Linhas{{"Ticket médio", "2.500,00 Kz"}}));
}

// Covers the month-end row, the 30-day row, the overdue row and the shortage row; the overdue one
// is the only one of the four that can be absent.
TEST(ResumoConteudo, Previsoes) {
    struct Caso {
        json fecho, tesouraria, ruptura;
        Linhas linhas;
    };
    // Zero amounts and zero articles, for the cases where just the month-end row matters. The
    // 30-day row prints the zeros; the overdue row is left out when both its sides are zero.
    const json t0 = {{"entra", 0}, {"sai", 0}, {"entra_atraso", 0}, {"sai_atraso", 0}};
    const json r0 = {{"n", 0}, {"artigos", json::array()}};
    // Five names, two more than the shortage row prints, so that the cut can be seen.
    const json artigos = json::array({{{"descricao", "Arroz"}},
                                      {{"descricao", "Óleo"}},
                                      {{"descricao", "Açúcar"}},
                                      {{"descricao", "Sal"}},
                                      {{"descricao", "Farinha"}}});
    // The month-end bracket grows with its data: no previous month leaves only the sales to date,
    // a previous month without a variation adds its amount, and a variation adds the percentage,
    // with a plus when positive and plain "0%" at zero. The percentage comes from the input:
    // previsto and mes_anterior are both 100 in the case that prints -7%. Overdue sides at zero
    // are skipped, so 100000 and 0 read "1.000,00 Kz a receber" alone. Three articles are listed
    // in full; five are cut after the third with an ellipsis.
    const std::vector<Caso> casos = {
        {nullptr,
         t0,
         r0,
         {{"Fecho do mês", "aparece com 14 dias de vendas"},
          {"Próximos 30 dias", "entram 0,00 Kz, saem 0,00 Kz"},
          {"Vão esgotar em 7 dias", "nenhum artigo, ao ritmo actual"}}},
        {{{"previsto", 300000000},
          {"vendas_ate_hoje", 120000000},
          {"mes_anterior", 250000000},
          {"variacao", 20}},
         {{"entra", 500000}, {"sai", 250000}, {"entra_atraso", 100000}, {"sai_atraso", 0}},
         {{"n", 5}, {"artigos", artigos}},
         {{"Fecho do mês",
           "≈ 3.000.000,00 Kz (1.200.000,00 Kz até hoje · mês anterior 2.500.000,00 Kz, +20%)"},
          {"Próximos 30 dias", "entram 5.000,00 Kz, saem 2.500,00 Kz"},
          {"Já em atraso", "1.000,00 Kz a receber"},
          {"Vão esgotar em 7 dias", "5 artigos: Arroz, Óleo, Açúcar…"}}},
        {{{"previsto", 100}, {"vendas_ate_hoje", 50}, {"mes_anterior", 100}, {"variacao", -7}},
         {{"entra", 0}, {"sai", 0}, {"entra_atraso", 0}, {"sai_atraso", 7000}},
         {{"n", 3}, {"artigos", json::array({artigos[0], artigos[1], artigos[2]})}},
         {{"Fecho do mês", "≈ 1,00 Kz (0,50 Kz até hoje · mês anterior 1,00 Kz, -7%)"},
          {"Próximos 30 dias", "entram 0,00 Kz, saem 0,00 Kz"},
          {"Já em atraso", "70,00 Kz a pagar"},
          {"Vão esgotar em 7 dias", "3 artigos: Arroz, Óleo, Açúcar"}}},
        {{{"previsto", 100}, {"vendas_ate_hoje", 50}, {"mes_anterior", 100}, {"variacao", 0}},
         {{"entra", 0}, {"sai", 0}, {"entra_atraso", 1}, {"sai_atraso", 2}},
         {{"n", 1}, {"artigos", json::array({artigos[4]})}},
         {{"Fecho do mês", "≈ 1,00 Kz (0,50 Kz até hoje · mês anterior 1,00 Kz, 0%)"},
          {"Próximos 30 dias", "entram 0,00 Kz, saem 0,00 Kz"},
          {"Já em atraso", "0,01 Kz a receber, 0,02 Kz a pagar"},
          {"Vão esgotar em 7 dias", "1 artigo: Farinha"}}},
        // No previous month; a previous month without a variation.
        {{{"previsto", 100}, {"vendas_ate_hoje", 50}, {"mes_anterior", nullptr}, {"variacao", nullptr}},
         t0,
         r0,
         {{"Fecho do mês", "≈ 1,00 Kz (0,50 Kz até hoje)"},
          {"Próximos 30 dias", "entram 0,00 Kz, saem 0,00 Kz"},
          {"Vão esgotar em 7 dias", "nenhum artigo, ao ritmo actual"}}},
        {{{"previsto", 100}, {"vendas_ate_hoje", 50}, {"mes_anterior", 0}, {"variacao", nullptr}},
         t0,
         r0,
         {{"Fecho do mês", "≈ 1,00 Kz (0,50 Kz até hoje · mês anterior 0,00 Kz)"},
          {"Próximos 30 dias", "entram 0,00 Kz, saem 0,00 Kz"},
          {"Vão esgotar em 7 dias", "nenhum artigo, ao ritmo actual"}}},
    };
    for (const auto& c : casos) {
        DadosResumo d = dados();
        d.fecho_mes = c.fecho;
        d.tesouraria = c.tesouraria;
        d.ruptura = c.ruptura;
        // The forecasts sit at index 1 even on a day without sales, because the sales section is
        // still there with its sentence.
        const SecaoResumo s = seccoes_resumo(d)[1];
        EXPECT_EQ(s.titulo, "Previsões");
        EXPECT_EQ(s.texto, std::nullopt);
        EXPECT_EQ(s.linhas, c.linhas) << c.fecho;
    }
}

// Builds an alert with all seven fields, so a case spells out just those its wording uses. The
// tone and the link are the same in every case and do not appear in the expected texts. The
// defaults stand for an alert without items and without extra figures, which must still give a
// row.
json alerta(std::string tipo, int64_t n, int64_t valor, json itens = json::array(), json extra = nullptr) {
    return {{"tipo", std::move(tipo)},  {"tom", "danger"}, {"n", n},
            {"valor", valor},           {"ligacao", "/x"}, {"itens", std::move(itens)},
            {"extra", std::move(extra)}};
}

// Each case is checked alone, then all of them in one list. The label comes from the type and
// mostly from n; the value is made of the amount, the items and the extra figures, depending on
// the type.
TEST(ResumoConteudo, CadaAlertaNoPluralENoSingular) {
    // Four items despite the name: the texts that list names stop at the third, so "Mel" must not
    // show up in any expected value.
    const json tres =
        json::array({{{"nome", "Arroz"}}, {{"nome", "Óleo"}}, {{"nome", "Sal"}}, {{"nome", "Mel"}}});
    struct Caso {
        json alerta;
        std::string rotulo, valor;
    };
    // How many items are shown depends on the type: two of three for preco_abaixo_custo and
    // clientes_parados, three of four names for abaixo_custo and stock_parado, and one of two for
    // devedores. In caixa_diferenca the sign becomes a word, -2000 "falta 20,00 Kz" and 500 "sobra
    // 5,00 Kz", with zero counted as "sobra"; the alert's own total of -1500 is not printed. A
    // type without wording of its own, the last case, keeps its name as label and has an empty
    // value.
    const std::vector<Caso> casos = {
        {alerta("preco_abaixo_custo", 3, 0,
                json::array({{{"nome", "Arroz"}, {"valor", 90000}, {"custo", 100000}},
                             {{"nome", "Óleo"}, {"valor", 5000}, {"custo", 5100}},
                             {{"nome", "Sal"}, {"valor", 1}, {"custo", 2}}})),
         "3 preços de venda abaixo do custo",
         "Arroz: 900,00 Kz (custo 1.000,00 Kz) · Óleo: 50,00 Kz (custo 51,00 Kz)"},
        {alerta("preco_abaixo_custo", 1, 0,
                json::array({{{"nome", "Arroz"}, {"valor", 90000}, {"custo", 100000}}})),
         "1 preço de venda abaixo do custo", "Arroz: 900,00 Kz (custo 1.000,00 Kz)"},
        {alerta("abaixo_custo", 4, 123456, tres), "4 vendas abaixo do custo",
         "Últimos 7 dias · perda de 1.234,56 Kz · Arroz, Óleo, Sal"},
        {alerta("abaixo_custo", 1, 100), "1 venda abaixo do custo", "Últimos 7 dias · perda de 1,00 Kz · "},
        {alerta("margem_queda", 1, 0, json::array(), {{"actual", 18.5}, {"anterior", 27}}),
         "Margem a cair para 18,5%", "Últimos 30 dias · nos 3 meses anteriores era 27%"},
        {alerta("stock_parado", 12, 4500000, tres), "12 artigos parados há 90 dias",
         "45.000,00 Kz ao custo · Arroz, Óleo, Sal"},
        {alerta("stock_parado", 1, 100, json::array({tres[0]})), "1 artigo parado há 90 dias",
         "1,00 Kz ao custo · Arroz"},
        {alerta("vendas_quebra", 1, 400000, json::array(), {{"variacao", -35}, {"habitual", 615400}}),
         "Vendas da semana 35% abaixo do habitual", "4.000,00 Kz face a 6.154,00 Kz por semana"},
        {alerta("caixa_diferenca", 2, -1500,
                json::array({{{"nome", "Posto 1 · Ana"}, {"valor", -2000}},
                             {{"nome", "Posto 2 · Rui"}, {"valor", 500}}})),
         "2 fechos de caixa com diferença",
         "Últimos 7 dias · Posto 1 · Ana: falta 20,00 Kz · Posto 2 · Rui: sobra 5,00 Kz"},
        {alerta("caixa_diferenca", 1, 0, json::array({{{"nome", "Posto 1"}, {"valor", 0}}})),
         "1 fecho de caixa com diferença", "Últimos 7 dias · Posto 1: sobra 0,00 Kz"},
        {alerta("clientes_parados", 3, 0,
                json::array({{{"nome", "Maria"}, {"dias", 60}, {"intervalo", 7}},
                             {{"nome", "João"}, {"dias", 45}, {"intervalo", 10}},
                             {{"nome", "Rosa"}, {"dias", 40}, {"intervalo", 9}}})),
         "3 bons clientes deixaram de comprar",
         "Maria: há 60 dias (comprava de 7 em 7) · João: há 45 dias (comprava de 10 em 10)"},
        {alerta("clientes_parados", 1, 0, json::array({{{"nome", "Maria"}, {"dias", 60}, {"intervalo", 7}}})),
         "1 bom cliente deixou de comprar", "Maria: há 60 dias (comprava de 7 em 7)"},
        {alerta("devedores", 2, 900000,
                json::array({{{"nome", "Maria"}, {"valor", 600000}, {"dias", 45}},
                             {{"nome", "João"}, {"valor", 300000}, {"dias", 31}}})),
         "2 clientes em atraso há mais de 30 dias", "9.000,00 Kz no total · Maria: 6.000,00 Kz, 45 dias"},
        {alerta("devedores", 1, 900000), "1 cliente em atraso há mais de 30 dias", "9.000,00 Kz no total"},
        {alerta("anulacoes", 1, 0, json::array({{{"nome", "Ana"}, {"n", 1}}}), {{"habitual", 0.5}}),
         "1 vendas anuladas esta semana", "O habitual é 0,5 por semana · Ana: 1"},
        {alerta("anulacoes", 5, 0, json::array({{{"nome", "Ana"}, {"n", 3}}, {{"nome", "Rui"}, {"n", 2}}}),
                {{"habitual", 1}}),
         "5 vendas anuladas esta semana", "O habitual é 1 por semana · Ana: 3, Rui: 2"},
        {alerta("novo_tipo", 2, 100), "novo_tipo", ""},
    };
    // Gathers the alerts of the single checks for the combined one below, in the order of casos.
    json todos = json::array();
    for (const auto& c : casos) {
        DadosResumo d = dados();
        d.alertas = json::array({c.alerta});
        const SecaoResumo s = seccoes_resumo(d)[2];
        // The number in the title counts alerts, not what they report: the first case has n at 3
        // and is still "Alertas (1)".
        EXPECT_EQ(s.titulo, "Alertas (1)");
        EXPECT_EQ(s.texto, std::nullopt);
        // These rows are long, so the flag asks for label and value on separate lines; the sales
        // section has it off.
        EXPECT_TRUE(s.em_duas_linhas);
        EXPECT_EQ(s.linhas, (Linhas{{c.rotulo, c.valor}})) << c.alerta;
        todos.push_back(c.alerta);
    }
    // Every alert, one row each in the list's order.
    DadosResumo d = dados();
    d.alertas = todos;
    const SecaoResumo s = seccoes_resumo(d)[2];
    EXPECT_EQ(s.titulo, "Alertas (" + std::to_string(casos.size()) + ")");
    // Stops the test on a wrong count, because back() on an empty list is undefined.
    ASSERT_EQ(s.linhas.size(), casos.size());
    // Holds only while novo_tipo stays the last entry of casos; a new case goes before it.
    EXPECT_EQ(s.linhas.back().first, "novo_tipo");

    // No alerts.
    const SecaoResumo nada = seccoes_resumo(dados())[2];
    // With an empty list the title loses its number and a sentence takes the place of the rows, so
    // the section itself does not disappear.
    EXPECT_EQ(nada.titulo, "Alertas");
    EXPECT_EQ(nada.texto,
              "Nada fora do habitual: vendas, margens, fechos de caixa, preços e clientes dentro do normal.");
    EXPECT_TRUE(nada.linhas.empty());
}

// Three small helpers checked on their own, as a slip in any of them would show in many of the
// longer texts.
TEST(ResumoConteudo, DiasNoPluralEEscape) {
    // The weekday names with a hyphen take the plural in both words, as in "segundas-feiras";
    // sábado and domingo just add an s. All seven are listed because the other tests use a Monday
    // only.
    const std::pair<const char*, const char*> dias[] = {
        {"domingo", "domingos"},
        {"segunda-feira", "segundas-feiras"},
        {"terça-feira", "terças-feiras"},
        {"quarta-feira", "quartas-feiras"},
        {"quinta-feira", "quintas-feiras"},
        {"sexta-feira", "sextas-feiras"},
        {"sábado", "sábados"},
    };
    for (const auto& [dia, plural] : dias)
        EXPECT_EQ(plural_dia_semana(dia), plural);
    // The ampersand must be replaced before the other signs, or in the same pass, else "<" would
    // end as "&amp;lt;". Text that already looks escaped is escaped again, "&amp;" to "&amp;amp;",
    // so that the reader sees exactly what was stored. The apostrophe stays as it is.
    EXPECT_EQ(escapar_html_resumo(R"(a&b <c> "d" 'e' &amp;)"),
              "a&amp;b &lt;c&gt; &quot;d&quot; 'e' &amp;amp;");
    // Cents to Kz with a dot for thousands and a comma for decimals; the minus goes in front of
    // the whole number.
    EXPECT_EQ(valor_kz(-1234567), "-12.345,67 Kz");
}

// The shortest message: two sections reduced to a sentence and the forecasts with three rows. The
// usual figure is zero, so the sales sentence has no second part.
TEST(ResumoConteudo, AssuntoETextoSemVendas) {
    DadosResumo d = dados({{"docs", 0}, {"habitual", 0}});
    // Carries an ampersand, angle brackets and an apostrophe to show that the text part keeps the
    // name raw while the HTML part escapes it.
    d.empresa = "Kianda & <Filhos> d'Ouro";
    const ResumoEmail r = compor_resumo_diario(d);
    // The subject has two endings: "sem vendas" here and the amount sold in the full case below.
    EXPECT_EQ(r.assunto, "Vormali: resumo de ontem (segunda-feira), sem vendas");
    // The whole text is compared, so blank lines between sections and the final line break are
    // fixed as well. A sentence stands bare, while rows begin with "- " and join label and value
    // with a colon.
    EXPECT_EQ(r.texto,
              "Kianda & <Filhos> d'Ouro: resumo diário do Vormali\n"
              "\n"
              "Ontem, segunda-feira, 14/12/2026\n"
              "Não houve vendas.\n"
              "\n"
              "Previsões\n"
              "- Fecho do mês: aparece com 14 dias de vendas\n"
              "- Próximos 30 dias: entram 0,00 Kz, saem 0,00 Kz\n"
              "- Vão esgotar em 7 dias: nenhum artigo, ao ritmo actual\n"
              "\n"
              "Alertas\n"
              "Nada fora do habitual: vendas, margens, fechos de caixa, preços e clientes dentro do normal.\n"
              "\n"
              "Calculado pelo Vormali a partir dos dados da empresa; nada sai para fora além deste email.\n"
              "Para deixar de o receber: Painel › Resumo de ontem › Por email.\n");
    // The name escaped in the HTML, the apostrophe as it is; the first section has no table.
    EXPECT_THAT(r.html, HasSubstr(">Kianda &amp; &lt;Filhos&gt; d'Ouro</div>"));
    // The next section's heading comes straight after the sentence; an empty table between them
    // would break this match.
    EXPECT_THAT(r.html, HasSubstr("Não houve vendas.</div><div style=\"font-size:15px;font-weight:bold"));
    // The HTML is a single line. The golden file comparison in the next test depends on it too,
    // since only the file's last line break is removed there.
    EXPECT_THAT(r.html, Not(HasSubstr("\n")));
}

// One full case: every section with rows, alerts on two lines, names to escape. The golden file was read
// once by hand against the layout (banner, sections, the two row forms, the closing lines).
TEST(ResumoConteudo, CasoCompletoTextoEHtml) {
    // The average ticket is 12500000 over 14 documents, 892857 cents, printed 8.928,57 Kz. The
    // quotes and the ampersand in the names reach the HTML through the rows, a path the company
    // name does not take.
    DadosResumo d = dados({{"vendas", 12500000},
                           {"docs", 14},
                           {"ticket", 892857},
                           {"variacao", 12},
                           {"habitual", 11160000},
                           {"margem", 28.4},
                           {"lucro", 3550000},
                           {"top_artigo", {{"descricao", "Cerveja \"Cuca\" 33cl"}, {"quantidade", 48}}},
                           {"melhor_cliente", {{"nome", "Bar d'Ilha & Cia"}, {"total", 2100000}}}});
    d.empresa = "Kianda & Filhos";
    d.fecho_mes = {{"previsto", 310000000},
                   {"vendas_ate_hoje", 150000000},
                   {"mes_anterior", 280000000},
                   {"variacao", 11}};
    // One overdue side is zero, so the row names only what is to be received.
    d.tesouraria = {{"entra", 4500000}, {"sai", 3000000}, {"entra_atraso", 1200000}, {"sai_atraso", 0}};
    d.ruptura = {{"n", 2}, {"artigos", json::array({{{"descricao", "Óleo <1L>"}}, {{"descricao", "Sal"}}})}};
    // One alert built from an item and one from the extra figures, so both sources pass through
    // the composed message and not just through the sections.
    d.alertas = json::array(
        {alerta("caixa_diferenca", 1, -2000, json::array({{{"nome", "Posto 1 · Ana"}, {"valor", -2000}}})),
         alerta("vendas_quebra", 1, 400000, json::array(), {{"variacao", -35}, {"habitual", 615400}})});
    const ResumoEmail r = compor_resumo_diario(d);
    EXPECT_EQ(r.assunto, "Vormali: resumo de ontem (segunda-feira), 125.000,00 Kz");
    // In the text part a two-line row puts its value on the next line, indented by two spaces,
    // where the rows of the other sections use a colon. The names appear unescaped, "Óleo <1L>"
    // included.
    EXPECT_EQ(
        r.texto,
        "Kianda & Filhos: resumo diário do Vormali\n"
        "\n"
        "Ontem, segunda-feira, 14/12/2026\n"
        "Vendeu 125.000,00 Kz em 14 documentos, 12% acima do habitual às segundas-feiras (111.600,00 Kz).\n"
        "- Ticket médio: 8.928,57 Kz\n"
        "- Margem: 28,4% · lucro 35.500,00 Kz\n"
        "- Mais vendido: Cerveja \"Cuca\" 33cl (48)\n"
        "- Melhor cliente: Bar d'Ilha & Cia · 21.000,00 Kz\n"
        "\n"
        "Previsões\n"
        "- Fecho do mês: ≈ 3.100.000,00 Kz (1.500.000,00 Kz até hoje · mês anterior 2.800.000,00 Kz, +11%)\n"
        "- Próximos 30 dias: entram 45.000,00 Kz, saem 30.000,00 Kz\n"
        "- Já em atraso: 12.000,00 Kz a receber\n"
        "- Vão esgotar em 7 dias: 2 artigos: Óleo <1L>, Sal\n"
        "\n"
        "Alertas (2)\n"
        "- 1 fecho de caixa com diferença\n"
        "  Últimos 7 dias · Posto 1 · Ana: falta 20,00 Kz\n"
        "- Vendas da semana 35% abaixo do habitual\n"
        "  4.000,00 Kz face a 6.154,00 Kz por semana\n"
        "\n"
        "Calculado pelo Vormali a partir dos dados da empresa; nada sai para fora além deste email.\n"
        "Para deixar de o receber: Painel › Resumo de ontem › Por email.\n");
    // The path starts from the source root given by the build, so the test does not depend on the
    // directory it is run from.
    const fs::path golden = fs::path(VORMALI_FONTES) / "tests" / "fixtures" / "resumo_email" / "resumo.html";
    std::string esperado = teste::ler_ficheiro(golden);
    if (!esperado.empty() && esperado.back() == '\n') esperado.pop_back();  // the file ends in a line break
    // Compared character by character: a change to the layout, even of a style or a space, has to
    // come with a new golden file, read again by hand.
    EXPECT_EQ(r.html, esperado);
}

}  // namespace
}  // namespace vormali
