// The e-invoicing settings from end to end through `vormali --consola`: the state of a new installation, the
// refused environment and short key, an activation, and a later activation that keeps the first date.
#include <gtest/gtest.h>

#include "core/texto.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/fe/apoio_fe.hpp"
#include "services/fe/fe.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

// Answers are read by position: r[n] belongs to the nth request of the list, counted from zero,
// with the login at r[0]. Both console runs use the same installation, so the second starts from
// the settings the first one stored.
TEST(FeConsola, EstadoNovoRecusasEActivacoes) {
    teste::OficinaNaConsola oficina;
    teste::Instalacao& inst = oficina.inst;
    const auto& k = teste::chaves_fe_teste();
    // A complete first activation. The two keys arrive in different PEM forms, PKCS#8 for the
    // software and PKCS#1 for the taxpayer, so one save has to accept both.
    const json ativar = {{"ativo", true},
                         {"ambiente", "HML"},
                         {"estabelecimento", "SEDE"},
                         {"utilizador", "produtor"},
                         {"senha", "s3nha"},
                         {"numero_validacao", "123/AGT/2026"},
                         {"chave_software", k.software.pem_pkcs8()},
                         {"chave_contribuinte", teste::pem_pkcs1(k.contribuinte)}};
    // The two refused saves come before the valid one. Environment codes are matched by case:
    // "prod" is refused here, while "PROD" passes in the second run.
    auto r = teste::chamadas_consola(
        inst.pasta(),
        {pedido_login("admin", "segredo-1"), pedido("fe.estado"),
         pedido("fe.guardar", {{"ativo", false}, {"ambiente", "prod"}, {"estabelecimento", "SEDE"}}),
         pedido("fe.guardar", {{"ativo", false},
                               {"ambiente", "HML"},
                               {"estabelecimento", "SEDE"},
                               {"chave_software", gerar_chave_rsa().pem_pkcs8()}}),
         pedido("fe.guardar", ativar), pedido("fe.estado")});
    ASSERT_EQ(r.size(), 6u);
    const json& novo = r[1]["ok"];
    EXPECT_EQ(novo["ativo"], false) << r[1].dump();
    EXPECT_EQ(novo["ambiente"], "HML");
    // The state reports whether a password is stored, not its text. The taxpayer key is reported
    // the same way further down.
    EXPECT_EQ(novo["senha"], false);
    EXPECT_EQ(novo["contagem"], json::array());
    EXPECT_EQ(novo["series_agt"], json::array());
    EXPECT_EQ(novo["versao"], VORMALI_VERSAO);
    EXPECT_EQ(novo["nif"], "5000333444");
    EXPECT_EQ(r[2], (json{{"erro", "Ambiente inválido (homologação ou produção)."}}));
    EXPECT_EQ(r[3], (json{{"erro", "A chave RSA tem de ter pelo menos 2048 bits."}}));
    EXPECT_EQ(r[4], (json{{"ok", nullptr}}));
    EXPECT_EQ(r[5]["ok"]["ativo"], true);
    EXPECT_EQ(r[5]["ok"]["desde"], hoje_iso());
    EXPECT_EQ(r[5]["ok"]["chave_contribuinte"], true);

    // Move the stored date into the past. Without this a kept date and a rewritten one would both
    // read as today, and the check on "desde" would prove nothing.
    inst.pool().executar("UPDATE config SET valor = '2026-01-02' WHERE chave = 'fe.desde'");
    // Switch off, then on again in production. The second save sends neither password nor keys and
    // still succeeds, so the ones already stored must count.
    r = teste::chamadas_consola(
        inst.pasta(),
        {pedido_login("admin", "segredo-1"),
         pedido("fe.guardar", {{"ativo", false}, {"ambiente", "HML"}, {"estabelecimento", "SEDE"}}),
         pedido("fe.guardar", {{"ativo", true},
                               {"ambiente", "PROD"},
                               {"estabelecimento", "SEDE"},
                               {"utilizador", "produtor"},
                               {"numero_validacao", "123/AGT/2026"}}),
         pedido("fe.estado")});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[2], (json{{"ok", nullptr}}));
    EXPECT_EQ(r[3]["ok"]["desde"], "2026-01-02") << r[3].dump();
    EXPECT_EQ(r[3]["ok"]["ambiente"], "PROD");
    EXPECT_EQ(r[3]["ok"]["endereco"], kEnderecoFeProducao);
    // One accepted save in the first run and two in the second give 3 rows; the two refused saves
    // leave no audit entry.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'FE_CONFIG'"), 3);
}
