// Issuing documents through the whole method layer: the stored row and the reply, the numbering that a
// refusal never consumes (a stock shortage, a user tied to another store), parallel callers on one series,
// and the effects on stock, lots, accounts, cash, coupons and loyalty points.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "agt/chave.hpp"
#include "apoio/bloqueantes_retidos.hpp"
#include "apoio/linhas.hpp"
#include "core/config.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/documentos/emitir.hpp"
#include "services/utilizadores/apoio_utilizadores.hpp"

using namespace vormali;
using teste::coluna;
using teste::EmissaoTeste;
using ::testing::ElementsAre;

TEST(DocumentosEmitir, DataDeVencimentoPorPrazo) {
    EXPECT_EQ(data_vencimento_prazo("2026-03-20", 15), "2026-04-04");
    EXPECT_EQ(data_vencimento_prazo("2026-12-20", 15), "2027-01-04");
    EXPECT_EQ(data_vencimento_prazo("2028-02-28", 1), "2028-02-29");
    EXPECT_EQ(data_vencimento_prazo("2026-03-20", 0), "2026-03-20");
    EXPECT_EQ(data_vencimento_prazo("2026-03-20", -3), "2026-03-20");
    EXPECT_EQ(data_vencimento_prazo("20-03-2026", 15), "20-03-2026");
}

TEST_F(EmissaoTeste, FacturaReciboGuardadaComRespostaEAuditoria) {
    const int64_t arroz = produto("Arroz", 10000);
    pool().executar("UPDATE artigos SET permite_negativo = 1 WHERE id = ?", arroz);
    pool().executar("UPDATE tipos_documento SET validade_dias = 15 WHERE codigo = 'PP'");

    json r = emitir(fr(json::array({linha(arroz, 1)}), 20000));
    for (const char* chave : {"documento", "linhas", "pagamentos", "liquidacoes", "recibos", "derivados",
                              "retencoes", "custos", "resumo_iva", "empresa", "opcoes", "fe", "fidelizacao"})
        EXPECT_TRUE(r.contains(chave)) << chave;
    EXPECT_EQ(r.size(), 13u);
    const json& d = r["documento"];
    EXPECT_EQ(d["numero_doc"], "FR " + ano + "/1");
    EXPECT_EQ(d["serie"], ano);
    EXPECT_EQ(d["total"], 11400);
    EXPECT_EQ(d["valor_entregue"], 20000);
    EXPECT_EQ(d["troco"], 8600);
    EXPECT_EQ(d["valor_pendente"], 0);
    EXPECT_EQ(d["data_vencimento"], d["data_emissao"]);
    EXPECT_EQ(d["hash_versao"], "0");
    EXPECT_EQ(d["hash"].get<std::string>().size(), 172u);
    EXPECT_EQ(d["origem"], "P");
    EXPECT_TRUE(d["caixa_sessao_id"].is_null());
    EXPECT_TRUE(d["total_moeda"].is_null());
    EXPECT_EQ(d["utilizador"], "Ana");
    EXPECT_EQ(d["armazem"], "Principal");
    EXPECT_EQ(r["pagamentos"],
              (json{{{"modo_codigo", "NU"},
                     {"descricao", *pool().valor<std::string>(
                                       "SELECT descricao FROM modos_pagamento WHERE codigo = 'NU'")},
                     {"valor", 11400},
                     {"moeda", nullptr},
                     {"valor_moeda", nullptr},
                     {"cambio", nullptr}}}));
    EXPECT_EQ(r["resumo_iva"], (json{{{"taxa", 14.0},
                                      {"motivo_isencao", nullptr},
                                      {"motivo_isencao_descricao", nullptr},
                                      {"base", 10000},
                                      {"iva", 1400}}}));
    EXPECT_EQ(r["empresa"]["nif"], "5000000000");
    EXPECT_TRUE(r["fe"].is_null());
    EXPECT_TRUE(r["fidelizacao"].is_null());
    EXPECT_EQ(pool().linhas("SELECT utilizador_id, detalhe FROM auditoria WHERE acao = 'EMITIR'"),
              (json{{{"utilizador_id", 1}, {"detalhe", "FR " + ano + "/1"}}}));
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria WHERE selo IS NULL"), 0);

    // A pro-forma without a due date falls due after its type's validity; a sale in dollars keeps its total
    // in the currency's hundredths; an open cash session is linked to a sale paid on the spot.
    const int64_t c = cliente();
    const json pp = emitir({{"tipo", "PP"}, {"entidade_id", c}, {"linhas", {linha(arroz, 1)}}})["documento"];
    EXPECT_EQ(pp["data_vencimento"], data_vencimento_prazo(pp["data_emissao"].get<std::string>(), 15));
    pool().executar(
        "INSERT INTO caixa_sessoes (id, posto_id, utilizador_id, aberta_em) VALUES (5, 1, 1, "
        "'2026-01-01T08:00:00')");
    json usd = fr(json::array({linha(arroz, 1)}), 11400);
    usd["moeda"] = "usd";
    usd["cambio"] = 950;
    const json dolares = emitir(usd)["documento"];
    EXPECT_EQ(dolares["moeda"], "USD");
    EXPECT_EQ(dolares["total_moeda"], 12);
    EXPECT_EQ(dolares["caixa_sessao_id"], 5);
    EXPECT_EQ(dolares["numero_doc"], "FR " + ano + "/2");
}

// A discount beyond the cashier's rights goes through with a supervisor's PIN, which the sale checks before
// its lock. A wrong PIN refuses the sale, and its failure reaches the access log once the sale's transaction
// has ended: written inside it, the row waited on the sale's own write lock and was lost.
TEST_F(EmissaoTeste, VendaAutorizadaPorPinDeSupervisor) {
    const int64_t arroz = produto("Arroz", 1000);
    pool().executar("UPDATE artigos SET permite_negativo = 1 WHERE id = ?", arroz);
    teste::criar_utilizador(e(), {.login = "outro", .perfil = "CAIXA", .pin = "1111"});
    const int64_t gestor = teste::criar_utilizador(
        e(), {.login = "gestor", .perfil = "GESTOR", .pin = "4321", .limite_desconto = 50});
    Sessao caixa = teste::sessao_administrador();
    std::erase(caixa.permissoes, "pos.desconto");
    teste::entrar(e(), caixa);
    auto falhas = [&] {
        return contar(
            "SELECT COUNT(*) FROM acessos WHERE evento = 'FALHA' AND detalhe = 'PIN de autorização errado'");
    };

    json venda = fr({{{"artigo_id", arroz}, {"quantidade", 1}, {"desconto_pct", 10}}}, 2000);
    EXPECT_EQ(erro_emitir(venda),
              "Alteração de preço ou desconto: é necessária a autorização de um supervisor (PIN).");
    venda["autorizacao_pin"] = "0000";
    EXPECT_EQ(erro_emitir(venda), "PIN de autorização inválido.");
    EXPECT_EQ(falhas(), 1);
    venda["autorizacao_pin"] = "1111";
    EXPECT_EQ(erro_emitir(venda),
              "O utilizador deste PIN não tem permissão (ou limite de desconto) para esta operação.");
    venda["autorizacao_pin"] = " 4321 ";
    const json d = emitir(venda)["documento"];
    EXPECT_EQ(d["autorizado_por"], gestor);
    EXPECT_EQ(d["numero_doc"], "FR " + ano + "/1");
    EXPECT_EQ(falhas(), 1);
}

TEST_F(EmissaoTeste, StockInsuficienteNaoGastaNumero) {
    const int64_t arroz = produto("Arroz");
    const json es = emitir({{"tipo", "ES"}, {"linhas", {linha(arroz, 10)}}})["documento"];
    EXPECT_EQ(es["numero_doc"], "ES " + ano + "/1");
    EXPECT_EQ(es["hash"], "");

    EXPECT_EQ(erro_emitir(fr(json::array({linha(arroz, 12)}), 13680)),
              "Stock insuficiente para \"Arroz\": existência 10, pedido 12.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos WHERE tipo_codigo = 'FR'"), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM series WHERE tipo_codigo = 'FR'"), 0);

    EXPECT_EQ(emitir(fr(json::array({linha(arroz, 2)}), 2280))["documento"]["numero_doc"],
              "FR " + ano + "/1");
    EXPECT_EQ(stock(arroz), 8);
    auto c = pool().obter();
    EXPECT_THAT(
        teste::linhas_texto(*c, "SELECT quantidade, saldo, descricao FROM movimentos_stock ORDER BY id"),
        ElementsAre("10.0|10.0|ES " + ano + "/1 — Arroz", "-2.0|8.0|Arroz"));
}

TEST_F(EmissaoTeste, RecusaDaLojaAntesDeQualquerEscrita) {
    const int64_t arroz = produto("Arroz");
    pool().executar("UPDATE artigos SET permite_negativo = 1 WHERE id = ?", arroz);
    const int64_t loja2 = teste::criar_armazem(pool(), "Loja 2");
    ASSERT_EQ(emitir(fr(json::array({linha(arroz, 1)}), 1140))["documento"]["numero_doc"],
              "FR " + ano + "/1");
    const int64_t origem_loja1 = *pool().valor<int64_t>("SELECT id FROM documentos");

    Sessao loja = teste::sessao_administrador();
    loja.armazem_id = loja2;
    teste::entrar(e(), loja);
    // The station's warehouse (1) is not the user's store; nor is a warehouse named in the call, nor the
    // warehouse of the document credited.
    json pedido = fr(json::array({linha(arroz, 1)}), 1140);
    EXPECT_EQ(erro_emitir(pedido), "Este documento é de outra loja.");
    pedido["armazem_id"] = 1;
    EXPECT_EQ(erro_emitir(pedido), "Este documento é de outra loja.");
    EXPECT_EQ(erro_emitir({{"tipo", "NC"},
                           {"armazem_id", loja2},
                           {"doc_origem_id", origem_loja1},
                           {"motivo", "Devolução"},
                           {"linhas", {linha(arroz, 1)}}}),
              "Este documento é de outra loja.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 1);
    EXPECT_EQ(contar("SELECT ultimo_numero FROM series WHERE tipo_codigo = 'FR'"), 1);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM series"), 1);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria WHERE acao = 'EMITIR'"), 1);

    // In his own store the same user issues the next number and reads it back.
    pedido["armazem_id"] = loja2;
    const json d = emitir(pedido)["documento"];
    EXPECT_EQ(d["numero_doc"], "FR " + ano + "/2");
    EXPECT_EQ(d["armazem_id"], loja2);
}

TEST_F(EmissaoTeste, OitoChamadoresNumaSerieDaoNumerosSeguidosEUmaCadeiaQueVerifica) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    pool().executar("INSERT INTO series (tipo_codigo, serie, padrao) VALUES ('FR', 'P', 1)");
    constexpr int kChamadores = 8, kPorChamador = 4;
    std::vector<std::thread> fios;
    std::vector<std::string> erros(kChamadores);
    for (int i = 0; i < kChamadores; ++i)
        fios.emplace_back([&, i] {
            for (int k = 0; k < kPorChamador; ++k) {
                try {
                    teste::chamar(e(), "documentos.emitir",
                                  fr(json::array({linha(servico, 1 + k)}), 11400 * (1 + k)));
                } catch (const Erro& x) {
                    erros[i] = x.texto();
                }
            }
        });
    for (auto& f : fios)
        f.join();
    for (const auto& erro : erros)
        EXPECT_EQ(erro, "");

    auto c = pool().obter();
    EXPECT_EQ(teste::textos(*c,
                            "SELECT COUNT(*) || ' ' || MIN(numero) || ' ' || MAX(numero) || ' ' || "
                            "COUNT(DISTINCT numero) FROM documentos WHERE serie = 'P'"),
              std::vector<std::string>{"32 1 32 32"});
    EXPECT_EQ(teste::textos(*c,
                            "SELECT ultimo_numero = 32 AND ultimo_hash = (SELECT hash FROM documentos WHERE "
                            "numero = 32) FROM series WHERE serie = 'P'"),
              std::vector<std::string>{"1"});
    // The first callers found no key yet: one key was made, and every document is signed with it.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM agt_chaves"), 1);
    const std::string publica = teste::chamar(e(), "agt.info")["chave_publica"];
    EXPECT_THAT(teste::falhas_da_cadeia(pool(), inst.pasta(), publica, "FR", "P"), ::testing::IsEmpty());
}

TEST_F(EmissaoTeste, KitLotesEDescricoesDoDiario) {
    const int64_t a = produto("Componente A");
    const int64_t b = produto("Componente B");
    pool().executar("UPDATE artigos SET controla_stock = 0 WHERE id = ?", b);
    const int64_t kit = produto("Cabaz", 5000);
    pool().executar("UPDATE artigos SET composto = 1 WHERE id = ?", kit);
    pool().executar(
        "INSERT INTO artigo_componentes (artigo_id, componente_id, quantidade) VALUES (?, ?, 2), (?, ?, 1)",
        kit, a, kit, b);
    const int64_t leite = produto("Leite");
    pool().executar("UPDATE artigos SET controla_lote = 1 WHERE id = ?", leite);

    json lote1 = linha(leite, 2);
    lote1["lote"] = "L1";
    lote1["validade"] = "2027-01-01";
    json lote2 = linha(leite, 5);
    lote2["lote"] = "L2";
    lote2["validade"] = "2027-06-01";
    emitir({{"tipo", "ES"}, {"linhas", {linha(a, 10), lote1, lote2}}});
    EXPECT_EQ(erro_emitir({{"tipo", "ES"}, {"linhas", {linha(leite, 1)}}}),
              "Indique o lote de \"Leite\" (artigo com controlo de lotes).");

    emitir(fr(json::array({linha(kit, 3)}), 17100));
    EXPECT_EQ(stock(a), 4);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM movimentos_stock WHERE artigo_id IN (" + std::to_string(b) + ", " +
                     std::to_string(kit) + ")"),
              0);

    // Five units with no lot named take the earliest validity first; a named lot gives its code and validity.
    const json cinco = emitir(fr(json::array({linha(leite, 5)}), 5700));
    EXPECT_EQ(cinco["linhas"][0]["lote"], "L1 (2), L2 (3)");
    EXPECT_TRUE(cinco["linhas"][0]["validade"].is_null());
    json nomeado = linha(leite, 1);
    nomeado["lote"] = "L2";
    const json um = emitir(fr(json::array({nomeado}), 1140));
    EXPECT_EQ(um["linhas"][0]["lote"], "L2");
    EXPECT_EQ(um["linhas"][0]["validade"], "2027-06-01");
    auto c = pool().obter();
    EXPECT_THAT(teste::linhas_texto(*c, "SELECT lote, quantidade FROM lotes ORDER BY lote"),
                ElementsAre("L1|0.0", "L2|1.0"));
}

// An inventory count of an article with lots names the lot of each line: the lots take the counted
// quantities and the stock then holds what its lots hold, also when the two had parted before the count.
TEST_F(EmissaoTeste, InventarioPorLotesAcertaOsLotesEOStock) {
    const int64_t iogurte = produto("Iogurte");
    // Four units entered before the article kept lots: stock 4, no lot. Then ten of lot L1.
    emitir({{"tipo", "ES"}, {"linhas", {linha(iogurte, 4)}}});
    pool().executar("UPDATE artigos SET controla_lote = 1 WHERE id = ?", iogurte);
    json l1 = linha(iogurte, 10);
    l1["lote"] = "L1";
    l1["validade"] = "2027-01-31";
    emitir({{"tipo", "ES"}, {"linhas", {l1}}});
    const auto fora = [&] { return teste::chamar(e(), "stock.recalcular")["lotes_fora_do_stock"]; };
    EXPECT_EQ(fora(), (json{{{"artigo_id", iogurte},
                             {"armazem_id", 1},
                             {"referencia", "Iogurte"},
                             {"descricao", "Iogurte"},
                             {"armazem", "Principal"},
                             {"stock", 14.0},
                             {"lotes", 10.0}}}));

    // A count that names no lot would move the stock and leave the lots as they were.
    EXPECT_EQ(erro_emitir({{"tipo", "IN"}, {"linhas", {linha(iogurte, 9)}}}),
              "Indique o lote de \"Iogurte\" (artigo com controlo de lotes).");

    // Nine of L1 and three of a lot found on the shelf: the lots are 9 and 3, the stock 12.
    json conta1 = linha(iogurte, 9);
    conta1["lote"] = "L1";
    json conta2 = linha(iogurte, 3);
    conta2["lote"] = "L2";
    conta2["validade"] = "2026-12-31";
    const json contagem = emitir({{"tipo", "IN"}, {"linhas", {conta1, conta2}}});
    EXPECT_EQ(coluna(contagem["linhas"], "lote"), (std::vector<std::string>{"L1", "L2"}));
    auto c = pool().obter();
    EXPECT_THAT(teste::linhas_texto(*c, "SELECT lote, validade, quantidade FROM lotes ORDER BY lote"),
                ElementsAre("L1|2027-01-31|9.0", "L2|2026-12-31|3.0"));
    EXPECT_EQ(stock(iogurte), 12);
    EXPECT_EQ(fora(), json::array());
    EXPECT_EQ(teste::chamar(e(), "stock.recalcular")["diferencas"], json::array());

    // The same count again writes nothing; the twelve sold leave the lots and the stock empty together.
    const int64_t movimentos = contar("SELECT COUNT(*) FROM movimentos_stock");
    emitir({{"tipo", "IN"}, {"linhas", {conta1, conta2}}});
    EXPECT_EQ(contar("SELECT COUNT(*) FROM movimentos_stock"), movimentos);
    const json venda = emitir(fr(json::array({linha(iogurte, 12)}), 13680));
    EXPECT_EQ(venda["linhas"][0]["lote"], "L2 (3), L1 (9)");
    EXPECT_EQ(stock(iogurte), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM lotes WHERE quantidade <> 0"), 0);
    EXPECT_EQ(fora(), json::array());
}

// Without a due date typed, a document that leaves an amount owed falls due by its payment term; a date given
// is kept, and a document that owes nothing keeps its type's validity.
TEST_F(EmissaoTeste, VencimentoPeloPrazoDePagamento) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 1000});
    const int64_t cli = cliente();
    const int64_t forn = fornecedor();
    pool().executar("UPDATE tipos_documento SET validade_dias = 10 WHERE codigo IN ('PP', 'FT')");
    const std::string hoje = hoje_iso();
    const std::string daqui_a_40 = data_vencimento_prazo(hoje, 40);
    struct Caso {
        const char* tipo;
        int64_t entidade;
        json prazo;
        json vencimento;
        std::string esperado;
    };
    const Caso casos[] = {
        {"FT", cli, "30", nullptr, data_vencimento_prazo(hoje, 30)},
        {"FT", cli, " 15 ", "", data_vencimento_prazo(hoje, 15)},
        {"FT", cli, "30", daqui_a_40, daqui_a_40},
        {"FT", cli, "PP", nullptr, hoje},
        {"FT", cli, "X9", nullptr, data_vencimento_prazo(hoje, 10)},
        {"FT", cli, nullptr, nullptr, data_vencimento_prazo(hoje, 10)},
        {"FC", forn, "15", nullptr, data_vencimento_prazo(hoje, 15)},
        {"PP", cli, "30", nullptr, data_vencimento_prazo(hoje, 10)},
    };
    int n = 0;
    for (const Caso& caso : casos) {
        json pedido = {{"tipo", caso.tipo},
                       {"entidade_id", caso.entidade},
                       {"prazo", caso.prazo},
                       {"data_vencimento", caso.vencimento},
                       {"linhas", {linha(servico, 1)}}};
        if (std::string(caso.tipo) == "FC") pedido["doc_externo"] = "FT A/" + std::to_string(++n);
        const json d = emitir(pedido)["documento"];
        EXPECT_EQ(d["data_vencimento"], caso.esperado) << pedido.dump();
    }
}

TEST_F(EmissaoTeste, ContaCorrenteNotaDeCreditoEProformaFacturada) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 50000});
    const int64_t cli = cliente();

    // An invoice of 57000 on account, a receipt of 27000, then a credit note of the whole invoice: it settles
    // the 30000 still owed and leaves 27000 of credit.
    const json pp =
        emitir({{"tipo", "PP"}, {"entidade_id", cli}, {"linhas", {linha(servico, 1)}}})["documento"];
    const json ft = emitir({{"tipo", "FT"},
                            {"entidade_id", cli},
                            {"doc_origem_id", pp["id"]},
                            {"linhas", {linha(servico, 1)}}})["documento"];
    EXPECT_EQ(ft["valor_pendente"], 57000);
    EXPECT_EQ(
        pool().valor<std::string>("SELECT estado FROM documentos WHERE id = ?", pp["id"].get<int64_t>()),
        "F");
    const json rc = emitir({{"tipo", "RC"},
                            {"entidade_id", cli},
                            {"liquidar", {{{"documento_id", ft["id"]}, {"valor", 27000}}}},
                            {"pagamentos", {{{"modo", "NU"}, {"valor", 27000}}}}});
    EXPECT_EQ(coluna(rc["liquidacoes"], "numero_doc"), std::vector<std::string>{ft["numero_doc"]});
    const json nc = emitir({{"tipo", "NC"},
                            {"entidade_id", cli},
                            {"doc_origem_id", ft["id"]},
                            {"motivo", "Serviço não prestado"},
                            {"linhas", {linha(servico, 1)}}})["documento"];
    EXPECT_EQ(nc["total"], 57000);
    EXPECT_EQ(nc["credito_disponivel"], 27000);
    const json factura = teste::chamar(e(), "documentos.obter", {{"id", ft["id"]}});
    EXPECT_EQ(factura["documento"]["valor_pendente"], 0);
    EXPECT_EQ(factura["documento"]["estado"], "N");
    EXPECT_EQ(coluna(factura["recibos"], "valor"), (std::vector<std::string>{"27000", "30000"}));
    EXPECT_EQ(coluna(factura["derivados"], "numero_doc"), std::vector<std::string>{nc["numero_doc"]});

    // Against an invoice-receipt, with the station's cash session open, the whole note is paid back in cash.
    pool().executar(
        "INSERT INTO caixa_sessoes (id, posto_id, utilizador_id, aberta_em) VALUES (3, 1, 1, "
        "'2026-01-01T08:00:00')");
    json venda = fr(json::array({linha(servico, 1)}), 57000);
    venda["entidade_id"] = cli;
    const json pago = emitir(venda)["documento"];
    const json devolucao = emitir({{"tipo", "NC"},
                                   {"entidade_id", cli},
                                   {"doc_origem_id", pago["id"]},
                                   {"motivo", "Devolução"},
                                   {"linhas", {linha(servico, 1)}}})["documento"];
    EXPECT_EQ(devolucao["caixa_sessao_id"], 3);
    EXPECT_EQ(devolucao["credito_disponivel"], 0);
    auto c = pool().obter();
    EXPECT_THAT(teste::linhas_texto(*c, "SELECT sessao_id, tipo, valor, descricao FROM caixa_movimentos"),
                ElementsAre("3|SAIDA|57000|Devolução " + devolucao["numero_doc"].get<std::string>()));
    EXPECT_THAT(teste::linhas_texto(*c, "SELECT credito_id, valor FROM credito_devolucoes"),
                ElementsAre(std::to_string(devolucao["id"].get<int64_t>()) + "|57000"));
}

TEST_F(EmissaoTeste, PontosGanhosECupaoContado) {
    pool().executar(
        "INSERT INTO config (chave, valor) VALUES ('fidelizacao', "
        "'{\"ativa\":true,\"compra_por_ponto\":100000}')");
    pool().executar("INSERT INTO cupoes (codigo, tipo, valor) VALUES ('PROMO5', 'VALOR', 1)");
    const int64_t cli = cliente();
    struct Caso {
        int64_t preco;
        int64_t total;
        int64_t pontos;
    };
    for (const Caso& caso : {Caso{877193, 1000000, 10}, Caso{877192, 999999, 9}}) {
        const int64_t artigo = teste::criar_artigo(pool(), {.referencia = "S" + std::to_string(caso.preco),
                                                            .descricao = "Serviço",
                                                            .tipo = "S",
                                                            .controla_stock = 0,
                                                            .preco1 = caso.preco});
        json venda = fr(json::array({linha(artigo, 1)}), caso.total);
        venda["entidade_id"] = cli;
        const json r = emitir(venda);
        EXPECT_EQ(r["documento"]["total"], caso.total);
        EXPECT_EQ(r["fidelizacao"],
                  (json{{"ganhos", caso.pontos}, {"gastos", 0}, {"saldo", caso.pontos == 10 ? 10 : 19}}))
            << caso.preco;
    }

    // A coupon of one cêntimo off: its use is counted and its code kept in upper case on the sale.
    const int64_t artigo = teste::criar_artigo(
        pool(),
        {.referencia = "C1", .descricao = "Caneta", .tipo = "S", .controla_stock = 0, .preco1 = 1000});
    json venda = fr(json::array({linha(artigo, 1)}), 1139);
    venda["cupao"] = " promo5 ";
    const json d = emitir(venda)["documento"];
    EXPECT_EQ(d["cupao"], "PROMO5");
    EXPECT_EQ(d["total"], 1139);
    EXPECT_EQ(contar("SELECT utilizacoes FROM cupoes"), 1);
}

// Amounts no shop meets (a barcode read into "Entregue", a quantity or a price field) are refused before a
// document is signed, whoever sends them; the bounds themselves still pass.
TEST_F(EmissaoTeste, ValoresQueNenhumaLojaAtingeSaoRecusados) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 50000});
    const int64_t cli = cliente();
    const std::string maximo = "excede o máximo admitido num documento (1000000000000.00).";
    const auto venda = [&](json linha_venda, int64_t pago) { return fr(json::array({linha_venda}), pago); };
    const auto com = [&](json pedido, const char* chave, json valor) {
        pedido[chave] = std::move(valor);
        return pedido;
    };
    json dolares = venda(linha(servico, 1), 0);
    dolares["pagamentos"] = {
        {{"modo", "NU"}, {"valor", 0}, {"moeda", "USD"}, {"valor_moeda", 100'000'000'000'000}}};
    pool().executar("UPDATE moedas SET cambio = 950, ativo = 1 WHERE codigo = 'USD'");
    json preco = linha(servico, 1);
    preco["preco_unitario"] = 100'000'000'000'001;
    json pvp = linha(servico, 1);
    pvp["pvp_unitario"] = -560'123'400'010'800;
    json milhar = linha(servico, 1000);
    milhar["preco_unitario"] = 100'000'000'000;
    json factura = venda(linha(servico, 1), 0);
    factura["tipo"] = "FT";
    factura["entidade_id"] = cli;

    const std::pair<json, std::string> casos[] = {
        // The scanned code as the amount handed over, as the quantity, and a price beyond the bound.
        {venda(linha(servico, 1), 560'123'400'010'800), "O pagamento (5601234000108.00) " + maximo},
        {venda(linha(servico, 5'601'234'000'306), 57000),
         "A quantidade da linha 1 (5601234000306) excede o máximo admitido numa linha (1000000000)."},
        {venda(linha(servico, std::nan("")), 57000), "A quantidade da linha 1 não é um número."},
        {venda(preco, 57000), "O preço da linha 1 (1000000000000.01) " + maximo},
        {venda(pvp, 57000), "O preço da linha 1 (-5601234000108.00) " + maximo},
        // Each within its bound, and still beyond it together: foreign cash converted, a whole total.
        {dolares, "O valor entregue (950000000000000.00) " + maximo},
        {venda(milhar, 57000), "O total do documento (1140000000000.00) " + maximo},
        {com(factura, "desconto_global_valor", 100'000'000'000'001),
         "O desconto global (1000000000000.01) " + maximo},
        {json{{"tipo", "RA"}, {"entidade_id", cli}, {"valor", 100'000'000'000'001}},
         "O valor do adiantamento (1000000000000.01) " + maximo},
    };
    for (const auto& [pedido, mensagem] : casos)
        EXPECT_EQ(erro_emitir(pedido), mensagem) << pedido.dump();
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 0);

    // At the bounds: the largest amount handed over, and the largest quantity.
    const json d = emitir(venda(linha(servico, 1), 100'000'000'000'000))["documento"];
    EXPECT_EQ(d["valor_entregue"], 100'000'000'000'000);
    EXPECT_EQ(d["troco"], 100'000'000'000'000 - 57000);
    const int64_t barato = teste::criar_artigo(
        pool(), {.referencia = "B", .descricao = "Parafuso", .tipo = "S", .controla_stock = 0, .preco1 = 1});
    EXPECT_EQ(emitir(venda(linha(barato, 1'000'000'000), 1'140'000'000))["linhas"][0]["quantidade"],
              1'000'000'000);
}

// On a new installation the first sale makes the signing key (a prime search) before it takes the write lock:
// another program holds the lock, having written, all the while the key is made, and the sale then completes,
// signed with the key it made.
TEST_F(EmissaoTeste, PrimeiraVendaFazAChaveSemOTrincoDaBase) {
    const int64_t arroz = produto("Arroz", 1000);
    pool().executar("UPDATE artigos SET permite_negativo = 1 WHERE id = ?", arroz);
    ASSERT_FALSE(config_ler(pool(), kAgtChavePrivada));
    teste::LigacaoAvulsa fora(inst.pasta() / "sardup.db");
    json r;
    {
        teste::BloqueantesRetidos retidos;
        EXPECT_EQ(teste::chamar_durante_escrita_alheia(
                      retidos, *fora, 1, [&] { r = emitir(fr(json::array({linha(arroz, 1)}), 1140)); }),
                  "");
    }
    EXPECT_EQ(r["documento"]["numero_doc"], "FR " + ano + "/1");
    EXPECT_TRUE(config_ler(pool(), kAgtChavePrivada));
    EXPECT_EQ(config_ler(pool(), "teste.escrita_alheia"), "1");
}
