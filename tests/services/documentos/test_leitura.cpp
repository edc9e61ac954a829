// Reading documents back and listing them: the transport data re-read as JSON, the e-invoicing state, the
// VAT summary by rate and reason, the store rule of both reads, and the list's bound filters, order and
// limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "apoio/documentos_inseridos.hpp"
#include "apoio/linhas.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/documentos/leitura.hpp"

using namespace vormali;
using teste::coluna;
using teste::EmissaoTeste;
using teste::inserir_documento;
using ::testing::ElementsAre;

namespace {

// Exercises documentos.obter and documentos.listar through the command layer, on documents either
// issued by emitir or inserted straight into the table when a test needs a store, state or date of
// its own. Each test sets articles, configuration and session first, because both reads answer for
// whoever is signed in at the moment of the call. obter gives the whole reply, while listar keeps
// the numero_doc column in the order received, so comparing its vector checks which documents came
// back and in what order.
class LeituraDocumentos : public EmissaoTeste {
  protected:
    json obter(int64_t id) { return teste::chamar(e(), "documentos.obter", {{"id", id}}); }
    std::vector<std::string> listar(const json& filtro) {
        return coluna(teste::chamar(e(), "documentos.listar", filtro), "numero_doc");
    }
};

}  // namespace

// One guide carries every VAT case at once; the e-invoicing part then turns the setting on and
// compares an invoice, an imported invoice and the same guide.
TEST_F(LeituraDocumentos, TransporteResumoDoIvaEFacturacaoElectronica) {
    EXPECT_EQ(estado_fe_omissao(std::nullopt), "PENDENTE");
    EXPECT_EQ(estado_fe_omissao("VALIDO"), "VALIDO");

    const int64_t normal = produto("Arroz", 1000);
    const int64_t isento = produto("Livro", 2000);
    const int64_t outro_isento = produto("Jornal", 300);
    // Both articles share the 0 % rate and differ in the reason alone, so a summary grouped by
    // rate only would merge them and return two groups instead of three.
    pool().executar("UPDATE artigos SET taxa_iva_id = 2, motivo_isencao = 'M10' WHERE id = ?", isento);
    pool().executar("UPDATE artigos SET taxa_iva_id = 2, motivo_isencao = 'M11' WHERE id = ?", outro_isento);
    // There is no WHERE, so this reaches the articles that exist now; one created further down
    // would keep its own setting.
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    const int64_t cli = cliente();

    // The taxed article is on the first and the last line, so its group has to gather lines that
    // are not next to each other.
    const json guia =
        emitir({{"tipo", "GT"},
                {"entidade_id", cli},
                {"transporte", {{"matricula", "LD-12-34-AB"}, {"carga", "Luanda"}}},
                {"linhas", {linha(normal, 2), linha(isento, 1), linha(outro_isento, 1), linha(normal, 1)}}});
    EXPECT_EQ(guia["documento"]["transporte"], (json{{"carga", "Luanda"}, {"matricula", "LD-12-34-AB"}}));
    // The request gave matricula first; the stored text has its keys in alphabetical order and no
    // spaces. The query needs no WHERE while the guide is the one document in the table.
    EXPECT_EQ(pool().valor<std::string>("SELECT transporte FROM documentos"),
              R"({"carga":"Luanda","matricula":"LD-12-34-AB"})");
    const json& resumo = guia["resumo_iva"];
    ASSERT_EQ(resumo.size(), 3u) << resumo.dump();
    // The two taxed lines add up to 2 × 1000 + 1 × 1000 = 3000, and 14 % of that is 420. This
    // group is expected first, ahead of the 0 % ones.
    EXPECT_EQ(resumo[0], (json{{"taxa", 14.0},
                               {"motivo_isencao", nullptr},
                               {"motivo_isencao_descricao", nullptr},
                               {"base", 3000},
                               {"iva", 420}}));
    // Two groups at 0 %, one per exemption reason, in the database's grouping order, each with the reason's
    // text that a printed document shows.
    const std::string m10 = "Isento nos termos da alínea a) do nº1 do artigo 12.º do CIVA";
    // The two texts differ in a single letter, a) against b), so reasons joined to the wrong group
    // or line are caught by the full comparison.
    const std::string m11 = "Isento nos termos da alínea b) do nº1 do artigo 12.º do CIVA";
    EXPECT_THAT((std::vector<json>{resumo[1], resumo[2]}),
                ::testing::UnorderedElementsAre(json{{"taxa", 0.0},
                                                     {"motivo_isencao", "M10"},
                                                     {"motivo_isencao_descricao", m10},
                                                     {"base", 2000},
                                                     {"iva", 0}},
                                                json{{"taxa", 0.0},
                                                     {"motivo_isencao", "M11"},
                                                     {"motivo_isencao_descricao", m11},
                                                     {"base", 300},
                                                     {"iva", 0}}));
    ASSERT_EQ(guia["linhas"].size(), 4u);
    EXPECT_TRUE(guia["linhas"][0]["motivo_isencao_descricao"].is_null());
    EXPECT_EQ(guia["linhas"][1]["motivo_isencao_descricao"], m10);
    EXPECT_EQ(guia["linhas"][2]["motivo_isencao_descricao"], m11);
    // E-invoicing has not been turned on yet here; the same guide is read again at the end with it
    // on, which shows that its type alone is enough to give null.
    EXPECT_TRUE(guia["fe"].is_null());

    // A text that is not JSON comes back as it is; with e-invoicing on, a communicated type not queued yet is
    // "PENDENTE" with the company's number, while a guide, and an imported invoice, have none.
    const int64_t gid = guia["documento"]["id"];
    pool().executar("UPDATE config SET valor = '1' WHERE chave = 'fe.ativo'");
    // Inserted directly and not issued, so no fe_envios row exists for it and the state must come
    // from the default that estado_fe_omissao gives for an absent value.
    const int64_t ft = inserir_documento(pool(), {.tipo = "FT", .entidade_id = cli, .total = 500});
    pool().executar("UPDATE documentos SET transporte = 'só texto' WHERE id = ?", ft);
    EXPECT_EQ(obter(ft)["documento"]["transporte"], "só texto");
    const int64_t importado = inserir_documento(pool(), {.tipo = "FT", .entidade_id = cli, .importado = 1});
    EXPECT_EQ(obter(ft)["fe"], (json{{"estado", "PENDENTE"}, {"nif", "5000000000"}}));
    // Once a row exists its state replaces the default: the same invoice goes from PENDENTE to
    // VALIDO with no change to the document itself.
    pool().executar("INSERT INTO fe_envios (documento_id, estado) VALUES (?, 'VALIDO')", ft);
    EXPECT_EQ(obter(ft)["fe"]["estado"], "VALIDO");
    EXPECT_TRUE(obter(importado)["fe"].is_null());
    EXPECT_TRUE(obter(gid)["fe"].is_null());
    EXPECT_EQ(teste::erro_de(e(), "documentos.obter", {{"id", 999}}), "Registo não encontrado.");
}

// The emission answers with the document it wrote, leaving out the queries of lists a new document cannot
// hold: its reply must be, key for key, what reading the same document answers right after.
TEST_F(LeituraDocumentos, RespostaDaEmissaoIgualALeitura) {
    // Must be in place before the first case is issued: the sale to a known customer and its
    // credit note are both expected to carry a fidelizacao object.
    pool().executar(
        "INSERT INTO config (chave, valor) VALUES ('fidelizacao', "
        "'{\"ativa\":true,\"compra_por_ponto\":1000}')");
    const int64_t arroz = produto("Arroz", 1000);
    const int64_t livro = produto("Livro", 2000);
    pool().executar("UPDATE artigos SET taxa_iva_id = 2, motivo_isencao = 'M10' WHERE id = ?", livro);
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 50000});
    const int64_t cli = cliente();
    const int64_t forn = fornecedor();
    // The till session has to exist before the cases run, since the credit note pays its cash back
    // from it.
    pool().executar(
        "INSERT INTO caixa_sessoes (id, posto_id, utilizador_id, aberta_em) VALUES (3, 1, 1, "
        "'2026-01-01T08:00:00')");

    // Replies by case name, filled as the loop goes. id_de uses at(), which throws for a name not
    // issued yet, so a case may refer only to those listed before it.
    std::map<std::string, json> emitidos;
    auto id_de = [&](const std::string& nome) { return emitidos.at(nome)["documento"]["id"]; };
    struct Caso {
        std::string nome;
        // A function and not a ready JSON value: RC and NC need the id of a document that does not
        // exist while the table is being built, so each request is made just before it is issued.
        std::function<json()> pedido;
    };
    // The order matters: FT comes before the RC that settles it, and "FR cliente" before the NC
    // that credits it.
    const std::vector<Caso> casos = {
        // At the till: a line discount, a global discount, an exempt line, two payment modes and change.
        {"FR balcão",
         [&] {
             // Even without the global discount the total would be 5648: rice 2700 + 500 = 3200,
             // plus 14 % (448), plus the exempt 2000. The 7000 handed over is therefore more than
             // enough, which is what produces change.
             return json{
                 {"tipo", "FR"},
                 {"linhas",
                  {{{"artigo_id", arroz}, {"quantidade", 3}, {"desconto_pct", 10}},
                   linha(livro, 1),
                   linha(arroz, 0.5)}},
                 {"desconto_global_pct", 5},
                 {"observacoes", "Entregar ao balcão"},
                 {"pagamentos", {{{"modo", "MB"}, {"valor", 2000}}, {{"modo", "NU"}, {"valor", 5000}}}}};
         }},
        // A known customer earns points.
        {"FR cliente",
         [&] {
             json v = fr(json::array({linha(arroz, 4), linha(livro, 2)}), 9000);
             v["entidade_id"] = cli;
             return v;
         }},
        {"FT",
         [&] {
             return json{{"tipo", "FT"}, {"entidade_id", cli}, {"linhas", {linha(servico, 1)}}};
         }},
        // A receipt settling the invoice, with a withholding.
        {"RC",
         [&] {
             // The invoice is 50000 plus 14 %, 57000 in all. The withholding of 3250 covers part
             // of it, so the payment is 57000 − 3250 = 53750; changing one of these amounts means
             // changing the others.
             return json{{"tipo", "RC"},
                         {"entidade_id", cli},
                         {"liquidar", {{{"documento_id", id_de("FT")}, {"valor", 57000}}}},
                         {"retencoes", {{{"codigo", "IRT"}, {"valor", 3250}}}},
                         {"pagamentos", {{{"modo", "NU"}, {"valor", 53750}}}}};
         }},
        // A credit note on the sale paid in cash: paid back from the open session, points reversed.
        {"NC",
         [&] {
             return json{{"tipo", "NC"},
                         {"entidade_id", cli},
                         {"doc_origem_id", id_de("FR cliente")},
                         {"motivo", "Devolução"},
                         {"linhas", {linha(arroz, 1)}}};
         }},
        // A purchase with an additional cost.
        {"FC",
         [&] {
             return json{{"tipo", "FC"},
                         {"entidade_id", forn},
                         {"doc_externo", "FT EXT/9"},
                         {"linhas", {{{"artigo_id", arroz}, {"quantidade", 10}, {"preco_unitario", 700}}}},
                         {"custos", {{{"tipo", "FRETE"}, {"valor", 1000}}}}};
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const json resposta = emitir(caso.pedido());
        // Stops the whole test, since a later case may need this document's id; the dump shows the
        // error reply that came instead.
        ASSERT_TRUE(resposta["documento"].is_object()) << resposta.dump();
        emitidos[caso.nome] = resposta;
        // Read before the next case is issued, because later documents change earlier ones: the
        // receipt, for instance, settles the invoice.
        const json lido = obter(resposta["documento"]["id"]);
        // Equal sizes together with the loop below prove equal key sets: the loop finds keys
        // missing from the reply, and the size finds extra ones. A missing key compares as "(em
        // falta)", so the failure names it instead of throwing.
        EXPECT_EQ(resposta.size(), lido.size());
        for (const auto& [chave, valor] : lido.items())
            EXPECT_EQ(resposta.value(chave, json("(em falta)")), valor) << chave;
    }
    // The lists the shortcut leaves out were really there to read: the cases wrote every one of them.
    EXPECT_EQ(emitidos.at("FR balcão")["linhas"].size(), 3u);
    EXPECT_EQ(emitidos.at("FR balcão")["pagamentos"].size(), 2u);
    // One group for rice at 14 %, from two lines, and one for the exempt book.
    EXPECT_EQ(emitidos.at("FR balcão")["resumo_iva"].size(), 2u);
    EXPECT_TRUE(emitidos.at("FR cliente")["fidelizacao"].is_object());
    EXPECT_EQ(emitidos.at("RC")["liquidacoes"].size(), 1u);
    EXPECT_EQ(emitidos.at("RC")["retencoes"].size(), 1u);
    EXPECT_TRUE(emitidos.at("NC")["fidelizacao"].is_object());
    EXPECT_EQ(emitidos.at("FC")["custos"].size(), 1u);
}

// Three invoices, one in each store and one with no warehouse, are read by a session tied to store
// 2, by one tied to no store, and with nobody signed in.
TEST_F(LeituraDocumentos, RegraDaLojaNaLeituraENaLista) {
    const int64_t loja2 = teste::criar_armazem(pool(), "Loja 2");
    const int64_t da_loja1 =
        inserir_documento(pool(), {.tipo = "FT", .numero_doc = "FT L/1", .armazem_id = 1});
    const int64_t da_loja2 =
        inserir_documento(pool(), {.tipo = "FT", .numero_doc = "FT L/2", .armazem_id = loja2});
    const int64_t sem_armazem = inserir_documento(pool(), {.tipo = "FT", .numero_doc = "FT L/3"});

    Sessao s = teste::sessao_teste({});
    s.armazem_id = loja2;
    teste::entrar(e(), s);
    EXPECT_EQ(teste::erro_de(e(), "documentos.obter", {{"id", da_loja1}}), "Este documento é de outra loja.");
    EXPECT_EQ(obter(da_loja2)["documento"]["numero_doc"], "FT L/2");
    EXPECT_EQ(obter(sem_armazem)["documento"]["numero_doc"], "FT L/3");
    // The list follows the same rule as the read: a document without a warehouse is everyone's.
    EXPECT_EQ(listar(json::object()), (std::vector<std::string>{"FT L/3", "FT L/2"}));
    // Two visible invoices match the filter and the limit keeps the first, so the limit applies
    // after the ordering.
    EXPECT_EQ(listar({{"tipo", "FT"}, {"q", "L/"}, {"limite", 1}}), std::vector<std::string>{"FT L/3"});

    // A fresh session without the store set above sees all three, including the one just refused.
    teste::entrar(e(), teste::sessao_teste({}));
    EXPECT_EQ(obter(da_loja1)["documento"]["armazem"], "Principal");
    EXPECT_EQ(listar(json::object()).size(), 3u);
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "documentos.listar"), "Sessão inválida. Inicie sessão novamente.");
    EXPECT_EQ(teste::erro_de(e(), "documentos.obter", {{"id", da_loja1}}),
              "Sessão inválida. Inicie sessão novamente.");
}

// Five documents with chosen dates, customers and states are listed under one filter after
// another, each with its exact expected sequence.
TEST_F(LeituraDocumentos, FiltrosOrdemELimite) {
    const int64_t cli = cliente("Maria Kiala");
    const int64_t outro = cliente("Pedro");
    struct Doc {
        const char* numero;
        const char* tipo;
        int64_t entidade;
        const char* data;
        const char* estado;
    };
    // Inserted out of order (as imported history is): the list follows the moment of issue, not the id.
    for (const Doc& d :
         {Doc{"FT A/1", "FT", cli, "2026-03-01", "N"}, Doc{"FT A/2", "FT", outro, "2026-03-05", "N"},
          Doc{"FR A/1", "FR", cli, "2026-03-10", "A"}, Doc{"NC A/1", "NC", cli, "2026-03-10", "N"},
          Doc{"FT A/3", "FT", outro, "2026-02-20", "N"}}) {
        const int64_t id = inserir_documento(pool(), {.tipo = d.tipo,
                                                      .entidade_id = d.entidade,
                                                      .estado = d.estado,
                                                      .data_emissao = d.data,
                                                      .numero_doc = d.numero});
        // The rows were not issued, so the customer's name is copied onto them here; the search
        // for "kiala" below looks for that name.
        pool().executar(
            "UPDATE documentos SET entidade_nome = (SELECT nome FROM entidades WHERE id = ?) WHERE id = ?",
            d.entidade, id);
    }
    // Gives one document an external number, so a search can match by that column and nothing
    // else.
    pool().executar("UPDATE documentos SET doc_externo = 'EXT-99' WHERE numero_doc = 'FT A/3'");

    // Text filters are trimmed and an empty one filters nothing; the search ignores case. Limit 0
    // gives an empty list and -1 gives everything. Both date bounds are included: from 03-01 to
    // 03-05 keeps FT A/1 and FT A/2, issued on those very days. On equal dates the later insertion
    // comes first, hence NC A/1 before FR A/1. The search holding a quote is matched as plain
    // text, and the cases after it still find their rows.
    struct Caso {
        json filtro;
        std::vector<std::string> esperado;
    } casos[] = {
        {json::object(), {"NC A/1", "FR A/1", "FT A/2", "FT A/1", "FT A/3"}},
        {{{"tipo", " FT "}}, {"FT A/2", "FT A/1", "FT A/3"}},
        {{{"tipo", ""}, {"limite", 2}}, {"NC A/1", "FR A/1"}},
        {{{"limite", 0}}, {}},
        {{{"limite", -1}}, {"NC A/1", "FR A/1", "FT A/2", "FT A/1", "FT A/3"}},
        {{{"de", "2026-03-01"}, {"ate", "2026-03-05"}}, {"FT A/2", "FT A/1"}},
        {{{"q", "  kiala "}}, {"NC A/1", "FR A/1", "FT A/1"}},
        {{{"q", "ext-9"}}, {"FT A/3"}},
        {{{"q", "A/2"}}, {"FT A/2"}},
        {{{"q", "'; DROP TABLE documentos; --"}}, {}},
        {{{"entidade_id", outro}}, {"FT A/2", "FT A/3"}},
        {{{"estado", "A"}}, {"FR A/1"}},
        {{{"classe", "VENDA"}, {"grupo", "VENDAS"}, {"tipo", "NC"}}, {"NC A/1"}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(listar(c.filtro), c.esperado) << c.filtro.dump();

    // The filter matches one document, so index 0 is that credit note.
    const json linha = teste::chamar(e(), "documentos.listar", {{"tipo", "NC"}})[0];
    std::vector<std::string> chaves;
    for (const auto& [k, v] : linha.items())
        chaves.push_back(k);
    // The keys come out in alphabetical order, so this fixes the exact set of columns in a list
    // row: adding or removing one in the query must be reflected here.
    EXPECT_THAT(chaves, ElementsAre("classe", "data_emissao", "data_hora", "data_vencimento", "doc_externo",
                                    "entidade_id", "entidade_nif", "entidade_nome", "estado", "grupo",
                                    "hash_controlo", "id", "importado", "numero_doc", "tipo_codigo",
                                    "tipo_desc", "total", "total_iva", "total_liquido", "total_retencao",
                                    "utilizador", "valor_pendente"));
}

// A signed invoice whose user row is gone (deleted by another program) is still read and listed: neither read
// drops a document for want of a joined row, and the user shows by its number.
TEST_F(LeituraDocumentos, DocumentoDeUtilizadorApagadoContinuaNaLeituraENaLista) {
    pool().executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (2, 'Rui', 'rui', 'x', "
        "'ADMIN')");
    const int64_t arroz = produto("Arroz");
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    // The invoice is issued under user 2 so that its row refers to the user about to be deleted.
    teste::entrar(e(), teste::sessao_administrador(2));
    const json ft =
        emitir({{"tipo", "FT"}, {"entidade_id", cliente()}, {"linhas", {linha(arroz, 1)}}})["documento"];
    // Moves to another user before the deletion, so that the reads below do not depend on a
    // session whose own user is gone.
    teste::entrar(e(), teste::sessao_administrador());
    // The delete goes through the data folder instead of pool(); an empty result is the success
    // this test requires, as otherwise the name would still be there to join.
    ASSERT_EQ(teste::escrever_por_fora(inst.pasta(), "DELETE FROM utilizadores WHERE id = 2"), "");

    const json d = obter(ft["id"])["documento"];
    EXPECT_EQ(d["numero_doc"], ft["numero_doc"]);
    // The name Rui went with the user row, so the label is made from the id the document keeps.
    EXPECT_EQ(d["utilizador"], "Utilizador 2");
    const json lista = teste::chamar(e(), "documentos.listar", json::object());
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["numero_doc"], ft["numero_doc"]);
    EXPECT_EQ(lista[0]["utilizador"], "Utilizador 2");
}
