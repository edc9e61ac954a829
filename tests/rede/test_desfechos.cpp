// The records of the station server's requests: a sale's record is the id of the document it made, a few
// bytes, and asked again it gives that document as "documentos.obter" reads it, also after a restart and
// without a session; another reply is kept small and enciphered and given back exactly, also read by another
// connection as after a restart; a long text in many replies (a company's logo) is kept once; the records
// written apart from the call's transaction (an outcome replaced once its effect happened, a request found
// not made) take the same form; records kept in every earlier form are still read, also once the table is
// rebuilt by the request's id; and the records past their age go in one batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "core/escrita.hpp"
#include "core/migracoes.hpp"
#include "core/relogio.hpp"
#include "core/segredos.hpp"
#include "metodos/executar.hpp"
#include "rede/desfechos.hpp"
#include "rede/protocolo.hpp"
#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;

namespace {

class Desfechos : public teste::EmissaoTeste {
  protected:
    void TearDown() override { definir_relogio({}); }

    // The params of a sale of five lines of new articles.
    json pedido_venda() {
        json linhas = json::array();
        int64_t total = 0;
        for (int i = 1; i <= 5; ++i) {
            const std::string nome = "Artigo " + std::to_string(++artigos_);
            const int64_t artigo = teste::criar_artigo(
                pool(), {.referencia = nome, .descricao = nome, .permite_negativo = 1, .preco1 = 700 * i});
            linhas.push_back(linha(artigo, i));
            total += arredondar(700.0 * i * i * 1.14);
        }
        return fr(linhas, total);
    }

    // Such a sale issued through the method layer: its reply as a station gets it.
    json venda() { return {{"ok", true}, {"dados", emitir(pedido_venda())}}; }

    // A station's request, carried out under its id as the station server hands it to the method layer.
    json pedido_de_posto(const std::string& id, const std::string& metodo, const json& params) {
        ContextoPedido ctx;
        ctx.id_publico = "aparelho-1";
        ctx.sessao->sessao = teste::sessao_administrador();
        ctx.id_pedido = id;
        return executar_resposta_com_contexto(std::move(ctx), e(), metodo, params).em_valor();
    }

    int artigos_ = 0;

    void registar(const std::string& id, const json& resposta) {
        auto tx = iniciar_transacao(pool());
        registar_desfecho(e(), tx.conexao(), id, "aparelho-1", "documentos.emitir", resposta);
        tx.confirmar();
    }

    // The same database as a restarted server has it: another pool, no session signed in.
    struct Reiniciado {
        Estado e;
        explicit Reiniciado(const std::filesystem::path& pasta)
            : e(pasta, Pool::criar(ConfigPool{.ficheiro = pasta / "sardup.db"})) {}
        ~Reiniciado() { e.pool->fechar(); }
    };

    // The record as a restarted server reads it.
    std::optional<DesfechoPedido> ler_de_fora(const std::string& id) {
        Reiniciado outro(inst.pasta());
        return ler_desfecho(outro.e, id);
    }

    int64_t bytes_do_registo(const std::string& id) {
        return *pool().valor<int64_t>(
            "SELECT length(id) + length(aparelho) + length(metodo) + length(desfecho) + 8 FROM pedidos_rede "
            "WHERE id = ?",
            id);
    }

    std::vector<std::string> ids() {
        std::vector<std::string> r;
        for (const json& l : pool().linhas("SELECT id FROM pedidos_rede ORDER BY id"))
            r.push_back(l["id"]);
        return r;
    }
};

}  // namespace

// A sale's record is the id of the document it made, a few bytes with nothing of the reply. Asked again,
// under the window's key or a station's request id, also by a restarted server with no session signed in, it
// answers the document as "documentos.obter" gives it, ids, number, totals and lines alike, and issues
// nothing; another device's asking is refused. A call whose reply is not a document keeps its reply, also one
// that issues documents (the retainers' billing).
TEST_F(Desfechos, VendaGuardadaComoODocumentoERelidaInteira) {
    const auto registo = [&](const std::string& id) {
        return pool().linha(
            "SELECT typeof(desfecho) AS forma, desfecho, aparelho, length(id) + length(aparelho) + "
            "length(metodo) + length(CAST(desfecho AS BLOB)) + 8 AS bytes FROM pedidos_rede WHERE id = ?",
            id);
    };
    const auto obter = [&](const json& documento) {
        return teste::chamar(e(), "documentos.obter", {{"id", documento["documento"]["id"]}});
    };
    const auto documentos = [&] { return contar("SELECT count(*) FROM documentos"); };

    // This station's till, under the key the sale keeps.
    const std::string chave = novo_id_pedido();
    const json pedido = pedido_venda();
    const json emitida = executar_resposta_sob_chave(e(), "documentos.emitir", pedido, chave).em_valor();
    const json obtida = obter(emitida);
    ASSERT_EQ(emitida.dump(), obtida.dump());
    ASSERT_EQ(obtida["linhas"].size(), 5u);
    auto linha = registo(chave);
    ASSERT_TRUE(linha);
    EXPECT_EQ((*linha)["forma"], "integer");
    EXPECT_EQ((*linha)["desfecho"], obtida["documento"]["id"]);
    EXPECT_LT((*linha)["bytes"].get<int64_t>(), 200);

    const int64_t feitos = documentos();
    EXPECT_EQ(executar_resposta_sob_chave(e(), "documentos.emitir", pedido, chave).em_valor().dump(),
              obtida.dump());
    {
        Reiniciado outro(inst.pasta());
        EXPECT_EQ(executar_resposta_sob_chave(outro.e, "documentos.emitir", pedido, chave).em_valor().dump(),
                  obtida.dump());
    }
    EXPECT_EQ(documentos(), feitos);

    // A station's request, as the station server carries it out and answers it again.
    const std::string id = novo_id_pedido();
    const json do_posto = pedido_de_posto(id, "documentos.emitir", pedido_venda());
    linha = registo(id);
    ASSERT_TRUE(linha);
    EXPECT_EQ((*linha)["forma"], "integer");
    EXPECT_EQ((*linha)["aparelho"], "aparelho-1");
    EXPECT_LT((*linha)["bytes"].get<int64_t>(), 200);
    const auto lido = ler_de_fora(id);
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->metodo, "documentos.emitir");
    EXPECT_EQ(lido->resposta.dump(), (json{{"ok", true}, {"dados", obter(do_posto)}}).dump());
    EXPECT_EQ(lido->resposta["dados"].dump(), do_posto.dump());
    EXPECT_EQ(resposta_desfecho(desfecho_sem_executar(e(), id, "aparelho-1", "documentos.emitir")),
              (json{{"feito", true}, {"dados", do_posto}}));
    EXPECT_EQ(teste::texto_erro([&] { desfecho_sem_executar(e(), id, "aparelho-2", "documentos.emitir"); }),
              kPedidoRepetido);

    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    teste::chamar(e(), "avencas.guardar",
                  {{"entidade_id", cliente("Cliente C")},
                   {"descricao", "Manutenção"},
                   {"periodicidade", "MENSAL"},
                   {"proxima", hoje_iso()},
                   {"linhas", {{{"artigo_id", servico}, {"quantidade", 1}}}}});
    const std::pair<std::string, json> outros[] = {
        {"entidades.guardar", {{"nome", "Cliente do posto"}}},
        {"avencas.emitir", {{"ids", json::array()}, {"ate", hoje_iso()}}},
    };
    for (const auto& [metodo, params] : outros) {
        const std::string outro_id = novo_id_pedido();
        const json dados = pedido_de_posto(outro_id, metodo, params);
        linha = registo(outro_id);
        ASSERT_TRUE(linha) << metodo;
        EXPECT_EQ((*linha)["forma"], "blob") << metodo;
        EXPECT_EQ(ler_de_fora(outro_id)->resposta, (json{{"ok", true}, {"dados", dados}})) << metodo;
        if (metodo == "avencas.emitir") EXPECT_EQ(dados["emitidos"].size(), 1u) << dados.dump();
    }
}

// A sale issued by a call made inside another (a body's routed call) is not what the outer call answers: what
// the outer call's own body said stays.
TEST_F(Desfechos, VendaDentroDeOutraChamadaNaoEARespostaDela) {
    const json pedido = pedido_venda();
    EscopoEscrita exterior(pool(), nullptr);
    executar_com_auditoria(e(), "documentos.emitir", pedido);
    EXPECT_FALSE(exterior.documento_da_resposta());
    resposta_e_documento(pool(), 7);
    executar_com_auditoria(e(), "documentos.emitir", pedido);
    EXPECT_EQ(exterior.documento_da_resposta(), 7);
}

// A record that names a document the database no longer holds (a copy of the database from before it was
// restored) answers why, never another document, and the sale is not issued again.
TEST_F(Desfechos, DocumentoQueJaNaoExisteDitoComClareza) {
    pool().executar(
        "INSERT INTO pedidos_rede (id, aparelho, metodo, desfecho, quando) VALUES ('sem-documento', 'local', "
        "'documentos.emitir', 987654, ?)",
        agora_ms());
    EXPECT_EQ(teste::texto_erro([&] {
                  executar_resposta_sob_chave(e(), "documentos.emitir", pedido_venda(), "sem-documento");
              }),
              "O documento que este pedido emitiu já não existe nesta base de dados.");
    EXPECT_EQ(contar("SELECT count(*) FROM documentos"), 0);
}

// The record of a 5-line sale holds a few hundred bytes, none of the reply's text in the clear, and gives
// back the reply the sale gave, the same JSON to the byte.
TEST_F(Desfechos, VendaGuardadaEmPoucoEDevolvidaIgual) {
    const json resposta = venda();
    registar("pedido-1", resposta);
    EXPECT_LT(bytes_do_registo("pedido-1"), 1024);
    const auto guardado =
        pool().valor<std::string>("SELECT CAST(desfecho AS TEXT) FROM pedidos_rede WHERE id = 'pedido-1'");
    ASSERT_TRUE(guardado);
    EXPECT_EQ(guardado->find(resposta["dados"]["documento"]["numero_doc"].get<std::string>()),
              std::string::npos);

    const auto lido = ler_de_fora("pedido-1");
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->aparelho, "aparelho-1");
    EXPECT_EQ(lido->metodo, "documentos.emitir");
    EXPECT_EQ(lido->resposta.dump(), resposta.dump());
    EXPECT_FALSE(ler_de_fora("outro-pedido"));

    // A refusal is kept the same way.
    const json recusa = {{"ok", false}, {"erro", "Sem permissão para esta operação."}};
    registar("pedido-2", recusa);
    EXPECT_EQ(ler_de_fora("pedido-2")->resposta, recusa);
}

// A company's logo rides in every document's reply: it is kept once for all the records that hold it, and
// each record still gives its reply back whole.
TEST_F(Desfechos, TextoLongoGuardadoUmaVez) {
    const std::string logo = "data:image/png;base64," + std::string(60000, 'A') + "Zm9v";
    json respostas[2];
    for (json& r : respostas) {
        r = venda();
        r["dados"]["empresa"]["logo"] = logo;
    }
    respostas[1]["dados"]["linhas"][0]["descricao"] = logo + "!";  // another long text, in a list
    registar("com-logo-1", respostas[0]);
    registar("com-logo-2", respostas[1]);
    EXPECT_EQ(pool().valor<int64_t>("SELECT count(*) FROM pedidos_rede_textos"), 2);
    EXPECT_LT(bytes_do_registo("com-logo-1"), 1024);
    EXPECT_LT(pool().valor<int64_t>("SELECT coalesce(sum(length(texto)), 0) FROM pedidos_rede_textos"),
              2 * 10000);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ler_de_fora("com-logo-" + std::to_string(i + 1))->resposta.dump(), respostas[i].dump())
            << i;
}

// The records written apart from the call's own transaction take the same form as the others: the outcome
// of a call whose effect reaches outside the database, replacing the record its transaction wrote (a logo
// in it kept apart too), and the record that a request asked about was never made. Each is one sealed blob
// with none of its text in the clear, and reads back exactly, also from another connection.
TEST_F(Desfechos, RegistosEscritosAParteGuardadosDaMesmaForma) {
    json com_logo = venda();
    com_logo["dados"]["empresa"]["logo"] = "data:image/png;base64," + std::string(20000, 'B');
    const json falhou = {{"ok", false},
                         {"erro", "Não foi possível enviar: o servidor de correio não responde."}};
    struct Caso {
        const char* id;
        json antes;  // what the call's transaction recorded, or null
        json depois;
    } casos[] = {
        {"fora-feito", venda(), com_logo},
        {"fora-falhou", {{"ok", true}, {"dados", {{"enviado", false}}}}, falhou},
    };
    for (const Caso& k : casos) {
        registar(k.id, k.antes);
        auto tx = iniciar_transacao(pool());
        substituir_desfecho(e(), tx.conexao(), k.id, "aparelho-1", "documentos.emitir", k.depois);
        tx.confirmar();
    }
    const DesfechoPedido nao_feito = desfecho_sem_executar(e(), "nunca-visto", "aparelho-2", "caixa.abrir");
    const json esperado_nao_feito = {{"ok", false}, {"erro", kPedidoNaoFeito}};
    EXPECT_EQ(nao_feito.resposta, esperado_nao_feito);

    EXPECT_EQ(ids(), (std::vector<std::string>{"fora-falhou", "fora-feito", "nunca-visto"}));
    for (const json& l :
         pool().linhas("SELECT id, typeof(desfecho) AS forma, instr(desfecho, CAST('\"ok\"' AS "
                       "BLOB)) AS claro FROM pedidos_rede")) {
        EXPECT_EQ(l["forma"], "blob") << l.dump();
        EXPECT_EQ(l["claro"], 0) << l.dump();
        EXPECT_LT(bytes_do_registo(l["id"]), 1024) << l.dump();
    }
    for (const Caso& k : casos)
        EXPECT_EQ(ler_de_fora(k.id)->resposta.dump(), k.depois.dump()) << k.id;
    const auto lido = ler_de_fora("nunca-visto");
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->aparelho, "aparelho-2");
    EXPECT_EQ(lido->metodo, "caixa.abrir");
    EXPECT_EQ(lido->resposta, esperado_nao_feito);
    // Asked again, the record is what answers, and another device's asking is refused.
    EXPECT_EQ(desfecho_sem_executar(e(), "nunca-visto", "aparelho-2", "caixa.abrir").resposta,
              esperado_nao_feito);
    EXPECT_THROW(desfecho_sem_executar(e(), "fora-feito", "aparelho-2", "documentos.emitir"), Erro);
}

// A record written as the program kept them before, the reply's text enciphered, is read as it was.
TEST_F(Desfechos, RegistoAntigoLido) {
    const json resposta = {{"ok", true}, {"dados", {{"id", 7}, {"segredo", "dado uma vez"}}}};
    pool().executar(
        "INSERT INTO pedidos_rede (id, aparelho, metodo, desfecho, quando) VALUES ('antigo', 'a', 'm', ?, ?)",
        cifrar(resposta.dump()), int64_t{1});
    EXPECT_EQ(ler_de_fora("antigo")->resposta, resposta);
}

// The records a database holds when the table is rebuilt by the request's id, in every form the program
// kept them (enciphered text, compressed and sealed, with a long text kept apart), stay and read as they did.
TEST_F(Desfechos, RegistosDeCadaFormaLidosDepoisDeRefeitaATabela) {
    teste::PastaTemporaria pasta;
    const auto& scripts = migracoes_embutidas();
    const auto antes_da_tabela = std::find_if(scripts.begin(), scripts.end(), [](const ScriptMigracao& m) {
        return m.descricao == "pedidos rede por id";
    });
    ASSERT_NE(antes_da_tabela, scripts.end());
    json com_logo = venda();
    com_logo["dados"]["empresa"]["logo"] = "data:image/png;base64," + std::string(30000, 'C');
    const std::pair<const char*, json> casos[] = {
        {"cifrado", {{"ok", true}, {"dados", {{"token", "dado uma vez"}}}}},
        {"selado", venda()},
        {"com-texto", com_logo},
        {"recusado", {{"ok", false}, {"erro", "Sem permissão para esta operação."}}},
    };
    {
        auto pool = abrir_base_dados(
            pasta / "sardup.db",
            std::span(scripts.data(), static_cast<size_t>(antes_da_tabela - scripts.begin())));
        Estado antigo(pasta.caminho(), pool);
        for (const auto& [id, resposta] : casos) {
            if (std::string_view(id) == "cifrado") {
                pool->executar(
                    "INSERT INTO pedidos_rede (id, aparelho, metodo, desfecho, quando) VALUES (?, 'a', "
                    "'documentos.emitir', ?, ?)",
                    std::string(id), cifrar(resposta.dump()), agora_ms());
                continue;
            }
            auto tx = iniciar_transacao(*pool);
            registar_desfecho(antigo, tx.conexao(), id, "a", "documentos.emitir", resposta);
            tx.confirmar();
        }
        pool->fechar();
    }
    // Opened as the start-up opens it, the last script applied.
    abrir_base_dados(pasta / "sardup.db")->fechar();
    Reiniciado novo(pasta.caminho());
    EXPECT_EQ(
        novo.e.pool->valor<int64_t>(
            "SELECT count(*) FROM sqlite_master WHERE name = 'pedidos_rede' AND sql LIKE '%WITHOUT ROWID'"),
        1);
    for (const auto& [id, resposta] : casos) {
        const auto lido = ler_desfecho(novo.e, id);
        ASSERT_TRUE(lido) << id;
        EXPECT_EQ(lido->aparelho, "a");
        EXPECT_EQ(lido->resposta.dump(), resposta.dump()) << id;
    }
}

// Records stay two days at least; once the oldest is a day past that, every record past two days goes in
// one batch, and a long text goes once no record left can name it. A server started again looks at its
// first record; a clock set back further than a record lives does not put the next batch off.
TEST_F(Desfechos, RegistosAntigosSaemNumLote) {
    using std::chrono::hours;
    using std::chrono::seconds;
    const Instante t0 = agora();
    auto em = [&](auto depois) { definir_relogio([t = t0 + depois] { return t; }); };
    const json simples = {{"ok", true}, {"dados", nullptr}};
    json com_logo = simples;
    com_logo["dados"] = std::string(5000, 'L');

    em(seconds(0));
    registar("a", com_logo);
    em(hours(1));
    registar("b", simples);
    em(hours(72) - seconds(1));
    registar("c", simples);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    em(hours(72) + seconds(1));
    registar("d", simples);
    EXPECT_EQ(ids(), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(pool().valor<int64_t>("SELECT count(*) FROM pedidos_rede_textos"), 1);
    em(hours(200));
    registar("e", simples);
    EXPECT_EQ(ids(), (std::vector<std::string>{"e"}));
    EXPECT_EQ(pool().valor<int64_t>("SELECT count(*) FROM pedidos_rede_textos"), 0);

    em(hours(200 + 72) + seconds(1));
    {
        Reiniciado outro(inst.pasta());
        auto tx = iniciar_transacao(*outro.e.pool);
        registar_desfecho(outro.e, tx.conexao(), "f", "aparelho-1", "caixa.abrir", simples);
        tx.confirmar();
    }
    EXPECT_EQ(ids(), (std::vector<std::string>{"f"}));

    em(hours(-24 * 10));
    registar("g", simples);
    em(hours(-24 * 10 + 72) + seconds(1));
    registar("h", simples);
    EXPECT_EQ(ids(), (std::vector<std::string>{"f", "h"}));
}
