// The audit writer and the seal chain: the seal's exact input, sealing in order, the bookmark and break rows.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "auditoria/apoio_auditoria.hpp"
#include "auditoria/selo.hpp"
#include "core/cripto.hpp"
#include "core/texto.hpp"
#include "shell/arranque.hpp"

using namespace vormali;

namespace {

// Exercises sealing of the audit table on throwaway installations. Each row's seal is the
// lowercase hex SHA-256 of the previous row's seal and the row's own fields, so a seal depends on
// the rows before it. A pass of selar_auditoria fills in missing seals, returns how many it wrote,
// and leaves the newest as "id:seal" in config; a later pass compares that bookmark with the table
// and adds an AUDITORIA_QUEBRA row on a mismatch. The tests insert rows, run passes, tamper from a
// separate connection, then rebuild the chain independently. An absent bookmark reads as an empty
// string here.
std::string marcador(Pool& pool) {
    return pool.valor<std::string>("SELECT valor FROM config WHERE chave = 'auditoria.ultimo_selo'")
        .value_or("");
}

// COUNT(*) yields a row even when nothing matches, so the result can be dereferenced without a
// check.
int64_t quebras(Pool& pool) {
    return *pool.valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'AUDITORIA_QUEBRA'");
}

}  // namespace

TEST(SeloAuditoria, ExemploDaPrimeiraLinha) {
    teste::Instalacao inst;
    auto& pool = inst.pool();
    pool.executar(
        "INSERT INTO auditoria (id, data_hora, utilizador_id, acao, detalhe, posto_id) "
        "VALUES (1, '2025-01-01 10:00:00', 1, 'LOGIN', 'abc', 1)");
    // The result is the number of rows sealed in this pass, not the id of the last one.
    EXPECT_EQ(selar_auditoria(pool), 1);
    EXPECT_EQ(teste::selo_de(pool, 1), "3a721d66ab0bb44e741bbc8120dda5d991db7fcb5880100460fe3a40cb1c6b16");
    EXPECT_EQ(marcador(pool), "1:3a721d66ab0bb44e741bbc8120dda5d991db7fcb5880100460fe3a40cb1c6b16");
    // Nothing left: a second pass seals nothing and keeps the bookmark.
    EXPECT_EQ(selar_auditoria(pool), 0);
    EXPECT_EQ(marcador(pool), "1:3a721d66ab0bb44e741bbc8120dda5d991db7fcb5880100460fe3a40cb1c6b16");
}

TEST(SeloAuditoria, LogVazioNaoEscreveMarcador) {
    teste::Instalacao inst;
    EXPECT_EQ(selar_auditoria(inst.pool()), 0);
    EXPECT_EQ(marcador(inst.pool()), "");
}

TEST(SeloAuditoria, NuloETextoVazioDaoOMesmoSeloEInteirosNegativosEntramComSinal) {
    teste::Instalacao inst;
    auto& pool = inst.pool();
    pool.executar(
        "INSERT INTO auditoria (id, data_hora, utilizador_id, acao, detalhe, entidade, posto_id) "
        "VALUES (1, '2025-01-01 10:00:00', -7, 'X', '', NULL, -1)");
    selar_auditoria(pool);
    // Twelve parts are joined by eleven 0x1f separators: the previous seal (empty for the first
    // row), then id to origem. After X come five separators in a row, because detalhe, entidade,
    // registo_id, antes and depois are all empty; the last one follows -1, and the NULL origem
    // adds nothing after it. The literal is split after "1\x1f" because a hex escape would
    // otherwise swallow the digits of 2025.
    std::string esperado = hex_minusculo(sha256(
        std::string("\x1f") + "1\x1f" + "2025-01-01 10:00:00\x1f-7\x1fX\x1f" + "\x1f\x1f\x1f\x1f\x1f-1\x1f"));
    EXPECT_EQ(teste::selo_de(pool, 1), esperado);
}

TEST(SeloAuditoria, CadeiaEncadeadaEmOrdemENovaPassagemContinua) {
    teste::Instalacao inst;
    auto& pool = inst.pool();
    for (int i = 0; i < 3; ++i)
        teste::linha_simples(pool, "A", "linha " + std::to_string(i));
    EXPECT_EQ(selar_auditoria(pool), 3);
    teste::linha_simples(pool, "A", "linha 3");
    // Only the new row is counted, and its seal must start from row 3's stored seal, so the chain
    // carries on across passes.
    EXPECT_EQ(selar_auditoria(pool), 1);

    auto linhas =
        pool.linhas("SELECT id, data_hora, utilizador_id, acao, detalhe, selo FROM auditoria ORDER BY id");
    // Starts empty because the first row has no predecessor; each turn then hands its seal to the
    // next, which is why the query must be ordered by id.
    std::string anterior;
    for (const auto& l : linhas) {
        // "1" is the user id and "A" the action, kept as separate literals so that the hex escape
        // before them doesn't absorb them. The six closing separators follow detalhe and the five
        // empty fields up to posto_id; origem is empty too and ends the input.
        std::string dados = anterior + "\x1f" + std::to_string(l["id"].get<int64_t>()) + "\x1f" +
                            l["data_hora"].get<std::string>() +
                            "\x1f"
                            "1"
                            "\x1f"
                            "A\x1f" +
                            l["detalhe"].get<std::string>() + "\x1f\x1f\x1f\x1f\x1f\x1f";
        EXPECT_EQ(l["selo"], hex_minusculo(sha256(dados))) << l.dump();
        anterior = l["selo"];
    }
    EXPECT_EQ(marcador(pool), "4:" + anterior);
}

TEST(SeloAuditoria, RegistarAuditoriaGuardaJsonCompactoESela) {
    teste::Instalacao inst;
    auto& pool = inst.pool();
    LinhaAuditoria l;
    l.utilizador_id = 3;
    l.acao = "ALTERAR";
    l.detalhe = "Artigo «Arroz» (n.º 12): descrição";
    l.entidade = "artigos";
    l.registo_id = "12";
    l.antes = json{{"descricao", "Arroz"}, {"b", 1}};
    l.depois = json{{"descricao", "Arroz agulha"}, {"b", 2}};
    l.posto_id = 1;
    l.origem = "local";
    // No call to selar_auditoria follows, so the seal checked below has to come from
    // registar_auditoria itself.
    EXPECT_EQ(registar_auditoria(pool, l), 1);
    auto r = *pool.linha("SELECT * FROM auditoria");
    // Keys come back sorted and without spaces: "descricao" was given first, yet "b" is stored
    // first. The seal covers this text, so a different key order would give a different seal.
    EXPECT_EQ(r["antes"], R"({"b":1,"descricao":"Arroz"})");
    EXPECT_EQ(r["depois"], R"({"b":2,"descricao":"Arroz agulha"})");
    EXPECT_EQ(r["origem"], "local");
    EXPECT_EQ(r["registo_id"], "12");
    EXPECT_TRUE(r["selo"].is_string());
}

TEST(SeloAuditoria, QuebrasDoMarcador) {
    struct Caso {
        const char* nome;
        const char* mexer;  // run from outside after rows 1..5 are sealed
        const char* id_na_mensagem;
        int64_t selada_antes;  // the row the break row is chained to
    };
    const Caso casos[] = {
        {"linhas finais apagadas", "DELETE FROM auditoria WHERE id IN (4, 5)", "5", 3},
        {"selo da marcada anulado", "UPDATE auditoria SET selo = NULL WHERE id = 5", "5", 4},
        {"marcador com id ilegivel",
         "UPDATE config SET valor = 'abc:' || substr(valor, instr(valor, ':') + 1) "
         "WHERE chave = 'auditoria.ultimo_selo'",
         "abc", 5},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        teste::Instalacao inst;
        auto& pool = inst.pool();
        for (int i = 0; i < 5; ++i)
            teste::linha_simples(pool, "A", "x");
        selar_auditoria(pool);
        teste::conexao_de_fora(inst)->executar_lote(caso.mexer);

        // The break row always counts as one. Clearing the seal of row 5 leaves that row to be
        // sealed again as well, giving 2; in the other cases the remaining rows still have their
        // seals, giving 1.
        EXPECT_EQ(selar_auditoria(pool), 1 + (std::string(caso.nome) == "selo da marcada anulado" ? 1 : 0));
        auto q = *pool.linha("SELECT * FROM auditoria WHERE acao = 'AUDITORIA_QUEBRA'");
        EXPECT_EQ(q["detalhe"],
                  std::string("O registo de auditoria foi mexido fora do Vormali: a linha n.º ") +
                      caso.id_na_mensagem + ", a última selada, foi apagada ou alterada.");
        EXPECT_TRUE(q["utilizador_id"].is_null());
        EXPECT_TRUE(q["origem"].is_null());
        // The break row is sealed and the bookmark moved onto the newest row: the next pass records nothing.
        auto ultimo = *pool.valor<int64_t>("SELECT MAX(id) FROM auditoria");
        EXPECT_EQ(marcador(pool), std::to_string(ultimo) + ":" + teste::selo_de(pool, ultimo));
        EXPECT_EQ(selar_auditoria(pool), 0);
        EXPECT_EQ(quebras(pool), 1);
        if (caso.selada_antes == 3) {
            // Chained to the newest sealed row left (3).
            auto st = inst.pool().obter();
            // These are the eleven fields the seal covers, in hashing order, with selo itself left
            // out.
            auto i = st->preparar(
                "SELECT id, data_hora, utilizador_id, acao, detalhe, entidade, registo_id, antes, depois, "
                "posto_id, "
                "origem FROM auditoria WHERE acao = 'AUDITORIA_QUEBRA'");
            ASSERT_TRUE(i.passo());
            EXPECT_EQ(selo_linha(teste::selo_de(pool, 3), i), q["selo"]);
        }
    }
}

// The bookmark check looks at the stored seal, not at a recomputed one. Editing detalhe leaves
// selo as it was, so the bookmark still matches and no break row is added.
TEST(SeloAuditoria, DetalheEditadoNaMarcadaNaoEQuebraDoMarcador) {
    teste::Instalacao inst;
    auto& pool = inst.pool();
    teste::linha_simples(pool, "A", "x");
    selar_auditoria(pool);
    teste::conexao_de_fora(inst)->executar("UPDATE auditoria SET detalhe = 'y' WHERE id = 1");
    EXPECT_EQ(selar_auditoria(pool), 0);
    EXPECT_EQ(quebras(pool), 0);
}

TEST(SeloAuditoria, PassagensConcorrentesSelamCadaLinhaUmaVez) {
    teste::Instalacao inst;
    auto& pool = inst.pool();
    std::vector<std::thread> fios;
    for (int t = 0; t < 6; ++t) {
        fios.emplace_back([&pool, t] {
            for (int i = 0; i < 15; ++i) {
                teste::linha_simples(pool, "A", std::to_string(t) + "/" + std::to_string(i));
                // Each thread seals after its own insert, so whichever pass gets there first, none
                // of the 90 rows (6 threads of 15) may be left unsealed after the joins.
                selar_auditoria(pool);
            }
        });
    }
    for (auto& f : fios)
        f.join();
    EXPECT_EQ(*pool.valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE selo IS NULL"), 0);
    EXPECT_EQ(quebras(pool), 0);
    // Every seal fits the chain.
    auto c = pool.obter();
    auto st = c->preparar("SELECT * FROM auditoria ORDER BY id");
    std::string anterior;
    while (st.passo()) {
        std::string s = selo_linha(anterior, st);
        // Reads the stored seal by position, so selo must stay the last column of the table.
        ASSERT_EQ(st.texto(st.colunas() - 1), s);
        anterior = s;
    }
}

TEST(SeloAuditoria, LinhasSemSeloSaoSeladasAoArrancar) {
    teste::PastaTemporaria pasta;
    {
        // The file name must be the one arrancar opens in this folder, or the row inserted here
        // wouldn't be found after start-up. The inner block drops this pool before that happens.
        auto pool = abrir_base_dados(pasta / "sardup.db");
        pool->executar("INSERT INTO auditoria (utilizador_id, acao, detalhe) VALUES (1, 'A', 'x')");
        // Opening the database alone seals nothing: that is a step of the start-up.
        pool = abrir_base_dados(pasta / "sardup.db");
        EXPECT_TRUE(teste::selo_de(*pool, 1).empty());
    }
    auto e = arrancar({.pasta_dados = pasta.caminho()});
    // A SHA-256 digest is 32 bytes, hence 64 hex digits.
    EXPECT_EQ(teste::selo_de(*e->pool, 1).size(), 64u);
}
