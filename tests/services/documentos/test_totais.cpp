// The money side of the emission: settlements of receipts with their withholding bases, totals, what a credit
// note may take back, withholdings, the coupon's minimum, payments and change, balance compensation, loyalty
// points and the credit limit; pure functions with tables of cases, the rest on fixture documents.
#include <gtest/gtest.h>

#include <limits>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "services/documentos/totais.hpp"
#include "services/utilizadores/apoio_utilizadores.hpp"

using namespace vormali;
using teste::inserir_documento;
using teste::texto_erro;

namespace {

// Net equals total, so the line has neither VAT nor discount and the expected amounts can be
// worked out by hand. Fields not set here keep their defaults.
LinhaCalculada linha_de(int64_t artigo, double quantidade, int64_t total) {
    LinhaCalculada l;
    l.artigo_id = artigo;
    l.quantidade = quantidade;
    l.valor_liquido = total;
    l.total = total;
    return l;
}

}  // namespace

TEST(Totais, SomasETotalPorClasse) {
    std::vector<LinhaCalculada> v(2);
    v[0].valor_liquido = 270;
    v[0].valor_desconto = 30;
    v[0].valor_iva = 38;
    v[1].valor_liquido = 1000;
    v[1].valor_iva = 140;
    TotaisLinhas t = totais_linhas(v);
    // The gross total puts the discounts back: 270 + 30 + 1000 = 1300, while the net total is 270
    // + 1000 = 1270.
    EXPECT_EQ(t.total_bruto, 1300);
    EXPECT_EQ(t.total_desconto, 30);
    EXPECT_EQ(t.total_liquido, 1270);
    EXPECT_EQ(t.total_iva, 178);

    CabecalhoEmissao cab;
    cab.tipo.classe = "VENDA";
    Liquidacoes l;
    l.documentos = {{1, 600}, {2, 400}};
    // The class decides which source gives the total. A sale takes net plus VAT, 1270 + 178 =
    // 1448, and ignores both the settlements and the stated amount 5.
    EXPECT_EQ(total_documento(cab, t, l, 5), 1448);
    cab.tipo.classe = "RECIBO";
    // A receipt takes the sum of its settlements, 600 + 400, whatever the lines hold.
    EXPECT_EQ(total_documento(cab, t, l, 5), 1000);
    cab.tipo.classe = "ADIANTAMENTO";
    EXPECT_EQ(total_documento(cab, t, l, 5), 5);
    // An advance has no lines or settlements to fall back on, so a missing amount and 0 are
    // refused alike.
    for (auto valor : {std::optional<int64_t>(), std::optional<int64_t>(0)})
        EXPECT_EQ(texto_erro([&] { total_documento(cab, t, l, valor); }), "Indique o valor do adiantamento.");

    // A sum beyond 64 bits refuses the document.
    v[1].valor_liquido = std::numeric_limits<int64_t>::max();
    // The other line still has 270, so adding it to the largest 64-bit value overflows; the sum
    // must be refused rather than wrap round to a negative total.
    EXPECT_EQ(texto_erro([&] { totais_linhas(v); }), "Valor fora dos limites de um documento.");
}

// Two limits apply at once. The article has 5 - 3 = 2 units and 5000 - 3000 = 2000 in value left,
// and the whole document has 5000 - 4000 = 1000. The case "valor do artigo" breaks both value
// limits and gets the article's message, so the article is checked before the document.
TEST(Totais, LimitesDaNotaDeCredito) {
    Creditavel cr;
    EntradaCreditavel a;
    a.artigo_id = 7;
    a.descricao = "Arroz";
    a.facturado = 5;
    a.creditado = 3;
    a.valor_facturado = 5000;
    a.valor_creditado = 3000;
    cr.artigos[7] = a;
    cr.total = 5000;
    cr.creditado = 4000;  // 1000 left on the whole document

    // An empty `erro` means the credit note is accepted. Lines of the same article are added up
    // before comparing: 1.5 + 0.5005 = 2.0005 is more than the 2 units left. The value tolerance
    // grows with the number of lines, one unit for each: 1002 against the 1000 left on the
    // document is refused with one line and accepted with two.
    struct Caso {
        const char* nome;
        std::vector<LinhaCalculada> linhas;
        int64_t total;
        std::string erro;
    } casos[] = {
        {"um cêntimo de tolerância", {linha_de(7, 1, 1001)}, 1001, ""},
        {"documento excedido",
         {linha_de(7, 1, 1002)},
         1002,
         "O total da nota de crédito (10.02) excede o valor ainda por creditar do documento de origem "
         "(10.00)."},
        {"quantidade",
         {linha_de(7, 1.5, 500), linha_de(7, 0.5005, 100)},
         600,
         "\"Arroz\": só pode creditar 2 (facturado 5, já creditado 3)."},
        {"valor do artigo",
         {linha_de(7, 1, 1500), linha_de(7, 1, 503)},
         2003,
         "\"Arroz\": o valor a creditar (20.03) excede o valor ainda por creditar (20.00)."},
        {"valor do artigo com tolerância por linha", {linha_de(7, 1, 500), linha_de(7, 1, 502)}, 1002, ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(texto_erro([&] { verificar_limites_nota_credito(c.linhas, cr, c.total); }), c.erro)
            << c.nome;
}

TEST(Totais, CompraAntesDoCupao) {
    // The amount before the coupon is found by undoing the discount: 90000 / (1 - 0.10) = 100000.
    EXPECT_EQ(compra_antes_do_cupao({"X", "PCT", 10}, 10, 90000), 100000);
    // At 100 % the division has no answer, so the largest value is returned and no minimum can
    // refuse the coupon.
    EXPECT_EQ(compra_antes_do_cupao({"X", "PCT", 100}, 100, 0), std::numeric_limits<int64_t>::max());
    // A coupon of fixed value is added back after rounding to a whole unit: 500.5 becomes 501, and
    // 9500 + 501 = 10001.
    EXPECT_EQ(compra_antes_do_cupao({"X", "VALOR", 500.5}, 0, 9500), 10001);
}

// A customer, an invoice of 100000 + 14000 and the emission's header for the type asked.
class TotaisNaBase : public ::testing::Test {
  protected:
    // The customer is created with limit 0, which means no credit limit, and the session has no
    // permissions, so the checks that a permission would lift stay in force.
    void SetUp() override {
        cliente = entidade("Cliente", "C", 0);
        factura = inserir_documento(pool(), {.tipo = "FT",
                                             .entidade_id = cliente,
                                             .total = 114000,
                                             .valor_pendente = 114000,
                                             .armazem_id = 1});
        // The split into net and VAT is needed by the receipts: their withholding bases are
        // derived from these two columns in proportion to the part settled.
        pool().executar("UPDATE documentos SET total_liquido = 100000, total_iva = 14000 WHERE id = ?",
                        factura);
        teste::entrar(e(), teste::sessao_teste({}));
    }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    int64_t entidade(const std::string& nome, const std::string& tipo, int64_t limite) {
        pool().executar("INSERT INTO entidades (nome, tipo, limite_credito) VALUES (?, ?, ?)", nome, tipo,
                        limite);
        // The highest id is the row just inserted, as nothing else adds entities between the two
        // statements.
        return *pool().valor<int64_t>("SELECT MAX(id) FROM entidades");
    }
    // Builds the header by hand and skips the header checks, so a test can reach the money rules
    // with only the fields they need. `hoje` is fixed to keep results independent of the day the
    // tests run.
    CabecalhoEmissao cabecalho(const std::string& tipo, std::optional<int64_t> entidade) {
        auto c = pool().obter();
        CabecalhoEmissao cab;
        cab.tipo = tipo_documento(*c, tipo);
        cab.entidade_id = entidade;
        cab.hoje = "2026-03-10";
        return cab;
    }
    // The totals of a document of the type with one line of `total` (net, no VAT).
    TotaisDocumento totais(const CabecalhoEmissao& cab, const EmitirIn& in, int64_t total = 0) {
        LinhasDocumento ld;
        // With `total` 0 the document has no lines, as in receipts, whose amount comes from
        // `in.liquidar`.
        if (total > 0) ld.linhas = {linha_de(1, 1, total)};
        auto c = pool().obter();
        return calcular_totais(*c, e(), cab, in, ld);
    }
    // Returns an empty text when the totals are accepted, so one comparison covers both outcomes.
    std::string erro(const CabecalhoEmissao& cab, const EmitirIn& in, int64_t total = 0) {
        return texto_erro([&] { totais(cab, in, total); });
    }

    teste::Instalacao inst;
    int64_t cliente = 0, factura = 0;
};

TEST_F(TotaisNaBase, ReciboComRetencaoSobreAParteLiquidada) {
    EmitirIn in;
    in.tipo = "RC";
    in.liquidar = {{factura, 60000}};
    in.retencoes = {{"IRT", std::nullopt, std::nullopt}};
    in.pagamentos = {{"NU", 60000}};
    TotaisDocumento t = totais(cabecalho("RC", cliente), in);
    // 60000 of 114000 is settled, so the net base is 100000 * 60000 / 114000 = 52631.58, rounded
    // to 52632, and the VAT base is 14000 * 60000 / 114000 = 7368.42, rounded to 7368. Together
    // they give back the 60000.
    EXPECT_EQ(t.liquidacoes.base_liquido, 52632);
    EXPECT_EQ(t.liquidacoes.base_iva, 7368);
    EXPECT_EQ(t.total, 60000);
    ASSERT_EQ(t.retencoes.size(), 1u);
    EXPECT_EQ(t.retencoes[0].descricao, "Imposto sobre o Rendimento do Trabalho");
    EXPECT_EQ(t.retencoes[0].base, 52632);
    // 6.5 % of the net base alone: 52632 * 0.065 = 3421.08, rounded to 3421. What is left to pay
    // is 60000 - 3421 = 56579.
    EXPECT_EQ(t.retencoes[0].valor, 3421);
    EXPECT_EQ(t.a_pagar, 56579);

    // "IVA" (captive VAT, 50 % of the VAT base) and an amount stated by hand on a receipt.
    in.retencoes = {{" IVA ", std::nullopt, std::nullopt}, {"IS", std::nullopt, 250}};
    t = totais(cabecalho("RC", cliente), in);
    ASSERT_EQ(t.retencoes.size(), 2u);
    // The code is trimmed before the lookup, and the base is now the VAT part: half of 7368.
    EXPECT_EQ(t.retencoes[0].valor, 3684);
    EXPECT_EQ(t.retencoes[1].valor, 250);
    // The customer still hands over 60000 in cash although the withholdings lower the amount due,
    // so what was withheld comes back as change.
    EXPECT_EQ(t.troco, 3684 + 250);
}

TEST_F(TotaisNaBase, LiquidacoesRecusadas) {
    pool().executar("INSERT OR IGNORE INTO armazens (id, nome) VALUES (2, 'Loja 2')");
    const int64_t outro = entidade("Outro", "C", 0);
    const int64_t alheia = inserir_documento(
        pool(), {.tipo = "FT", .entidade_id = outro, .total = 1000, .valor_pendente = 1000});
    const int64_t anulada = inserir_documento(
        pool(), {.tipo = "FT", .entidade_id = cliente, .estado = "A", .total = 1000, .valor_pendente = 1000});
    // The invoice already carries a withholding, set just below, and its number is fixed because
    // the refusal quotes it.
    const int64_t retida = inserir_documento(pool(), {.tipo = "FT",
                                                      .entidade_id = cliente,
                                                      .total = 1000,
                                                      .valor_pendente = 1000,
                                                      .numero_doc = "FT A/9"});
    pool().executar("UPDATE documentos SET total_retencao = 65 WHERE id = ?", retida);
    const int64_t loja2 = inserir_documento(
        pool(),
        {.tipo = "FT", .entidade_id = cliente, .total = 1000, .valor_pendente = 1000, .armazem_id = 2});

    const std::string kSuperior = "Valor a liquidar superior ao valor em dívida.";
    const std::string kInvalido = "Documento a liquidar inválido para esta entidade.";
    // `com_retencao` says whether the receipt being issued withholds anything, which matters only
    // for an invoice that already did. The accepted cases change nothing in the database: the
    // invoice settled in full by one case is settled in full again by a later one.
    struct Caso {
        const char* nome;
        std::vector<LiquidarIn> liquidar;
        bool com_retencao;
        std::string erro;
    } casos[] = {
        {"nenhum", {}, false, "Seleccione os documentos a liquidar."},
        {"inexistente", {{9999, 10}}, false, "Documento a liquidar não encontrado."},
        {"de outro cliente", {{alheia, 10}}, false, kInvalido},
        {"anulado", {{anulada, 10}}, false, kInvalido},
        {"zero", {{factura, 0}}, false, kSuperior},
        {"acima do pendente", {{factura, 114001}}, false, kSuperior},
        {"todo o pendente", {{factura, 114000}}, false, ""},
        // The same document twice may not settle more than it owes altogether.
        {"duas vezes", {{factura, 60000}, {factura, 60000}}, false, kSuperior},
        {"duas vezes dentro do pendente", {{factura, 60000}, {factura, 54000}}, false, ""},
        {"retenção repetida",
         {{retida, 100}},
         true,
         "O documento FT A/9 já tem a retenção na fonte na factura: não se repete no pagamento."},
        {"retida sem nova retenção", {{retida, 100}}, false, ""},
    };
    auto c = pool().obter();
    const CabecalhoEmissao cab = cabecalho("RC", cliente);
    for (const auto& caso : casos)
        EXPECT_EQ(texto_erro([&] { ler_liquidacoes(*c, cab, caso.liquidar, caso.com_retencao); }), caso.erro)
            << caso.nome;

    // A user tied to store 1 settles no document of store 2.
    CabecalhoEmissao da_loja = cab;
    // The header used by the cases above has no store set and so is not restricted; this copy is
    // tied to store 1.
    da_loja.loja = 1;
    EXPECT_EQ(texto_erro([&] {
                  ler_liquidacoes(*c, da_loja, {{loja2, 100}}, false);
              }),
              "Este documento é de outra loja.");
    // The fixture's invoice belongs to warehouse 1, so the same user may settle it.
    EXPECT_EQ(texto_erro([&] { ler_liquidacoes(*c, da_loja, {{factura, 100}}, false); }), "");
}

TEST_F(TotaisNaBase, Retencoes) {
    EmitirIn ft;
    ft.tipo = "FT";
    ft.retencoes = {{"XX ", std::nullopt, std::nullopt}};
    const CabecalhoEmissao cab_ft = cabecalho("FT", cliente);
    // The message repeats the code as typed, with its trailing space.
    EXPECT_EQ(erro(cab_ft, ft, 1000), "Retenção desconhecida: XX ");
    pool().executar("UPDATE retencoes SET ativo = 0 WHERE codigo = 'IPU'");
    ft.retencoes = {{"IPU", std::nullopt, std::nullopt}};
    // An inactive withholding is refused with the same text as an unknown one.
    EXPECT_EQ(erro(cab_ft, ft, 1000), "Retenção desconhecida: IPU");

    // An amount stated on an invoice is ignored; a percentage above 100 is 100, and the whole total may be
    // withheld.
    ft.retencoes = {{"II", std::nullopt, 1}};
    TotaisDocumento t = totais(cab_ft, ft, 1000);
    ASSERT_EQ(t.retencoes.size(), 1u);
    // The stated amount 1 plays no part: 6.5 % of 1000 is 65.
    EXPECT_EQ(t.retencoes[0].valor, 65);
    EXPECT_EQ(t.a_pagar, 935);
    ft.retencoes = {{"IS", 250, std::nullopt}};
    t = totais(cab_ft, ft, 1000);
    ASSERT_EQ(t.retencoes.size(), 1u);
    // 250 is brought down to 100 before use, so the value cannot exceed its base: 1000 withheld of
    // 1000, with 0 left to pay.
    EXPECT_EQ(t.retencoes[0].percentagem, 100);
    EXPECT_EQ(t.retencoes[0].valor, 1000);
    EXPECT_EQ(t.a_pagar, 0);
    ft.retencoes = {{"II", std::nullopt, std::nullopt}, {"IS", 100, std::nullopt}};
    // Each withholding passes alone, but the limit is on their sum: 65 + 1000 is above the total
    // of 1000.
    EXPECT_EQ(erro(cab_ft, ft, 1000), "A retenção não pode exceder o total do documento.");
    ft.retencoes = {{"IS", std::nullopt, std::nullopt}};
    // On a total this small the withholding leaves no row at all, rather than a row of value zero.
    EXPECT_TRUE(totais(cab_ft, ft, 40).retencoes.empty());

    EmitirIn rc;
    rc.tipo = "RC";
    rc.liquidar = {{factura, 1000}};
    rc.pagamentos = {{"NU", 1000}};
    rc.retencoes = {{"IRT", std::nullopt, -1}};
    // An amount typed on a receipt is used as it stands, so the sign has to be refused here.
    EXPECT_EQ(erro(cabecalho("RC", cliente), rc), "O valor retido não pode ser negativo.");
    rc.retencoes = {{"IRT", std::nullopt, 1001}};
    // 1001 is above the 1000 being settled; the limit holds for typed amounts as for calculated
    // ones.
    EXPECT_EQ(erro(cabecalho("RC", cliente), rc), "A retenção não pode exceder o total do documento.");
}

TEST_F(TotaisNaBase, PagamentosETroco) {
    EmitirIn fr;
    fr.tipo = "FR";
    fr.pagamentos = {{"MB", 20000}, {"NU", 100000}};
    TotaisDocumento t = totais(cabecalho("FR", 1), fr, 100000);
    EXPECT_EQ(t.valor_entregue, 120000);
    EXPECT_EQ(t.troco, 20000);
    ASSERT_EQ(t.pagamentos.size(), 2u);
    // The change of 20000 is taken off the cash row, so the kept payments add up to the total:
    // 20000 + 80000 = 100000. `valor_entregue` still shows the 120000 handed over.
    EXPECT_EQ(t.pagamentos[1].valor, 80000);
    EXPECT_EQ(t.valor_pendente, 0);

    fr.pagamentos = {{"NU", 99000}};
    // 99000 of 100000 leaves 1000 missing, written as 10.00 because amounts are held in
    // hundredths.
    EXPECT_EQ(erro(cabecalho("FR", 1), fr, 100000), "Valor pago insuficiente. Falta 10.00.");
    fr.pagamentos = {};
    EXPECT_EQ(erro(cabecalho("FR", 1), fr, 100000), "Valor pago insuficiente. Falta 1000.00.");
    fr.pagamentos = {{"MB", 100500}};
    // The 500 in excess cannot be returned, as there is no cash among the payments to take it
    // from.
    EXPECT_EQ(erro(cabecalho("FR", 1), fr, 100000), "O troco só pode ser dado em numerário.");

    // An invoice keeps no payment rows and owes its whole amount.
    EmitirIn ft;
    ft.tipo = "FT";
    ft.pagamentos = {{"NU", 50000}};
    t = totais(cabecalho("FT", cliente), ft, 100000);
    EXPECT_TRUE(t.pagamentos.empty());
    // The amount handed over is recorded, but it neither lowers the debt nor gives change.
    EXPECT_EQ(t.valor_entregue, 50000);
    EXPECT_EQ(t.troco, 0);
    EXPECT_EQ(t.valor_pendente, 100000);
}

TEST_F(TotaisNaBase, CompensacaoDeSaldo) {
    // The two credits differ only in their dates, so the order in which they are used can only
    // come from the issue date.
    const int64_t antigo = inserir_documento(
        pool(),
        {.tipo = "NC", .entidade_id = cliente, .credito_disponivel = 30000, .data_emissao = "2026-01-05"});
    const int64_t novo = inserir_documento(
        pool(),
        {.tipo = "NC", .entidade_id = cliente, .credito_disponivel = 30000, .data_emissao = "2026-02-05"});
    // Not counted: a cancelled credit and a credit of the purchases' side.
    inserir_documento(pool(),
                      {.tipo = "NC", .entidade_id = cliente, .estado = "A", .credito_disponivel = 90000});
    // With 90000 each, either of the uncounted credits would let the 60001 case below pass if it
    // were included by mistake.
    inserir_documento(pool(), {.tipo = "VNC", .entidade_id = cliente, .credito_disponivel = 90000});

    EmitirIn fr;
    fr.tipo = "FR";
    fr.pagamentos = {{"CS", 50000}};
    TotaisDocumento t = totais(cabecalho("FR", cliente), fr, 50000);
    // The oldest credit is used up first: 30000 from January, then only the missing 20000 from
    // February.
    ASSERT_EQ(t.compensacoes.size(), 2u);
    EXPECT_EQ(t.compensacoes[0].credito_id, antigo);
    EXPECT_EQ(t.compensacoes[0].valor, 30000);
    EXPECT_EQ(t.compensacoes[1].credito_id, novo);
    EXPECT_EQ(t.compensacoes[1].valor, 20000);

    fr.pagamentos = {{"CS", 60001}};
    // One unit above the 30000 + 30000 available is refused, and the message states what is
    // available, not what was asked.
    EXPECT_EQ(erro(cabecalho("FR", cliente), fr, 60001),
              "Crédito disponível insuficiente para compensar: 600.00.");
    fr.pagamentos = {{"CS", 100}};
    EXPECT_EQ(erro(cabecalho("FR", 1), fr, 100),
              "Identifique o cliente para pagar com o crédito dele (adiantamentos e notas de crédito).");
    EmitirIn ft = fr;
    ft.tipo = "FT";
    // The customer has enough credit here, so the refusal comes from the type alone.
    EXPECT_EQ(erro(cabecalho("FT", cliente), ft, 100),
              "A compensação de saldo só se usa em recibos, pagamentos a fornecedor e facturas/recibo.");
}

TEST_F(TotaisNaBase, PagamentoComPontos) {
    EmitirIn fr;
    fr.tipo = "FR";
    fr.pagamentos = {{"DE", 1000}};
    // The customer is checked before the loyalty settings: the programme is still off at this
    // point, yet the message is about the customer.
    EXPECT_EQ(erro(cabecalho("FR", 1), fr, 1000),
              "O pagamento com pontos exige um cliente identificado (vendas e recibos).");
    EXPECT_EQ(erro(cabecalho("FR", cliente), fr, 1000),
              "A fidelização de clientes não está activa: não se pode pagar com pontos.");
    // Only `ativa` is given, so the points below are worked out with the default settings.
    pool().executar("INSERT INTO config (chave, valor) VALUES ('fidelizacao', '{\"ativa\": true}')");
    pool().executar(
        "INSERT INTO fidelizacao_movimentos (entidade_id, data_hora, tipo, pontos, valor, descricao) "
        "VALUES (?, '2026-03-01T10:00:00', 'AJUSTE', 60, 0, 'Inicial')",
        cliente);
    TotaisDocumento t = totais(cabecalho("FR", cliente), fr, 1000);
    EXPECT_EQ(t.valor_pontos, 1000);
    EXPECT_EQ(t.pontos_usados, 1);
    fr.pagamentos = {{"DE", 500}, {"NU", 1000}};
    // Half the amount still costs one point: the points needed are rounded up, so a small payment
    // is not free. The cash part costs no points.
    EXPECT_EQ(totais(cabecalho("FR", cliente), fr, 1500).pontos_usados, 1);
}

TEST_F(TotaisNaBase, LimiteDeCredito) {
    const int64_t limitado = entidade("Limitado", "C", 150000);
    inserir_documento(pool(),
                      {.tipo = "FT", .entidade_id = limitado, .total = 100000, .valor_pendente = 100000});
    // Credit still available lowers the balance: 100000 - 10000 = 90000 against the limit of
    // 150000.
    inserir_documento(pool(), {.tipo = "NC", .entidade_id = limitado, .credito_disponivel = 10000});
    const int64_t gestor =
        teste::criar_utilizador(e(), {.login = "gestor", .perfil = "GESTOR", .pin = "4321"});
    // A valid PIN whose owner may not authorise; it separates "wrong PIN" from "not allowed"
    // below.
    teste::criar_utilizador(e(), {.login = "vendedor", .perfil = "CAIXA", .pin = "1111"});

    EmitirIn ft;
    ft.tipo = "FT";
    const CabecalhoEmissao cab = cabecalho("FT", limitado);
    // Balance 90000: 60000 reaches the limit exactly.
    EXPECT_EQ(erro(cab, ft, 60000), "");
    // The whole invoice is owed even when it reaches the limit exactly.
    EXPECT_EQ(totais(cab, ft, 60000).valor_pendente, 60000);
    // 90000 + 60001 = 150001, one unit over the limit, and the message shows the balance, the
    // document and the limit in Kz.
    EXPECT_EQ(erro(cab, ft, 60001),
              "Limite de crédito excedido: saldo 900,00 Kz + documento 600,01 Kz > limite 1 500,00 Kz. É "
              "necessária a "
              "autorização de um supervisor (PIN).");
    ft.autorizacao_pin = "0000";
    EXPECT_EQ(erro(cab, ft, 60001), "PIN de autorização inválido.");
    ft.autorizacao_pin = "1111";
    EXPECT_EQ(erro(cab, ft, 60001),
              "O utilizador deste PIN não tem permissão (ou limite de desconto) para esta operação.");
    ft.autorizacao_pin = " 4321 ";
    // The PIN is trimmed before it is compared, and its owner is recorded as the one who
    // authorised.
    EXPECT_EQ(totais(cab, ft, 60001).autorizado_por, gestor);
    // A supervisor already recorded for the prices is kept.
    LinhasDocumento ld;
    ld.linhas = {linha_de(1, 1, 60001)};
    // 77 is no user of this test; it makes a kept value easy to tell from the manager's id, which
    // the PIN still in `ft` would give.
    ld.autorizado_por = 77;
    {
        auto c = pool().obter();
        EXPECT_EQ(calcular_totais(*c, e(), cab, ft, ld).autorizado_por, 77);
    }

    // Without a limit, for a session holding the permission, or for a manual entry: no check.
    ft.autorizacao_pin.reset();
    EXPECT_EQ(erro(cabecalho("FT", cliente), ft, 900000000), "");
    CabecalhoEmissao manual = cab;
    manual.manual = ManualIn{"12", "2026-03-01"};
    EXPECT_EQ(erro(manual, ft, 60001), "");
    // This replaces the fixture's session, so it has to come after the cases that expect a
    // refusal.
    teste::entrar(e(), teste::sessao_teste({"vendas.limite_credito"}));
    EXPECT_EQ(erro(cab, ft, 60001), "");
}

TEST_F(TotaisNaBase, MinimoDoCupao) {
    pool().executar(
        "INSERT INTO cupoes (codigo, tipo, valor, valor_minimo) VALUES ('DEZ', 'PCT', 10, 100000), "
        "('MIL', 'VALOR', 1000, 100000)");
    EmitirIn fr;
    fr.tipo = "FR";
    // Far more cash than needed, so that a missing payment cannot be the reason for a refusal.
    fr.pagamentos = {{"NU", 1000000}};
    CabecalhoEmissao cab = cabecalho("FR", 1);
    cab.cupao = CupaoEmissao{"DEZ", "PCT", 10};
    // The header checks would fill this in from the coupon. It is set by hand because the amount
    // before the coupon is worked out from it.
    cab.desconto_global_pct = 10;
    EXPECT_EQ(erro(cab, fr, 90000), "");
    // 90000 / 0.9 gives exactly the minimum of 100000, while 89999 / 0.9 is just under 99999.
    EXPECT_EQ(erro(cab, fr, 89999), "Este cupão só vale para compras a partir de 1000.00.");
    cab.cupao = CupaoEmissao{"MIL", "VALOR", 1000};
    cab.desconto_global_pct = 0;
    EXPECT_EQ(erro(cab, fr, 99000), "");
    // With a fixed value the coupon is added back: 99000 + 1000 reaches the minimum and 98999 +
    // 1000 misses it by one.
    EXPECT_EQ(erro(cab, fr, 98999), "Este cupão só vale para compras a partir de 1000.00.");
}
