// Change records: action, stored values, masking, labels and the detail line.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "auditoria/alteracoes.hpp"
#include "core/cripto.hpp"

using namespace vormali;

namespace {

// The newest row by id, or nullopt when the log is empty. Callers that dereference it at once rely
// on a row having been written just before.
std::optional<json> ultima_linha(Pool& pool) {
    return pool.linha("SELECT * FROM auditoria ORDER BY id DESC LIMIT 1");
}

// The before and after columns hold JSON as text. A null column gives a JSON null, and text that
// does not parse throws and so fails the test.
json ler(const json& texto) {
    return texto.is_null() ? json(nullptr) : json::parse(texto.get<std::string>());
}

// The last value is the action to record. With nullopt it is worked out from the two records: no
// record before gives CRIAR, both present gives ALTERAR.
const AlvoAuditoria kArtigo{"artigos", "id", "id", std::nullopt};
const AlvoAuditoria kArtigoEliminar{"artigos", "id", "id", "ELIMINAR"};
const AlvoAuditoria kConfig{"config", "chave", "", std::nullopt};

}  // namespace

TEST(Alteracoes, AlterarGuardaSoODiferenteComRotulos) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    teste::entrar(e, teste::sessao_administrador(7));
    // Three kinds of field are mixed here: alterado_em differs but is bookkeeping and must not be
    // recorded, custo is equal on both sides, and qtd_minima exists only afterwards, so its
    // earlier value is stored as null.
    json antes = {{"id", 12}, {"descricao", "Arroz"}, {"preco1", 100}, {"alterado_em", "a"}, {"custo", 5}};
    json depois = {{"id", 12},           {"descricao", "Arroz"}, {"preco1", 150},
                   {"alterado_em", "b"}, {"custo", 5},           {"qtd_minima", 2}};
    registar_alteracao(antes, depois, e, kArtigo, "12", std::nullopt);
    auto l = *ultima_linha(inst.pool());
    EXPECT_EQ(l["acao"], "ALTERAR");
    // The name in the heading comes from descricao although that field did not change. The fields
    // after the colon are the changed ones, under their labels.
    EXPECT_EQ(l["detalhe"], "Artigo «Arroz» (n.º 12): preço 1, qtd minima");
    EXPECT_EQ(ler(l["antes"]), (json{{"preco1", 100}, {"qtd_minima", nullptr}}));
    EXPECT_EQ(ler(l["depois"]), (json{{"preco1", 150}, {"qtd_minima", 2}}));
    EXPECT_EQ(l["utilizador_id"], 7);
    EXPECT_EQ(l["posto_id"], 1);
    EXPECT_EQ(l["origem"], "local");
    EXPECT_EQ(l["entidade"], "artigos");
    EXPECT_EQ(l["registo_id"], "12");
    EXPECT_TRUE(l["selo"].is_string());
}

TEST(Alteracoes, SemMudancaNaoEscreveNada) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    // The only difference is tentativas, from 1 to 2, which does not count as a change, so no row
    // is written.
    json a = {{"id", 1}, {"descricao", "X"}, {"tentativas", 1}, {"preco", 1}};
    json b = {{"id", 1}, {"descricao", "X"}, {"tentativas", 2}, {"preco", 1}};
    registar_alteracao(a, b, e, kArtigo, "1", std::nullopt);
    // With no record on either side and no fixed action there is nothing to tell, and the log
    // stays empty.
    registar_alteracao(std::nullopt, std::nullopt, e, kArtigo, "1", std::nullopt);
    EXPECT_FALSE(ultima_linha(inst.pool()));
    // An integer and a real number are never equal.
    registar_alteracao(json{{"preco", 1}}, json{{"preco", 1.0}}, e, kArtigo, "1", std::nullopt);
    EXPECT_TRUE(ultima_linha(inst.pool()));
}

TEST(Alteracoes, AccaoDeEliminar) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    // Just descricao and ativo survive in the stored record: the id, the creation date, the zero
    // stock and the empty reference are left out, so a deletion keeps what carries information.
    json artigo = {{"id", 3},    {"descricao", "Sal"}, {"ativo", 1}, {"criado_em", "2025-01-01"},
                   {"stock", 0}, {"referencia", ""}};
    registar_alteracao(artigo, std::nullopt, e, kArtigoEliminar, "3", std::nullopt);
    auto l = *ultima_linha(inst.pool());
    EXPECT_EQ(l["acao"], "ELIMINAR");
    EXPECT_EQ(ler(l["antes"]), (json{{"ativo", 1}, {"descricao", "Sal"}}));
    EXPECT_TRUE(l["depois"].is_null());
    EXPECT_EQ(l["detalhe"], "Artigo «Sal» (n.º 3)");

    // The target says ELIMINAR, but the record still exists afterwards with ativo at 0, so the row
    // is recorded as DESACTIVAR and holds just that field.
    json inativo = artigo;
    inativo["ativo"] = 0;
    registar_alteracao(artigo, inativo, e, kArtigoEliminar, "3", std::nullopt);
    l = *ultima_linha(inst.pool());
    EXPECT_EQ(l["acao"], "DESACTIVAR");
    EXPECT_EQ(ler(l["antes"]), (json{{"ativo", 1}}));
    EXPECT_EQ(ler(l["depois"]), (json{{"ativo", 0}}));

    // Equal records still give a row here, because the target names an action; under kArtigo the
    // same call would write nothing. With no difference to store, both snapshots are null.
    registar_alteracao(inativo, inativo, e, kArtigoEliminar, "3", std::nullopt);
    l = *ultima_linha(inst.pool());
    EXPECT_EQ(l["acao"], "DESACTIVAR");
    EXPECT_TRUE(l["antes"].is_null());
    EXPECT_TRUE(l["depois"].is_null());
}

TEST(Alteracoes, AnularComMotivoEDocumentoPeloNumero) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    json doc = {{"id", 9}, {"numero_doc", "FT A/1"}, {"estado", "N"}};
    json anulado = {{"id", 9}, {"numero_doc", "FT A/1"}, {"estado", "A"}};
    // The document has no descricao or nome, so its number serves as the name. The reason is
    // trimmed of its outer blanks before it is added to the detail.
    registar_alteracao(doc, anulado, e, AlvoAuditoria{"documentos", "id", "id", "ANULAR"}, "9",
                       "  erro de preço  ");
    auto l = *ultima_linha(inst.pool());
    EXPECT_EQ(l["acao"], "ANULAR");
    EXPECT_EQ(l["detalhe"], "Documento «FT A/1» (n.º 9) — motivo: erro de preço");
}

TEST(Alteracoes, NovoUtilizadorComSenhaMascaradaESoSenhaMudada) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    AlvoAuditoria alvo{"utilizadores", "id", "id", std::nullopt};
    // Fields with nothing to say (the empty phone, the zero discount limit, the null email) are
    // dropped from the record of a creation, along with id and criado_em. The password hash is
    // kept, but masked.
    json u = {{"id", 4},        {"login", "ana"},       {"nome", "Ana"},        {"senha_hash", "$argon2id$x"},
              {"telefone", ""}, {"limite_desconto", 0}, {"criado_em", "agora"}, {"email", nullptr}};
    registar_alteracao(std::nullopt, u, e, alvo, "4", std::nullopt);
    auto l = *ultima_linha(inst.pool());
    EXPECT_EQ(l["acao"], "CRIAR");
    EXPECT_TRUE(l["antes"].is_null());
    EXPECT_EQ(ler(l["depois"]), (json{{"login", "ana"}, {"nome", "Ana"}, {"senha_hash", "•••"}}));
    EXPECT_EQ(l["detalhe"], "Utilizador «Ana» (n.º 4)");

    // Masking both sides alike would make the change invisible, so the later value carries
    // "(novo)". The comparison is therefore made on the real hashes and the mask is put on
    // afterwards.
    json u2 = u;
    u2["senha_hash"] = "$argon2id$y";
    registar_alteracao(u, u2, e, alvo, "4", std::nullopt);
    l = *ultima_linha(inst.pool());
    EXPECT_EQ(ler(l["antes"]), (json{{"senha_hash", "•••"}}));
    EXPECT_EQ(ler(l["depois"]), (json{{"senha_hash", "••• (novo)"}}));
    EXPECT_EQ(l["detalhe"], "Utilizador «Ana» (n.º 4): senha");
    EXPECT_EQ(l["antes"].get<std::string>().find("argon"), std::string::npos);
}

TEST(Alteracoes, ConfiguracaoComSegredoENovaChave) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    // Each key of these objects is a setting, not a column. The detail lists the changed keys in
    // alphabetical order, and email.porta, absent before, gets a null earlier value.
    json a = {{"email.senha", "velha"}, {"email.servidor", "a"}};
    json d = {{"email.senha", "nova"}, {"email.servidor", "b"}, {"email.porta", "465"}};
    registar_alteracao(a, d, e, kConfig, "ignorada", std::nullopt);
    auto l = *ultima_linha(inst.pool());
    EXPECT_EQ(l["entidade"], "config");
    // The id passed in is dropped for this target: one row covers several settings, so no single
    // record id would fit.
    EXPECT_TRUE(l["registo_id"].is_null());
    EXPECT_EQ(l["detalhe"], "Configurações: email.porta, email.senha, email.servidor");
    EXPECT_EQ(ler(l["antes"]),
              (json{{"email.porta", nullptr}, {"email.senha", "•••"}, {"email.servidor", "a"}}));
    EXPECT_EQ(ler(l["depois"]),
              (json{{"email.porta", "465"}, {"email.senha", "••• (novo)"}, {"email.servidor", "b"}}));
    for (const char* k : {"antes", "depois", "detalhe"})
        EXPECT_EQ(l[k].get<std::string>().find("velha"), std::string::npos);
}

TEST(Alteracoes, EmpresaSemNumero) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    // The name is taken from the later record, so a renamed company appears as "Loja Nova", and no
    // number follows it.
    registar_alteracao(json{{"id", 1}, {"nome", "Loja"}}, json{{"id", 1}, {"nome", "Loja Nova"}}, e,
                       AlvoAuditoria{"empresa", "id", "", std::nullopt, false, true}, "1", std::nullopt);
    EXPECT_EQ((*ultima_linha(inst.pool()))["detalhe"], "Empresa «Loja Nova»: nome");
}

TEST(Alteracoes, Mascaras) {
    struct Caso {
        const char* chave;
        json valor;
        json esperado;
    };
    std::string foto = "data:image/png;base64," + std::string(2000, 'A');  // 2022 bytes -> 1516 -> 2 KB
    // The limit is 2000 characters, not bytes. t2001 has 1999 + 2 = 2001 characters, so the z is
    // cut and "…" added, while the two-byte é at the limit stays whole.
    std::string t2000(2000, 'x'), t2001 = std::string(1999, 'x') + "éz";
    // A null stays null even under a secret key, so an unset secret can be told from a set one.
    // Keys match in any case, and a number such as 1234 is masked like a text. Image sizes round
    // up to whole KB, so five bytes still show as 1 KB.
    const Caso casos[] = {
        {"senha", nullptr, nullptr},      {"fe.senha", "x", "•••"},
        {"WEB.TOKEN", "x", "•••"},        {"pin", 1234, "•••"},
        {"api.segredo", "x", "•••"},      {"pin_hash", "x", "•••"},
        {"smtp_senha", "x", "•••"},       {"totp_segredo", "x", "•••"},
        {"chave_privada", "x", "•••"},    {"descricao", "x", "x"},
        {"foto", foto, "(imagem, 2 KB)"}, {"foto", "data:", "(imagem, 1 KB)"},
        {"texto", t2000, t2000},          {"texto", t2001, std::string(1999, 'x') + "é…"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(mascarar_segredos(c.chave, c.valor), c.esperado) << c.chave;
}

TEST(Alteracoes, RotulosEOrdenacao) {
    EXPECT_EQ(rotulo_campo("preco3"), "preço 3");
    // The price label needs the digit: "preco3" becomes "preço 3", while a bare "preco" has no
    // label of its own and comes back as it is. Unlabelled names just have their underscores
    // turned into spaces.
    EXPECT_EQ(rotulo_campo("preco"), "preco");
    EXPECT_EQ(rotulo_campo("qtd_minima"), "qtd minima");
    EXPECT_EQ(rotulo_campo("armazem_id"), "loja");
    EXPECT_EQ(rotulo_entidade("taxas_iva"), "Taxa de IVA");
    EXPECT_EQ(rotulo_entidade("outra"), "outra");
    // Rows whose nome is missing or is not a text sort before the named ones and keep their order
    // among themselves, so {"x": 1} stays ahead of the row with nome 3.
    json l = json::array({{{"nome", "b"}}, {{"x", 1}}, {{"nome", "A"}}, {{"nome", 3}, {"k", 2}}});
    EXPECT_EQ(ordenar_por_nome(l),
              json::array({{{"x", 1}}, {{"nome", 3}, {"k", 2}}, {{"nome", "A"}}, {{"nome", "b"}}}));
}

TEST(Alteracoes, LinhasPreparadasParaOEcra) {
    // A snapshot that does not parse becomes null instead of failing the whole list, and a row
    // without an entity gets a null entity name.
    json l = json::array({{{"antes", R"({"a":1})"}, {"depois", "não é json"}, {"entidade", "artigos"}},
                          {{"antes", nullptr}, {"depois", nullptr}, {"entidade", nullptr}}});
    auto r = preparar_linhas_auditoria(l);
    EXPECT_EQ(r[0]["antes"], (json{{"a", 1}}));
    EXPECT_TRUE(r[0]["depois"].is_null());
    EXPECT_EQ(r[0]["entidade_nome"], "Artigo");
    EXPECT_TRUE(r[1]["entidade_nome"].is_null());
}

TEST(Alteracoes, RotulosDosCamposDeCadaLinha) {
    // The labels cover the keys of both snapshots together: preco2 appears only before and
    // qtd_minima only after, yet both get one. Setting keys are their own labels, and a snapshot
    // that is an array has no keys, so its map is empty.
    json l = json::array({{{"antes", R"({"descricao":"Arroz","preco2":100})"},
                           {"depois", R"({"descricao":"Arroz agulha","qtd_minima":2})"},
                           {"entidade", "artigos"}},
                          {{"antes", R"({"seguranca.senha_min":"6"})"},
                           {"depois", R"({"email.senha":"•••"})"},
                           {"entidade", "config"}},
                          {{"antes", nullptr}, {"depois", "[1,2]"}, {"entidade", "artigos"}}});
    auto r = preparar_linhas_auditoria(l);
    EXPECT_EQ(r[0]["rotulos"],
              (json{{"descricao", "descrição"}, {"preco2", "preço 2"}, {"qtd_minima", "qtd minima"}}));
    EXPECT_EQ(r[1]["rotulos"],
              (json{{"email.senha", "email.senha"}, {"seguranca.senha_min", "seguranca.senha_min"}}));
    EXPECT_EQ(r[2]["rotulos"], json::object());
}

namespace {

// The JSON types of a value, member by member, so that an unsigned 5 and a signed 5 differ.
std::string tipos(const json& v) {
    // Type numbers are nested in the shape of the value: {"a":[1]} gives "1{a:2[6]}", for an
    // object, an array and an unsigned number.
    std::string r = std::to_string(static_cast<int>(v.type()));
    if (v.is_object())
        for (const auto& [k, x] : v.items())
            r += "{" + k + ":" + tipos(x) + "}";
    if (v.is_array())
        for (const auto& x : v)
            r += "[" + tipos(x) + "]";
    return r;
}

// Stored before and after texts of every kind: what the program writes, and what the fast readers and
// writers must leave to the general ones.
std::vector<std::string> textos_de_instantaneos() {
    // Both are balanced, valid JSON 70 levels deep, so the general parser accepts them and the
    // result must be its value, not null.
    const std::string fundo_lista = std::string(70, '[') + std::string(70, ']');
    std::string fundo_objeto;
    for (int i = 0; i < 70; ++i)
        fundo_objeto += "{\"a\":";
    fundo_objeto += "1" + std::string(70, '}');
    return {// What the program writes.
            R"({"descricao":"Orçamento 12","vias":2})", R"({"preco1":100,"taxa":14.5,"x":null,"y":true})",
            "{}", "[]", R"({"a":{"b":[1,{"c":false}]}})", R"("•••")",
            // Blanks, order and repetition.
            " \t\r\n{ \"b\" : [ 1 , -2 ] , \"a\" : null } \n", R"({"b":1,"a":2})", R"({"a":1,"a":2})",
            R"({"a":1,"b":2,"a":3})",
            // Numbers.
            "0", "-0", "-0.0", "42", "-42", "3.25", "1e3", "2E-2", "-1.5e+2", "0.1", "9223372036854775807",
            "-9223372036854775808", "18446744073709551615", "18446744073709551616", "-9223372036854775809",
            "123456789012345678901234567890.5", "5e-324", "1e-400", "1e400", "01", "-", "1.", ".5", "+1",
            "1e", "1e+", "-a",
            // Texts and escapes.
            R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u00e7\ud83d\ude00")", R"("\u0000")", R"("\ud800")", R"("\x")",
            "\"tab\there\"", "\"sem fim", "\"\\", "\"\xC3\xA7\"",
            // Literals and structure.
            "true", "false", "null", "tru", "nul", "truex", R"({"a" 1})", R"({"a":1,})", "[1,]", "[1 2]",
            R"({"a":1} x)", "{\"a\":1}}", "", "   ", "\xEF\xBB\xBF{\"a\":1}", R"({1:2})", "[", "{",
            // Deeper than the fast reader goes, and bytes that are not UTF-8.
            fundo_lista, fundo_objeto, "\"\xC3\x28\"", "{\"a\":\"\xFF\"}"};
}

}  // namespace

// The stored before and after texts read as the general parser reads them (valid UTF-8 first), whichever
// reader takes them: what the fast one takes, what it leaves to the general one, and what neither takes.
TEST(Alteracoes, InstantaneoLidoComoPeloLeitorGeral) {
    const std::vector<std::string> textos = textos_de_instantaneos();
    for (const auto& t : textos) {
        SCOPED_TRACE(t);
        json esperado = nullptr;
        // Bytes that are not UTF-8 must read as null, so the parser is not asked about them at
        // all.
        if (utf8_valido(t)) {
            // The last argument turns exceptions off: text that does not parse comes back as a
            // discarded value, which becomes the null that ler_instantaneo must return.
            esperado = json::parse(t, nullptr, false);
            if (esperado.is_discarded()) esperado = nullptr;
        }
        const json lido = ler_instantaneo(t);
        // Compared as text and by type because equality of json values is too loose: it holds 1
        // equal to 1.0, and a signed 5 equal to an unsigned 5. The text tells the first pair
        // apart, the types the second.
        EXPECT_EQ(lido.dump(), esperado.dump());
        EXPECT_EQ(tipos(lido), tipos(esperado));
    }
    EXPECT_EQ(ler_instantaneo(R"({"descricao":"Orçamento 12","vias":2})"),
              (json{{"descricao", "Orçamento 12"}, {"vias", 2}}));
    EXPECT_TRUE(ler_instantaneo("não é json").is_null());
}

// The rows written as text straight from the statement read back to the rows read as values, whatever before
// and after texts they hold; those the program wrote itself go in as they are.
TEST(Alteracoes, LinhasEscritasComoAsLidas) {
    teste::Instalacao inst;
    Pool& pool = inst.pool();
    const std::vector<std::string> textos = textos_de_instantaneos();
    // Pairing text i with the one at the mirrored position puts every text once in each column, so
    // a row often joins a valid snapshot with a broken one. Every third row is a setting, to pass
    // through both ways of labelling.
    for (size_t i = 0; i < textos.size(); ++i)
        pool.executar(
            "INSERT INTO auditoria (acao, entidade, registo_id, antes, depois) VALUES ('ALTERAR', ?, '1', ?, "
            "?)",
            std::string(i % 3 ? "artigos" : "config"), textos[i], textos[textos.size() - 1 - i]);
    const std::string sql = "SELECT * FROM auditoria ORDER BY id";
    auto c = pool.obter();
    auto st = c->preparar(sql);
    const json lidas = ler_linhas_auditoria(st);
    // A second statement for the same query, since reading the rows has used up the first.
    auto st2 = c->preparar(sql);
    const std::string escritas = escrever_linhas_auditoria(st2);
    ASSERT_EQ(lidas.size(), textos.size());
    // This parse throws if the written text is not valid JSON, so it also proves that no broken
    // snapshot was copied raw into the reply.
    const json relidas = json::parse(escritas);
    // Both sizes are asserted before the loop, which indexes the two arrays by the position of the
    // text.
    ASSERT_EQ(relidas.size(), textos.size());
    for (size_t i = 0; i < textos.size(); ++i) {
        SCOPED_TRACE(textos[i]);
        // The same text again: an integer stays an integer and a real a real (a text reply does not tell a
        // signed integer from an unsigned one, nor does the value's own text).
        EXPECT_EQ(relidas[i].dump(), lidas[i].dump());
    }
    // The snapshot must stand in the reply as an object, neither quoted as a string nor changed by
    // a round through the parser.
    EXPECT_NE(escritas.find(R"("antes":{"a":{"b":[1,{"c":false}]}},)"), std::string::npos);
}
