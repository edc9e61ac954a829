// The treasury account a document's payment names: a supplier paid from the account chosen (the payment to a
// supplier that settles a purchase, a purchase paid at once) takes the money out of that account in the
// balances, the cash flow and the accounting journal; a payment that names none keeps its mode's account; an
// account the money cannot go through is refused before anything is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/documentos/apoio_emissao.hpp"

namespace vormali::teste {
namespace {

class ContaDoPagamento : public EmissaoTeste {
  protected:
    void SetUp() override {
        EmissaoTeste::SetUp();
        forn = fornecedor("Distribuidora Huambo");
        arroz = produto("Arroz 5 kg");
        bai = conta("Banco BAI", "BANCO");
        cofre = conta("Cofre", "CAIXA");
    }
    int64_t conta(const std::string& descricao, const std::string& tipo, bool ativa = true) {
        return chamar(e(), "tesouraria.contaGuardar",
                      {{"descricao", descricao}, {"tipo", tipo}, {"ativo", ativa}})["id"];
    }
    std::map<int64_t, int64_t> saldos() {
        std::map<int64_t, int64_t> r;
        for (const json& c : chamar(e(), "tesouraria.contas"))
            r[c["id"]] = c["saldo"];
        return r;
    }
    // A bag at 10 000 + 14 %.
    json saco(double quantidade) const {
        return {{"artigo_id", arroz}, {"quantidade", quantidade}, {"preco_unitario", 10000}};
    }
    // A purchase of `quantidade` bags on credit.
    int64_t factura(double quantidade) {
        static int n = 0;
        return emitir({{"tipo", "FC"},
                       {"entidade_id", forn},
                       {"doc_externo", "FT DH/" + std::to_string(++n)},
                       {"linhas", {saco(quantidade)}}})["documento"]["id"];
    }
    json pagamento(const std::string& modo, int64_t valor, std::optional<int64_t> conta_id) {
        json p = {{"modo", modo}, {"valor", valor}};
        if (conta_id) p["conta_id"] = *conta_id;
        return p;
    }
    // A payment to the supplier that settles `fc` whole with one payment.
    json vrc(int64_t fc, int64_t valor, json pagamento_dado) {
        return {{"tipo", "VRC"},
                {"entidade_id", forn},
                {"liquidar", {{{"documento_id", fc}, {"valor", valor}}}},
                {"pagamentos", {std::move(pagamento_dado)}}};
    }
    // A purchase of one bag paid at once.
    json vfr(json pagamento_dado) {
        static int n = 0;
        return {{"tipo", "VFR"},
                {"entidade_id", forn},
                {"doc_externo", "FR DH/" + std::to_string(++n)},
                {"linhas", {saco(1)}},
                {"pagamentos", {std::move(pagamento_dado)}}};
    }

    int64_t forn = 0, arroz = 0, bai = 0, cofre = 0;
};

TEST_F(ContaDoPagamento, OFornecedorPagoSaiDaContaEscolhida) {
    // By transfer from the BAI account rather than the mode's bank account (2); in cash from the safe rather
    // than the till's account (1); one transfer leaving as its mode says.
    const int64_t pago_bai = emitir(vrc(factura(2), 22800, pagamento("TB", 22800, bai)))["documento"]["id"];
    const int64_t pago_cofre = emitir(vfr(pagamento("NU", 11400, cofre)))["documento"]["id"];
    const int64_t pelo_modo = emitir(vfr(pagamento("TB", 11400, std::nullopt)))["documento"]["id"];

    EXPECT_EQ(saldos(), (std::map<int64_t, int64_t>{{1, 0}, {2, -11400}, {bai, -22800}, {cofre, -11400}}));
    EXPECT_EQ(
        pool().valor<int64_t>("SELECT conta_id FROM documento_pagamentos WHERE documento_id = ?", pago_bai),
        bai);
    EXPECT_FALSE(
        pool().valor<int64_t>("SELECT conta_id FROM documento_pagamentos WHERE documento_id = ?", pelo_modo));

    // The cash flow lists each on its account, and its sums per account agree with the balances.
    const std::string hoje = hoje_iso();
    std::map<int64_t, std::pair<int64_t, std::string>> linhas;
    const json fluxo = chamar(e(), "tesouraria.fluxo", {{"de", hoje}, {"ate", hoje}});
    for (const json& m : fluxo["movimentos"])
        linhas[m["origem_id"]] = {m["conta_id"], m["conta"]};
    EXPECT_EQ(linhas[pago_bai], std::make_pair(bai, std::string("Banco BAI")));
    EXPECT_EQ(linhas[pago_cofre], std::make_pair(cofre, std::string("Cofre")));
    EXPECT_EQ(linhas[pelo_modo], std::make_pair(int64_t{2}, std::string("Banco")));
    const json so_bai = chamar(e(), "tesouraria.fluxo", {{"de", hoje}, {"ate", hoje}, {"conta_id", bai}});
    EXPECT_EQ(so_bai["saidas"], 22800);
    EXPECT_EQ(so_bai["saldo_final"], -22800);
    json por_conta = json::object();
    const json por_centro = chamar(e(), "tesouraria.porCentro", {{"de", hoje}, {"ate", hoje}});
    for (const json& c : por_centro["contas"])
        por_conta[c["conta"].get<std::string>()] = c["saidas"];
    EXPECT_EQ(por_conta,
              (json{{"Caixa Principal", 0}, {"Banco", 11400}, {"Banco BAI", 22800}, {"Cofre", 11400}}));
}

// The journal pays the supplier from where the money left, whatever the mode says: cash taken out of a bank
// account is the bank's line, a transfer made from the safe the cash's; a payment naming no account, its
// mode's.
TEST_F(ContaDoPagamento, ODiarioLancaOPagamentoNaContaDeOndeSaiu) {
    emitir(vrc(factura(1), 11400, pagamento("NU", 11400, bai)));
    emitir(vrc(factura(1), 11400, pagamento("TB", 11400, cofre)));
    emitir(vrc(factura(1), 11400, pagamento("NU", 11400, std::nullopt)));
    const std::string hoje = hoje_iso();
    json diario = chamar(e(), "contabilidade.lancamentos", {{"de", hoje}, {"ate", hoje}});
    std::vector<std::string> saidas;
    for (const json& l : diario["linhas"])
        if (l["documento"].get<std::string>().starts_with("VRC") && l["credito"] > 0)
            saidas.push_back(l["conta"]);
    EXPECT_THAT(saidas, ::testing::ElementsAre("43.1", "45.1", "45.1"));
    EXPECT_TRUE(diario["equilibrado"]);
}

TEST_F(ContaDoPagamento, ContaPorOndeODinheiroNaoPassaERecusada) {
    const int64_t parada = conta("Conta encerrada", "BANCO", false);
    // A sale paid at once, by transfer into the BAI account.
    json venda = {{"tipo", "FR"},
                  {"entidade_id", cliente("Cliente Lobito")},
                  {"linhas", {saco(1)}},
                  {"pagamentos", {pagamento("TB", 11400, bai)}}};
    struct Caso {
        const char* nome;
        json documento;
        std::string erro;
    };
    const Caso casos[] = {
        {"conta inactiva", vfr(pagamento("TB", 11400, parada)), "Conta inválida."},
        {"conta que não existe", vfr(pagamento("TB", 11400, 999)), "Conta inválida."},
        {"pontos com conta", vfr(pagamento("DE", 11400, bai)),
         "Os pontos de fidelização não movimentam dinheiro."},
        {"venda com conta", venda,
         "A conta de onde sai o dinheiro escolhe-se só nos pagamentos a fornecedores."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(erro_emitir(c.documento), c.erro);
    }
    // A settlement paid with the supplier's own credit moves no money, so it names no account.
    const int64_t fc = factura(1);
    EXPECT_EQ(erro_emitir(vrc(fc, 11400, pagamento("CS", 11400, bai))),
              "A compensação de saldo não movimenta dinheiro.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos WHERE tipo_codigo IN ('VFR', 'VRC', 'FR')"), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documento_pagamentos WHERE conta_id IS NOT NULL"), 0);
}

}  // namespace
}  // namespace vormali::teste
