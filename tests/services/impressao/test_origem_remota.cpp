// The printer, the drawer and the display serve only the shop's own stations: every "impressao." method
// called from the browser access over the Internet or from the integration API is refused before anything
// is read or sent, while a call of another station of the local network works its own station's devices.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/erro.hpp"
#include "metodos/executar.hpp"

namespace vormali {
namespace {

using namespace std::string_literals;

TEST(ImpressaoOrigemRemota, SoPostosDaRedeLocal) {
    teste::Instalacao inst;
    teste::PastaTemporaria pasta;
    const auto spool = pasta / "spool";
    const auto porta = pasta / "visor";
    teste::escrever_ficheiro(porta, "intacto");
    inst.pool().executar("INSERT OR IGNORE INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5000000000')");

    const auto contexto = [&](std::string origem) {
        ContextoPedido ctx;
        ctx.posto = carregar_posto(inst.estado(), 1);
        ctx.posto.opcoes = {
            {"escpos",
             {{"ativo", true}, {"ligacao", "ficheiro"}, {"destino", spool.string()}, {"gaveta", "sempre"}}},
            {"visor", {{"modo", "serie"}, {"porta", porta.string()}}}};
        if (origem == "api") ctx.api_chave_id = 1;
        ctx.pela_internet = origem == "internet";
        std::lock_guard<std::mutex> l(ctx.sessao->m);
        ctx.sessao->sessao = teste::sessao_administrador();
        return ctx;
    };
    const std::pair<const char*, json> chamadas[] = {
        {"impressao.estado", nullptr},     {"impressao.talao", {{"id", 1}}},
        {"impressao.gaveta", nullptr},     {"impressao.gaveta", {{"documento_id", 1}}},
        {"impressao.teste", nullptr},      {"impressao.visor", {{"linha1", "x"}}},
        {"impressao.visorTeste", nullptr},
    };
    for (const char* origem : {"internet", "api"}) {
        for (const auto& [metodo, params] : chamadas) {
            SCOPED_TRACE(origem + " "s + metodo);
            try {
                executar_com_contexto(contexto(origem), inst.estado(), metodo, params);
                ADD_FAILURE() << "aceite";
            } catch (const Erro& x) {
                EXPECT_EQ(x.texto(),
                          "A impressora, a gaveta e o visor só se usam a partir de um posto da rede local.");
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(spool));
    EXPECT_EQ(teste::ler_ficheiro(porta), "intacto");

    // Another station of the shop opens its own drawer.
    EXPECT_EQ(executar_com_contexto(contexto("rede"), inst.estado(), "impressao.gaveta", nullptr),
              (json{{"gaveta", true}}));
    EXPECT_EQ(teste::ler_ficheiro(spool), "\x1b\x40\x1b\x4d\x00\x1b\x74\x02\x1b\x70\x00\x19\xfa"s);
}

}  // namespace
}  // namespace vormali
