// The documents list through its indexes gives what the plain query gives: the same rows in the same order
// for search texts that look like numbers (found through the index of numbers) and for the others, alone
// and with the filters that choose which index leads the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apoio/documentos_inseridos.hpp"
#include "apoio/linhas.hpp"
#include "core/db.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/documentos/pesquisa_numero.hpp"

using namespace vormali;

namespace {

struct Doc {
    const char* numero;
    const char* tipo;
    const char* data_emissao;
    const char* data_hora;
    int64_t entidade;
    const char* nome;
    const char* nif;
    const char* externo;  // nullptr: none
    const char* estado;
    int importado;
};

// Numbers of several shapes (a longer type ending like a shorter one, a series in small letters, imported
// numbers with two "/" and without any, letters beyond ASCII), names, tax numbers and supplier's numbers
// holding a number, and documents whose moment of issue is not on their date of issue (manual and imported
// ones), the list's order not following their ids.
const Doc kDocs[] = {
    {"FR H/1", "FR", "2026-03-01", "2026-03-01T09:00:00", 1, "Consumidor Final", "999999999", nullptr, "N",
     0},
    {"FR H/12", "FR", "2026-03-02", "2026-03-02T09:00:00", 2, "Maria Kiala", "5000000002", nullptr, "N", 0},
    {"FR H/120", "FR", "2026-03-03", "2026-03-03T09:00:00", 1, "Consumidor Final", "999999999", nullptr, "A",
     0},
    {"FR h/13", "FR", "2026-03-04", "2026-03-04T09:00:00", 2, "Maria Kiala", "5000000002", nullptr, "N", 0},
    {"VFR H/12", "VFR", "2026-03-05", "2026-03-05T09:00:00", 3, "Fornecedor Lda", "5000000003", "FT A/77",
     "N", 0},
    {"FT H/12", "FT", "2026-02-10", "2026-03-06T09:00:00", 2, "Maria Kiala", "5000000002", nullptr, "N", 0},
    {"FR HX/12", "FR", "2026-03-07", "2026-03-07T09:00:00", 1, "Loja FR H/12 e Filhos", "999999999", nullptr,
     "N", 0},
    {"NC H/1299", "NC", "2026-03-08", "2026-03-08T09:00:00", 2, "Maria Kiala", "5000000002", nullptr, "F", 0},
    {"FT 2023/5/7", "FT", "2026-03-10", "2023-05-07T10:00:00", 2, "Maria Kiala", "5000000002", nullptr, "N",
     1},
    {"FT2023-12", "FT", "2023-05-08", "2023-05-08T10:00:00", 1, "Consumidor Final", "999999999", nullptr, "N",
     1},
    {"FR H12", "FR", "2023-05-09", "2023-05-09T10:00:00", 1, "Consumidor Final", "999999999", nullptr, "N",
     1},
    {"ÁG H/1", "FT", "2023-05-10", "2023-05-10T10:00:00", 2, "Maria Kiala", "5000000002", nullptr, "A", 1},
    {"FC F/3", "FC", "2026-03-09", "2026-03-09T09:00:00", 3, "Fornecedor Lda", "5000000003", "FR H/12", "N",
     0},
    {"RC A/1", "RC", "2026-03-09", "2026-03-09T09:00:00", 2, "Maria Kiala", "NIF/FR H/1", nullptr, "N", 0},
    {"FR H/2", "FR", "2026-03-09", "2026-03-09T09:00:00", 1, "Consumidor Final", "999999999", nullptr, "N",
     0},
};

class ListaDocumentos : public teste::EmissaoTeste {
  protected:
    void SetUp() override {
        teste::EmissaoTeste::SetUp();
        teste::inserir_documento(pool(), {.numero_doc = "GT T/1"});  // user 1 and a document of no match
        cliente("Maria Kiala");
        cliente("Fornecedor Lda");
        for (const Doc& d : kDocs)
            pool().executar(
                "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
                "entidade_id, entidade_nome, entidade_nif, doc_externo, utilizador_id, estado, importado) "
                "VALUES (?, 'S', (SELECT COUNT(*) + 1 FROM documentos), ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
                d.tipo, d.numero, d.data_emissao, d.data_hora, d.entidade, d.nome, d.nif,
                d.externo ? std::optional<std::string>(d.externo) : std::nullopt, d.estado, d.importado);
    }

    std::vector<int64_t> ids(const json& linhas) {
        std::vector<int64_t> r;
        for (const json& l : linhas)
            r.push_back(l["id"].get<int64_t>());
        return r;
    }

    // The list as the plain query gives it, every filter a condition on the rows as they are.
    std::vector<int64_t> pela_consulta_simples(const json& f) {
        std::string sql =
            "SELECT d.id FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo WHERE 1 = 1";
        std::vector<json> v;
        auto texto = [&](const char* chave, const char* condicao) {
            if (f.contains(chave)) {
                sql += condicao;
                v.push_back(f[chave]);
            }
        };
        texto("tipo", " AND d.tipo_codigo = ?");
        texto("classe", " AND t.classe = ?");
        texto("de", " AND d.data_emissao >= ?");
        texto("ate", " AND d.data_emissao <= ?");
        if (f.contains("q")) {
            sql +=
                " AND (d.numero_doc LIKE ? OR d.entidade_nome LIKE ? OR d.entidade_nif LIKE ? OR "
                "IFNULL(d.doc_externo, '') LIKE ?)";
            for (int i = 0; i < 4; ++i)
                v.push_back("%" + f["q"].get<std::string>() + "%");
        }
        texto("entidade_id", " AND d.entidade_id = ?");
        texto("estado", " AND d.estado = ?");
        texto("grupo", " AND t.grupo = ?");
        sql += " ORDER BY d.data_hora DESC, d.id DESC LIMIT ?";
        v.push_back(f.value("limite", 1000));
        auto c = pool().obter();
        auto st = c->preparar(sql);
        for (size_t i = 0; i < v.size(); ++i)
            st.ligar(static_cast<int>(i + 1), v[i]);
        std::vector<int64_t> r;
        while (st.passo())
            r.push_back(st.inteiro(0));
        return r;
    }
};

}  // namespace

TEST_F(ListaDocumentos, ProcuraDeNumerosDaOQueAConsultaSimplesDa) {
    const char* textos[] = {
        "FR H/12", "fr h/12", "R H/12",      "H/12",   "/12",    "H/",       "FR H/",    "FR H/1",
        "2023/5",  "5/7",     "FT 2023/5/7", "H/1299", "FT A/7", "ág h/1",   "ÁG h/1",   "H/99",
        "FR%H/1",  "F_ H/1",  "FR H/1a",     "Filhos", "FR H12", " fr h/1 ", "NIF/FR H", "/",
    };
    const json filtros[] = {
        json::object(),
        {{"tipo", "FR"}},
        {{"entidade_id", 2}},
        {{"estado", "A"}},
        {{"estado", "N"}, {"limite", 2}},
        {{"de", "2026-03-01"}, {"ate", "2026-03-08"}},
        {{"tipo", "FT"}, {"entidade_id", 2}, {"de", "2023-01-01"}},
        {{"grupo", "COMPRAS"}},
    };
    for (const char* texto : textos)
        for (json f : filtros) {
            f["q"] = texto;
            json aparado = f;
            aparado["q"] = aparar(texto);
            EXPECT_EQ(ids(teste::chamar(e(), "documentos.listar", f)), pela_consulta_simples(aparado))
                << f.dump();
        }
    // The number is found where a number, a name and a supplier's number hold it.
    EXPECT_EQ(teste::coluna(teste::chamar(e(), "documentos.listar", {{"q", "fr h/12"}}), "numero_doc"),
              (std::vector<std::string>{"FC F/3", "FR HX/12", "VFR H/12", "FR H/120", "FR H/12"}));
}

// The filters that lead the walk through their own index, with a period that holds documents whose moment
// of issue falls outside it (and the other way round): the rows and their order are those of the plain query.
TEST_F(ListaDocumentos, FiltrosPorIndiceDaoOQueAConsultaSimplesDa) {
    const json filtros[] = {
        json::object(),
        {{"de", "2026-03-01"}},
        {{"de", "2026-02-01"}, {"ate", "2026-02-28"}},
        {{"entidade_id", 1}, {"de", "2026-03-01"}},
        {{"entidade_id", 2}, {"estado", "N"}, {"limite", 3}},
        {{"tipo", "FR"}, {"de", "2026-03-02"}, {"ate", "2026-03-08"}},
        {{"tipo", "FT"}},
        {{"estado", "A"}, {"de", "2023-01-01"}},
        {{"estado", "F"}, {"tipo", "NC"}},
        {{"estado", "N"}, {"grupo", "VENDAS"}, {"limite", 4}},
        {{"estado", "X"}},
        {{"entidade_id", 2}, {"tipo", "FT"}, {"estado", "N"}, {"de", "2023-05-01"}, {"ate", "2026-03-10"}},
        // A period whose days hold documents issued at another moment, before and after it, and moments
        // on its days of documents dated outside it; bounds that name no day of the calendar.
        {{"de", "2026-03-10"}, {"ate", "2026-03-10"}},
        {{"ate", "2026-02-10"}},
        {{"de", "2026-03-09"}},
        {{"de", "2023-05-08"}, {"ate", "2023-05-09"}},
        {{"de", "2026-02-30"}, {"ate", "2026-02-31"}},
        {{"de", "2026-03"}, {"ate", "2026-03-0"}},
        {{"ate", "9999-12-31"}},
        // A group walked through its types' indexes, merged in the list's order, alone and with the other
        // filters; a class that narrows its types; a group or class that has no type.
        {{"grupo", "VENDAS"}},
        {{"grupo", "VENDAS"}, {"limite", 3}},
        {{"grupo", "VENDAS"}, {"de", "2026-03-02"}, {"ate", "2026-03-09"}},
        {{"grupo", "VENDAS"}, {"estado", "N"}, {"de", "2026-02-01"}},
        {{"grupo", "VENDAS"}, {"classe", "VENDA"}},
        {{"grupo", "COMPRAS"}, {"de", "2026-03-01"}},
        {{"grupo", "STOCK"}},
        {{"grupo", "NENHUM"}},
        {{"grupo", "VENDAS"}, {"classe", "NENHUMA"}},
        {{"grupo", "VENDAS"}, {"estado", "A"}},
        {{"grupo", "VENDAS"}, {"entidade_id", 2}, {"de", "2026-01-01"}},
        {{"grupo", "VENDAS"}, {"limite", -1}},
        {{"grupo", "VENDAS"}, {"limite", 0}},
    };
    for (const json& f : filtros)
        EXPECT_EQ(ids(teste::chamar(e(), "documentos.listar", f)), pela_consulta_simples(f)) << f.dump();
}

// The starts of numbers are found past numbers without a "/" and in any letter case, and a start is taken
// when it ends like the text's part before its "/".
TEST_F(ListaDocumentos, IntervalosDosNumerosProcurados) {
    auto c = pool().obter();
    struct Caso {
        const char* texto;
        std::vector<std::pair<std::string, std::string>> esperado;
    } casos[] = {
        {"fr h/12", {{"FR H/12", "FR H/13"}, {"FR h/12", "FR h/13"}, {"VFR H/12", "VFR H/13"}}},
        {"2023/", {{"FT 2023/", "FT 20230"}}},
        {"a/", {{"FT A/", "FT A0"}, {"RC A/", "RC A0"}}},
        {"ÁG H/1", {{"ÁG H/1", "ÁG H/2"}}},
        {"ág h/1", {}},
    };
    c->executar(
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_nome, entidade_nif, utilizador_id) VALUES ('FT', 'A', 1, 'FT A/1', '2026-01-01', "
        "'2026-01-01T10:00:00', 'x', 'y', 1)");
    for (const Caso& k : casos) {
        const auto n = ler_numero_procurado(k.texto);
        ASSERT_TRUE(n) << k.texto;
        const auto intervalos = intervalos_numero(*c, *n);
        ASSERT_TRUE(intervalos) << k.texto;
        EXPECT_EQ(*intervalos, k.esperado) << k.texto;
    }
    for (const char* texto : {"FR H", "FR%H/1", "F_ H/1", "FR H/1a", "FR H/1/2"})
        EXPECT_FALSE(ler_numero_procurado(texto)) << texto;
}

namespace {

// A shop of 30,000 documents over the 600 days up to today, 50 a day, mostly invoice-receipts of the series
// "FR H", one in a hundred a purchase and one in fifty a credit note, one in three to "Consumidor Final":
// what a list costs is counted in the operations the database's virtual machine runs for it, which the
// machine's load does not change.
class ListaDocumentosLonga : public teste::EmissaoTeste {
  protected:
    void SetUp() override {
        teste::EmissaoTeste::SetUp();
        pool().executar(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000),
     d AS (SELECT i, CASE WHEN i % 100 = 7 THEN 'FC' WHEN i % 50 = 0 THEN 'NC' ELSE 'FR' END AS t,
                  date('now', 'localtime', '-' || ((30000 - i) / 50) || ' day') AS dia FROM n)
INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, entidade_id,
                        entidade_nome, entidade_nif, utilizador_id, armazem_id, estado, total_liquido, total_iva,
                        total)
SELECT t, 'H', i, t || ' H/' || i, dia, dia || printf('T%02d:%02d:00', 8 + (i % 50) / 6, i % 60), 1,
       CASE WHEN i % 3 = 0 THEN 'Consumidor Final' ELSE 'Cliente ' || (i % 700) END, '999999999', 1, 1, 'N',
       1000, 140, 1140
  FROM d
)sql");
    }

    // The operations the call runs (the fewer of two calls, so that nothing else the installation reads at
    // the same moment counts), and the list's rows.
    std::pair<uint64_t, size_t> passos(json f) {
        uint64_t menos = UINT64_MAX;
        size_t linhas = 0;
        for (int i = 0; i < 2; ++i) {
            const uint64_t antes = pool().passos();
            linhas = teste::chamar(e(), "documentos.listar", f).size();
            menos = std::min(menos, pool().passos() - antes);
        }
        return {menos, linhas};
    }
};

}  // namespace

// The screen's lists over its 30 days that find few rows walk the period, not the shop's history: a group
// (the purchases, the stock) only its types' documents of the period, less work than the plain list of the
// 1,000 newest; a name that is nowhere every document of the period (1,550 here), which is not twice the
// plain list's work. A search for a whole series ("FR H/", what a cashier types before the number) walks the
// list's own order and stops at its limit: at most twice the plain list, also with the credit-note origin
// picker's filters.
TEST_F(ListaDocumentosLonga, ListasDoPeriodoENumeroDeSerieNaoPercorremAHistoria) {
    const auto [lista, linhas_lista] = passos(json::object());
    ASSERT_EQ(linhas_lista, 1000u);
    const std::string de = *pool().valor<std::string>("SELECT date('now', 'localtime', '-30 day')");
    const std::string ate = *pool().valor<std::string>("SELECT date('now', 'localtime')");
    struct Caso {
        const char* nome;
        json filtro;
        size_t linhas;
        uint64_t vezes_lista;  // the most work, in plain lists
    } casos[] = {
        {"Área: Compras", {{"de", de}, {"ate", ate}, {"grupo", "COMPRAS"}}, 15, 1},
        {"Área: Stock", {{"de", de}, {"ate", ate}, {"grupo", "STOCK"}}, 0, 1},
        {"um nome que não existe", {{"de", de}, {"ate", ate}, {"q", "Maria"}}, 0, 2},
        {"a série inteira", {{"q", "FR H/"}}, 1000, 2},
        {"a série na origem da nota de crédito",
         {{"q", "FR H/"}, {"grupo", "VENDAS"}, {"estado", "N"}, {"limite", 50}},
         50,
         2},
    };
    for (const Caso& k : casos) {
        const auto [p, linhas] = passos(k.filtro);
        EXPECT_EQ(linhas, k.linhas) << k.nome;
        EXPECT_LE(p, k.vezes_lista * lista) << k.nome << ": " << p << " operações, a lista simples " << lista;
    }
}
