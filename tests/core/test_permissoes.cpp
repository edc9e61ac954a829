/*
 * Checks how a user's permissions are worked out and then enforced. The defaults for a profile
 * code are the last resort of carregar_permissoes, which looks first at the user's own JSON list
 * and then at the profile's row in the database, and returns a level with the list. Enforcement is
 * separate: definir_sessao puts a session in the installation's state, and exigir_permissao throws
 * unless that session's list holds the code asked for.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/permissoes.hpp"

using namespace vormali;
using teste::Instalacao;

namespace {
// The ten codes a GESTOR must not have. With a catalogue of 50 this leaves the 40 expected below,
// so a new catalogue entry changes these counts.
const std::vector<std::string> excluidas_gestor = {"sistema.utilizadores", "sistema.configuracoes",
                                                   "sistema.atualizacoes", "sistema.fe",
                                                   "sistema.importar",     "sistema.parametrizacao",
                                                   "sistema.certificacao", "sistema.auditoria",
                                                   "rh.configuracao",      "sistema.api"};
// The order counts here, because the lists are compared as whole vectors.
const std::vector<std::string> caixa = {"vendas.fatura",   "vendas.fatura_recibo", "vendas.proforma",
                                        "clientes",        "tesouraria.recibo",    "escola",
                                        "pos.quantidade",  "pos.eliminar_linha",   "pos.suspenso",
                                        "pos.fecho_caixa", "pos.relatorio"};
}  // namespace

// Profile codes are matched with their case. "admin" is therefore an unknown profile and gets the
// short CAIXA list, not the full one, so a mistyped code gives fewer rights and not more.
TEST(Permissoes, ListasPadrao) {
    ASSERT_EQ(catalogo_permissoes().size(), 50u);
    auto admin = permissoes_padrao("ADMIN");
    EXPECT_EQ(admin.size(), 50u);
    EXPECT_EQ(admin.front(), "artigos.criar");
    EXPECT_EQ(admin.back(), "sistema.api");
    auto gestor = permissoes_padrao("GESTOR");
    EXPECT_EQ(gestor.size(), 40u);
    for (const auto& c : excluidas_gestor)
        EXPECT_FALSE(tem_permissao(gestor, c)) << c;
    EXPECT_EQ(permissoes_padrao("CAIXA"), caixa);
    EXPECT_EQ(permissoes_padrao("admin"), caixa);
    EXPECT_EQ(permissoes_padrao("QUALQUER"), caixa);
}

TEST(Permissoes, ListaEfectivaDeUmUtilizador) {
    Instalacao inst;
    auto& pool = inst.pool();
    // Rows already there for these codes go first, so that what is read below comes from the rows
    // inserted here.
    pool.executar("DELETE FROM perfis WHERE codigo IN ('GESTOR', 'X7', 'X0', 'admin')");
    pool.executar(
        "INSERT INTO perfis (codigo, descricao, nivel, permissoes) VALUES "
        "('GESTOR', 'Gestor', 2, NULL), ('X7', 'X7', 7, '[\"clientes\"]'), ('X0', 'X0', 0, '[]'), "
        "('admin', 'minúsculas', 2, '[\"sistema.api\"]')");
    // The user's own list wins whenever it is valid JSON, even when empty: "[]" gives no
    // permissions at all, while "não é json" falls back to the row's list. Codes outside the
    // catalogue are dropped, and repeated ones stay. The level is held between 1 and 3, so a row
    // with 7 gives 3 and one with 0 gives 1.
    struct Caso {
        const char* perfil;
        std::optional<std::string> propria;
        int nivel;
        std::vector<std::string> lista;
    } casos[] = {
        {"CAIXA", std::string(R"(["pos.desconto","inexistente"])"), 1, {"pos.desconto"}},
        {"X7", std::nullopt, 3, {"clientes"}},
        {"X7", std::string("não é json"), 3, {"clientes"}},
        {"X7", std::string("[]"), 3, {}},
        {"X0", std::nullopt, 1, {}},
        {"SEM_LINHA", std::nullopt, 1, caixa},
        {"admin", std::nullopt, 2, {"sistema.api"}},
        {"X7", std::string(R"(["clientes","clientes"])"), 3, {"clientes", "clientes"}},
    };
    for (const auto& c : casos) {
        auto [nivel, lista] = carregar_permissoes(pool, c.perfil, c.propria);
        EXPECT_EQ(nivel, c.nivel) << c.perfil;
        EXPECT_EQ(lista, c.lista) << c.perfil;
    }
    // The row exists but its permissoes is NULL, so the list comes from the defaults while the
    // level is the row's.
    auto [ng, lg] = carregar_permissoes(pool, "GESTOR", std::nullopt);
    EXPECT_EQ(ng, 2);
    EXPECT_EQ(lg.size(), 40u);
    // For ADMIN the user's own list is ignored: "[]" would otherwise leave an administrator with
    // nothing.
    auto [na, la] = carregar_permissoes(pool, "ADMIN", std::string("[]"));
    EXPECT_EQ(na, 3);
    EXPECT_EQ(la.size(), 50u);
    pool.executar("DELETE FROM perfis WHERE codigo = 'GESTOR'");
    // With no row the level also comes from the code: GESTOR keeps 2, where the unknown SEM_LINHA
    // above gets 1.
    auto [n2, l2] = carregar_permissoes(pool, "GESTOR", std::nullopt);
    EXPECT_EQ(n2, 2);
    EXPECT_EQ(l2.size(), 40u);
}

TEST(Permissoes, Verificacoes) {
    Instalacao inst;
    auto& e = inst.estado();
    auto texto = [&](const char* codigo) {
        try {
            exigir_permissao(e, codigo);
        } catch (const Erro& x) {
            return x.texto();
        }
        return std::string("ok");
    };
    // With no session set the error asks the user to log in again, which keeps it apart from a
    // session that lacks the permission.
    EXPECT_EQ(texto("clientes"), "Sessão inválida. Inicie sessão novamente.");
    Sessao s;
    s.id = 5;
    s.permissoes = {"clientes"};
    definir_sessao(e, s);
    EXPECT_EQ(texto("clientes"), "ok");
    EXPECT_EQ(texto("Clientes"), "Sem permissão para esta operação.");
    // An empty list refuses the operation but does not end the session: its id can still be read
    // afterwards.
    s.permissoes = {};
    definir_sessao(e, s);
    EXPECT_EQ(texto("clientes"), "Sem permissão para esta operação.");
    EXPECT_EQ(sessao_atual(e).id, 5);
}
