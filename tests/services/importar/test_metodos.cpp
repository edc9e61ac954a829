// The import methods of the export file through the method layer: the analysis of a file against the
// import sets, the import run's frame (its report, the `importacoes` row and the audit row, the dry run, the
// write lock), the refusals (incomplete or damaged file, options, permission, a caller from the Internet)
// and the private temporary folder left empty after every call.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "apoio/apoio.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/estado.hpp"
#include "services/importar/exportacao_teste.hpp"
#include "services/importar/ficheiro.hpp"

using namespace vormali;
using teste::Exportacao;

namespace {

// Drives the import methods by name through teste::chamar, signed in as an administrator, on an
// installation and a folder of files that gtest builds anew for each test. A test composes an
// export in memory with Exportacao, escrever puts it on disk and gives back its path, and executar
// hands that path to importar.executarFicheiro. What the run left behind is then read straight
// from the database by linhas and contar, so the counts start from an empty installation and need
// no permission. A test that needs another caller signs in again or opens a request context over
// the session made in SetUp.
class ImportarMetodos : public ::testing::Test {
  protected:
    void SetUp() override { teste::entrar(e(), teste::sessao_administrador()); }
    // gtest runs this before it destroys the members, so inst still has its folder. The folder may
    // be absent, as a call refused early enough never creates it.
    void TearDown() override {
        // Every call leaves the private folder empty, whatever its outcome.
        const auto privada = pasta_temporaria_importacao(inst.pasta());
        if (std::filesystem::exists(privada)) {
            EXPECT_TRUE(teste::nomes_na_pasta(privada).empty());
        }
    }
    Estado& e() { return inst.estado(); }
    // The default name reappears in the origin texts that the tests expect, "(ficheiro
    // dados.sardup)". A second file in the same test takes another name, or both would have the
    // same path.
    std::string escrever(const std::string& conteudo, const std::string& nome = "dados.sardup") {
        teste::escrever_ficheiro(ficheiros / nome, conteudo);
        return (ficheiros / nome).string();
    }
    json executar(const std::string& caminho, json opcoes = json::object()) {
        return teste::chamar(e(), "importar.executarFicheiro", {{"caminho", caminho}, {"opcoes", opcoes}});
    }
    std::vector<std::string> linhas(const std::string& sql) {
        return teste::linhas_texto(*inst.pool().obter(), sql);
    }
    // The text follows FROM, so it may carry its own WHERE. A query without a value gives -1,
    // which cannot pass for a count of zero rows.
    int64_t contar(const std::string& sql) {
        return inst.pool().valor<int64_t>("SELECT COUNT(*) FROM " + sql).value_or(-1);
    }

    teste::Instalacao inst;
    teste::PastaTemporaria ficheiros;
};

}  // namespace

TEST_F(ImportarMetodos, AnaliseDoFicheiro) {
    // Eight tables for the binding rules: tbX and TBX differ by case alone, TBARTIGOS and
    // tbArtigos both fit the set "artigos", vsClientes resembles tbClientes, tbVazia has no rows
    // and tbRecibo carries an error instead of rows.
    const std::string caminho =
        escrever(Exportacao("SRV/BD")
                     .tabela("tbX", {"a"}, {json{1}})
                     .tabela("TBARTIGOS", {"Codigo", "Descricao"}, {json{1, "A"}, json{2, "B"}})
                     .tabela("tbClientes", {"Id"}, {json{1}})
                     .tabela("vsClientes", {"Id"}, {json{1}, json{2}})
                     .tabela("TBX", {"b"}, {json{1}})
                     .tabela("tbVazia", {"c"})
                     .tabela("tbRecibo", {"d"}, {}, "sem permissão")
                     .tabela("tbArtigos", {"Outra"}, {json{5}})
                     .texto());
    // The path arrives between quotes and with blanks on both sides, as a pasted one may, and the
    // method has to strip them to find the file.
    json r = teste::chamar(e(), "importar.analisarFicheiro", {{"caminho", "  \"" + caminho + "\" "}});
    EXPECT_EQ(r["tabelas_total"], 8);
    const json& rec = r["reconhecidas"];
    // An ASSERT, because the lines below index up to 48, the last of the 49 sets.
    ASSERT_EQ(rec.size(), 49u);
    // Bound sets first, in the table's order, then the unbound ones with their candidates.
    EXPECT_EQ(rec[0], json({{"conjunto", "artigos"},
                            {"tabela", "TBARTIGOS"},
                            {"registos", 2},
                            {"colunas", {"Codigo", "Descricao"}}}));
    EXPECT_EQ(rec[1]["conjunto"], "clientes");
    EXPECT_EQ(rec[1]["tabela"], "tbClientes");
    EXPECT_EQ(rec[2], json({{"conjunto", "empresa"},
                            {"tabela", nullptr},
                            {"candidatos", {"tbzconfigCompany", "tbEmpresa"}}}));
    EXPECT_EQ(rec[48]["conjunto"], "rh_honorarios");
    // Tables holding records that no set uses, in byte order; empty tables never.
    EXPECT_EQ(teste::coluna(r["nao_importadas"], "tabela"),
              (std::vector<std::string>{"TBX", "tbX", "vsClientes"}));
    // Position 2 is vsClientes with its two rows. tbArtigos holds a row too but is in neither
    // list: its set went to TBARTIGOS.
    EXPECT_EQ(r["nao_importadas"][2]["registos"], 2);
    EXPECT_EQ(r["nao_importadas"][0]["colunas"], json({"b"}));
    // The records add up as 1+2+1+2+1+0+0+1 = 8, which only happens to equal the number of tables.
    // "completo" is false because concluido() was not called, and still the analysis answers,
    // where importar.executarFicheiro refuses such a file.
    EXPECT_EQ(r["ficheiro"], json({{"origem", "SRV/BD"},
                                   {"data", "2024-05-01"},
                                   {"computador", "PC1"},
                                   {"completo", false},
                                   {"erros", {"tbRecibo: sem permissão"}},
                                   {"registos", 8}}));
}

TEST_F(ImportarMetodos, ImportacaoGuardaRelatorioEAuditoria) {
    // The content is gzip under the usual extension, so this also covers the reading of a
    // compressed export. Two tables failed at the source, yet the export reached its end, and that
    // is enough for the import to run.
    const std::string caminho = escrever(teste::gzip(Exportacao("SRV\\SQL2008/BD")
                                                         .tabela("tbArtigos", {"Codigo"}, {json{1}})
                                                         .tabela("tbRhFuncionarios", {"a"}, {}, "falhou")
                                                         .tabela("tbBancos", {"a"}, {}, "tempo esgotado")
                                                         .concluido()
                                                         .texto()));
    json r = executar(caminho);
    const std::string origem = "SRV\\SQL2008/BD (ficheiro dados.sardup)";
    EXPECT_EQ(r["origem"], origem);
    EXPECT_EQ(r["simulacao"], false);
    EXPECT_EQ(r["senhas"], json::array());
    // One warning for each failed table, in the order of the file.
    EXPECT_EQ(r["avisos"], json({"Tabela não exportada pelo SARDUP: tbRhFuncionarios: falhou",
                                 "Tabela não exportada pelo SARDUP: tbBancos: tempo esgotado"}));
    EXPECT_EQ(r["contagens"][0], json({{"conjunto", "Artigos"}, {"registos", 1}}));
    ASSERT_TRUE(r["conferencia"].is_array());

    // The stored report: its four members, without the file's warnings, the dry-run flag or passwords.
    const auto guardado = linhas("SELECT origem, relatorio FROM importacoes");
    ASSERT_EQ(guardado.size(), 1u);
    // linhas joins the columns with "|", and the report is compared as text, so its spacing and
    // the order of its keys count as well. "avisos" is empty here although the answer carried two.
    EXPECT_EQ(guardado[0], origem + "|" +
                               json({{"avisos", json::array()},
                                     {"conferencia", r["conferencia"]},
                                     {"contagens", r["contagens"]},
                                     {"origem", origem}})
                                   .dump());
    // The expected row reads: user 1, the origin as detail, and 1 for a seal that is not null.
    EXPECT_EQ(
        linhas("SELECT utilizador_id, detalhe, selo IS NOT NULL FROM auditoria WHERE acao = 'IMPORTAR'"),
        (std::vector<std::string>{"1|" + origem + "|1"}));

    // A header without "origem": the file name alone; a dry run leaves no row behind.
    const std::string outro = escrever(Exportacao("").concluido().texto(), "copia.sardup");
    json s = executar(outro, {{"simular", true}});
    EXPECT_EQ(s["origem"], "copia.sardup");
    EXPECT_EQ(s["simulacao"], true);
    // Both counts still show the single row of the first import, so the dry run added none.
    EXPECT_EQ(contar("importacoes"), 1);
    EXPECT_EQ(contar("auditoria WHERE acao = 'IMPORTAR'"), 1);
}

// The refusals all run on one installation, so the two zero counts at the end hold for all of them
// together.
TEST_F(ImportarMetodos, RecusasSemNadaEscrito) {
    const std::string incompleto = escrever(Exportacao().tabela("tbArtigos", {"a"}, {json{1}}).texto());
    EXPECT_EQ(teste::erro_de(e(), "importar.executarFicheiro",
                             {{"caminho", incompleto}, {"opcoes", json::object()}}),
              "O ficheiro está incompleto: a exportação não chegou ao fim. Volte a correr o ExportarSARDUP.");

    // The last 8 bytes of a gzip stream are its CRC-32 and its length. Cutting just those leaves
    // the compressed data whole, so the damage shows only at the end of the reading.
    const std::string z = teste::gzip(teste::exportacao_grande());
    ASSERT_GT(z.size(), 65536u);
    const std::string cortado = escrever(z.substr(0, z.size() - 8), "cortado.sardup");
    EXPECT_TRUE(
        teste::erro_de(e(), "importar.executarFicheiro", {{"caminho", cortado}, {"opcoes", json::object()}})
            .starts_with("O ficheiro está danificado ou incompleto: "));

    const std::string bom = escrever(Exportacao().concluido().texto(), "bom.sardup");
    // The file is good, so the refusal can come only from the options: a null, a text and a number
    // where each option takes another type.
    for (const json& opcoes : {json{{"stock", nullptr}}, json{{"simular", "sim"}}, json{{"rh", 1}}})
        EXPECT_TRUE(teste::erro_de(e(), "importar.executarFicheiro", {{"caminho", bom}, {"opcoes", opcoes}})
                        .starts_with("Parâmetros inválidos: "))
            << opcoes.dump();
    // Leaving "opcoes" out is an error too, while the empty object that executar sends by default
    // is accepted.
    EXPECT_TRUE(teste::erro_de(e(), "importar.executarFicheiro", {{"caminho", bom}})
                    .starts_with("Parâmetros inválidos: "));
    // The path exists but is a folder, which is answered as a file not found.
    EXPECT_EQ(teste::erro_de(e(), "importar.analisarFicheiro", {{"caminho", ficheiros.caminho().string()}}),
              "Ficheiro não encontrado: " + ficheiros.caminho().string());

    // This replaces the administrator's session for the rest of the test with one whose single
    // permission is "sistema.backup".
    teste::entrar(e(), teste::sessao_teste({"sistema.backup"}));
    for (const char* m : {"importar.ficheiros", "importar.analisarFicheiro", "importar.executarFicheiro"})
        EXPECT_EQ(teste::erro_de(e(), m, {{"caminho", bom}, {"opcoes", json::object()}}),
                  "Sem permissão para esta operação.")
            << m;
    EXPECT_EQ(contar("importacoes"), 0);
    EXPECT_EQ(contar("auditoria WHERE acao = 'IMPORTAR'"), 0);
}

// The context carries an administrator's session, so the permission is there and the refusal can
// come only from pela_internet. The scope lasts to the end of the test and covers all three calls.
TEST_F(ImportarMetodos, RecusadoPelaInternet) {
    const std::string bom = escrever(Exportacao().concluido().texto());
    ContextoPedido ctx;
    ctx.pela_internet = true;
    ctx.sessao->sessao = teste::sessao_administrador();
    EscopoContexto escopo(ctx);
    for (const char* m : {"importar.ficheiros", "importar.analisarFicheiro", "importar.executarFicheiro"})
        EXPECT_EQ(teste::erro_de(e(), m, {{"caminho", bom}, {"opcoes", json::object()}}),
                  "A importação só se faz num posto da loja, não pela Internet.")
            << m;
    EXPECT_EQ(contar("importacoes"), 0);
    // Stricter than TearDown, which accepts an empty folder: the refusal comes before the folder
    // is even created.
    EXPECT_FALSE(std::filesystem::exists(pasta_temporaria_importacao(inst.pasta())));
}

// The counterpart of RecusadoPelaInternet: the same kind of context without the flag, and the
// import goes through.
TEST_F(ImportarMetodos, OutroPostoDaLojaImporta) {
    const std::string bom = escrever(Exportacao().concluido().texto());
    ContextoPedido ctx;  // another station of the shop's network
    ctx.sessao->sessao = teste::sessao_administrador();
    EscopoContexto escopo(ctx);
    EXPECT_EQ(executar(bom)["origem"], "SRV/BD (ficheiro dados.sardup)");
}

TEST_F(ImportarMetodos, PostoNaoRecarregadoEAviso) {
    // The reload after an import with document history fails: the import stays, with a warning.
    const std::string caminho = escrever(
        Exportacao().tabela("tbDocumentosCabessalho", {"NumDocumento"}, {json{"FT 1"}}).concluido().texto());
    inst.pool().executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', "
        "'ADMIN')");
    {
        auto c = inst.pool().obter();
        c->executar("PRAGMA foreign_keys = OFF");
        c->executar("DELETE FROM postos");
    }
    json r = executar(caminho);
    ASSERT_EQ(r["avisos"].size(), 1u);
    EXPECT_TRUE(r["avisos"][0].get<std::string>().starts_with(
        "A importação foi gravada, mas o posto actual não foi recarregado: "));
    EXPECT_TRUE(r["avisos"][0].get<std::string>().ends_with(". Reinicie o programa."));
    // The import's row is stored, but its report lacks the warning, which is in the answer alone.
    EXPECT_EQ(contar("importacoes"), 1);
    EXPECT_EQ(contar("importacoes WHERE relatorio LIKE '%recarregado%'"), 0);
}

// Keep the checks as EXPECT while the lock is held: an early return would destroy the future
// first, and its destructor waits for a thread that is itself waiting for the lock.
TEST_F(ImportarMetodos, EsperaPeloBloqueioDosDocumentos) {
    const std::string bom = escrever(Exportacao().concluido().texto());
    std::unique_lock<std::mutex> bloqueio(e().bloqueio_documentos);
    auto importacao = std::async(std::launch::async, [&] { return executar(bom); });
    EXPECT_EQ(importacao.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // No row yet, so the import waits for the lock before it stores anything.
    EXPECT_EQ(contar("importacoes"), 0);
    bloqueio.unlock();
    EXPECT_EQ(importacao.get()["simulacao"], false);
    EXPECT_EQ(contar("importacoes"), 1);
}

TEST_F(ImportarMetodos, ListaDeFicheiros) {
    e().pasta_exportacoes = ficheiros.caminho();
    escrever("qualquer", "a.sardup");
    escrever("qualquer", "b.txt");
    std::vector<std::string> daqui;
    // The search also covers the home folder and the mounted volumes of the machine running the
    // test, so files found elsewhere are set aside by their path. The content "qualquer" is no
    // export: a file is listed by its name, without being read as one.
    for (const auto& f : teste::chamar(e(), "importar.ficheiros"))
        if (f["caminho"].get<std::string>().starts_with(ficheiros.caminho().string()))
            daqui.push_back(f["nome"]);
    EXPECT_EQ(daqui, std::vector<std::string>{"a.sardup"});
}
