// The methods of the API screen: "api.guardar" (its checks in order, the server switched on, moved and off,
// the settings kept when a start fails), "api.estado" and "api.pedidos".
#include "services/api/metodos.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "api/apoio_chaves.hpp"
#include "api/servidor.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/papel_rede.hpp"
#include "services/api/controlo.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

// Has 32 hexadecimal digits in both cases. The refusals below cut it to 31 or end it in a letter
// outside the range, and a save hands it back with its capitals kept.
const std::string kAud = "0123456789abcdefABCDEF0123456789";

// Puts the test program's shared server back as it was.
void repor_servidor_partilhado() {
    ServidorApiTeste& s = servidor_api_teste();
    arrancar_servidor_api(s.e(), s.porta, false);
    definir_erro_servidor_api(s.e(), std::nullopt);
}

}  // namespace

TEST(MetodosApi, GuardarRecusasPorOrdem) {
    Instalacao inst;
    Estado& e = inst.estado();
    entrar(e, sessao_administrador(1));
    // Server mode on 7900 gives the port checks something to collide with: 7900 itself is refused,
    // and so are 7898 and 7902, two below and two above.
    Config servidor;
    servidor.modo = "servidor";
    servidor.porta = 7900;
    definir_config_rede(e, servidor);
    struct Caso {
        json params;
        std::string erro;
    };
    // 1023 fits an unsigned 16-bit integer, so it is decoded and then fails the range check; 70000
    // does not fit and is refused while decoding, with another message. Either Access field alone
    // is refused, as the two go together. The last two cases separate length from content:
    // substr(1) leaves 31 good digits, and adding "g" restores the length of 32 with one character
    // that is not hexadecimal.
    const Caso casos[] = {
        {{{"ativo", false}, {"porta", 1023}}, "Escolha uma porta entre 1024 e 65535."},
        {{{"ativo", false}, {"porta", 70000}},
         "Parâmetros inválidos: invalid value: integer `70000`, expected u16"},
        {{{"porta", 8000}}, "Parâmetros inválidos: missing field `ativo`"},
        {{{"ativo", false}, {"porta", 7900}},
         "A porta 7900 é a dos postos em rede. Escolha outra para a API (ex.: 7800)."},
        {{{"ativo", false}, {"porta", 7902}},
         "A porta 7902 é a dos postos em rede. Escolha outra para a API (ex.: 7800)."},
        {{{"ativo", false}, {"porta", 7898}},
         "A porta 7898 é a dos postos em rede. Escolha outra para a API (ex.: 7800)."},
        {{{"ativo", false}, {"cf_equipa", "empresa.cloudflareaccess.com"}},
         "Para o Cloudflare Access indique o domínio da equipa e o AUD da aplicação (ou deixe os dois "
         "vazios)."},
        {{{"ativo", false}, {"cf_aud", kAud}},
         "Para o Cloudflare Access indique o domínio da equipa e o AUD da aplicação (ou deixe os dois "
         "vazios)."},
        {{{"ativo", false}, {"cf_equipa", "empresa.exemplo.com"}, {"cf_aud", kAud}},
         "O domínio da equipa do Cloudflare Access acaba em «.cloudflareaccess.com» (ex.: "
         "empresa.cloudflareaccess.com)."},
        {{{"ativo", false}, {"cf_equipa", "a b.cloudflareaccess.com"}, {"cf_aud", kAud}},
         "O domínio da equipa do Cloudflare Access acaba em «.cloudflareaccess.com» (ex.: "
         "empresa.cloudflareaccess.com)."},
        {{{"ativo", false}, {"cf_equipa", "empresa.cloudflareaccess.com"}, {"cf_aud", kAud.substr(1)}},
         "O AUD da aplicação do Cloudflare Access é um código hexadecimal longo (Application Audience Tag)."},
        {{{"ativo", false}, {"cf_equipa", "empresa.cloudflareaccess.com"}, {"cf_aud", kAud.substr(1) + "g"}},
         "O AUD da aplicação do Cloudflare Access é um código hexadecimal longo (Application Audience Tag)."},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(erro_de(e, "api.guardar", c.params), c.erro) << c.params.dump();
    // The client configuration replaces the server one. The parameters sent next are accepted in
    // the following test, so the refusal comes from the mode alone, and it applies even to
    // switching off.
    Config cliente;
    cliente.modo = "cliente";
    cliente.servidor = "192.168.1.10";
    definir_config_rede(e, cliente);
    EXPECT_EQ(erro_de(e, "api.guardar", {{"ativo", false}}),
              "Esta máquina é um posto em rede: a API liga-se no servidor, onde está a base de dados.");
    // Nothing was stored.
    EXPECT_EQ(config_ler(inst.pool(), "api.porta"), "7800");
    EXPECT_FALSE(config_ler(inst.pool(), "api.cf_equipa"));
}

TEST(MetodosApi, GuardarLigarMudarEDesligar) {
    Instalacao inst;
    Estado& e = inst.estado();
    registar_servidor_api(e);  // as the program's start-up does
    criar_utilizadores_api(inst.pool());
    entrar(e, sessao_administrador(1));

    // Off, without a port: 7800 and the access settings in their stored forms.
    json r = chamar(e, "api.guardar",
                    {{"ativo", false},
                     {"rede", false},
                     {"cf_equipa", "  https://Empresa.CloudflareAccess.com// "},
                     {"cf_aud", " " + kAud + " "}});
    EXPECT_EQ(r["porta"], 7800);
    EXPECT_EQ(r["ativo"], false);
    // With the server off no port is being served, so a_servir is null while porta still gives the
    // configured one.
    EXPECT_EQ(r["a_servir"], nullptr);
    EXPECT_EQ(r["erro"], nullptr);
    EXPECT_EQ(r["enderecos"], json::array());
    // The spaces around it, the scheme and both trailing slashes are gone, and capitals are
    // lowered. The AUD is just trimmed: its A to F stay capitals.
    EXPECT_EQ(r["cf_equipa"], "empresa.cloudflareaccess.com");
    EXPECT_EQ(r["cf_aud"], kAud);
    EXPECT_EQ(config_ler(inst.pool(), "api.porta"), "7800");
    EXPECT_EQ(config_ler(inst.pool(), "api.rede"), "0");
    EXPECT_EQ(
        inst.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'API' ORDER BY id DESC"),
        "API desligada");
    chamar(e, "api.guardar", {{"ativo", false}});  // both empty switch the check off
    // Leaving the two fields out overwrites the domain stored by the save before with an empty
    // string; it does not keep the old one.
    EXPECT_EQ(config_ler(inst.pool(), "api.cf_equipa"), "");

    // A port another program holds: the call fails, the settings stay, the state shows the error.
    int ocupada = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays zero, which has the system pick a free port; getsockname then reads back
    // which. The socket must stay open until the call has returned, or the port would be free
    // again.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(ocupada, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(ocupada, 1);
    socklen_t n = sizeof a;
    ::getsockname(ocupada, reinterpret_cast<sockaddr*>(&a), &n);
    const uint16_t porta_ocupada = ntohs(a.sin_port);
    const std::string erro =
        erro_de(e, "api.guardar", {{"ativo", true}, {"porta", porta_ocupada}, {"rede", false}});
    ::close(ocupada);
    // rfind from position 0 tests for a prefix: the system's own reason follows it and is not
    // compared.
    EXPECT_EQ(erro.rfind("Não foi possível abrir a porta " + std::to_string(porta_ocupada) + " da API: ", 0),
              0u)
        << erro;
    // Both values are still those of the earlier saves: the failed call sent ativo true and
    // another port, and neither reached the settings.
    EXPECT_EQ(config_ler(inst.pool(), "api.ativo"), "0");
    EXPECT_EQ(config_ler(inst.pool(), "api.porta"), "7800");
    json estado = chamar(e, "api.estado");
    EXPECT_EQ(estado["erro"], erro);
    EXPECT_EQ(estado["a_servir"], nullptr);

    // On, on a free port.
    const uint16_t livre = portas_livres();
    r = chamar(e, "api.guardar", {{"ativo", true}, {"porta", livre}, {"rede", false}});
    EXPECT_EQ(r["a_servir"], livre);
    // The good start also clears the error kept from the failed one.
    EXPECT_EQ(r["erro"], nullptr);
    EXPECT_EQ(r["ativo"], true);
    EXPECT_EQ(get_api(livre, "/api/v1/saude").status, 200);
    EXPECT_EQ(
        inst.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'API' ORDER BY id DESC"),
        "API ligada na porta " + std::to_string(livre) + " (só esta máquina)");
    // Off again.
    r = chamar(e, "api.guardar", {{"ativo", false}, {"porta", livre}});
    EXPECT_EQ(r["a_servir"], nullptr);
    EXPECT_EQ(ligar_api("127.0.0.1", livre), -1);
    // The checks above are EXPECT, which carry on after a failure, so they do not keep this line
    // from running; a failing ASSERT before it would.
    repor_servidor_partilhado();
}

TEST(MetodosApi, EstadoListaChavesUtilizadoresEPermissoes) {
    Instalacao inst;
    Estado& e = inst.estado();
    criar_utilizadores_api(inst.pool());
    json k = criar_chave(
        e,
        {{"nome", "K"}, {"utilizador_id", 2}, {"permissoes", {"api.artigos", "vendas.fatura", "clientes"}}});
    entrar(e, sessao_administrador(1));
    json s = chamar(e, "api.estado");
    EXPECT_EQ(s["permissoes"].size(), 25u);
    EXPECT_EQ(
        s["permissoes"][0],
        (json{{"descricao", "Ler artigos, preços e tabelas"}, {"grupo", "Leitura"}, {"id", "api.artigos"}}));
    ASSERT_EQ(s["chaves"].size(), 1u);
    json c = s["chaves"][0];
    EXPECT_EQ(c["id"], k["id"]);
    EXPECT_EQ(c["permissoes"], json({"api.artigos", "vendas.fatura", "clientes"}));
    // The user holds clientes and relatorios.ver, so vendas.fatura is granted by the key without
    // effect. api.artigos is missing from the user's list too, yet it is not reported.
    EXPECT_EQ(c["sem_efeito"], json({"vendas.fatura"}));
    EXPECT_EQ(c["estado"], "ACTIVA");
    EXPECT_EQ(c["utilizador"], "Vendedor");
    EXPECT_EQ(c["utilizador_ativo"], 1);
    EXPECT_EQ(c["criado_por"], "Administrador");
    EXPECT_EQ(c["documentos"], 0);
    EXPECT_FALSE(c.contains("u_permissoes"));
    EXPECT_FALSE(c.contains("hash"));
    // Active users only, each with the list in effect.
    std::vector<std::string> logins;
    for (const json& u : s["utilizadores"]) {
        logins.push_back(u["login"]);
        // This comparison runs only if the login turns up; the check of the whole list after the
        // loop makes sure it does.
        if (u["login"] == "vendedor") {
            EXPECT_EQ(u["permissoes"], json({"clientes", "relatorios.ver"}));
        }
    }
    EXPECT_EQ(logins, (std::vector<std::string>{"admin", "vendedor"}));
    EXPECT_EQ(s["postos"][0]["id"], 1);
    EXPECT_TRUE(s.contains("modo_rede"));
    // Two refusals to keep apart: with no session the call asks for a login, and with a session
    // holding just relatorios.ver it reports the missing permission.
    sair(e);
    EXPECT_EQ(erro_de(e, "api.estado"), "Sessão inválida. Inicie sessão novamente.");
    entrar(e, sessao_teste({"relatorios.ver"}));
    EXPECT_EQ(erro_de(e, "api.estado"), "Sem permissão para esta operação.");
}

TEST(MetodosApi, PedidosLimitesEFiltros) {
    Instalacao inst;
    Estado& e = inst.estado();
    criar_utilizadores_api(inst.pool());
    json k = criar_chave(e, {{"nome", "Loja"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    // 2100 rows go past the cap of 2000. Even rows carry the key and odd ones have none; one in
    // three is a 401, which makes 700. They share one timestamp, so the time alone cannot order
    // them.
    inst.pool().executar(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
        "INSERT INTO api_pedidos (data_hora, chave_id, ip, metodo, caminho, estado) "
        "SELECT '2026-01-01T00:00:00', CASE WHEN i % 2 = 0 THEN ?1 END, '10.0.0.1', 'GET', '/api/v1/', "
        "CASE WHEN i % 3 = 0 THEN 401 ELSE 200 END FROM n",
        k["id"]);
    entrar(e, sessao_administrador(1));
    // The limit is clamped, not refused: 0 becomes 1 and 5000 becomes 2000. With no parameters it
    // is 200.
    EXPECT_EQ(chamar(e, "api.pedidos", {{"limite", 0}}).size(), 1u);
    EXPECT_EQ(chamar(e, "api.pedidos", {{"limite", 5000}}).size(), 2000u);
    EXPECT_EQ(chamar(e, "api.pedidos").size(), 200u);
    json erros = chamar(e, "api.pedidos", {{"erros", true}, {"limite", 2000}});
    EXPECT_EQ(erros.size(), 700u);
    for (const json& l : erros)
        EXPECT_GE(l["estado"].get<int>(), 400);
    json da_chave = chamar(e, "api.pedidos", {{"chave_id", k["id"]}, {"limite", 1}});
    ASSERT_EQ(da_chave.size(), 1u);
    EXPECT_EQ(da_chave[0]["id"], 2100);  // newest first
    EXPECT_EQ(da_chave[0]["chave"], "Loja");
    EXPECT_EQ(da_chave[0]["prefixo"], k["prefixo"]);
    // A null chave_id means no filter by key. Were it to mean rows without a key, the first would
    // be 2099, as 2100 is even and has one. Row 2100 is also a 401, so erros false does not hide
    // errors.
    json sem_chave = chamar(e, "api.pedidos", {{"limite", 1}, {"chave_id", nullptr}, {"erros", false}});
    EXPECT_EQ(sem_chave[0]["id"], 2100);
    // The 2000 newest of 2100 end at row 101, which is odd and so has no key to name.
    json primeira = chamar(e, "api.pedidos", {{"limite", 2000}}).back();
    EXPECT_TRUE(primeira["chave"].is_null());
    // Null is accepted for chave_id but not for erros, which fails while the parameters are
    // decoded.
    EXPECT_EQ(erro_de(e, "api.pedidos", {{"erros", nullptr}}).rfind("Parâmetros inválidos: ", 0), 0u);
}
