// The configuration from end to end through `vormali --consola`: an administrator signs in, sets the sector,
// builds article variants, creates, edits and chooses a station, changes document types and payment methods;
// the next start of the program works as the chosen station.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "services/auth/senhas.hpp"
#include "shell/arranque.hpp"

using namespace vormali;
using teste::pedido;

namespace {

// Runs a whole configuration sequence through the console on a real data folder, then runs the
// console again on the same folder to see what survived. The folder is first prepared by the
// start-up code and two direct inserts. Requests go in one ordered list and the answers are read
// back by position, so adding or moving a request shifts every later index. Later requests also
// build on earlier ones: the login comes first, and station 2 must be created before it is edited
// and selected.
const char* kSenha = "Adm1n!Forte2026";

// A data folder whose database holds an administrator and one base article, made by the real start-up.
void preparar_dados(const std::filesystem::path& dados) {
    // The started state is local to this function, so it is released before the console opens the
    // same folder.
    auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
    // The password is stored as a hash, while the login request sends the plain text of kSenha.
    e->pool->executar(
        "INSERT INTO utilizadores (nome, login, senha_hash, perfil) VALUES ('Admin', 'admin', ?, 'ADMIN')",
        hash_senha(kSenha));
    e->pool->executar(
        "INSERT INTO artigos (referencia, descricao, taxa_iva_id, preco1) VALUES ('CAM01', 'Camisa', 1, "
        "500000)");
}

json eixo(const std::string& nome, std::vector<std::string> valores) {
    return json{{"nome", nome}, {"valores", valores}};
}

}  // namespace

TEST(ConfiguracaoConsola, AdministradorConfiguraEOPostoFicaParaOProximoArranque) {
    teste::PastaTemporaria p;
    const auto dados = p / "dados";
    preparar_dados(dados);
    const json login = pedido("auth.login", {{"login", "admin"}, {"senha", kSenha}});
    // Axis sizes chosen to pass the limit on combinations: 14 x 15 = 210, above the 200 allowed in
    // one call.
    std::vector<std::string> catorze(14), quinze(15);
    for (int k = 0; k < 15; ++k) {
        if (k < 14) catorze[k] = "T" + std::to_string(k);
        quinze[k] = "C" + std::to_string(k);
    }
    const json variantes = {{"artigo_id", 1},
                            {"eixos", {eixo("tamanho", {"S", "M"}), eixo("Cor", {"Azul claro", "Verde"})}}};

    // The same variants request is sent twice in a row, so that the second one meets articles that
    // already exist.
    auto r = teste::chamadas_consola(
        dados,
        {
            login,
            pedido("ramo.definir", {{"ramo", " moda "}}),
            pedido("ramo.obter"),
            pedido("artigos.variantes", variantes),
            pedido("artigos.variantes", variantes),
            pedido("artigos.variantes",
                   {{"artigo_id", 1}, {"eixos", {eixo("tamanho", catorze), eixo("cor", quinze)}}}),
            pedido("posto.guardar", {{"descricao", "Caixa 2"}, {"armazem_id", 1}, {"serie_prefixo", " c2 "}}),
            pedido("posto.guardar",
                   {{"id", 2}, {"descricao", "Caixa Dois"}, {"armazem_id", 1}, {"serie_prefixo", "cx2"}}),
            pedido("posto.selecionar", {{"id", 2}}),
            pedido("parametros.tipoGuardar", {{"codigo", "FT"}, {"descricao", "Factura"}, {"vias", 3}}),
            pedido("parametros.tipoGuardar", {{"codigo", "FT"}, {"descricao", "Factura"}, {"vias", 5}}),
            pedido("parametros.tipoGuardar",
                   {{"codigo", "PP"}, {"descricao", "Pró-forma"}, {"vias", 1}, {"validade_dias", 3651}}),
            pedido("parametros.modoGuardar", {{"codigo", "MB"}, {"conta_id", 2}, {"ativo", false}}),
            pedido("parametros.modoGuardar", {{"codigo", "NU"}, {"conta_id", 1}, {"ativo", false}}),
            pedido("parametros.opcoesGuardar", {{"valor_extenso", true}}),
            pedido("parametros.obter"),
        });
    // An assertion that stops the test, because the lines below index up to r[15].
    ASSERT_EQ(r.size(), 16u);
    ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
    EXPECT_EQ(r[1], json({{"ok", {{"ramo", "moda"}}}}));
    EXPECT_EQ(r[2], json({{"ok", {{"ramo", "moda"}}}}));
    const json& criados = r[3]["ok"]["criados"];
    ASSERT_EQ(criados.size(), 4u) << r[3].dump();
    // The reference joins the base code and the axis values in upper case; "Azul claro" becomes
    // AZULCL, without its space and cut to six letters. The description keeps the values as typed.
    EXPECT_EQ(criados[0]["referencia"], "CAM01-S-AZULCL");
    EXPECT_EQ(criados[0]["descricao"], "Camisa S / Azul claro");
    EXPECT_EQ(criados[3]["referencia"], "CAM01-M-VERDE");
    EXPECT_EQ(criados[3]["descricao"], "Camisa M / Verde");
    EXPECT_EQ(r[3]["ok"]["existentes"], 0);
    // Repeating the request is harmless: nothing is created and the four variants are counted as
    // existing.
    EXPECT_EQ(r[4], json({{"ok", {{"criados", json::array()}, {"existentes", 4}}}}));
    EXPECT_EQ(r[5], json({{"erro", "São 210 combinações: no máximo 200 de cada vez."}}));
    // The new station gets id 2, the id that the edit and the selection in the list already
    // assume.
    EXPECT_EQ(r[6], json({{"ok", {{"id", 2}}}}));
    EXPECT_EQ(r[7], json({{"ok", {{"id", 2}}}}));
    EXPECT_EQ(r[8]["ok"]["descricao"], "Caixa Dois");
    // Shows the edited prefix, "cx2" in upper case, not the "C2" from the creation.
    EXPECT_EQ(r[8]["ok"]["serie_prefixo"], "CX2");
    EXPECT_EQ(r[9], json({{"ok", nullptr}}));
    EXPECT_EQ(r[10], json({{"erro", "O número de vias tem de estar entre 1 e 4."}}));
    EXPECT_EQ(r[11], json({{"erro", "A validade tem de estar entre 0 e 3650 dias."}}));
    EXPECT_EQ(r[12], json({{"ok", nullptr}}));
    EXPECT_EQ(r[13], json({{"erro", "O numerário não pode ser desactivado."}}));
    EXPECT_EQ(r[14], json({{"ok", nullptr}}));
    const json& par = r[15]["ok"];
    EXPECT_EQ(par["opcoes"]["valor_extenso"], true);
    for (const auto& t : par["tipos"])
        if (t["codigo"] == "FT") {
            // The accepted save set 3 copies; the refused one that asked for 5 must not have
            // changed it.
            EXPECT_EQ(t["vias"], 3);
        }
    for (const auto& m : par["modos"])
        if (m["codigo"] == "MB") {
            // The flag comes back as the number 0, not as false, unlike the document options
            // above.
            EXPECT_EQ(m["ativo"], 0);
        }

    // The next start works as station 2.
    EXPECT_EQ(ler_posto_json(dados), 2);
    // This second run signs in again before it asks for the station.
    auto r2 = teste::chamadas_consola(dados, {login, pedido("posto.obter")});
    ASSERT_EQ(r2.size(), 2u);
    // No options were sent when station 2 was created or edited, so these are the ones copied from
    // station 1 at its creation.
    EXPECT_EQ(r2[1]["ok"]["atual"], json({{"id", 2},
                                          {"descricao", "Caixa Dois"},
                                          {"armazem_id", 1},
                                          {"serie_prefixo", "CX2"},
                                          {"opcoes",
                                           {{"formato", "ticket"},
                                            {"vias", 1},
                                            {"imprimir_auto", false},
                                            {"mostrar_opcoes_impressao", true},
                                            {"valor_minimo_impressao", 0},
                                            {"repetir_linhas", false},
                                            {"confirmar_cliente", false}}}}))
        << r2[1].dump();
}
