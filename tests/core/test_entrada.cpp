// Reading params into input records: object and array forms and the reader's exact messages.
#include <gtest/gtest.h>

#include "core/entrada.hpp"
#include "core/pedido_json.hpp"

using namespace vormali;

namespace {

// A nested record with one field, so a parent can carry it as `{"a":"z"}` or as `["y"]`. Its
// nome_registo is the text that error messages print after "expected struct".
struct InternoIn {
    std::string a;
    static constexpr std::string_view nome_registo = "InternoIn";
    static constexpr auto campos() { return std::tuple{campo("a", &InternoIn::a)}; }
};

struct ExemploIn {
    std::string nome;
    std::optional<int64_t> quantidade;
    std::vector<int64_t> ids;
    std::optional<InternoIn> interno;
    std::optional<std::map<std::string, std::string>> mapa;
    std::optional<SimNao> ativo;
    std::optional<double> preco;
    static constexpr std::string_view nome_registo = "ExemploIn";
    // The order of this tuple is the array form: element 0 goes to nome, element 1 to quantidade,
    // and so on to preco at index 6. Moving an entry changes what an existing array means, while
    // the object form looks members up by the names given here.
    static constexpr auto campos() {
        return std::tuple{campo("nome", &ExemploIn::nome),  campo("quantidade", &ExemploIn::quantidade),
                          campo("ids", &ExemploIn::ids),    campo("interno", &ExemploIn::interno),
                          campo("mapa", &ExemploIn::mapa),  campo("ativo", &ExemploIn::ativo),
                          campo("preco", &ExemploIn::preco)};
    }
};

// campos comes from IdIn by inheritance and only nome_registo is hidden, so this record reads
// exactly as IdIn does but names itself in messages.
struct IdChaveIn : IdIn {
    static constexpr std::string_view nome_registo = "IdChaveIn";
};

// Returns the message of the failed read, or "(leu)" when the read succeeds, so an input that is
// wrongly accepted shows up as a text difference in the caller's EXPECT_EQ. Only Erro is caught;
// an exception of another type leaves the helper and fails the test.
template <class T>
std::string erro_ao_ler(const std::string& params) {
    try {
        ler_entrada<T>(json::parse(params));
    } catch (const Erro& e) {
        EXPECT_EQ(e.tipo(), Erro::Tipo::Json);
        return e.texto();
    }
    return "(leu)";
}

}  // namespace

TEST(Entrada, LeObjectoEArrayPeloMesmoRegisto) {
    // One object mixes the rules: the unknown member extra is skipped, interno arrives in array
    // form inside an object, " SIM " is trimmed and read without regard to case, and the integer 2
    // is accepted for a double. The absent quantidade leaves its optional empty.
    auto a = ler_entrada<ExemploIn>(json::parse(
        R"({"nome":"Arroz","ids":[1,2],"extra":{"x":[1]},"interno":["y"],"mapa":{"k":"v"},"ativo":" SIM ","preco":2})"));
    EXPECT_EQ(a.nome, "Arroz");
    EXPECT_FALSE(a.quantidade);
    EXPECT_EQ(a.ids, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(a.interno->a, "y");
    EXPECT_EQ(a.mapa->at("k"), "v");
    // Two questions are asked here: whether a value was given at all, and whether that value is
    // yes.
    EXPECT_TRUE(a.ativo && *a.ativo);
    EXPECT_EQ(*a.preco, 2.0);

    // In the array form an optional field is skipped by writing null in its place, as for mapa and
    // ativo here. The position must still be there, otherwise preco would not land on index 6.
    auto b = ler_entrada<ExemploIn>(json::parse(R"(["Arroz", 3, [], {"a":"z"}, null, null, 1.5])"));
    EXPECT_EQ(*b.quantidade, 3);
    EXPECT_EQ(b.interno->a, "z");
    EXPECT_FALSE(b.ativo);

    EXPECT_EQ(ler_entrada<IdIn>(json::parse(R"({"id":7,"nome":"x"})")).id, 7);
    EXPECT_EQ(ler_entrada<IdIn>(json::parse(R"([7])")).id, 7);
    // The month is signed in this record, so -1 gets through the reader; MesU32In further down
    // refuses the same value.
    EXPECT_EQ(ler_entrada<MesIn>(json::parse(R"({"ano":2025,"mes":-1})")).mes, -1);
    EXPECT_EQ(ler_entrada<IdChaveIn>(json::parse(R"({"id":9})")).id, 9);
}

TEST(Entrada, MensagensDoLeitor) {
    struct Caso {
        std::string texto;
        std::string esperado;
    };
    const std::string p = "Parâmetros inválidos: ";
    // A bare null reads like an object without members, hence the missing field, while an empty
    // array is a length error. 7.0 is refused although it is a whole number, because the JSON type
    // counts. 9223372036854775808 is one above the int64 maximum: it is an integer, so the message
    // speaks of an invalid value and not of an invalid type.
    const Caso id_in[] = {
        {"null", p + "missing field `id`"},
        {"{}", p + "missing field `id`"},
        {"[]", p + "invalid length 0, expected struct IdIn with 1 element"},
        {"[7,8]", p + "invalid length 2, expected fewer elements in array"},
        {R"({"id":7.0})", p + "invalid type: floating point `7.0`, expected i64"},
        {R"({"id":9223372036854775808})", p + "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id":"12"})", p + "invalid type: string \"12\", expected i64"},
        {R"({"id":true})", p + "invalid type: boolean `true`, expected i64"},
        {R"({"id":null})", p + "invalid type: null, expected i64"},
        {R"({"id":[1]})", p + "invalid type: sequence, expected i64"},
        {R"({"id":{}})", p + "invalid type: map, expected i64"},
        {"5", p + "invalid type: integer `5`, expected struct IdIn"},
        {"-5", p + "invalid type: integer `-5`, expected struct IdIn"},
        {R"("x\"y")", p + "invalid type: string \"x\\\"y\", expected struct IdIn"},
    };
    for (const auto& c : id_in)
        EXPECT_EQ(erro_ao_ler<IdIn>(c.texto), c.esperado) << c.texto;
    // The name comes from the derived record even though the field list is inherited.
    EXPECT_EQ(erro_ao_ler<IdChaveIn>("[]"), p + "invalid length 0, expected struct IdChaveIn with 1 element");

    // In the first row both values are wrong and the message concerns id, although motivo is
    // written first. `["1"]` is also one element short, yet its bad element is reported; only when
    // the elements present are good, as in `[1]`, does the length error appear.
    const Caso outros[] = {
        {R"({"motivo":5,"id":"x"})", p + "invalid type: string \"x\", expected i64"},
        {R"({"id":1})", p + "missing field `motivo`"},
        {R"({"id":1,"motivo":null})", p + "invalid type: null, expected a string"},
        {R"(["1"])", p + "invalid type: string \"1\", expected i64"},
        {R"([1])", p + "invalid length 1, expected struct AnularIn with 2 elements"},
    };
    for (const auto& c : outros)
        EXPECT_EQ(erro_ao_ler<AnularIn>(c.texto), c.esperado) << c.texto;
    EXPECT_EQ(erro_ao_ler<PeriodoIn>(R"(["2025-01-01"])"),
              p + "invalid length 1, expected struct PeriodoIn with 2 elements");
    EXPECT_EQ(erro_ao_ler<MesU32In>(R"({"ano":2025,"mes":-1})"),
              p + "invalid value: integer `-1`, expected u32");
    // 2147483648 is one above the int32 maximum, so ano fails on its range before the valid mes
    // matters.
    EXPECT_EQ(erro_ao_ler<MesU32In>(R"({"ano":2147483648,"mes":1})"),
              p + "invalid value: integer `2147483648`, expected i32");
    // The text says MesIn although the type read is MesU32In: messages carry the record's
    // registered name, which need not match the C++ type.
    EXPECT_EQ(erro_ao_ler<MesU32In>(R"([1])"), p + "invalid length 1, expected struct MesIn with 2 elements");

    // A failing value is reported before a missing field; nested records and lists name their own types.
    EXPECT_EQ(erro_ao_ler<ExemploIn>(R"({"quantidade":"1"})"),
              p + "invalid type: string \"1\", expected i64");
    EXPECT_EQ(erro_ao_ler<ExemploIn>(R"({"nome":"a","ids":{}})"),
              p + "invalid type: map, expected a sequence");
    EXPECT_EQ(erro_ao_ler<ExemploIn>(R"({"nome":"a","ids":[],"interno":5})"),
              p + "invalid type: integer `5`, expected struct InternoIn");
    EXPECT_EQ(erro_ao_ler<ExemploIn>(R"({"nome":"a","ids":[],"mapa":[]})"),
              p + "invalid type: sequence, expected a map");
    // A yes/no field has its own wording and does not follow the "invalid type" pattern of the
    // other fields.
    EXPECT_EQ(erro_ao_ler<ExemploIn>(R"({"nome":"a","ids":[],"ativo":[]})"), p + "esperado sim/não");
    EXPECT_EQ(erro_ao_ler<ExemploIn>(R"({"nome":"a","ids":[],"preco":"1"})"),
              p + "invalid type: string \"1\", expected f64");
}

TEST(Entrada, BoolSimNao) {
    struct Caso {
        json valor;
        // Three outcomes are possible: yes, no, and no value at all for JSON null.
        std::optional<bool> esperado;
    };
    // Strings are trimmed and compared without regard to case, and "não" works with or without its
    // accent. An empty string is no, not absent. Numbers are yes when they differ from zero,
    // fractions included, so 0.5 is yes and 0.0 is no.
    const Caso casos[] = {
        {true, true}, {false, false}, {" SIM ", true}, {"Sim", true}, {"true", true},
        {"1", true},  {"não", false}, {"nao", false},  {"", false},   {"0", false},
        {2, true},    {0, false},     {0.0, false},    {0.5, true},   {nullptr, std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(bool_sim_nao(c.valor), c.esperado) << c.valor.dump();
    // Containers have no yes/no reading, so they throw instead of counting as empty or filled.
    EXPECT_THROW(bool_sim_nao(json::array()), Erro);
    EXPECT_THROW(bool_sim_nao(json::object()), Erro);
}

namespace {

struct ListasIn {
    std::vector<int64_t> ids;
    std::optional<json> livre;
    static constexpr std::string_view nome_registo = "ListasIn";
    static constexpr auto campos() {
        // campo_padrao lets ids be left out of an object and read as an empty list. It does not
        // make the field nullable, nor does it shorten the array form: `[[]]` still fails with
        // length 1 of 2.
        return std::tuple{campo_padrao("ids", &ListasIn::ids), campo("livre", &ListasIn::livre)};
    }
};

}  // namespace

TEST(Entrada, ListaAusenteLeVaziaMasNuloRecusadoEJsonLivre) {
    const std::string p = "Parâmetros inválidos: ";
    auto a = ler_entrada<ListasIn>(json::parse(R"({"livre":true})"));
    EXPECT_TRUE(a.ids.empty());
    EXPECT_EQ(a.livre, json(true));
    EXPECT_EQ(ler_entrada<ListasIn>(json::parse(R"({"ids":[4],"livre":null})")).ids,
              (std::vector<int64_t>{4}));
    // A null in a free JSON field empties the optional; it is not kept as a JSON null inside it.
    // Code that reads livre therefore has one "nothing given" state to handle.
    EXPECT_FALSE(ler_entrada<ListasIn>(json::parse(R"({"livre":null})")).livre);
    EXPECT_EQ(ler_entrada<ListasIn>(json::parse(R"({"livre":{"a":[1,"x"]}})")).livre,
              json::parse(R"({"a":[1,"x"]})"));
    EXPECT_EQ(erro_ao_ler<ListasIn>(R"({"ids":null})"), p + "invalid type: null, expected a sequence");
    // In the array form every position is given; the list's position may not be null either.
    EXPECT_EQ(erro_ao_ler<ListasIn>(R"([null, 1])"), p + "invalid type: null, expected a sequence");
    EXPECT_EQ(erro_ao_ler<ListasIn>(R"([[]])"),
              p + "invalid length 1, expected struct ListasIn with 2 elements");
    EXPECT_EQ(ler_entrada<ListasIn>(json::parse(R"([[], "x"])")).livre, json("x"));
}

TEST(Entrada, ValorEmMemoriaRecusaNulo) {
    try {
        // ler_registo takes null as a value of the wrong type, whereas ler_entrada reads it as
        // params without members. The last two expectations show the pair side by side.
        ler_registo<ListasIn>(nullptr);
        // Reached only if no exception came; without it an accepted null would let the test pass
        // silently.
        ADD_FAILURE() << "null lido";
    } catch (const Erro& e) {
        EXPECT_EQ(e.texto(), "Parâmetros inválidos: invalid type: null, expected struct ListasIn");
    }
    EXPECT_TRUE(ler_registo<ListasIn>(json::object()).ids.empty());
    EXPECT_TRUE(ler_entrada<ListasIn>(nullptr).ids.empty());
}

// A record whose trailing fields may be left out of its array form (as the printing methods' are): the
// missing ones take their defaults, a required one excepted; too many elements still fail.
namespace {
struct CurtoIn {
    // The initialiser does not make id optional: `[]` is still refused for this record.
    int64_t id = 0;
    std::optional<uint32_t> vias;
    // When left out, valor is false. Unlike the std::optional fields around it, this one refuses
    // an explicit null with "expected a boolean".
    ComPadrao<bool, false> segunda_via;
    std::optional<bool> gaveta;
    static constexpr std::string_view nome_registo = "CurtoIn";
    // This flag is what allows a short array; records without it, such as AnularIn, still need
    // every position filled.
    static constexpr bool campos_finais_omissiveis = true;
    static constexpr auto campos() {
        return std::tuple{campo("id", &CurtoIn::id), campo("vias", &CurtoIn::vias),
                          campo("segunda_via", &CurtoIn::segunda_via), campo("gaveta", &CurtoIn::gaveta)};
    }
};
struct SoOpcionalIn {
    std::optional<int64_t> documento_id;
    static constexpr std::string_view nome_registo = "SoOpcionalIn";
    static constexpr bool campos_finais_omissiveis = true;
    static constexpr auto campos() { return std::tuple{campo("documento_id", &SoOpcionalIn::documento_id)}; }
};
}  // namespace

TEST(Entrada, ArrayCurtoComOsValoresPorOmissao) {
    const std::string p = "Parâmetros inválidos: ";
    // Element 0 gives id 16 and element 1 gives vias 0; the two absent positions leave segunda_via
    // at false and gaveta empty. The zero is a given value, distinct from the nullopt that `[16]`
    // produces.
    const CurtoIn a = ler_entrada<CurtoIn>(json::parse("[16, 0]"));
    EXPECT_EQ(a.id, 16);
    EXPECT_EQ(a.vias, 0u);
    EXPECT_FALSE(a.segunda_via.valor);
    EXPECT_FALSE(a.gaveta);
    const CurtoIn b = ler_entrada<CurtoIn>(json::parse("[16, 2, true]"));
    EXPECT_TRUE(b.segunda_via.valor);
    EXPECT_FALSE(b.gaveta);
    EXPECT_EQ(ler_entrada<CurtoIn>(json::parse("[16]")).vias, std::nullopt);
    // With no required field, even an empty array is complete.
    EXPECT_FALSE(ler_entrada<SoOpcionalIn>(json::parse("[]")).documento_id);
    EXPECT_EQ(ler_entrada<SoOpcionalIn>(json::parse("[7]")).documento_id, 7);
    // The required field, wrong types and too many elements fail as for every record.
    EXPECT_EQ(erro_ao_ler<CurtoIn>("[]"), p + "invalid length 0, expected struct CurtoIn with 4 elements");
    EXPECT_EQ(erro_ao_ler<CurtoIn>("[16, -1]"), p + "invalid value: integer `-1`, expected u32");
    // Writing null is not the same as leaving the element out: the position is present, so its
    // type is checked.
    EXPECT_EQ(erro_ao_ler<CurtoIn>("[16, 1, null]"), p + "invalid type: null, expected a boolean");
    EXPECT_EQ(erro_ao_ler<CurtoIn>("[16, 1, false, true, 5]"),
              p + "invalid length 5, expected fewer elements in array");
    EXPECT_EQ(erro_ao_ler<SoOpcionalIn>("[1, 2]"), p + "invalid length 2, expected fewer elements in array");
    // Every other record still needs all its fields in an array.
    EXPECT_EQ(erro_ao_ler<AnularIn>("[1]"), p + "invalid length 1, expected struct AnularIn with 2 elements");
}

// A member written twice in a request is refused by its reader, at any depth and in any record, naming it;
// the input reader then never sees which of the two values a check would have looked at.
TEST(Entrada, MembroRepetidoNoPedidoRecusado) {
    const std::string p = "Parâmetros inválidos: ";
    auto erro_do_texto = [](const std::string& texto) {
        try {
            // The text goes through ler_json_pedido and not json::parse, because a repetition can
            // only be seen while parsing; once the object is built, one value per name is left.
            ler_entrada<ExemploIn>(ler_json_pedido(texto));
        } catch (const Erro& e) {
            EXPECT_EQ(e.tipo(), Erro::Tipo::Json);
            return e.texto();
        }
        return std::string("(leu)");
    };
    EXPECT_EQ(erro_do_texto(R"({"nome":"a","ids":[],"nome":"b"})"), p + "duplicate field `nome`");
    EXPECT_EQ(erro_do_texto(R"({"nome":"a","ids":[],"interno":{"a":"x","a":"y"}})"),
              p + "duplicate field `a`");
    // The k inside outra does not count towards the one in mapa; the refusal comes from mapa
    // holding k twice, although its members are data and not record fields.
    EXPECT_EQ(erro_do_texto(R"({"nome":"a","ids":[],"outra":{"k":1},"mapa":{"k":"1","k":"2"}})"),
              p + "duplicate field `k`");
    // Equal values are refused too. The element would also be wrong as a nome, so this message
    // shows that repetition is caught before the record is read.
    EXPECT_EQ(erro_do_texto(R"([{"x":1,"x":1}])"), p + "duplicate field `x`");
    // The same key in sibling objects, or in an object and one inside it, is no repetition.
    EXPECT_EQ(erro_do_texto(R"({"nome":"a","ids":[],"interno":{"a":"x","nome":"y"},"mapa":{"a":"z"}})"),
              "(leu)");
    // Files and the replies of other programs keep the last value.
    EXPECT_EQ(ler_json_pedido(R"({"id":1,"id":2})", "o ficheiro", ChavesRepetidas::ultima)["id"], 2);
}
