// Document types: the permission each type needs, and the reader of `tipos_documento` with its flags.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "services/documentos/tipos.hpp"

using namespace vormali;
using teste::Instalacao;

// Each code is checked twice: as the plain name of its permission, and through a session holding
// that permission alone, which must be enough to get the user's id back.
TEST(DocumentosTipos, PermissaoDeCadaTipo) {
    struct Caso {
        const char* tipo;
        const char* permissao;
    };
    // A code missing from the mapping falls back to "sistema.utilizadores" instead of passing
    // freely. The last rows show that the match is exact: lower case, a leading space, a prefix
    // ("F") or a longer code ("FTX") all fall back. RA gets the same permission although it is an
    // installed type.
    const Caso casos[] = {
        {"FT", "vendas.fatura"},        {"GT", "vendas.fatura"},         {"FR", "vendas.fatura_recibo"},
        {"PP", "vendas.proforma"},      {"OR", "vendas.proforma"},       {"NE", "vendas.proforma"},
        {"NC", "vendas.nota_credito"},  {"ND", "vendas.nota_debito"},    {"RC", "tesouraria.recibo"},
        {"FC", "compras.fatura"},       {"AF", "compras.fatura"},        {"VFR", "compras.fatura"},
        {"VNC", "compras.fatura"},      {"VND", "compras.fatura"},       {"VNE", "compras.fatura"},
        {"VOR", "compras.fatura"},      {"VGT", "compras.fatura"},       {"VRC", "tesouraria.pagamento"},
        {"ES", "stock.entrada"},        {"SS", "stock.saida"},           {"CI", "stock.saida"},
        {"TS", "stock.transferencia"},  {"IN", "stock.inventario"},      {"RA", "sistema.utilizadores"},
        {"ft", "sistema.utilizadores"}, {"", "sistema.utilizadores"},    {"FTX", "sistema.utilizadores"},
        {"F", "sistema.utilizadores"},  {" FT", "sistema.utilizadores"}, {"XX", "sistema.utilizadores"},
    };
    Instalacao inst;
    Estado& e = inst.estado();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tipo);
        EXPECT_EQ(codigo_permissao_tipo(c.tipo), c.permissao);
        // 42 is the user id given to the session, and the call returns it when the permission is
        // held.
        teste::entrar(e, teste::sessao_teste({c.permissao}, 42));
        EXPECT_EQ(permissao_tipo_documento(e, c.tipo), 42);
        teste::entrar(e, teste::sessao_teste({"vendas.fatura_recibo", "tesouraria.recibo"}, 42));
        // The second session holds the permissions of FR and RC, so these two types are left out;
        // the others must be refused to it.
        if (std::string(c.permissao) != "vendas.fatura_recibo" &&
            std::string(c.permissao) != "tesouraria.recibo") {
            EXPECT_THROW(permissao_tipo_documento(e, c.tipo), Erro);
        }
    }
    // Without a session the refusal has its own text, distinct from the missing permission tested
    // next.
    teste::sair(e);
    try {
        permissao_tipo_documento(e, "FT");
        // Reached only when nothing was thrown; without it a call that wrongly passes would go
        // unnoticed.
        ADD_FAILURE();
    } catch (const Erro& erro) {
        EXPECT_EQ(erro.texto(), "Sessão inválida. Inicie sessão novamente.");
    }
    // Permissions do not imply one another: holding the one for FT does not open FR.
    teste::entrar(e, teste::sessao_teste({"vendas.fatura"}));
    try {
        permissao_tipo_documento(e, "FR");
        ADD_FAILURE();
    } catch (const Erro& erro) {
        EXPECT_EQ(erro.texto(), "Sem permissão para esta operação.");
    }
}

TEST(DocumentosTipos, LeitorDosTiposInstalados) {
    Instalacao inst;
    auto c = inst.pool().obter();
    // The codes are collected in the order of the loop, so the expected strings below depend on
    // that order as well as on the flags.
    std::string assinados, creditos, externos;
    for (const char* codigo :
         {"FT",  "FR",  "PP",  "NC",  "ND",  "NE",  "OR",  "GT", "RC", "AF", "RA", "FC",
          "VFR", "VNC", "VND", "VNE", "VOR", "VGT", "VRC", "ES", "SS", "TS", "CI", "IN"}) {
        TipoDocumento t = tipo_documento(*c, codigo);
        EXPECT_EQ(t.codigo, codigo);
        if (t.assinado) assinados += t.codigo + " ";
        if (t.credito) creditos += t.codigo + " ";
        if (t.externo) externos += t.codigo + " ";
    }
    EXPECT_EQ(assinados, "FT FR PP NC ND NE OR GT RC AF ");
    EXPECT_EQ(creditos, "NC VNC ");
    // The leading V does not decide this flag: VNE and VRC are read without it, while FC has it.
    EXPECT_EQ(externos, "FC VFR VNC VND VOR VGT ");

    TipoDocumento fc = tipo_documento(*c, "FC");
    EXPECT_EQ(fc.descricao, "V/Factura");
    EXPECT_EQ(fc.classe, "COMPRA");
    EXPECT_EQ(fc.grupo, "COMPRAS");
    EXPECT_EQ(fc.entidade, "F");
    EXPECT_EQ(fc.stock, 1);
    EXPECT_EQ(fc.conta_corrente, 1);
    EXPECT_FALSE(fc.pago_no_acto);
    TipoDocumento ts = tipo_documento(*c, "TS");
    // A type that names no kind of entity is read as an empty optional, not as an empty string.
    EXPECT_FALSE(ts.entidade.has_value());
    EXPECT_EQ(ts.stock, 2);
    EXPECT_TRUE(tipo_documento(*c, "VRC").pago_no_acto);
    EXPECT_EQ(tipo_documento(*c, "VNC").stock, -1);
    EXPECT_EQ(*c->valor<int64_t>("SELECT COUNT(*) FROM tipos_documento WHERE repetir_linhas <> 1"), 0);

    // Only the value 1 sets a flag; the types of the SAF-T invoicing file are signed whatever their row says
    // (its mark is kept by a trigger, dropped here as another program could); an inactive type does not exist
    // for the reader.
    c->executar("DROP TRIGGER trg_tipo_assinado_fixo");
    // PP gets a value of each kind: 0 where the reader signs regardless, 1 for a flag that must
    // turn on, and -1 to show that a nonzero value other than 1 leaves a flag off.
    c->executar(
        "UPDATE tipos_documento SET assinado = 0, credito = 1, pago_no_acto = -1 WHERE codigo = 'PP'");
    // RA is outside the types signed regardless of their row, so 2 tests the plain rule and reads
    // as unsigned.
    c->executar("UPDATE tipos_documento SET assinado = 2 WHERE codigo = 'RA'");
    TipoDocumento pp = tipo_documento(*c, "PP");
    EXPECT_TRUE(pp.assinado);
    EXPECT_TRUE(pp.credito);
    EXPECT_FALSE(pp.pago_no_acto);
    EXPECT_FALSE(tipo_documento(*c, "RA").assinado);
    c->executar("UPDATE tipos_documento SET ativo = 0 WHERE codigo = 'OR'");
    // OR was just made inactive and gets the same refusal as codes that never existed. The message
    // repeats the code as it was passed, without trimming or changing case.
    for (const char* codigo : {"OR", "ft", "XX", "", " FT"}) {
        try {
            tipo_documento(*c, codigo);
            ADD_FAILURE() << codigo;
        } catch (const Erro& erro) {
            EXPECT_EQ(erro.texto(), std::string("Tipo de documento inválido: ") + codigo);
        }
    }
}
