// Discount coupons: the save's code and discount rules, what it stores, the uniqueness message, its audit
// row in the same transaction; the check's five refusals in order; the counting and giving back of a use
// inside a caller's transaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/promocoes/cupoes.hpp"

using namespace vormali;
using teste::Instalacao;

namespace {

// Both texts are compared whole with the error returned, so a change of wording, accent or
// punctuation in the service breaks these cases.
constexpr const char* kCodigo = "O código do cupão tem pelo menos 3 letras ou algarismos (sem espaços).";
constexpr const char* kDesconto = "Indique o desconto do cupão: % (até 100) ou valor em Kz.";

// Each test gets its own fixture object, hence its own installation, with an administrator signed
// in first. Saves go through the method called by name, permission included; the check is called
// directly on a pool connection. The tests that expect no coupons after a refusal rely on starting
// with an empty table.
class Cupoes : public ::testing::Test {
  protected:
    void SetUp() override { teste::entrar(e(), teste::sessao_administrador()); }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    int64_t guardar(json p) { return teste::chamar(e(), "promocoes.cupaoGuardar", p)["id"]; }
    std::string erro(json p) { return teste::erro_de(e(), "promocoes.cupaoGuardar", p); }
    // The result is dereferenced directly, so the id must be of a coupon that exists.
    json linha(int64_t id) { return *pool().linha("SELECT * FROM cupoes WHERE id = ?", id); }
    // Turns the outcome into one string, "aceite" or the refusal's text, so that both compare
    // alike. Only `Erro` is caught: another exception escapes and fails the test.
    std::string erro_check(const std::string& codigo, const std::string& hoje, int64_t total) {
        try {
            auto c = pool().obter();
            validar_cupao(*c, codigo, hoje, total);
        } catch (const Erro& err) {
            return err.texto();
        }
        return "aceite";
    }

    Instalacao inst;
};

}  // namespace

TEST_F(Cupoes, GuardarCodigoDescontoENormalizacao) {
    struct Caso {
        json params;
        const char* erro;
    };
    // "A-B_1" passes the code rule, so the later rows reach the check they are meant for. An
    // accented letter fails the code rule, the type must be in capitals, and 100.5 is just over
    // the percentage limit. The row with id 999 is valid otherwise, so it gets as far as looking
    // for the record.
    const Caso casos[] = {
        {{{"codigo", "AB"}, {"tipo", "PCT"}, {"valor", 5}}, kCodigo},
        {{{"codigo", "PROMO 10"}, {"tipo", "PCT"}, {"valor", 5}}, kCodigo},
        {{{"codigo", "PRÉMIO"}, {"tipo", "PCT"}, {"valor", 5}}, kCodigo},
        {{{"codigo", "A-B_1"}, {"tipo", "pct"}, {"valor", 5}}, kDesconto},
        {{{"codigo", "A-B_1"}, {"tipo", "PCT"}, {"valor", 100.5}}, kDesconto},
        {{{"codigo", "A-B_1"}, {"tipo", "PCT"}, {"valor", 0}}, kDesconto},
        {{{"codigo", "A-B_1"}, {"tipo", "VALOR"}, {"valor", 0}}, kDesconto},
        {{{"codigo", "A-B_1"}, {"tipo", "VALOR"}, {"valor", 500}, {"data_fim", "31/12/2025"}},
         "Data do cupão inválida."},
        {{{"codigo", "A-B_1"}, {"tipo", "VALOR"}, {"valor", 500}, {"data_inicio", "2026-13-01"}},
         "Data do cupão inválida."},
        {{{"id", 999}, {"codigo", "A-B_1"}, {"tipo", "VALOR"}, {"valor", 500}}, "Registo não encontrado."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.params.dump());
        EXPECT_EQ(erro(c.params), c.erro);
    }
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM cupoes"), 0);

    // Here 100 is the highest percentage accepted. The untidy fields are put right instead of
    // refused: the code is trimmed and put in capitals, the negative minimum becomes 0, and a
    // limit of 0 uses or a blank description is stored as null.
    int64_t id = guardar({{"codigo", " promo10 "},
                          {"tipo", "PCT"},
                          {"valor", 100},
                          {"valor_minimo", -5},
                          {"utilizacoes_max", 0},
                          {"descricao", "  "},
                          {"data_fim", " 2026-12-31 "}});
    auto l = linha(id);
    EXPECT_EQ(l["codigo"], "PROMO10");
    EXPECT_EQ(l["valor_minimo"], 0);
    EXPECT_TRUE(l["utilizacoes_max"].is_null());
    EXPECT_TRUE(l["descricao"].is_null());
    EXPECT_EQ(l["data_fim"], "2026-12-31");
    EXPECT_EQ(guardar({{"codigo", "A-B_1"}, {"tipo", "VALOR"}, {"valor", 500}}), id + 1);

    // Uniqueness is judged on the normalized code, which is also the one shown. The second call
    // moves the other coupon onto a taken code, so updates are checked as well as new records.
    EXPECT_EQ(erro({{"codigo", "Promo10"}, {"tipo", "VALOR"}, {"valor", 500}}), "Já existe o cupão PROMO10.");
    EXPECT_EQ(erro({{"id", id + 1}, {"codigo", "promo10"}, {"tipo", "VALOR"}, {"valor", 500}}),
              "Já existe o cupão PROMO10.");

    // An update keeps the use count.
    pool().executar("UPDATE cupoes SET utilizacoes = 3 WHERE id = ?", id);
    // Saving a coupon again under its own code is no clash with itself.
    guardar({{"id", id}, {"codigo", "PROMO10"}, {"tipo", "VALOR"}, {"valor", 250}, {"ativo", false}});
    l = linha(id);
    EXPECT_EQ(l["utilizacoes"], 3);
    EXPECT_EQ(l["ativo"], 0);

    // Three saves succeeded, two new and one update, so there are three rows in that order; the
    // refused ones left none. The count by `entidade` below finds a second row per save, since the
    // CUPAO rows carry no entity.
    auto audit = pool().linhas("SELECT acao, detalhe FROM auditoria WHERE acao = 'CUPAO' ORDER BY id");
    EXPECT_EQ(audit, (json{{{"acao", "CUPAO"}, {"detalhe", "Cupão PROMO10"}},
                           {{"acao", "CUPAO"}, {"detalhe", "Cupão A-B_1"}},
                           {{"acao", "CUPAO"}, {"detalhe", "Cupão PROMO10"}}}));
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade = 'cupoes'"), 3);

    // The values sent are valid, so the refusal can only come from the session's permissions.
    teste::entrar(e(), teste::sessao_teste({"clientes"}));
    EXPECT_EQ(erro({{"codigo", "OUTRO"}, {"tipo", "VALOR"}, {"valor", 1}}),
              "Sem permissão para esta operação.");
}

TEST_F(Cupoes, GravacaoEAuditoriaNaMesmaTransacao) {
    // The trigger refuses only the coupon's audit row. If the coupon were committed on its own,
    // the count below would be 1 instead of 0.
    pool().obter()->executar_lote(
        "CREATE TRIGGER teste_sem_auditoria BEFORE INSERT ON auditoria WHEN NEW.acao = 'CUPAO' "
        "BEGIN SELECT RAISE(ABORT, 'auditoria recusada'); END;");
    EXPECT_THAT(erro({{"codigo", "PROMO10"}, {"tipo", "PCT"}, {"valor", 5}}),
                ::testing::HasSubstr("recusada"));
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM cupoes"), 0);
}

TEST_F(Cupoes, VerificacaoPorOrdem) {
    // Written by SQL to set states such as a use count directly. PROMO10 has one use left of five,
    // VELHO is inactive, and GASTO is used up, with empty strings for dates.
    pool().executar(
        "INSERT INTO cupoes (codigo, descricao, tipo, valor, valor_minimo, data_inicio, data_fim, "
        "utilizacoes_max, "
        "utilizacoes, ativo) VALUES ('PROMO10', 'Dez', 'PCT', 10, 500000, '2026-03-01', '2026-03-10', 5, 4, "
        "1), "
        "('VELHO', NULL, 'VALOR', 100, 0, NULL, NULL, NULL, 0, 0), "
        "('GASTO', NULL, 'VALOR', 100, 0, '', '', 2, 2, 1)");
    // The message repeats the code trimmed but in the case typed. "promo1" is the start of
    // PROMO10, so this also shows that the whole code must match.
    EXPECT_EQ(erro_check(" promo1 ", "2026-03-10", 0), "O cupão promo1 não existe.");
    EXPECT_EQ(erro_check("velho", "2026-03-10", 0), "Este cupão está desactivado.");
    // A total of 0 is below this coupon's minimum too, so the answer shows that the dates are
    // checked first.
    EXPECT_EQ(erro_check("promo10", "2026-03-11", 0), "Este cupão não está dentro da validade.");
    EXPECT_EQ(erro_check("promo10", "2026-02-28", 0), "Este cupão não está dentro da validade.");
    // Reaching the use limit shows that empty dates set no bound.
    EXPECT_EQ(erro_check("gasto", "2026-03-10", 0), "Este cupão já foi usado o número de vezes permitido.");
    // Amounts are in hundredths: 499999 is one short of 500000, shown as 5000.00.
    EXPECT_EQ(erro_check("promo10", "2026-03-10", 499999),
              "Este cupão só vale para compras a partir de 5000.00.");
    // The first and the last day of the validity are both accepted, as is a total equal to the
    // minimum.
    EXPECT_EQ(erro_check(" Promo10 ", "2026-03-01", 500000), "aceite");
    EXPECT_EQ(erro_check("promo10", "2026-03-10", std::numeric_limits<int64_t>::max()), "aceite");

    auto c = pool().obter();
    auto v = validar_cupao(*c, "PROMO10", "2026-03-05", 500000);
    EXPECT_EQ(v.tipo, "PCT");
    EXPECT_EQ(v.valor, 10.0);
    EXPECT_EQ(v.descricao, "Dez");
}

TEST_F(Cupoes, UsoContadoEDevolvidoNaTransacaoDoDocumento) {
    pool().executar(
        "INSERT INTO cupoes (codigo, tipo, valor, utilizacoes_max, utilizacoes) VALUES ('PROMO', 'PCT', 5, "
        "5, 4)");
    // Reads without a filter, so the table must hold just the one coupon.
    auto usos = [&] { return *pool().valor<int64_t>("SELECT utilizacoes FROM cupoes"); };
    int64_t doc = teste::inserir_documento(pool(), {.cupao = "PROMO"});
    int64_t sem = teste::inserir_documento(pool(), {});
    {
        auto tx = iniciar_transacao(pool());
        // The function leaves the commit to its caller. The count goes from 4 to 5, the limit, and
        // the next check refuses the coupon.
        contar_uso_cupao(tx.conexao(), "promo");
        tx.confirmar();
    }
    EXPECT_EQ(usos(), 5);
    EXPECT_EQ(erro_check("PROMO", hoje_iso(), 0), "Este cupão já foi usado o número de vezes permitido.");
    {
        auto tx = iniciar_transacao(pool());
        // The coupon is found through the document's id. The first call takes 5 down to 4; the
        // second document has no coupon and changes nothing.
        devolver_uso_cupao(tx.conexao(), doc);
        devolver_uso_cupao(tx.conexao(), sem);
        tx.confirmar();
    }
    EXPECT_EQ(usos(), 4);
    EXPECT_EQ(erro_check("PROMO", hoje_iso(), 0), "aceite");
    {
        auto tx = iniciar_transacao(pool());
        contar_uso_cupao(tx.conexao(), "PROMO");
    }  // rolled back with the caller's transaction
    // Would be 5 if the counting committed by itself.
    EXPECT_EQ(usos(), 4);
    pool().executar("UPDATE cupoes SET utilizacoes = 0");
    {
        auto tx = iniciar_transacao(pool());
        devolver_uso_cupao(tx.conexao(), doc);
        tx.confirmar();
    }
    // Giving back a use at 0 stays at 0 and does not go negative.
    EXPECT_EQ(usos(), 0);
}
