// The board of open quotations and orders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::resumir;
using ::testing::ElementsAre;

namespace {

//   1 PP 2025-05-01 open        2 OR 2025-06-01 converted into 3 (FT, live)
//   4 PP 2026-02-01 converted into 5 (FT, annulled)             6 NE 2026-03-01 annulled
//   7 VNE 2026-03-02 open       8 VOR 2025-01-01 converted into 9 (FC) and 10 (FC); 11 FT open
class Quadro : public teste::EmissaoTeste {
  protected:
    // The rows get ids 1 to 11 in the order they are inserted, and the links below (2, 4, 8) and
    // the expected replies use those numbers literally, so a document added anywhere but at the
    // end shifts them all.
    void SetUp() override {
        EmissaoTeste::SetUp();
        const auto doc = [&](const char* tipo, const char* data, const char* estado,
                             std::optional<int64_t> origem = std::nullopt) {
            return teste::inserir_venda(
                pool(), {.tipo = tipo, .data = data, .estado = estado, .doc_origem_id = origem});
        };
        doc("PP", "2025-05-01", "N");
        doc("OR", "2025-06-01", "F");
        doc("FT", "2025-06-02", "N", 2);
        doc("PP", "2026-02-01", "F");
        // Points at the quotation 4 but is annulled, so 4 must stay in state F and yet show no
        // conversion.
        doc("FT", "2026-02-02", "A", 4);
        doc("NE", "2026-03-01", "A");
        doc("VNE", "2026-03-02", "N");
        doc("VOR", "2025-01-01", "F");
        doc("FC", "2025-01-02", "N", 8);
        doc("FC", "2025-01-03", "N", 8);
        // An open invoice dated after every quotation and order: it would head the sales list if
        // the board did not select by type.
        doc("FT", "2026-03-03", "N");
    }
    json quadro(json params) { return teste::chamar(e(), "documentos.quadro", params); }
};

// Rows come newest first by issue date, not by id: 6 (March 2026), 4 (February 2026), 2 (June
// 2025), 1 (May 2025). With a start date of 2026-01-01 only 2 drops out, being closed and older; 1
// is older still but open.
TEST_F(Quadro, LadosEstadosEConversoes) {
    const std::vector<std::string_view> colunas = {"id",     "tipo_codigo",   "tipo_desc",
                                                   "estado", "convertido_id", "convertido_em"};
    const std::vector<std::string> vendas = {"6|NE|Nota de Encomenda|A|null|null",
                                             "4|PP|Factura Proforma|F|null|null", "2|OR|Orçamento|F|3|FT R/3",
                                             "1|PP|Factura Proforma|N|null|null"};
    EXPECT_EQ(resumir(quadro({{"grupo", "VENDAS"}}), colunas), vendas);
    // Only "COMPRAS" exactly is the purchases side.
    EXPECT_EQ(resumir(quadro({{"grupo", "compras"}}), colunas), vendas);
    // An empty start date sets no bound, since 8 is closed, dates from 2025-01-01 and is still
    // listed. Its two live invoices, 9 and 10, give one row, not two, and the lower id is the one
    // shown.
    EXPECT_THAT(resumir(quadro({{"grupo", "COMPRAS"}, {"desde", ""}}), colunas),
                ElementsAre("7|VNE|Encomenda a Fornecedor|N|null|null", "8|VOR|V/Orçamento|F|9|FC R/9"));
    // From a date: every open document, plus the others issued on or after it.
    EXPECT_THAT(resumir(quadro({{"grupo", "VENDAS"}, {"desde", "2026-01-01"}}), {"id"}),
                ElementsAre("6", "4", "1"));
    EXPECT_THAT(teste::erro_de(e(), "documentos.quadro", json::object()), ::testing::HasSubstr("grupo"));

    // Every store, for any signed-in user; no permission needed.
    Sessao s = teste::sessao_teste({});
    s.armazem_id = 2;
    teste::entrar(e(), s);
    EXPECT_EQ(quadro({{"grupo", "VENDAS"}}).size(), 4u);
    // Needing no permission still means needing a session: once signed out, the same call is
    // refused.
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "documentos.quadro", {{"grupo", "VENDAS"}}),
              "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(Quadro, NoMaximoOsMilMaisRecentes) {
    // All thousand rows share one date, and their times rise a minute per row, from 00:01 for i =
    // 1 to 16:40 for i = 1000, so time and id agree on the order.
    pool().executar(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_nome, "
        "entidade_nif, utilizador_id) SELECT 'OR', 'M', i, 'OR M/' || i, '2027-01-01', "
        "printf('2027-01-01T%02d:%02d:00', i / 60, i % 60), 'X', '999999999', 1 FROM n");
    // With the four sales documents of the fixture there are 1004 candidates. Those four are dated
    // 2025 and 2026, so they are the ones cut, and the list runs exactly from M/1000 down to M/1.
    const json r = quadro({{"grupo", "VENDAS"}});
    ASSERT_EQ(r.size(), 1000u);
    EXPECT_EQ(r.front().at("numero_doc"), "OR M/1000");
    EXPECT_EQ(r.back().at("numero_doc"), "OR M/1");
}

}  // namespace
