// Two stations on one computer: two program processes with their own data folders, talking over loopback.
// The server station opens its server on a free port through "rede.guardar"; the other becomes its client
// (a wrong key first, refused after its retry and saving nothing), tests the connection, signs in on the
// server through the routing, and sees what a client may and may not do.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

namespace {

constexpr const char* kChave = "chave-da-loja-12";

json linha(const std::vector<std::string>& linhas, size_t i) {
    return i < linhas.size() ? json::parse(linhas[i]) : json(nullptr);
}

}  // namespace

TEST(RedeEstacoes, ClienteDeUmServidor) {
    teste::Instalacao dados_servidor;
    teste::criar_conta(
        dados_servidor.pool(),
        {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN", .nome = "Gerente da Loja"});
    dados_servidor.pool().executar(
        "INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja do Servidor', '5417000000')");
    teste::Instalacao dados_cliente;
    teste::criar_conta(dados_cliente.pool(), {.login = "admin", .senha = "Local-2026", .perfil = "ADMIN"});
    const uint16_t porta = teste::portas_livres();

    teste::ProgramaEmFundo servidor({VORMALI_BIN, "--consola", "--dados", dados_servidor.pasta().string()});
    servidor.escrever(
        pedido_login("admin", "Adm1n-2026").dump() + "\n" +
        pedido("rede.guardar", {{"modo", "servidor"}, {"porta", porta}, {"chave", kChave}}).dump() + "\n" +
        pedido("setup.estado").dump() + "\n");
    ASSERT_TRUE(servidor.esperar_linhas(3));

    const json cliente_com = {{"modo", "cliente"}, {"servidor", "127.0.0.1"}, {"porta", porta}};
    json errada = cliente_com, certa = cliente_com;
    errada["chave"] = "outra-chave-da-loja";
    certa["chave"] = kChave;
    teste::ProgramaEmFundo cliente({VORMALI_BIN, "--consola", "--dados", dados_cliente.pasta().string()});
    cliente.escrever(pedido_login("admin", "Local-2026").dump() + "\n" +
                     pedido("rede.guardar", errada).dump() + "\n");
    ASSERT_TRUE(cliente.esperar_linhas(2));
    EXPECT_FALSE(std::filesystem::exists(dados_cliente.pasta() / "rede.json"));

    for (const json& p :
         {pedido("rede.guardar", certa), pedido("rede.testar"), pedido("auth.logout"), pedido("rede.estado"),
          pedido_login("admin", "Adm1n-2026"), pedido("rede.estado"), pedido("web.estado")})
        cliente.escrever(p.dump() + "\n");
    ASSERT_TRUE(cliente.esperar_linhas(9));
    servidor.escrever(pedido("rede.estado").dump() + "\n");
    ASSERT_TRUE(servidor.esperar_linhas(4));
    cliente.escrever(pedido("auth.logout").dump() + "\n" + pedido("rede.estado").dump() + "\n");
    ASSERT_TRUE(cliente.esperar_linhas(11));

    const auto s = servidor.terminar().linhas();
    const auto c = cliente.terminar().linhas();
    ASSERT_TRUE(linha(s, 1).contains("ok")) << s[1];
    EXPECT_EQ(linha(s, 1)["ok"]["estado"]["servidor_activo"], porta);

    EXPECT_EQ(linha(c, 1), (json{{"erro", "Chave de rede inválida."}}));
    ASSERT_TRUE(linha(c, 2).contains("ok")) << c[2];
    EXPECT_EQ(linha(c, 2)["ok"]["aviso"], nullptr);
    EXPECT_EQ(linha(c, 2)["ok"]["estado"]["modo"], "cliente");
    EXPECT_EQ(linha(c, 3), (json{{"ok", {{"ok", true}, {"empresa", "Loja do Servidor"}}}}));
    EXPECT_EQ(linha(s, 2)["ok"]["empresa"], "Loja do Servidor");
    // Signed out on the server, signed out here; signed in on the server, signed in here.
    EXPECT_EQ(linha(c, 5), (json{{"erro", "Sessão inválida. Inicie sessão novamente."}}));
    EXPECT_EQ(linha(c, 6)["ok"]["nome"], "Gerente da Loja");
    EXPECT_EQ(linha(c, 7)["ok"]["modo"], "cliente");
    EXPECT_EQ(linha(c, 7)["ok"]["chave"], kChave);
    EXPECT_EQ(
        linha(c, 8),
        (json{
            {"erro",
             "Esta função só se usa no próprio computador (na aplicação Vormali instalada), não a partir de "
             "outro posto."}}));
    EXPECT_EQ(linha(c, 10), (json{{"erro", "Sessão inválida. Inicie sessão novamente."}}));

    // The server lists the client's station and user.
    const json ligados = linha(s, 3)["ok"]["ligados"];
    ASSERT_EQ(ligados.size(), 1u) << s[3];
    EXPECT_EQ(ligados[0]["posto_id"], 1);
    EXPECT_EQ(ligados[0]["posto"], "Posto#1");
    EXPECT_EQ(ligados[0]["utilizador"], "Gerente da Loja");
    EXPECT_EQ(ligados[0]["endereco"], "127.0.0.1");
    EXPECT_GE(ligados[0]["pedidos"].get<int64_t>(), 6);
}
