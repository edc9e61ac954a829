// The first-run setup through the method layer, and the whole first run through the console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "agt/chave.hpp"
#include "apoio/apoio.hpp"
#include "apoio/bloqueantes_retidos.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "services/auth/senhas.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;
using teste::Instalacao;

namespace {

// Checks the installation's one-time setup: what a complete request writes, which requests are
// refused, and that a refusal leaves nothing behind, so the same installation can be set up later.
// Tests start from the small valid request built here, with blanks around the names, the login and
// the password, and change one part of it. They call the methods without a session, since no user
// exists yet, and then look into the tables and the configuration. The last tests cover requests
// from the Internet, two setups at once, and a database another program is writing to.
json pedido_base() {
    return {{"empresa", {{"nome", " Papelaria Kianda "}, {"nif", "5417000000"}}},
            {"admin", {{"nome", " Ana Admin "}, {"login", " ana "}, {"senha", " pw 1 "}}}};
}

// The text is placed straight after FROM, so callers may add a condition, as in "moedas WHERE pos
// = 1". COUNT gives a row even for an empty table, so the result can be dereferenced.
int64_t contar(Pool& pool, const std::string& tabela) {
    return *pool.valor<int64_t>("SELECT COUNT(*) FROM " + tabela);
}

}  // namespace

TEST(Setup, PrimeiraConfiguracaoCompleta) {
    Instalacao inst;
    Estado& e = inst.estado();
    // The state can be asked for without a session, and parameters it does not use are ignored.
    EXPECT_EQ(chamar(e, "setup.estado", {{"ignorado", 1}}),
              json({{"inicializado", false}, {"empresa", nullptr}, {"cores", nullptr}}));

    json p = pedido_base();
    p["ramo"] = " livraria ";
    p["cores"] = {{"paleta", "oceano"}};
    // Codes are trimmed and put in upper case, so " usd " switches on the currency USD.
    p["moedas_pos"] = {{{"codigo", " usd "}, {"cambio", 850}}, {{"codigo", "EUR"}, {"cambio", 900.5}}};
    p["base"] = {{"familias", {"Livros"}},
                 {"artigos", {{{"referencia", "l-1"}, {"descricao", "Livro"}, {"familia", "livros"}}}}};
    EXPECT_EQ(chamar(e, "setup.inicializar", p), nullptr);

    EXPECT_EQ(
        chamar(e, "setup.estado"),
        json({{"inicializado", true}, {"empresa", "Papelaria Kianda"}, {"cores", {{"paleta", "oceano"}}}}));
    auto admin = *inst.pool().linha("SELECT * FROM utilizadores");
    EXPECT_EQ(admin["nome"], "Ana Admin");
    EXPECT_EQ(admin["login"], "ana");
    EXPECT_EQ(admin["perfil"], "ADMIN");
    EXPECT_EQ(admin["ativo"], 1);
    EXPECT_EQ(admin["mudar_senha"], 0);
    EXPECT_TRUE(admin["pin_hash"].is_null());
    EXPECT_TRUE(verificar_senha(" pw 1 ", admin["senha_hash"].get<std::string>()));  // exactly as typed
    EXPECT_FALSE(verificar_senha("pw 1", admin["senha_hash"].get<std::string>()));

    EXPECT_EQ(
        inst.pool().linhas("SELECT codigo, cambio, ativo FROM moedas WHERE pos = 1 ORDER BY codigo"),
        json::parse(
            R"([{"codigo":"EUR","cambio":900.5,"ativo":1},{"codigo":"USD","cambio":850.0,"ativo":1}])"));
    EXPECT_EQ(config_ler(inst.pool(), "empresa.ramo"), "livraria");
    // The request names no mode, and the default is written out.
    EXPECT_EQ(config_ler(inst.pool(), "empresa.modo"), "loja");
    EXPECT_EQ(inst.pool().valor<std::string>("SELECT referencia FROM artigos WHERE descricao = 'Livro'"),
              "L-1");
    // Setup itself creates the development key; no separate call is needed before documents can be
    // signed.
    EXPECT_EQ(inst.pool().linhas("SELECT origem FROM agt_chaves"),
              json::parse(R"([{"origem":"DESENVOLVIMENTO"}])"));
    EXPECT_EQ(carregar_chave_assinatura(inst.pool()).bits(), 1024);
    EXPECT_FALSE(sessao_opcional(e));  // no session until the administrator signs in

    // Once is enough: a second call changes nothing, whatever it brings.
    json outro = pedido_base();
    // A different name and login, so that anything the second call wrote would show in the checks
    // below.
    outro["empresa"]["nome"] = "Outra";
    outro["admin"]["login"] = "rui";
    EXPECT_EQ(erro_de(e, "setup.inicializar", outro), "O sistema já foi inicializado.");
    EXPECT_EQ(contar(inst.pool(), "utilizadores"), 1);
    EXPECT_EQ(inst.pool().valor<std::string>("SELECT nome FROM empresa"), "Papelaria Kianda");
}

// The first run names this computer's station, which the Z and the reports show; left blank it keeps its
// default name.
TEST(Setup, ONomeDoPostoDestaInstalacao) {
    for (const auto& [dado, nome] : std::vector<std::pair<json, std::string>>{
             {" Caixa da entrada ", "Caixa da entrada"}, {"   ", "Posto#1"}, {nullptr, "Posto#1"}}) {
        // Setup is accepted once per installation, so every name needs a new one.
        Instalacao inst;
        json p = pedido_base();
        // Null in the table means that the field is left out of the request altogether; three
        // blanks are sent as they are. Both end in the default name.
        if (!dado.is_null()) p["posto"] = dado;
        EXPECT_EQ(chamar(inst.estado(), "setup.inicializar", p), nullptr);
        EXPECT_EQ(inst.pool().valor<std::string>("SELECT descricao FROM postos WHERE id = 1"), nome) << dado;
        // The station in use takes its name at once, without a restart.
        EXPECT_EQ(posto_atual(inst.estado()).descricao, nome) << dado;
    }
}

TEST(Setup, VerificacoesAntesDeEscrever) {
    Instalacao inst;
    Estado& e = inst.estado();
    // Returns a changed copy of the valid request, so each case breaks a single thing and the
    // message can be traced to it.
    auto com = [](auto&& mudar) {
        json p = pedido_base();
        mudar(p);
        return p;
    };
    // Password length is counted in characters: "ééé" is six bytes but three characters, and is
    // refused. The login is trimmed first, so a blank and a tab count as empty. The checks on
    // mode, catalogue and NIF give the same messages as their own methods.
    struct Caso {
        const char* nome;
        json pedido;
        std::string erro;
    } casos[] = {
        {"senha de 3", com([](json& p) { p["admin"]["senha"] = "abc"; }),
         "A senha deve ter pelo menos 4 caracteres."},
        {"senha de 3 acentuados", com([](json& p) { p["admin"]["senha"] = "ééé"; }),
         "A senha deve ter pelo menos 4 caracteres."},
        {"login em branco", com([](json& p) { p["admin"]["login"] = " \t "; }),
         "Indique o login do administrador."},
        {"paleta desconhecida", com([](json& p) {
             p["cores"] = {{"paleta", "rosa"}};
         }),
         "Jogo de cores desconhecido."},
        {"modo hospital", com([](json& p) { p["modo"] = "hospital"; }),
         "A gestão hospitalar ainda não está disponível: chega numa próxima versão do Vormali."},
        {"catálogo", com([](json& p) {
             p["base"] = {{"artigos", {{{"referencia", "a"}, {"descricao", ""}}}}};
         }),
         "Cada artigo precisa de uma descrição (até 200 caracteres)."},
        {"kwanza", com([](json& p) {
             // The kwanza is what the exchange rates are expressed in, and it is not accepted in
             // this list.
             p["moedas_pos"] = {{{"codigo", "AOA"}, {"cambio", 1}}};
         }),
         "Moeda desconhecida: AOA."},
        {"moeda desconhecida", com([](json& p) {
             // The message quotes the code as it was typed, leading blank included.
             p["moedas_pos"] = {{{"codigo", " xyz"}, {"cambio", 1}}};
         }),
         "Moeda desconhecida:  xyz."},
        {"câmbio zero", com([](json& p) {
             // The code is recognised in lower case, and the message uses the currency's name
             // instead of the code.
             p["moedas_pos"] = {{{"codigo", "usd"}, {"cambio", 0}}};
         }),
         "Indique o câmbio do dia de Dólar americano (quantos kwanzas vale 1) para o aceitar no POS."},
        {"nif em branco", com([](json& p) { p["empresa"]["nif"] = " "; }),
         "Nome e NIF da empresa são obrigatórios."},
        {"nif de três algarismos", com([](json& p) { p["empresa"]["nif"] = "123"; }),
         "NIF inválido (123). Em Angola o NIF tem 10 algarismos (empresas) ou é o n.º do BI: 9 algarismos, 2 "
         "letras e 3 algarismos (ex.: 001234567LA041)."},
    };
    // The cases share one installation. Had one of them been accepted, the following ones would be
    // answered with "O sistema já foi inicializado." instead of their own message.
    for (const auto& c : casos)
        EXPECT_EQ(erro_de(e, "setup.inicializar", c.pedido), c.erro) << c.nome;
    EXPECT_THAT(erro_de(e, "setup.inicializar"), ::testing::HasSubstr("empresa"));
    // The NIF "1" is not valid either, but the missing administrator is reported first: the
    // request must be complete before its values are judged.
    EXPECT_THAT(erro_de(e, "setup.inicializar", {{"empresa", {{"nome", "X"}, {"nif", "1"}}}}),
                ::testing::HasSubstr("admin"));

    EXPECT_EQ(contar(inst.pool(), "empresa"), 0);
    EXPECT_EQ(contar(inst.pool(), "moedas WHERE pos = 1"), 0);
    // No mode, colours or private key may remain from requests whose other parts were valid.
    EXPECT_EQ(
        contar(inst.pool(), "config WHERE chave IN ('empresa.modo', 'aparencia.cores', 'agt.chave_privada')"),
        0);
    EXPECT_EQ(contar(inst.pool(), "utilizadores"), 0);

    // Four blanks, or four accented letters, are a password of four characters.
    EXPECT_EQ(chamar(e, "setup.inicializar", com([](json& p) { p["admin"]["senha"] = "éééé"; })), nullptr);
    // The first installation has just been set up, so the password of four blanks needs another.
    Instalacao outra;
    EXPECT_EQ(chamar(outra.estado(), "setup.inicializar", com([](json& p) { p["admin"]["senha"] = "    "; })),
              nullptr);
}

// A setup refused half-way (the company and the currencies already written) keeps nothing: the call is one
// transaction. It can be sent again.
TEST(Setup, SectorDesconhecidoNadaDeixaEPodeRepetir) {
    Instalacao inst;
    Estado& e = inst.estado();
    json p = pedido_base();
    // Everything else in the request is valid, so the company and the currency have been written
    // by the time the sector is refused.
    p["ramo"] = "hospitalar";
    p["moedas_pos"] = {{{"codigo", "ZAR"}, {"cambio", 50}}};
    p["modo"] = "  ";
    EXPECT_EQ(erro_de(e, "setup.inicializar", p), "Ramo de actividade desconhecido.");
    EXPECT_EQ(chamar(e, "setup.estado"),
              json({{"inicializado", false}, {"empresa", nullptr}, {"cores", nullptr}}));
    // The currency's row exists beforehand; what must be undone is its being switched on.
    EXPECT_EQ(contar(inst.pool(), "moedas WHERE pos = 1 AND codigo = 'ZAR'"), 0);

    // A null sector counts as not given, and no setting is written for it. The blank mode from
    // above is still in the request and becomes the default.
    p["ramo"] = nullptr;
    EXPECT_EQ(chamar(e, "setup.inicializar", p), nullptr);
    EXPECT_EQ(contar(inst.pool(), "moedas WHERE pos = 1 AND codigo = 'ZAR'"), 1);
    EXPECT_EQ(config_ler(inst.pool(), "empresa.modo"), "loja");
    EXPECT_FALSE(config_ler(inst.pool(), "empresa.ramo"));
    EXPECT_EQ(chamar(e, "setup.estado")["inicializado"], true);
}

TEST(Setup, RecusadoPelaInternet) {
    Instalacao inst;
    Estado& e = inst.estado();
    {
        // The context applies while `escopo` lives. The inner braces end it, so the second block
        // starts without the Internet mark.
        ContextoPedido ctx;
        ctx.pela_internet = true;
        EscopoContexto escopo(ctx);
        EXPECT_EQ(erro_de(e, "setup.inicializar", pedido_base()),
                  "A configuração inicial não pode ser feita pela Internet.");
        // Asking for the state stays possible over the Internet; setting up does not.
        EXPECT_EQ(chamar(e, "setup.estado")["inicializado"], false);
    }
    EXPECT_EQ(contar(inst.pool(), "empresa"), 0);
    {
        ContextoPedido ctx;  // another station of the shop's network
        EscopoContexto escopo(ctx);
        EXPECT_EQ(chamar(e, "setup.inicializar", pedido_base()), nullptr);
    }
}

TEST(Setup, DuasChamadasAoMesmoTempoCriamUmSoAdministrador) {
    Instalacao inst;
    Estado& e = inst.estado();
    // One slot per thread, so the two can write without a lock.
    std::string erros[2];
    std::thread t[2];
    for (int i = 0; i < 2; ++i)
        t[i] = std::thread([&, i] {
            // Different logins, so a duplicate login cannot be what stops the second administrator
            // from being created.
            json p = pedido_base();
            p["admin"]["login"] = "admin" + std::to_string(i);
            try {
                chamar(e, "setup.inicializar", p);
            } catch (const Erro& x) {
                erros[i] = x.texto();
            }
        });
    // Both threads must have finished before their error texts are read and the users counted.
    for (auto& f : t)
        f.join();
    EXPECT_EQ(contar(inst.pool(), "utilizadores"), 1);
    EXPECT_EQ((erros[0].empty() ? 1 : 0) + (erros[1].empty() ? 1 : 0), 1);
    // Either call may win. The winner's text is empty, so joining the two gives the loser's
    // message whatever the order.
    EXPECT_EQ(erros[0] + erros[1], "O sistema já foi inicializado.");
}

// The slow work of the first configuration, the administrator's hash (Argon2) and the signing key, comes
// before its first write: another program holds the write lock, having written, all the while the hash is
// computed and the key made, and the setup completes once it lets go.
TEST(Setup, HashEChaveFeitosSemOTrincoDaBase) {
    Instalacao inst;
    // There is no private key beforehand, so the one found at the end was made by this setup.
    ASSERT_FALSE(config_ler(inst.pool(), kAgtChavePrivada));
    // A connection of its own, outside the installation's pool, plays the other program.
    teste::LigacaoAvulsa fora(inst.pasta() / "sardup.db");
    teste::BloqueantesRetidos retidos;
    const std::string erro = teste::chamar_durante_escrita_alheia(
        retidos, *fora, 2, [&] { chamar(inst.estado(), "setup.inicializar", pedido_base()); });
    // Empty means that the setup completed without an error despite the lock.
    EXPECT_EQ(erro, "");
    EXPECT_EQ(chamar(inst.estado(), "setup.estado")["inicializado"], true);
    EXPECT_TRUE(config_ler(inst.pool(), kAgtChavePrivada));
    // The other program's own write was kept as well.
    EXPECT_EQ(config_ler(inst.pool(), "teste.escrita_alheia"), "1");
}
