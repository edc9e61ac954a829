// Question parsing without the database: the normalisation, and one table of questions with the intent,
// period and search words each gives (today is Thursday 12 March 2026).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/texto.hpp"
#include "services/assistente/assistente.hpp"

using namespace vormali;

namespace {

// Month and day are unsigned because the std::chrono constructors take them so. Nothing here
// checks that the date exists, so the caller must give a real one.
Data dia(int a, unsigned m, unsigned d) {
    return Data{std::chrono::year(a), std::chrono::month(m), std::chrono::day(d)};
}

TEST(NormalizarPergunta, MinusculasDobragemESeparadores) {
    // The first text of a pair is the question as typed, the second what must come out: lower
    // case, the listed accents folded, and runs of spaces and punctuation reduced to one space
    // with none at the ends. So the dash, the three spaces and the marks of the second row give
    // "preco do acucar". A text of nothing but marks ends up empty, like the empty text.
    const std::pair<const char*, const char*> casos[] = {
        {"Quanto vendi ONTEM?", "quanto vendi ontem"},
        {"  Preço—do   AÇÚCAR!! ", "preco do acucar"},
        {"ÀÁÂÃÄ Ç ÈÉÊË ÌÍÎÏ ÒÓÔÕÖ ÙÚÛÜ", "aaaaa c eeee iiii ooooo uuuu"},
        // Only the 23 letters fold; other accented letters stay as they are, lower-cased.
        {"Ñandú Åse Øre Ýs", "ñandu åse øre ýs"},
        // Full lower-casing: the final sigma of Greek.
        {"ΣΑΣ", "σας"},
        {"x² 1/2 linha\nnova\tfim", "x² 1 2 linha nova fim"},
        {"vendas-de-março/2026", "vendas de marco 2026"},
        {"?!", ""},
        {"", ""},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(normalizar_pergunta(texto), esperado) << texto;
}

struct Caso {
    // Also the trace label shown when a row fails.
    const char* texto;
    std::optional<Intencao> intencao;  // none: the question gives nothing to answer
    const char* legenda = nullptr;     // none: no period
    // Both ends belong to the period. They are compared where legenda is set, so rows without a
    // period leave them at their default.
    Data de{};
    Data ate{};
    // Compared for each row that has an intent, in order and with repeats. Leaving it out
    // therefore states that no search word may remain.
    std::vector<std::string> termos = {};
};

TEST(InterpretarPergunta, TabelaDePerguntas) {
    // Passed to the parser instead of being read from a clock, so the dates below hold whatever
    // day the tests run. Weeks start on Monday: this one on 9 March, the last one from 2 to 8
    // March.
    const Data hoje = dia(2026, 3, 12);
    using I = Intencao;
    // "Ultimos" counts today as one of the days, so 2 weeks are 14 days, 27 February to 12 March,
    // and 3 months are 90 days, from 13 December. The number of days is held between 1 and 3650. A
    // month named without a year is the latest that has begun, so abril is that of 2025 and março
    // ends today. A month or year still to come keeps its own first day but ends today, which puts
    // de after ate.
    const Caso casos[] = {
        {"", std::nullopt},
        {"???", std::nullopt},
        {"Quanto vendi ONTEM?", I::Vendas, "ontem", dia(2026, 3, 11), dia(2026, 3, 11)},
        // A period, no search words and fewer than five words.
        {"e ontem", I::Vendas, "ontem", dia(2026, 3, 11), dia(2026, 3, 11)},
        {"e ontem na loja do centro de luanda", std::nullopt},
        {"quem compra mais?", I::MelhorCliente},
        // "mais compra" is not a phrase of the best flag: "compra" begins with "compr".
        {"quem mais compra?", I::Vendas},
        {"quanto paguei aos fornecedores", I::APagar},
        {"quanto recebi", I::AReceber},
        // "devolucoes" begins with "devo".
        {"quantas devolucoes", I::APagar},
        {"compras do cliente farol", I::Vendas, nullptr, {}, {}, {"farol"}},
        {"o que comprei", I::Compras},
        {"quantas unidades tenho de arroz", I::Stock, nullptr, {}, {}, {"arroz"}},
        {"vendas das ultimas 2 semanas", I::Vendas, "nos últimos 2 semanas", dia(2026, 2, 27), hoje},
        {"vendas dos ultimos 30 dias", I::Vendas, "nos últimos 30 dias", dia(2026, 2, 11), hoje},
        {"vendas dos ultimos 5000 dias", I::Vendas, "nos últimos 3650 dias", dia(2016, 3, 15), hoje},
        {"ultimos 0 dias", I::Vendas, "nos últimos 1 dias", hoje, hoje},
        // "2x" is no number: the group starts at the next "ultimos".
        {"ultimos 2x dias ultimos 3 meses?",
         I::Consulta,
         "nos últimos 3 meses",
         dia(2025, 12, 13),
         hoje,
         {"2x"}},
        {"anteontem", I::Vendas, "anteontem", dia(2026, 3, 10), dia(2026, 3, 10)},
        {"vendas de hoje", I::Vendas, "hoje", hoje, hoje},
        {"vendas da semana passada", I::Vendas, "na semana passada", dia(2026, 3, 2), dia(2026, 3, 8)},
        {"vendas da ultima semana", I::Vendas, "na semana passada", dia(2026, 3, 2), dia(2026, 3, 8)},
        {"vendas desta semana", I::Vendas, "esta semana", dia(2026, 3, 9), hoje},
        {"vendas de março", I::Vendas, "em março de 2026", dia(2026, 3, 1), hoje},
        {"vendas de abril", I::Vendas, "em abril de 2025", dia(2025, 4, 1), dia(2025, 4, 30)},
        {"vendas de abril de 2026", I::Vendas, "em abril de 2026", dia(2026, 4, 1), hoje},
        {"vendas de fevereiro do ano passado", I::Vendas, "em fevereiro de 2026", dia(2026, 2, 1),
         dia(2026, 2, 28)},
        {"vendas do mês passado", I::Vendas, "no mês passado", dia(2026, 2, 1), dia(2026, 2, 28)},
        {"vendas do ultimo mes", I::Vendas, "no mês passado", dia(2026, 2, 1), dia(2026, 2, 28)},
        {"vendas do mês", I::Vendas, "este mês", dia(2026, 3, 1), hoje},
        {"vendas do ano passado", I::Vendas, "em 2025", dia(2025, 1, 1), dia(2025, 12, 31)},
        {"vendas de 2024", I::Vendas, "em 2024", dia(2024, 1, 1), dia(2024, 12, 31)},
        {"vendas de 2030", I::Vendas, "em 2030", dia(2030, 1, 1), hoje},
        {"vendas deste ano", I::Vendas, "este ano", dia(2026, 1, 1), hoje},
        {"Casa Verde?", I::Consulta, nullptr, {}, {}, {"casa", "verde"}},
        {"casa verde", std::nullopt},
        // A digit string too long for 64 bits stays a search word; repeats are kept.
        {"quem e 99999999999999999999 farol farol",
         I::Consulta,
         nullptr,
         {},
         {},
         {"99999999999999999999", "farol", "farol"}},
        {"top produtos", I::MaisVendidos},
        {"top clientes", I::MelhorCliente},
        {"artigos mais vendidos este mês", I::MaisVendidos, "este mês", dia(2026, 3, 1), hoje},
        {"ticket medio do farol", I::TicketMedio, nullptr, {}, {}, {"farol"}},
        {"quanto de IVA ontem", I::Iva, "ontem", dia(2026, 3, 11), dia(2026, 3, 11)},
        {"qual a margem", I::Margem},
        {"venda media", I::TicketMedio},
        {"há alguma coisa fora do habitual", I::Alertas, nullptr, {}, {}, {"coisa", "fora", "habitual"}},
        {"previsão de fecho", I::Previsao},
        {"o que vai acabar", I::Rupturas},
        {"como está o caixa", I::Caixa},
        {"quanto custa", I::Preco},
        {"preço do arroz", I::Preco, nullptr, {}, {}, {"arroz"}},
        {"stock de xpto", I::Stock, nullptr, {}, {}, {"xpto"}},
        {"quanto me deve o farol", I::AReceber, nullptr, {}, {}, {"farol"}},
        {"quanto devo", I::APagar},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        const auto p = interpretar_pergunta(c.texto, hoje);
        // An assertion rather than an expectation, because the lines below read through p and
        // c.intencao. A mismatch ends the whole test, so the rows after it are not run.
        ASSERT_EQ(p.has_value(), c.intencao.has_value());
        if (!p) continue;
        // Cast to int so that a failure prints the number of the intent.
        EXPECT_EQ(static_cast<int>(p->intencao), static_cast<int>(*c.intencao));
        EXPECT_EQ(p->termos, c.termos);
        // A null legenda stands for no period, and this check must come before p->periodo is read.
        ASSERT_EQ(p->periodo.has_value(), c.legenda != nullptr);
        if (!p->periodo) continue;
        EXPECT_EQ(p->periodo->legenda, c.legenda);
        // Compared as ISO text so that a failure shows readable dates.
        EXPECT_EQ(data_iso(p->periodo->de), data_iso(c.de));
        EXPECT_EQ(data_iso(p->periodo->ate), data_iso(c.ate));
    }
}

TEST(InterpretarPergunta, TextosDasRespostas) {
    EXPECT_EQ(data_texto(dia(2026, 3, 2)), "02/03/2026");
    // A range that starts and ends on the same day is written as one date.
    EXPECT_EQ(intervalo_datas(dia(2026, 3, 12), dia(2026, 3, 12)), "12/03/2026");
    EXPECT_EQ(intervalo_datas(dia(2026, 3, 1), dia(2026, 3, 12)), "01/03/2026 a 12/03/2026");
    EXPECT_EQ(titulo_periodo("Vendas", {"hoje", dia(2026, 3, 12), dia(2026, 3, 12)}),
              "Vendas · hoje (12/03/2026)");
    // 1 takes the singular and 0 the plural.
    EXPECT_EQ(contagem_texto(1, "documento", "documentos"), "1 documento");
    EXPECT_EQ(contagem_texto(0, "documento", "documentos"), "0 documentos");
}

}  // namespace
