// What a call keeps in memory of its change (the session a sign-in sets, a resume, a profile, the sessions a
// new password ends, the station in use) follows the change's COMMIT: with the method layer's COMMIT made to
// fail from outside the body, as a full disk or an I/O error makes it fail, the call answers an error and
// memory is as it was; with the COMMIT let through, the same call changes it. What protects (a lock, the
// sessions a user or an administrator ends) takes effect all the same: the call may answer the error, but the
// session is locked or ended.
#include <gtest/gtest.h>

#include <functional>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "core/escrita.hpp"
#include "rede/registo_sessoes.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/auth/login.hpp"
#include "services/utilizadores/apoio_utilizadores.hpp"

using namespace vormali;

namespace {

// Every later COMMIT of a transaction that wrote an access-log or audit row fails: each such row brings one
// whose deferred foreign key nothing satisfies, which SQLite checks only at the outermost COMMIT (the method
// layer's), never at the release of a body's savepoint.
void falhar_commits(Pool& pool) {
    pool.obter()->executar_lote(
        "CREATE TABLE sabotagem_alvo (id INTEGER PRIMARY KEY);"
        "CREATE TABLE sabotagem (alvo INTEGER REFERENCES sabotagem_alvo (id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER sabotar_acessos AFTER INSERT ON acessos BEGIN INSERT INTO sabotagem VALUES (1); END;"
        "CREATE TRIGGER sabotar_auditoria AFTER INSERT ON auditoria BEGIN INSERT INTO sabotagem VALUES (1); "
        "END;");
}

// A shop with an administrator (ana) and a cashier (rui), and a browser of each that may be signed in.
struct Loja {
    teste::Instalacao inst;
    int64_t ana = teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .perfil = "ADMIN"});
    int64_t rui = teste::criar_conta(inst.pool(), {.login = "rui", .senha = "Segredo-2"});
    teste::Aparelho browser_ana{"token-do-browser-da-ana"};
    teste::Aparelho browser_rui{"token-do-browser-do-rui"};

    Estado& e() { return inst.estado(); }
    // Ana signed in at this computer's window, as given.
    void na_janela(std::function<void(Sessao&)> mudar = {}) {
        Sessao s = teste::sessao_de(e(), ana);
        if (mudar) mudar(s);
        teste::entrar(e(), s);
    }
};

// What the program holds in memory that the calls below change: the window's session, the device sessions
// registered (with their user), the station in use.
json memoria(Estado& e) {
    const auto s = sessao_opcional(e);
    json aparelhos = json::array();
    for (const auto& r : registo_sessoes(e).sessoes_registadas())
        aparelhos.push_back(r.id + ": " + std::to_string(r.utilizador_id));
    return {{"sessao", s ? sessao_json(*s) : json(nullptr)},
            {"aparelhos", std::move(aparelhos)},
            {"posto", posto_atual(e).descricao}};
}

struct Caso {
    const char* nome;
    std::function<void(Loja&)> preparar;
    std::function<json(Loja&)> chamada;
    // It protects: when its COMMIT fails, memory changes as when it is committed.
    bool protege = false;
};

constexpr const char* kErroDoCommit = "Erro de base de dados: FOREIGN KEY constraint failed";
constexpr const char* kSessaoBloqueada =
    "A sessão está bloqueada. Introduza a sua senha ou PIN para continuar.";
constexpr const char* kSessaoTerminada = "Sessão inválida. Inicie sessão novamente.";

}  // namespace

TEST(EfeitosAposConfirmar, NadaMudaEmMemoriaQuandoOCommitFalhaSalvoOQueProtege) {
    const Caso casos[] = {
        {"auth.login na janela", [](Loja&) {},
         [](Loja& l) {
             return teste::chamar(l.e(), "auth.login", {{"login", "ana"}, {"senha", "Segredo-1"}});
         }},
        {"auth.login num browser", [](Loja&) {},
         [](Loja& l) {
             return l.browser_rui.chamar(l.e(), "auth.login", {{"login", "rui"}, {"senha", "Segredo-2"}});
         }},
        {"auth.bloquear", [](Loja& l) { l.na_janela(); },
         [](Loja& l) { return teste::chamar(l.e(), "auth.bloquear"); }, true},
        {"auth.desbloquear", [](Loja& l) { l.na_janela([](Sessao& s) { s.bloqueada = true; }); },
         [](Loja& l) {
             return teste::chamar(l.e(), "auth.desbloquear", {{"senha", "Segredo-1"}});
         }},
        {"auth.guardarPerfil", [](Loja& l) { l.na_janela(); },
         [](Loja& l) {
             return teste::chamar(l.e(), "auth.guardarPerfil", {{"nome", "Ana Maria"}});
         }},
        {"auth.alterarSenha",
         [](Loja& l) {
             l.na_janela([](Sessao& s) { s.mudar_senha = true; });
             l.browser_ana.entrar(l.e(), teste::sessao_de(l.e(), l.ana));
         },
         [](Loja& l) {
             return teste::chamar(l.e(), "auth.alterarSenha",
                                  {{"atual", "Segredo-1"}, {"nova", "Segredo-Novo-9"}});
         }},
        {"auth.terminarOutras",
         [](Loja& l) {
             l.na_janela();
             l.browser_ana.entrar(l.e(), teste::sessao_de(l.e(), l.ana));
         },
         [](Loja& l) { return teste::chamar(l.e(), "auth.terminarOutras"); }, true},
        {"auth.terminarSessao",
         [](Loja& l) {
             l.na_janela();
             l.browser_rui.entrar(l.e(), teste::sessao_de(l.e(), l.rui));
         },
         [](Loja& l) {
             return teste::chamar(l.e(), "auth.terminarSessao", {{"id", l.browser_rui.id_publico()}});
         },
         true},
        {"utilizadores.redefinirSenha",
         [](Loja& l) {
             l.na_janela();
             l.browser_rui.entrar(l.e(), teste::sessao_de(l.e(), l.rui));
         },
         [](Loja& l) {
             return teste::chamar(l.e(), "utilizadores.redefinirSenha",
                                  {{"id", l.rui}, {"senha", "Provisoria-9"}});
         }},
        {"posto.guardar", [](Loja& l) { l.na_janela(); },
         [](Loja& l) {
             return teste::chamar(l.e(), "posto.guardar",
                                  {{"id", 1}, {"descricao", "Balcão 2"}, {"armazem_id", 1}});
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        json confirmada;
        {
            // Committed, the call changes what the program holds.
            Loja l;
            c.preparar(l);
            const json antes = memoria(l.e());
            ASSERT_NO_THROW(c.chamada(l));
            confirmada = memoria(l.e());
            EXPECT_NE(confirmada, antes);
        }
        {
            Loja l;
            c.preparar(l);
            const json antes = memoria(l.e());
            falhar_commits(l.inst.pool());
            EXPECT_EQ(teste::texto_erro([&] { c.chamada(l); }), kErroDoCommit);
            EXPECT_EQ(memoria(l.e()), c.protege ? confirmada : antes);
        }
    }
}

// A lock, or the end of a session, whose COMMIT fails (its access-log row cannot be kept) answers the error,
// and the session it locked or ended is refused its next calls all the same: at this computer's window, from
// the browser that locked itself, from the tablet whose session another ended.
TEST(EfeitosAposConfirmar, BloqueioETerminoValemQuandoOCommitFalha) {
    struct CasoProtecao {
        const char* nome;
        std::function<void(Loja&)> preparar;
        std::function<json(Loja&)> chamada;
        // The next call of the session that was locked or ended.
        std::function<std::string(Loja&, const char* metodo)> seguinte;
        const char* recusa;
    };
    auto da_janela = [](Loja& l, const char* m) { return teste::erro_de(l.e(), m); };
    const CasoProtecao casos[] = {
        {"auth.bloquear na janela", [](Loja& l) { l.na_janela(); },
         [](Loja& l) { return teste::chamar(l.e(), "auth.bloquear"); }, da_janela, kSessaoBloqueada},
        {"auth.bloquear num browser",
         [](Loja& l) { l.browser_ana.entrar(l.e(), teste::sessao_de(l.e(), l.ana)); },
         [](Loja& l) { return l.browser_ana.chamar(l.e(), "auth.bloquear"); },
         [](Loja& l, const char* m) { return l.browser_ana.erro_de(l.e(), m); }, kSessaoBloqueada},
        {"auth.terminarOutras",
         [](Loja& l) {
             l.na_janela();
             l.browser_ana.entrar(l.e(), teste::sessao_de(l.e(), l.ana));
         },
         [](Loja& l) { return teste::chamar(l.e(), "auth.terminarOutras"); },
         [](Loja& l, const char* m) { return l.browser_ana.erro_de(l.e(), m); }, kSessaoTerminada},
        {"auth.terminarSessao de um browser",
         [](Loja& l) {
             l.na_janela();
             l.browser_rui.entrar(l.e(), teste::sessao_de(l.e(), l.rui));
         },
         [](Loja& l) {
             return teste::chamar(l.e(), "auth.terminarSessao", {{"id", l.browser_rui.id_publico()}});
         },
         [](Loja& l, const char* m) { return l.browser_rui.erro_de(l.e(), m); }, kSessaoTerminada},
        {"auth.terminarSessao da janela",
         [](Loja& l) {
             l.na_janela();
             l.browser_ana.entrar(l.e(), teste::sessao_de(l.e(), l.ana));
         },
         [](Loja& l) {
             return l.browser_ana.chamar(l.e(), "auth.terminarSessao", {{"id", "local"}});
         },
         da_janela, kSessaoTerminada},
    };
    for (const CasoProtecao& c : casos) {
        SCOPED_TRACE(c.nome);
        Loja l;
        c.preparar(l);
        falhar_commits(l.inst.pool());
        EXPECT_EQ(teste::texto_erro([&] { c.chamada(l); }), kErroDoCommit);
        for (const char* m : {"empresa.obter", "artigos.listar", "utilizadores.listar"})
            EXPECT_EQ(c.seguinte(l, m), c.recusa) << m;
        // Nothing of the record was kept.
        EXPECT_EQ(l.inst.pool().valor<int64_t>("SELECT COUNT(*) FROM acessos"), 0);
    }
}

// The sign-in whose COMMIT fails: an error, no session, and none of its rows kept.
TEST(EfeitosAposConfirmar, LoginCujoCommitFalhaNaoDeixaSessao) {
    Loja l;
    falhar_commits(l.inst.pool());
    EXPECT_EQ(teste::erro_de(l.e(), "auth.login", {{"login", "ana"}, {"senha", "Segredo-1"}}),
              "Erro de base de dados: FOREIGN KEY constraint failed");
    EXPECT_FALSE(sessao_opcional(l.e()));
    EXPECT_EQ(teste::chamar(l.e(), "auth.sessao"), nullptr);
    EXPECT_EQ(l.inst.pool().valor<int64_t>("SELECT COUNT(*) FROM acessos WHERE evento = 'LOGIN'"), 0);
    EXPECT_EQ(l.inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'LOGIN'"), 0);
    EXPECT_EQ(
        l.inst.pool().valor<int64_t>("SELECT COUNT(*) FROM utilizadores WHERE ultimo_acesso IS NOT NULL"), 0);
}

// The warning of an after-commit failure travels in the reply whatever its shape, and keeps a warning the
// reply already holds whatever its shape; a list stays a list (its warning goes to standard error).
TEST(EfeitosAposConfirmar, AvisoJuntoAQualquerResposta) {
    struct Caso {
        json resposta;
        json esperada;
    };
    const Caso casos[] = {
        {nullptr, {{"aviso", "falhou"}}},
        {{{"id", 3}}, {{"id", 3}, {"aviso", "falhou"}}},
        {{{"aviso", nullptr}}, {{"aviso", "falhou"}}},
        {{{"aviso", ""}}, {{"aviso", "falhou"}}},
        {{{"aviso", "O serviço não respondeu."}}, {{"aviso", "O serviço não respondeu. falhou"}}},
        {{{"aviso", {"primeiro", "segundo"}}}, {{"aviso", {"primeiro", "segundo", "falhou"}}}},
        {{{"aviso", {{"codigo", 3}}}, {"id", 1}}, {{"aviso", {{{"codigo", 3}}, "falhou"}}, {"id", 1}}},
        {{{"aviso", 3}}, {{"aviso", {3, "falhou"}}}},
        {{{"aviso", false}}, {{"aviso", {false, "falhou"}}}},
        {json::array({1, 2}), json::array({1, 2})},
        {json::array(), json::array()},
        {7, {{"valor", 7}, {"aviso", "falhou"}}},
        {"texto", {{"valor", "texto"}, {"aviso", "falhou"}}},
    };
    for (const auto& c : casos) {
        json r = c.resposta;
        testing::internal::CaptureStderr();
        juntar_aviso(r, "falhou");
        const std::string impresso = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, c.esperada) << c.resposta.dump();
        EXPECT_EQ(impresso,
                  c.resposta.is_array() ? "Aviso que a resposta (uma lista) não leva: falhou\n" : "")
            << c.resposta.dump();
    }
}
