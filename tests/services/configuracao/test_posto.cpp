// Stations through the method layer: listing, saving, choosing, and the station file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "apoio/erros.hpp"
#include "services/configuracao/apoio_configuracao.hpp"
#include "services/configuracao/posto.hpp"
#include "shell/arranque.hpp"

using namespace vormali;
using teste_cfg::InstalacaoAdmin;

namespace {

// Follows a station through creation, editing, listing and selection, comparing the answer of each
// method with the table row, the station held in the state and the posto.json file. Selection is
// the step that ties these together: it checks the station, writes its id to the file and changes
// the current station. A request that carries its own context is the exception, as it has its own
// station and leaves the file and the state alone. The last test calls the file writer directly.
const std::string kPrefixo = "O prefixo de série só pode ter letras e números (máx. 8).";
const std::string kVias = "O número de vias tem de estar entre 1 e 4.";

// The result is dereferenced without a check, so the station must exist. opcoes comes back as the
// stored text, not as parsed JSON, which is why the tests compare it with strings.
json linha_posto(Pool& pool, int64_t id) {
    return *pool.linha("SELECT descricao, armazem_id, serie_prefixo, opcoes FROM postos WHERE id = ?", id);
}

}  // namespace

TEST(Posto, CriarComPrefixoEOpcoesDoPosto1) {
    InstalacaoAdmin i;
    // Station 1's options as they are now, not as the schema created them.
    i.pool().executar("UPDATE postos SET opcoes = '{\"vias\":3}' WHERE id = 1");
    // No options are sent, so the new station takes the current text of station 1. The description
    // is trimmed; the prefix is trimmed and upper-cased.
    auto r = i.chamar("posto.guardar",
                      {{"descricao", " Balcão 2 "}, {"armazem_id", 1}, {"serie_prefixo", " ab1 "}});
    ASSERT_TRUE(r["id"].is_number_integer());
    int64_t id = r["id"];
    EXPECT_GT(id, 1);
    EXPECT_EQ(linha_posto(i.pool(), id), json({{"descricao", "Balcão 2"},
                                               {"armazem_id", 1},
                                               {"serie_prefixo", "AB1"},
                                               {"opcoes", R"({"vias":3})"}}));

    // Given options are stored whole and compact, whatever their JSON type.
    r = i.chamar("posto.guardar",
                 {{"id", nullptr}, {"descricao", "B"}, {"armazem_id", 1}, {"opcoes", {1, "x"}}});
    EXPECT_EQ(linha_posto(i.pool(), r["id"])["opcoes"], R"([1,"x"])");
    // Full Unicode upper-casing comes before the check: ß becomes SS.
    r = i.chamar("posto.guardar", {{"descricao", "C"}, {"armazem_id", 1}, {"serie_prefixo", "straße"}});
    EXPECT_EQ(linha_posto(i.pool(), r["id"])["serie_prefixo"], "STRASSE");
}

TEST(Posto, ValidacaoPorOrdem) {
    InstalacaoAdmin i;
    // Warehouse 5 exists but is inactive, and must be refused with the same message as warehouse
    // 99, which does not exist.
    i.pool().executar("INSERT INTO armazens (id, nome, ativo) VALUES (5, 'Fechado', 0)");
    int64_t antes = *i.pool().valor<int64_t>("SELECT count(*) FROM postos");
    // Cases with several faults fix the order: description, then prefix, then copies, then
    // warehouse. The prefix must be plain ASCII letters and digits, so "ÁB" and the inner space of
    // "A B" fail, and "ABCDEFGHI" fails with nine characters.
    struct Caso {
        json params;
        std::string erro;
    } casos[] = {
        {{{"descricao", "   "}, {"armazem_id", 99}, {"serie_prefixo", "a-b"}},
         "Indique a descrição do posto."},
        {{{"descricao", "X"}, {"armazem_id", 99}, {"serie_prefixo", "a-b"}}, kPrefixo},
        {{{"descricao", "X"}, {"armazem_id", 1}, {"serie_prefixo", "ABCDEFGHI"}}, kPrefixo},
        {{{"descricao", "X"}, {"armazem_id", 1}, {"serie_prefixo", "ÁB"}}, kPrefixo},
        {{{"descricao", "X"}, {"armazem_id", 1}, {"serie_prefixo", "A B"}}, kPrefixo},
        {{{"descricao", "X"}, {"armazem_id", 99}}, "Armazém inválido."},
        {{{"descricao", "X"}, {"armazem_id", 5}}, "Armazém inválido."},
        // The receipt copies: one to four, a whole number, checked before the warehouse.
        {{{"descricao", "X"}, {"armazem_id", 99}, {"opcoes", {{"vias", 0}}}}, kVias},
        {{{"descricao", "X"}, {"armazem_id", 1}, {"opcoes", {{"vias", 5}}}}, kVias},
        {{{"descricao", "X"}, {"armazem_id", 1}, {"opcoes", {{"vias", 1000000}}}}, kVias},
        {{{"descricao", "X"}, {"armazem_id", 1}, {"opcoes", {{"vias", -1}}}}, kVias},
        {{{"descricao", "X"}, {"armazem_id", 1}, {"opcoes", {{"vias", 2.5}}}}, kVias},
        {{{"descricao", "X"}, {"armazem_id", 1}, {"opcoes", {{"vias", "2"}}}}, kVias},
        {{{"descricao", "X"}, {"armazem_id", 1}, {"opcoes", {{"vias", nullptr}}}}, kVias},
    };
    for (const auto& c : casos)
        EXPECT_EQ(i.erro("posto.guardar", c.params), c.erro) << c.params.dump();
    // None of the refused calls may leave a station behind.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT count(*) FROM postos"), antes);
    // A missing warehouse, or one sent as the text "1", is refused while the input is being read,
    // before the ordered checks above.
    EXPECT_THAT(i.erro("posto.guardar", {{"descricao", "X"}}), testing::StartsWith("Parâmetros inválidos: "));
    EXPECT_THAT(i.erro("posto.guardar", {{"descricao", "X"}, {"armazem_id", "1"}}),
                testing::StartsWith("Parâmetros inválidos: "));
    // Eight characters is the longest prefix allowed.
    EXPECT_EQ(
        i.chamar("posto.guardar", {{"descricao", "X"}, {"armazem_id", 1}, {"serie_prefixo", "ABCDEFGH"}})
            .contains("id"),
        true);
    // Both ends of the range of copies are accepted.
    for (int vias : {1, 4})
        EXPECT_TRUE(
            i.chamar("posto.guardar", {{"descricao", "X"}, {"armazem_id", 1}, {"opcoes", {{"vias", vias}}}})
                .contains("id"));
}

TEST(Posto, EditarLimpaPrefixoEMantemOpcoes) {
    InstalacaoAdmin i;
    // Gives the station a prefix and options of its own, so that the edit below can be seen to
    // treat the two differently.
    i.pool().executar(
        "INSERT INTO postos (id, descricao, armazem_id, serie_prefixo, opcoes) VALUES (2, 'Dois', 1, 'P2', "
        "'{\"a\":1}')");
    i.pool().executar("INSERT INTO armazens (id, nome) VALUES (3, 'Loja 3')");
    // Neither prefix nor options are sent. The missing prefix is saved as empty, wiping "P2",
    // while the missing options keep their stored text, so a caller that wants to keep the prefix
    // must send it again.
    EXPECT_EQ(i.chamar("posto.guardar", {{"id", 2}, {"descricao", "Dois novo"}, {"armazem_id", 3}}),
              json({{"id", 2}}));
    EXPECT_EQ(linha_posto(i.pool(), 2), json({{"descricao", "Dois novo"},
                                              {"armazem_id", 3},
                                              {"serie_prefixo", ""},
                                              {"opcoes", R"({"a":1})"}}));
}

TEST(Posto, EditarIdInexistenteNaoEncontrado) {
    InstalacaoAdmin i;
    int64_t antes = *i.pool().valor<int64_t>("SELECT count(*) FROM postos");
    // An id that matches no row is an error and does not create station 42.
    EXPECT_EQ(i.erro("posto.guardar", {{"id", 42}, {"descricao", "Fantasma"}, {"armazem_id", 1}}),
              teste_cfg::kNaoEncontrado);
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT count(*) FROM postos"), antes);
    EXPECT_FALSE(i.pool().valor<int64_t>("SELECT id FROM postos WHERE id = 42"));
}

TEST(Posto, EditarOPostoAtualRecarregaONoEstado) {
    InstalacaoAdmin i;
    // Station 1 is the current one, so the save must also refresh the copy held in the state;
    // otherwise posto_atual would go on returning the old name, prefix and options.
    i.chamar("posto.guardar", {{"id", 1},
                               {"descricao", "Caixa 1"},
                               {"armazem_id", 1},
                               {"serie_prefixo", "c1"},
                               {"opcoes", {{"vias", 2}}}});
    Posto p = posto_atual(i.estado());
    EXPECT_EQ(p.descricao, "Caixa 1");
    EXPECT_EQ(p.serie_prefixo, "C1");
    EXPECT_EQ(p.opcoes, json({{"vias", 2}}));
}

TEST(Posto, ObterListaEAtual) {
    InstalacaoAdmin i;
    // Two awkward rows: station 2 points to a warehouse that does not exist and has options that
    // are not JSON, and station 3 has no options at all.
    i.pool().executar(
        "INSERT INTO postos (id, descricao, armazem_id, serie_prefixo, opcoes) VALUES (2, 'Mau', 77, 'M', "
        "'não json'), "
        "(3, 'Nulo', 1, '', NULL)");
    auto r = i.chamar("posto.obter");
    ASSERT_EQ(r["postos"].size(), 3u);
    EXPECT_EQ(r["postos"][0]["armazem"], "Principal");
    EXPECT_EQ(r["postos"][0]["opcoes"]["formato"], "ticket");
    // A broken row is still listed, with null for the warehouse name and for the unreadable
    // options, so one bad station does not stop the whole list.
    EXPECT_EQ(r["postos"][1], json({{"id", 2},
                                    {"descricao", "Mau"},
                                    {"armazem_id", 77},
                                    {"armazem", nullptr},
                                    {"serie_prefixo", "M"},
                                    {"opcoes", nullptr}}));
    EXPECT_TRUE(r["postos"][2]["opcoes"].is_null());
    // The current station has the same form as posto_json gives, without the warehouse name that
    // the list entries carry.
    EXPECT_EQ(r["atual"], posto_json(carregar_posto(i.estado(), 1)));
    EXPECT_EQ(r["atual"]["descricao"], "Posto#1");

    teste_cfg::entrar_como(i.estado(), "CAIXA", 2);
    EXPECT_EQ(i.chamar("posto.obter")["postos"].size(), 3u);  // a session is enough to read
    EXPECT_EQ(i.erro("posto.guardar", {{"descricao", "X"}, {"armazem_id", 1}}), teste_cfg::kSemPermissao);
    EXPECT_EQ(i.erro("posto.selecionar", {{"id", 1}}), teste_cfg::kSemPermissao);
    // With nobody signed in the error is about the session, not about the permission.
    definir_sessao(i.estado(), std::nullopt);
    EXPECT_EQ(i.erro("posto.obter"), teste_cfg::kSemSessao);
}

TEST(Posto, SelecionarGravaFicheiroEMudaOAtual) {
    InstalacaoAdmin i;
    const auto ficheiro = i.pasta() / kFicheiroPosto;
    i.pool().executar(
        "INSERT INTO postos (id, descricao, armazem_id, serie_prefixo) VALUES (2, 'Dois', 1, 'D')");

    // The station is looked up before anything is written, so a failed choice creates no file.
    EXPECT_EQ(i.erro("posto.selecionar", {{"id", 99}}), teste_cfg::kNaoEncontrado);
    EXPECT_FALSE(std::filesystem::exists(ficheiro));
    // Counted before the first successful selection, so that the check below can allow exactly one
    // new file.
    size_t ficheiros = teste::nomes_na_pasta(i.pasta()).size();

    auto r = i.chamar("posto.selecionar", {{"id", 2}});
    EXPECT_EQ(r, json({{"id", 2},
                       {"descricao", "Dois"},
                       {"armazem_id", 1},
                       {"serie_prefixo", "D"},
                       {"opcoes", nullptr}}));
    EXPECT_EQ(teste::ler_ficheiro(ficheiro), R"({"posto_id":2})");
    EXPECT_EQ(teste::nomes_na_pasta(i.pasta()).size(), ficheiros + 1);  // no temporary file left behind
    // The change takes effect at once in the running state, as well as in the file that
    // ler_posto_json reads.
    EXPECT_EQ(i.chamar("posto.obter")["atual"]["id"], 2);
    EXPECT_EQ(ler_posto_json(i.pasta()), 2);

    // A missing station leaves the file as it was.
    EXPECT_EQ(i.erro("posto.selecionar", {{"id", 99}}), teste_cfg::kNaoEncontrado);
    EXPECT_EQ(teste::ler_ficheiro(ficheiro), R"({"posto_id":2})");
    i.chamar("posto.selecionar", {{"id", 1}});
    EXPECT_EQ(teste::ler_ficheiro(ficheiro), R"({"posto_id":1})");
}

TEST(Posto, SelecionarDeOutroPostoSoVerifica) {
    InstalacaoAdmin i;
    i.pool().executar("INSERT INTO postos (id, descricao) VALUES (2, 'Dois')");
    // The request context has its own station and session, separate from those of the
    // installation.
    ContextoPedido ctx;
    ctx.posto = carregar_posto(i.estado(), 1);
    ctx.id_publico = "abc";
    {
        Sessao s;
        s.id = 1;
        // The permission list is the second part of the pair; the first is the level, which is not
        // set here.
        s.permissoes = carregar_permissoes(i.pool(), "ADMIN", std::nullopt).second;
        // The session is shared data guarded by its mutex. The inner block releases the lock
        // before the call below, which matters because std::mutex cannot be locked twice by the
        // same thread.
        std::lock_guard<std::mutex> l(ctx.sessao->m);
        ctx.sessao->sessao = s;
    }
    // The method answers with station 2, which shows that it exists, but the state stays on
    // station 1 and no file is written.
    auto r = executar_com_contexto(ctx, i.estado(), "posto.selecionar", {{"id", 2}});
    EXPECT_EQ(r["id"], 2);
    EXPECT_EQ(posto_atual(i.estado()).id, 1);
    EXPECT_FALSE(std::filesystem::exists(i.pasta() / kFicheiroPosto));
    // For such a request the current station is the one in its context: loading station 2 there
    // changes the answer, although the state still holds station 1.
    ctx.posto = carregar_posto(i.estado(), 2);
    EXPECT_EQ(executar_com_contexto(ctx, i.estado(), "posto.obter", nullptr)["atual"]["id"], 2);
}

TEST(Posto, FalhaAGravarODizComOCaminho) {
    teste::PastaTemporaria p;
    // This folder is never created, so the write has to fail.
    const auto pasta = p / "nao-existe";
    // The message must hold the full path of the file and the reason in words.
    EXPECT_EQ(
        teste::texto_erro([&] { gravar_posto_json(pasta, 3); }),
        "Não foi possível gravar " + (pasta / "posto.json").string() + ": o ficheiro ou a pasta não existe");
    // Replacing an existing file keeps it whole.
    gravar_posto_json(p.caminho(), 3);
    // Writes over the file just made for station 3; the content must be exactly the new one, with
    // nothing left of the old.
    gravar_posto_json(p.caminho(), 12);
    EXPECT_EQ(teste::ler_ficheiro(p / "posto.json"), R"({"posto_id":12})");
    EXPECT_THAT(teste::nomes_na_pasta(p.caminho()), testing::ElementsAre("posto.json"));  // no temporary file
}
