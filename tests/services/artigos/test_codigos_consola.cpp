// Codes at the till, bulk changes and photos through `vormali --consola`, as an administrator with the
// default scale rules: weight and price labels, a GS1 string, a pack code attached from the reader, a bulk
// price change with rounding and a photo checked by its content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/imagens.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"

using namespace vormali;
using teste::pedido;

// The requests go to one console run in order and r[k] answers request k. The later ones rely on
// ids given by creation order, Queijo 1 and Vinho 2, so a new request placed in between shifts
// both the indexes and possibly the ids.
TEST(CodigosConsola, EtiquetasGs1EmbalagensLoteEFotos) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
    const std::string png = "data:image/png;base64," + base64_codificar(teste::png_teste());
    // Declares image/png like the valid photo but carries four bytes that are no PNG, so only a
    // check of the content can tell them apart. The explicit length fixes how many bytes are
    // encoded.
    const std::string falso = "data:image/png;base64," + base64_codificar(std::string("\xFF\xD8\xFF\xE0", 4));

    auto r = teste::chamadas_consola(
        inst.pasta(),
        {
            pedido("auth.login", {{"login", "admin"}, {"senha", "Adm1n-2026"}}),
            pedido("artigos.guardar", {{"descricao", "Queijo"},
                                       {"taxa_iva_id", 1},
                                       {"preco1", 0},
                                       {"pvp1", 250000},
                                       {"codigo_balanca", "42"},
                                       {"codigo_barras", "5601234567892"}}),
            pedido("artigos.codigo", {{"codigo", "2100042012349"}}),
            pedido("artigos.codigo", {{"codigo", "2200042012346"}}),
            pedido("artigos.codigo", {{"codigo", "(01)05601234567892(17)251231(10)AB12"}}),
            pedido("artigos.associarCodigo",
                   {{"artigo_id", 1}, {"codigo", "7801234567891"}, {"quantidade", 12}}),
            pedido("artigos.codigo", {{"codigo", "7801234567891"}}),
            pedido("artigos.guardar", {{"descricao", "Vinho"}, {"taxa_iva_id", 1}, {"preco1", 100000}}),
            pedido("artigos.lote",
                   {{"ids", {2}}, {"accao", "preco"}, {"percentagem", 10}, {"arredondar", 50}}),
            pedido("artigos.obter", {{"id", 2}}),
            pedido("fotos.guardar", {{"artigo_id", 1}, {"miniatura", falso}, {"imagem", png}}),
            pedido("fotos.guardar", {{"artigo_id", 1}, {"miniatura", png}, {"imagem", png}}),
            pedido("fotos.miniaturas", {{"ids", {1, 2}}}),
            pedido("fotos.listar"),
            pedido("auditoria.verificar"),
        });
    ASSERT_EQ(r.size(), 15u);
    // Replies 10 and 13 are left out because they must be errors; those after them still succeed,
    // so a refused request does not end the run.
    for (size_t k : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 12u, 14u})
        ASSERT_TRUE(r[k].contains("ok")) << k << " " << r[k].dump();
    EXPECT_EQ(r[2]["ok"]["id"], 1);
    EXPECT_EQ(r[2]["ok"]["quantidade_lida"], 1.234);
    EXPECT_EQ(r[2]["ok"]["etiqueta"], (json{{"tipo", "PESO"}, {"valor", 1.234}}));
    EXPECT_EQ(r[3]["ok"]["etiqueta"]["valor"], 123400);
    // 123400 from the label divided by the pvp1 of 250000.
    EXPECT_EQ(r[3]["ok"]["quantidade_lida"], 0.4936);
    EXPECT_EQ(r[4]["ok"]["id"], 1);
    EXPECT_EQ(r[4]["ok"]["gs1"],
              (json{{"gtin", "05601234567892"}, {"validade", "2025-12-31"}, {"lote", "AB12"}}));
    // The attaching call already answers with the pack quantity, as the scan of the new code does
    // next.
    EXPECT_EQ(r[5]["ok"]["quantidade_lida"], 12.0);
    EXPECT_EQ(r[6]["ok"]["quantidade_lida"], 12.0);
    EXPECT_EQ(r[8]["ok"], (json{{"alterados", 1}}));
    // 100000 with 14% tax is 114000, and 10% more is 125400. Rounding to 50 works in steps of 5000
    // in stored units, giving 125000.
    EXPECT_EQ(r[9]["ok"]["pvp1"], 125000);
    // Recomputed from the rounded price: 125000 / 1.14 is 109649.12, stored as 109649.
    EXPECT_EQ(r[9]["ok"]["preco1"], 109649);
    EXPECT_EQ(r[10], (json{{"erro", "O conteúdo não é uma imagem válida."}}));
    // Article 2 has no photo and gets no key, not a null. Keys are the ids as text.
    EXPECT_EQ(r[12]["ok"], (json{{"1", png}}));
    EXPECT_EQ(r[13], (json{{"erro", "Método desconhecido: fotos.listar"}}));
    // The attached code's audit row and the bulk change's row are sealed with the rest.
    EXPECT_EQ(*inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade = 'artigos' AND "
                                          "acao = 'ALTERAR' AND selo IS NOT NULL"),
              2);
}
