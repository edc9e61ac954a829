// Retainers from end to end through `vormali --consola`: a service company with a customer, the listing's
// value and period texts, the final consumer refused, and a monthly retainer from the 31st billed up to
// April.
#include <gtest/gtest.h>

#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

// Three batches of requests go to the same installation, so what one batch saves is there for the
// next. Between them the test reads the database directly to check what the console does not
// answer.
TEST(AvencasConsola, ListagemEFacturacaoDeUmaAvencaMensal) {
    teste::OficinaNaConsola oficina;
    teste::Instalacao& inst = oficina.inst;
    inst.pool().executar("INSERT INTO entidades (tipo, nome, nif) VALUES ('C', 'Cliente C', '5417000001')");
    // The customer has just been inserted, so the highest id is its own.
    const int64_t c = *inst.pool().valor<int64_t>("SELECT MAX(id) FROM entidades");
    auto avenca = [&](const std::string& descricao, const std::string& periodicidade,
                      const std::string& proxima, json linha) {
        return pedido("avencas.guardar", {{"entidade_id", c},
                                          {"descricao", descricao},
                                          {"periodicidade", periodicidade},
                                          {"proxima", proxima},
                                          {"linhas", {std::move(linha)}}});
    };
    const json simples = {{"artigo_id", oficina.servico}, {"quantidade", 1}};
    json consumidor = avenca("Consumidor", "MENSAL", "2026-03-01", simples);
    // The request is built as a valid one and then pointed at entity 1, the final consumer;
    // nothing else can be the cause of the refusal.
    consumidor["params"]["entidade_id"] = 1;

    // Answers come back in the order of the requests, one each: r[0] is the sign-in, r[4] the
    // refused save and r[5] the listing. A refusal does not stop the requests after it.
    auto r = teste::chamadas_consola(
        inst.pasta(),
        {pedido_login("admin", "segredo-1"),
         avenca("Contabilidade", "MENSAL", "2026-03-01",
                {{"artigo_id", oficina.servico}, {"quantidade", 2}, {"preco", 10000}, {"desconto", 10}}),
         avenca("Vigilância", "TRIMESTRAL", "2026-11-01", simples),
         avenca("Auditoria", "ANUAL", "2027-01-01", simples), consumidor, pedido("avencas.listar")});
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[4], (json{{"erro", "A avença é de um cliente identificado (não do consumidor final)."}}));
    const json& lista = r[5]["ok"];
    ASSERT_EQ(lista.size(), 3u) << r[5].dump();
    // 2 x 10000 less 10 % is 18000, and 14 % tax makes it 20520.
    EXPECT_EQ(lista[0]["valor"], 20520);
    EXPECT_EQ(lista[0]["periodo"], "Março 2026");
    EXPECT_EQ(lista[1]["periodo"], "Novembro 2026 a Janeiro 2027");
    EXPECT_EQ(lista[2]["periodo"], "2027");

    r = teste::chamadas_consola(
        inst.pasta(), {pedido_login("admin", "segredo-1"), avenca("Limpeza", "MENSAL", "2026-01-31", simples),
                       pedido("avencas.emitir", {{"ate", "2026-04-30"}}),
                       pedido("avencas.emitir", {{"ate", "2026-04-30"}})});
    ASSERT_TRUE(r[2].contains("ok")) << r[2].dump();
    const json& emitidos = r[2]["ok"]["emitidos"];
    // Contabilidade (from March) is billed too: two periods; Limpeza: four.
    std::vector<std::string> limpeza;
    // The run covers every due retainer, so the periods of this one are picked out by name, in the
    // order they were billed.
    for (const json& x : emitidos)
        if (x["avenca"] == "Limpeza") limpeza.push_back(x["periodo"]);
    EXPECT_EQ(limpeza,
              (std::vector<std::string>{"Janeiro 2026", "Fevereiro 2026", "Março 2026", "Abril 2026"}));
    // Two for Contabilidade (March, April) and four for Limpeza. Vigilância and Auditoria start
    // after the limit of 30 April 2026 and add none.
    EXPECT_EQ(emitidos.size(), 6u);
    const int64_t id = r[1]["ok"]["id"];
    EXPECT_EQ(inst.pool().valor<std::string>("SELECT proxima FROM avencas WHERE id = ?", id), "2026-05-28");
    EXPECT_EQ(inst.pool().linhas("SELECT periodo FROM avenca_emissoes WHERE avenca_id = ? ORDER BY id", id),
              (json{{{"periodo", "2026-01-31"}},
                    {{"periodo", "2026-02-28"}},
                    {{"periodo", "2026-03-28"}},
                    {{"periodo", "2026-04-28"}}}));
    // Limpeza alone has a January period, so this reference finds a single invoice.
    EXPECT_EQ(inst.pool().valor<std::string>(
                  "SELECT observacoes FROM documentos WHERE referencia = 'Avença Janeiro 2026'"),
              "Avença: Limpeza — Janeiro 2026");
    // The second request of the batch repeats the run with the same limit. It finds all four
    // periods billed and answers empty lists.
    EXPECT_EQ(r[3], (json{{"ok", {{"emitidos", json::array()}, {"erros", json::array()}}}}));

    r = teste::chamadas_consola(inst.pasta(),
                                {pedido_login("admin", "segredo-1"), pedido("avencas.apagar", {{"id", id}})});
    // Billed periods keep the retainer from being deleted; it is switched off.
    EXPECT_EQ(r[1], (json{{"ok", {{"desactivada", true}}}}));
}
