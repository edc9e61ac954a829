// The station a client station works as, across a start of the program: the server station and the client
// station are both the program, each on its own data folder. The station "posto.json" names is the one the
// client asks of its server and sells as, also when its own database does not hold that station; one its
// server does not have is said as such, never replaced by another.
#include <gtest/gtest.h>

#include <string>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "shell/apoio_loja_rede.hpp"

using namespace vormali;

namespace {

using LojaRede = teste::ServidorDaLoja;

// A client station's data folder for the shop's server.
void preparar_posto_cliente(const LojaRede& loja) {
    std::filesystem::create_directories(loja.cliente());
    teste::escrever_ficheiro(loja.cliente() / "rede.json", loja.rede_json_cliente());
}

json valor_ok(const json& resposta) {
    EXPECT_TRUE(resposta.contains("ok")) << resposta.dump();
    return resposta.value("ok", json());
}

}  // namespace

// The second till is made and chosen at the client station, which sells as it; the program started again
// there is still that till: the server answers it as the current station and the next sale follows in its
// series, as its station.
TEST(PostoDoCliente, OPostoEscolhidoFicaDepoisDeArrancarDeNovo) {
    LojaRede loja;
    preparar_posto_cliente(loja);
    const auto primeiro = teste::chamadas_consola(
        loja.cliente(),
        {teste::pedido_login(LojaRede::kLogin, LojaRede::kSenha),
         teste::pedido("posto.guardar",
                       {{"descricao", "Balcão 2"}, {"armazem_id", 1}, {"serie_prefixo", "B2"}})});
    ASSERT_EQ(primeiro.size(), 2u);
    const json id = valor_ok(primeiro[1])["id"];
    ASSERT_TRUE(id.is_number_integer()) << primeiro[1].dump();
    const auto escolha =
        teste::chamadas_consola(loja.cliente(), {teste::pedido_login(LojaRede::kLogin, LojaRede::kSenha),
                                                 teste::pedido("posto.selecionar", {{"id", id}}),
                                                 teste::pedido("documentos.emitir", loja.venda())});
    ASSERT_EQ(escolha.size(), 3u);
    const std::string numero1 = valor_ok(escolha[2])["documento"]["numero_doc"].get<std::string>();
    ASSERT_TRUE(numero1.starts_with("FR B2") && numero1.ends_with("/1")) << numero1;
    EXPECT_EQ(teste::ler_ficheiro(loja.cliente() / "posto.json"), R"({"posto_id":)" + id.dump() + "}");

    // The next morning.
    const auto depois = teste::chamadas_consola(
        loja.cliente(), {teste::pedido_login(LojaRede::kLogin, LojaRede::kSenha),
                         teste::pedido("posto.obter"), teste::pedido("documentos.emitir", loja.venda())});
    ASSERT_EQ(depois.size(), 3u);
    const json atual = valor_ok(depois[1])["atual"];
    EXPECT_EQ(atual["id"], id);
    EXPECT_EQ(atual["descricao"], "Balcão 2");
    EXPECT_EQ(atual["serie_prefixo"], "B2");
    EXPECT_EQ(valor_ok(depois[2])["documento"]["numero_doc"], numero1.substr(0, numero1.size() - 1) + "2");

    const json documentos = loja.documentos();
    ASSERT_EQ(documentos.size(), 2u) << documentos.dump();
    for (const auto& d : documentos)
        EXPECT_EQ(d["posto_id"], id) << d.dump();
}

// A client station whose "posto.json" names a station its server does not have says so when it starts, and
// the server's answers say it too: it never works as the server's own station instead.
TEST(PostoDoCliente, UmPostoQueOServidorNaoTemEDitoComoTal) {
    LojaRede loja;
    preparar_posto_cliente(loja);
    teste::escrever_ficheiro(loja.cliente() / "posto.json", R"({"posto_id":7})");
    teste::ProgramaEmFundo cliente({VORMALI_BIN, "--consola", "--dados", loja.cliente().string()});
    EXPECT_TRUE(cliente.esperar_erros("O posto 7 deste computador (posto.json) não existe no servidor."));
    cliente.escrever(teste::pedido_login(LojaRede::kLogin, LojaRede::kSenha).dump() + "\n");
    cliente.escrever(teste::pedido("posto.obter").dump() + "\n");
    ASSERT_TRUE(cliente.esperar_linhas(2));
    const auto r = cliente.terminar();
    const auto linhas = r.linhas();
    ASSERT_GE(linhas.size(), 2u) << r.saida;
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(json::parse(linhas[i]), json({{"erro", "O posto 7 não existe neste servidor."}}))
            << linhas[i];
    EXPECT_EQ(r.erros.find("Sem ligação ao servidor"), std::string::npos) << r.erros;
    EXPECT_TRUE(loja.documentos().empty());
}
