// The loyalty methods through the method layer: the settings (defaults, stored form, checks, and a change
// record that keeps only the changed key and never shows a secret setting), the balance, the customers with
// points, a customer's ledger, and the manual adjustment with its audit row and its rollback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"

using namespace vormali;
using teste::Instalacao;

namespace {

// The settings answered when nothing usable is stored. A purchase of 100000 earns one point and a
// point pays for 1000, both in the same integer money unit.
const json kPadrao = {
    {"ativa", false}, {"compra_por_ponto", 100000}, {"valor_ponto", 1000}, {"minimo_resgate", 50}};

// Every test starts as administrator, with one document and three entities of different types. The
// tests that check permissions log in again with a narrower session.
class FidelizacaoMetodos : public ::testing::Test {
  protected:
    void SetUp() override {
        teste::entrar(e(), teste::sessao_administrador());
        teste::inserir_documento(pool(), {.numero_doc = "FR A/1"});  // and user 1
        // The fixed ids let the tests name the entities directly. Types 'C' and 'A' can hold
        // points, while 'F' is refused as if the customer did not exist.
        pool().obter()->executar_lote(
            "INSERT INTO entidades (id, nome, nif, tipo) VALUES (10, 'Ana', '5000123456', 'C'), "
            "(11, 'Beto', '5000654321', 'A'), (12, 'Fornecedor', '5000111111', 'F');");
    }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    // Reads the stored text straight from the table, past the method layer, so a test can check
    // the exact form written and not just what the method answers.
    std::optional<std::string> guardado() {
        return pool().valor<std::string>("SELECT valor FROM config WHERE chave = 'fidelizacao'");
    }
    json ajustar(int64_t id, int64_t pontos, const std::string& motivo) {
        return teste::chamar(e(), "fidelizacao.ajustar",
                             {{"entidade_id", id}, {"pontos", pontos}, {"motivo", motivo}});
    }
    // Sends the same parameters as ajustar but returns the error text, for calls that must be
    // refused.
    std::string erro_ajuste(int64_t id, int64_t pontos, const std::string& motivo) {
        return teste::erro_de(e(), "fidelizacao.ajustar",
                              {{"entidade_id", id}, {"pontos", pontos}, {"motivo", motivo}});
    }

    Instalacao inst;
};

}  // namespace

TEST_F(FidelizacaoMetodos, ConfiguracaoPadraoGuardadaEVerificada) {
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.config"), kPadrao);
    // A stored value that is not JSON falls back to the defaults instead of making the read fail.
    pool().executar("INSERT INTO config (chave, valor) VALUES ('fidelizacao', 'abc')");
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.config"), kPadrao);

    // Saving with no parameters replaces the unreadable row with the complete defaults, so the
    // stored form holds all four keys even when none was sent.
    EXPECT_TRUE(teste::chamar(e(), "fidelizacao.configGuardar").is_null());
    EXPECT_EQ(guardado(),
              R"({"ativa":false,"compra_por_ponto":100000,"valor_ponto":1000,"minimo_resgate":50})");
    teste::chamar(e(), "fidelizacao.configGuardar", {{"ativa", true}});
    EXPECT_EQ(guardado(),
              R"({"ativa":true,"compra_por_ponto":100000,"valor_ponto":1000,"minimo_resgate":50})");
    // Parameters can also be given by position: the first is ativa and the second
    // compra_por_ponto.
    teste::chamar(e(), "fidelizacao.configGuardar", json::array({true, 50000}));
    json esperado = kPadrao;
    esperado["ativa"] = true;
    esperado["compra_por_ponto"] = 50000;
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.config"), esperado);

    // Zero is refused for the value of a point and for the minimum balance, and a fraction is
    // refused as a bad parameter. The read after these three calls proves that a refused save
    // leaves the stored settings as they were.
    EXPECT_EQ(teste::erro_de(e(), "fidelizacao.configGuardar", {{"valor_ponto", 0}}),
              "Indique quanto se compra por ponto e quanto vale cada ponto.");
    EXPECT_EQ(teste::erro_de(e(), "fidelizacao.configGuardar", {{"minimo_resgate", 0}}),
              "O saldo mínimo para pagar com pontos é de pelo menos 1 ponto.");
    EXPECT_THAT(teste::erro_de(e(), "fidelizacao.configGuardar", {{"valor_ponto", 10.5}}),
                ::testing::StartsWith("Parâmetros inválidos"));
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.config"), esperado);

    // This call succeeded for the administrator, so here the permission alone stops it. Reading
    // the settings still works for this session.
    teste::entrar(e(), teste::sessao_teste({"relatorios.ver"}));
    EXPECT_EQ(teste::erro_de(e(), "fidelizacao.configGuardar"), "Sem permissão para esta operação.");
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.config"), esperado);
}

TEST_F(FidelizacaoMetodos, AuditoriaDaConfiguracaoSemSegredos) {
    // A secret and an ordinary setting are put in the same table, so an audit record that copied
    // the whole table would be caught.
    pool().executar(
        "INSERT INTO config (chave, valor) VALUES ('email.senha', 'segredo-do-correio'), "
        "('empresa.ramo', 'comercio')");
    teste::chamar(e(), "fidelizacao.configGuardar", {{"ativa", true}});
    teste::chamar(e(), "fidelizacao.configGuardar", {{"ativa", false}});

    auto linhas = pool().linhas(
        "SELECT acao, detalhe, antes, depois FROM auditoria WHERE entidade = 'config' ORDER BY id");
    ASSERT_EQ(linhas.size(), 2u);
    // No row existed before the first save, so the old value is recorded as null under the key and
    // not left out.
    EXPECT_EQ(json::parse(linhas[0]["antes"].get<std::string>()), (json{{"fidelizacao", nullptr}}));
    EXPECT_EQ(json::parse(linhas[0]["depois"].get<std::string>()).size(), 1u);
    // COALESCE is needed because joining text with NULL gives NULL in SQL, and one empty column
    // would then hide the text of the other two. The search covers every audit row, not just those
    // of the settings.
    for (const auto& l :
         pool().linhas("SELECT COALESCE(detalhe, '') || COALESCE(antes, '') || COALESCE(depois, '') "
                       "AS t FROM auditoria"))
        EXPECT_THAT(l["t"].get<std::string>(), ::testing::Not(::testing::HasSubstr("segredo")));
}

TEST_F(FidelizacaoMetodos, AjusteSaldoClientesEMovimentos) {
    EXPECT_EQ(erro_ajuste(10, 0, "motivo"),
              "Indique os pontos a somar (positivos) ou a retirar (negativos).");
    // The reason is trimmed before its length is checked: these four characters come down to two,
    // which is too short.
    EXPECT_EQ(erro_ajuste(10, 5, " ab "), "Indique o motivo do ajuste.");
    EXPECT_EQ(erro_ajuste(1, 5, "Oferta"), "O consumidor final não acumula pontos.");
    // A supplier and an unknown id get the same answer.
    EXPECT_EQ(erro_ajuste(12, 5, "Oferta"), "Cliente não encontrado.");
    EXPECT_EQ(erro_ajuste(999, 5, "Oferta"), "Cliente não encontrado.");
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'PONTOS'"), 0);

    // The answer is the balance after the adjustment. A withdrawal may take it below zero: 10 - 30
    // = -20.
    EXPECT_EQ(ajustar(10, 10, " Oferta de abertura "), (json{{"saldo", 10}}));
    EXPECT_EQ(ajustar(10, -30, "Correcção"), (json{{"saldo", -20}}));
    EXPECT_EQ(ajustar(11, 80, "Campanha"), (json{{"saldo", 80}}));
    // A purchase row is written directly, with no user and a date far ahead so that it is the
    // customer's latest movement. It brings Beto to 80 + 4 = 84 points.
    pool().executar(
        "INSERT INTO fidelizacao_movimentos (entidade_id, documento_id, data_hora, tipo, pontos, valor, "
        "descricao) "
        "VALUES (11, 1, '2030-01-01T10:00:00', 'GANHO', 4, 400000, 'Compra FR A/1')");
    auto audit = pool().linhas("SELECT detalhe FROM auditoria WHERE acao = 'PONTOS' ORDER BY id");
    EXPECT_EQ(audit, (json{{{"detalhe", "Ana: +10 pontos (Oferta de abertura)"}},
                           {{"detalhe", "Ana: -30 pontos (Correcção)"}},
                           {{"detalhe", "Beto: +80 pontos (Campanha)"}}}));

    teste::chamar(e(), "fidelizacao.configGuardar", {{"ativa", true}});
    // A negative balance is worth 0, not -20000.
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.saldo", {{"entidade_id", 10}}),
              (json{{"pontos", -20}, {"valor", 0}, {"pode_pagar", false}}));
    // 84 points at 1000 each are worth 84000, and 84 reaches the minimum of 50, so payment is
    // allowed.
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.saldo", {{"entidade_id", 11}}),
              (json{{"pontos", 84}, {"valor", 84000}, {"pode_pagar", true}}));
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.saldo", {{"entidade_id", 1}})["pode_pagar"], false);
    // An unknown customer has a balance of zero, not an error.
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.saldo", {{"entidade_id", 999}})["pontos"], 0);

    auto clientes = teste::chamar(e(), "fidelizacao.clientes");
    ASSERT_EQ(clientes.size(), 2u);
    // The 80 points of the manual adjustment count in saldo but not in ganhos, which holds just
    // the 4 from the purchase. The customer with 84 points comes before the one with -20.
    EXPECT_EQ(clientes[0], (json{{"id", 11},
                                 {"nome", "Beto"},
                                 {"nif", "5000654321"},
                                 {"telefone", nullptr},
                                 {"saldo", 84},
                                 {"ganhos", 4},
                                 {"gastos", 0},
                                 {"compras", 400000},
                                 {"ultimo", "2030-01-01T10:00:00"}}));
    EXPECT_EQ(clientes[1]["saldo"], -20);
    // The search text is trimmed and matched inside the tax number: "0123" is found in 5000123456
    // but not in 5000654321.
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.clientes", {{"q", " 0123 "}}).size(), 1u);

    auto movimentos = teste::chamar(e(), "fidelizacao.movimentos", {{"entidade_id", 11}});
    ASSERT_EQ(movimentos.size(), 2u);
    // The purchase comes first because the newest movement leads the list.
    EXPECT_EQ(movimentos[0]["numero_doc"], "FR A/1");
    EXPECT_TRUE(movimentos[0]["utilizador"].is_null());
    EXPECT_TRUE(movimentos[1]["numero_doc"].is_null());
    // This is the user who made the adjustment, not the customer of the same name: the ledger
    // being read is Beto's.
    EXPECT_EQ(movimentos[1]["utilizador"], "Ana");
    EXPECT_EQ(movimentos[1]["tipo"], "AJUSTE");

    // The "clientes" permission is not enough to list, to read the ledger or to adjust, but the
    // balance stays readable. Its unchanged -20 also shows that the refused adjustment wrote
    // nothing.
    teste::entrar(e(), teste::sessao_teste({"clientes"}));
    EXPECT_EQ(teste::erro_de(e(), "fidelizacao.clientes"), "Sem permissão para esta operação.");
    EXPECT_EQ(teste::erro_de(e(), "fidelizacao.movimentos", {{"entidade_id", 11}}),
              "Sem permissão para esta operação.");
    EXPECT_EQ(erro_ajuste(10, 5, "Oferta"), "Sem permissão para esta operação.");
    EXPECT_EQ(teste::chamar(e(), "fidelizacao.saldo", {{"entidade_id", 10}})["pontos"], -20);
}
