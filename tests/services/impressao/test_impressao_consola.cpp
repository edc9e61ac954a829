// "impressao.estado" from end to end through `vormali --consola`: refused without a session, then the
// settings saved in the station's options and the queues of a stand-in "lpstat" on PATH.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "services/auth/senhas.hpp"
#include "services/impressao/apoio_impressao.hpp"
#include "shell/arranque.hpp"

using namespace vormali;
using teste::pedido;

namespace {

const char* kSenha = "Adm1n!Forte2026";

}  // namespace

TEST(ImpressaoConsola, EstadoMostraOPostoEAsFilasDoSistema) {
    teste::PastaTemporaria p;
    const auto dados = p / "dados";
    {
        auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
        e->pool->executar(
            "INSERT INTO utilizadores (nome, login, senha_hash, perfil) VALUES ('Caixa', 'caixa', ?, "
            "'CAIXA')",
            hash_senha(kSenha));
        e->pool->executar(
            "UPDATE postos SET opcoes = json_set(COALESCE(opcoes, '{}'), '$.escpos', json(?)) WHERE id = 1",
            json({{"ativo", true},
                  {"ligacao", "fila"},
                  {"destino", " Caixa_1 "},
                  {"colunas", 32},
                  {"acentos", false},
                  {"gaveta", "sempre"}})
                .dump());
    }
    teste_impressao::FilaSubstituta fila("aceitar", "",
                                         "Caixa_1 accepting requests since Fri 07 Mar 2025\n\n"
                                         "Cozinha accepting requests since Fri 07 Mar 2025\n");

    auto r = teste::chamadas_consola(
        dados, {pedido("impressao.estado"), pedido("auth.login", {{"login", "caixa"}, {"senha", kSenha}}),
                pedido("impressao.estado")});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], json({{"erro", "Sessão inválida. Inicie sessão novamente."}}));
    ASSERT_TRUE(r[1].contains("ok")) << r[1].dump();
    EXPECT_EQ(r[2], json({{"ok",
                           {{"config",
                             {{"ativo", true},
                              {"ligacao", "fila"},
                              {"destino", "Caixa_1"},
                              {"colunas", 32},
                              {"cortar", true},
                              {"acentos", false},
                              {"gaveta", "sempre"},
                              {"pino", 2}}},
                            {"impressoras", {"Caixa_1", "Cozinha"}},
                            {"sistema", "linux"}}}}))
        << r[2].dump();
    EXPECT_EQ(fila.argumentos_lpstat(), "-a\n");
}
