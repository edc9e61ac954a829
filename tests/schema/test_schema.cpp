// The schema that the 70 embedded migration scripts give a new database: the migration record, the catalogue
// (tables, view, triggers, indices, column order of the most extended tables) and the seed rows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "apoio/linhas.hpp"
#include "core/migracoes.hpp"
#include "core/ordem_nomes.hpp"
#include "schema/schema_apoio.hpp"

namespace vormali {
namespace {

using teste::BaseMigrada;
using teste::linhas_texto;
using teste::textos;
using ::testing::ElementsAreArray;

std::vector<std::string> colunas(Conexao& c, const std::string& tabela) {
    return textos(c, "SELECT name FROM pragma_table_info('" + tabela + "') ORDER BY cid");
}

// Shares one migrated database between the tests of this suite, because running 70 scripts for
// each test would repeat the same work. Sharing holds only while every test just reads: the bodies
// below run nothing but SELECTs, so they can run alone or in any order. A test that inserts,
// updates or deletes would change the seed rows and counts its neighbours expect, and needs a
// database of its own.
class SchemaNovo : public ::testing::Test {
  protected:
    // GoogleTest calls this once, before the first test of the suite. Nothing else here prepares
    // the database, so the constructed object has to hold the finished schema and the seed rows by
    // the time the first test asks for a connection.
    static void SetUpTestSuite() { base_ = new BaseMigrada(); }
    // Called once after the last test of the suite. Each test keeps its connection in a local
    // variable, which has gone out of scope by the time the database object is deleted.
    static void TearDownTestSuite() {
        delete base_;
        // With --gtest_repeat the suite is set up and torn down again in the same process;
        // clearing the pointer keeps it from naming a deleted object between two rounds.
        base_ = nullptr;
    }
    // Owned by the pair of functions above through new and delete. It is static because GoogleTest
    // builds a fresh SchemaNovo object for every test, so an ordinary member would not survive
    // from one test to the next.
    static BaseMigrada* base_;
};
// A static data member that is not inline needs one definition outside its class. It starts null
// and gets its value only in SetUpTestSuite, so it must not be used from code that runs earlier,
// such as the initialiser of another static object.
BaseMigrada* SchemaNovo::base_ = nullptr;

// Checks one list of descriptions against two sources: the rows the migration run wrote to
// registo_migracoes, and the scripts embedded in the program. Agreement on both sides means that
// every embedded script was applied, was recorded under its own number and was marked successful.
// A new script needs its description added at the end of the list; the figure 70 in the test's
// name is not computed, so it has to be changed by hand.
TEST_F(SchemaNovo, RegistoTemOs70ScriptsComAsDescricoesGuardadas) {
    // The position is the version: element 0 is version 1 and element 69 is version 70.
    // Descriptions do not identify a script, since "indices" stands for both version 13 and
    // version 28, so the order carries the meaning. Putting an entry anywhere but at the end
    // shifts the number of every later one, and both comparisons below then fail from that point
    // on.
    const std::vector<std::string> descricoes = {"init",
                                                 "pos paridade",
                                                 "gc paridade",
                                                 "importacao",
                                                 "rh oficina",
                                                 "lotes kits moedas",
                                                 "compras saft",
                                                 "gc restante",
                                                 "parametrizacao",
                                                 "facturacao electronica",
                                                 "importacao rh oficina lotes",
                                                 "importacao completa",
                                                 "indices",
                                                 "promocoes",
                                                 "vormali",
                                                 "utilizadores permissoes",
                                                 "ordenacao recentes",
                                                 "proteccao documentos",
                                                 "versao chave",
                                                 "fecho caixa",
                                                 "precos com iva",
                                                 "codigos balanca",
                                                 "promocoes cupoes",
                                                 "fidelizacao",
                                                 "api",
                                                 "webhooks",
                                                 "comissoes",
                                                 "indices",
                                                 "ramos",
                                                 "avencas",
                                                 "fotos",
                                                 "pagamentos moeda",
                                                 "dois passos",
                                                 "avisos reservas",
                                                 "utilizador loja",
                                                 "perfil utilizador",
                                                 "auditoria seria",
                                                 "moedas pos",
                                                 "tipo inventario",
                                                 "retencao entidade",
                                                 "dados pessoais entidades",
                                                 "motivos isencao agt",
                                                 "escola",
                                                 "caixa vales",
                                                 "vendedor habitual",
                                                 "equipa gerida",
                                                 "pesquisa artigos",
                                                 "saldos stock",
                                                 "idempotencia corpo",
                                                 "totais caixa",
                                                 "motivos isencao publicados",
                                                 "anulacao momento utilizador",
                                                 "acessos aparelho",
                                                 "resumo vendas",
                                                 "indices parciais documentos",
                                                 "resumo iva documentos",
                                                 "anulacao protegida",
                                                 "registo api vezes",
                                                 "importado fixo anulacao completa",
                                                 "documento cliente estado",
                                                 "proteccao substituicao",
                                                 "precos escritos com iva",
                                                 "motivo anulacao visivel",
                                                 "pedidos rede",
                                                 "indices lista documentos",
                                                 "motivo marcas isoladas",
                                                 "lista por periodo registo pedidos",
                                                 "conta pagamentos chaves ordem",
                                                 "pedidos rede por id",
                                                 "vencimento so orcamentos"};
    // Holds the record rows in the form linhas_texto gives them: the columns of one row joined by
    // a vertical bar.
    std::vector<std::string> esperado;
    // Adds 1 because versions count from 1 while the vector counts from 0. For i = 0 the line is
    // "1|init|1", and for i = 69 it is "70|vencimento so orcamentos|1". The closing 1 is the
    // success column, so a script recorded as failed differs from its expected line in the last
    // field.
    for (size_t i = 0; i < descricoes.size(); ++i)
        esperado.push_back(std::to_string(i + 1) + "|" + descricoes[i] + "|1");

    // The connection stays in a local variable for the whole test, because the helpers take it by
    // reference through *c.
    auto c = base_->conexao();
    // ElementsAreArray compares by position and also requires equal length, so the query needs its
    // ORDER BY, and a missing or surplus record fails as surely as a changed one. The columns are
    // named one by one, which keeps any other column of the record table out of the comparison.
    EXPECT_THAT(
        linhas_texto(*c, "SELECT version, description, success FROM registo_migracoes ORDER BY version"),
        ElementsAreArray(esperado));

    // The second source, read straight from the program without touching the database. It
    // separates two kinds of failure: if only the check above fails, the run or its record is at
    // fault; if this one fails too, the embedded list itself has changed.
    const auto& embutidas = migracoes_embutidas();
    // ASSERT rather than EXPECT, because the loop below runs to embutidas.size() and uses the same
    // index on descricoes. With 71 scripts and 70 descriptions, going on would read
    // descricoes[70], past the end of the vector. ASSERT leaves the test at once when the sizes
    // differ.
    ASSERT_EQ(embutidas.size(), descricoes.size());
    // Goes by position, so it also proves that the embedded scripts are listed in version order,
    // not merely that each of them is present.
    for (size_t i = 0; i < embutidas.size(); ++i) {
        // Versions have to run 1, 2, 3 and so on without a gap or a repeat: the script at index 12
        // must carry version 13. The cast turns the unsigned size_t into a signed 64-bit value, so
        // the expected side is not an unsigned number.
        EXPECT_EQ(embutidas[i].versao, static_cast<int64_t>(i + 1));
        // EXPECT lets the loop go on after a mismatch, so one run reports every description that
        // differs instead of only the first.
        EXPECT_EQ(embutidas[i].descricao, descricoes[i]);
    }
}

// Pins the names of all the tables, views, triggers and indices, read from SQLite's own catalogue.
// Because the lists are exact, an object that a script forgets to drop is caught just like one it
// forgets to create. Dropping a table in SQLite also drops its triggers and indices, so a script
// that rebuilds a table has to create them again; one left behind appears here as a missing name.
// Only names are compared, so a trigger with the same name and a different body still passes.
TEST_F(SchemaNovo, CatalogoTem100TabelasUmaVista68GatilhosE75Indices) {
    auto c = base_->conexao();
    // sqlite_master holds one row per object, with its kind in type. The LIKE filter removes what
    // SQLite makes for itself, such as sqlite_sequence or the sqlite_autoindex_ entries behind
    // PRIMARY KEY and UNIQUE constraints, so only named objects remain. The migration record is
    // left out because the test above covers it, which means the database holds one table more
    // than the 100 counted here. Names sort by byte value, where the underscore precedes the
    // lowercase letters: artigo_fotos comes before artigos.
    const char* sql =
        "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
        "AND name <> 'registo_migracoes' ORDER BY name";
    // Runs the same query for one kind of object and returns the names in sorted order. It
    // captures c and sql by reference, so it is usable only inside this test. Each call prepares
    // and runs the statement afresh, and therefore two calls for the same kind read the catalogue
    // twice. A kind with no objects gives an empty vector.
    auto nomes = [&](const char* tipo) {
        std::vector<std::string> r;
        auto st = c->preparar(sql);
        // The two numberings differ: SQL parameters count from 1, as here, while result columns
        // count from 0, as in texto(0) below. The bound text must be one of the words SQLite
        // itself uses in type: table, view, trigger or index.
        st.ligar(1, tipo);
        // Each step moves to the next row, and the loop ends when no row is left. The name has to
        // be read before the next step, so it is copied into the vector at once.
        while (st.passo())
            r.push_back(st.texto(0));
        return r;
    };

    // A virtual table counts as a table in the catalogue, and so do the tables that support it.
    // artigos_pesquisa is followed by five such names, ending in _config, _content, _data,
    // _docsize and _idx, which is the set SQLite's FTS5 module creates for a full-text index. No
    // script needs to name these five, yet they belong to the total of 100; a change in how that
    // index is declared can alter the set and with it the count.
    EXPECT_THAT(nomes("table"), ElementsAreArray<std::string>({"acessos",
                                                               "agt_chaves",
                                                               "anos_lectivos",
                                                               "api_chaves",
                                                               "api_entregas",
                                                               "api_eventos",
                                                               "api_idempotencia",
                                                               "api_pedidos",
                                                               "api_webhooks",
                                                               "armazens",
                                                               "artigo_codigos",
                                                               "artigo_componentes",
                                                               "artigo_fotos",
                                                               "artigos",
                                                               "artigos_ordem",
                                                               "artigos_pesquisa",
                                                               "artigos_pesquisa_config",
                                                               "artigos_pesquisa_content",
                                                               "artigos_pesquisa_data",
                                                               "artigos_pesquisa_docsize",
                                                               "artigos_pesquisa_idx",
                                                               "auditoria",
                                                               "avenca_emissoes",
                                                               "avenca_linhas",
                                                               "avencas",
                                                               "caixa_movimento_linhas",
                                                               "caixa_movimentos",
                                                               "caixa_sessoes",
                                                               "caixa_totais",
                                                               "caixa_totais_artigo",
                                                               "caixa_totais_modo",
                                                               "caixa_totais_moeda",
                                                               "cc_regularizacao_docs",
                                                               "cc_regularizacoes",
                                                               "centros_custo",
                                                               "comissao_taxas",
                                                               "config",
                                                               "contas",
                                                               "credito_devolucoes",
                                                               "credito_utilizacoes",
                                                               "cupoes",
                                                               "documento_custos",
                                                               "documento_linhas",
                                                               "documento_pagamentos",
                                                               "documento_resumo_iva",
                                                               "documento_retencoes",
                                                               "documentos",
                                                               "empresa",
                                                               "entidade_enderecos",
                                                               "entidades",
                                                               "entidades_ordem",
                                                               "familias",
                                                               "fe_envios",
                                                               "fidelizacao_movimentos",
                                                               "funcionarios",
                                                               "importacoes",
                                                               "lote_movimentos",
                                                               "lotes",
                                                               "matriculas",
                                                               "modos_pagamento",
                                                               "moedas",
                                                               "motivos_isencao",
                                                               "movimentos_stock",
                                                               "movimentos_tesouraria",
                                                               "of_ordem_linhas",
                                                               "of_ordens",
                                                               "of_viaturas",
                                                               "pedidos_rede",
                                                               "pedidos_rede_textos",
                                                               "perfis",
                                                               "postos",
                                                               "prazos_pagamento",
                                                               "promocao_regras",
                                                               "recibo_documentos",
                                                               "retencoes",
                                                               "rh_adiantamentos",
                                                               "rh_agregado",
                                                               "rh_alteracoes",
                                                               "rh_categorias",
                                                               "rh_departamentos",
                                                               "rh_ferias",
                                                               "rh_funcoes",
                                                               "rh_honorarios",
                                                               "rh_irt_escaloes",
                                                               "rh_prestacoes",
                                                               "rh_processamentos",
                                                               "rh_recibo_linhas",
                                                               "rh_recibos",
                                                               "rh_rubricas",
                                                               "series",
                                                               "stock",
                                                               "subfamilias",
                                                               "taxas_iva",
                                                               "tipos_custo",
                                                               "tipos_documento",
                                                               "turmas",
                                                               "unidades",
                                                               "utilizadores",
                                                               "vendas_resumo_mes",
                                                               "vendas_suspensas"}));
    // The exact list above already fixes the length. This line states the figure from the test's
    // name, so that someone who adds a table sees at once that the name, the list and the number
    // must change together. The u suffix makes the literal unsigned, like the value size()
    // returns.
    EXPECT_EQ(nomes("table").size(), 100u);

    // The only view in the schema. Its columns are checked separately, together with those of the
    // tables that later scripts extended.
    EXPECT_THAT(nomes("view"), ElementsAreArray<std::string>({"vw_fluxo"}));

    // There are 68 names here, and the exact comparison is what holds that number, since no
    // separate count follows as there is for tables and indices. Sorting puts the two auditoria_
    // names ahead of the rest, which all begin with trg_. A new trigger goes in its sorted place,
    // not at the end: trg_doc_anulado, for example, follows trg_doc_anulacao_fixa because c sorts
    // before d.
    EXPECT_THAT(nomes("trigger"), ElementsAreArray<std::string>({"auditoria_nao_se_altera",
                                                                 "auditoria_nao_se_apaga",
                                                                 "trg_artigos_alterado",
                                                                 "trg_artigos_criado",
                                                                 "trg_artigos_ordem_apagado",
                                                                 "trg_artigos_ordem_nome",
                                                                 "trg_artigos_ordem_novo",
                                                                 "trg_artigos_pesquisa_alterado",
                                                                 "trg_artigos_pesquisa_apagado",
                                                                 "trg_artigos_pesquisa_criado",
                                                                 "trg_caixa_totais_doc_del",
                                                                 "trg_caixa_totais_doc_entra",
                                                                 "trg_caixa_totais_doc_ins",
                                                                 "trg_caixa_totais_doc_sai",
                                                                 "trg_caixa_totais_linha_del",
                                                                 "trg_caixa_totais_linha_ins",
                                                                 "trg_caixa_totais_linha_upd_entra",
                                                                 "trg_caixa_totais_linha_upd_sai",
                                                                 "trg_caixa_totais_pag_del",
                                                                 "trg_caixa_totais_pag_ins",
                                                                 "trg_caixa_totais_pag_upd_entra",
                                                                 "trg_caixa_totais_pag_upd_sai",
                                                                 "trg_doc_anulacao_completa",
                                                                 "trg_doc_anulacao_fixa",
                                                                 "trg_doc_anulado",
                                                                 "trg_doc_assinado_del",
                                                                 "trg_doc_assinado_ids",
                                                                 "trg_doc_assinado_upd",
                                                                 "trg_doc_entidade_estado_fixo",
                                                                 "trg_doc_hash_versao",
                                                                 "trg_doc_importado_fixo",
                                                                 "trg_doc_substituir_ins",
                                                                 "trg_doc_substituir_upd",
                                                                 "trg_entidades_alterada",
                                                                 "trg_entidades_criada",
                                                                 "trg_entidades_ordem_apagada",
                                                                 "trg_entidades_ordem_nome",
                                                                 "trg_entidades_ordem_nova",
                                                                 "trg_evento_anulacao",
                                                                 "trg_evento_artigo",
                                                                 "trg_evento_artigo_novo",
                                                                 "trg_evento_documento",
                                                                 "trg_evento_reserva_estado",
                                                                 "trg_evento_reserva_linha",
                                                                 "trg_evento_stock",
                                                                 "trg_linha_assinada_del",
                                                                 "trg_linha_assinada_upd",
                                                                 "trg_linha_substituir_ins",
                                                                 "trg_linha_substituir_upd",
                                                                 "trg_pagamento_assinado_del",
                                                                 "trg_pagamento_assinado_upd",
                                                                 "trg_pagamento_substituir_ins",
                                                                 "trg_pagamento_substituir_upd",
                                                                 "trg_resumo_iva_linha_del",
                                                                 "trg_resumo_iva_linha_ins",
                                                                 "trg_resumo_iva_linha_upd",
                                                                 "trg_serie_del",
                                                                 "trg_serie_recuar",
                                                                 "trg_tipo_assinado_fixo",
                                                                 "trg_tipo_assinado_substituir",
                                                                 "trg_vendas_resumo_doc_del",
                                                                 "trg_vendas_resumo_doc_ins",
                                                                 "trg_vendas_resumo_doc_upd_antes",
                                                                 "trg_vendas_resumo_doc_upd_depois",
                                                                 "trg_vendas_resumo_linha_del",
                                                                 "trg_vendas_resumo_linha_ins",
                                                                 "trg_vendas_resumo_linha_upd_antes",
                                                                 "trg_vendas_resumo_linha_upd_depois"}));

    // Covers only indices created by name; those SQLite builds for PRIMARY KEY and UNIQUE
    // constraints are filtered out by the query. Neither the indexed columns nor any WHERE clause
    // is compared here, so an index can change its definition and still pass. Sorted order again
    // decides the place: idx_doc_vendedor comes before idx_docs_api_chave, because the underscore
    // sorts before the letter s.
    EXPECT_THAT(nomes("index"), ElementsAreArray<std::string>({"idx_acessos_data",
                                                               "idx_acessos_utilizador",
                                                               "idx_api_entregas_estado",
                                                               "idx_api_entregas_evento",
                                                               "idx_api_eventos_distr",
                                                               "idx_api_eventos_pend",
                                                               "idx_api_pedidos_chave",
                                                               "idx_api_pedidos_data",
                                                               "idx_artigo_codigos_artigo",
                                                               "idx_artigos_alterado",
                                                               "idx_artigos_balanca",
                                                               "idx_artigos_cobar",
                                                               "idx_artigos_desc",
                                                               "idx_artigos_ordem_chave",
                                                               "idx_artigos_origem",
                                                               "idx_auditoria_acao",
                                                               "idx_auditoria_data",
                                                               "idx_auditoria_ficha",
                                                               "idx_auditoria_utilizador",
                                                               "idx_avenca_linhas",
                                                               "idx_avencas_proxima",
                                                               "idx_caixa_aberta",
                                                               "idx_caixa_mov_sessao",
                                                               "idx_caixa_movimento_linhas",
                                                               "idx_cred_util_cred",
                                                               "idx_cred_util_doc",
                                                               "idx_doc_caixa_sessao",
                                                               "idx_doc_pag_doc",
                                                               "idx_doc_pendentes",
                                                               "idx_doc_ret_doc",
                                                               "idx_doc_tipo_data",
                                                               "idx_doc_vendedor",
                                                               "idx_docs_api_chave",
                                                               "idx_docs_data",
                                                               "idx_docs_data_hora",
                                                               "idx_docs_entidade_data_hora",
                                                               "idx_docs_estado_data_hora",
                                                               "idx_docs_fora_da_data_por_data",
                                                               "idx_docs_fora_da_data_por_momento",
                                                               "idx_docs_orcamentos_vencimento",
                                                               "idx_docs_origem",
                                                               "idx_docs_textos_barra",
                                                               "idx_docs_tipo_data_hora",
                                                               "idx_entidades_alterado",
                                                               "idx_entidades_nome",
                                                               "idx_entidades_ordem_chave",
                                                               "idx_entidades_origem",
                                                               "idx_fe_estado",
                                                               "idx_fidelizacao_documento",
                                                               "idx_fidelizacao_entidade",
                                                               "idx_func_origem",
                                                               "idx_linhas_artigo",
                                                               "idx_linhas_doc",
                                                               "idx_lote_mov_doc",
                                                               "idx_lote_mov_lote",
                                                               "idx_lotes_validade",
                                                               "idx_matricula_ano",
                                                               "idx_matriculas_turma",
                                                               "idx_mov_tes_conta",
                                                               "idx_mov_tes_data",
                                                               "idx_mov_tes_origem",
                                                               "idx_movstock_artigo",
                                                               "idx_movstock_doc",
                                                               "idx_movstock_par",
                                                               "idx_of_ordem_linhas",
                                                               "idx_of_viat_mat",
                                                               "idx_rec_docs_doc",
                                                               "idx_rec_docs_recibo",
                                                               "idx_rh_alt",
                                                               "idx_rh_hon_periodo",
                                                               "idx_rh_rec_linhas",
                                                               "idx_rh_recibo_proc",
                                                               "idx_utilizadores_origem",
                                                               "idx_viat_origem",
                                                               "ux_rh_proc"}));
    // Repeats the 75 from the test's name as a plain number, so a change in the total is reported
    // on its own as well as through the list.
    EXPECT_EQ(nomes("index").size(), 75u);

    // The partial unique indices are unique, and only for live rows.
    EXPECT_THAT(linhas_texto(*c,
                             "SELECT name, \"unique\", partial FROM pragma_index_list('rh_processamentos') "
                             "WHERE name = 'ux_rh_proc' UNION ALL "
                             "SELECT name, \"unique\", partial FROM pragma_index_list('matriculas') "
                             "WHERE name = 'idx_matricula_ano'"),
                ElementsAreArray<std::string>({"ux_rh_proc|1|1", "idx_matricula_ano|1|1"}));
}

// Columns added by later scripts come after the table's own, in the order of the scripts.
TEST_F(SchemaNovo, ColunasDasTabelasAlargadasNaOrdemFinal) {
    // Opened once and passed to colunas for each of the objects below, four tables and one view.
    auto c = base_->conexao();
    // Expects 58 columns. SQLite's ALTER TABLE ADD COLUMN can only append, so a new column goes at
    // the end of this list; one that turns up in the middle means the table was rebuilt. The order
    // reaches beyond this test, because SELECT * and an INSERT without column names both follow
    // it. Names that look related can lie far apart: entidade_nome is the 10th column,
    // entidade_localidade the 40th and entidade_estado the 58th.
    EXPECT_THAT(colunas(*c, "documentos"), ElementsAreArray<std::string>({"id",
                                                                          "tipo_codigo",
                                                                          "serie",
                                                                          "numero",
                                                                          "numero_doc",
                                                                          "data_emissao",
                                                                          "data_hora",
                                                                          "data_vencimento",
                                                                          "entidade_id",
                                                                          "entidade_nome",
                                                                          "entidade_nif",
                                                                          "entidade_endereco",
                                                                          "utilizador_id",
                                                                          "posto_id",
                                                                          "armazem_id",
                                                                          "armazem_destino_id",
                                                                          "estado",
                                                                          "motivo_anulacao",
                                                                          "doc_origem_id",
                                                                          "total_bruto",
                                                                          "total_desconto",
                                                                          "total_liquido",
                                                                          "total_iva",
                                                                          "total_retencao",
                                                                          "total",
                                                                          "valor_entregue",
                                                                          "troco",
                                                                          "valor_pendente",
                                                                          "hash",
                                                                          "hash_controlo",
                                                                          "caixa_sessao_id",
                                                                          "observacoes",
                                                                          "criado_em",
                                                                          "autorizado_por",
                                                                          "doc_externo",
                                                                          "motivo",
                                                                          "referencia",
                                                                          "prazo",
                                                                          "transporte",
                                                                          "entidade_localidade",
                                                                          "importado",
                                                                          "moeda",
                                                                          "cambio",
                                                                          "total_moeda",
                                                                          "doc_externo_hash",
                                                                          "doc_externo_data",
                                                                          "deducao_tipo",
                                                                          "origem",
                                                                          "doc_manual",
                                                                          "credito_disponivel",
                                                                          "vendedor_id",
                                                                          "endereco_entrega",
                                                                          "hash_versao",
                                                                          "cupao",
                                                                          "api_chave_id",
                                                                          "anulado_em",
                                                                          "anulado_por",
                                                                          "entidade_estado"}));
    // Expects 39 columns. The four price levels appear twice, as preco1 to preco4 in positions 14
    // to 17 and as pvp1 to pvp4 in positions 31 to 34, so code that reads this table by position
    // can easily take one group for the other. criado_em stands at position 23 and alterado_em at
    // 36, which shows that the two dates are not neighbours.
    EXPECT_THAT(colunas(*c, "artigos"), ElementsAreArray<std::string>({"id",
                                                                       "referencia",
                                                                       "codigo_barras",
                                                                       "descricao",
                                                                       "descricao_curta",
                                                                       "tipo",
                                                                       "familia_id",
                                                                       "subfamilia_id",
                                                                       "unidade_id",
                                                                       "taxa_iva_id",
                                                                       "motivo_isencao",
                                                                       "custo",
                                                                       "custo_medio",
                                                                       "preco1",
                                                                       "preco2",
                                                                       "preco3",
                                                                       "preco4",
                                                                       "qtd_minima",
                                                                       "qtd_maxima",
                                                                       "controla_stock",
                                                                       "permite_negativo",
                                                                       "ativo",
                                                                       "criado_em",
                                                                       "id_origem",
                                                                       "controla_lote",
                                                                       "aviso_validade_dias",
                                                                       "composto",
                                                                       "promo_desconto",
                                                                       "promo_inicio",
                                                                       "promo_fim",
                                                                       "pvp1",
                                                                       "pvp2",
                                                                       "pvp3",
                                                                       "pvp4",
                                                                       "codigo_balanca",
                                                                       "alterado_em",
                                                                       "atributos",
                                                                       "tipo_inventario",
                                                                       "niveis_com_iva"}));
    // Expects 24 columns. id_origem is the 11th here but the 24th in artigos and the 16th in
    // entidades, so the position of a column learnt from one table says nothing about another;
    // reading by name avoids the trap.
    EXPECT_THAT(colunas(*c, "utilizadores"), ElementsAreArray<std::string>({"id",
                                                                            "nome",
                                                                            "login",
                                                                            "senha_hash",
                                                                            "perfil",
                                                                            "ativo",
                                                                            "criado_em",
                                                                            "pin_hash",
                                                                            "permissoes",
                                                                            "limite_desconto",
                                                                            "id_origem",
                                                                            "mudar_senha",
                                                                            "tentativas",
                                                                            "bloqueado_ate",
                                                                            "ultimo_acesso",
                                                                            "senha_alterada_em",
                                                                            "totp_segredo",
                                                                            "totp_ultimo",
                                                                            "totp_recuperacao",
                                                                            "armazem_id",
                                                                            "foto",
                                                                            "email",
                                                                            "telefone",
                                                                            "conta_id"}));
    // Expects 28 columns. The two telephone numbers are not side by side: telefone is the 9th
    // column and telefone2 the 22nd. A script that rebuilds the table and copies its rows with
    // SELECT * has to keep exactly this order, or values land under the wrong names.
    EXPECT_THAT(colunas(*c, "entidades"), ElementsAreArray<std::string>({"id",
                                                                         "tipo",
                                                                         "nome",
                                                                         "nif",
                                                                         "endereco",
                                                                         "localidade",
                                                                         "provincia",
                                                                         "pais",
                                                                         "telefone",
                                                                         "email",
                                                                         "limite_credito",
                                                                         "desconto",
                                                                         "nivel_preco",
                                                                         "ativo",
                                                                         "criado_em",
                                                                         "id_origem",
                                                                         "estado",
                                                                         "observacoes",
                                                                         "alterado_em",
                                                                         "retencao",
                                                                         "pessoa_contacto",
                                                                         "telefone2",
                                                                         "data_nascimento",
                                                                         "sexo",
                                                                         "documento_identificacao",
                                                                         "nacionalidade",
                                                                         "profissao",
                                                                         "vendedor_id"}));
    // SQLite derives the columns of a view from its SELECT, so this list of 12 pins the names and
    // order of what the view returns, not how it is stored. A script that changes the view has to
    // drop it and create it again, and this comparison shows whether a column was lost, renamed or
    // moved on the way.
    EXPECT_THAT(
        colunas(*c, "vw_fluxo"),
        ElementsAreArray<std::string>({"chave", "data", "data_hora", "conta_id", "tipo", "valor", "documento",
                                       "descricao", "rubrica", "origem", "origem_id", "anulado"}));
}

// Checks the rows a new database starts with before anyone has set anything up, together with the
// tables that have to start empty. Most comparisons list every row, so a script that adds a
// default setting has to add it here as well. The rows are compared as text, one string per row.
TEST_F(SchemaNovo, SementesDaConfiguracaoLojaPostoEPerfis) {
    auto c = base_->conexao();
    // SELECT * puts every column into the string, so a script that widens the table breaks this
    // line even when the seed row itself is unchanged. An SQL NULL is expected as the marker
    // <NULL>. One row is expected, so the query needs no ORDER BY; a second row would fail on
    // length.
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM armazens"),
                ElementsAreArray<std::string>({"1|Principal|1|<NULL>"}));
    // The fifth column holds a JSON text, and the three adjacent C++ literals join into one string
    // to match it. The comparison is made character by character, not by JSON meaning: reordering
    // the keys, or adding a space after a colon, fails although the object would be equivalent.
    // The column after it is NULL.
    EXPECT_THAT(
        linhas_texto(*c, "SELECT * FROM postos"),
        ElementsAreArray<std::string>(
            {"1|Posto#1|1||{\"formato\":\"ticket\",\"vias\":1,\"imprimir_auto\":false,"
             "\"mostrar_opcoes_impressao\":true,\"valor_minimo_impressao\":0,\"repetir_linhas\":false,"
             "\"confirmar_cliente\":false}|<NULL>"}));
    // The level is the third column: 3 for ADMIN, 2 for GESTOR and 1 for CAIXA. Because the levels
    // differ, sorting them downwards gives one fixed order. The profiles exist from the start,
    // although no user does yet.
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM perfis ORDER BY nivel DESC"),
                ElementsAreArray<std::string>({"ADMIN|Administrador|3|<NULL>|1", "GESTOR|Gestor|2|<NULL>|1",
                                               "CAIXA|Caixa (POS)|1|<NULL>|1"}));
    // The whole set of 29 default settings, with each value compared as text, so 6.5 and 6.50
    // would differ. ordem.versao_colacao is the exception to the fixed values: its expected value
    // comes from versao_chaves_de_ordem(), so the test asks that the stored version be the one the
    // running program reports, whatever that is. Both api.ativo and fe.ativo start at 0. A new key
    // belongs in its sorted place, since the query orders by chave.
    EXPECT_THAT(linhas_texto(*c, "SELECT chave, valor FROM config ORDER BY chave"),
                ElementsAreArray<std::string>({"api.ativo|0",
                                               "api.porta|7800",
                                               "api.rede|1",
                                               "compras.repetir_linhas|1",
                                               "doc.assinaturas|0",
                                               "doc.mostrar_bancos|1",
                                               "doc.mostrar_operador|1",
                                               "doc.valor_extenso|0",
                                               "fe.ambiente|HML",
                                               "fe.ativo|0",
                                               "fe.estabelecimento|SEDE",
                                               "fe.produto|Vormali",
                                               "ordem.versao_colacao|" + versao_chaves_de_ordem(),
                                               "rh.acrescimo_horas_extra|50",
                                               "rh.dias_uteis|22",
                                               "rh.faltas_desconta_alimentacao|1",
                                               "rh.faltas_desconta_transporte|1",
                                               "rh.horas_dia|8",
                                               "rh.inss_empregador|8",
                                               "rh.inss_trabalhador|3",
                                               "rh.irt_independentes|6.5",
                                               "rh.tabela_confirmada|0",
                                               "seguranca.bloqueio_min|15",
                                               "seguranca.dois_passos_internet|0",
                                               "seguranca.inatividade_min|0",
                                               "seguranca.login_pin|0",
                                               "seguranca.senha_min|6",
                                               "seguranca.tentativas|5",
                                               "vendas.repetir_linhas|1"}));
    // No company and no user until the first-run setup.
    EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(*) FROM empresa"), 0);
    // Counting in SQL returns one number even for an empty table, so the check does not depend on
    // how a query without rows is handled.
    EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(*) FROM utilizadores"), 0);
    // Eleven more tables that the scripts must leave empty. For auditoria and api_eventos this
    // says something about the run itself: whatever the scripts inserted or updated, no row stayed
    // behind in either table. The std::string around the first literal is needed because two C
    // strings cannot be joined with +. Streaming t adds the table's name to the failure message,
    // which otherwise would read the same for all eleven.
    for (const char* t : {"series", "documentos", "fe_envios", "caixa_sessoes", "funcionarios",
                          "api_webhooks", "api_eventos", "avencas", "anos_lectivos", "auditoria", "acessos"})
        EXPECT_EQ(c->valor<int64_t>(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
}

// Covers the seed rows that drive documents and payments: document types, payment methods, payment
// terms, withholdings and kinds of cost. Where a table has an order column the query sorts by it;
// otherwise it uses a value such as dias, or the rowid, so that each list has one fixed order.
TEST_F(SchemaNovo, SementesDosDocumentosEPagamentos) {
    auto c = base_->conexao();
    // Expects 24 types with 18 values each. FT reads as stock -1, conta_corrente 1, pago_no_acto
    // 0, assinado 1, vias 2, and NC turns the first two round to 1 and -1. stock is not a plain
    // sign: TS holds 2 and IN holds 3. IFNULL prints a dash for the five STOCK types, whose
    // entidade is NULL. The last 1 before A4 is a test, not a column: it is 1 only when
    // prefixo_extenso and texto_rodape are both NULL. ordem jumps from 11 to 20 and from 27 to 40,
    // keeping the groups apart.
    EXPECT_THAT(
        linhas_texto(
            *c,
            "SELECT codigo, descricao, classe, stock, conta_corrente, pago_no_acto, assinado, vias, "
            "IFNULL(entidade, '-'), credito, externo, grupo, ordem, ativo, validade_dias, repetir_linhas, "
            "prefixo_extenso IS NULL AND texto_rodape IS NULL, formato FROM tipos_documento ORDER BY ordem"),
        ElementsAreArray<std::string>({
            "FT|Factura|VENDA|-1|1|0|1|2|C|0|0|VENDAS|1|1|0|1|1|A4",
            "FR|Factura/Recibo|VENDA|-1|0|1|1|1|C|0|0|VENDAS|2|1|0|1|1|A4",
            "PP|Factura Proforma|PROFORMA|0|0|0|1|1|C|0|0|VENDAS|3|1|0|1|1|A4",
            "NC|Nota de Crédito|VENDA|1|-1|0|1|2|C|1|0|VENDAS|4|1|0|1|1|A4",
            "ND|Nota de Débito|VENDA|0|1|0|1|2|C|0|0|VENDAS|5|1|0|1|1|A4",
            "NE|Nota de Encomenda|PROFORMA|0|0|0|1|1|C|0|0|VENDAS|6|1|0|1|1|A4",
            "OR|Orçamento|PROFORMA|0|0|0|1|1|C|0|0|VENDAS|7|1|0|1|1|A4",
            "GT|Guia de Transporte|TRANSPORTE|0|0|0|1|3|C|0|0|VENDAS|8|1|0|1|1|A4",
            "RC|Recibo|RECIBO|0|-1|1|1|2|C|0|0|VENDAS|9|1|0|1|1|A4",
            "AF|Factura/Recibo (Autofacturação)|COMPRA|1|0|1|1|2|F|0|0|COMPRAS|10|1|0|1|1|A4",
            "RA|Recibo de Adiantamento|ADIANTAMENTO|0|-1|1|0|2|C|0|0|VENDAS|11|1|0|1|1|A4",
            "FC|V/Factura|COMPRA|1|1|0|0|1|F|0|1|COMPRAS|20|1|0|1|1|A4",
            "VFR|V/Factura/Recibo|COMPRA|1|0|1|0|1|F|0|1|COMPRAS|21|1|0|1|1|A4",
            "VNC|V/Nota de Crédito|COMPRA|-1|-1|0|0|1|F|1|1|COMPRAS|22|1|0|1|1|A4",
            "VND|V/Nota de Débito|COMPRA|0|1|0|0|1|F|0|1|COMPRAS|23|1|0|1|1|A4",
            "VNE|Encomenda a Fornecedor|COMPRA_DOC|0|0|0|0|1|F|0|0|COMPRAS|24|1|0|1|1|A4",
            "VOR|V/Orçamento|COMPRA_DOC|0|0|0|0|1|F|0|1|COMPRAS|25|1|0|1|1|A4",
            "VGT|V/Guia de Transporte|COMPRA_DOC|0|0|0|0|1|F|0|1|COMPRAS|26|1|0|1|1|A4",
            "VRC|Pagamento a Fornecedor|PAGAMENTO|0|-1|1|0|1|F|0|0|COMPRAS|27|1|0|1|1|A4",
            "ES|Documento de Stock (Entrada)|STOCK|1|0|0|0|1|-|0|0|STOCK|40|1|0|1|1|A4",
            "SS|Saída de Stock|STOCK|-1|0|0|0|1|-|0|0|STOCK|41|1|0|1|1|A4",
            "TS|Transferência de Stock|STOCK|2|0|0|0|1|-|0|0|STOCK|42|1|0|1|1|A4",
            "CI|Consumo Interno|STOCK|-1|0|0|0|1|-|0|0|STOCK|43|1|0|1|1|A4",
            "IN|Inventário (Regularização)|STOCK|3|0|0|0|1|-|0|0|STOCK|44|1|0|1|1|A4",
        }));
    // The last value is the account each method points to: 1 and 2 are the ids of Caixa Principal
    // and Banco, which the treasury check further down expects in contas. MB, TB, CC and CH use
    // account 2 and the other four use account 1, so changing the account ids means changing these
    // rows too. ordem goes from 6 to 8, and the gap at 7 is part of the expected data.
    EXPECT_THAT(
        linhas_texto(*c,
                     "SELECT codigo, descricao, ativo, ordem, conta_id FROM modos_pagamento ORDER BY ordem"),
        ElementsAreArray<std::string>({"NU|Numerário|1|1|1", "MB|Multicaixa (TPA)|1|2|2",
                                       "TB|Transferência Bancária|1|3|2", "CC|Cartão de Crédito|1|4|2",
                                       "CH|Cheque|1|5|2", "OU|Outros|1|6|1", "DE|Pontos de fidelização|1|8|1",
                                       "CS|Compensação de saldo (adiantamento / crédito)|1|9|1"}));
    // The code is text even where it looks like a number, and the days are a column of their own:
    // "30|30 dias|30" holds code, description and days. Sorting by dias puts PP first with 0 days,
    // whereas sorting by code would put it last. The code PP also exists in tipos_documento with
    // another meaning, so a code is only unique within its table.
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM prazos_pagamento ORDER BY dias"),
                ElementsAreArray<std::string>({"PP|Pronto pagamento|0", "15|15 dias|15", "30|30 dias|30",
                                               "45|45 dias|45", "60|60 dias|60", "90|90 dias|90"}));
    // Orders by rowid, SQLite's built-in row number, to get a fixed order without a sort column;
    // it therefore follows the sequence of the inserts, and a table declared WITHOUT ROWID could
    // not be queried this way. The rates are compared as text, so 15.0 and 15 would count as
    // different. The base column is LIQUIDO in five rows and IVA only in the row whose code is
    // also IVA.
    EXPECT_THAT(
        linhas_texto(*c, "SELECT codigo, descricao, percentagem, base, ativo FROM retencoes ORDER BY rowid"),
        ElementsAreArray<std::string>(
            {"II|Imposto Industrial|6.5|LIQUIDO|1",
             "IRT|Imposto sobre o Rendimento do Trabalho|6.5|LIQUIDO|1", "IS|Imposto de Selo|1.0|LIQUIDO|1",
             "IPU|Imposto Predial Urbano|15.0|LIQUIDO|1",
             "IAC|Imposto sobre a Aplicação de Capitais|10.0|LIQUIDO|1", "IVA|IVA Cativo|50.0|IVA|1"}));
    // The rowid order puts OUTROS last, as the scripts insert it. An alphabetical sort would move
    // DESALF to the front, so the query must keep this ORDER BY as long as the list is written
    // this way.
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM tipos_custo ORDER BY rowid"),
                ElementsAreArray<std::string>({"FRETE|Frete", "SEGURO|Seguro", "DESALF|Desalfandegamento",
                                               "TRANSP|Transporte interno", "DESPACHO|Despachante",
                                               "OUTROS|Outros custos"}));
}

// Covers the seed rows a sale can refer to from the first day: the default customer, family,
// units, tax rates, exemption reasons, currencies, accounts and cost centres. Several of them have
// fixed ids that rows in other tables can point to, so the ids are compared along with the texts.
TEST_F(SchemaNovo, SementesDoCatalogoEntidadesETesouraria) {
    auto c = base_->conexao();
    // Names seven of the 28 columns instead of using SELECT *, so criado_em and the other columns
    // play no part in the comparison. The row must have id 1, and it must be the only entity: a
    // second seeded one fails on length even though the query has no ORDER BY.
    EXPECT_THAT(linhas_texto(*c, "SELECT id, tipo, nome, nif, pais, ativo, nivel_preco FROM entidades"),
                ElementsAreArray<std::string>({"1|C|Consumidor Final|999999999|AO|1|1"}));
    // One family, so that an article can be filed before anyone creates another.
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM familias"), ElementsAreArray<std::string>({"1|Geral"}));
    // Family and subfamily share the name Geral but are rows in different tables, each starting at
    // 1.
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM subfamilias"), ElementsAreArray<std::string>({"1|1|Geral"}));
    // The ids sort as numbers: 10, 11 and 12 come after 9, where a text sort would put them
    // straight after 1. The third column is the short form, which is not always two letters, as
    // DIA, MES, PAR and PCT show.
    EXPECT_THAT(
        linhas_texto(*c, "SELECT * FROM unidades ORDER BY id"),
        ElementsAreArray<std::string>({"1|Unidade|UN", "2|Quilograma|KG", "3|Litro|LT", "4|Caixa|CX",
                                       "5|Metro|MT", "6|Serviço|SV", "7|Hora|H", "8|Dia|DIA", "9|Mês|MES",
                                       "10|Par|PAR", "11|Metro quadrado|M2", "12|Pacote|PCT"}));
    // The code does not identify a rate: RED stands for both 7% in row 3 and 5% in row 4. Code
    // that looks up a rate by code alone can get either of them, so the id is what distinguishes
    // the two. The percentages are expected with a decimal, 14.0 and not 14, because the rows are
    // compared as text.
    EXPECT_THAT(
        linhas_texto(*c, "SELECT * FROM taxas_iva ORDER BY id"),
        ElementsAreArray<std::string>({"1|NOR|IVA 14%|14.0|1", "2|ISE|Isento|0.0|1", "3|RED|IVA 7%|7.0|1",
                                       "4|RED|IVA 5%|5.0|1", "5|OUT|IVA 1%|1.0|1"}));
    // The exemption reasons as the tax authority publishes them.
    EXPECT_THAT(
        textos(*c, "SELECT codigo FROM motivos_isencao ORDER BY codigo"),
        ElementsAreArray<std::string>({"M00", "M02", "M04", "M10", "M11", "M12", "M13", "M14", "M15", "M16",
                                       "M17", "M18", "M19", "M20", "M21", "M22", "M23", "M24", "M30", "M31",
                                       "M32", "M33", "M34", "M35", "M36", "M37", "M38", "M80", "M81", "M82",
                                       "M83", "M84", "M85", "M86", "M90", "M91", "M92", "M93", "M94"}));
    // The texts are compared byte by byte, so the typography counts. This one has a long dash, not
    // a hyphen, between IVA and Regime; an editor that replaces it, or a source file saved in an
    // encoding other than that of the scripts, makes the check fail although the line looks the
    // same.
    EXPECT_EQ(c->valor<std::string>("SELECT descricao FROM motivos_isencao WHERE codigo = 'M04'"),
              "IVA – Regime de Exclusão");
    // A second full text, chosen among the 39 codes, that contains accented letters and ordinal
    // signs. The two ordinals are written differently, nº1 without a point and 12.º with one, and
    // both spellings have to stay as they are here. The remaining descriptions are not compared,
    // only their codes.
    EXPECT_EQ(c->valor<std::string>("SELECT descricao FROM motivos_isencao WHERE codigo = 'M21'"),
              "Isento nos termos da alínea l) do nº1 do artigo 12.º do CIVA");
    // Only AOA has an exchange rate, 1.0. The other four are active but start at 0.0, so code that
    // divides by cambio has to deal with zero on a new database. The pos column is 0 for all five.
    // The rowid order keeps AOA first, where sorting by code would also do so but would move CNY
    // ahead of USD.
    EXPECT_THAT(
        linhas_texto(*c, "SELECT codigo, descricao, simbolo, cambio, ativo, pos FROM moedas ORDER BY rowid"),
        ElementsAreArray<std::string>({"AOA|Kwanza|Kz|1.0|1|0", "USD|Dólar americano|US$|0.0|1|0",
                                       "EUR|Euro|€|0.0|1|0", "ZAR|Rand sul-africano|R|0.0|1|0",
                                       "CNY|Yuan chinês|¥|0.0|1|0"}));
    // These two ids are the ones the seeded payment methods store in conta_id, so their order of
    // creation matters: if the bank were to become account 1, cash and card payments would change
    // places. The opening balance is expected as 0, without a decimal.
    EXPECT_THAT(linhas_texto(*c, "SELECT id, descricao, tipo, saldo_inicial, ativo FROM contas ORDER BY id"),
                ElementsAreArray<std::string>({"1|Caixa Principal|CAIXA|0|1", "2|Banco|BANCO|0|1"}));
    // The first nine centres are DESPESA and the last two RECEITA, so a new expense centre added
    // after them gets id 12 and does not join the others when sorted by id. Code that wants one
    // kind has to filter by tipo and not by a range of ids.
    EXPECT_THAT(linhas_texto(*c, "SELECT id, descricao, tipo FROM centros_custo ORDER BY id"),
                ElementsAreArray<std::string>(
                    {"1|Água e electricidade|DESPESA", "2|Combustível|DESPESA", "3|Salários|DESPESA",
                     "4|Renda|DESPESA", "5|Comunicações|DESPESA", "6|Material de escritório|DESPESA",
                     "7|Manutenção|DESPESA", "8|Impostos e taxas|DESPESA", "9|Outras despesas|DESPESA",
                     "10|Reforço de caixa|RECEITA", "11|Outras receitas|RECEITA"}));
}

// Covers the personnel seeds: three plain lists, the pay items and the income tax brackets. The
// last two hold figures that a payroll calculation builds on, so they are compared with every
// column.
TEST_F(SchemaNovo, SementesDosRecursosHumanos) {
    auto c = base_->conexao();
    // Reads only the descriptions, but sorts by id, so the order of the names still pins which
    // department was created first.
    EXPECT_THAT(textos(*c, "SELECT descricao FROM rh_departamentos ORDER BY id"),
                ElementsAreArray<std::string>({"Administração", "Comercial", "Armazém", "Oficina"}));
    // Six functions in order of id. The ids themselves are not printed, so a gap in the numbering
    // would pass as long as the sequence stays the same.
    EXPECT_THAT(textos(*c, "SELECT descricao FROM rh_funcoes ORDER BY id"),
                ElementsAreArray<std::string>({"Gerente", "Vendedor", "Operador de caixa", "Fiel de armazém",
                                               "Mecânico", "Motorista"}));
    // The order is that of the ids, from Quadro superior down to Operário não qualificado. It is
    // not alphabetical, so sorting by descricao would break the match.
    EXPECT_THAT(textos(*c, "SELECT descricao FROM rh_categorias ORDER BY id"),
                ElementsAreArray<std::string>({"Quadro superior", "Quadro médio", "Técnico",
                                               "Operário qualificado", "Operário não qualificado"}));
    // Expects 23 items, 19 of REMUNERACAO and 4 of DESCONTO. Codes are text with leading zeros,
    // while the last column holds the same number for sorting: 019 goes with 19 and 101 with 101.
    // The seventh column is not unique, since outros serves six items and premios two, and it is
    // NULL for 102, 103 and 104, so code that maps items through it must allow for both. The
    // fourth and fifth columns agree in every seeded row, and the sixth is 0 except in 002 and
    // 003.
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM rh_rubricas ORDER BY ordem"),
                ElementsAreArray<std::string>({
                    "001|Salário base|REMUNERACAO|1|1|0|salario_base|1",
                    "002|Subsídio de alimentação|REMUNERACAO|1|1|3000000|sub_alimentacao|2",
                    "003|Subsídio de transporte|REMUNERACAO|1|1|3000000|sub_transporte|3",
                    "004|Subsídio de férias|REMUNERACAO|1|1|0|sub_ferias|4",
                    "005|Subsídio de Natal|REMUNERACAO|1|1|0|sub_natal|5",
                    "006|Horas extraordinárias|REMUNERACAO|1|1|0|horas_extra|6",
                    "007|Abono de família|REMUNERACAO|0|0|0|abono_familia|7",
                    "008|Subsídio de chefia|REMUNERACAO|1|1|0|outros|8",
                    "009|Subsídio de turno|REMUNERACAO|1|1|0|outros|9",
                    "010|Abono para falhas|REMUNERACAO|1|1|0|abono_falhas|10",
                    "011|Subsídio de arrendamento|REMUNERACAO|1|1|0|sub_renda|11",
                    "012|Subsídio de atavio|REMUNERACAO|1|1|0|sub_atavio|12",
                    "013|Subsídio de isenção de horário|REMUNERACAO|1|1|0|outros|13",
                    "014|Subsídio de deslocação|REMUNERACAO|1|1|0|outros|14",
                    "015|Prémio de produtividade|REMUNERACAO|1|1|0|premios|15",
                    "016|Gratificação / bónus|REMUNERACAO|1|1|0|premios|16",
                    "017|Retroactivos|REMUNERACAO|1|1|0|outros|17",
                    "018|Reembolso de despesas|REMUNERACAO|0|0|0|reembolso|18",
                    "019|Comissões de vendas|REMUNERACAO|1|1|0|outros|19",
                    "101|Faltas injustificadas|DESCONTO|1|1|0|faltas|101",
                    "102|Adiantamento salarial|DESCONTO|0|0|0|<NULL>|102",
                    "103|Quotização sindical|DESCONTO|0|0|0|<NULL>|103",
                    "104|Outros descontos|DESCONTO|0|0|0|<NULL>|104",
                }));
    // The columns depend on one another. Each lower limit is the previous upper limit plus 1, the
    // last column repeats that previous limit, and the final upper limit is NULL because the
    // bracket is open. From row 3 on, the fixed amount follows from the row before: row 3 gives
    // 3125000 + 18% of (30000000 - 20000000) = 4925000, which is the fixed amount in row 4.
    // Changing one rate or limit therefore means recalculating the rows after it.
    EXPECT_THAT(linhas_texto(*c, "SELECT * FROM rh_irt_escaloes ORDER BY id"),
                ElementsAreArray<std::string>({
                    "1|0|15000000|0|0.0|0",
                    "2|15000001|20000000|1250000|16.0|15000000",
                    "3|20000001|30000000|3125000|18.0|20000000",
                    "4|30000001|50000000|4925000|19.0|30000000",
                    "5|50000001|100000000|8725000|20.0|50000000",
                    "6|100000001|150000000|18725000|21.0|100000000",
                    "7|150000001|200000000|29225000|22.0|150000000",
                    "8|200000001|250000000|40225000|23.0|200000000",
                    "9|250000001|500000000|51725000|24.0|250000000",
                    "10|500000001|1000000000|111725000|24.5|500000000",
                    "11|1000000001|<NULL>|234225000|25.0|1000000000",
                }));
}

}  // namespace
}  // namespace vormali
