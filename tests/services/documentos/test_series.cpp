// Document series: the code rule, dates, defaults per type and station, changes of a used series, the
// block/default switch, the deletion and the list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/documentos/series.hpp"
#include "services/saft/apoio_saft.hpp"

using namespace vormali;
using teste::Instalacao;

namespace {

// One text serves every broken code rule, so a slash, an inner space, a wrong length or an empty
// code can't be told apart by the message.
constexpr const char* kCodigoInvalido =
    "A série só pode ter letras, números e hífen (até 20 caracteres), sem espaços nem «/».";

// GoogleTest builds a new fixture object for each test, so each starts with its own installation
// and no series from another test. The helpers call the series functions directly, past the
// dispatch by method name that the e-invoicing test further down goes through.
class DocumentosSeries : public ::testing::Test {
  protected:
    void SetUp() override {
        // Logged in as user 1 with the permission to change series. The audit test expects that
        // user id in its rows.
        teste::entrar(e(), teste::sessao_teste({"sistema.series"}, 1));
        // Stations that series can be tied to. Number 99, used below for the refusal, is
        // deliberately not among them.
        inst.pool().executar(
            "INSERT INTO postos (id, descricao, armazem_id) VALUES (2, 'Caixa 2', 1), (3, 'Caixa 3', 1)");
    }
    Estado& e() { return inst.estado(); }
    // Goes through ler_entrada, so the tests give JSON as a client would and the reading of
    // SerieIn is covered as well.
    json guardar(json params) { return series_guardar(e(), ler_entrada<SerieIn>(params)); }
    std::string erro_guardar(json params) {
        return teste::texto_erro([&] { guardar(params); });
    }
    // The result is dereferenced without a check, so the id must exist.
    json linha(int64_t id) { return *inst.pool().linha("SELECT * FROM series WHERE id = ?", id); }
    // "serie:padrao" of the series of a type, in id order.
    std::string padroes(const std::string& tipo) {
        // Each entry ends with a space, the last included, as in "Q:1 P2A:1 ". The expected
        // strings must carry that final space.
        std::string r;
        for (const auto& l :
             inst.pool().linhas("SELECT serie, padrao FROM series WHERE tipo_codigo = ? ORDER BY id", tipo))
            r += l["serie"].get<std::string>() + ":" + std::to_string(l["padrao"].get<int>()) + " ";
        return r;
    }

    Instalacao inst;
};

}  // namespace

TEST_F(DocumentosSeries, CodigoDaSerie) {
    struct Caso {
        std::string texto;
        std::string codigo;  // "" when refused
    };
    // Trimming takes tabs and line breaks as well as spaces. Twenty characters pass and twenty-one
    // don't. Upper-casing comes before the check of the letters: "ß" turns into "SS" and passes,
    // while "ção" still has accented letters afterwards and is refused.
    const Caso casos[] = {
        {" m-1 ", "M-1"},
        {"\tabc2026\n", "ABC2026"},
        {"12345678901234567890", "12345678901234567890"},
        {"M/1", ""},
        {"A B", ""},
        {"ção", ""},
        {"", ""},
        {"   ", ""},
        {"123456789012345678901", ""},
        {"ß", "SS"},
        {"a_b", ""},
        {"A.B", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        // An empty expected code can stand for a refusal because no accepted code is empty.
        if (c.codigo.empty())
            EXPECT_EQ(teste::texto_erro([&] { codigo_serie(c.texto); }), kCodigoInvalido);
        else
            EXPECT_EQ(codigo_serie(c.texto), c.codigo);
    }
}

TEST_F(DocumentosSeries, CriarComAsRegrasDeDatasTipoEManual) {
    json r = guardar({{"tipo_codigo", "FT"}, {"serie", " m-1 "}, {"manual", true}});
    // The id is taken from the answer itself, so this fixes the keys and the normalised code but
    // not the id's value.
    EXPECT_EQ(r, (json{{"id", r["id"]}, {"serie", "M-1"}}));
    json s = linha(r["id"]);
    // The default description is built from the code after trimming and upper-casing, not from the
    // text typed.
    EXPECT_EQ(s["descricao"], "Série M-1");
    EXPECT_EQ(s["manual"], 1);
    EXPECT_EQ(s["ativa"], 1);
    // The counter holds the last number given, so 0 marks a series not yet used. The tests for
    // changes and deletion below raise it by hand to make a series count as used.
    EXPECT_EQ(s["ultimo_numero"], 0);
    EXPECT_EQ(s["ultimo_hash"], "");
    EXPECT_EQ(s["fe_agt"], 0);
    EXPECT_TRUE(s["data_ultimo"].is_null());

    // Start and end on the same day are accepted: the dates are refused only when the start is
    // later. The code "b" is stored as "B", which the duplicate cases below depend on.
    r = guardar({{"tipo_codigo", "FR"},
                 {"serie", "b"},
                 {"descricao", "  Balcão  "},
                 {"data_inicio", " 2026-01-01 "},
                 {"data_fim", "2026-01-01"},
                 {"ativa", false}});
    s = linha(r["id"]);
    EXPECT_EQ(s["descricao"], "Balcão");
    EXPECT_EQ(s["data_inicio"], "2026-01-01");
    EXPECT_EQ(s["data_fim"], "2026-01-01");
    EXPECT_EQ(s["ativa"], 0);
    // A description of blanks counts as none and gets the default, and an empty date is stored as
    // null. From here on r holds the id of series C, which the rename case and the check after the
    // loop use.
    r = guardar({{"tipo_codigo", "FR"}, {"serie", "C"}, {"descricao", " "}, {"data_inicio", ""}});
    s = linha(r["id"]);
    EXPECT_EQ(s["descricao"], "Série C");
    EXPECT_TRUE(s["data_inicio"].is_null());

    struct Caso {
        json params;
        std::string erro;
    };
    // 2026-02-30 has the right shape but is no real day, and the message shows it without its
    // spaces. "ft" is refused because type codes are matched as written, unlike series codes. "b"
    // collides with the stored "B", both for a new series and when C is renamed.
    const Caso casos[] = {
        {{{"tipo_codigo", "FT"}, {"serie", "M/1"}}, kCodigoInvalido},
        {{{"tipo_codigo", "FT"}, {"serie", "X"}, {"data_inicio", " 2026-02-30 "}},
         "Data inválida: 2026-02-30"},
        {{{"tipo_codigo", "FT"}, {"serie", "X"}, {"data_fim", "5/3/2026"}}, "Data inválida: 5/3/2026"},
        {{{"tipo_codigo", "FT"}, {"serie", "X"}, {"data_inicio", "2026-03-02"}, {"data_fim", "2026-03-01"}},
         "A data inicial é posterior à data final."},
        {{{"tipo_codigo", "FT"}, {"serie", "X"}, {"manual", true}, {"padrao", true}},
         "Uma série de documentos manuais não pode ser a série por defeito."},
        {{{"tipo_codigo", "ft"}, {"serie", "X"}}, "Tipo de documento inválido."},
        {{{"tipo_codigo", "FR"}, {"serie", "b"}}, "A série B já existe para FR."},
        // Renamed onto another series of the type.
        {{{"id", r["id"]}, {"tipo_codigo", "FR"}, {"serie", "b"}}, "A série B já existe para FR."},
        {{{"tipo_codigo", "FT"}, {"serie", "X"}, {"posto_id", 99}}, "Registo não encontrado."},
        {{{"id", 999}, {"tipo_codigo", "FT"}, {"serie", "X"}}, "Registo não encontrado."},
    };
    // Counted before the refused saves, so that the comparison after the loop proves none of them
    // left a row behind.
    const int64_t antes = *inst.pool().valor<int64_t>("SELECT COUNT(*) FROM series");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.params.dump());
        EXPECT_EQ(erro_guardar(c.params), c.erro);
    }
    // The refused rename must also leave the existing row as it was.
    EXPECT_EQ(linha(r["id"])["serie"], "C");
    EXPECT_EQ(*inst.pool().valor<int64_t>("SELECT COUNT(*) FROM series"), antes);
    // The same code under another type, and an inactive type, are accepted.
    inst.pool().executar("UPDATE tipos_documento SET ativo = 0 WHERE codigo = 'OR'");
    // B already exists for FR, so this shows that a code has to be unique within its type and not
    // across all of them.
    guardar({{"tipo_codigo", "NC"}, {"serie", "B"}});
    guardar({{"tipo_codigo", "OR"}, {"serie", "B"}});
}

// A default belongs to a pair of type and station, and series without a station form a group of
// their own. Each step marks one more series and checks that just the previous default of the same
// pair loses its mark.
TEST_F(DocumentosSeries, UmaSeriePorDefeitoPorTipoEPosto) {
    int64_t qualquer = guardar({{"tipo_codigo", "FR"}, {"serie", "Q"}, {"padrao", true}})["id"];
    int64_t p2a = guardar({{"tipo_codigo", "FR"}, {"serie", "P2A"}, {"padrao", true}, {"posto_id", 2}})["id"];
    guardar({{"tipo_codigo", "FR"}, {"serie", "P3"}, {"padrao", true}, {"posto_id", 3}});
    guardar({{"tipo_codigo", "FT"}, {"serie", "P2"}, {"padrao", true}, {"posto_id", 2}});
    EXPECT_EQ(padroes("FR"), "Q:1 P2A:1 P3:1 ");

    // Same type and station as P2A, so P2A alone goes to 0. Q has no station, P3 belongs to
    // station 3 and the FT series is of another type.
    guardar({{"tipo_codigo", "FR"}, {"serie", "P2B"}, {"padrao", true}, {"posto_id", 2}});
    EXPECT_EQ(padroes("FR"), "Q:1 P2A:0 P3:1 P2B:1 ");
    EXPECT_EQ(padroes("FT"), "P2:1 ");
    // Without a station it competes with Q only; the defaults of stations 2 and 3 stay.
    guardar({{"tipo_codigo", "FR"}, {"serie", "Q2"}, {"padrao", true}});
    EXPECT_EQ(padroes("FR"), "Q:0 P2A:0 P3:1 P2B:1 Q2:1 ");

    // Saving without the flag removes it; the state switch makes a default and ignores "false".
    guardar({{"id", qualquer}, {"tipo_codigo", "FR"}, {"serie", "Q"}});
    // The form replaces the whole record, so leaving out `padrao` means false. The state switch
    // below works differently: a field left out changes nothing.
    EXPECT_EQ(linha(qualquer)["padrao"], 0);
    // Asks to block and to make default in one request. The mark wins: P2A becomes the default,
    // stays active, and takes the mark from P2B.
    series_estado(e(), ler_entrada<SerieEstadoIn>(json{{"id", p2a}, {"ativa", false}, {"padrao", true}}));
    EXPECT_EQ(padroes("FR"), "Q:0 P2A:1 P3:1 P2B:0 Q2:1 ");
    EXPECT_EQ(linha(p2a)["ativa"], 1);
    // A false `padrao` is no request to remove the mark. Through this call a series loses it when
    // another one of its pair takes it.
    series_estado(e(), ler_entrada<SerieEstadoIn>(json{{"id", p2a}, {"padrao", false}}));
    EXPECT_EQ(linha(p2a)["padrao"], 1);
    series_estado(e(), ler_entrada<SerieEstadoIn>(json{{"id", p2a}, {"ativa", false}}));
    EXPECT_EQ(linha(p2a)["ativa"], 0);
    // Blocking leaves the mark in place, so a default may be inactive. Code looking for the series
    // to use has to check both columns.
    EXPECT_EQ(linha(p2a)["padrao"], 1);

    int64_t manual = guardar({{"tipo_codigo", "FR"}, {"serie", "M"}, {"manual", true}})["id"];
    EXPECT_EQ(teste::texto_erro([&] {
                  series_estado(e(), ler_entrada<SerieEstadoIn>(
                                         json{{"id", manual}, {"ativa", false}, {"padrao", true}}));
              }),
              "Uma série de documentos manuais não pode ser a série por defeito.");
    // The refused request also asked to block the series. It still being active shows that nothing
    // of a refused request is applied.
    EXPECT_EQ(linha(manual)["ativa"], 1);
    // The id is checked even when the request gives nothing to change.
    EXPECT_EQ(teste::texto_erro([&] {
                  series_estado(e(), ler_entrada<SerieEstadoIn>(json{{"id", 999}}));
              }),
              "Registo não encontrado.");
}

TEST_F(DocumentosSeries, SerieUsadaMudaTudoMenosCodigoETipo) {
    int64_t id = guardar({{"tipo_codigo", "FR"}, {"serie", "A"}})["id"];
    guardar({{"id", id}, {"tipo_codigo", "FR"}, {"serie", "B"}});  // unused: the code may change
    EXPECT_EQ(linha(id)["serie"], "B");
    // Sets the counter by hand in place of issuing five documents. The hash 'h' is a marker that
    // shows later whether a save touched it.
    inst.pool().executar("UPDATE series SET ultimo_numero = 5, ultimo_hash = 'h' WHERE id = ?", id);
    const char* kUsada = "A série já tem documentos: não pode mudar o código nem o tipo de documento.";
    EXPECT_EQ(erro_guardar({{"id", id}, {"tipo_codigo", "FR"}, {"serie", "C"}}), kUsada);
    EXPECT_EQ(erro_guardar({{"id", id}, {"tipo_codigo", "FT"}, {"serie", "B"}}), kUsada);
    // The code is compared after normalisation: " b " equals the stored "B", so the save isn't
    // taken for a change of code and the other fields may change.
    guardar({{"id", id},
             {"tipo_codigo", "FR"},
             {"serie", " b "},
             {"descricao", "Nova"},
             {"data_fim", "2026-12-31"},
             {"posto_id", 2},
             {"ativa", false}});
    json s = linha(id);
    EXPECT_EQ(s["descricao"], "Nova");
    EXPECT_EQ(s["data_fim"], "2026-12-31");
    EXPECT_EQ(s["posto_id"], 2);
    EXPECT_EQ(s["ativa"], 0);
    // The next document continues from this number and hash, so a save of the form must not reset
    // either of them.
    EXPECT_EQ(s["ultimo_numero"], 5);
    EXPECT_EQ(s["ultimo_hash"], "h");
    // A code another series of the type has is refused, in words.
    int64_t outra = guardar({{"tipo_codigo", "FR"}, {"serie", "Z"}})["id"];
    EXPECT_EQ(erro_guardar({{"id", outra}, {"tipo_codigo", "FR"}, {"serie", "B"}}),
              "A série B já existe para FR.");
}

TEST_F(DocumentosSeries, AuditoriaDaSerie) {
    guardar({{"tipo_codigo", "FR"}, {"serie", "A"}, {"padrao", true}});
    guardar({{"tipo_codigo", "FT"}, {"serie", "M"}, {"manual", true}});
    guardar({{"tipo_codigo", "FT"}, {"serie", "N"}});
    // The detail is the type and the code, followed by a note for a default or a manual series and
    // by nothing for a plain one.
    EXPECT_EQ(
        inst.pool().linhas("SELECT utilizador_id, detalhe FROM auditoria WHERE acao = 'SERIE' ORDER BY id"),
        (json{{{"detalhe", "FR A (padrão)"}, {"utilizador_id", 1}},
              {{"detalhe", "FT M (manual)"}, {"utilizador_id", 1}},
              {{"detalhe", "FT N"}, {"utilizador_id", 1}}}));
    // The duplicate is refused, and the count after it must still be 3: a refused save leaves no
    // trace in the audit.
    erro_guardar({{"tipo_codigo", "FT"}, {"serie", "N"}});
    EXPECT_EQ(*inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'SERIE'"), 3);
}

// Two separate signs make a series count as used: a counter above 0, or a document bearing its
// type and code. The test sets up one series for each sign and one with neither.
TEST_F(DocumentosSeries, EliminarSoSeriesNuncaUsadas) {
    const char* kRecusa = "A série já tem documentos: bloqueie-a em vez de a eliminar.";
    int64_t livre = guardar({{"tipo_codigo", "FR"}, {"serie", "L"}})["id"];
    int64_t usada = guardar({{"tipo_codigo", "FR"}, {"serie", "U"}})["id"];
    int64_t importada = guardar({{"tipo_codigo", "FT"}, {"serie", "I"}})["id"];
    // No document exists for this one; the counter alone has to prevent the deletion.
    inst.pool().executar("UPDATE series SET ultimo_numero = 1 WHERE id = ?", usada);
    inst.pool().obter()->executar_lote(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', "
        "'ADMIN');"
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_id, "
        "entidade_nome, entidade_nif, utilizador_id, importado) VALUES ('FT', 'I', 1, 'FT I/1', "
        "'2020-01-01', "
        "'2020-01-01T10:00:00', 1, 'C', '999999999', 1, 1)");
    auto eliminar = [&](int64_t id) { return series_eliminar(e(), IdIn{id}); };
    EXPECT_TRUE(eliminar(livre).is_null());
    // The series just deleted and an id that never existed get the same refusal as the used ones,
    // so the text doesn't prove that a series exists. The explicit int64_t gives the list a single
    // element type.
    for (int64_t id : {usada, importada, livre, int64_t{999}})
        EXPECT_EQ(teste::texto_erro([&] { eliminar(id); }), kRecusa) << id;
    // Two are left, the used and the imported one. The count covers the whole table, so it also
    // relies on a new installation having no series.
    EXPECT_EQ(*inst.pool().valor<int64_t>("SELECT COUNT(*) FROM series"), 2);
}

TEST_F(DocumentosSeries, ListaComTipoPostoEDocumentos) {
    guardar({{"tipo_codigo", "FT"}, {"serie", "A"}});
    guardar({{"tipo_codigo", "FT"}, {"serie", "B"}, {"posto_id", 2}});
    guardar({{"tipo_codigo", "FT"}, {"serie", "C"}, {"manual", true}});
    guardar({{"tipo_codigo", "FR"}, {"serie", "A"}});
    guardar({{"tipo_codigo", "ES"}, {"serie", "A"}});
    auto listar = [&](json f) { return series_listar(e(), ler_entrada<SerieFiltroIn>(f)); };
    // Flattens the list into one string, so a single comparison checks both which series are there
    // and their order.
    auto chaves = [](const json& l) {
        std::string r;
        for (const auto& s : l)
            r += s["tipo_codigo"].get<std::string>() + " " + s["serie"].get<std::string>() + ", ";
        return r;
    };
    // The order differs from that of creation: B, the one tied to a station, comes before A and C.
    // The types come as FT, FR, ES, which isn't alphabetical either.
    EXPECT_EQ(chaves(listar(nullptr)), "FT B, FT A, FT C, FR A, ES A, ");
    // An empty type means no filter, the same as leaving it out.
    EXPECT_EQ(chaves(listar({{"tipo", ""}})), chaves(listar(nullptr)));
    EXPECT_EQ(chaves(listar({{"tipo", "FT"}})), "FT B, FT A, FT C, ");
    // The filter is compared as given. A leading space matches no type and gives an empty list,
    // not an error.
    EXPECT_EQ(chaves(listar({{"tipo", " FT"}})), "");
    // Element 0 is B because of the order checked above; a change of that order would make the
    // station check below look at another series.
    json b = listar({{"tipo", "FT"}})[0];
    EXPECT_EQ(b["tipo_desc"], "Factura");
    EXPECT_EQ(b["grupo"], "VENDAS");
    EXPECT_EQ(b["posto"], "Caixa 2");
    EXPECT_EQ(b["documentos"], 0);
    // A series without a station must stay in the list with a null name and not be dropped.
    EXPECT_TRUE(listar({{"tipo", "FR"}})[0]["posto"].is_null());

    // From here on the rights are tested: without a session even the list is refused, and with a
    // session that has no permissions the list works while saving, deleting and switching are
    // refused.
    teste::sair(e());
    EXPECT_EQ(teste::texto_erro([&] { listar(nullptr); }), "Sessão inválida. Inicie sessão novamente.");
    teste::entrar(e(), teste::sessao_teste({}));
    EXPECT_EQ(listar(nullptr).size(), 5u);
    EXPECT_EQ(erro_guardar({{"tipo_codigo", "FT"}, {"serie", "Z"}}), "Sem permissão para esta operação.");
    EXPECT_EQ(teste::texto_erro([&] { series_eliminar(e(), IdIn{1}); }), "Sem permissão para esta operação.");
    EXPECT_EQ(teste::texto_erro([&] { series_estado(e(), SerieEstadoIn{.id = 1, .padrao = true}); }),
              "Sem permissão para esta operação.");
}

namespace {

// Built on the fixture that can issue documents, because the rule tested here shows in which
// series a sale gets its number and not just in the stored marks.
class SeriesComFacturacaoElectronica : public teste::EmissaoTeste {
  protected:
    // The lookup is dereferenced directly, so the series has to exist before the call.
    int64_t id_serie(const std::string& tipo, const std::string& serie) {
        return *pool().valor<int64_t>("SELECT id FROM series WHERE tipo_codigo = ? AND serie = ?", tipo,
                                      serie);
    }
    // "serie:padrao" of the FR series, in id order.
    std::string padroes() {
        std::string r;
        for (const auto& l :
             pool().linhas("SELECT serie, padrao FROM series WHERE tipo_codigo = 'FR' ORDER BY id"))
            r += l["serie"].get<std::string>() + ":" + std::to_string(l["padrao"].get<int>()) + " ";
        return r;
    }
};

}  // namespace

// With e-invoicing on, FR is issued in the tax authority's series FR26A, the default. A series of the shop
// may not take its mark, by the form or by the list's button: the refusal names the series to keep, and
// nothing changes. What takes nobody's mark passes: a station's own default, another type's, the tax
// authority's own series, any series with e-invoicing off. An installation whose series lost the mark
// before is told which series in force only needs it, and sells as soon as it has it.
TEST_F(SeriesComFacturacaoElectronica, SerieDaLojaNaoTiraAMarcaASerieDaAgt) {
    pool().executar("INSERT INTO postos (id, descricao, armazem_id) VALUES (2, 'Caixa 2', 1)");
    pool().executar("UPDATE config SET valor = '1' WHERE chave = 'fe.ativo'");
    // Written straight into the table, since a series saved through the form has fe_agt 0, as the
    // creation test shows.
    pool().executar(
        "INSERT INTO series (tipo_codigo, serie, descricao, padrao, fe_agt) VALUES ('FR', 'FR26A', 'AGT', 1, "
        "1)");
    // A service without stock control can be sold again and again without stock being set up
    // first.
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 1000});
    // One unit at 1000 comes to 1140, that is 1000 plus 14 %. The same sale is issued each time,
    // so what differs between the answers is the document number.
    const json venda = fr(json::array({linha(servico, 1)}), 1140);
    EXPECT_EQ(emitir(venda)["documento"]["numero_doc"], "FR FR26A/1");

    // The text names two series: the refused one, whose code is the year, and the one that should
    // keep the mark.
    const std::string recusa =
        "Com a facturação electrónica activa, FR só se emite em séries da AGT: a série " + ano +
        " não pode ser a série por defeito. Mantenha como série por defeito de FR a série "
        "da AGT FR26A.";
    // The mark is tried in three ways: on a new series here, then with the list's button and with
    // the form on a series that already exists. The three must give the same refusal.
    EXPECT_EQ(
        teste::erro_de(e(), "series.guardar", {{"tipo_codigo", "FR"}, {"serie", ano}, {"padrao", true}}),
        recusa);
    // The refused save left no row for the shop's series either, so the next call can create it
    // without a clash of codes.
    EXPECT_EQ(padroes(), "FR26A:1 ");
    teste::chamar(e(), "series.guardar", {{"tipo_codigo", "FR"}, {"serie", ano}});
    const int64_t loja = id_serie("FR", ano);
    EXPECT_EQ(teste::erro_de(e(), "series.estado", {{"id", loja}, {"padrao", true}}), recusa);
    EXPECT_EQ(teste::erro_de(e(), "series.guardar",
                             {{"id", loja}, {"tipo_codigo", "FR"}, {"serie", ano}, {"padrao", true}}),
              recusa);
    EXPECT_EQ(padroes(), "FR26A:1 " + ano + ":0 ");
    // Number 2 follows directly on number 1, so the refused attempts neither moved the sales to
    // another series nor used up a number.
    EXPECT_EQ(emitir(venda)["documento"]["numero_doc"], "FR FR26A/2");

    // The explicit json around each entry makes the braces a list of two JSON objects. CX2 is a
    // default for station 2 only, and PP is another type, so neither touches the mark of FR26A.
    for (const json& marca :
         {json{{"tipo_codigo", "FR"}, {"serie", "CX2"}, {"posto_id", 2}, {"padrao", true}},
          json{{"tipo_codigo", "PP"}, {"serie", ano}, {"padrao", true}}})
        EXPECT_TRUE(teste::chamar(e(), "series.guardar", marca).contains("id")) << marca.dump();
    // FR26A already has the mark; asking for it again must not be refused.
    teste::chamar(e(), "series.estado", {{"id", id_serie("FR", "FR26A")}, {"padrao", true}});
    // CX2 is now a default for FR as well, but it belongs to station 2 and doesn't draw this sale
    // away from FR26A.
    EXPECT_EQ(emitir(venda)["documento"]["numero_doc"], "FR FR26A/3");

    // The mark taken before this rule (or e-invoicing switched on afterwards).
    pool().executar("UPDATE series SET padrao = (serie = ?) WHERE tipo_codigo = 'FR' AND posto_id IS NULL",
                    ano);
    // Counted before the refused sale, to show that it leaves no document behind.
    const int64_t documentos = contar("SELECT COUNT(*) FROM documentos");
    EXPECT_EQ(
        erro_emitir(venda),
        "A série da AGT FR26A está em vigor para FR, mas não é a série por defeito. Marque-a «Por omissão» "
        "em AGT e fiscal → Séries.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), documentos);
    teste::chamar(e(), "series.estado", {{"id", id_serie("FR", "FR26A")}, {"padrao", true}});
    // Number 4 comes right after 3, so the refused sale took no number from the series.
    EXPECT_EQ(emitir(venda)["documento"]["numero_doc"], "FR FR26A/4");

    // Without a series of the tax authority in force, the refusal says to ask for one; with e-invoicing
    // off, the shop's series takes the mark.
    pool().executar("UPDATE series SET ativa = 0 WHERE serie = 'FR26A'");
    // FR26A still has the mark but is blocked, so it no longer counts as in force. The message
    // changes from marking the series to asking for one.
    EXPECT_EQ(
        erro_emitir(venda),
        "Não há série da AGT em vigor para FR. Peça-a em Sistema → Facturação Electrónica antes de emitir.");
    pool().executar("UPDATE config SET valor = '0' WHERE chave = 'fe.ativo'");
    // The same request that was refused above passes once e-invoicing is off.
    teste::chamar(e(), "series.estado", {{"id", loja}, {"padrao", true}});
    // The shop's series counts on its own and starts at 1; the sales refused while it had the mark
    // didn't advance it.
    EXPECT_EQ(emitir(venda)["documento"]["numero_doc"], "FR " + ano + "/1");

    // The year's SAF-T file, with the tax authority's series and the shop's, passes the official schema.
    teste::PastaTemporaria exportacoes;
    // The export is written to a temporary folder. The folder object is declared before the export
    // and lives to the end of the test, so it is still there when the file is read below.
    e().pasta_exportacoes = exportacoes.caminho();
    const json saft = teste::chamar(e(), "saft.exportar", {{"de", ano + "-01-01"}, {"ate", ano + "-12-31"}});
    // The check returns the schema errors as text, so an empty string means that the file is
    // valid. The file covers documents from both kinds of series, four in FR26A and one in the
    // shop's.
    EXPECT_EQ(teste::erros_do_esquema(teste::ler_ficheiro(saft["ficheiro"].get<std::string>())), "");
}
