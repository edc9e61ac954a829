// The input records of the document methods: what each JSON value reads as (object and array forms, absent
// lists, null, extra keys, any-JSON transport data), the refusals with their texts, and the in-memory form
// that refuses null.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/erro.hpp"
#include "services/documentos/registos.hpp"

using namespace vormali;

namespace {

// The cases below hold just the text after this prefix and add it when comparing, so a change of
// the prefix is made in one place.
const std::string kP = "Parâmetros inválidos: ";

// Turns the outcome of a read into a string, so that a refusal and an unexpected success go
// through the same comparison. Only Erro is caught: another exception type leaves the function and
// fails the test under its own message.
template <class F>
std::string falha(F&& ler) {
    try {
        ler();
    } catch (const Erro& e) {
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. A wrong kind is
        // reported and the text is still returned for the caller to compare.
        EXPECT_EQ(e.tipo(), Erro::Tipo::Json);
        return e.texto();
    }
    // Reached when the reader threw nothing. The expected texts begin with kP, so this value can't
    // match one and a lost refusal shows up as a failed comparison.
    return "(leu)";
}

// Every field of EmitirIn given, with nested records in both forms.
const char* kEmitirCompleto = R"({
    "tipo": "FR", "entidade_id": 12, "data_vencimento": "2026-04-30", "armazem_id": 2,
    "armazem_destino_id": -3,
    "linhas": [{"artigo_id": 7, "descricao": "Arroz", "quantidade": 2.5, "preco_unitario": 1500,
                "pvp_unitario": 1710, "desconto_pct": 10, "lote": "L1", "validade": "2027-01-01"},
               [null, null, 2, null, null, null, null, null]],
    "pagamentos": [{"modo": "NU", "valor": 500, "moeda": "USD", "valor_moeda": 20}, ["MB", 100, null, null, 2]],
    "liquidar": [{"documento_id": 4, "valor": 900}, [5, 100]],
    "retencoes": [{"codigo": "IRT", "percentagem": 6.5, "valor": 30}, ["IS", null, null]],
    "desconto_global_pct": 2.5, "desconto_global_valor": 300, "doc_origem_id": 40, "observacoes": "obs",
    "autorizacao_pin": "1234", "doc_externo": "FT 9/1", "doc_externo_hash": "0", "doc_externo_data": "2026-01-02",
    "deducao_tipo": "OB", "motivo": "devolução", "referencia": "REQ-1", "prazo": "30",
    "transporte": {"matricula": "LD-00-00"}, "moeda": "USD", "cambio": 830.5,
    "custos": [{"tipo": "FRETE", "descricao": "Frete", "valor": 1000}, ["SEGURO", null, 5]],
    "serie": "A", "manual": {"numero": "FT M/3", "data": "2026-01-03"}, "valor": 7000, "cupao": "PROMO",
    "vendedor_id": 3, "endereco_entrega": "Rua 1", "cliente": "ignorado"
})";

// The 31 keys of EmitirIn in field order.
constexpr const char* kOrdem[] = {"tipo",
                                  "entidade_id",
                                  "data_vencimento",
                                  "armazem_id",
                                  "armazem_destino_id",
                                  "linhas",
                                  "pagamentos",
                                  "liquidar",
                                  "retencoes",
                                  "desconto_global_pct",
                                  "desconto_global_valor",
                                  "doc_origem_id",
                                  "observacoes",
                                  "autorizacao_pin",
                                  "doc_externo",
                                  "doc_externo_hash",
                                  "doc_externo_data",
                                  "deducao_tipo",
                                  "motivo",
                                  "referencia",
                                  "prazo",
                                  "transporte",
                                  "moeda",
                                  "cambio",
                                  "custos",
                                  "serie",
                                  "manual",
                                  "valor",
                                  "cupao",
                                  "vendedor_id",
                                  "endereco_entrega"};

// EmitirIn as 31 values: type FR, empty arrays at the list positions, null elsewhere.
json emitir_vazio() {
    json a = json::array();
    // Each value's position comes from kOrdem, so index 0 is the type and index 5 is `linhas`. The
    // tests that shorten, lengthen or alter this array rely on that order.
    for (const char* k : kOrdem) {
        // As a string_view, == compares the characters; on the plain pointers it would compare
        // addresses.
        const std::string_view c = k;
        // These are indexes 5 to 8 and 24. Null is refused at a list position, so they need an
        // empty array where the optional fields take null.
        const bool lista =
            c == "linhas" || c == "pagamentos" || c == "liquidar" || c == "retencoes" || c == "custos";
        // The json wrappers give the branches of the conditional one common type; a bare "FR" and
        // nullptr would not yield the JSON values wanted here.
        a.push_back(c == "tipo" ? json("FR") : lista ? json::array() : json(nullptr));
    }
    return a;
}

}  // namespace

// Reads the full object first, then the same values as an array, then the smallest inputs. The
// comparisons of whole records make a field that reads differently in one form fail even if no
// line here names it.
TEST(DocumentosRegistos, EmitirLeCadaCampoPeloNomeEAFormaDeArrayLeOMesmo) {
    const EmitirIn in = ler_documentos_emitir(json::parse(kEmitirCompleto));
    EXPECT_EQ(in.tipo, "FR");
    EXPECT_EQ(in.armazem_destino_id, -3) << "negative integers are read; the body judges them";
    // ASSERT stops the test here, since the next lines index elements 0 and 1.
    ASSERT_EQ(in.linhas.size(), 2u);
    // The JSON gives the discount as the integer 10 and it equals 10.0: a fractional field takes
    // whole numbers too, which the money fields don't do the other way round.
    EXPECT_EQ(in.linhas[0], (LinhaIn{7, "Arroz", 2.5, 1500, 1710, 10.0, "L1", "2027-01-01"}));
    // This line came in array form, where the third position is the quantity. Its seven nulls
    // leave the other fields as a default LinhaIn has them.
    EXPECT_EQ(in.linhas[1], (LinhaIn{.quantidade = 2}));
    // The second payment's array has five positions, and the 2 in the last one lands in a field
    // the first payment's object doesn't give. That field therefore stays at its default in the
    // first.
    EXPECT_EQ(in.pagamentos, (std::vector<PagamentoIn>{{"NU", 500, "USD", 20}, {"MB", 100, {}, {}, 2}}));
    EXPECT_EQ(in.liquidar, (std::vector<LiquidarIn>{{4, 900}, {5, 100}}));
    EXPECT_EQ(in.retencoes, (std::vector<RetencaoIn>{{"IRT", 6.5, 30}, {"IS", {}, {}}}));
    EXPECT_EQ(in.custos, (std::vector<CustoIn>{{"FRETE", "Frete", 1000}, {"SEGURO", {}, 5}}));
    EXPECT_EQ(in.manual, (ManualIn{"FT M/3", "2026-01-03"}));
    EXPECT_EQ(in.transporte, json::parse(R"({"matricula":"LD-00-00"})"));
    EXPECT_EQ(in.cambio, 830.5);
    EXPECT_EQ(in.endereco_entrega, "Rua 1");

    // The same 31 values in field order.
    const json o = json::parse(kEmitirCompleto);

    json a = json::array();
    // at() throws on a key that the sample lacks, so a name added to kOrdem without a value in
    // kEmitirCompleto fails here. The sample's extra key `cliente` isn't in kOrdem and so stays
    // out of the array.
    for (const char* k : kOrdem)
        a.push_back(o.at(k));
    // Checked before the read, because another length would be refused and hide the cause behind
    // the reader's error.
    ASSERT_EQ(a.size(), 31u);
    EXPECT_EQ(ler_documentos_emitir(a), in);

    // With only the type, or 31 values whose lists are empty arrays and the rest null, every list is empty
    // and every optional field absent.
    const EmitirIn so_tipo = ler_documentos_emitir(json{{"tipo", "FR"}});
    EXPECT_EQ(so_tipo, EmitirIn{.tipo = "FR"});
    EXPECT_EQ(ler_documentos_emitir(emitir_vazio()), so_tipo);

    // Null reads as absent for every optional field, `manual` and `transporte` included; a string, a number
    // or a boolean is kept as transport data for the body to judge.
    EXPECT_EQ(ler_documentos_emitir(json::parse(R"({"tipo":"FR","manual":null,"transporte":null})")),
              so_tipo);
    // The empty array is among the values on purpose: it is kept as data, whereas null counts as
    // absent.
    for (const json& t : {json("Luanda"), json(true), json(3), json::array()})
        EXPECT_EQ(ler_documentos_emitir(json{{"tipo", "GT"}, {"transporte", t}}).transporte, t) << t.dump();
}

// Each case breaks one thing in an otherwise readable input, so the text can come from that one
// cause. Object forms come first, then the length and list rules of the array form.
TEST(DocumentosRegistos, RecusasComOTextoDoLeitor) {
    struct Caso {
        // Kept as JSON text and parsed for each case, because the way a number is written matters:
        // 1500.0 and 1e3 must reach the reader as floating-point values.
        const char* params;
        std::string esperado;
    };
    // Null at the top reads like {} and lacks `tipo`, but null as a list element is a type error.
    // 1e3 is refused as 1000.0 although it is whole. 9223372036854775808 is one above the largest
    // int64, so it is an invalid value and not an invalid type. [1,null,2] has three of eight
    // positions: the array form lets no trailing field be left out.
    const Caso casos[] = {
        {"null", "missing field `tipo`"},
        {"{}", "missing field `tipo`"},
        {R"({"tipo":"FR","linhas":null})", "invalid type: null, expected a sequence"},
        {R"({"tipo":"FR","custos":{}})", "invalid type: map, expected a sequence"},
        {R"({"tipo":"FR","linhas":[{"quantidade":"2"}]})", "invalid type: string \"2\", expected f64"},
        {R"({"tipo":"FR","linhas":[{"quantidade":1,"preco_unitario":1500.0}]})",
         "invalid type: floating point `1500.0`, expected i64"},
        {R"({"tipo":"FR","linhas":[{"quantidade":1,"preco_unitario":1e3}]})",
         "invalid type: floating point `1000.0`, expected i64"},
        {R"({"tipo":"FR","entidade_id":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"tipo":"FR","linhas":[{}]})", "missing field `quantidade`"},
        {R"({"tipo":"FR","linhas":[null]})", "invalid type: null, expected struct LinhaIn"},
        {R"({"tipo":"FR","linhas":[[1,null,2]]})",
         "invalid length 3, expected struct LinhaIn with 8 elements"},
        {R"({"tipo":"FR","manual":{}})", "missing field `numero`"},
        {R"({"tipo":"FR","manual":{"numero":"M/1"}})", "missing field `data`"},
        {R"({"tipo":"FR","pagamentos":[{"modo":"NU"}]})", "missing field `valor`"},
        {R"({"tipo":"FR","pagamentos":[{"modo":"NU","valor":1,"moeda":5}]})",
         "invalid type: integer `5`, expected a string"},
        {R"({"tipo":"FR","liquidar":[{"valor":1}]})", "missing field `documento_id`"},
        {R"({"tipo":"FR","retencoes":[{"valor":1}]})", "missing field `codigo`"},
        {R"({"tipo":"FR","custos":[{"tipo":"FRETE"}]})", "missing field `valor`"},
        {R"({"tipo":"FR","observacoes":true})", "invalid type: boolean `true`, expected a string"},
        {R"({"tipo":"FR","entidade_id":false})", "invalid type: boolean `false`, expected i64"},
        {R"({"tipo":"FR","cambio":"830"})", "invalid type: string \"830\", expected f64"},
        {R"({"tipo":5})", "invalid type: integer `5`, expected a string"},
        {R"("FR")", "invalid type: string \"FR\", expected struct EmitirIn"},
    };
    // The parameters are printed with a failure, since several cases expect the same text and it
    // alone wouldn't tell which one broke.
    for (const auto& c : casos)
        EXPECT_EQ(falha([&] { ler_documentos_emitir(json::parse(c.params)); }), kP + c.esperado) << c.params;

    // The array form holds exactly 31 values, and a list's position is an array there too.
    json trinta = emitir_vazio();
    // Drops the last value, the null of `endereco_entrega`. Even an optional field must have its
    // place in the array form.
    trinta.erase(trinta.size() - 1);
    EXPECT_EQ(falha([&] { ler_documentos_emitir(trinta); }),
              kP + "invalid length 30, expected struct EmitirIn with 31 elements");
    json trinta_e_dois = emitir_vazio();
    // The surplus value is null and would mean nothing, yet the count alone refuses it, with a
    // different text from that of a short array.
    trinta_e_dois.push_back(nullptr);
    EXPECT_EQ(falha([&] { ler_documentos_emitir(trinta_e_dois); }),
              kP + "invalid length 32, expected fewer elements in array");
    // The unaltered array reads without error, as the test before shows, so the null put at
    // `linhas` is the sole cause of the refusal.
    json lista_nula = emitir_vazio();
    lista_nula[5] = nullptr;  // linhas
    EXPECT_EQ(falha([&] { ler_documentos_emitir(lista_nula); }),
              kP + "invalid type: null, expected a sequence");

    // Quantities are any number; money only integers.
    EXPECT_EQ(ler_documentos_emitir(json::parse(R"({"tipo":"FR","linhas":[{"quantidade":2}]})"))
                  .linhas[0]
                  .quantidade,
              2.0);
    EXPECT_EQ(ler_documentos_emitir(
                  json::parse(R"({"tipo":"FR","linhas":[{"quantidade":2.5,"preco_unitario":1500}]})"))
                  .linhas[0],
              (LinhaIn{.quantidade = 2.5, .preco_unitario = 1500}));
}

// The difference from the method is null alone: the method reads it as an object without fields
// and reports the missing `tipo`, while this entry refuses the type itself.
TEST(DocumentosRegistos, EmitirEmMemoriaRecusaNulo) {
    EXPECT_EQ(falha([] { ler_documentos_emitir_interno(nullptr); }),
              kP + "invalid type: null, expected struct EmitirIn");
    // Otherwise it reads as the method does, keys of the caller's own ignored.
    const json v = json::parse(kEmitirCompleto);
    EXPECT_EQ(ler_documentos_emitir_interno(v), ler_documentos_emitir(v));
    // An empty object passes the null check and fails later, at the first required field.
    EXPECT_EQ(falha([] { ler_documentos_emitir_interno(json::object()); }), kP + "missing field `tipo`");
}

TEST(DocumentosRegistos, FiltroEAnulacao) {
    // Null or {} give a filter with nothing set.
    EXPECT_EQ(ler_documentos_listar(nullptr), FiltroDocumentos{});
    EXPECT_EQ(ler_documentos_listar(json::object()), FiltroDocumentos{});
    // The spaces around FT and the limit of -1 come through unchanged: the reader neither trims
    // nor checks ranges, so that is left to the code using the filter. The unknown key `cliente`
    // is dropped.
    const FiltroDocumentos f = ler_documentos_listar(json::parse(
        R"({"tipo":" FT ","classe":"VENDA","grupo":"VENDAS","de":"2026-01-01","ate":"2026-01-31","q":"ana",
            "entidade_id":4,"estado":"N","limite":-1,"cliente":1})"));
    EXPECT_EQ(f,
              (FiltroDocumentos{" FT ", "VENDA", "VENDAS", "2026-01-01", "2026-01-31", "ana", 4, "N", -1}));
    // The limit is the last of nine positions; the eight nulls before it read as absent.
    EXPECT_EQ(ler_documentos_listar(json::parse(R"([null,null,null,null,null,null,null,null,5])")).limite, 5);
    EXPECT_EQ(falha([] { ler_documentos_listar(json::parse(R"({"limite":"5"})")); }),
              kP + "invalid type: string \"5\", expected i64");
    // An empty array is not the same as {}: the array form needs its nine places even though each
    // filter field is optional.
    EXPECT_EQ(falha([] { ler_documentos_listar(json::array()); }),
              kP + "invalid length 0, expected struct Filtro with 9 elements");

    // Null reads as an object without fields here too, but this record has required ones, and `id`
    // is the first to be reported. With it given, `motivo` is next.
    EXPECT_EQ(falha([] { ler_documentos_anular(nullptr); }), kP + "missing field `id`");
    EXPECT_EQ(falha([] { ler_documentos_anular(json{{"id", 3}}); }), kP + "missing field `motivo`");
    const AnularIn a = ler_documentos_anular(json::parse(R"([3,"erro de preço"])"));
    EXPECT_EQ(a.id, 3);
    EXPECT_EQ(a.motivo, "erro de preço");
}
