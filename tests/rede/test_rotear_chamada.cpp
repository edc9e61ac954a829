// The routing step of a client station against a stand-in server: which calls stay here, and what a
// forwarded answer changes here (the session, the current station, "posto.json").
#include <gtest/gtest.h>

#include <algorithm>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "metodos/rotear.hpp"
#include "rede/cliente.hpp"
#include "substitutos/estacao.hpp"

using namespace vormali;
using teste::EstacaoFalsa;

namespace {

constexpr const char* kChave = "chave-da-loja-12";

const json kSessao = {{"id", 5},
                      {"nome", "Ana"},
                      {"login", "ana"},
                      {"perfil", "CAIXA"},
                      {"permissoes", {"pos.vender"}},
                      {"limite_desconto", 10}};

// The server: sessions for the session methods, a database error for "auth.bloquear", the station it is asked
// about, the answer a test puts in the params of "posto.selecionar", and {"servidor": method} for anything
// else.
EstacaoFalsa::Resposta servidor(const Pedido& p, const Bytes&) {
    json dados = {{"servidor", p.metodo}};
    if (p.metodo == "auth.login") {
        if (p.params.value("senha", "") == "errada")
            return json{{"ok", false}, {"erro", "Utilizador ou senha incorrectos."}};
        dados = kSessao;
    } else if (p.metodo == "auth.loginPin") {
        dados = {7, "Rui", "rui", "GERENTE", {"caixa.abrir"}, 0, 2, false, false, "Gerente", 2};
    } else if (p.metodo == "auth.bloquear") {
        // The server locked the device's session, but could not commit the lock's record.
        return json{{"ok", false}, {"erro", "Erro de base de dados: FOREIGN KEY constraint failed"}};
    } else if (p.metodo == "auth.sessao") {
        dados = nullptr;
    } else if (p.metodo == "auth.logout") {
        dados = {{"terminada", true}};
    } else if (p.metodo == "posto.obter") {
        dados = {{"atual", p.posto.valor == 9
                               ? json{{"id", "9"}, {"descricao", "Texto"}}
                               : json{{"id", p.posto.valor}, {"descricao", "Caixa do servidor"}}}};
    } else if (p.metodo == "posto.selecionar") {
        dados = p.params;
    }
    return json{{"ok", true}, {"dados", dados}};
}

struct Cliente {
    teste::Instalacao inst;
    EstacaoFalsa srv{kChave, servidor};
    Cliente() { definir_config_rede(e(), srv.config(kChave)); }
    Estado& e() { return inst.estado(); }
    json chamar(const std::string& metodo, const json& params = nullptr) {
        return rotear_chamada(e(), metodo, params);
    }
    size_t n() { return srv.chamadas().size(); }
};

}  // namespace

TEST(RotearChamada, LocalOuEncaminhada) {
    Cliente c;
    struct Caso {
        const char* metodo;
        bool local;
    };
    const Caso casos[] = {
        {"rede.estado", true},
        {"impressao.talao", true},
        {"sistema.exportar", true},
        {"sistema.exportarBinario", true},
        {"atualizacao.verificar", true},
        {"partilha.abrir", true},
        {"internet.estado", true},
        {"relatorios.vendas", false},
        {"email.testar", false},
        {"web.estado", false},
        {"redes.x", false},
        {"Rede.estado", false},
        {"sistema.info", false},
    };
    for (const Caso& caso : casos) {
        const size_t antes = c.n();
        json r;
        try {
            r = c.chamar(caso.metodo);
        } catch (const Erro&) {
            // What the station answers itself is not the point here.
        }
        EXPECT_EQ(c.n(), antes + (caso.local ? 0 : 1)) << caso.metodo;
        if (!caso.local) {
            EXPECT_EQ(r, (json{{"servidor", caso.metodo}})) << caso.metodo;
        }
    }

    // A client role without a server address is a stand-alone station.
    Config sem_servidor = c.srv.config(kChave);
    sem_servidor.servidor = "   ";
    definir_config_rede(c.e(), sem_servidor);
    EXPECT_EQ(teste::texto_erro([&] { c.chamar("posto.obter"); }),
              "Sessão inválida. Inicie sessão novamente.");
    // Nothing more reached the server than the forwarded names of the table.
    EXPECT_EQ(c.n(), static_cast<size_t>(std::count_if(std::begin(casos), std::end(casos),
                                                       [](const Caso& caso) { return !caso.local; })));
}

TEST(RotearChamada, SessaoEspelhada) {
    Cliente c;
    // A login sets the session here and refreshes the station.
    EXPECT_EQ(c.chamar("auth.login", {{"login", "ana"}, {"senha", "certa"}}), kSessao);
    ASSERT_TRUE(sessao_opcional(c.e()));
    EXPECT_EQ(sessao_opcional(c.e())->nome, "Ana");
    EXPECT_EQ(c.srv.metodos(), (std::vector<std::string>{"auth.login", "posto.obter"}));
    EXPECT_EQ(posto_atual(c.e()).descricao, "Caixa do servidor");

    // A failed login leaves it; "auth.sessao" answering null clears it; a session in array form sets it.
    EXPECT_EQ(teste::texto_erro([&] {
                  c.chamar("auth.login", {{"login", "ana"}, {"senha", "errada"}});
              }),
              "Utilizador ou senha incorrectos.");
    EXPECT_EQ(sessao_opcional(c.e())->id, 5);
    EXPECT_EQ(c.chamar("auth.sessao"), nullptr);
    EXPECT_FALSE(sessao_opcional(c.e()));
    c.chamar("auth.loginPin", {{"pin", "1234"}});
    ASSERT_TRUE(sessao_opcional(c.e()));
    EXPECT_EQ(sessao_opcional(c.e())->perfil_descricao, "Gerente");
    EXPECT_EQ(sessao_opcional(c.e())->armazem_id, 2);
    EXPECT_EQ(c.srv.metodos().back(), "auth.loginPin");  // no station refresh after a PIN login

    // A logout clears it whatever the server answers; the station's own methods then see no session.
    EXPECT_EQ(c.chamar("auth.logout"), (json{{"terminada", true}}));
    EXPECT_FALSE(sessao_opcional(c.e()));
    EXPECT_EQ(teste::texto_erro([&] { c.chamar("rede.estado"); }),
              "Sessão inválida. Inicie sessão novamente.");

    // An unreachable server: the connection error, and nothing here changes.
    teste::entrar(c.e(), teste::sessao_administrador());
    Config fechado = c.srv.config(kChave);
    fechado.porta = teste::porta_fechada();
    definir_config_rede(c.e(), fechado);
    EXPECT_EQ(teste::texto_erro([&] { c.chamar("auth.logout"); }),
              "Sem ligação ao servidor 127.0.0.1: ligação recusada");
    EXPECT_TRUE(sessao_opcional(c.e()));
}

// A lock the server answers with an error, or does not answer at all, still locks the session here: the
// methods this station runs itself are refused as for any locked session.
TEST(RotearChamada, BloqueioFicaQuandoOServidorFalha) {
    const std::string kBloqueada = "A sessão está bloqueada. Introduza a sua senha ou PIN para continuar.";
    for (const bool alcancavel : {true, false}) {
        SCOPED_TRACE(alcancavel ? "erro do servidor" : "servidor inalcançável");
        Cliente c;
        teste::entrar(c.e(), teste::sessao_administrador());
        if (!alcancavel) {
            Config fechado = c.srv.config(kChave);
            fechado.porta = teste::porta_fechada();
            definir_config_rede(c.e(), fechado);
        }
        EXPECT_THROW(c.chamar("auth.bloquear"), Erro);
        ASSERT_TRUE(sessao_opcional(c.e()));
        EXPECT_TRUE(sessao_opcional(c.e())->bloqueada);
        EXPECT_EQ(teste::texto_erro([&] { c.chamar("rede.estado"); }), kBloqueada);
    }
}

TEST(RotearChamada, PostoEscolhidoNoServidor) {
    Cliente c;
    const auto ficheiro = c.inst.pasta() / "posto.json";
    const std::string antes = teste::ler_ficheiro(ficheiro);

    // A fractional id changes neither the station nor the file; the refresh still runs.
    c.chamar("posto.selecionar", {{"id", 3.5}});
    EXPECT_EQ(c.srv.metodos(), (std::vector<std::string>{"posto.selecionar", "posto.obter"}));
    EXPECT_EQ(posto_atual(c.e()).id, 1);
    EXPECT_EQ(teste::ler_ficheiro(ficheiro), antes);

    // id 3: the station becomes 3 here and in the file, then is refreshed from the server as station 3.
    EXPECT_EQ(c.chamar("posto.selecionar", {{"id", 3}}), (json{{"id", 3}}));
    EXPECT_EQ(c.srv.chamadas().back().metodo, "posto.obter");
    EXPECT_EQ(c.srv.chamadas().back().posto.valor, 3);
    EXPECT_EQ(teste::ler_ficheiro(ficheiro), R"({"posto_id":3})");
    Posto p = posto_atual(c.e());
    EXPECT_EQ(p.id, 3);
    EXPECT_EQ(p.descricao, "Caixa do servidor");
    EXPECT_EQ(p.armazem_id, 1);  // absent in the server's answer
    EXPECT_EQ(p.serie_prefixo, "");
    EXPECT_EQ(p.opcoes, nullptr);

    // A station whose id comes back as a text keeps its own id.
    c.chamar("posto.selecionar", {{"id", 9}});
    EXPECT_EQ(posto_atual(c.e()).id, 9);
    EXPECT_EQ(posto_atual(c.e()).descricao, "Texto");
}
