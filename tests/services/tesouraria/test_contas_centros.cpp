// Treasury accounts and cost centres: the seeded lists, who may save, the validation of the saves, what an
// update rewrites, the refusal of an id that names no record, and the method layer's change records.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/dinheiro.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"

using namespace vormali;

namespace {

// The tests save and list treasury accounts and cost centres through their methods, then read the
// tables directly for what the reply does not show. The fixture object is new for each test, and
// `SetUp` creates a user and signs in an administrator session under its id. Tests that need a
// weaker session replace it with `teste::entrar`, keeping the same user, or end it with
// `teste::sair`. Many expectations count on the seeded two accounts and eleven centres: the first
// account a test creates gets id 3.
class TesourariaContas : public ::testing::Test {
  protected:
    // The user has to exist first, because the session is built from its id.
    void SetUp() override {
        uid = teste::utilizador_dinheiro(inst.pool());
        teste::entrar(inst.estado(), teste::sessao_administrador(uid));
    }
    Estado& e() { return inst.estado(); }
    teste::Instalacao inst;
    // Kept so that a test can open another session for the same user.
    int64_t uid = 0;
};

}  // namespace

TEST_F(TesourariaContas, InstalacaoNovaTemDuasContasEOnzeCentrosPorTipoEBytes) {
    json contas = teste::chamar(e(), "tesouraria.contas");
    // An ASSERT, since the lines below index into the list and would read past a shorter one.
    ASSERT_EQ(contas.size(), 2u);
    EXPECT_EQ(contas[0]["descricao"], "Caixa Principal");
    EXPECT_EQ(contas[0]["tipo"], "CAIXA");
    EXPECT_EQ(contas[1]["descricao"], "Banco");
    EXPECT_EQ(contas[1]["tipo"], "BANCO");
    // With no flows and no opening balance, the balance is 0. For `id_origem` only the presence of
    // the key is checked, not its value.
    for (const auto& c : contas) {
        EXPECT_EQ(c["saldo"], 0);
        EXPECT_EQ(c["ativo"], 1);
        EXPECT_TRUE(c.contains("id_origem"));
    }

    json centros = teste::chamar(e(), "tesouraria.centros");
    ASSERT_EQ(centros.size(), 11u);
    // The names are collected first so that one comparison covers both the content and the order.
    std::vector<std::string> nomes;
    for (const auto& c : centros)
        nomes.push_back(c["descricao"]);
    // By byte value: "Á" (0xC3 0x81) sorts after every unaccented letter.
    EXPECT_EQ(nomes,
              (std::vector<std::string>{"Combustível", "Comunicações", "Impostos e taxas", "Manutenção",
                                        "Material de escritório", "Outras despesas", "Renda", "Salários",
                                        "Água e electricidade", "Outras receitas", "Reforço de caixa"}));
    // Index 8 is the last expense and 9 the first receipt, so the type sorts before the name. By
    // name alone, "Outras receitas" would come ahead of "Renda".
    EXPECT_EQ(centros[8]["tipo"], "DESPESA");
    EXPECT_EQ(centros[9]["tipo"], "RECEITA");
}

// Goes through three levels of access: a session with an unrelated permission may list but not
// save, and no session at all may do neither.
TEST_F(TesourariaContas, ListasPedemSessaoEGravacoesAPermissaoDoFluxo) {
    teste::entrar(e(), teste::sessao_teste({"tesouraria.recibo"}, uid));
    EXPECT_EQ(teste::chamar(e(), "tesouraria.contas").size(), 2u);
    EXPECT_EQ(teste::chamar(e(), "tesouraria.centros").size(), 11u);
    // Both bodies are valid, so the missing permission is the only ground for refusing them.
    const json conta = {{"descricao", "Cofre"}, {"tipo", "CAIXA"}};
    const json centro = {{"descricao", "Viagens"}, {"tipo", "DESPESA"}};
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.contaGuardar", conta), "Sem permissão para esta operação.");
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.centroGuardar", centro), "Sem permissão para esta operação.");
    teste::sair(e());
    for (const char* m : {"tesouraria.contas", "tesouraria.centros"})
        EXPECT_EQ(teste::erro_de(e(), m), "Sessão inválida. Inicie sessão novamente.") << m;
    // Without a session the save reports the session, not the permission: the session is checked
    // first.
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.contaGuardar", conta),
              "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(TesourariaContas, DescricaoETipoSaoValidados) {
    struct Caso {
        const char* metodo;
        const char* descricao;
        const char* tipo;
        const char* erro;
    };
    // The type must match exactly: lower case, mixed case and surrounding blanks are all refused,
    // not corrected. The description is trimmed before the check for empty, so three blanks count
    // as none.
    const Caso casos[] = {
        {"tesouraria.contaGuardar", "Cofre", "caixa", "Indique a descrição e o tipo da conta."},
        {"tesouraria.contaGuardar", "Cofre", "Banco", "Indique a descrição e o tipo da conta."},
        {"tesouraria.contaGuardar", "Cofre", " CAIXA", "Indique a descrição e o tipo da conta."},
        {"tesouraria.contaGuardar", "   ", "CAIXA", "Indique a descrição e o tipo da conta."},
        {"tesouraria.centroGuardar", "Viagens", "despesa", "Indique a descrição e o tipo."},
        {"tesouraria.centroGuardar", "Viagens", "RECEITA ", "Indique a descrição e o tipo."},
        {"tesouraria.centroGuardar", "", "DESPESA", "Indique a descrição e o tipo."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(teste::erro_de(e(), c.metodo, {{"descricao", c.descricao}, {"tipo", c.tipo}}), c.erro)
            << c.metodo << " " << c.descricao << "/" << c.tipo;
    // The refused saves must leave the seeded counts as they were.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM contas"), 2);
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM centros_custo"), 11);
    // A number where text is expected fails while the parameters are read, before the account's
    // own checks, hence another message. `rfind` with position 0 tests only that the text begins
    // with this prefix; the rest is left open.
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.contaGuardar", {{"descricao", "Cofre"}, {"tipo", 1}})
                  .rfind("Parâmetros inválidos: ", 0),
              0u);
}

TEST_F(TesourariaContas, GuardarContaAparaADescricaoEReescreveOsCamposAusentes) {
    // The first save fills the bank fields and a negative opening balance, so the later update has
    // something to clear.
    json r = teste::chamar(e(), "tesouraria.contaGuardar",
                           {{"descricao", "  Banco BAI  "},
                            {"tipo", "BANCO"},
                            {"banco", "BAI"},
                            {"iban", " AO06 0040 "},
                            {"saldo_inicial", -5000}});
    const int64_t id = r["id"];
    EXPECT_EQ(id, 3);
    auto linha = inst.pool().linha("SELECT * FROM contas WHERE id = 3").value();
    EXPECT_EQ(linha["descricao"], "Banco BAI");
    // The IBAN is stored as given, blanks included; only the description is trimmed.
    EXPECT_EQ(linha["iban"], " AO06 0040 ");
    EXPECT_EQ(linha["saldo_inicial"], -5000);
    EXPECT_EQ(linha["ativo"], 1);
    // The new account is third in the list. It has no flows, so its balance is just the opening
    // one, and it may be below zero.
    EXPECT_EQ(teste::chamar(e(), "tesouraria.contas")[2]["saldo"], -5000);

    // An update without the bank fields and the opening balance clears them; a switched-off account is
    // still listed.
    EXPECT_EQ(teste::chamar(e(), "tesouraria.contaGuardar",
                            {{"id", id}, {"descricao", "Banco BAI"}, {"tipo", "BANCO"}, {"ativo", false}}),
              (json{{"id", id}}));
    // Read again, since `linha` still holds the row from before the update. The bank fields left
    // out are now null, but the opening balance is 0.
    linha = inst.pool().linha("SELECT * FROM contas WHERE id = 3").value();
    EXPECT_TRUE(linha["banco"].is_null());
    EXPECT_TRUE(linha["iban"].is_null());
    EXPECT_EQ(linha["saldo_inicial"], 0);
    EXPECT_EQ(linha["ativo"], 0);
    EXPECT_EQ(teste::chamar(e(), "tesouraria.contas").size(), 3u);

    // Two accounts may carry one name.
    EXPECT_EQ(teste::chamar(e(), "tesouraria.contaGuardar", {{"descricao", "Banco BAI"}, {"tipo", "BANCO"}}),
              (json{{"id", 4}}));
}

// "ativo" counts only on a change, so switching a centre off takes two calls.
TEST_F(TesourariaContas, NovoCentroEhSempreAtivoEAlteracaoDesligaO) {
    // The request asks for an inactive centre, but the row is stored with ativo 1.
    const int64_t id =
        teste::chamar(e(), "tesouraria.centroGuardar",
                      {{"descricao", " Viagens "}, {"tipo", "DESPESA"}, {"ativo", false}})["id"];
    EXPECT_EQ(inst.pool().linha("SELECT descricao, tipo, ativo FROM centros_custo WHERE id = ?", id),
              (json{{"descricao", "Viagens"}, {"tipo", "DESPESA"}, {"ativo", 1}}));
    // The same values with the id: now the flag is obeyed.
    teste::chamar(e(), "tesouraria.centroGuardar",
                  {{"id", id}, {"descricao", "Viagens"}, {"tipo", "DESPESA"}, {"ativo", false}});
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT ativo FROM centros_custo WHERE id = ?", id), 0);
}

// An update that matches no row must be reported as an error, not answered as if it had saved.
TEST_F(TesourariaContas, IdQueNaoExisteNaoEhGuardadoNemAuditado) {
    EXPECT_EQ(
        teste::erro_de(e(), "tesouraria.contaGuardar", {{"id", 99}, {"descricao", "X"}, {"tipo", "CAIXA"}}),
        "Registo não encontrado.");
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.centroGuardar",
                             {{"id", 99}, {"descricao", "X"}, {"tipo", "DESPESA"}}),
              "Registo não encontrado.");
    // Zero also shows that the fixture's own setup writes no change records, so the next test can
    // expect an exact list.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria"), 0);
}

TEST_F(TesourariaContas, GravacoesDeixamRegistoDeCriacaoEAlteracao) {
    teste::chamar(e(), "tesouraria.contaGuardar", {{"descricao", "Cofre"}, {"tipo", "CAIXA"}});
    // Id 3 is the account created just above, the first after the two seeded ones.
    teste::chamar(e(), "tesouraria.contaGuardar", {{"id", 3}, {"descricao", "Cofre 2"}, {"tipo", "CAIXA"}});
    // Centre 4 is a seeded one, so this is a change with no creation before it.
    teste::chamar(e(), "tesouraria.centroGuardar",
                  {{"id", 4}, {"descricao", "Renda"}, {"tipo", "DESPESA"}, {"ativo", false}});
    // Ordered by id, the records follow the calls. The record id is kept as text, "3" and not 3,
    // and the absence of a fourth row is part of the check.
    EXPECT_EQ(inst.pool().linhas("SELECT acao, entidade, registo_id FROM auditoria ORDER BY id"),
              (json{{{"acao", "CRIAR"}, {"entidade", "contas"}, {"registo_id", "3"}},
                    {{"acao", "ALTERAR"}, {"entidade", "contas"}, {"registo_id", "3"}},
                    {{"acao", "ALTERAR"}, {"entidade", "centros_custo"}, {"registo_id", "4"}}}));
}
