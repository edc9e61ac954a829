// Reading a report in runs of dates: how a period is cut, how the database's order is kept when the runs'
// groups are merged, and errors of a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/erro.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/relatorios/apoio_relatorios.hpp"
#include "services/relatorios/fatias.hpp"

using namespace vormali;
using ::testing::IsEmpty;

namespace {

class Fatias : public teste::EmissaoTeste {
  protected:
    // Documents per day of January 2027: 1, 5, 1, 1, 2 on the 1st to the 5th.
    void documentos_de_janeiro() {
        const std::vector<std::pair<std::string, int>> dias = {
            {"2027-01-01", 1}, {"2027-01-02", 5}, {"2027-01-03", 1}, {"2027-01-04", 1}, {"2027-01-05", 2}};
        for (const auto& [dia, n] : dias)
            for (int i = 0; i < n; ++i)
                teste::inserir_venda(pool(), {.tipo = i % 2 ? "RC" : "FT", .data = dia, .total = 100});
    }
    static std::vector<std::string> cortes(const std::vector<Fatia>& f) {
        std::vector<std::string> r;
        for (const auto& x : f)
            r.push_back(x.de + ".." + x.ate);
        return r;
    }
};

// The runs follow each other without a gap, the first from the period's start and the last to its end,
// each closing once it holds its share of the documents of any type; too few documents or days, or room for
// one run only, read the period as one query.
TEST_F(Fatias, CortesDoPeriodo) {
    documentos_de_janeiro();
    struct Caso {
        std::string de, ate;
        OpcoesFatias opcoes;
        std::vector<std::string> esperados;
    };
    const std::vector<Caso> casos = {
        {"2026-12-20",
         "2027-01-31",
         {.maximo = 4, .minimo_docs = 1},
         {"2026-12-20..2027-01-02", "2027-01-03..2027-01-03", "2027-01-04..2027-01-04",
          "2027-01-05..2027-01-31"}},
        {"2027-01-01",
         "2027-01-05",
         {.maximo = 2, .minimo_docs = 1},
         {"2027-01-01..2027-01-02", "2027-01-03..2027-01-05"}},
        // Ten documents allow two runs of at least four.
        {"2027-01-01",
         "2027-01-05",
         {.maximo = 4, .minimo_docs = 4},
         {"2027-01-01..2027-01-02", "2027-01-03..2027-01-05"}},
        {"2027-01-01", "2027-01-05", {.maximo = 4, .minimo_docs = 6}, {}},
        {"2027-01-02", "2027-01-02", {.maximo = 4, .minimo_docs = 1}, {}},
        {"2027-01-01", "2027-01-05", {.maximo = 1, .minimo_docs = 1}, {}},
        {"2027-01-05", "2027-01-01", {.maximo = 4, .minimo_docs = 1}, {}},
        {"2028-01-01", "2028-12-31", {.maximo = 4, .minimo_docs = 1}, {}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(cortes(fatiar_periodo(pool(), c.de, c.ate, c.opcoes)), c.esperados)
            << c.de << ".." << c.ate;
}

// The merged groups come out as the single query gives them: sums of whole numbers stay whole, a real makes
// the sum real, the largest text is kept (nulls lose), ties of the final order keep the order of the keys,
// the limit cuts after ordering and hidden columns are dropped.
TEST_F(Fatias, FusaoNaOrdemDaBaseDeDados) {
    pool().executar("CREATE TABLE fatias_teste (dia TEXT, k TEXT, n INTEGER, q REAL, nome TEXT)");
    const std::vector<std::tuple<std::string, std::string, int64_t, double, std::optional<std::string>>>
        linhas = {
            {"2027-01-01", "b", 5, 1, "beta"},        {"2027-01-03", "b", 5, 0.5, std::nullopt},
            {"2027-01-01", "a", 10, 2, std::nullopt}, {"2027-01-02", "c", 10, 1, "gama"},
            {"2027-01-03", "Á", 3, 1, "x"},           {"2027-01-02", "a", 0, 0, "alfa"},
            {"2027-01-03", "d", 10, 0, "delta"},      {"2027-01-01", "e", -4, 1, "épsilon"},
        };
    for (const auto& [dia, k, n, q, nome] : linhas) {
        pool().executar("INSERT INTO fatias_teste VALUES (?, ?, ?, ?, ?)", dia, k, n, q, nome);
        teste::inserir_venda(pool(), {.data = dia, .total = 1});
    }
    const std::string sql =
        "SELECT k AS chave, SUM(n) AS total, SUM(q) AS quantidade, MAX(nome) AS nome, k || '!' AS _k0 "
        "FROM fatias_teste WHERE dia BETWEEN ?1 AND ?2 GROUP BY k";
    // Three documents on the 1st, two on the 2nd, three on the 3rd: "a" and "b" are read in both runs.
    const auto fatias = fatiar_periodo(pool(), "2027-01-01", "2027-01-03", {.maximo = 3, .minimo_docs = 1});
    ASSERT_EQ(fatias.size(), 2u);
    for (const std::optional<int64_t> limite : {std::optional<int64_t>(), std::optional<int64_t>(3)}) {
        Fusao f;
        f.chaves = {"chave"};
        f.somas = {"total", "quantidade"};
        f.maximos = {"nome"};
        f.ordem = {{"total", true}};
        f.ocultas = {"_k0"};
        f.limite = limite;
        const json r = ler_fatias(
            pool(), fatias, sql, [](Instrucao& st, const Fatia& p) { st.ligar_todos(p.de, p.ate); }, f);
        const json unica = consultar_linhas(
            pool(), "SELECT chave, total, quantidade, nome FROM (" + sql.substr(0, sql.find("WHERE")) +
                        "GROUP BY k) ORDER BY total DESC" + (limite ? " LIMIT 3" : ""));
        EXPECT_EQ(r, unica);
        EXPECT_EQ(teste::resumir(r, {"chave", "total", "quantidade", "nome"}).front(), "a|10|2.0|alfa");
    }
}

// A run may read one row per line with its figures unsummed and group them as it reads: the same groups as
// the database's GROUP BY, also with several lines of one key in a run, nulls as one key, and the largest
// name.
TEST_F(Fatias, LinhasAgrupadasPorCadaCorridaComoPelaBaseDeDados) {
    pool().executar(
        "CREATE TABLE fatias_linhas (dia TEXT, doc INTEGER, k TEXT, n INTEGER, q REAL, nome TEXT)");
    const std::vector<std::tuple<std::string, int64_t, std::optional<std::string>, int64_t, double,
                                 std::optional<std::string>>>
        linhas = {
            {"2027-01-01", 1, "a", 5, 1, "alfa"},
            {"2027-01-01", 1, "a", 7, 0.5, "zeta"},
            {"2027-01-01", 2, "a", 1, 1, std::nullopt},
            {"2027-01-01", 2, "b", -3, 2, "beta"},
            {"2027-01-02", 3, "a", 2, 1, "gama"},
            {"2027-01-02", 3, std::nullopt, 4, 1, "nulo"},
            {"2027-01-02", 3, std::nullopt, 6, 1, std::nullopt},
            {"2027-01-03", 4, "b", 10, 0.25, "beta"},
            {"2027-01-03", 5, "b", 1, 1, "alfa"},
        };
    for (const auto& [dia, doc, k, n, q, nome] : linhas)
        pool().executar("INSERT INTO fatias_linhas VALUES (?, ?, ?, ?, ?, ?)", dia, doc, k, n, q, nome);
    for (const char* dia : {"2027-01-01", "2027-01-02", "2027-01-03"})
        teste::inserir_venda(pool(), {.data = dia, .total = 1});
    const auto fatias = fatiar_periodo(pool(), "2027-01-01", "2027-01-03", {.maximo = 2, .minimo_docs = 1});
    ASSERT_EQ(fatias.size(), 2u);
    Fusao f;
    f.chaves = {"chave"};
    f.somas = {"total", "quantidade"};
    f.maximos = {"nome"};
    f.ordem = {{"total", true}};
    f.ocultas = {"_doc"};
    const json r = ler_fatias(
        pool(), fatias,
        "SELECT k AS chave, n AS total, q AS quantidade, nome, doc AS _doc FROM fatias_linhas "
        "WHERE dia BETWEEN ?1 AND ?2",
        [](Instrucao& st, const Fatia& p) { st.ligar_todos(p.de, p.ate); }, f);
    const json unica =
        consultar_linhas(pool(),
                         "SELECT k AS chave, SUM(n) AS total, SUM(q) AS quantidade, MAX(nome) AS "
                         "nome FROM fatias_linhas GROUP BY k ORDER BY total DESC");
    EXPECT_EQ(r, unica);
    EXPECT_EQ(teste::resumir(r, {"chave", "total", "quantidade", "nome"}),
              (std::vector<std::string>{"a|15|3.5|zeta", "null|10|2.0|nulo", "b|8|3.25|beta"}));
}

// A label made only for the merged groups reads as the database's `a || ' · ' || b` of every row it would
// have been built from: null when a part is null, a number as the database writes it; and a whole number read
// as an integer in one run and as a real in another is one key.
TEST_F(Fatias, RotuloDosGruposComoOTextoDaBaseDeDados) {
    pool().executar("CREATE TABLE fatias_rotulos (dia TEXT, a, b, c, n INTEGER)");
    pool().executar(
        "INSERT INTO fatias_rotulos VALUES ('2027-01-01', 'x', 'p', 1, 5), ('2027-01-02', 'x', 'p', 1.0, 7), "
        "('2027-01-01', 'x', NULL, 1, 3), ('2027-01-02', 'y', 2, 1, 4), ('2027-01-02', 'y', 2.5, 1, 4), "
        "('2027-01-03', 'y', 2, 1, 2), ('2027-01-03', NULL, 'p', 1, 9)");
    for (const char* dia : {"2027-01-01", "2027-01-02", "2027-01-03"})
        teste::inserir_venda(pool(), {.data = dia, .total = 1});
    const auto fatias = fatiar_periodo(pool(), "2027-01-01", "2027-01-03", {.maximo = 3, .minimo_docs = 1});
    ASSERT_EQ(fatias.size(), 3u);
    Fusao f;
    f.chaves = {"_k0", "_k1", "_k2"};
    f.somas = {"total"};
    f.ordem = {{"_k0", false}, {"total", true}};
    f.ocultas = {"_k0", "_k1", "_k2"};
    f.rotulo = Fusao::Rotulo{"chave", {"_k0", "_k1"}, " · "};
    const json r = ler_fatias(
        pool(), fatias,
        "SELECT n AS total, a AS _k0, b AS _k1, c AS _k2 FROM fatias_rotulos WHERE dia BETWEEN ?1 AND ?2",
        [](Instrucao& st, const Fatia& p) { st.ligar_todos(p.de, p.ate); }, f);
    const json unica =
        consultar_linhas(pool(),
                         "SELECT a || ' · ' || b AS chave, SUM(n) AS total FROM fatias_rotulos "
                         "GROUP BY a, b, c ORDER BY a, total DESC");
    EXPECT_EQ(r, unica);
    EXPECT_EQ(teste::resumir(r, {"chave", "total"}),
              (std::vector<std::string>{"null|9", "x · p|12", "null|3", "y · 2|6", "y · 2.5|4"}));
}

// Thousands of groups, most of them in both runs: every group found again as the runs and the merge grow
// their tables, each with its sums, as the database groups them.
TEST_F(Fatias, MilharesDeGruposComoPelaBaseDeDados) {
    pool().executar("CREATE TABLE fatias_muitas (dia TEXT, k TEXT, n INTEGER)");
    pool().executar(
        "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 8999) "
        "INSERT INTO fatias_muitas SELECT CASE WHEN i < 4500 THEN '2027-01-01' ELSE '2027-01-02' END, "
        "'k' || (i % 3000), i FROM s");
    for (const char* dia : {"2027-01-01", "2027-01-02"})
        teste::inserir_venda(pool(), {.data = dia, .total = 1});
    const auto fatias = fatiar_periodo(pool(), "2027-01-01", "2027-01-02", {.maximo = 2, .minimo_docs = 1});
    ASSERT_EQ(fatias.size(), 2u);
    Fusao f;
    f.chaves = {"chave"};
    f.somas = {"total", "linhas"};
    f.ordem = {{"total", true}};
    const json r = ler_fatias(
        pool(), fatias,
        "SELECT k AS chave, n AS total, 1 AS linhas FROM fatias_muitas WHERE dia BETWEEN ?1 AND ?2",
        [](Instrucao& st, const Fatia& p) { st.ligar_todos(p.de, p.ate); }, f);
    const json unica = consultar_linhas(pool(),
                                        "SELECT k AS chave, SUM(n) AS total, COUNT(*) AS linhas FROM "
                                        "fatias_muitas GROUP BY k ORDER BY total DESC");
    ASSERT_EQ(unica.size(), 3000u);
    EXPECT_EQ(r, unica);
}

TEST_F(Fatias, OErroDeUmaCorridaChegaAQuemPediu) {
    documentos_de_janeiro();
    const auto fatias = fatiar_periodo(pool(), "2027-01-01", "2027-01-05", {.maximo = 3, .minimo_docs = 1});
    ASSERT_EQ(fatias.size(), 3u);
    EXPECT_THROW(ler_fatias(pool(), fatias, "SELECT nada FROM tabela_que_nao_existe",
                            [](Instrucao&, const Fatia&) {}, {}),
                 Erro);
    EXPECT_THROW(ler_fatias(pool(), fatias, "SELECT ?1 AS chave",
                            [](Instrucao& st, const Fatia& p) {
                                if (p.de == "2027-01-01") throw erro_msg("falhou");
                                st.ligar_todos(p.de);
                            },
                            {}),
                 Erro);
    // Every connection came back to the pool.
    EXPECT_EQ(pool().valor<int64_t>("SELECT 1"), 1);
}

// However many runs a report has and however many reports are read at once, their runs hold at most half of
// the pool's connections between them: the others stay free for the till.
TEST_F(Fatias, AsCorridasOcupamNoMaximoMetadeDasLigacoes) {
    std::vector<Fatia> fatias;
    for (int dia = 1; dia <= 8; ++dia) {
        const std::string d = "2027-01-0" + std::to_string(dia);
        fatias.push_back({d, d});
    }
    std::atomic<int> agora{0}, maximo{0};
    const auto ligar = [&](Instrucao& st, const Fatia& p) {
        const int n = ++agora;
        for (int m = maximo.load(); n > m && !maximo.compare_exchange_weak(m, n);) {
        }
        // The runs overlap: each waits (on a loaded machine, as long as it takes) until two have been seen
        // at once; a reader that ran its runs one at a time would keep them all waiting to the deadline.
        const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (maximo.load() < 2 && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --agora;
        st.ligar_todos(p.de);
    };
    Fusao f;
    f.chaves = {"chave"};
    std::thread outro([&] { ler_fatias(pool(), fatias, "SELECT ?1 AS chave", ligar, f); });
    const json r = ler_fatias(pool(), fatias, "SELECT ?1 AS chave", ligar, f);
    outro.join();
    EXPECT_EQ(r.size(), 8u);
    EXPECT_GE(maximo.load(), 2);
    EXPECT_LE(maximo.load(), static_cast<int>(pool().config().maximo / 2));
}

TEST(CompararComoSql, NulosNumerosETextoByteAByte) {
    const std::vector<json> ordem = {nullptr, -2, 1, 1.5, 2, "", "A", "a", "Á"};
    for (size_t i = 0; i < ordem.size(); ++i)
        for (size_t j = 0; j < ordem.size(); ++j)
            EXPECT_EQ(comparar_como_sql(ordem[i], ordem[j]), i < j ? -1 : (i > j ? 1 : 0))
                << ordem[i].dump() << " " << ordem[j].dump();
    EXPECT_EQ(comparar_como_sql(2, 2.0), 0);
}

}  // namespace
