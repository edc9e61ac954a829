// Customers and suppliers through the method layer: the NIF form and rule, the checks of a save in their
// order, the columns a save writes or leaves, who may save which record, the search with its balances, the
// delete that falls back to deactivation, the NIF-in-use check and the open documents.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/entidades/entidades.hpp"
#include "services/entidades/nif.hpp"

using namespace vormali;
using teste::Instalacao;

namespace {

// The end of the refusal: it starts at the closing bracket because the tests put the opening words
// and the number itself in front.
constexpr const char* kNifInvalido =
    "). Em Angola o NIF tem 10 algarismos (empresas) ou é o n.º do BI: 9 algarismos, 2 letras e 3 algarismos "
    "(ex.: 001234567LA041).";
constexpr const char* kSemPermissao = "Sem permissão para esta operação.";
constexpr const char* kNaoEncontrado = "Registo não encontrado.";

// Tests save with guardar or erro and then read the row with linha, so they check what was written
// and not just what was answered. pool() also plants rows that a save would refuse, such as NIFs
// outside the rule, and switches records off without the service. Each test has its own
// Instalacao, which begins with one record, the final consumer.
class Entidades : public ::testing::Test {
  protected:
    void SetUp() override { teste::entrar(e(), teste::sessao_administrador()); }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    // One call covers both cases: without an id in params it creates, with one it updates, and
    // either way the result carries the record's id.
    int64_t guardar(json params) { return teste::chamar(e(), "entidades.guardar", params)["id"]; }
    std::string erro(json params) { return teste::erro_de(e(), "entidades.guardar", params); }
    json linha(int64_t id) { return *pool().linha("SELECT * FROM entidades WHERE id = ?", id); }
    int64_t contar(const std::string& sql) { return *pool().valor<int64_t>(sql); }

    Instalacao inst;
};

}  // namespace

// The list is bounded by what it shows: its page walks the index of the names' keys and stops at the limit;
// only the page's own rows are sorted, never every record.
TEST(EntidadesLista, APaginaPercorreAsChavesAteAoLimite) {
    Instalacao inst;
    // EXPLAIN QUERY PLAN returns SQLite's steps as text without running the query, so the test
    // needs no large table to judge the cost.
    const auto passos =
        teste::linhas_texto(*inst.pool().obter(), "EXPLAIN QUERY PLAN " + sql_pagina_entidades());
    // COVERING means that the index alone supplies the columns this step needs, without a visit to
    // the table; chave>? means that the walk starts from a given key.
    EXPECT_THAT(passos, testing::Contains(
                            testing::HasSubstr("o USING COVERING INDEX idx_entidades_ordem_chave (chave>?)")))
        << testing::PrintToString(passos);
    // SQLite reports a sort that no index can serve as a TEMP B-TREE step. One is expected, for
    // the rows of the page; a second would be a sort of something else.
    EXPECT_EQ(std::count_if(passos.begin(), passos.end(),
                            [](const std::string& p) { return p.find("TEMP B-TREE") != std::string::npos; }),
              1)
        << testing::PrintToString(passos);
}

TEST(EntidadesNif, NormalizarERegra) {
    struct Caso {
        std::string texto;
        std::string normalizado;
        bool valido;
    };
    // Accepted are ten digits, nine digits with two letters and three digits, and the placeholder
    // 999999999, although other nine-digit numbers fail. Length is not enough: 001234567L4041 has
    // 14 characters but a digit where the second letter goes, and 0012345678LA04 has a tenth digit
    // where the first letter goes. Upper-casing may lengthen the text, as ß becomes SS.
    const Caso casos[] = {
        {" 001234567-la041 ", "001234567LA041", true},
        {"50 00.12-34 56", "5000123456", true},
        {"\u00a0500012345\u30006\t", "5000123456", true},  // no-break and ideographic spaces
        {"999 999 999", "999999999", true},
        {" -. ", "", false},
        {"123456789", "123456789", false},
        {"12345678901", "12345678901", false},
        {"001234567L4041", "001234567L4041", false},
        {"0012345678LA04", "0012345678LA04", false},
        {"001234567ÇA041", "001234567ÇA041", false},
        {"５０００１２３４５６", "５０００１２３４５６", false},  // full-width digits are not digits here
        {"ß", "SS", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(normalizar_nif(c.texto), c.normalizado);
        EXPECT_EQ(nif_valido(c.normalizado), c.valido);
    }
    EXPECT_TRUE(nif_valido("  5000123456 "));
}

TEST_F(Entidades, NifGuardadoNormalizadoEValidadoSoEmAngola) {
    EXPECT_EQ(linha(guardar({{"nome", "Ana"}, {"nif", " 001234567-la041 "}}))["nif"], "001234567LA041");
    EXPECT_EQ(linha(guardar({{"nome", "Beta Lda"}, {"nif", "50.00-12 34 56"}}))["nif"], "5000123456");
    // No country is sent, so the record counts as Angolan and nine digits are refused; with PT the
    // same number is stored just below.
    EXPECT_EQ(erro({{"nome", "Carlos"}, {"nif", "123456789"}}),
              std::string("NIF inválido (123456789") + kNifInvalido);
    auto pt = linha(guardar({{"nome", "Luso"}, {"nif", "123456789"}, {"pais", " PT "}}));
    EXPECT_EQ(pt["nif"], "123456789");
    EXPECT_EQ(pt["pais"], "PT");
    // Blanks, hyphens and stops only: the placeholder, which any number of records share.
    EXPECT_EQ(linha(guardar({{"nome", "Sem NIF 1"}, {"nif", " - . "}}))["nif"], "999999999");
    EXPECT_EQ(linha(guardar({{"nome", "Sem NIF 2"}}))["nif"], "999999999");
    EXPECT_EQ(linha(guardar({{"nome", "Sem país"}}))["pais"], "AO");
    // Blanks around the code are dropped, as for PT above, but its case is not changed: pt is
    // refused here, while a delivery address stores it as PT.
    EXPECT_EQ(erro({{"nome", "X"}, {"pais", "pt"}}),
              "O país indica-se pelo código de 2 letras (ex.: AO, PT, ZA).");
    EXPECT_EQ(erro({{"nome", "X"}, {"pais", "PRT"}}),
              "O país indica-se pelo código de 2 letras (ex.: AO, PT, ZA).");
}

TEST_F(Entidades, PaisSoDaListaDoSaft) {
    // Codes of the SAF-T schema's list pass, the edge ones included; a code of two capitals off the list does
    // not, and nothing is written (one such code would make the period's file invalid).
    for (const char* pais : {"GB", "XK", "AD", "ZW"})
        EXPECT_EQ(linha(guardar({{"nome", std::string("Cliente ") + pais}, {"pais", pais}}))["pais"], pais);
    // Taken after the accepted codes, so that the same count at the end shows that none of the
    // refused ones was written.
    const int64_t antes = contar("SELECT COUNT(*) FROM entidades");
    // These have the form of a code, two capitals, and so get past the first check to the second,
    // which has its own message.
    for (const char* pais : {"UK", "EU", "AA", "ZZ"})
        EXPECT_EQ(erro({{"nome", "X"}, {"pais", pais}}),
                  std::string("O código de país ") + pais +
                      " não existe na lista ISO dos países (ex.: GB para o Reino Unido, US para os Estados "
                      "Unidos).")
            << pais;
    EXPECT_EQ(contar("SELECT COUNT(*) FROM entidades"), antes);
    // A record imported with such a code is saved again only with a code of the list.
    pool().executar("INSERT INTO entidades (id, nome, nif, pais) VALUES (60, 'Importada', '123', 'UK')");
    // The import is imitated by SQL, since a save would refuse UK. Sending back the stored values
    // does not help: unlike an old NIF, an old country is checked again.
    EXPECT_THAT(erro({{"id", 60}, {"nome", "Importada"}, {"nif", "123"}, {"pais", "UK"}}),
                ::testing::StartsWith("O código de país UK "));
    // The short NIF 123 is no obstacle here: it is the one already stored, and the rule on its
    // form is for Angola.
    EXPECT_EQ(linha(guardar({{"id", 60}, {"nome", "Importada"}, {"nif", "123"}, {"pais", "GB"}}))["pais"],
              "GB");
}

TEST_F(Entidades, NifRepetidoSoEntreActivas) {
    int64_t ana = guardar({{"nome", "Ana"}, {"nif", "5000123456"}});
    // The clash is looked for after normalising, so the hyphen does not hide it, and the message
    // quotes the normalised number.
    EXPECT_EQ(erro({{"nome", "Outra"}, {"nif", "5000-123456"}}),
              "O NIF 5000123456 já está registado para \"Ana\".");
    // The record itself does not clash with its own NIF.
    EXPECT_EQ(guardar({{"id", ana}, {"nome", "Ana Maria"}, {"nif", "5000123456"}}), ana);
    pool().executar("UPDATE entidades SET ativo = 0 WHERE id = ?", ana);
    EXPECT_GT(guardar({{"nome", "Outra"}, {"nif", "5000123456"}}), ana);
}

TEST_F(Entidades, NifAntigoForaDaRegraGuardaSeIgual) {
    pool().executar("INSERT INTO entidades (id, nome, nif) VALUES (50, 'Antiga', '12345')");
    // An unchanged NIF is let through although its form is outside the rule, which leaves the
    // record's other fields editable.
    EXPECT_EQ(guardar({{"id", 50}, {"nome", "Antiga"}, {"nif", "12345"}}), 50);
    EXPECT_EQ(erro({{"id", 50}, {"nome", "Antiga"}, {"nif", "123456"}}),
              std::string("NIF inválido (123456") + kNifInvalido);
    pool().executar("UPDATE entidades SET ativo = 0 WHERE id = 50");
    // With the old record inactive there is no clash in play, so this refusal comes from the form
    // alone: the exception belongs to the record that has the number, not to the number.
    EXPECT_EQ(erro({{"nome", "Nova"}, {"nif", "12345"}}), std::string("NIF inválido (12345") + kNifInvalido);
}

// The NIF of a record named by signed documents stays (those documents and their e-invoices carry it, and
// the SAF-T files name their buyer by the record); its other fields still change. A record without a NIF, or
// with the generic one, may receive one; unsigned documents hold nothing.
TEST_F(Entidades, NifDeFichaComDocumentosAssinadosNaoMuda) {
    const auto documento = [&](int64_t entidade, const std::string& tipo, bool assinado) {
        const int64_t id = teste::inserir_documento(pool(), {.tipo = tipo, .entidade_id = entidade});
        if (assinado) pool().executar("UPDATE documentos SET hash = 'H' WHERE id = ?", id);
    };
    const std::string recusa =
        " já está em documentos assinados desta ficha e não pode ser alterado. Para outro NIF, crie uma nova "
        "ficha de ";

    const int64_t kianda = guardar({{"nome", "Kianda Lda"}, {"nif", "5000123456"}});
    documento(kianda, "PP", false);
    // A PP without a hash does not hold the NIF, so it goes from 5000123456 to 5000123457. That is
    // why the refusals below quote the number ending in 7, and why the one ending in 6 counts as a
    // change.
    EXPECT_EQ(guardar({{"id", kianda}, {"nome", "Kianda Lda"}, {"nif", "5000123457"}}), kianda);
    documento(kianda, "FT", true);
    // A blank is no way out: it would be stored as the placeholder, which is a change like the
    // others.
    for (const char* nif : {"5000123456", "", "999999999"}) {
        EXPECT_EQ(erro({{"id", kianda}, {"nome", "Kianda Lda"}, {"nif", nif}}),
                  "O NIF 5000123457" + recusa + "cliente.")
            << nif;
    }
    // The same NIF however written, with a new name: saved, the name changed.
    EXPECT_EQ(guardar({{"id", kianda}, {"nome", "Kianda Comercial"}, {"nif", "5000-123 457"}}), kianda);
    EXPECT_EQ(linha(kianda)["nome"], "Kianda Comercial");
    EXPECT_EQ(linha(kianda)["nif"], "5000123457");

    const int64_t forn = guardar({{"tipo", "F"}, {"nome", "Importadora"}, {"nif", "5000777888"}});
    documento(forn, "AF", true);
    EXPECT_EQ(erro({{"id", forn}, {"tipo", "F"}, {"nome", "Importadora"}, {"nif", "5000777889"}}),
              "O NIF 5000777888" + recusa + "fornecedor.");

    // Without a NIF, or with the generic one, a record with signed documents receives its NIF.
    const int64_t generico = guardar({{"nome", "Balcão"}});
    // A save would store the placeholder in place of the empty NIF, so this record has to be
    // inserted by SQL.
    pool().executar("INSERT INTO entidades (id, nome, nif) VALUES (60, 'Sem NIF', '')");
    for (int64_t id : {generico, int64_t{60}}) {
        documento(id, "FR", true);
        // Adding the id gives ten digits and a different number for each record, 5417000160 for
        // record 60, so neither the form nor a repeated NIF can be what refuses the save.
        const std::string nif = std::to_string(5417000100 + id);
        EXPECT_EQ(guardar({{"id", id}, {"nome", "Com NIF"}, {"nif", nif}}), id);
        EXPECT_EQ(linha(id)["nif"], nif);
    }
}

// A supplier's purchases recorded here are unsigned, but the acquisitions file names them under the
// supplier's record: once it has one (of any type that file lists, cancelled or not), its NIF stays as a
// customer's does. An order or imported history holds nothing.
TEST_F(Entidades, NifDeFornecedorComComprasNaoMuda) {
    const std::string recusa =
        " já está em documentos de compra desta ficha e não pode ser alterado. Para outro NIF, crie uma nova "
        "ficha de fornecedor.";
    // Counted up before each use, so stored and attempted numbers all differ: the first round
    // stores 5000700001 and tries 5000700002, the second stores 5000700003. A refusal therefore
    // cannot come from a NIF in use elsewhere.
    int64_t nif = 5000700000;
    for (const char* tipo : {"FC", "VFR", "VNC", "VND"}) {
        const std::string antigo = std::to_string(++nif);
        const int64_t forn =
            guardar({{"tipo", "F"}, {"nome", std::string("Fornecedor ") + tipo}, {"nif", antigo}});
        teste::inserir_documento(pool(), {.tipo = tipo, .entidade_id = forn, .estado = "A"});
        // antigo was copied before this second increment, so the message is compared with the
        // stored number, not with the one tried.
        EXPECT_EQ(erro({{"id", forn}, {"tipo", "F"}, {"nome", "Outro nome"}, {"nif", std::to_string(++nif)}}),
                  "O NIF " + antigo + recusa)
            << tipo;
        // The same NIF, with another name: saved.
        EXPECT_EQ(guardar({{"id", forn}, {"tipo", "F"}, {"nome", "Outro nome"}, {"nif", antigo}}), forn);
    }
    const int64_t forn = guardar({{"tipo", "F"}, {"nome", "Armazenista"}, {"nif", "5000700100"}});
    teste::inserir_documento(pool(), {.tipo = "VNE", .entidade_id = forn});
    // FC is one of the types that hold the NIF in the loop above; being imported is what makes
    // this one not count.
    teste::inserir_documento(pool(), {.tipo = "FC", .entidade_id = forn, .importado = 1});
    EXPECT_EQ(guardar({{"id", forn}, {"tipo", "F"}, {"nome", "Armazenista"}, {"nif", "5000700101"}}), forn);
    EXPECT_EQ(linha(forn)["nif"], "5000700101");
}

TEST_F(Entidades, CamposPessoais) {
    // 110 plain letters and ten accented ones make 120 characters but 130 bytes in UTF-8, so this
    // text passes a limit of 120 characters and would fail one of 120 bytes.
    const std::string acentos120 = std::string(110, 'a') + "çãéíóúâêôà";
    int64_t id = guardar({{"nome", "Ana"},
                          {"pessoa_contacto", acentos120},
                          {"telefone2", " 923 "},
                          {"profissao", "Professora"},
                          {"sexo", " f "},
                          {"data_nascimento", " 1900-01-01 "}});
    auto l = linha(id);
    EXPECT_EQ(l["pessoa_contacto"], acentos120);
    EXPECT_EQ(l["telefone2"], "923");
    EXPECT_EQ(l["sexo"], "F");
    EXPECT_EQ(l["data_nascimento"], "1900-01-01");

    // Blanks clear a column; an absent field leaves it.
    guardar({{"id", id}, {"nome", "Ana"}, {"telefone2", "   "}, {"data_nascimento", hoje_iso()}});
    l = linha(id);
    EXPECT_TRUE(l["telefone2"].is_null());
    EXPECT_EQ(l["profissao"], "Professora");
    EXPECT_EQ(l["pessoa_contacto"], acentos120);
    // Today is still accepted, so both ends of the range, 1900-01-01 and today, belong to it.
    EXPECT_EQ(l["data_nascimento"], hoje_iso());

    struct Caso {
        json params;
        std::string erro;
    };
    // The messages for long texts name the column with its underscore as a space, hence pessoa
    // contacto. Dates fail in two ways: 31/12/1990 has the wrong form and 1990-02-30 is no day of
    // the calendar, while 1899-12-31 is a proper date out of range. Small letters are refused for
    // retencao, though sexo accepts them.
    const Caso casos[] = {
        {{{"pessoa_contacto", acentos120 + "x"}},
         "Texto demasiado longo em pessoa contacto (até 120 caracteres)."},
        {{{"documento_identificacao", std::string(41, '1')}},
         "Texto demasiado longo em documento identificacao (até 40 caracteres)."},
        {{{"nacionalidade", std::string(61, 'a')}},
         "Texto demasiado longo em nacionalidade (até 60 caracteres)."},
        {{{"data_nascimento", "1899-12-31"}}, "A data de nascimento tem de estar entre 1900 e hoje."},
        {{{"data_nascimento", "2999-01-01"}}, "A data de nascimento tem de estar entre 1900 e hoje."},
        {{{"data_nascimento", "31/12/1990"}}, "Data de nascimento inválida."},
        {{{"data_nascimento", "1990-02-30"}}, "Data de nascimento inválida."},
        {{{"sexo", "X"}}, "Sexo: M ou F."},
        // Earlier checks win over later ones: a long field and an empty name come before the final consumer.
        {{{"id", 1}, {"profissao", std::string(81, 'p')}},
         "Texto demasiado longo em profissao (até 80 caracteres)."},
        {{{"id", 1}, {"nome", "  "}}, "O nome é obrigatório."},
        {{{"id", 1}}, "O cliente \"Consumidor Final\" não pode ser alterado."},
        {{{"vendedor_id", 99}}, "O vendedor habitual não é um funcionário activo."},
        {{{"retencao", "ii"}}, "Retenção na fonte desconhecida: ii."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.params.dump());
        json p = c.params;
        // Fills in a name where the case has none, or the missing name could be reported in place
        // of the fault under test. The blank name stays, because contains looks for the field and
        // not its content. The case with just id 1 becomes valid in all but the record itself and
        // so reaches the final consumer's refusal.
        if (!p.contains("nome")) p["nome"] = "Ana";
        EXPECT_EQ(erro(p), c.erro);
    }
}

TEST_F(Entidades, ColunasPrincipaisReescritasEOpcionaisSoQuandoEnviadas) {
    pool().obter()->executar_lote(
        "INSERT INTO funcionarios (id, nome, ativo) VALUES (7, 'Vendedor', 1), (8, 'Saído', 0);");
    int64_t id = guardar({{"nome", " Fornecedor "},
                          {"tipo", "F"},
                          {"estado", "sim"},
                          {"endereco", " Rua 1 "},
                          {"limite_credito", 50000},
                          {"nivel_preco", 7},
                          {"observacoes", "  "},
                          {"retencao", " II "},
                          {"vendedor_id", 7},
                          {"profissao", "Comerciante"}});
    auto l = linha(id);
    EXPECT_EQ(l["nome"], "Fornecedor");
    EXPECT_EQ(l["tipo"], "F");
    EXPECT_EQ(l["estado"], 1);
    EXPECT_EQ(l["endereco"], " Rua 1 ");  // as sent
    // Price levels are held between 1 and 4 without an error: 7 becomes 4 here, and 0 becomes 1 in
    // the update below.
    EXPECT_EQ(l["nivel_preco"], 4);
    EXPECT_TRUE(l["observacoes"].is_null());
    EXPECT_EQ(l["retencao"], "II");
    EXPECT_EQ(l["vendedor_id"], 7);

    // This update leaves out fields of two kinds. The main columns are rewritten from what is
    // sent, so the missing estado, endereco and limite_credito fall back to 0, NULL and 0; the
    // optional retencao, vendedor_id and profissao keep their values. A caller that changes one
    // field must therefore send the main ones again.
    guardar({{"id", id}, {"nome", "Fornecedor"}, {"tipo", "F"}, {"nivel_preco", 0}});
    l = linha(id);
    EXPECT_EQ(l["estado"], 0);
    EXPECT_TRUE(l["endereco"].is_null());
    EXPECT_EQ(l["limite_credito"], 0);
    EXPECT_EQ(l["nivel_preco"], 1);
    EXPECT_EQ(l["retencao"], "II");
    EXPECT_EQ(l["vendedor_id"], 7);
    EXPECT_EQ(l["profissao"], "Comerciante");

    EXPECT_EQ(erro({{"id", id}, {"nome", "Fornecedor"}, {"tipo", "F"}, {"vendedor_id", 8}}),
              "O vendedor habitual não é um funcionário activo.");
    // Zero and the empty text are ways to clear these optional columns, since leaving them out
    // keeps them.
    guardar({{"id", id}, {"nome", "Fornecedor"}, {"tipo", "F"}, {"vendedor_id", 0}, {"retencao", ""}});
    l = linha(id);
    EXPECT_TRUE(l["vendedor_id"].is_null());
    EXPECT_TRUE(l["retencao"].is_null());

    // An update without a type makes the record a customer.
    guardar({{"id", id}, {"nome", "Fornecedor"}});
    EXPECT_EQ(linha(id)["tipo"], "C");
}

TEST_F(Entidades, TipoSoCFOuA) {
    // The letter must match exactly: unlike the country and the sex, it is not trimmed, and an
    // empty type is an error, whereas a missing one means customer.
    for (const char* tipo : {"X", "c", " C", ""}) {
        SCOPED_TRACE(tipo);
        EXPECT_EQ(erro({{"nome", "Ana"}, {"tipo", tipo}}), "O tipo da ficha tem de ser C, F ou A.");
    }
    EXPECT_EQ(contar("SELECT COUNT(*) FROM entidades"), 1);
    EXPECT_EQ(linha(guardar({{"nome", "Ambos"}, {"tipo", "A"}}))["tipo"], "A");
}

TEST_F(Entidades, AlteracaoDeFichaInexistenteNaoResponde) {
    // An id of 0 is still an id: it is answered as not found and does not mean a new record.
    for (int64_t id : {0, 999}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(erro({{"id", id}, {"nome", "Fantasma"}}), kNaoEncontrado);
    }
    EXPECT_EQ(contar("SELECT COUNT(*) FROM entidades"), 1);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria WHERE entidade = 'entidades'"), 0);
}

TEST_F(Entidades, PermissaoDoTipoEnviadoEDoGuardado) {
    int64_t cliente = guardar({{"nome", "Cliente"}});
    int64_t fornecedor = guardar({{"nome", "Fornecedor"}, {"tipo", "F"}});
    int64_t ambos = guardar({{"nome", "Ambos"}, {"tipo", "A"}});

    teste::entrar(e(), teste::sessao_teste({"clientes"}));
    EXPECT_EQ(guardar({{"id", cliente}, {"nome", "Cliente 2"}}), cliente);
    // The type sent, C, is within this session's permission; the stored F or A is not. Both are
    // checked, or a session for customers could take over a supplier's record by sending another
    // type.
    for (int64_t id : {fornecedor, ambos}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(erro({{"id", id}, {"nome", "Agora cliente"}, {"tipo", "C"}}), kSemPermissao);
    }
    EXPECT_EQ(erro({{"nome", "Novo"}, {"tipo", "F"}}), kSemPermissao);
    EXPECT_EQ(erro({{"nome", "Novo"}, {"tipo", "A"}}), kSemPermissao);
    EXPECT_EQ(linha(fornecedor)["tipo"], "F");

    teste::entrar(e(), teste::sessao_teste({"fornecedores"}));
    EXPECT_EQ(erro({{"id", cliente}, {"nome", "Agora fornecedor"}, {"tipo", "F"}}), kSemPermissao);
    EXPECT_EQ(guardar({{"id", fornecedor}, {"nome", "Fornecedor 2"}, {"tipo", "F"}}), fornecedor);

    teste::sair(e());
    EXPECT_EQ(erro({{"nome", "Novo"}}), "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(Entidades, FalhaANoMeioDaGravacaoNaoDeixaNada) {
    int64_t id = guardar({{"nome", "Ana"}, {"nif", "5000123456"}});
    // A refusal of the last column update, after the main columns were written.
    pool().obter()->executar_lote(
        "CREATE TRIGGER teste_recusa_sexo BEFORE UPDATE OF sexo ON entidades BEGIN SELECT RAISE(ABORT, "
        "'recusado'); "
        "END;");
    // sexo has to be sent, as an update that does not touch the column would not fire the trigger.
    // The new name and NIF have been written by then, so finding the old ones below shows that the
    // whole save was undone.
    EXPECT_THAT(erro({{"id", id}, {"nome", "Ana Maria"}, {"nif", "5000654321"}, {"sexo", "F"}}),
                ::testing::HasSubstr("recusado"));
    auto l = linha(id);
    EXPECT_EQ(l["nome"], "Ana");
    EXPECT_EQ(l["nif"], "5000123456");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria WHERE entidade = 'entidades' AND acao = 'ALTERAR'"), 0);
}

TEST_F(Entidades, GuardarDeixaRegistoDeAuditoria) {
    int64_t id = guardar({{"nome", "Ana"}});
    guardar({{"id", id}, {"nome", "Ana Maria"}});
    auto linhas = pool().linhas(
        "SELECT acao, registo_id, detalhe, selo IS NOT NULL AS selada FROM auditoria WHERE entidade = "
        "'entidades' "
        "ORDER BY id");
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0]["acao"], "CRIAR");
    EXPECT_EQ(linhas[0]["registo_id"], std::to_string(id));
    EXPECT_EQ(linhas[1]["acao"], "ALTERAR");
    EXPECT_THAT(linhas[1]["detalhe"].get<std::string>(), ::testing::HasSubstr("nome"));
    EXPECT_EQ(linhas[1]["selada"], 1);
}

TEST_F(Entidades, ListarObterEPendentes) {
    int64_t ana = guardar({{"nome", "Ana"}, {"telefone", "923 456 789"}});
    int64_t beta = guardar({{"nome", "Beta"}, {"tipo", "F"}});
    int64_t ambos = guardar({{"nome", "Ambos"}, {"tipo", "A"}, {"email", "geral@ambos.ao"}});
    int64_t zeta = guardar({{"nome", "Zeta"}});
    pool().executar("UPDATE entidades SET ativo = 0 WHERE id = ?", zeta);

    auto d1 = teste::inserir_documento(
        pool(), {.entidade_id = ana, .total = 10000, .valor_pendente = 6000, .data_emissao = "2026-03-02"});
    // Inserted second but dated a day earlier, to tell an order by date from an order by id.
    auto d2 = teste::inserir_documento(pool(), {.entidade_id = ana,
                                                .total = 5000,
                                                .valor_pendente = 5000,
                                                .data_emissao = "2026-03-01",
                                                .data_vencimento = "2026-04-01"});
    teste::inserir_documento(pool(),
                             {.tipo = "NC", .entidade_id = ana, .total = 2000, .credito_disponivel = 1500});
    teste::inserir_documento(pool(),
                             {.entidade_id = ana, .estado = "A", .total = 900, .valor_pendente = 900});
    teste::inserir_documento(pool(), {.entidade_id = ana, .total = 700});

    auto nomes = [&](const json& params) {
        return teste::coluna(teste::chamar(e(), "entidades.listar", params), "nome");
    };
    using ::testing::ElementsAre;
    EXPECT_THAT(nomes(nullptr), ElementsAre("Consumidor Final", "Ambos", "Ana", "Beta"));
    // A record of type A belongs to both lists.
    EXPECT_THAT(nomes({{"tipo", "F"}}), ElementsAre("Ambos", "Beta"));
    EXPECT_THAT(nomes({{"tipo", "C"}}), ElementsAre("Consumidor Final", "Ambos", "Ana"));
    EXPECT_THAT(nomes({{"q", " 456 "}}), ElementsAre("Ana"));
    EXPECT_THAT(nomes({{"q", "GERAL@"}}), ElementsAre("Ambos"));
    // inativos adds the inactive records to the active ones and does not replace them; the term
    // may fall in the middle of a name.
    EXPECT_THAT(nomes({{"inativos", true}, {"q", "eta"}}), ElementsAre("Beta", "Zeta"));
    // Accented names among their own letters.
    guardar({{"nome", "Óscar"}});
    guardar({{"nome", "Álvaro"}});
    EXPECT_THAT(nomes(nullptr), ElementsAre("Consumidor Final", "Álvaro", "Ambos", "Ana", "Beta", "Óscar"));

    // Names written outside the program (no key yet) in their place; inactive ones after the active.
    pool().executar("INSERT INTO entidades (nome, tipo) VALUES ('Amélia', 'C'), ('Ágata', 'C')");
    pool().executar("UPDATE entidades SET nome = 'Alfa', ativo = 0 WHERE nome = 'Óscar'");
    EXPECT_THAT(nomes(nullptr),
                ElementsAre("Consumidor Final", "Ágata", "Álvaro", "Ambos", "Amélia", "Ana", "Beta"));
    // Beta is left out by its type F. Alfa would come before Ambos by letter, but the inactive
    // records form a second run after the active ones, sorted by themselves.
    EXPECT_THAT(nomes({{"inativos", true}, {"tipo", "C"}}),
                ElementsAre("Consumidor Final", "Ágata", "Álvaro", "Ambos", "Amélia", "Ana", "Alfa", "Zeta"));

    auto r = teste::chamar(e(), "entidades.obter", {{"id", ana}});
    // The pending amounts of the two open documents less the unused credit, 9500. The 900 of the
    // cancelled document and the 700 of the one inserted without a pending amount are left out.
    EXPECT_EQ(r["saldo"], 6000 + 5000 - 1500);
    EXPECT_EQ(r["credito"], 1500);
    EXPECT_EQ(r["telefone"], "923 456 789");
    // An inactive record can still be opened by its id, though the list hides it by default.
    EXPECT_EQ(teste::chamar(e(), "entidades.obter", {{"id", zeta}})["ativo"], 0);
    EXPECT_EQ(teste::erro_de(e(), "entidades.obter", {{"id", 999}}), kNaoEncontrado);
    EXPECT_EQ(teste::chamar(e(), "entidades.obter", {{"id", beta}})["saldo"], 0);
    EXPECT_EQ(teste::chamar(e(), "entidades.obter", {{"id", ambos}})["credito"], 0);

    auto pendentes = teste::chamar(e(), "entidades.pendentes", {{"id", ana}});
    ASSERT_EQ(pendentes.size(), 2u);
    // The document of 1 March comes before that of 2 March. The credit note and the cancelled
    // document are not among the two.
    EXPECT_EQ(pendentes[0]["id"], d2);
    EXPECT_EQ(pendentes[0]["data_vencimento"], "2026-04-01");
    EXPECT_EQ(pendentes[1]["id"], d1);
    EXPECT_EQ(pendentes[1]["valor_pendente"], 6000);
    // Fixes the number of fields in a row: adding one to the answer means changing this line.
    EXPECT_EQ(pendentes[1].size(), 7u);

    teste::sair(e());
    for (const char* m : {"entidades.listar", "entidades.obter", "entidades.pendentes", "entidades.nifUsado"})
        EXPECT_EQ(teste::erro_de(e(), m, {{"id", ana}, {"nif", "1"}}),
                  "Sessão inválida. Inicie sessão novamente.")
            << m;
}

TEST_F(Entidades, NifUsado) {
    int64_t ana = guardar({{"nome", "Ana"}, {"nif", "5000123456"}});
    int64_t velha = guardar({{"nome", "Velha"}, {"nif", "5000999999"}});
    pool().executar("UPDATE entidades SET ativo = 0 WHERE id = ?", velha);
    auto usado = [&](json p) { return teste::chamar(e(), "entidades.nifUsado", p); };
    EXPECT_EQ(usado({{"nif", " 5000-123.456 "}}), (json{{"id", ana}, {"nome", "Ana"}}));
    // Leaving out the record with the given id lets its own NIF be checked during an edit without
    // the record finding itself.
    EXPECT_TRUE(usado({{"nif", "5000123456"}, {"id", ana}}).is_null());
    EXPECT_TRUE(usado({{"nif", "9 9 9 9 9 9 9 9 9"}}).is_null());
    EXPECT_TRUE(usado({{"nif", ""}}).is_null());
    // Velha has this NIF but is inactive, which agrees with the save, where an inactive record's
    // NIF may be used again.
    EXPECT_TRUE(usado({{"nif", "5000999999"}}).is_null());
}

TEST_F(Entidades, EliminarOuDesactivar) {
    // Three outcomes are prepared: a record with nothing but an address, one with a document and
    // one with loyalty points. The first and third get an address, to show when addresses go and
    // when they stay.
    int64_t livre = guardar({{"nome", "Livre"}});
    teste::chamar(e(), "entidades.enderecoGuardar",
                  {{"entidade_id", livre}, {"descricao", "Casa"}, {"endereco", "R"}});
    int64_t com_doc = guardar({{"nome", "Com documento"}});
    teste::inserir_documento(pool(), {.entidade_id = com_doc, .estado = "A"});
    int64_t com_pontos = guardar({{"nome", "Com pontos"}});
    teste::chamar(e(), "entidades.enderecoGuardar",
                  {{"entidade_id", com_pontos}, {"descricao", "Casa"}, {"endereco", "R"}});
    pool().executar(
        "INSERT INTO fidelizacao_movimentos (entidade_id, data_hora, tipo, pontos) VALUES (?, "
        "'2026-01-01T00:00:00', "
        "'AJUSTE', 5)",
        com_pontos);

    EXPECT_EQ(teste::chamar(e(), "entidades.eliminar", {{"id", livre}}), (json{{"eliminado", true}}));
    EXPECT_EQ(contar("SELECT COUNT(*) FROM entidade_enderecos WHERE entidade_id = " + std::to_string(livre)),
              0);
    EXPECT_EQ(teste::chamar(e(), "entidades.eliminar", {{"id", com_doc}}),
              (json{{"eliminado", false}, {"desactivado", true}, {"documentos", 1}}));
    EXPECT_EQ(linha(com_doc)["ativo"], 0);
    // Other rows refer to it: the refusal says which, and the record and its addresses stay.
    EXPECT_EQ(
        teste::erro_de(e(), "entidades.eliminar", {{"id", com_pontos}}),
        "Não é possível eliminar «Com pontos»: tem movimentos de pontos de fidelização. Desactive-o em vez "
        "de o eliminar.");
    EXPECT_EQ(
        contar("SELECT COUNT(*) FROM entidade_enderecos WHERE entidade_id = " + std::to_string(com_pontos)),
        1);
    const int64_t com_movimento = guardar({{"nome", "Com movimento"}});
    // The treasury row below names user 1 and account 9, so both are put in place first; OR IGNORE
    // leaves user 1 alone if there already is one.
    pool().executar(
        "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'Ana', 'ana', 'x')");
    pool().executar("INSERT INTO contas (id, descricao) VALUES (9, 'Caixa')");
    pool().executar(
        "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, entidade_id, "
        "utilizador_id) VALUES ('2026-03-10', '2026-03-10T10:00:00', 9, 'ENTRADA', 100, 'Adiantamento', ?, "
        "1)",
        com_movimento);
    EXPECT_EQ(
        teste::erro_de(e(), "entidades.eliminar", {{"id", com_movimento}}),
        "Não é possível eliminar «Com movimento»: tem movimentos de tesouraria. Desactive-o em vez de o "
        "eliminar.");
    pool().executar(
        "INSERT INTO fidelizacao_movimentos (entidade_id, data_hora, tipo, pontos) VALUES (?, "
        "'2026-01-01T00:00:00', 'AJUSTE', 5)",
        com_movimento);
    EXPECT_THAT(
        teste::erro_de(e(), "entidades.eliminar", {{"id", com_movimento}}),
        ::testing::HasSubstr(": tem movimentos de tesouraria e movimentos de pontos de fidelização. "));
    // Unlike a document, these rows lead to a refusal and not to a deactivation, so the record is
    // still active.
    EXPECT_EQ(linha(com_movimento)["ativo"], 1);
    EXPECT_EQ(teste::erro_de(e(), "entidades.eliminar", {{"id", 999}}), kNaoEncontrado);

    auto acoes = pool().linhas(
        "SELECT acao FROM auditoria WHERE entidade = 'entidades' AND acao <> 'CRIAR' ORDER BY id");
    // Six calls so far but two rows: the refused ones leave nothing in the audit.
    EXPECT_EQ(acoes, (json{{{"acao", "ELIMINAR"}}, {{"acao", "DESACTIVAR"}}}));

    int64_t fornecedor = guardar({{"nome", "Fornecedor"}, {"tipo", "F"}});
    teste::entrar(e(), teste::sessao_teste({"clientes"}));
    // The call sends just an id, so the permission asked for is that of the stored type.
    EXPECT_EQ(teste::erro_de(e(), "entidades.eliminar", {{"id", fornecedor}}), kSemPermissao);

    // Without a session: record 1 is refused by its own message; other ids, existing or not, look alike.
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "entidades.eliminar", {{"id", 1}}),
              "O cliente \"Consumidor Final\" não pode ser eliminado nem desactivado.");
    for (int64_t id : {fornecedor, int64_t{999}})
        EXPECT_EQ(teste::erro_de(e(), "entidades.eliminar", {{"id", id}}),
                  "Sessão inválida. Inicie sessão novamente.");
}
