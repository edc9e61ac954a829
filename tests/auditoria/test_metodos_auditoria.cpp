// The four audit methods through the method layer: verification of the chain (with tampering from outside and
// with writers running during the walk), a record's history, the filters' options and the search.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apoio/metodos.hpp"
#include "auditoria/apoio_auditoria.hpp"
#include "auditoria/selo.hpp"

using namespace vormali;

namespace {

const char* kAlterada = "Esta linha, ou a que estava antes dela, foi alterada ou apagada fora do Vormali.";

// `n` plain rows with a fixed date-time per row ("2025-03-01 10:00:ss"), sealed.
void preencher(Pool& pool, int n) {
    auto tx = iniciar_transacao(pool);
    for (int i = 1; i <= n; ++i) {
        char dh[32];
        std::snprintf(dh, sizeof dh, "2025-03-%02d %02d:%02d:%02d", 1 + i / 3600 % 28, i / 60 % 60, i % 60,
                      i % 60);
        tx->executar("INSERT INTO auditoria (data_hora, utilizador_id, acao, detalhe) VALUES (?, 1, 'A', ?)",
                     std::string(dh), "linha " + std::to_string(i));
    }
    tx.confirmar();
    selar_auditoria(pool);
}

std::string data_hora(Pool& pool, int64_t id) {
    return *pool.valor<std::string>("SELECT data_hora FROM auditoria WHERE id = ?", id);
}

class MetodosAuditoria : public ::testing::Test {
  protected:
    void SetUp() override { teste::entrar(e, teste::sessao_teste({"sistema.auditoria"})); }
    teste::Instalacao inst;
    Estado& e = inst.estado();
    Pool& pool = inst.pool();
};

}  // namespace

TEST_F(MetodosAuditoria, VerificarLogVazioEIntacto) {
    json r = teste::chamar(e, "auditoria.verificar");
    EXPECT_EQ(r["integra"], true);
    EXPECT_EQ(r["total"], 0);
    EXPECT_EQ(r["conferidas"], 0);
    EXPECT_EQ(r["quebras"], 0);
    EXPECT_TRUE(r["primeiro"].is_null());
    EXPECT_TRUE(r["ultimo"].is_null());
    EXPECT_TRUE(r["problema"].is_null());
    EXPECT_EQ(r["verificado_em"].get<std::string>().size(), 19u);

    preencher(pool, 30);
    r = teste::chamar(e, "auditoria.verificar");
    EXPECT_EQ(r["integra"], true);
    EXPECT_EQ(r["total"], 30);
    EXPECT_EQ(r["conferidas"], 30);
    EXPECT_EQ(r["primeiro"], data_hora(pool, 1));
    EXPECT_EQ(r["ultimo"], data_hora(pool, 30));
}

TEST_F(MetodosAuditoria, VerificarEncontraMexidasDeFora) {
    struct Caso {
        const char* nome;
        const char* mexer;
        int64_t id_problema;
        const char* motivo;
        int64_t conferidas;
    };
    const Caso casos[] = {
        {"detalhe editado", "UPDATE auditoria SET detalhe = 'outro' WHERE id = 50", 50, kAlterada, 49},
        {"linhas do meio apagadas", "DELETE FROM auditoria WHERE id BETWEEN 50 AND 60", 61, kAlterada, 49},
        {"selo anulado no meio", "UPDATE auditoria SET selo = NULL WHERE id = 50", 50,
         "Há uma linha sem selo no meio do registo.", 49},
        {"selo que não é texto", "UPDATE auditoria SET selo = 5 WHERE id = 50", 50, kAlterada, 49},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        teste::Instalacao inst2;
        auto& e2 = inst2.estado();
        teste::entrar(e2, teste::sessao_teste({"sistema.auditoria"}));
        preencher(inst2.pool(), 100);
        teste::conexao_de_fora(inst2)->executar_lote(c.mexer);
        json r = teste::chamar(e2, "auditoria.verificar");
        EXPECT_EQ(r["integra"], false);
        EXPECT_EQ(r["problema"]["id"], c.id_problema);
        EXPECT_EQ(r["problema"]["motivo"], c.motivo);
        EXPECT_EQ(r["problema"]["data_hora"], data_hora(inst2.pool(), c.id_problema));
        EXPECT_EQ(r["conferidas"], c.conferidas);
        EXPECT_EQ(r["ultimo"], data_hora(inst2.pool(), 49));
        EXPECT_EQ(r["quebras"], 0);
    }
}

TEST_F(MetodosAuditoria, VerificarDepoisDeApagarAsUltimasRegistaUmaQuebra) {
    preencher(pool, 10);
    teste::conexao_de_fora(inst)->executar_lote("DELETE FROM auditoria WHERE id > 8");
    for (int vez = 0; vez < 2; ++vez) {
        json r = teste::chamar(e, "auditoria.verificar");
        EXPECT_EQ(r["integra"], false);
        EXPECT_EQ(r["quebras"], 1);
        EXPECT_EQ(r["total"], 9);
        EXPECT_EQ(r["conferidas"], 9);
        EXPECT_EQ(r["problema"]["id"], 9);
        EXPECT_EQ(
            r["problema"]["motivo"],
            "O registo de auditoria foi mexido fora do Vormali: a linha n.º 10, a última selada, foi apagada "
            "ou alterada.");
    }
    // Intact since: still reported, by the newest break row.
    preencher(pool, 5);
    json r = teste::chamar(e, "auditoria.verificar");
    EXPECT_EQ(r["integra"], false);
    EXPECT_EQ(r["problema"]["id"], 9);
    EXPECT_EQ(r["conferidas"], 14);
}

TEST_F(MetodosAuditoria, VerificarComEscritoresAoMesmoTempoNaoAcusaLinhasPorSelar) {
    preencher(pool, 50);
    std::atomic<bool> parar = false;
    std::vector<std::thread> escritores;
    for (int t = 0; t < 3; ++t) {
        escritores.emplace_back([&] {
            while (!parar) {
                // Inserted now, sealed a moment later by the writer's own pass, as a method call does.
                int64_t id = teste::linha_simples(pool, "LOGIN", "x");
                std::this_thread::yield();
                selar_auditoria(pool);
                (void)id;
            }
        });
    }
    for (int i = 0; i < 40; ++i) {
        json r = teste::chamar(e, "auditoria.verificar");
        ASSERT_EQ(r["integra"], true) << r.dump();
        EXPECT_LE(r["conferidas"].get<int64_t>(), r["total"].get<int64_t>());
    }
    parar = true;
    for (auto& t : escritores)
        t.join();
    json r = teste::chamar(e, "auditoria.verificar");
    EXPECT_EQ(r["integra"], true);
    EXPECT_EQ(r["conferidas"], r["total"]);
}

TEST_F(MetodosAuditoria, PermissaoAntesDeQualquerLeitura) {
    preencher(pool, 3);
    teste::conexao_de_fora(inst)->executar_lote("DELETE FROM auditoria WHERE id = 3");
    teste::entrar(e, teste::sessao_teste({"vendas.emitir"}));
    for (const char* m : {"auditoria.verificar", "auditoria.opcoes"})
        EXPECT_EQ(teste::erro_de(e, m), "Sem permissão para esta operação.");
    EXPECT_EQ(teste::erro_de(e, "auditoria.listar", {{"de", ""}, {"ate", ""}}),
              "Sem permissão para esta operação.");
    // The refused verification ran no sealing pass, so no break row was recorded (the newest row being
    // sealed, the seal check after the call ran none either).
    EXPECT_EQ(*pool.valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'AUDITORIA_QUEBRA'"), 0);
}

TEST_F(MetodosAuditoria, HistoricoDeUmRegisto) {
    for (const char* r : {"12", "12", "13"})
        pool.executar(
            "INSERT INTO auditoria (acao, detalhe, entidade, registo_id, antes, posto_id) VALUES "
            "('ALTERAR', 'd', 'artigos', ?, '{\"a\":1}', 1)",
            std::string(r));
    json a = teste::chamar(e, "auditoria.historico", {{"entidade", " artigos "}, {"registo_id", 12}});
    json b = teste::chamar(e, "auditoria.historico", {{"entidade", "artigos"}, {"registo_id", "12"}});
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0]["id"], 2);  // newest first
    EXPECT_EQ(a[0]["antes"], (json{{"a", 1}}));
    EXPECT_EQ(a[0]["entidade_nome"], "Artigo");
    EXPECT_EQ(a[0]["posto"], "Posto#1");
    EXPECT_TRUE(a[0]["utilizador"].is_null());
    for (json k : {json(0), json("0"), json(""), json(nullptr)})
        EXPECT_EQ(teste::chamar(e, "auditoria.historico", {{"entidade", "artigos"}, {"registo_id", k}}),
                  json::array());
}

TEST_F(MetodosAuditoria, ListarComFiltros) {
    auto inserir = [&](const char* dh, const char* acao, const char* detalhe, const char* origem,
                       const char* registo) {
        pool.executar(
            "INSERT INTO auditoria (data_hora, utilizador_id, acao, detalhe, entidade, registo_id, origem) "
            "VALUES (?, 1, ?, ?, 'artigos', ?, ?)",
            dh, acao, detalhe, registo, origem);
    };
    inserir("2025-03-01 00:00:00", "ALTERAR", "subiu 50%", "local", "1");
    inserir("2025-03-01 23:59:59", "ALTERAR", "valor 50 e 60", "api", "2");
    inserir("2025-03-02 00:00:00", "CRIAR", "a_b", "local", "1");
    inserir("2025-02-28 23:59:59", "CRIAR", "axb", "rede", "3");
    auto ids = [&](json params) {
        std::vector<int64_t> r;
        for (const auto& l : teste::chamar(e, "auditoria.listar", params))
            r.push_back(l["id"]);
        return r;
    };
    json base = {{"de", "2025-01-01"}, {"ate", "2025-12-31"}};
    auto com = [&](json extra) {
        json p = base;
        p.update(extra);
        return p;
    };
    EXPECT_EQ(ids(base), (std::vector<int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(ids({{"de", "2025-03-01"}, {"ate", " 2025-03-01 "}}), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(ids(com({{"texto", "50%"}})), (std::vector<int64_t>{1}));
    EXPECT_EQ(ids(com({{"texto", "a_b"}})), (std::vector<int64_t>{3}));
    EXPECT_EQ(ids(com({{"texto", "   "}})).size(), 4u);
    EXPECT_EQ(ids(com({{"texto", "VALOR"}})), (std::vector<int64_t>{2}));
    EXPECT_EQ(ids(com({{"registo_id", 0}})).size(), 4u);
    EXPECT_EQ(ids(com({{"registo_id", "1"}})), (std::vector<int64_t>{3, 1}));
    EXPECT_EQ(ids(com({{"evento", " CRIAR "}})), (std::vector<int64_t>{4, 3}));
    EXPECT_EQ(ids(com({{"evento", "criar"}})).size(), 0u);
    EXPECT_EQ(ids(com({{"origem", "api"}})), (std::vector<int64_t>{2}));
    EXPECT_EQ(ids(com({{"utilizador_id", 2}})).size(), 0u);
    EXPECT_EQ(ids(com({{"entidade", ""}})).size(), 4u);
    EXPECT_EQ(ids({{"de", "2025-01-01"}, {"ate", "não é data"}}).size(), 0u);
    EXPECT_EQ(ids({{"de", ""}, {"ate", "2025-02-28"}}), (std::vector<int64_t>{4}));
}

TEST_F(MetodosAuditoria, ListarDevolveAsCincoMilMaisRecentes) {
    preencher(pool, 5003);
    json r = teste::chamar(e, "auditoria.listar", {{"de", ""}, {"ate", "2099-01-01"}});
    ASSERT_EQ(r.size(), 5000u);
    EXPECT_EQ(r[0]["id"], 5003);
    EXPECT_EQ(r[4999]["id"], 4);
}

TEST_F(MetodosAuditoria, Opcoes) {
    pool.executar("INSERT INTO auditoria (acao, detalhe, entidade) VALUES ('CRIAR', 'x', 'config')");
    pool.executar("INSERT INTO auditoria (acao, detalhe, entidade) VALUES ('ALTERAR', 'x', 'artigos')");
    pool.executar("INSERT INTO auditoria (acao, detalhe) VALUES ('LOGIN', 'x')");
    json r = teste::chamar(e, "auditoria.opcoes");
    EXPECT_EQ(r["acoes"], (json{"ALTERAR", "CRIAR", "LOGIN"}));
    EXPECT_EQ(r["fichas"], (json{{{"entidade", "artigos"}, {"nome", "Artigo"}},
                                 {{"entidade", "config"}, {"nome", "Configurações"}}}));
    EXPECT_EQ(r["limite"], 5000);
}
