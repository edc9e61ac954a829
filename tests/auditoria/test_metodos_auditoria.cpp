// The four audit methods through the method layer: verification of the chain (with tampering from outside and
// with writers running during the walk), a record's history, the filters' options and the search.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>

#include "apoio/metodos.hpp"
#include "auditoria/alteracoes.hpp"
#include "auditoria/apoio_auditoria.hpp"
#include "auditoria/metodos.hpp"
#include "auditoria/selo.hpp"
#include "metodos/executar.hpp"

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

// Run outside a call (a task, a tool on the same state), the verification seals the rows not yet sealed on
// the connection of its own short write, and answers at once: another connection of the pool would wait on
// that one's lock and fail.
TEST_F(MetodosAuditoria, VerificarForaDeUmaChamada) {
    preencher(pool, 3);
    teste::conexao_de_fora(inst)->executar_lote(
        "INSERT INTO auditoria (utilizador_id, acao, detalhe) VALUES (1, 'A', 'por selar')");
    json r = auditoria_verificar(e);
    EXPECT_EQ(r["integra"], true);
    EXPECT_EQ(r["conferidas"], 4);
    EXPECT_EQ(pool.valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE selo IS NULL"), 0);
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
                // A pause between calls, as between a till's calls: a writer that took the lock again at
                // once could keep another waiting past the busy time-out on a loaded machine.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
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

// The verification holds the write lock only for its sealing pass, never while it walks the chain: at the
// start of each of the walk's reads (seen through SQLite's statement trace on every connection of the pool),
// another program on the same file takes the write lock at once and commits.
TEST_F(MetodosAuditoria, VerificarNaoPrendeOTrincoEnquantoPercorreACadeia) {
    preencher(pool, 4500);
    teste::linha_simples(pool, "LOGIN", "por selar");  // the pass has something to seal
    struct Sonda {
        std::filesystem::path ficheiro;
        int leituras = 0;
        int gravadas = 0;
        std::string recusa;
    } sonda{inst.pasta() / "sardup.db"};
    auto ao_comecar = [](unsigned, void* contexto, void*, void* sql) -> int {
        auto& s = *static_cast<Sonda*>(contexto);
        if (std::string_view(static_cast<const char*>(sql)).find("FROM auditoria WHERE id > ? AND id <= ?") ==
            std::string_view::npos)
            return 0;
        ++s.leituras;
        // Another program's write, made from a thread of its own while this read waits to begin.
        std::thread([&s] {
            teste::LigacaoAvulsa outra(s.ficheiro);
            sqlite3_busy_timeout(outra->bruta(), 0);
            try {
                outra->executar("INSERT INTO config (chave, valor) VALUES (?, 'x')",
                                "teste.outra." + std::to_string(s.leituras));
                ++s.gravadas;
            } catch (const Erro& x) {
                s.recusa = x.texto();
            }
        }).join();
        return 0;
    };
    auto sondar = [&](bool ligar) {
        std::vector<Emprestimo> todas;
        for (size_t i = 0; i < pool.config().maximo; ++i)
            todas.push_back(pool.obter());
        for (auto& c : todas)
            sqlite3_trace_v2(c->bruta(), ligar ? SQLITE_TRACE_STMT : 0, ligar ? +ao_comecar : nullptr,
                             &sonda);
    };
    sondar(true);
    json r = teste::chamar(e, "auditoria.verificar");
    sondar(false);
    EXPECT_EQ(r["integra"], true);
    EXPECT_EQ(r["conferidas"], 4501);
    EXPECT_EQ(sonda.leituras,
              4);  // three batches of 2,000 rows at most, and the empty one that ends the walk
    EXPECT_EQ(sonda.gravadas, sonda.leituras) << sonda.recusa;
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

namespace {

// The listing rows as the general row reader and preparar_linhas_auditoria make them, for the rows `onde`
// selects (newest first).
json linhas_gerais_auditoria(Pool& pool, const std::string& onde) {
    return preparar_linhas_auditoria(pool.linhas(
        "SELECT a.id, a.data_hora, a.acao, a.detalhe, a.entidade, a.registo_id, a.antes, a.depois, a.origem, "
        "a.utilizador_id,\n        u.nome AS utilizador, p.descricao AS posto\n   FROM auditoria a LEFT JOIN "
        "utilizadores u ON u.id = a.utilizador_id LEFT JOIN postos p ON p.id = a.posto_id WHERE " +
        onde + " ORDER BY a.id DESC"));
}

}  // namespace

// The history and the listing build their rows straight from the statement: the same rows, value for value
// and type for type, as the general reader gives, whatever the log holds (texts that are not JSON or not
// UTF-8, other values than objects, blobs, unknown users, configuration keys, tables that change from one
// row to the next with the same fields).
TEST_F(MetodosAuditoria, HistoricoEListagemComoAsLinhasGerais) {
    pool.executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (5, 'Ana', 'ana', 'x', "
        "'ADMIN')");
    struct Linha {
        const char* entidade;
        const char* antes;
        const char* depois;
        int64_t utilizador;
    };
    const char* kCampos = R"({"descricao":"Arroz","preco2":100})";
    const Linha linhas[] = {
        {"artigos", kCampos, R"({"descricao":"Arroz agulha","qtd_minima":2})", 5},
        {"artigos", "não é json", nullptr, 999},
        {"artigos", "[1,2]", R"("texto")", 5},
        {"artigos", R"({"b":1,"a":{"x":[1,2.5,-3]}})", R"({"a":1,"c":"\u00e7"})", 5},
        {"config", kCampos, kCampos, 5},
        {"artigos", kCampos, kCampos, 5},
        {"artigos", R"({"descricao":"Arroz","preco3":1})", kCampos, 5},
        {nullptr, "{}", "{}", 5},
    };
    for (const auto& l : linhas)
        pool.executar(
            "INSERT INTO auditoria (acao, detalhe, entidade, registo_id, antes, depois, utilizador_id, "
            "posto_id) "
            "VALUES ('ALTERAR', 'Artigo «Arroz» (n.º 7): descrição', ?, '7', ?, ?, ?, 1)",
            l.entidade ? json(l.entidade) : json(nullptr), l.antes ? json(l.antes) : json(nullptr),
            l.depois ? json(l.depois) : json(nullptr), l.utilizador);
    // Values the program never writes: a detail and a before text that are not UTF-8, blobs.
    pool.executar(
        "INSERT INTO auditoria (acao, detalhe, entidade, registo_id, antes, depois, posto_id) VALUES "
        "('ALTERAR', CAST(X'C328' AS TEXT), 'artigos', '7', CAST(X'7B2261223A22C328227D' AS TEXT), X'7B7D', "
        "99)");

    const json historico =
        teste::chamar(e, "auditoria.historico", {{"entidade", "artigos"}, {"registo_id", 7}});
    const json esperado = linhas_gerais_auditoria(pool, "a.entidade = 'artigos' AND a.registo_id = '7'");
    ASSERT_EQ(historico.size(), 7u);
    EXPECT_EQ(historico.dump(), esperado.dump());
    const json listagem = teste::chamar(e, "auditoria.listar", {{"de", "2000-01-01"}, {"ate", "2999-12-31"}});
    ASSERT_EQ(listagem.size(), 9u);
    EXPECT_EQ(listagem.dump(), linhas_gerais_auditoria(pool, "1").dump());

    // Against fixed values too, newest first: the row of bytes that are not UTF-8, then back from the first.
    EXPECT_TRUE(historico[0]["detalhe"].is_null());
    EXPECT_TRUE(historico[0]["antes"].is_null());
    EXPECT_TRUE(historico[0]["depois"].is_null());
    EXPECT_TRUE(historico[0]["posto"].is_null());
    EXPECT_EQ(historico[1]["rotulos"],
              (json{{"descricao", "descrição"}, {"preco2", "preço 2"}, {"preco3", "preço 3"}}));
    EXPECT_EQ(historico[2]["rotulos"], (json{{"descricao", "descrição"}, {"preco2", "preço 2"}}));
    EXPECT_EQ(historico[3]["antes"], (json{{"a", {{"x", {1, 2.5, -3}}}}, {"b", 1}}));
    EXPECT_EQ(historico[3]["depois"], (json{{"a", 1}, {"c", "ç"}}));
    EXPECT_EQ(historico[3]["rotulos"], (json{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
    EXPECT_EQ(historico[4]["antes"], json::array({1, 2}));
    EXPECT_EQ(historico[4]["depois"], "texto");
    EXPECT_EQ(historico[4]["rotulos"], json::object());
    EXPECT_TRUE(historico[5]["antes"].is_null());
    EXPECT_TRUE(historico[5]["utilizador"].is_null());
    EXPECT_EQ(historico[5]["utilizador_id"], 999);
    EXPECT_EQ(historico[6]["utilizador"], "Ana");
    EXPECT_EQ(historico[6]["entidade_nome"], "Artigo");
    EXPECT_EQ(historico[6]["rotulos"],
              (json{{"descricao", "descrição"}, {"preco2", "preço 2"}, {"qtd_minima", "qtd minima"}}));
    // The configuration row between two of artigos with the same fields: its keys are their own labels.
    EXPECT_EQ(listagem[4]["entidade_nome"], "Configurações");
    EXPECT_EQ(listagem[4]["rotulos"], (json{{"descricao", "descricao"}, {"preco2", "preco2"}}));
    EXPECT_TRUE(listagem[1]["entidade_nome"].is_null());
}

// The history of one record changed three times through the method layer, as the screen receives it.
TEST_F(MetodosAuditoria, HistoricoDeVariasAlteracoes) {
    teste::entrar(e, teste::sessao_administrador());
    for (auto [descricao, vias] : {std::pair{"Orçamento A", 1}, {"Orçamento B", 2}, {"Orçamento B", 3}})
        teste::chamar(e, "parametros.tipoGuardar",
                      {{"codigo", "OR"}, {"descricao", descricao}, {"vias", vias}});
    const json r =
        teste::chamar(e, "auditoria.historico", {{"entidade", "tipos_documento"}, {"registo_id", "OR"}});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.dump(),
              linhas_gerais_auditoria(pool, "a.entidade = 'tipos_documento' AND a.registo_id = 'OR'").dump());
    std::vector<std::string> membros;
    for (const auto& [k, v] : r[0].items())
        membros.push_back(k);
    EXPECT_EQ(membros, (std::vector<std::string>{"acao", "antes", "data_hora", "depois", "detalhe",
                                                 "entidade", "entidade_nome", "id", "origem", "posto",
                                                 "registo_id", "rotulos", "utilizador", "utilizador_id"}));
    EXPECT_GT(r[0]["id"], r[1]["id"]);
    EXPECT_EQ(r[0]["acao"], "ALTERAR");
    EXPECT_EQ(r[0]["antes"], (json{{"vias", 2}}));
    EXPECT_EQ(r[0]["depois"], (json{{"vias", 3}}));
    EXPECT_EQ(r[0]["rotulos"], (json{{"vias", "vias"}}));
    EXPECT_EQ(r[1]["antes"]["descricao"], "Orçamento A");
    EXPECT_EQ(r[1]["depois"], (json{{"descricao", "Orçamento B"}, {"vias", 2}}));
    EXPECT_EQ(r[1]["rotulos"], (json{{"descricao", "descrição"}, {"vias", "vias"}}));
    EXPECT_EQ(r[0]["entidade_nome"], r[2]["entidade_nome"]);
    EXPECT_EQ(r[0]["registo_id"], "OR");
    EXPECT_EQ(r[0]["origem"], "local");
    EXPECT_EQ(r[0]["posto"], "Posto#1");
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

namespace {

// A call as an entrance that sends text makes it: the reply, and whether it came as text.
std::pair<std::string, bool> chamar_em_texto(Estado& e, std::string_view metodo, const json& params) {
    Resposta r = executar_resposta(e, metodo, params);
    const bool em_texto = !r.valor;
    return {std::move(r).em_texto(), em_texto};
}

}  // namespace

// The history and the search are written as text straight from the statement, and that text reads back to
// exactly the value the same call gives in the process (members in any order, types and values the same),
// whatever the log holds: a record changed many times through the method layer (its text then equal to the
// value's byte for byte), stored values with every kind of text and number, texts the verifier leaves to the
// general reader, and nothing at all.
TEST_F(MetodosAuditoria, RespostaEmTextoLidaComoOValor) {
    teste::entrar(e, teste::sessao_administrador());
    const char* descricoes[] = {"Orçamento \"A\"", "C:\\pasta\\", "💶 ünï", "</script>"};
    for (int i = 0; i < 60; ++i)
        teste::chamar(e, "parametros.tipoGuardar",
                      {{"codigo", "OR"},
                       {"descricao", std::string(descricoes[i % 4]) + std::to_string(i)},
                       {"vias", 1 + i % 3}});

    const json valores = {{"aspas", "\"\\/"},
                          {"controlo", std::string("\x00\x01\b\f\n\r\t\x1f\x7f", 9)},
                          {"vazio", ""},
                          {"nulo", nullptr},
                          {"numeros", {0, -1, INT64_MIN, INT64_MAX, UINT64_MAX, 0.1, -2.5e-300, 1e300, -0.0}},
                          {"aninhado", {{"a", {{"b", {json::array(), json::object(), {true, false}}}}}}},
                          {"ç", "ação 💶"}};
    const std::string canonico = valores.dump();
    const std::optional<std::string> guardados[] = {
        std::nullopt,
        "",
        "{}",
        "[]",
        "\"só texto\"",
        "123456789012345678901234567890",  // past 64 bits: a double
        "1e400",                           // no double: not JSON to the reader
        " { \"a\" : 1.50 , \"b\" : [ 1 , \"x\\/y\" ] } ",
        R"({"b":1,"a":2})",                    // keys out of order
        R"({"a":1,"a":2})",                    // a key twice
        R"({"\u0061":"\u00e7\ud83d\udcb6"})",  // \u escapes
        R"({"a\"b":1})",                       // an escaped key
        "\xEF\xBB\xBF{}",                      // a byte order mark
        "{} x",
        "{\"a\":\"\xC3\x28\"}",  // not UTF-8
        "{\"a\":\"\x01\"}",      // a raw control character
        "-0",
        "[0.10,1E2,-1e-2]",
        "{\"x\":" + std::string(70, '[') + std::string(70, ']') + "}",  // deeper than the fast readers go
    };
    auto inserir = [&](const json& entidade, const json& antes, const json& depois, const json& detalhe,
                       const char* registo = "7") {
        pool.executar(
            "INSERT INTO auditoria (acao, detalhe, entidade, registo_id, antes, depois, utilizador_id, "
            "posto_id) VALUES ('ALTERAR', ?, ?, ?, ?, ?, 1, 1)",
            detalhe, entidade, registo, antes, depois);
    };
    // A record whose stored values are all as the program writes them, with every kind of text.
    inserir("artigos", canonico, valores["numeros"].dump(), valores["controlo"], "9");
    inserir("artigos", "{}", canonico, "\"aspas\" e \\ ç 💶", "9");
    for (const auto& g : guardados) {
        const json t = g ? json(*g) : json(nullptr);
        inserir("artigos", t, canonico, json("antes: " + g.value_or("nada")));
        inserir("artigos", canonico, t, nullptr);
    }
    inserir("config", canonico, R"({"empresa.nome":"X"})", "\"\\\x02");
    inserir(nullptr, "{}", canonico, "sem tabela");
    pool.executar(
        "INSERT INTO auditoria (acao, detalhe, entidade, registo_id, antes, depois) VALUES ('ALTERAR', "
        "CAST(X'C328' AS TEXT), 'artigos', '7', X'7B7D', 12)");

    struct Caso {
        const char* metodo;
        json params;
        bool igual_ao_texto_do_valor;  // every stored text as the program writes it
    };
    const Caso casos[] = {
        {"auditoria.historico", {{"entidade", "tipos_documento"}, {"registo_id", "OR"}}, true},
        {"auditoria.historico", {{"entidade", "artigos"}, {"registo_id", 7}}, false},
        {"auditoria.historico", {{"entidade", "artigos"}, {"registo_id", 8}}, true},
        {"auditoria.historico", {{"entidade", "artigos"}, {"registo_id", 9}}, true},
        {"auditoria.historico", {{"entidade", "artigos"}, {"registo_id", nullptr}}, true},
        {"auditoria.listar", {{"de", "2000-01-01"}, {"ate", "2999-12-31"}}, false},
        {"auditoria.listar", {{"de", "2000-01-01"}, {"ate", "2999-12-31"}, {"texto", "ç"}}, false},
        {"auditoria.listar", {{"de", "2999-01-01"}, {"ate", "2999-12-31"}}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.metodo) + " " + c.params.dump());
        const json valor = teste::chamar(e, c.metodo, c.params);
        const auto [texto, em_texto] = chamar_em_texto(e, c.metodo, c.params);
        EXPECT_TRUE(em_texto);
        // Read back by the general reader, whose objects keep their members in key order: the same text.
        EXPECT_EQ(json::parse(texto).dump(), valor.dump());
        if (c.igual_ao_texto_do_valor) {
            EXPECT_EQ(texto, valor.dump(-1, ' ', false, json::error_handler_t::replace));
        }
    }
    EXPECT_EQ(teste::chamar(e, "auditoria.historico", casos[0].params).size(), 60u);
    EXPECT_EQ(teste::chamar(e, "auditoria.historico", casos[1].params).size(), 2 * std::size(guardados) + 1);
    EXPECT_EQ(teste::chamar(e, "auditoria.historico", casos[3].params).size(), 2u);
    EXPECT_EQ(chamar_em_texto(e, "auditoria.historico", casos[2].params).first, "[]");
    EXPECT_EQ(chamar_em_texto(e, "auditoria.historico", casos[4].params).first, "[]");

    // A stored text the verifier takes goes into the reply as it is.
    const std::string historico = chamar_em_texto(e, "auditoria.historico", casos[1].params).first;
    EXPECT_NE(historico.find(R"("antes": { "a" : 1.50 , "b" : [ 1 , "x\/y" ] } ,)"), std::string::npos);

    // The text path checks and fails as the value's: without the permission, the same refusal.
    teste::entrar(e, teste::sessao_teste({"vendas.emitir"}));
    for (const auto& c : casos) {
        std::string erro;
        try {
            chamar_em_texto(e, c.metodo, c.params);
        } catch (const Erro& x) {
            erro = x.texto();
        }
        EXPECT_EQ(erro, "Sem permissão para esta operação.");
        EXPECT_EQ(erro, teste::erro_de(e, c.metodo, c.params));
    }
}
