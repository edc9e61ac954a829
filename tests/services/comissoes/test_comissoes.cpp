// Sellers' commissions: the rates, the statement computed from sales, and its posting into payroll.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/texto.hpp"
#include "services/comissoes/comissoes.hpp"
#include "services/rh/apoio_rh.hpp"

using namespace vormali;
using teste_rh::InstalacaoRh;

namespace {

// Sales written as document issue leaves them: a document and its lines (article, value without VAT).
class Vendas {
  public:
    // The ids are fixed because the tests name them directly: article 100 is in family 10, 101 in
    // family 11 and 102 in none. Build this before saving a rate for family 10 or 11, since a rate
    // for an unknown family is refused.
    explicit Vendas(InstalacaoRh& i) : i_(i) {
        i_.pool().executar("INSERT INTO familias (id, descricao) VALUES (10, 'A'), (11, 'B')");
        i_.pool().executar(
            "INSERT INTO artigos (id, referencia, descricao, familia_id, taxa_iva_id) VALUES "
            "(100, 'A1', 'Artigo A', 10, 1), (101, 'B1', 'Artigo B', 11, 1), (102, 'S1', 'Sem família', "
            "NULL, 1)");
    }
    // A line without an article is stored with a NULL article, and the statement groups it with
    // the articles that have no family. Values are in cents: 4500 reads as 45.00 Kz in the audit
    // text.
    struct Linha {
        std::optional<int64_t> artigo;
        int64_t valor;
    };
    // The rows go straight into the tables, so nothing checks them as issuing would, and a test
    // can use a seller id that matches no employee. The defaults describe a sale that counts:
    // state "N", not imported, no origin. The id returned is what a later credit note passes as
    // `origem`.
    int64_t documento(const std::string& tipo, const std::string& data, std::optional<int64_t> vendedor,
                      std::vector<Linha> linhas, const std::string& estado = "N", int importado = 0,
                      std::optional<int64_t> origem = std::nullopt) {
        auto c = i_.pool().obter();
        // One counter serves every document type, so no two documents from the same object share a
        // number.
        const int n = ++numero_;
        c->executar(
            "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
            "entidade_nome, "
            "entidade_nif, utilizador_id, estado, importado, vendedor_id, doc_origem_id) "
            "VALUES (?, 'A', ?, ?, ?, ?, 'Cliente', '999999999', ?, ?, ?, ?, ?)",
            tipo, n, tipo + " A/" + std::to_string(n), data, data + "T10:00:00", i_.utilizador, estado,
            importado, vendedor, origem);
        // Read on the connection that inserted the document and before the lines go in, as their
        // own inserts would change the last id.
        const int64_t id = c->ultimo_id();
        int k = 0;
        // Quantity is 1 and VAT is 0, so unit price, net value and total all equal `valor`, and
        // the commission base can be worked out from the test's own figures.
        for (const auto& l : linhas)
            c->executar(
                "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, "
                "quantidade, "
                "preco_unitario, valor_liquido, valor_iva, total) VALUES (?, ?, ?, 'R', 'D', 1, ?, ?, 0, ?)",
                id, ++k, l.artigo, l.valor, l.valor, l.valor);
        return id;
    }

  private:
    // Held by reference: the installation must be declared before this object and outlive it.
    InstalacaoRh& i_;
    int numero_ = 0;
};

// The dates pass through as plain text, so a test can also send a day that does not exist or
// another date format.
json periodo(const char* de, const char* ate) {
    return json{{"de", de}, {"ate", ate}};
}

}  // namespace

// Refusals come first and must leave the table empty; then rates are saved and cleared. The audit
// trail is read at the end, when it must hold one row for each accepted save and none for the
// refused ones.
TEST(Comissoes, TaxasGuardarEAuditoria) {
    InstalacaoRh i;
    const int64_t v = i.funcionario({{"nome", "Vera"}});
    // Must stay out of the rates list, which is compared below with Vera as its sole seller.
    i.funcionario({{"nome", "Inactivo"}, {"ativo", 0}});
    i.pool().executar("INSERT INTO familias (id, descricao) VALUES (10, 'Bebidas')");
    // A null `pct` leaves the key out altogether, which tests the absent parameter; the statement
    // test sends an explicit null instead.
    auto guardar = [&](const char* tipo, int64_t id, json pct) {
        json p = {{"tipo", tipo}, {"id", id}};
        if (!pct.is_null()) p["pct"] = pct;
        return p;
    };
    // The type is matched exactly: lower case is refused even with a valid employee id.
    EXPECT_EQ(i.erro("comissoes.taxaGuardar", guardar("vendedor", v, 2)), "Tipo de taxa inválido.");
    EXPECT_EQ(i.erro("comissoes.taxaGuardar", guardar("VENDEDOR", 99, 2)), "Registo não encontrado.");
    EXPECT_EQ(i.erro("comissoes.taxaGuardar", guardar("FAMILIA", 99, 2)), "Registo não encontrado.");
    // One step outside each end of the range. Zero itself is accepted further down.
    for (double pct : {101.0, -1.0})
        EXPECT_EQ(i.erro("comissoes.taxaGuardar", guardar("VENDEDOR", v, pct)),
                  "A comissão é uma percentagem entre 0 e 100.");
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM comissao_taxas"), 0);

    // The stored rate is rounded to two decimals, 7.125 becoming 7.13, while the audit text keeps
    // the figure as it was sent.
    i.chamar("comissoes.taxaGuardar", guardar("VENDEDOR", v, 7.125));
    // For a family, zero is a rate of its own and gets a row, unlike a seller's zero.
    i.chamar("comissoes.taxaGuardar", guardar("FAMILIA", 10, 0));
    EXPECT_EQ(i.pool().linhas("SELECT tipo, ref_id, pct FROM comissao_taxas ORDER BY tipo"),
              (json{{{"tipo", "FAMILIA"}, {"ref_id", 10}, {"pct", 0.0}},
                    {{"tipo", "VENDEDOR"}, {"ref_id", v}, {"pct", 7.13}}}));
    auto taxas = i.chamar("comissoes.taxas");
    EXPECT_EQ(taxas["vendedores"], (json{{{"id", v}, {"nome", "Vera"}, {"numero", nullptr}, {"pct", 7.13}}}));
    EXPECT_EQ(taxas["familias"][0], (json{{"id", 10}, {"descricao", "Bebidas"}, {"pct", 0.0}}));

    // A zero seller rate is no rate; absent clears too.
    i.chamar("comissoes.taxaGuardar", guardar("VENDEDOR", v, 0));
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM comissao_taxas WHERE tipo = 'VENDEDOR'"), 0);
    EXPECT_EQ(i.chamar("comissoes.taxas")["vendedores"][0]["pct"], 0);
    i.chamar("comissoes.taxaGuardar", guardar("FAMILIA", 10, nullptr));
    // A cleared family reads back as null, not 0, so the caller can tell "no rate of its own" from
    // a rate of zero. A cleared seller reads back as 0.
    EXPECT_EQ(i.chamar("comissoes.taxas")["familias"][0]["pct"], nullptr);

    EXPECT_EQ(i.pool().linhas("SELECT detalhe FROM auditoria WHERE acao = 'COMISSAO' ORDER BY id"),
              (json{{{"detalhe", "Comissão de Vera: 7.125 %"}},
                    {{"detalhe", "Comissão de Bebidas: 0 %"}},
                    {{"detalhe", "Comissão de Vera: 0 %"}},
                    {{"detalhe", "Comissão de Bebidas: sem taxa própria"}}}));
    // There is no filter on the action here: every audit row in the installation must carry its
    // seal.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE selo IS NULL"), 0);
}

// A family's rate takes precedence over the seller's, and each seller's sales are grouped by
// family before the rate is applied. Xavier's sales cover a family with a rate, one whose rate was
// removed and lines with no family.
TEST(Comissoes, ExtratoPorVendedorEFamilia) {
    InstalacaoRh i;
    Vendas vendas(i);
    const int64_t x = i.funcionario({{"nome", "Xavier"}});
    const int64_t y = i.funcionario({{"nome", "Yara"}, {"ativo", 0}});
    const int64_t z = i.funcionario({{"nome", "Zeca"}});
    i.chamar("comissoes.taxaGuardar", {{"tipo", "VENDEDOR"}, {"id", x}, {"pct", 2}});
    i.chamar("comissoes.taxaGuardar", {{"tipo", "VENDEDOR"}, {"id", y}, {"pct", 0.25}});
    i.chamar("comissoes.taxaGuardar", {{"tipo", "FAMILIA"}, {"id", 11}, {"pct", 5}});
    i.chamar("comissoes.taxaGuardar", {{"tipo", "FAMILIA"}, {"id", 10}, {"pct", 10}});
    // Clearing the rate returns family 10 to the seller's 2 %. Were the 10 % still in force, its
    // base of 70000 would earn 7000 instead of 1400.
    i.chamar("comissoes.taxaGuardar", {{"tipo", "FAMILIA"}, {"id", 10}, {"pct", nullptr}});

    const int64_t ft = vendas.documento("FT", "2026-03-05", x, {{100, 100000}, {101, 50000}});
    // Both lines fall in the group without family: 1000 + 500 = 1500, and 2 % of that is 30.
    vendas.documento("FR", "2026-03-06", x, {{102, 1000}, {std::nullopt, 500}});
    // A credit note without its own seller counts against the invoice's seller, negative.
    vendas.documento("NC", "2026-03-20", std::nullopt, {{100, 30000}}, "N", 0, ft);
    // Nothing of these counts.
    vendas.documento("FT", "2026-03-07", x, {{100, 999}}, "A");
    // Each of these fails on one point: imported, type PP, dated the day after the period, no
    // seller and no origin to take one from, and a seller id that is no employee.
    vendas.documento("FT", "2026-03-07", x, {{100, 999}}, "N", 1);
    vendas.documento("PP", "2026-03-07", x, {{100, 999}});
    vendas.documento("FT", "2026-04-01", x, {{100, 999}});
    vendas.documento("FT", "2026-03-07", std::nullopt, {{100, 999}});
    vendas.documento("FT", "2026-03-07", 77, {{100, 999}});
    // The inactive seller's rate still applies: 1000 at 0.25 % is 2.5, rounded to 3; -1000 is -3.
    vendas.documento("FT", "2026-03-08", y, {{102, 1000}});
    // A seller without a rate earns nothing, even in a family with a rate.
    vendas.documento("FT", "2026-03-08", z, {{101, 40000}});

    auto r = i.chamar("comissoes.relatorio", periodo("2026-03-01", "2026-03-31"));
    EXPECT_EQ(r["de"], "2026-03-01");
    ASSERT_EQ(r["vendedores"].size(), 3u);
    const json& xv = r["vendedores"][0];
    EXPECT_EQ(xv["vendedor"], "Xavier");
    EXPECT_EQ(xv["pct"], 2.0);
    // Groups by family name in byte order: "(sem família)" comes before the letters.
    EXPECT_EQ(
        xv["familias"],
        (json{{{"familia_id", nullptr},
               {"familia", "(sem família)"},
               {"base", 1500},
               {"pct", 2.0},
               {"comissao", 30}},
              {{"familia_id", 10}, {"familia", "A"}, {"base", 70000}, {"pct", 2.0}, {"comissao", 1400}},
              {{"familia_id", 11}, {"familia", "B"}, {"base", 50000}, {"pct", 5.0}, {"comissao", 2500}}}));
    // 1500 without family, 100000 - 30000 = 70000 in A, and 50000 in B.
    EXPECT_EQ(xv["base"], 121500);
    EXPECT_EQ(xv["comissao"], 3930);
    // Documents are counted per family and then added: one without family, since the two lines of
    // one document count once, two in A and one in B.
    EXPECT_EQ(xv["documentos"], 4);  // the invoice counts in A and in B
    EXPECT_EQ(r["vendedores"][1]["comissao"], 3);
    EXPECT_EQ(r["vendedores"][2]["familias"][0]["pct"], 0.0);
    EXPECT_EQ(r["vendedores"][2]["comissao"], 0);
    EXPECT_EQ(r["total"], 3933);
    // Zeca's 40000 is part of the base although it earns no commission.
    EXPECT_EQ(r["base"], 121500 + 1000 + 40000);

    // This credit note has its own seller and no origin, so it counts against that seller
    // directly: -2.5 rounds away from zero to -3.
    vendas.documento("NC", "2026-05-02", y, {{102, 1000}});
    EXPECT_EQ(i.chamar("comissoes.relatorio", periodo("2026-05-01", "2026-05-31"))["total"], -3);
    // A period that ends before it starts is not an error; it has no sellers. Only dates that
    // cannot be read are refused.
    EXPECT_EQ(i.chamar("comissoes.relatorio", periodo("2026-03-31", "2026-03-01"))["vendedores"],
              json::array());
    for (const json& p : {periodo("2026-02-30", "2026-03-31"), periodo("01/03/2026", "2026-03-31")})
        EXPECT_EQ(i.erro("comissoes.relatorio", p), "Período inválido.");
    // Replaces the session with one that may process salaries but not see this report. Keep it
    // last, as later calls would run under it.
    teste::entrar(i.estado(), teste::sessao_teste({"rh.processamento"}, i.utilizador));
    EXPECT_EQ(i.erro("comissoes.relatorio", periodo("2026-03-01", "2026-03-31")),
              "Sem permissão para esta operação.");
}

// Posting replaces the month's unprocessed commissions, so it can be repeated until the salaries
// are processed, after which it is refused.
TEST(Comissoes, LancarNosSalarios) {
    InstalacaoRh i;
    Vendas vendas(i);
    const int64_t x = i.funcionario({{"nome", "Xavier"}, {"salario_base", 100}});
    const int64_t y = i.funcionario({{"nome", "Yara"}});
    i.chamar("comissoes.taxaGuardar", {{"tipo", "VENDEDOR"}, {"id", x}, {"pct", 2}});
    i.chamar("comissoes.taxaGuardar", {{"tipo", "VENDEDOR"}, {"id", y}, {"pct", 10}});
    i.chamar("comissoes.taxaGuardar", {{"tipo", "FAMILIA"}, {"id", 11}, {"pct", 5}});
    // The last day of a leap February must fall inside the month: 2 % of 100000 plus 5 % of 50000
    // gives 4500.
    vendas.documento("FT", "2024-02-29", x, {{100, 100000}, {101, 50000}});
    // At 10 % this would be -500. It is not posted, so the total stays 4500 and one seller is
    // counted.
    vendas.documento("NC", "2024-02-10", y, {{100, 5000}});  // returns beyond sales: left out
    vendas.documento("FT", "2024-03-01", x, {{100, 100000}});

    const json fev = {{"ano", 2024}, {"mes", 2}};
    // A hand-entered commission of the month goes; a processed one stays.
    i.chamar("rh.alteracaoGuardar",
             {{"funcionario_id", y}, {"ano", 2024}, {"mes", 2}, {"rubrica", "019"}, {"valor", 7}});
    EXPECT_EQ(i.chamar("comissoes.lancar", fev),
              (json{{"lancados", 1}, {"total", 4500}, {"mes", "02/2024"}}));
    auto uma_vez = i.pool().linhas(
        "SELECT funcionario_id, rubrica, quantidade, valor, descricao, processado "
        "FROM rh_alteracoes ORDER BY id");
    EXPECT_EQ(uma_vez, (json{{{"funcionario_id", x},
                              {"rubrica", "019"},
                              {"quantidade", 0.0},
                              {"valor", 4500},
                              {"descricao", "Comissões de vendas de 02/2024"},
                              {"processado", 0}}}));
    // A second posting must leave the same single row, not add another. The rows are compared
    // without their ids, which may differ after the replacement.
    EXPECT_EQ(i.chamar("comissoes.lancar", fev)["total"], 4500);
    EXPECT_EQ(i.pool().linhas("SELECT funcionario_id, rubrica, quantidade, valor, descricao, processado "
                              "FROM rh_alteracoes ORDER BY id"),
              uma_vez);
    EXPECT_EQ(
        i.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'COMISSAO' ORDER BY id DESC"),
        "Comissões de 02/2024 lançadas nos salários: 1 vendedores, 45.00 Kz");

    // A month without sales is accepted, posts nothing and still leaves an audit entry.
    EXPECT_EQ(i.chamar("comissoes.lancar", {{"ano", 2024}, {"mes", 6}}),
              (json{{"lancados", 0}, {"total", 0}, {"mes", "06/2024"}}));
    EXPECT_EQ(
        i.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'COMISSAO' ORDER BY id DESC"),
        "Comissões de 06/2024 lançadas nos salários: 0 vendedores, 0.00 Kz");
    for (int m : {0, 13})
        EXPECT_EQ(i.erro("comissoes.lancar", {{"ano", 2024}, {"mes", m}}), "Mês inválido.");
    // A negative month is refused earlier, when the parameters are read, so only the start of the
    // message is compared.
    EXPECT_THAT(i.erro("comissoes.lancar", {{"ano", 2024}, {"mes", -1}}),
                ::testing::StartsWith("Parâmetros inválidos: "));

    // Processing marks the posted row as processed. The refusal that follows must leave that row
    // in place.
    i.chamar("rh.processar", fev);
    EXPECT_EQ(i.erro("comissoes.lancar", fev),
              "Os salários deste mês já foram processados. Anule o processamento para lançar as comissões.");
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_alteracoes WHERE processado = 1"), 1);
    auto alt = i.chamar("rh.alteracoes", fev);
    ASSERT_EQ(alt.size(), 1u);
    EXPECT_EQ(alt[0]["rubrica_desc"], "Comissões de vendas");
}

// Takes the same path through the console, where the login has to come first for the later
// requests to have a session.
TEST(Comissoes, DaTaxaAoSalarioPelaConsola) {
    InstalacaoRh i;
    Vendas vendas(i);
    const int64_t x = i.funcionario({{"nome", "Xavier"}});
    teste::criar_conta(i.pool(), {.login = "gestor", .senha = "Gest0r-2026", .perfil = "ADMIN"});
    vendas.documento("FT", "2026-03-05", x, {{100, 100000}, {101, 50000}});
    auto pedido = [](const std::string& metodo, json params) {
        return json{{"method", metodo}, {"params", std::move(params)}};
    };
    const json marco = {{"ano", 2026}, {"mes", 3}};
    // Replies are read by position below, so adding or moving a request here shifts the indexes.
    auto r = teste::chamadas_consola(
        i.pasta(), {
                       pedido("auth.login", {{"login", "gestor"}, {"senha", "Gest0r-2026"}}),
                       pedido("comissoes.taxaGuardar", {{"tipo", "VENDEDOR"}, {"id", x}, {"pct", 2}}),
                       pedido("comissoes.taxaGuardar", {{"tipo", "FAMILIA"}, {"id", 11}, {"pct", 5}}),
                       pedido("comissoes.taxaGuardar", {{"tipo", "FAMILIA"}, {"id", 11}, {"pct", 101}}),
                       pedido("comissoes.taxaGuardar", {{"tipo", "vendedor"}, {"id", x}, {"pct", 2}}),
                       pedido("comissoes.relatorio", {{"de", "2026-03-01"}, {"ate", "2026-03-31"}}),
                       pedido("comissoes.lancar", marco),
                       pedido("comissoes.lancar", marco),
                       pedido("rh.alteracoes", marco),
                   });
    // A refused request still gets its reply and does not stop the ones after it.
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[3], (json{{"erro", "A comissão é uma percentagem entre 0 e 100."}}));
    EXPECT_EQ(r[4], (json{{"erro", "Tipo de taxa inválido."}}));
    // Stops here and prints the reply if the report failed, as the next check reads inside "ok".
    ASSERT_TRUE(r[5].contains("ok")) << r[5].dump();
    EXPECT_EQ(r[5]["ok"]["total"], 4500);
    EXPECT_EQ(r[6], (json{{"ok", {{"lancados", 1}, {"total", 4500}, {"mes", "03/2026"}}}}));
    EXPECT_EQ(r[7], r[6]);
    // Two postings through the console still leave one row.
    ASSERT_EQ(r[8]["ok"].size(), 1u) << r[8].dump();
    EXPECT_EQ(r[8]["ok"][0]["rubrica"], "019");
    EXPECT_EQ(r[8]["ok"][0]["valor"], 4500);
    EXPECT_EQ(r[8]["ok"][0]["descricao"], "Comissões de vendas de 03/2026");
    EXPECT_EQ(
        i.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'COMISSAO' ORDER BY id DESC"),
        "Comissões de 03/2026 lançadas nos salários: 1 vendedores, 45.00 Kz");
}
