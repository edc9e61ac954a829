// The supplier report and the IRT group C rate.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::resumir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class TaxaIrtC : public teste::EmissaoTeste {};

TEST_F(TaxaIrtC, LerGuardarERecusar) {
    EXPECT_EQ(teste::chamar(e(), "relatorios.irtC"), (json{{"taxa", 6.5}}));
    for (double taxa : {0.0, 100.0, 7.0, 6.25}) {
        EXPECT_EQ(teste::chamar(e(), "relatorios.irtCGuardar", {{"taxa", taxa}}), nullptr);
        EXPECT_EQ(teste::chamar(e(), "relatorios.irtC").at("taxa"), taxa);
    }
    // Stored in its shortest form.
    EXPECT_EQ(*pool().valor<std::string>("SELECT valor FROM config WHERE chave = 'irt.grupo_c_taxa'"),
              "6.25");
    for (double taxa : {100.01, -0.5})
        EXPECT_EQ(teste::erro_de(e(), "relatorios.irtCGuardar", {{"taxa", taxa}}), "Taxa inválida.") << taxa;
    EXPECT_EQ(teste::chamar(e(), "relatorios.irtC").at("taxa"), 6.25);
    // A value edited by hand that is no rate reads as 6.5.
    for (const char* valor : {"abc", "150", "", "7 ", "-1"}) {
        pool().executar("UPDATE config SET valor = ? WHERE chave = 'irt.grupo_c_taxa'", valor);
        EXPECT_EQ(teste::chamar(e(), "relatorios.irtC").at("taxa"), 6.5) << valor;
    }

    teste::entrar(e(), teste::sessao_teste({"relatorios.ver"}));
    EXPECT_EQ(teste::erro_de(e(), "relatorios.irtCGuardar", {{"taxa", 7}}),
              "Sem permissão para esta operação.");
    teste::entrar(e(), teste::sessao_teste({"sistema.parametrizacao"}));
    EXPECT_EQ(teste::erro_de(e(), "relatorios.irtC"), "Sem permissão para esta operação.");
}

// Supplier A: a purchase of 10000 (VAT 1400), a purchase credit of 2000 (VAT 280), a payment of 5000, an
// annulled purchase; an open purchase issued before the period. Supplier B: only a payment. Supplier C: a
// purchase exactly cancelled by a credit, no payment.
class RelatorioFornecedores : public teste::EmissaoTeste {
  protected:
    void SetUp() override {
        EmissaoTeste::SetUp();
        a = fornecedor("Fornecedor A");
        b = fornecedor("Fornecedor B");
        c = fornecedor("Fornecedor C");
        const auto doc = [&](const char* tipo, int64_t ent, const char* data, int64_t total, int64_t iva,
                             const char* estado = "N", int64_t pendente = 0) {
            return teste::inserir_venda(pool(), {.tipo = tipo,
                                                 .data = data,
                                                 .iva = iva,
                                                 .total = total,
                                                 .estado = estado,
                                                 .entidade_id = ent,
                                                 .valor_pendente = pendente});
        };
        doc("FC", a, "2026-04-03", 10000, 1400, "N", 8000);
        doc("VNC", a, "2026-04-04", 2000, 280);
        doc("VRC", a, "2026-04-05", 5000, 0);
        doc("FC", a, "2026-04-06", 99999, 0, "A", 99999);
        doc("FC", a, "2025-12-01", 3000, 0, "N", 3000);
        doc("VRC", b, "2026-04-07", 700, 0);
        doc("FC", c, "2026-04-08", 1500, 0);
        doc("VNC", c, "2026-04-09", 1500, 0);
    }
    int64_t a = 0, b = 0, c = 0;
};

TEST_F(RelatorioFornecedores, ResumoPendentesEDocumentos) {
    json r = teste::chamar(e(), "relatorios.fornecedores", {{"de", "2026-04-01"}, {"ate", "2026-04-30"}});
    EXPECT_THAT(resumir(r.at("resumo"), {"nome", "nif", "compras", "iva", "pagamentos", "docs"}),
                ElementsAre("Fornecedor A|5417000002|8000|1120|5000|2", "Fornecedor B|5417000002|0|0|700|0"));
    // Open amounts over all time, also before the period.
    EXPECT_THAT(resumir(r.at("pendentes"), {"id", "nome", "pendente"}),
                ElementsAre(std::to_string(a) + "|Fornecedor A|11000"));
    EXPECT_THAT(r.at("documentos"), IsEmpty());

    r = teste::chamar(e(), "relatorios.fornecedores",
                      {{"de", "2026-04-01"}, {"ate", "2026-04-30"}, {"entidade_id", a}});
    EXPECT_EQ(r.at("resumo").size(), 1u);
    // The annulled purchase is listed with its state.
    EXPECT_THAT(
        resumir(r.at("documentos"), {"data_emissao", "tipo", "classe", "total", "estado"}),
        ElementsAre("2026-04-03|V/Factura|COMPRA|10000|N", "2026-04-04|V/Nota de Crédito|COMPRA|2000|N",
                    "2026-04-05|Pagamento a Fornecedor|PAGAMENTO|5000|N",
                    "2026-04-06|V/Factura|COMPRA|99999|A"));
    EXPECT_THAT(teste::erro_de(e(), "relatorios.fornecedores", {{"de", "2026-04-01"}}),
                ::testing::HasSubstr("ate"));
}

}  // namespace
