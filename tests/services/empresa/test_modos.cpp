// The management mode and the starter catalogue: the checks of a catalogue and what its seeding writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "core/entrada.hpp"
#include "services/empresa/modos.hpp"

using namespace vormali;
using teste::Instalacao;

namespace {

// Checks how a management mode is accepted, stored and read back, and how a starter catalogue of
// families and articles goes from JSON to rows. `base` turns JSON into the typed input;
// validar_base checks it against the database without writing, and semear_base writes what is
// missing and returns how many listed families and articles it created. The earlier tests call
// these functions on a pooled connection, while the last one goes through "modo.definir", where
// mode, catalogue and audit record stand or fall together. Renaming a tax rate's code is how the
// tests make seeding fail.
BaseIn base(const json& j) {
    return ler_entrada<BaseIn>(j);
}

// `extra` is taken by value, so it can be completed here; a reference or description already in it
// would be overwritten.
json artigo(const std::string& ref, const std::string& desc, json extra = json::object()) {
    extra["referencia"] = ref;
    extra["descricao"] = desc;
    return extra;
}

}  // namespace

TEST(Modos, ValidarModo) {
    EXPECT_NO_THROW(validar_modo("loja"));
    EXPECT_NO_THROW(validar_modo("escola"));
    // The hospital mode is recognised but refused with its own message, apart from the one for
    // unknown modes.
    EXPECT_EQ(teste::texto_erro([] { validar_modo("hospital"); }),
              "A gestão hospitalar ainda não está disponível: chega numa próxima versão do Vormali.");
    // The comparison is exact, with neither trimming nor case folding. "modo.definir" trims before
    // it gets here, so blanks are accepted there but "Escola" is not.
    for (const char* m : {"Escola", " loja", "", "oficina"})
        EXPECT_EQ(teste::texto_erro([&] { validar_modo(m); }), "Tipo de gestão desconhecido.") << m;
}

TEST(Modos, ModoGuardadoDesconhecidoLeComoLoja) {
    Instalacao inst;
    auto c = inst.pool().obter();
    EXPECT_EQ(modo_empresa(*c), "loja");
    definir_modo(*c, "escola");
    EXPECT_EQ(modo_empresa(*c), "escola");
    for (const char* v : {"hospital", "oficina", "Escola"}) {
        // Plain SQL puts in values that validar_modo refuses. The mode read just before was
        // "escola", so reading "loja" now comes from the fallback and not from an update that
        // missed its row.
        c->executar("UPDATE config SET valor = ? WHERE chave = 'empresa.modo'", v);
        EXPECT_EQ(modo_empresa(*c), "loja") << v;
    }
}

TEST(Modos, ValidarBaseRecusaComAPrimeiraFalha) {
    Instalacao inst;
    auto c = inst.pool().obter();
    // Lets a case name a family that is in the database but not in its own list.
    c->executar("INSERT INTO familias (descricao) VALUES ('Bebidas')");
    std::string desc200 = std::string(199, 'a') + "é";  // 200 characters, 201 bytes
    // Lists exactly at the limits, 30 families and 60 articles, and copies with one more. The
    // references run from R0 to R59 because a repeated one would be refused.
    json f30 = json::array(), f31, a60 = json::array(), a61;
    for (int i = 0; i < 30; ++i)
        f30.push_back("F" + std::to_string(i));
    for (int i = 0; i < 60; ++i)
        a60.push_back(artigo("R" + std::to_string(i), "Artigo"));
    f31 = f30;
    f31.push_back("");  // never looked at: the count fails first
    a61 = a60;
    // Wrong in itself as well, with an empty reference and description, so the message about the
    // number of articles shows that the count is checked before the contents.
    a61.push_back(artigo("", ""));

    // Lengths are counted in characters after trimming. The reference " ab-1._/" with twelve z and
    // a final blank has 21 characters as typed but 19 once trimmed, and passes, while 21 letters
    // are refused. Families, units and references are matched without regard to ASCII case;
    // exemption reasons are trimmed but keep their case, so " M10 " exists and "m10" does not. The
    // highest price, 10000000000, is itself accepted. Messages name the article by its trimmed
    // description.
    struct Caso {
        const char* nome;
        json base;
        std::string erro;  // empty: accepted
    } casos[] = {
        {"limites exactos", {{"familias", f30}, {"artigos", a60}}, ""},
        {"31 famílias", {{"familias", f31}}, "No máximo 30 famílias de uma vez."},
        {"61 artigos", {{"artigos", a61}}, "No máximo 60 artigos de uma vez."},
        {"listas vazias", json::object(), ""},
        {"família em branco",
         {{"familias", {"A", "  "}}},
         "Cada família precisa de um nome (até 60 caracteres)."},
        {"família de 61",
         {{"familias", {std::string(61, 'x')}}},
         "Cada família precisa de um nome (até 60 caracteres)."},
        {"família de 60 acentuada", {{"familias", {std::string(59, 'x') + "ç"}}}, ""},
        {"descrição de 200 caracteres", {{"artigos", {artigo("A1", desc200)}}}, ""},
        {"descrição de 201",
         {{"artigos", {artigo("A1", desc200 + "x")}}},
         "Cada artigo precisa de uma descrição (até 200 caracteres)."},
        {"descrição em branco",
         {{"artigos", {artigo("A1", " ")}}},
         "Cada artigo precisa de uma descrição (até 200 caracteres)."},
        {"referência com espaço",
         {{"artigos", {artigo("a b", " Água ")}}},
         "A referência de «Água» só pode ter letras, algarismos e - _ . / (até 20)."},
        {"referência acentuada",
         {{"artigos", {artigo("Ç1", "X")}}},
         "A referência de «X» só pode ter letras, algarismos e - _ . / (até 20)."},
        {"referência de 21",
         {{"artigos", {artigo(std::string(21, 'a'), "X")}}},
         "A referência de «X» só pode ter letras, algarismos e - _ . / (até 20)."},
        {"referência de 20 com sinais",
         {{"artigos", {artigo(" ab-1._/" + std::string(12, 'z') + " ", "X")}}},
         ""},
        {"referência repetida noutra caixa",
         {{"artigos", {artigo("ab", "X"), artigo("AB", "Y")}}},
         "A referência AB aparece duas vezes."},
        {"preço máximo", {{"artigos", {artigo("A", "X", {{"preco", 10000000000LL}})}}}, ""},
        {"preço acima",
         {{"artigos", {artigo("A", "X", {{"preco", 10000000001LL}})}}},
         "O preço de «X» não é válido."},
        {"preço negativo",
         {{"artigos", {artigo("A", "X", {{"preco", -1}})}}},
         "O preço de «X» não é válido."},
        {"tipo minúsculo",
         {{"artigos", {artigo("A", "X", {{"tipo", "p"}})}}},
         "O tipo de «X» tem de ser produto ou serviço."},
        {"família da lista noutra caixa",
         {{"familias", {"Cafés"}}, {"artigos", {artigo("A", "X", {{"familia", " CAFéS "}})}}},
         ""},
        {"família existente", {{"artigos", {artigo("A", "X", {{"familia", "bebidas"}})}}}, ""},
        {"família desconhecida",
         {{"artigos", {artigo("A", "X", {{"familia", " Doces "}})}}},
         "A família «Doces» de «X» não existe."},
        {"família em branco é omissa", {{"artigos", {artigo("A", "X", {{"familia", "  "}})}}}, ""},
        {"unidade existente", {{"artigos", {artigo("A", "X", {{"unidade", "lt"}})}}}, ""},
        {"unidade desconhecida",
         {{"artigos", {artigo("A", "X", {{"unidade", " ZZ "}})}}},
         "A unidade ZZ de «X» não existe."},
        {"motivo desconhecido",
         {{"artigos", {artigo("A", "X", {{"motivo_isencao", "m10"}})}}},
         "O motivo de isenção m10 de «X» não existe."},
        {"motivo existente", {{"artigos", {artigo("A", "X", {{"motivo_isencao", " M10 "}})}}}, ""},
    };
    for (const auto& caso : casos) {
        // The cases share one connection and one database, which works because checking writes
        // nothing; a family left behind by one case could make a later unknown one pass.
        std::string r = teste::texto_erro([&] { validar_base(base(caso.base), *c); });
        EXPECT_EQ(r, caso.erro) << caso.nome;
    }
    EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(*) FROM familias"), 2);  // nothing written
}

TEST(Modos, SemearBaseEscreveOQueFaltaUmaVez) {
    Instalacao inst;
    auto c = inst.pool().obter();
    // The articles cover the choices seeding makes: with and without a family, a type, a unit, a
    // price and an exemption reason. "Nova" is missing from the list of families on purpose.
    BaseIn b = base({{"familias", {"Bebidas", "BEBIDAS", " Mercearia ", "água", "ÁGUA", "Água"}},
                     {"artigos",
                      {artigo("ab-1", " Sumo ", {{"familia", "bebidas"}, {"preco", 1000}, {"tipo", "P"}}),
                       artigo("srv", "Entrega", {{"preco", 25}}),
                       artigo("isento", "Livro", {{"preco", 500}, {"motivo_isencao", "M10"}, {"tipo", "P"}}),
                       artigo("cx", "Caixa", {{"unidade", "cx"}, {"familia", "Nova"}})}}});
    // Seeding alone: an article's family missing from the list is created without being counted.
    ContagemBase n = semear_base(b, *c);
    EXPECT_EQ(n.familias, 4);  // "BEBIDAS" is "Bebidas"; only ASCII letters fold: "água" and "ÁGUA" differ,
                               // "ÁGUA" and "Água" do not
    EXPECT_EQ(n.artigos, 4);

    // Family and unit are outer joins because an article may lack them. The rate is an inner join,
    // so an article stored without a valid rate would drop out of the result and fail the
    // comparison.
    auto linhas = c->linhas(
        "SELECT a.referencia, a.descricao, a.tipo, f.descricao AS familia, u.abreviatura AS unidade, "
        "t.codigo AS taxa, a.motivo_isencao, a.preco1, a.pvp1, a.controla_stock, a.ativo FROM artigos a "
        "LEFT JOIN familias f ON f.id = a.familia_id LEFT JOIN unidades u ON u.id = a.unidade_id "
        "JOIN taxas_iva t ON t.id = a.taxa_iva_id ORDER BY a.id");
    // References are stored in upper case, and an article without a type becomes S. With no unit
    // given, P takes UN and S takes SV; P also controls stock and S does not. The exemption reason
    // selects the rate ISE, otherwise NOR applies. The price with tax is rounded to a whole
    // number: 1000 gives 1140, 25 gives 28.5 and so 29, while the exempt 500 stays 500.
    json esperado = json::parse(R"([
      {"referencia":"AB-1","descricao":"Sumo","tipo":"P","familia":"Bebidas","unidade":"UN","taxa":"NOR",
       "motivo_isencao":null,"preco1":1000,"pvp1":1140,"controla_stock":1,"ativo":1},
      {"referencia":"SRV","descricao":"Entrega","tipo":"S","familia":null,"unidade":"SV","taxa":"NOR",
       "motivo_isencao":null,"preco1":25,"pvp1":29,"controla_stock":0,"ativo":1},
      {"referencia":"ISENTO","descricao":"Livro","tipo":"P","familia":null,"unidade":"UN","taxa":"ISE",
       "motivo_isencao":"M10","preco1":500,"pvp1":500,"controla_stock":1,"ativo":1},
      {"referencia":"CX","descricao":"Caixa","tipo":"S","familia":"Nova","unidade":"CX","taxa":"NOR",
       "motivo_isencao":null,"preco1":0,"pvp1":0,"controla_stock":0,"ativo":1}])");
    EXPECT_EQ(linhas, esperado);

    // Seeding the same catalogue again finds its families and references already there, adds
    // nothing and counts nothing.
    ContagemBase outra = semear_base(b, *c);
    EXPECT_EQ(outra.familias, 0);
    EXPECT_EQ(outra.artigos, 0);
    EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(*) FROM artigos"), 4);
    EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(*) FROM familias"), 6);  // Geral + 4 + Nova
}

TEST(Modos, SemearBaseSemTaxaFalhaSoQuandoPrecisa) {
    Instalacao inst;
    auto c = inst.pool().obter();
    // Changing the code hides the normal rate from the lookup without deleting a row that other
    // rows may refer to.
    c->executar("UPDATE taxas_iva SET codigo = 'XXX' WHERE codigo = 'NOR'");
    BaseIn isento = base({{"artigos", {artigo("L1", "Livro", {{"motivo_isencao", "M10"}})}}});
    // An exempt article does not need the normal rate, so its absence goes unnoticed here.
    EXPECT_EQ(semear_base(isento, *c).artigos, 1);
    BaseIn normal = base({{"artigos", {artigo("L2", "Caneta")}}});
    EXPECT_EQ(teste::texto_erro([&] { semear_base(normal, *c); }),
              "Falta a taxa normal de IVA na tabela de taxas.");
    c->executar("UPDATE taxas_iva SET codigo = 'XXX' WHERE codigo = 'ISE'");
    // A new reference is needed: L1 is already stored, and seeding skips articles that exist.
    BaseIn isento2 = base({{"artigos", {artigo("L3", "Livro", {{"motivo_isencao", "M10"}})}}});
    EXPECT_EQ(teste::texto_erro([&] { semear_base(isento2, *c); }),
              "Falta a taxa de IVA «Isento» na tabela de taxas.");
}

TEST(ModosMetodos, ObterEDefinirPeloMetodo) {
    Instalacao inst;
    Estado& e = inst.estado();
    // The number 4 is the user's id, looked for in the audit record further down.
    teste::entrar(e, teste::sessao_teste({"sistema.configuracoes"}, 4));
    // Parameters that the method does not know are ignored.
    EXPECT_EQ(teste::chamar(e, "modo.obter", {{"qualquer", 1}}), json({{"modo", "loja"}}));
    EXPECT_EQ(teste::erro_de(e, "modo.apagar"), "Método desconhecido: modo.apagar");
    // Without a catalogue the answer still carries both counts, as zero.
    EXPECT_EQ(teste::chamar(e, "modo.definir", {{"modo", "  escola "}}),
              json({{"modo", "escola"}, {"familias", 0}, {"artigos", 0}}));
    EXPECT_EQ(teste::chamar(e, "modo.obter"), json({{"modo", "escola"}}));
    EXPECT_EQ(teste::erro_de(e, "modo.definir", {{"modo", "Escola"}}), "Tipo de gestão desconhecido.");
    EXPECT_EQ(teste::erro_de(e, "modo.definir", {{"modo", "hospital"}}),
              "A gestão hospitalar ainda não está disponível: chega numa próxima versão do Vormali.");
    // Neither refused call replaced the stored mode.
    EXPECT_EQ(teste::chamar(e, "modo.obter"), json({{"modo", "escola"}}));

    json b = {{"familias", {"Cadernos"}},
              {"artigos", {artigo("c1", "Caderno A4", {{"familia", "cadernos"}})}}};
    EXPECT_EQ(teste::chamar(e, "modo.definir", {{"modo", "loja"}, {"base", b}}),
              json({{"modo", "loja"}, {"familias", 1}, {"artigos", 1}}));
    // Repeating the call is accepted: the mode is set again and the existing family and article
    // are left alone, hence the zero counts.
    EXPECT_EQ(teste::chamar(e, "modo.definir", {{"modo", "loja"}, {"base", b}}),
              json({{"modo", "loja"}, {"familias", 0}, {"artigos", 0}}));
    auto audit =
        inst.pool().linhas("SELECT utilizador_id, detalhe FROM auditoria WHERE acao = 'CONFIG' ORDER BY id");
    // One record for each of the three accepted changes, the repeated one included; the refused
    // calls and the reads left none.
    ASSERT_EQ(audit.size(), 3u);
    EXPECT_EQ(audit[0], json({{"utilizador_id", 4},
                              {"detalhe", "Tipo de gestão: escola (0 famílias e 0 artigos criados)"}}));
    EXPECT_EQ(audit[1]["detalhe"], "Tipo de gestão: loja (1 famílias e 1 artigos criados)");

    // A failure after the transaction began leaves nothing of the call.
    inst.pool().executar("UPDATE taxas_iva SET codigo = 'XXX' WHERE codigo = 'NOR'");
    // The article has no exemption reason, so it needs the normal rate that was just hidden.
    json falha = {{"familias", {"Nova"}}, {"artigos", {artigo("n1", "Novo")}}};
    EXPECT_EQ(teste::erro_de(e, "modo.definir", {{"modo", "escola"}, {"base", falha}}),
              "Falta a taxa normal de IVA na tabela de taxas.");
    EXPECT_EQ(teste::chamar(e, "modo.obter"), json({{"modo", "loja"}}));
    // Together with the unchanged mode above and the audit count below, this shows that the three
    // kinds of write are undone together.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM familias WHERE descricao = 'Nova'"), 0);
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'CONFIG'"), 3);

    // Input errors come before the permission check; no session, no permission.
    teste::entrar(e, teste::sessao_teste({"vendas.ver"}));
    // The session has no right to change the mode, yet the answer is about the missing field.
    EXPECT_THAT(teste::erro_de(e, "modo.definir"), ::testing::HasSubstr("modo"));
    EXPECT_EQ(teste::erro_de(e, "modo.definir", {{"modo", "loja"}}), "Sem permissão para esta operação.");
    teste::sair(e);
    EXPECT_EQ(teste::erro_de(e, "modo.obter"), "Sessão inválida. Inicie sessão novamente.");
}
