// The station a client station works as, across a start of the program: the server station and the client
// station are both the program, each on its own data folder. The station "posto.json" names is the one the
// client asks of its server and sells as, also when its own database does not hold that station; one its
// server does not have is said as such, never replaced by another.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agt/chave.hpp"
#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/stock/apoio_stock.hpp"
#include "shell/arranque.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;

namespace {

constexpr const char* kChaveDoisPostos = "chave-da-loja-21";

// A server station (the program, window-less) with a company, an administrator and an article, and the data
// folder of a client station of it.
class LojaDeDoisPostos {
  public:
    LojaDeDoisPostos() {
        {
            auto e = arrancar({.pasta_dados = servidor_dados_});
            teste::criar_conta(*e->pool, {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
            teste::entrar(*e, teste::sessao_administrador());
            teste::chamar(*e, "empresa.guardar", {{"nome", "Loja"}, {"nif", "5000000000"}});
            config_guardar(*e->pool, kAgtNumeroCertificado, "123");
            artigo_ = teste::criar_artigo(
                *e->pool, {.referencia = "pao", .descricao = "Pão", .permite_negativo = 1, .preco1 = 1000});
            encerrar(*e);
        }
        teste::escrever_ficheiro(servidor_dados_ / "rede.json", R"({"modo":"servidor","porta":)" +
                                                                    std::to_string(porta_) + R"(,"chave":")" +
                                                                    kChaveDoisPostos + R"("})");
        servidor_.emplace(
            std::vector<std::string>{VORMALI_BIN, "--sem-janela", "--dados", servidor_dados_.string()});
        EXPECT_TRUE(servidor_->esperar_erros("sem janela"));

        std::filesystem::create_directories(cliente_dados_);
        teste::escrever_ficheiro(cliente_dados_ / "rede.json",
                                 R"({"modo":"cliente","servidor":"127.0.0.1","porta":)" +
                                     std::to_string(porta_) + R"(,"chave":")" + kChaveDoisPostos + R"("})");
    }

    const std::filesystem::path& cliente() const { return cliente_dados_; }

    json venda() const {
        return {{"tipo", "FR"},
                {"linhas", {{{"artigo_id", artigo_}, {"quantidade", 1}}}},
                {"pagamentos", {{{"modo", "NU"}, {"valor", 1140}}}}};
    }
    // The signed documents of the server's database, in order: number and station.
    json documentos() const {
        teste::LigacaoAvulsa c(servidor_dados_ / "sardup.db");
        return c->linhas("SELECT numero_doc, posto_id FROM documentos WHERE hash <> '' ORDER BY id");
    }

  private:
    teste::PastaTemporaria pasta_;
    std::filesystem::path servidor_dados_ = pasta_ / "servidor";
    std::filesystem::path cliente_dados_ = pasta_ / "cliente";
    uint16_t porta_ = teste::portas_livres();
    int64_t artigo_ = 0;
    std::optional<teste::ProgramaEmFundo> servidor_;
};

json valor_ok(const json& resposta) {
    EXPECT_TRUE(resposta.contains("ok")) << resposta.dump();
    return resposta.value("ok", json());
}

}  // namespace

// The second till is made and chosen at the client station, which sells as it; the program started again
// there is still that till: the server answers it as the current station and the next sale follows in its
// series, as its station.
TEST(PostoDoCliente, OPostoEscolhidoFicaDepoisDeArrancarDeNovo) {
    LojaDeDoisPostos loja;
    const auto primeiro = teste::chamadas_consola(
        loja.cliente(),
        {teste::pedido_login("admin", "Adm1n-2026"),
         teste::pedido("posto.guardar",
                       {{"descricao", "Balcão 2"}, {"armazem_id", 1}, {"serie_prefixo", "B2"}})});
    ASSERT_EQ(primeiro.size(), 2u);
    const json id = valor_ok(primeiro[1])["id"];
    ASSERT_TRUE(id.is_number_integer()) << primeiro[1].dump();
    const auto escolha =
        teste::chamadas_consola(loja.cliente(), {teste::pedido_login("admin", "Adm1n-2026"),
                                                 teste::pedido("posto.selecionar", {{"id", id}}),
                                                 teste::pedido("documentos.emitir", loja.venda())});
    ASSERT_EQ(escolha.size(), 3u);
    const std::string numero1 = valor_ok(escolha[2])["documento"]["numero_doc"].get<std::string>();
    ASSERT_TRUE(numero1.starts_with("FR B2") && numero1.ends_with("/1")) << numero1;
    EXPECT_EQ(teste::ler_ficheiro(loja.cliente() / "posto.json"), R"({"posto_id":)" + id.dump() + "}");

    // The next morning.
    const auto depois = teste::chamadas_consola(
        loja.cliente(), {teste::pedido_login("admin", "Adm1n-2026"), teste::pedido("posto.obter"),
                         teste::pedido("documentos.emitir", loja.venda())});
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
    LojaDeDoisPostos loja;
    teste::escrever_ficheiro(loja.cliente() / "posto.json", R"({"posto_id":7})");
    teste::ProgramaEmFundo cliente({VORMALI_BIN, "--consola", "--dados", loja.cliente().string()});
    EXPECT_TRUE(cliente.esperar_erros("O posto 7 deste computador (posto.json) não existe no servidor."));
    cliente.escrever(teste::pedido_login("admin", "Adm1n-2026").dump() + "\n");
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
