// What a credit note may still take back from its origin, on fixture documents inserted with SQL: per article
// (first line's description and prices, sums over every line), what valid credit notes took, and the totals;
// then "documentos.creditavel" and "documentos.auxiliares" through `vormali --consola`, with the store rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/erros.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/documentos/creditaveis.hpp"
#include "services/stock/apoio_stock.hpp"

using namespace vormali;
using teste::inserir_documento;
using teste::inserir_linha;
using teste::pedido;

namespace {

// An invoice of 10000 with two lines of article `b` (3 and 2 units), one of `a` and a free-text line; `a` has
// the lower id although its line comes second.
struct Factura {
    // The three article ids stay available to the tests because notes and expected entries refer
    // to them; `c` is created but never put on the invoice.
    int64_t a = 0, b = 0, c = 0;
    int64_t id = 0;

    // Passing `std::nullopt` as `armazem` would give an invoice with no store; the default ties it
    // to store 1, the one the "loja" account of the console test belongs to.
    Factura(Pool& pool, std::optional<int64_t> armazem = 1) {
        // Creation order matters: `a` is inserted before `b` so that it gets the lower id, while
        // the invoice lists `b` first. An implementation that kept line order would then fail the
        // ordering check.
        a = teste::criar_artigo(pool, {.referencia = "FEI", .descricao = "Feijão"});
        b = teste::criar_artigo(pool, {.referencia = "ARR", .descricao = "Arroz"});
        c = teste::criar_artigo(pool, {.referencia = "OUT", .descricao = "Outro"});
        id = inserir_documento(pool, {.tipo = "FT", .total = 10000, .armazem_id = armazem});
        // This first line of `b` is the one whose description, prices and discount must survive.
        // The later line of 2 units has another description and no prices, so taking the last line
        // instead would show up at once.
        inserir_linha(pool, id,
                      {.artigo_id = b,
                       .quantidade = 3,
                       .total = 3000,
                       .descricao = "Arroz 1kg",
                       .preco_unitario = 877,
                       .pvp_unitario = 1000,
                       .desconto_pct = 5});
        inserir_linha(pool, id, {.artigo_id = a, .quantidade = 1, .total = 2000, .descricao = "Feijão"});
        inserir_linha(pool, id, {.artigo_id = b, .quantidade = 2, .total = 2000, .descricao = "Arroz (2)"});
        // With no article this line gets no entry, yet its 3000 is part of the document's 10000:
        // 3000 + 2000 + 2000 + 3000. The entries alone add up to only 7000.
        inserir_linha(pool, id, {.quantidade = 1, .total = 3000, .descricao = "Transporte"});
    }

    // A document of the type against the invoice, with its lines; returns its id.
    int64_t contra(Pool& pool, const std::string& tipo, int64_t total,
                   const std::vector<teste::LinhaDocumentoInserida>& linhas,
                   const std::string& estado = "N") {
        // The total is stored as given and not worked out from `linhas`, so a caller may pass a
        // note whose lines add up to less, or one with no lines at all. `doc_origem_id` is what
        // ties the note to this invoice.
        const int64_t d =
            inserir_documento(pool, {.tipo = tipo, .estado = estado, .total = total, .doc_origem_id = id});
        for (const auto& l : linhas)
            inserir_linha(pool, d, l);
        return d;
    }
};

Creditavel ler(Pool& pool, int64_t id) {
    // The connection is held only for this one read and goes back to the pool on return, also when
    // the read throws.
    auto c = pool.obter();
    return linhas_creditaveis(*c, id);
}

}  // namespace

TEST(DocumentosCreditaveis, FacturadoECreditadoPorArtigo) {
    teste::Instalacao inst;
    Pool& pool = inst.pool();
    Factura f(pool);

    Creditavel r = ler(pool, f.id);
    // An ASSERT, because the lines below dereference `begin()` and would be undefined on an empty
    // map.
    ASSERT_EQ(r.artigos.size(), 2u);
    EXPECT_EQ(r.artigos.begin()->first, f.a) << "entries by ascending article id";
    // This reference points into `r.artigos`, so it must not be used after `r` is assigned again
    // further down; the later checks look the entry up afresh.
    const EntradaCreditavel& b = r.artigos.at(f.b);
    EXPECT_EQ(b.descricao, "Arroz 1kg");
    EXPECT_EQ(b.preco_unitario, 877);
    EXPECT_EQ(b.pvp_unitario, 1000);
    EXPECT_EQ(b.desconto_pct, 5.0);
    EXPECT_EQ(b.facturado, 5.0);
    // 3000 + 2000, the two lines of `b`, just as the quantity is 3 + 2.
    EXPECT_EQ(b.valor_facturado, 5000);
    // The line of `a` was inserted without a retail price, and that absence must come through as
    // empty, not as 0.
    EXPECT_EQ(r.artigos.at(f.a).pvp_unitario, std::nullopt);
    EXPECT_EQ(r.total, 10000);
    EXPECT_EQ(r.creditado, 0);
    EXPECT_EQ(r.disponivel(), 10000);

    // Valid credit notes (NC and VNC) count; a cancelled one, or a debit note, does not. A line without an
    // article counts only in the note's total; an article the invoice does not hold is ignored.
    const int64_t nc =
        f.contra(pool, "NC", 2500, {{.artigo_id = f.b, .quantidade = 2, .total = 2000}, {.total = 500}});
    f.contra(pool, "NC", 2000, {{.artigo_id = f.a, .quantidade = 1, .total = 2000}}, "A");
    f.contra(pool, "ND", 1000, {{.artigo_id = f.b, .quantidade = 1, .total = 1000}});
    f.contra(pool, "VNC", 100, {{.artigo_id = f.c, .quantidade = 1, .total = 100}});
    // Takes 1.5 units and 2500 from an article invoiced as 1 unit and 2000, so that both the
    // quantity and the value left would be negative without a floor.
    f.contra(pool, "NC", 2500, {{.artigo_id = f.a, .quantidade = 1.5, .total = 2500}});

    r = ler(pool, f.id);
    EXPECT_EQ(r.artigos.size(), 2u);
    EXPECT_EQ(r.artigos.at(f.b).creditado, 2.0);
    EXPECT_EQ(r.artigos.at(f.b).valor_creditado, 2000);
    EXPECT_EQ(r.artigos.at(f.b).disponivel(), 3.0);
    EXPECT_EQ(r.artigos.at(f.b).valor_disponivel(), 3000);
    // Credited beyond what was invoiced: nothing left, never below 0.
    EXPECT_EQ(r.artigos.at(f.a).creditado, 1.5);
    // 1 - 1.5 would be -0.5 and 2000 - 2500 would be -500; both stop at 0, while the credited
    // figures above keep their real size.
    EXPECT_EQ(r.artigos.at(f.a).disponivel(), 0.0);
    EXPECT_EQ(r.artigos.at(f.a).valor_disponivel(), 0);
    // Note totals, not line sums: the first note brings its free-text 500 and the VNC its 100 for
    // an article that has no entry. The cancelled 2000 and the debit note's 1000 are left out.
    EXPECT_EQ(r.creditado, 2500 + 100 + 2500);
    // 10000 - 5100. The excess credited on `a` still reduces the document's total, although the
    // article's own balance stops at 0.
    EXPECT_EQ(r.disponivel(), 4900);

    // Once the first credit note is cancelled, what it took is available again.
    pool.executar("UPDATE documentos SET estado = 'A' WHERE id = ?", nc);
    r = ler(pool, f.id);
    EXPECT_EQ(r.artigos.at(f.b).creditado, 0.0);
    // 5100 less the 2500 of the note just cancelled.
    EXPECT_EQ(r.creditado, 2600);

    // Credit notes worth more than the origin leave 0; a document without lines has no entries; a missing one
    // is the database's "no row" error.
    f.contra(pool, "NC", 9000, {});
    // The notes now add up to 2600 + 9000 = 11600 against an origin of 10000, so the plain
    // difference would be -1600.
    EXPECT_EQ(ler(pool, f.id).disponivel(), 0);
    const int64_t recibo = inserir_documento(pool, {.tipo = "RC", .total = 700});
    r = ler(pool, recibo);
    EXPECT_TRUE(r.artigos.empty());
    EXPECT_EQ(r.total, 700);
    EXPECT_EQ(teste::texto_erro([&] { ler(pool, 9999); }, "(lido)"),
              "Erro de base de dados: no rows returned by a query that expected to return at least one row");
}

TEST(DocumentosCreditaveis, PelaConsolaComARegraDaLoja) {
    teste::Instalacao inst;
    Pool& pool = inst.pool();
    // The two accounts differ in their store: "loja" is tied to store 1 and "geral" has none,
    // which is what the store rule decides on.
    teste::criar_conta(pool, {.login = "loja", .senha = "Loja-2026!", .armazem_id = 1});
    teste::criar_conta(pool, {.login = "geral", .senha = "Geral-2026!"});
    Factura f(pool);
    f.contra(pool, "NC", 2500, {{.artigo_id = f.b, .quantidade = 2, .total = 2000}, {.total = 500}});
    f.contra(pool, "NC", 2500, {{.artigo_id = f.a, .quantidade = 1.5, .total = 2500}});
    const int64_t loja2 = inserir_documento(
        pool, {.tipo = "FT", .total = 100, .armazem_id = teste::criar_armazem(pool, "Loja 2")});
    // Belongs to no store, a case apart from both the user's own store and another one.
    const int64_t sem_armazem = inserir_documento(pool, {.tipo = "FT", .total = 300});
    inserir_linha(pool, sem_armazem,
                  {.artigo_id = f.c, .quantidade = 0.25, .total = 300, .descricao = "Outro"});
    // The form's lists: a currency whose code sorts before the kwanza, an inactive currency and withholding.
    pool.executar(
        "INSERT INTO moedas (codigo, descricao, simbolo, cambio, ativo) VALUES ('AED', 'Dirham', 'AED', 220, "
        "1)");
    pool.executar("UPDATE moedas SET ativo = 0 WHERE codigo = 'ZAR'");
    pool.executar("UPDATE retencoes SET ativo = 0 WHERE codigo = 'IS'");

    // The requests run in order and share one session, so each reply depends on the logins before
    // it: 0 and 1 come before any login, 3 to 8 run as "loja", and 11 as "geral". Inserting a
    // request shifts the indexes used below.
    auto r = teste::chamadas_consola(inst.pasta(),
                                     {
                                         pedido("documentos.creditavel", {{"id", f.id}}),
                                         pedido("documentos.auxiliares"),
                                         pedido("auth.login", {{"login", "loja"}, {"senha", "Loja-2026!"}}),
                                         pedido("documentos.creditavel", {{"id", f.id}}),
                                         pedido("documentos.creditavel", {{"id", loja2}}),
                                         pedido("documentos.creditavel", {{"id", sem_armazem}}),
                                         pedido("documentos.creditavel", {{"id", 9999}}),
                                         pedido("documentos.creditavel", {{"id", "1"}}),
                                         pedido("documentos.auxiliares"),
                                         pedido("auth.logout"),
                                         pedido("auth.login", {{"login", "geral"}, {"senha", "Geral-2026!"}}),
                                         pedido("documentos.creditavel", {{"id", loja2}}),
                                     });
    // Stops here if a reply is missing, before the fixed indexes below read past the end.
    ASSERT_EQ(r.size(), 12u);
    const json sem_sessao = {{"erro", "Sessão inválida. Inicie sessão novamente."}};
    EXPECT_EQ(r[0], sem_sessao);
    EXPECT_EQ(r[1], sem_sessao);
    ASSERT_TRUE(r[2].contains("ok")) << r[2].dump();

    // The document's `creditado` is 5000, while its entries show 2500 + 2000: the missing 500 is
    // the free-text line of the first note. Entries come by ascending id, so `a` precedes `b`.
    json esperado = {{"artigos",
                      {{{"artigo_id", f.a},
                        {"descricao", "Feijão"},
                        {"facturado", 1.0},
                        {"creditado", 1.5},
                        {"disponivel", 0.0},
                        {"valor_facturado", 2000},
                        {"valor_creditado", 2500},
                        {"valor_disponivel", 0}},
                       {{"artigo_id", f.b},
                        {"descricao", "Arroz 1kg"},
                        {"facturado", 5.0},
                        {"creditado", 2.0},
                        {"disponivel", 3.0},
                        {"valor_facturado", 5000},
                        {"valor_creditado", 2000},
                        {"valor_disponivel", 3000}}}},
                     {"total", 10000},
                     {"creditado", 5000},
                     {"disponivel", 5000}};
    EXPECT_EQ(r[3], (json{{"ok", esperado}}));
    EXPECT_EQ(r[4], (json{{"erro", "Este documento é de outra loja."}}));
    // A document with no store is readable by a user tied to one; only a document of a different
    // store is refused. The quarter unit checks that quantities are not rounded.
    EXPECT_EQ(r[5]["ok"]["artigos"], json::parse(R"([{"artigo_id":)" + std::to_string(f.c) +
                                                 R"(,"descricao":"Outro","facturado":0.25,"creditado":0.0,
                                                 "disponivel":0.25,"valor_facturado":300,"valor_creditado":0,
                                                 "valor_disponivel":300}])"));
    // Through the console a missing document gives this message for the user, not the raw database
    // text that the direct call throws.
    EXPECT_EQ(r[6], (json{{"erro", "Registo não encontrado."}}));
    // The id was sent as the string "1", which is refused and not converted to a number. Only the
    // prefix is compared, leaving the detail after it free to change.
    EXPECT_THAT(r[7]["erro"].get<std::string>(), ::testing::StartsWith("Parâmetros inválidos: "));

    const json& aux = r[8]["ok"];
    // Keeps the order of the reply, so the comparisons below check the sorting as well as which
    // rows are present.
    auto codigos = [](const json& linhas, const char* chave) {
        std::vector<std::string> v;
        for (const auto& l : linhas)
            v.push_back(l.at(chave).get<std::string>());
        return v;
    };
    // AOA leads although AED sorts before it, and the rest follow by code. ZAR is absent because
    // it was made inactive above.
    EXPECT_EQ(codigos(aux["moedas"], "codigo"),
              (std::vector<std::string>{"AOA", "AED", "CNY", "EUR", "USD"}));
    EXPECT_EQ(aux["moedas"][0],
              json::parse(
                  R"({"codigo":"AOA","descricao":"Kwanza","simbolo":"Kz","cambio":1.0,"ativo":1,"pos":0})"));
    EXPECT_EQ(codigos(aux["retencoes"], "codigo"),
              (std::vector<std::string>{"IAC", "II", "IPU", "IRT", "IVA"}));
    // "PP" comes first although digits sort before letters, so an ordering by code text would fail
    // here; its `dias` is 0.
    EXPECT_EQ(codigos(aux["prazos"], "codigo"),
              (std::vector<std::string>{"PP", "15", "30", "45", "60", "90"}));
    EXPECT_EQ(aux["prazos"][0], (json{{"codigo", "PP"}, {"descricao", "Pronto pagamento"}, {"dias", 0}}));
    EXPECT_EQ(codigos(aux["tipos_custo"], "descricao"),
              (std::vector<std::string>{"Desalfandegamento", "Despachante", "Frete", "Outros custos",
                                        "Seguro", "Transporte interno"}));

    // A user without a store reads every store's documents.
    ASSERT_TRUE(r[10].contains("ok")) << r[10].dump();
    // The same document that "loja" was refused in reply 4. It has no lines, so `artigos` must be
    // an empty array and not null, while the totals are still given.
    EXPECT_EQ(
        r[11],
        (json{{"ok", {{"artigos", json::array()}, {"total", 100}, {"creditado", 0}, {"disponivel", 100}}}}));
}
