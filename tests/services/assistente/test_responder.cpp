// The assistant's answers through "inteligencia.perguntar", today being Thursday 12 March 2026: sales of a
// period with the period before, the name lookup (ties, short names, two-letter words, the not-found note),
// customers' cards, articles, rankings, profit, purchases, prices and stock, money owed, the cash session and
// the insights in sentences.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/auth/apoio_auth.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;

namespace {

// Runs questions against a database and a clock that the test controls. The base class supplies
// e(), pool(), cliente() and fornecedor(); the tests insert documents and compare the reply, whole
// or by the parts that matter.
class Assistente : public teste::EmissaoTeste {
  protected:
    // Calls the method by its registered name. The reply is null when there is nothing to answer;
    // otherwise it holds entendi (what was understood), resposta (the sentence, cut into pieces),
    // linhas (labelled details), ligacao (the page to open) and nota (a remark or null).
    json perguntar(const std::string& texto) {
        return teste::chamar(e(), "inteligencia.perguntar", {{"texto", texto}});
    }
    int64_t venda(teste::DocVenda d) { return teste::inserir_venda(pool(), d); }

    // Relative periods such as ontem and the age of debts are counted from this instant, so moving
    // it changes the dates and day counts expected throughout.
    teste::RelogioFixo relogio{teste::instante_local(2026, 3, 12, 12, 0, 0)};
};

// An amount inside a sentence is an object of its own, apart from the text around it, so the tests
// compare the number and not its formatting. The same goes for quantities below.
json kz(int64_t v) {
    return {{"kz", v}};
}
json qtd(double v) {
    return {{"qtd", v}};
}
// valor must be a list of pieces. Where it has a single piece the tests write json::array, because
// nlohmann's json may take a brace list of one element for that element itself instead of an array
// holding it.
json rotulada(const std::string& rotulo, json valor) {
    return {{"rotulo", rotulo}, {"valor", std::move(valor)}};
}

// The period before has as many days as the one asked for and ends the day before it starts. For
// ontem that is 10 March; for the 366 days of 2024 it runs from 31/12/2022 to 31/12/2023.
TEST_F(Assistente, VendasDeUmPeriodoEOAnterior) {
    // Three sales that add up to 15 000 000: an average of 5 000 000, and 50 % more than the 10
    // 000 000 of the day before. The tax of 100 on each gives the 300 of the iva question.
    for (int64_t t : {5000000, 4000000, 6000000})
        venda({.data = "2026-03-11", .iva = 100, .total = t});
    venda({.data = "2026-03-10", .total = 10000000});
    venda({.data = "2026-03-09", .total = 20000000});

    EXPECT_EQ(perguntar("Quanto vendi ONTEM?"),
              (json{{"entendi", "Vendas · ontem (11/03/2026)"},
                    {"resposta", {"Vendeu ", kz(15000000), " ontem em 3 documentos."}},
                    {"linhas",
                     {rotulada("Ticket médio", json::array({kz(5000000)})),
                      rotulada("Período anterior (10/03/2026)", {kz(10000000), " (+50%)"})}},
                    {"ligacao", "/relatorios?agrupar=dia"},
                    {"nota", nullptr}}));
    EXPECT_EQ(perguntar("e anteontem").at("linhas").at(1),
              rotulada("Período anterior (09/03/2026)", {kz(20000000), " (-50%)"}));
    // No sales in the period nor in the one before: no percentage.
    EXPECT_EQ(
        perguntar("vendas de 2024"),
        (json{{"entendi", "Vendas · em 2024 (01/01/2024 a 31/12/2024)"},
              {"resposta", json::array({"Não houve vendas em 2024."})},
              {"linhas",
               json::array({rotulada("Período anterior (31/12/2022 a 31/12/2023)", json::array({kz(0)}))})},
              {"ligacao", "/relatorios?agrupar=dia"},
              {"nota", nullptr}}));
    // A period in the future is empty.
    EXPECT_EQ(perguntar("vendas de abril de 2026").at("resposta"),
              json::array({"Não houve vendas em abril de 2026."}));
    EXPECT_EQ(perguntar("iva de ontem"),
              (json{{"entendi", "IVA liquidado · ontem (11/03/2026)"},
                    {"resposta", {"IVA liquidado ontem: ", kz(300), "."}},
                    {"linhas", json::array({rotulada("Vendas com IVA", json::array({kz(15000000)}))})},
                    {"ligacao", "/relatorios?agrupar=iva"},
                    {"nota", nullptr}}));
    EXPECT_EQ(perguntar("???"), nullptr);
}

TEST_F(Assistente, LojaDoUtilizador) {
    // Store 1 is used below without being inserted, so the base fixture must provide it.
    pool().executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja Sul')");
    venda({.data = "2026-03-05", .total = 7000, .armazem_id = 2});
    venda({.data = "2026-03-05", .total = 1000, .armazem_id = 1});
    // The session in force so far is not tied to one store: 7 000 + 1 000. Piece 1 of the sentence
    // is the amount.
    EXPECT_EQ(perguntar("vendas da semana passada").at("resposta").at(1), kz(8000));
    Sessao s = teste::sessao_teste({"relatorios.ver"});
    // Ties the session to store 2, so the same question now counts 7 000 in one document.
    s.armazem_id = 2;
    teste::entrar(e(), s);
    EXPECT_EQ(perguntar("vendas da semana passada").at("resposta"),
              (json{"Vendeu ", kz(7000), " na semana passada em 1 documento."}));
}

TEST_F(Assistente, ClientesEArtigosPeloNome) {
    const int64_t farol = cliente("Farol");
    cliente("Farol Azul");
    const int64_t sol = cliente("Sol Nascente");
    const int64_t mu = cliente("Mu Comercial");
    // Contains mu without it being a word of its own, so "vendas mu" must pass it by and find Mu
    // Comercial.
    cliente("Kimu");
    teste::criar_artigo(pool(), {.referencia = "SD1", .descricao = "Sol Detergente"});
    // Of the 100 000, 30 000 are still unpaid and were due on 5 March, so the card shows the same
    // 30 000 as owed and as overdue. The sale is 10 days old on 12 March.
    venda({.data = "2026-03-02",
           .total = 100000,
           .entidade_id = farol,
           .entidade_nome = "Farol",
           .valor_pendente = 30000,
           .data_vencimento = "2026-03-05"});
    // Falls outside the current year, the period used for a customer when the question names none,
    // so its 999 must not show in the total.
    venda({.data = "2025-12-30", .total = 999, .entidade_id = farol, .entidade_nome = "Farol"});

    // Farol and Farol Azul both score 1: the shorter name wins, the other is named.
    EXPECT_EQ(perguntar("quanto comprou o farol"),
              (json{{"entendi", "Compras de Farol · este ano (01/01/2026 a 12/03/2026)"},
                    {"resposta", {"Farol comprou ", kz(100000), " este ano em 1 documento."}},
                    {"linhas",
                     {rotulada("Em dívida", {kz(30000), " (vencido ", kz(30000), ")"}),
                      rotulada("Última compra", json::array({"02/03/2026 (há 10 dias)"})),
                      rotulada("Outros com esse nome", json::array({"Farol Azul"}))}},
                    {"ligacao", "/clientes?id=" + std::to_string(farol)},
                    {"nota", nullptr}}));
    // A customer and an article of equal score: the customer.
    const json r = perguntar("vendas do sol");
    EXPECT_EQ(r.at("entendi"), "Compras de Sol Nascente · este ano (01/01/2026 a 12/03/2026)");
    EXPECT_EQ(r.at("ligacao"), "/clientes?id=" + std::to_string(sol));
    // Without any purchase the last-purchase line is left out and the debt is given as zero. The
    // article that tied is not listed among the other names.
    EXPECT_EQ(r.at("linhas"), json::array({rotulada("Em dívida", json::array({kz(0)}))}));
    // A two-letter word matches whole words only.
    EXPECT_EQ(perguntar("vendas mu").at("ligacao"), "/clientes?id=" + std::to_string(mu));
    // No lookup for the average sale: the note, and the total of today.
    EXPECT_EQ(perguntar("ticket medio do farol"),
              (json{{"entendi", "Ticket médio · hoje (12/03/2026)"},
                    {"resposta", {"O ticket médio hoje foi ", kz(0), " (0 documentos)."}},
                    {"linhas", json::array({rotulada("Vendas", json::array({kz(0)}))})},
                    {"ligacao", "/relatorios?agrupar=dia"},
                    {"nota", "Não encontrei «farol» nos artigos nem nos clientes. Mostro o total."}}));
    EXPECT_EQ(perguntar("vendas do zzz").at("nota"),
              "Não encontrei «zzz» nos artigos nem nos clientes. Mostro o total.");
    // Nothing but a name was given, so when it matches neither a customer nor an article there is
    // no total to fall back on and the reply is null.
    EXPECT_EQ(perguntar("Casa Verde?"), nullptr);
}

// Without a period, article questions cover this month, where customer questions cover this year.
TEST_F(Assistente, VendasDeArtigos) {
    const int64_t agulha =
        teste::criar_artigo(pool(), {.referencia = "A1", .descricao = "Arroz agulha", .preco1 = 100000});
    const int64_t carolino =
        teste::criar_artigo(pool(), {.referencia = "A2", .descricao = "Arroz carolino", .preco1 = 1000});
    const int64_t feijao = teste::criar_artigo(
        pool(), {.referencia = "F", .descricao = "Feijão", .controla_stock = 0, .preco1 = 2000});
    // Gives agulha a price with tax of 114 000, 14 % above its 100 000. The other two get none
    // here, and their cards show 1 000 as 1 140 and 2 000 as 2 280.
    pool().executar("UPDATE artigos SET pvp1 = 114000 WHERE id = ?", agulha);
    // These 7 units keep carolino off the list of articles at their minimum at the end of the
    // test. Agulha is given no stock, counts as 0 and is listed.
    teste::gravar_stock(pool(), carolino, 1, 7);
    // One document holds both articles, 2 + 1 units and 2 000 + 1 000 in money, and it counts once
    // although two of its lines match.
    const int64_t d = venda({.data = "2026-03-03", .total = 3000});
    teste::inserir_linha_venda(pool(), d, {.artigo_id = agulha, .quantidade = 2, .total = 2000});
    teste::inserir_linha_venda(pool(), d, {.artigo_id = carolino, .quantidade = 1, .total = 1000});
    const int64_t nc = venda({.tipo = "NC", .data = "2026-03-04", .total = 5000});
    // Quantity and total are stored as positive numbers. The credit note's type turns them into -2
    // and -5 000 in the answer.
    teste::inserir_linha_venda(pool(), nc, {.artigo_id = feijao, .quantidade = 2, .total = 5000});

    EXPECT_EQ(
        perguntar("vendas de arroz"),
        (json{{"entendi", "Vendas de 2 artigos com «arroz» · este mês (01/03/2026 a 12/03/2026)"},
              {"resposta",
               {"Vendeu ", qtd(3.0), " de 2 artigos com «arroz» este mês: ", kz(3000), " em 1 documento."}},
              {"linhas",
               {rotulada("Arroz agulha", json::array({kz(114000), " · ", qtd(0.0), " em stock"})),
                rotulada("Arroz carolino", json::array({kz(1140), " · ", qtd(7.0), " em stock"}))}},
              {"ligacao", "/relatorios?agrupar=artigo"},
              {"nota", nullptr}}));
    // Sold only through a credit note; no stock control, so no stock in its card.
    const json r = perguntar("vendas de feijão");
    EXPECT_EQ(r.at("resposta"),
              (json{"Vendeu ", qtd(-2.0), " de Feijão este mês: ", kz(-5000), " em 1 documento."}));
    EXPECT_EQ(r.at("linhas"), json::array({rotulada("Feijão", json::array({kz(2280)}))}));

    EXPECT_EQ(perguntar("preço do arroz agulha"),
              (json{{"entendi", "Preço · Arroz agulha"},
                    {"resposta", {"Arroz agulha custa ", kz(114000), " (com IVA)."}},
                    {"linhas", json::array({rotulada("Arroz agulha", json::array({kz(114000), " · ", qtd(0.0),
                                                                                  " em stock"}))})},
                    {"ligacao", "/artigos?id=" + std::to_string(agulha)},
                    {"nota", nullptr}}));
    EXPECT_EQ(perguntar("quanto custa"),
              (json{{"entendi", "Preço"},
                    {"resposta", json::array({"Diga de que artigo, por exemplo «preço do arroz»."})},
                    {"linhas", json::array()},
                    {"ligacao", "/artigos"},
                    {"nota", nullptr}}));
    // A price has no total to fall back on, so the not-found text is the answer itself and not the
    // note.
    EXPECT_EQ(perguntar("preço do xpto").at("resposta"),
              json::array({"Não encontrei «xpto» nos artigos nem nos clientes."}));
    EXPECT_EQ(perguntar("stock de carolino").at("resposta"),
              (json{"Tem ", qtd(7.0), " de Arroz carolino em stock."}));
    // Typed without the accent and still found. The article exists but has no stock control, so
    // the answer says so and gives no quantity.
    EXPECT_EQ(perguntar("stock de feijao").at("resposta"), json::array({"Feijão não controla stock."}));
    // Without an article: those at or below their minimum (a minimum of 0 and no stock is listed).
    EXPECT_EQ(perguntar("stock de xpto"),
              (json{{"entendi", "Artigos no mínimo ou abaixo"},
                    {"resposta", json::array({"1 artigo está no mínimo ou abaixo."})},
                    {"linhas",
                     json::array({rotulada("Arroz agulha", {qtd(0.0), " em stock · mínimo ", qtd(0.0)})})},
                    {"ligacao", "/stock"},
                    {"nota", "Não encontrei «xpto» nos artigos nem nos clientes."}}));
}

TEST_F(Assistente, RankingsLucroECompras) {
    const int64_t alfa = cliente("Alfa");
    const int64_t d1 =
        venda({.data = "2026-03-10", .total = 3000, .entidade_id = alfa, .entidade_nome = "Alfa"});
    // The line names no article id and still enters the ranking and the profit. Its total and its
    // net amount are unrelated numbers: the ranking shows the 3 000, while the profit starts from
    // the 12 500.
    teste::inserir_linha_venda(pool(), d1,
                               {.referencia = "X",
                                .descricao = "Xarope",
                                .quantidade = 2,
                                .liquido = 12500,
                                .total = 3000,
                                .custo = 4784});
    // Has no customer, so the best-customer ranking leaves it out.
    const int64_t d2 = venda({.data = "2026-03-11", .total = 1000});
    // Without a cost this line adds 800 to the sales before tax, 12 500 + 800 = 13 300, but
    // nothing to the profit, 12 500 - 9 568 = 2 932. The quantity, not given here, shows up as 1
    // in the ranking.
    teste::inserir_linha_venda(pool(), d2,
                               {.referencia = "S", .descricao = "Serviço", .liquido = 800, .total = 1000});
    // Of these three documents the purchases question counts the first two: 50 000 less the 10 000
    // of the VNC gives 40 000 in 2 documents. The VNE is left out, and its distinctive amount
    // would show at once if it were added.
    venda({.tipo = "FC", .data = "2026-03-02", .total = 50000});
    venda({.tipo = "VNC", .data = "2026-03-03", .total = 10000});
    venda({.tipo = "VNE", .data = "2026-03-03", .total = 77777});

    EXPECT_EQ(perguntar("melhor cliente do mes"),
              (json{{"entendi", "Melhores clientes · este mês (01/03/2026 a 12/03/2026)"},
                    {"resposta", {"O melhor cliente este mês foi Alfa, com ", kz(3000), "."}},
                    {"linhas", json::array({rotulada("Alfa", {kz(3000), " · 1 documento"})})},
                    {"ligacao", "/relatorios?agrupar=cliente"},
                    {"nota", nullptr}}));
    EXPECT_EQ(perguntar("melhores clientes de 2024").at("resposta"),
              json::array({"Não houve vendas a clientes identificados em 2024."}));
    EXPECT_EQ(perguntar("top produtos").at("linhas"),
              (json{rotulada("Xarope", {kz(3000), " · ", qtd(2.0)}),
                    rotulada("Serviço", {kz(1000), " · ", qtd(1.0)})}));
    // Costed net 12 500 with a cost of 2 x 4 784: 23.456 % shown as 23.5; the service has no cost.
    EXPECT_EQ(
        perguntar("lucro do mês"),
        (json{{"entendi", "Lucro bruto · este mês (01/03/2026 a 12/03/2026)"},
              {"resposta", {"O lucro bruto este mês foi ", kz(2932), "."}},
              {"linhas",
               {rotulada("Vendas sem IVA", json::array({kz(13300)})),
                rotulada("Custo do vendido", json::array({kz(9568)})),
                rotulada("Margem", json::array({{{"pct", 23.5}}}))}},
              {"ligacao", "/relatorios?agrupar=artigo"},
              {"nota",
               "As vendas de artigos sem custo registado (serviços, por exemplo) ficam fora da conta."}}));
    // Only lines without cost: no margin.
    const json so_servico = perguntar("lucro de ontem");
    // Yesterday had the service line and no other, so there is no costed sale to compute from: the
    // profit is 0, and the margin line, which would be a share of a net amount of 0, is dropped.
    EXPECT_EQ(so_servico.at("resposta"), (json{"O lucro bruto ontem foi ", kz(0), "."}));
    EXPECT_EQ(so_servico.at("linhas").size(), 2u);
    EXPECT_EQ(perguntar("compras do mês"),
              (json{{"entendi", "Compras · este mês (01/03/2026 a 12/03/2026)"},
                    {"resposta", {"Comprou ", kz(40000), " este mês em 2 documentos."}},
                    {"linhas", json::array()},
                    {"ligacao", "/relatorios/fornecedores"},
                    {"nota", nullptr}}));
}

TEST_F(Assistente, DinheiroEmDivida) {
    EXPECT_EQ(perguntar("quem me deve").at("resposta"), json::array({"Nenhum cliente lhe deve nada."}));
    EXPECT_EQ(perguntar("quanto devo").at("resposta"), json::array({"Não deve nada a fornecedores."}));

    const int64_t farol = cliente("Farol");
    const int64_t sol = cliente("Sol");
    cliente("Kimu");
    const int64_t forn = fornecedor("Grossista");
    // Writes a document of 1 February that is wholly unpaid: the same v is its total and its
    // pending amount. The type decides the side, FT for customers and FC for the supplier.
    const auto divida = [&](const std::string& tipo, int64_t ent, const std::string& nome, int64_t v,
                            const std::string& vence) {
        venda({.tipo = tipo,
               .data = "2026-02-01",
               .total = v,
               .entidade_id = ent,
               .entidade_nome = nome,
               .valor_pendente = v,
               .data_vencimento = vence});
    };
    divida("FT", farol, "Farol", 30000, "2026-03-05");
    divida("FT", sol, "Sol", 20000, "2026-04-01");
    divida("FC", forn, "Grossista", 8000, "2026-03-11");

    // The total of 50 000 takes in what is not yet due, and the Vencido line separates the overdue
    // part, Farol's 30 000.
    EXPECT_EQ(perguntar("quem me deve"), (json{{"entendi", "A receber de clientes"},
                                               {"resposta", {"2 clientes devem-lhe ", kz(50000), "."}},
                                               {"linhas",
                                                {rotulada("Vencido", json::array({kz(30000)})),
                                                 rotulada("Farol", {kz(30000), " · vencido há 7 dias"}),
                                                 rotulada("Sol", {kz(20000), " · por vencer"})}},
                                               {"ligacao", "/avisos"},
                                               {"nota", nullptr}}));
    EXPECT_EQ(perguntar("quanto me deve o kimu").at("resposta"), json::array({"Kimu não deve nada."}));
    EXPECT_EQ(perguntar("quanto me deve o farol").at("resposta"), (json{"Farol deve ", kz(30000), "."}));
    EXPECT_EQ(perguntar("quanto devo"), (json{{"entendi", "A pagar a fornecedores"},
                                              {"resposta", {"Deve ", kz(8000), " a 1 fornecedor."}},
                                              {"linhas",
                                               {rotulada("Vencido", json::array({kz(8000)})),
                                                rotulada("Grossista", {kz(8000), " · vencido há 1 dias"})}},
                                              {"ligacao", "/contas/pagar"},
                                              {"nota", nullptr}}));
    // A second document for Sol, this one overdue. The next answers add it to the 20 000 not yet
    // due, giving 25 000 for Sol and 55 000 for both customers.
    divida("FT", sol, "Sol", 5000, "2026-03-01");
    EXPECT_EQ(perguntar("dividas do sol").at("resposta"), (json{"Sol deve ", kz(25000), "."}));
    EXPECT_EQ(perguntar("dividas atrasadas").at("resposta"), (json{"2 clientes devem-lhe ", kz(55000), "."}));
}

TEST_F(Assistente, CaixaDestePosto) {
    EXPECT_EQ(perguntar("caixa"), (json{{"entendi", "Caixa deste posto"},
                                        {"resposta", json::array({"O caixa deste posto está fechado."})},
                                        {"linhas", json::array()},
                                        {"ligacao", "/caixa"},
                                        {"nota", nullptr}}));
    // The session belongs to station 1, which must be the one the calls run as. It starts with 5
    // 000 in the drawer.
    pool().executar(
        "INSERT INTO caixa_sessoes (id, posto_id, utilizador_id, aberta_em, valor_inicial, estado) VALUES "
        "(7, 1, 1, "
        "'2026-03-12T08:05:00', 5000, 'ABERTA')");
    // Three sales of 1 000 paid at once. The update ties each to session 7, since the insert here
    // sets no session, and the payments bring the drawer to 5 000 + 3 000 = 8 000.
    for (int i = 0; i < 3; ++i) {
        const int64_t d = venda({.tipo = "FR", .data = "2026-03-12", .total = 1000});
        pool().executar("UPDATE documentos SET caixa_sessao_id = 7 WHERE id = ?", d);
        teste::inserir_pagamento(pool(), d, "NU", 1000);
    }
    EXPECT_EQ(
        perguntar("como está o caixa?"),
        (json{{"entendi", "Caixa deste posto"},
              {"resposta",
               {"O caixa está aberto desde as 08:05, com 3 documentos: ", kz(3000), " vendidos a pronto."}},
              {"linhas",
               {rotulada("Numerário esperado na gaveta", json::array({kz(8000)})),
                rotulada("Entradas e saídas", {kz(0), " / ", kz(0)})}},
              {"ligacao", "/caixa"},
              {"nota", nullptr}}));
    // A blind-close station and a user who may not see the totals.
    Posto posto = posto_atual(e());
    posto.opcoes = {{"fecho_cego", true}};
    definir_posto(e(), posto);
    // The permission to see reports does not open the totals of a blind close: the opening time
    // and the number of documents remain, the amounts go.
    teste::entrar(e(), teste::sessao_teste({"relatorios.ver"}));
    EXPECT_EQ(
        perguntar("caixa").at("resposta"),
        json::array(
            {"O caixa está aberto desde as 08:05, com 3 documentos. É um fecho cego: os totais só se vêem "
             "ao fechar."}));
}

TEST_F(Assistente, PrevisoesRupturasEAlertas) {
    // With no sales recorded, the forecast gives its condition, 14 days of sales, instead of a
    // figure.
    EXPECT_EQ(perguntar("previsão do mês"),
              (json{{"entendi", "Previsão do mês"},
                    {"resposta",
                     json::array({"Ainda há pouco histórico: a previsão aparece com 14 dias de vendas."})},
                    {"linhas", json::array()},
                    {"ligacao", "/"},
                    {"nota", nullptr}}));
    EXPECT_EQ(perguntar("o que vai acabar").at("resposta"),
              json::array({"Ao ritmo actual, nenhum artigo esgota nos próximos 7 dias."}));
    EXPECT_EQ(perguntar("alertas").at("resposta"),
              json::array({"Nada fora do habitual: vendas, margens, fechos de caixa, preços e clientes "
                           "dentro do normal."}));

    // History from 20 February: a forecast without the previous month.
    venda({.data = "2026-02-20", .total = 1000});
    const int64_t a = teste::criar_artigo(
        pool(), {.referencia = "A", .descricao = "Água", .custo_medio = 900, .preco1 = 500});
    const int64_t b = teste::criar_artigo(pool(), {.referencia = "B", .descricao = "Bolacha"});
    teste::gravar_stock(pool(), a, 1, -1);
    teste::gravar_stock(pool(), b, 1, 3);
    const int64_t d = venda({.data = "2026-03-11", .total = 1000});
    // The first sale was on 20 February, 20 days before today, so 20 units make 1 a day and the 40
    // of Bolacha 2 a day. Its stock of 3 then lasts 1.5 days, shown as ~1 dia.
    teste::inserir_linha_venda(pool(), d, {.artigo_id = a, .quantidade = 20});
    teste::inserir_linha_venda(pool(), d, {.artigo_id = b, .quantidade = 40});

    const json f = perguntar("previsão do mês");
    EXPECT_EQ(f.at("entendi"), "Previsão do fecho do mês");
    EXPECT_EQ(f.at("resposta").at(0), "Ao ritmo das últimas semanas, o mês deve fechar em cerca de ");
    // Counts from 1 March, so the 1 000 of 11 March is there and the 1 000 of 20 February is not.
    EXPECT_EQ(f.at("linhas"), json::array({rotulada("Vendido até hoje", json::array({kz(1000)}))}));

    // 20 days of history: Água sells 1 a day with no stock, Bolacha 2 a day against 3.
    EXPECT_EQ(perguntar("o que vai acabar"),
              (json{{"entendi", "Artigos que esgotam nos próximos 7 dias"},
                    {"resposta", json::array({"2 artigos esgotam nos próximos 7 dias, ao ritmo de venda."})},
                    {"linhas",
                     {rotulada("Água", {qtd(-1.0), " em stock · esgota hoje"}),
                      rotulada("Bolacha", {qtd(3.0), " em stock · ~1 dia"})}},
                    {"ligacao", "/compras/sugestao"},
                    {"nota", nullptr}}));

    // Água priced below its cost and Bolacha's stock that never moved: two cards; an old debt makes three,
    // in rule order.
    EXPECT_EQ(perguntar("há algum problema?").at("resposta"),
              json::array({"Há 2 coisas fora do habitual: preços de venda abaixo do custo e stock parado."}));
    // Added last but named second in the sentence, since the order follows the rules and not the
    // moment a warning arose.
    venda({.data = "2026-01-02", .total = 100, .valor_pendente = 100});
    EXPECT_EQ(
        perguntar("alertas").at("resposta"),
        json::array({"Há 3 coisas fora do habitual: preços de venda abaixo do custo, clientes em atraso e "
                     "stock parado."}));
}

}  // namespace
