// The data changes that the migration scripts make on a database that already holds data: an older
// installation is reproduced by applying the first scripts only, rows are inserted, then the remaining
// scripts are applied.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "apoio/caminhos.hpp"
#include "apoio/linhas.hpp"
#include "schema/schema_apoio.hpp"

namespace vormali {
namespace {

using teste::BaseMigrada;
using teste::linhas_texto;
using ::testing::ElementsAreArray;

// Script 21: the four prices with VAT of existing articles, price x (100 + rate) / 100 rounded half away from
// zero.
TEST(SchemaMigracaoDados, PrecosComIvaDosArtigosExistentes) {
    BaseMigrada base(20);
    {
        auto c = base.conexao();
        c->executar_lote(
            "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, preco1, preco2, preco3, preco4) "
            "VALUES "
            "(1, 'A', '14 %', 1, 100000, 25, 0, -25),"
            "(2, 'B', '0 %', 2, 100000, 1, 99999, 0),"
            "(3, 'C', '7 %', 3, 50, 150, 7, 1),"
            "(4, 'D', '5 %', 4, 10, 30, 1, 9),"
            "(5, 'E', '1 %', 5, 50, 149, 151, 0);"
            // An article whose rate no longer exists counts the rate as 0.
            "PRAGMA foreign_keys = OFF;"
            "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, preco1) VALUES (6, 'F', 'sem "
            "taxa', 99, 1234);"
            "PRAGMA foreign_keys = ON;");
    }
    base.migrar_resto();
    auto c = base.conexao();
    EXPECT_THAT(linhas_texto(*c, "SELECT id, pvp1, pvp2, pvp3, pvp4 FROM artigos ORDER BY id"),
                ElementsAreArray<std::string>({
                    "1|114000|29|0|-29",   // 28.5 -> 29, -28.5 -> -29
                    "2|100000|1|99999|0",  // 0 %: equal to the price
                    "3|54|161|7|1",        // 53.5 -> 54, 160.5 -> 161, 7.49 -> 7, 1.07 -> 1
                    "4|11|32|1|9",         // 10.5 -> 11, 31.5 -> 32, 1.05 -> 1, 9.45 -> 9
                    "5|51|150|153|0",      // 50.5 -> 51, 150.49 -> 150, 152.51 -> 153
                    "6|1234|0|0|0",
                }));
    // Script 25 takes the change time of existing articles from their creation time.
    EXPECT_EQ(c->valor<int64_t>(
                  "SELECT COUNT(*) FROM artigos WHERE alterado_em IS NOT replace(criado_em, ' ', 'T')"),
              0);
}

// Script 2 gives existing stations the default options; script 25 the change time of existing entities.
TEST(SchemaMigracaoDados, PostosEEntidadesDaPrimeiraVersao) {
    BaseMigrada base(1);
    {
        auto c = base.conexao();
        c->executar_lote(
            "INSERT INTO postos (id, descricao) VALUES (2, 'Balcão');"
            "INSERT INTO entidades (id, nome, criado_em) VALUES (2, 'Cliente', '2020-05-06 07:08:09');");
    }
    base.migrar_resto();
    auto c = base.conexao();
    EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(DISTINCT opcoes) FROM postos WHERE opcoes IS NOT NULL"), 1);
    EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(*) FROM postos WHERE opcoes IS NULL"), 0);
    EXPECT_EQ(c->valor<std::string>("SELECT alterado_em FROM entidades WHERE id = 2"), "2020-05-06T07:08:09");
}

// Script 8: SAF-T source of imported documents, and the last date and name of existing series.
TEST(SchemaMigracaoDados, OrigemDosDocumentosEDatasDasSeries) {
    BaseMigrada base(7);
    {
        auto c = base.conexao();
        c->executar_lote(
            "INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'Ana', 'ana', 'x');"
            "INSERT INTO series (id, tipo_codigo, serie, ultimo_numero) VALUES (1, 'FT', '2026', 2), (2, "
            "'FR', 'X', 0);"
            "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
            "entidade_nome, entidade_nif, utilizador_id, importado) VALUES "
            "(1, 'FT', '2026', 1, 'FT 2026/1', '2026-03-05', '2026-03-05T10:00:00', 'C', '999999999', 1, 0),"
            "(2, 'FT', '2026', 2, 'FT 2026/2', '2026-03-01', '2026-03-01T10:00:00', 'C', '999999999', 1, 1),"
            "(3, 'FR', 'Y', 1, 'FR Y/1', '2026-04-01', '2026-04-01T10:00:00', 'C', '999999999', 1, 0);");
    }
    base.migrar_resto();
    auto c = base.conexao();
    EXPECT_THAT(linhas_texto(*c, "SELECT id, origem FROM documentos ORDER BY id"),
                ElementsAreArray<std::string>({"1|P", "2|I", "3|P"}));
    EXPECT_THAT(
        linhas_texto(*c, "SELECT id, descricao, data_ultimo, padrao, manual, fe_agt FROM series ORDER BY id"),
        ElementsAreArray<std::string>({"1|Série 2026|2026-03-05|0|0|0", "2|Série X|<NULL>|0|0|0"}));
}

// Script 9 takes the line repetition of each document type from the settings (1 when the setting is missing).
TEST(SchemaMigracaoDados, RepeticaoDeLinhasVemDaConfiguracao) {
    BaseMigrada base(8);
    base.conexao()->executar_lote(
        "UPDATE config SET valor = '0' WHERE chave = 'vendas.repetir_linhas';"
        "DELETE FROM config WHERE chave = 'compras.repetir_linhas';");
    base.migrar_resto();
    auto c = base.conexao();
    EXPECT_THAT(linhas_texto(*c,
                             "SELECT grupo, MIN(repetir_linhas), MAX(repetir_linhas) FROM tipos_documento "
                             "GROUP BY grupo ORDER BY grupo"),
                ElementsAreArray<std::string>({"COMPRAS|1|1", "STOCK|1|1", "VENDAS|0|0"}));
}

// Script 16: imported users who never signed in must change their password; managers with an own permission
// list keep the two operations their level used to grant.
TEST(SchemaMigracaoDados, UtilizadoresImportadosEPermissoesDosGestores) {
    BaseMigrada base(15);
    {
        auto c = base.conexao();
        c->executar_lote(
            "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil, permissoes, id_origem) VALUES "
            "(1, 'Importado novo', 'u1', 'x', 'CAIXA', NULL, '7'),"
            "(2, 'Importado que entrou', 'u2', 'x', 'CAIXA', NULL, '8'),"
            "(3, 'Local', 'u3', 'x', 'CAIXA', NULL, NULL),"
            "(4, 'Gestor com lista', 'u4', 'x', 'GESTOR', '[\"vendas.ver\", \"caixa.abrir\"]', NULL),"
            "(5, 'Gestor sem lista', 'u5', 'x', 'GESTOR', NULL, NULL),"
            "(6, 'Gestor lista inválida', 'u6', 'x', 'GESTOR', 'não é json', NULL),"
            "(7, 'Gestor objecto', 'u7', 'x', 'GESTOR', '{\"a\":1}', NULL),"
            "(8, 'Caixa com lista', 'u8', 'x', 'CAIXA', '[\"a\"]', NULL),"
            "(9, 'Gestor lista vazia', 'u9', 'x', 'GESTOR', '[]', NULL);"
            "INSERT INTO auditoria (utilizador_id, acao) VALUES (2, 'LOGIN'), (1, 'LOGOUT'), (3, 'LOGIN');");
    }
    base.migrar_resto();
    auto c = base.conexao();
    EXPECT_THAT(linhas_texto(
                    *c, "SELECT id, mudar_senha, IFNULL(permissoes, '<NULL>') FROM utilizadores ORDER BY id"),
                ElementsAreArray<std::string>({
                    "1|1|<NULL>",
                    "2|0|<NULL>",
                    "3|0|<NULL>",
                    "4|0|[\"vendas.ver\",\"caixa.abrir\",\"sistema.tabelas\",\"tesouraria.regularizar\"]",
                    "5|0|<NULL>",
                    "6|0|não é json",
                    "7|0|{\"a\":1}",
                    "8|0|[\"a\"]",
                    "9|0|[\"sistema.tabelas\",\"tesouraria.regularizar\"]",
                }));
}

// Rows that a user already has, or has changed, stay as they are when a later script adds its defaults.
TEST(SchemaMigracaoDados, ValoresDoUtilizadorFicamComoEstao) {
    BaseMigrada base(14);
    {
        auto c = base.conexao();
        c->executar_lote(
            "UPDATE config SET valor = 'Loja do Zé' WHERE chave = 'fe.produto';"
            "INSERT INTO config (chave, valor) VALUES ('seguranca.senha_min', '10'), ('api.porta', '9000'), "
            "('seguranca.dois_passos_internet', '1');"
            "INSERT INTO motivos_isencao (codigo, descricao) VALUES ('M21', 'Ensino (texto antigo)');"
            "INSERT INTO rh_rubricas (codigo, descricao, tipo, incide_inss, incide_irt, mapa, ordem) VALUES "
            "('019', 'Comissões', 'REMUNERACAO', 0, 0, 'premios', 50);"
            "INSERT INTO unidades (id, descricao, abreviatura) VALUES (7, 'Horas de trabalho', 'H'), (8, "
            "'Rolo', 'RL');"
            "UPDATE moedas SET cambio = 850 WHERE codigo = 'USD';"
            "UPDATE moedas SET cambio = 900 WHERE codigo = 'EUR';");
    }
    base.migrar_resto();
    auto c = base.conexao();
    EXPECT_THAT(
        linhas_texto(*c,
                     "SELECT chave, valor FROM config WHERE chave IN ('fe.produto', 'seguranca.senha_min', "
                     "'seguranca.tentativas', 'api.porta', 'api.ativo', 'seguranca.dois_passos_internet') "
                     "ORDER BY chave"),
        ElementsAreArray<std::string>({"api.ativo|0", "api.porta|9000", "fe.produto|Loja do Zé",
                                       "seguranca.dois_passos_internet|1", "seguranca.senha_min|10",
                                       "seguranca.tentativas|5"}));
    // Except the exemption reasons: script 49 holds them to the tax authority's published wording (a document
    // must carry the reason as the law words it).
    EXPECT_EQ(c->valor<std::string>("SELECT descricao FROM motivos_isencao WHERE codigo = 'M21'"),
              "Isento nos termos da alínea l) do nº1 do artigo 12.º do CIVA");
    EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(*) FROM motivos_isencao"), 39);
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM rh_rubricas WHERE codigo = '019'"),
                ElementsAreArray<std::string>({"019|Comissões|REMUNERACAO|0|0|0|premios|50"}));
    EXPECT_THAT(
        linhas_texto(*c, "SELECT id, abreviatura FROM unidades WHERE id > 6 ORDER BY id"),
        ElementsAreArray<std::string>({"7|H", "8|RL", "9|DIA", "10|MES", "11|PAR", "12|M2", "13|PCT"}));
    // Script 38 accepts dollars at the point of sale once their rate is set; no other currency changes.
    EXPECT_THAT(linhas_texto(*c, "SELECT codigo, pos FROM moedas WHERE pos = 1"),
                ElementsAreArray<std::string>({"USD|1"}));
}

// Script 15 renames the product sent to the e-invoicing service only while it still has the earlier name.
TEST(SchemaMigracaoDados, ProdutoDaFacturacaoElectronica) {
    BaseMigrada base(14);
    EXPECT_EQ(base.conexao()->valor<std::string>("SELECT valor FROM config WHERE chave = 'fe.produto'"),
              "Sardup");
    base.migrar_resto();
    EXPECT_EQ(base.conexao()->valor<std::string>("SELECT valor FROM config WHERE chave = 'fe.produto'"),
              "Vormali");
}

// Script 47 indexes the searchable text of the articles already there: description, reference, barcode and
// the text values of the sector data as they read, one per line; sector data that is not JSON adds nothing.
TEST(SchemaMigracaoDados, TextoPesquisavelDosArtigosExistentes) {
    BaseMigrada base(46);
    base.conexao()->executar_lote(
        "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, codigo_barras, atributos) VALUES "
        "(1, 'A1', 'Caderno', 1, '5601', '{\"autor\":\"Jos\\u00e9\",\"ano\":2021,\"ed\":\"K\"}'),"
        "(2, 'B2', 'Borracha', 1, NULL, NULL),"
        "(3, 'C3', 'Cola', 1, NULL, 'não é JSON');");
    base.migrar_resto();
    EXPECT_THAT(
        linhas_texto(*base.conexao(),
                     "SELECT rowid, replace(texto, char(10), '/') FROM artigos_pesquisa "
                     "ORDER BY rowid"),
        ElementsAreArray<std::string>({"1|Caderno/A1/5601/José/K", "2|Borracha/B2//", "3|Cola/C3//"}));
}

// Script 50: the running totals of the cash sessions that already exist, counted from their documents still
// valid; from then on the triggers keep them as documents are written and annulled.
TEST(SchemaMigracaoDados, TotaisDasSessoesDeCaixaExistentes) {
    BaseMigrada base(48);
    const char* documentos = R"(
INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'Gestor', 'gestor', 'x');
INSERT INTO caixa_sessoes (id, posto_id, utilizador_id, aberta_em) VALUES (1, 1, 1, '2026-03-10T08:00:00'),
                                                                         (2, 1, 1, '2026-03-11T08:00:00');
INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, entidade_nome,
                        entidade_nif, utilizador_id, total, caixa_sessao_id, estado) VALUES
    (1, 'FR', 'B', 1, 'FR B/1', '2026-03-10', '2026-03-10T10:00:00', 'C', '9', 1, 3000, 1, 'N'),
    (2, 'FR', 'B', 2, 'FR B/2', '2026-03-10', '2026-03-10T10:05:00', 'C', '9', 1, 700, 1, 'A'),
    (3, 'NC', 'B', 1, 'NC B/1', '2026-03-10', '2026-03-10T10:09:00', 'C', '9', 1, 1000, 1, 'N'),
    (4, 'RC', 'B', 1, 'RC B/1', '2026-03-10', '2026-03-10T10:10:00', 'C', '9', 1, 500, 1, 'N'),
    (5, 'FR', 'B', 3, 'FR B/3', '2026-03-11', '2026-03-11T10:00:00', 'C', '9', 1, 900, 2, 'N'),
    (6, 'FT', 'B', 1, 'FT B/1', '2026-03-11', '2026-03-11T10:00:00', 'C', '9', 1, 400, NULL, 'N');
INSERT INTO documento_linhas (documento_id, linha, referencia, descricao, quantidade, preco_unitario,
                              valor_liquido, valor_iva, total) VALUES
    (1, 1, 'A', 'Arroz', 1.5, 1000, 1500, 0, 1500), (1, 2, 'B', 'Bolo', 3, 500, 1500, 0, 1500),
    (2, 1, 'A', 'Arroz', 0.7, 1000, 700, 0, 700), (3, 1, 'A', 'Arroz', 1, 1000, 1000, 0, 1000),
    (5, 1, 'A', 'Arroz', 0.9, 1000, 900, 0, 900), (6, 1, 'A', 'Arroz', 0.4, 1000, 400, 0, 400);
INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor, moeda, valor_moeda, cambio) VALUES
    (1, 'NU', 2000, NULL, NULL, NULL), (1, 'NU', 1000, 'USD', 110, 9.0), (2, 'MB', 700, NULL, NULL, NULL),
    (3, 'NU', -1000, NULL, NULL, NULL), (4, 'MB', 500, NULL, NULL, NULL), (5, 'NU', 900, 'EUR', 1, NULL);
)";
    base.conexao()->executar_lote(documentos);
    base.migrar_resto();
    auto c = base.conexao();
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM caixa_totais ORDER BY sessao_id"),
                ElementsAreArray<std::string>({"1|2|3500", "2|1|900"}));
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM caixa_totais_modo ORDER BY sessao_id, modo_codigo"),
                ElementsAreArray<std::string>({"1|MB|500", "1|NU|2000", "2|NU|900"}));
    // A payment in a currency without its rate counts, in kwanzas, nothing.
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM caixa_totais_moeda ORDER BY sessao_id, moeda"),
                ElementsAreArray<std::string>({"1|USD|1|110|990.0", "2|EUR|1|1|0.0"}));
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM caixa_totais_artigo ORDER BY sessao_id, referencia"),
                ElementsAreArray<std::string>(
                    {"1|A|Arroz|1|1.5|1500", "1|B|Bolo|1|3.0|1500", "2|A|Arroz|1|0.9|900"}));
}

// Script 51 brings the exemption reasons to the tax authority's published list (code, reason, law): wrong
// wordings corrected, missing codes added; a code off the list stays only while an article or a document line
// names it.
TEST(SchemaMigracaoDados, MotivosDeIsencaoComoOsPublicaAAutoridadeTributaria) {
    BaseMigrada base(48);
    base.conexao()->executar_lote(
        "INSERT INTO motivos_isencao (codigo, descricao) VALUES ('M77', 'Importado, sem uso'), "
        "('M98', 'Importado, numa linha');"
        "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, motivo_isencao) VALUES "
        "(1, 'A', 'Isento antigo', 2, 'M99');"
        "INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'Ana', 'ana', 'x');"
        "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_nome, entidade_nif, utilizador_id) VALUES (1, 'FT', 'A', 1, 'FT A/1', '2026-03-05', "
        "'2026-03-05T10:00:00', 'C', '999999999', 1);"
        "INSERT INTO documento_linhas (documento_id, linha, referencia, descricao, quantidade, "
        "preco_unitario, taxa_iva_pct, motivo_isencao, valor_liquido, valor_iva, total) VALUES "
        "(1, 1, 'A', 'Isento antigo', 1, 100, 0, 'M98', 100, 0, 100);");
    base.migrar_resto();

    const json lista = json::parse(teste::ler_ficheiro(std::filesystem::path(VORMALI_FONTES) /
                                                       "tests/fixtures/saft-ao/TaxExemptions.json"));
    std::vector<std::string> esperado;
    for (const json& m : lista["data"]["TaxExemptions"]) {
        const json& t = m["TaxExemption"];
        esperado.push_back(t["TaxExemptionCode"].get<std::string>() + "|" +
                           t["TaxExemptionReason"].get<std::string>() + "|" + t["Law"].get<std::string>());
    }
    esperado.push_back("M98|Importado, numa linha|<NULL>");
    esperado.push_back("M99|Outros motivos de isenção|<NULL>");
    std::sort(esperado.begin(), esperado.end());
    EXPECT_THAT(
        linhas_texto(*base.conexao(), "SELECT codigo, descricao, lei FROM motivos_isencao ORDER BY codigo"),
        ElementsAreArray(esperado));
    EXPECT_EQ(esperado.size(), 41u);  // the 39 published codes and the two still named
}

// Script 52 dates and signs the cancellation of documents cancelled before it was kept, from the
// cancellation's own audit row (its detail is the number, ": " and the reason; another reason or action does
// not count); without one both stay empty, and a document that is not cancelled gets nothing. The
// cancellation of a signed document, dated so on an older copy brought up to date, is fixed from then on
// (script 57).
TEST(SchemaMigracaoDados, MomentoEUtilizadorDasAnulacoesAnteriores) {
    BaseMigrada base(51);
    base.conexao()->executar_lote(
        "INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'Ana', 'ana', 'x'), "
        "(2, 'Rui', 'rui', 'x');"
        "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_nome, entidade_nif, utilizador_id, estado, motivo_anulacao, hash) VALUES "
        "(1, 'FT', 'A', 1, 'FT A/1', '2026-03-05', '2026-03-05T10:00:00', 'C', '999999999', 1, 'A', "
        "'Engano', 'H1'),"
        "(2, 'FT', 'A', 10, 'FT A/10', '2026-03-05', '2026-03-05T10:05:00', 'C', '999999999', 1, 'A', "
        "'Engano', ''),"
        "(3, 'FT', 'A', 11, 'FT A/11', '2026-03-05', '2026-03-05T10:06:00', 'C', '999999999', 1, 'N', "
        "NULL, '');"
        "INSERT INTO auditoria (data_hora, utilizador_id, acao, detalhe) VALUES "
        "('2026-03-06 09:00:00', 1, 'ANULAR', 'FT A/1: Outro motivo'),"
        "('2026-03-07 11:30:00', 2, 'ANULAR', 'FT A/1: Engano'),"
        "('2026-03-07 12:00:00', 1, 'EMITIR', 'FT A/1: Engano'),"
        "('2026-03-08 08:00:00', 1, 'ANULAR', 'FT A/11: Engano');");
    base.migrar_resto();
    EXPECT_THAT(
        linhas_texto(*base.conexao(), "SELECT id, anulado_em, anulado_por FROM documentos ORDER BY id"),
        ElementsAreArray<std::string>({"1|2026-03-07T11:30:00|2", "2|<NULL>|<NULL>", "3|<NULL>|<NULL>"}));
    EXPECT_THAT(teste::erro_de(*base.conexao(), "UPDATE documentos SET anulado_por = 1 WHERE id = 1"),
                ::testing::HasSubstr("a anulação (momento, utilizador e motivo) só se escreve ao anular"));
}

// Script 59: a document stays invoiced ("F") only while an invoice or debit note in force names it as its
// origin; one marked by a guide or a pro-forma made from it, or by an invoice cancelled since, is open again.
TEST(SchemaMigracaoDados, FacturadoSoComFacturaEmVigor) {
    BaseMigrada base(58);
    std::string docs =
        "INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'Ana', 'ana', 'x');"
        "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_nome, entidade_nif, utilizador_id, estado, doc_origem_id) VALUES ";
    struct Doc {
        int id;
        const char* tipo;
        const char* estado;
        int origem;  // 0: none
    };
    bool primeiro = true;
    for (const Doc& d : {Doc{1, "PP", "F", 0}, Doc{2, "FT", "N", 1},                         // invoiced
                         Doc{3, "PP", "F", 0}, Doc{4, "FT", "A", 3},                         // cancelled
                         Doc{5, "OR", "F", 0}, Doc{6, "PP", "N", 5}, Doc{7, "GT", "N", 5},   // no invoice
                         Doc{8, "GT", "F", 0}, Doc{9, "FT", "A", 8}, Doc{10, "ND", "N", 8},  // a debit note
                         Doc{11, "VNE", "F", 0}, Doc{12, "FC", "N", 11}, Doc{13, "PP", "A", 0}}) {
        const std::string n = std::to_string(d.id);
        docs += std::string(primeiro ? "" : ", ") + "(" + n + ", '" + d.tipo + "', 'A', " + n + ", '" +
                d.tipo + " A/" + n + "', '2026-03-05', '2026-03-05T10:00:00', 'C', '999999999', 1, '" +
                d.estado + "', " + (d.origem ? std::to_string(d.origem) : "NULL") + ")";
        primeiro = false;
    }
    base.conexao()->executar_lote(docs);
    base.migrar_resto();
    EXPECT_THAT(
        linhas_texto(*base.conexao(),
                     "SELECT id, estado FROM documentos WHERE id IN (1, 3, 5, 8, 11, 13) ORDER BY id"),
        ElementsAreArray<std::string>({"1|F", "3|N", "5|N", "8|F", "11|F", "13|A"}));
}

// Script 60: each document records whether its customer was a State body; those issued before take their
// customer's mark as it stands, signed ones included (the backfill passes the protections of documents), and
// the record is fixed from then on.
TEST(SchemaMigracaoDados, DocumentosGuardamOClienteDoEstado) {
    BaseMigrada base(59);
    base.conexao()->executar_lote(
        "INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'Ana', 'ana', 'x');"
        "INSERT INTO entidades (id, tipo, nome, nif, estado) VALUES (10, 'C', 'Ministério', '5000999888', "
        "1), "
        "(11, 'C', 'Loja', '5000999777', 0);"
        "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_id, entidade_nome, entidade_nif, utilizador_id, hash) VALUES "
        "(1, 'FT', 'A', 1, 'FT A/1', '2026-03-05', '2026-03-05T10:00:00', 10, 'M', '5000999888', 1, 'H1'),"
        "(2, 'FT', 'A', 2, 'FT A/2', '2026-03-05', '2026-03-05T10:01:00', 11, 'L', '5000999777', 1, 'H2'),"
        "(3, 'PP', 'A', 1, 'PP A/1', '2026-03-05', '2026-03-05T10:02:00', 10, 'M', '5000999888', 1, ''),"
        "(4, 'GT', 'A', 1, 'GT A/1', '2026-03-05', '2026-03-05T10:03:00', NULL, 'E', '5000000000', 1, "
        "'H4');");
    base.migrar_resto();
    EXPECT_THAT(linhas_texto(*base.conexao(), "SELECT id, entidade_estado FROM documentos ORDER BY id"),
                ElementsAreArray<std::string>({"1|1", "2|0", "3|1", "4|0"}));
    for (const char* sql : {"UPDATE documentos SET entidade_estado = 0 WHERE id = 1",
                            "UPDATE documentos SET entidade_estado = 1 WHERE id = 2"})
        EXPECT_THAT(teste::erro_de(*base.conexao(), sql),
                    ::testing::HasSubstr("a indicação de cliente do Estado é a do momento da emissão"))
            << sql;
}

}  // namespace
}  // namespace vormali
