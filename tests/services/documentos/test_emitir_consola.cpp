// Issuing from end to end through `vormali --consola` on a new data folder with e-invoicing off: set-up,
// sign-in, two invoice-receipts of one service numbered in the automatic series of the year and signed with
// the installation's key, whose chain the openssl program verifies with the public key "agt.info" shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

TEST(DocumentosEmitirConsola, DuasFacturasReciboNaSerieAutomaticaComCadeiaVerificada) {
    teste::OficinaNaConsola oficina;
    teste::Instalacao& inst = oficina.inst;
    const json& fr = oficina.fr;
    std::vector<json> r;
    ASSERT_EQ(inst.pool().valor<std::string>("SELECT valor FROM config WHERE chave = 'fe.ativo'"), "0");

    r = teste::chamadas_consola(inst.pasta(),
                                {pedido_login("admin", "segredo-1"), pedido("documentos.emitir", fr),
                                 pedido("documentos.emitir", fr), pedido("agt.info")});
    ASSERT_EQ(r.size(), 4u);
    const std::string ano = hoje_iso().substr(0, 4);
    for (int i : {1, 2}) {
        ASSERT_TRUE(r[i].contains("ok")) << r[i].dump();
        const json& d = r[i]["ok"]["documento"];
        EXPECT_EQ(d["numero_doc"], "FR " + ano + "/" + std::to_string(i));
        EXPECT_EQ(d["serie"], ano);
        EXPECT_EQ(d["total"], 11400);
        EXPECT_EQ(d["hash_versao"], "0");
        const std::string hash = d["hash"];
        EXPECT_EQ(hash.size(), 172u);
        EXPECT_EQ(d["hash_controlo"], (std::string{hash[0], hash[10], hash[20], hash[30]}));
    }
    EXPECT_EQ(inst.pool().linhas("SELECT serie, descricao, data_inicio, data_fim, ultimo_numero FROM series"),
              (json{{{"serie", ano},
                     {"descricao", "Automática " + ano},
                     {"data_inicio", ano + "-01-01"},
                     {"data_fim", ano + "-12-31"},
                     {"ultimo_numero", 2}}}));

    const std::string publica = r[3]["ok"]["chave_publica"];
    EXPECT_THAT(teste::falhas_da_cadeia(inst.pool(), inst.pasta(), publica, "FR", ano), ::testing::IsEmpty());
    // The check is not a formality: a total changed after signing no longer verifies.
    const json segundo = r[2]["ok"]["documento"];
    const std::string alterado = segundo["data_emissao"].get<std::string>() + ";" +
                                 segundo["data_hora"].get<std::string>() + ";" +
                                 segundo["numero_doc"].get<std::string>() + ";114.01;" +
                                 r[1]["ok"]["documento"]["hash"].get<std::string>();
    EXPECT_NE(teste::verificar_com_openssl(inst.pasta(), publica, alterado, segundo["hash"]),
              "Verified OK\n");
}
