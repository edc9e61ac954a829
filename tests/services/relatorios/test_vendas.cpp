// The sales report: each of the nineteen groupings over one seeded set, the filters and the store of the
// session, the IRT group C estimate and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/relatorios/conjunto_vendas.hpp"
#include "services/relatorios/fatias.hpp"
#include "services/relatorios/relatorios.hpp"

using namespace vormali;
using teste::resumir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The seeded documents, the ids alfa, agua and pao and the vendas() helper come from the base, so
// a test here picks a grouping, perhaps a filter, and compares rows that resumir() flattens into
// strings joined by "|". The expected figures of the tests hang together on that one set: a change
// to it moves rows in several tests at once. Where a test enters another session it does so before
// the calls it checks, because the session decides what the report returns.
class RelatorioVendas : public teste::ConjuntoVendas {};

// One grouping, the fields to compare and the rows expected. The values inside each string of
// linhas follow the order of colunas, so the two are changed together.
struct CasoAgrupamento {
    std::string agrupar;
    std::vector<std::string_view> colunas;
    std::vector<std::string> linhas;
};

// Credit notes subtract, the annulled invoice and the receipt count nowhere, the debit note adds; labels
// carry their exact separators and VAT rates print as reals.
TEST_F(RelatorioVendas, CadaAgrupamentoSobreOConjunto) {
    // The groupings check one another: by day 3420 + 11400 + 18680 - 1140 + 500 is 32860, and by
    // article 15960 + 11400 + 5500 is the same. A document with two VAT rates counts once under
    // each, so 2 March has 2 documents in dia but 2 and 1 in iva_dia. Customers are split by name
    // as well as tax number: Cliente Alfa Lda keeps a row of its own beside Cliente Alfa. The list
    // is built inside the test because agua and pao are members of the fixture.
    const std::vector<CasoAgrupamento> casos = {
        {"dia",
         {"chave", "docs", "liquido", "iva", "total"},
         {"2026-02-10|1|3000|420|3420", "2026-02-11|1|10000|1400|11400", "2026-03-02|2|17000|1680|18680",
          "2026-03-03|1|-1000|-140|-1140", "2026-03-04|1|500|0|500"}},
        {"mes",
         {"chave", "docs", "liquido", "iva", "total"},
         {"2026-02|2|13000|1820|14820", "2026-03|4|16500|1540|18040"}},
        {"irt_c",
         {"chave", "docs", "liquido", "iva", "total", "irt"},
         {"2026-02|1|10000|1400|11400|650", "2026-03|4|16500|1540|18040|1073"}},
        {"posto",
         {"chave", "docs", "liquido", "iva", "total"},
         {"Posto#1|4|27000|3080|30080", "Caixa 2|1|2000|280|2280", "Sem posto|1|500|0|500"}},
        {"cliente",
         {"chave", "docs", "total"},
         {"Cliente Alfa (5000000001)|3|18680", "Consumidor Final (999999999)|2|13680",
          "Cliente Alfa Lda (5000000001)|1|500"}},
        {"armazem",
         {"chave", "armazem_id", "docs", "total"},
         {"Principal|1|4|30080", "Loja Sul|2|1|2280", "Sem armazém|null|1|500"}},
        {"operador", {"chave", "docs", "liquido", "total"}, {"Ana|5|27500|30580", "Bruno|1|2000|2280"}},
        {"vendedor", {"chave", "docs", "total"}, {"(sem vendedor)|4|17600", "Vera|2|15260"}},
        {"mes_posto",
         {"chave", "mes", "posto_id", "posto", "docs", "total"},
         {"2026-02 · Posto#1|2026-02|1|Posto#1|2|14820", "2026-03 · Sem posto|2026-03|null|null|1|500",
          "2026-03 · Caixa 2|2026-03|2|Caixa 2|1|2280", "2026-03 · Posto#1|2026-03|1|Posto#1|2|15260"}},
        {"mes_armazem",
         {"chave", "mes", "armazem_id", "armazem", "docs", "total"},
         {"2026-02 · Principal|2026-02|1|Principal|2|14820", "2026-03 · Sem armazém|2026-03|null|null|1|500",
          "2026-03 · Loja Sul|2026-03|2|Loja Sul|1|2280", "2026-03 · Principal|2026-03|1|Principal|2|15260"}},
        {"iva",
         {"chave", "liquido", "iva", "total"},
         {"IVA 14.0%|24000|3360|27360", "IVA 0.0% — M11|5500|0|5500"}},
        {"iva_dia",
         {"chave", "docs", "liquido", "iva", "total"},
         {"2026-02-10  ·  IVA 14.0%|1|3000|420|3420", "2026-02-11  ·  IVA 14.0%|1|10000|1400|11400",
          "2026-03-02  ·  IVA 14.0%|2|12000|1680|13680", "2026-03-02  ·  IVA 0.0% — M11|1|5000|0|5000",
          "2026-03-03  ·  IVA 14.0%|1|-1000|-140|-1140", "2026-03-04  ·  IVA 0.0% — M11|1|500|0|500"}},
        {"iva_familia",
         {"chave", "quantidade", "liquido", "iva", "total"},
         {"(sem família)  ·  IVA 14.0%|1.0|10000|1400|11400", "Bebidas  ·  IVA 14.0%|14.0|14000|1960|15960",
          "Geral  ·  IVA 0.0% — M11|5.5|5500|0|5500"}},
        {"artigo",
         {"chave", "artigo_id", "referencia", "quantidade", "liquido", "iva", "total", "lucro"},
         {"AGU — Água|" + std::to_string(agua) + "|AGU|14.0|14000|1960|15960|5600",
          "SERV — Serviço|null|SERV|1.0|10000|1400|11400|10000",
          "PAO — Pão|" + std::to_string(pao) + "|PAO|5.5|5500|0|5500|5500"}},
        {"familia",
         {"chave", "quantidade", "total"},
         {"Bebidas|14.0|15960", "(sem família)|1.0|11400", "Geral|5.5|5500"}},
        {"documento",
         {"chave", "quantidade", "total"},
         {"2026-02-10  FT R/7 · Cliente Alfa · Ana|3.0|3420",
          "2026-02-11  FT R/8 · Consumidor Final · Ana|1.0|11400",
          "2026-03-02  FT R/1 · Cliente Alfa · Ana|15.0|16400",
          "2026-03-02  FR R/2 · Consumidor Final · Bruno|2.0|2280",
          "2026-03-03  NC R/3 · Cliente Alfa · Ana|-1.0|-1140",
          "2026-03-04  ND R/5 · Cliente Alfa Lda · Ana|0.5|500"}},
        {"artigo_operador",
         {"chave", "quantidade", "total"},
         {"Ana · Água|12.0|13680", "Ana · Serviço|1.0|11400", "Ana · Pão|5.5|5500", "Bruno · Água|2.0|2280"}},
        {"artigo_entidade",
         {"chave", "quantidade", "total"},
         {"Cliente Alfa · Água|12.0|13680", "Cliente Alfa · Pão|5.0|5000", "Cliente Alfa Lda · Pão|0.5|500",
          "Consumidor Final · Serviço|1.0|11400", "Consumidor Final · Água|2.0|2280"}},
        // Every non-annulled document with payments, receipts included, unsigned.
        {"pagamento", {"chave", "docs", "total"}, {"Numerário|2|3420", "Transferência Bancária|1|3000"}},
    };
    // The order of the rows is compared too, and it differs between groupings: posto has Sem posto
    // last, mes_posto has it first within March.
    for (const auto& caso : casos)
        EXPECT_EQ(resumir(vendas(caso.agrupar), caso.colunas), caso.linhas) << caso.agrupar;
}

// Over a long period the groupings of lines are read in runs of dates and merged: cut as finely as the set
// allows (each day its own run), every grouping gives the reply of the single query, row for row and in its
// order, also filtered.
TEST_F(RelatorioVendas, EmFatiasComoNumaSoConsulta) {
    // The empty object stands for no filter. The others are one field alone, two fields together
    // and the customer.
    const std::vector<json> filtros = {
        json::object(), {{"armazem_id", 1}}, {{"canal", "balcao"}, {"posto_id", 1}}, {{"entidade_id", alfa}}};
    // Nineteen groupings, four filters and two values of maximo make 152 comparisons, so a new
    // grouping belongs in this list as well as in the cases above.
    for (const char* agrupar : {"dia", "mes", "irt_c", "posto", "cliente", "armazem", "operador", "vendedor",
                                "mes_posto", "mes_armazem", "iva", "iva_dia", "iva_familia", "artigo",
                                "familia", "documento", "artigo_operador", "artigo_entidade", "pagamento"}) {
        for (const json& filtro : filtros) {
            // The sliced function is called directly with its own input type, while vendas() takes
            // the filter as JSON. The period has to take in the same documents on both sides;
            // these two months hold all five sales dates that dia lists.
            VendasIn in{.de = "2026-02-01", .ate = "2026-03-31", .agrupar = agrupar};
            // Each filter field is copied by hand. A new key added to filtros without its line
            // here would narrow the right side of the comparison only.
            if (filtro.contains("armazem_id")) in.armazem_id = filtro["armazem_id"].get<int64_t>();
            if (filtro.contains("posto_id")) in.posto_id = filtro["posto_id"].get<int64_t>();
            if (filtro.contains("entidade_id")) in.entidade_id = filtro["entidade_id"].get<int64_t>();
            if (filtro.contains("canal")) in.canal = filtro["canal"].get<std::string>();
            // The two limits fall on either side of the five sales dates of the set. The whole
            // replies are compared, not chosen columns, so a field lost in merging shows up.
            for (const size_t maximo : {2u, 8u})
                EXPECT_EQ(relatorios_vendas_fatiado(e(), in, {.maximo = maximo, .minimo_docs = 1}),
                          vendas(agrupar, filtro))
                    << agrupar << " " << filtro.dump() << " " << maximo;
        }
    }
}

// The channel, till and store filters each single out the same 2280 document of 2 March. With
// canal the day splits cleanly: 2280 for api and 16400 for balcao give the 18680 that dia shows
// unfiltered.
TEST_F(RelatorioVendas, FiltrosDeClientePostoLojaECanal) {
    // Filtering by alfa keeps the 500 of 4 March, so the customer is matched by id and not by the
    // name Cliente Alfa Lda printed on that document. The last case combines three fields, which
    // must all hold: the same 500 drops out, having neither till nor store.
    const std::vector<std::pair<json, std::vector<std::string>>> casos = {
        {{{"canal", "api"}}, {"2026-03-02|2280"}},
        {{{"canal", "balcao"}},
         {"2026-02-10|3420", "2026-02-11|11400", "2026-03-02|16400", "2026-03-03|-1140", "2026-03-04|500"}},
        {{{"entidade_id", alfa}},
         {"2026-02-10|3420", "2026-03-02|16400", "2026-03-03|-1140", "2026-03-04|500"}},
        {{{"posto_id", 2}}, {"2026-03-02|2280"}},
        {{{"armazem_id", 2}}, {"2026-03-02|2280"}},
        {{{"armazem_id", 1}, {"posto_id", 1}, {"canal", "balcao"}},
         {"2026-02-10|3420", "2026-02-11|11400", "2026-03-02|16400", "2026-03-03|-1140"}},
    };
    for (const auto& [filtro, linhas] : casos)
        EXPECT_EQ(resumir(vendas("dia", filtro), {"chave", "total"}), linhas) << filtro.dump();
}

// A user tied to a store sees that store whatever store he asks for.
TEST_F(RelatorioVendas, OUtilizadorDeUmaLojaVeSoASua) {
    // The permission is the one the report needs; the store on the session is what the test is
    // about.
    Sessao s = teste::sessao_teste({"relatorios.ver"});
    s.armazem_id = 2;
    teste::entrar(e(), s);
    // Store 1 is asked for and store 2 answers. If the request won, the row would be Principal
    // with 30080.
    EXPECT_THAT(resumir(vendas("armazem", {{"armazem_id", 1}}), {"chave", "total"}),
                ElementsAre("Loja Sul|2280"));
    // Without a store in the request the session's store still applies, so leaving the filter out
    // does not widen the report.
    EXPECT_THAT(resumir(vendas("armazem"), {"chave", "total"}), ElementsAre("Loja Sul|2280"));
    // The groupings of lines are summed apart from the database's grouping: the same store applies.
    EXPECT_THAT(resumir(vendas("artigo_operador", {{"armazem_id", 1}}), {"chave", "total"}),
                ElementsAre("Bruno · Água|2280"));
}

TEST_F(RelatorioVendas, ATaxaDoIrtGrupoCEAplicadaEmCadaChamada) {
    // At 7 % the bases 10000 and 16500 give 700 and 1155. The save and the reads share one running
    // state, so a rate remembered from an earlier call would be caught by the second change below.
    teste::chamar(e(), "relatorios.irtCGuardar", {{"taxa", 7}});
    EXPECT_THAT(resumir(vendas("irt_c"), {"chave", "irt"}), ElementsAre("2026-02|700", "2026-03|1155"));
    // A stored text that is no rate falls back to 6.5 %.
    pool().executar("UPDATE config SET valor = 'abc' WHERE chave = 'irt.grupo_c_taxa'");
    // 16500 at 6.5 % is 1072.5, which rounds up to 1073. February's base is 10000 and not the
    // 13000 of mes, because the 3000 document of 10 February is left out.
    EXPECT_THAT(resumir(vendas("irt_c"), {"chave", "irt"}), ElementsAre("2026-02|650", "2026-03|1073"));
    // Imported history is left out of the estimate only.
    EXPECT_THAT(resumir(vendas("mes"), {"chave", "docs"}), ElementsAre("2026-02|2", "2026-03|4"));
}

TEST_F(RelatorioVendas, RecusasEPeriodosVazios) {
    // Names are matched exactly: another case, an empty text and near misses are refused instead
    // of falling back to a default grouping.
    for (const char* agrupar : {"Dia", "", "dias", "pagamentos"})
        EXPECT_EQ(teste::erro_de(e(), "relatorios.vendas",
                                 {{"de", "2026-01-01"}, {"ate", "2026-12-31"}, {"agrupar", agrupar}}),
                  "Agrupamento inválido.")
            << agrupar;
    // The grouping "Dia" is invalid here too, yet the channel's message comes back, which fixes
    // the order: the channel is checked before the grouping. An empty channel is refused, not read
    // as no filter.
    for (const char* canal : {"API", "", "Balcao"})
        EXPECT_EQ(teste::erro_de(
                      e(), "relatorios.vendas",
                      {{"de", "2026-01-01"}, {"ate", "2026-12-31"}, {"agrupar", "Dia"}, {"canal", canal}}),
                  "Canal inválido: use «api» ou «balcao».")
            << canal;
    // A missing end date is an error that names the field; the period is not left open.
    EXPECT_THAT(teste::erro_de(e(), "relatorios.vendas", {{"de", "2026-01-01"}, {"agrupar", "dia"}}),
                ::testing::HasSubstr("ate"));
    // No sales in the period, or the period reversed: an empty list, no total row.
    EXPECT_THAT(teste::chamar(e(), "relatorios.vendas",
                              {{"de", "2024-01-01"}, {"ate", "2024-12-31"}, {"agrupar", "mes"}}),
                IsEmpty());
    EXPECT_THAT(teste::chamar(e(), "relatorios.vendas",
                              {{"de", "2026-03-31"}, {"ate", "2026-02-01"}, {"agrupar", "dia"}}),
                IsEmpty());
    // The new session stays in force for the rest of the test, so this check comes last. The
    // grouping "X" is invalid on purpose: the permission message must win over the argument's.
    teste::entrar(e(), teste::sessao_teste({"artigos.editar"}));
    EXPECT_EQ(teste::erro_de(e(), "relatorios.vendas",
                             {{"de", "2026-01-01"}, {"ate", "2026-12-31"}, {"agrupar", "X"}}),
              "Sem permissão para esta operação.");
}

}  // namespace
