// The commercial history of the import: the document types and numbers of the earlier system, documents
// written as history and corrected by a later import, receipts with their links and payments, withholdings,
// additional costs and proformas, and the series of this installation left to go on with their own chains.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "agt/chave.hpp"
#include "apoio/erros.hpp"
#include "apoio/linhas.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/importar/exportacao_teste.hpp"
#include "services/importar/historico.hpp"
#include "services/saft/apoio_saft.hpp"

using namespace vormali;
using teste::Exportacao;

TEST(ImportarHistorico, TiposDeDocumento) {
    using O = std::optional<std::string>;
    using N = std::optional<int64_t>;
    const struct {
        O sigla, descricao;
        N numero;
        O esperado;
    } casos[] = {
        {"FT", {}, {}, "FT"},
        {" fa ", {}, {}, "FT"},
        {"VD", {}, {}, "FR"},
        {"FT", "V/ Factura", {}, "FC"},  // a purchase: step B
        {"FT", "Factura fornecedor recibo", {}, "VFR"},
        {"PP", "V/ Proforma", {}, "PP"},  // PP and AF hold for purchases too
        {"AF", {}, 15, "AF"},
        {"NC", {}, 13, "FC"},           // type numbers 12 to 20 are purchases
        {"VFR", {}, {}, std::nullopt},  // three letters pass no rule of step A
        {{}, "Entrada de stock", {}, "ES"},
        {{}, "Saída por consumo", {}, "CI"},
        {{}, "Saída", {}, "SS"},
        {{}, {}, 25, "TS"},
        {{}, "V/ Nota de crédito", {}, "VNC"},
        {{}, "Pagamento a fornecedor", {}, "VRC"},
        {{}, "Factura recibo", {}, "FR"},
        {{}, "Venda a dinheiro", {}, "FR"},
        {{}, "Autofacturação", {}, "AF"},
        {{}, "Pró-forma", {}, "PP"},
        {{}, "Orçamento", {}, "OR"},
        {{}, "Guia de remessa", {}, "GT"},
        {{}, "Recibo", {}, "RC"},
        {{}, "Fatura", {}, "FT"},
        {{}, "Outra coisa", {}, std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(mapear_tipo_documento(c.sigla, c.descricao, c.numero), c.esperado)
            << c.sigla.value_or("-") << " / " << c.descricao.value_or("-");
}

TEST(ImportarHistorico, SerieENumeroEModoDePagamento) {
    const std::pair<const char*, std::pair<std::string, std::optional<int64_t>>> casos[] = {
        {"FT 2023/15", {"QFT2023", 15}},
        {"FR A/7", {"QFRA", 7}},
        {"NC 2024/B/3", {"QNC2024B", 3}},
        {"FT 2023/X1", {"QFT2023", {}}},
        {"123", {"Q123", {}}},
        {"FT 2023/+4", {"QFT2023", 4}},
        {"FT 2023/-4", {"QFT2023", -4}},
        {"FT 2023/+-4", {"QFT2023", {}}},
        {"FT 1/99999999999999999999", {"QFT1", {}}},
    };
    for (const auto& [numero, esperado] : casos)
        EXPECT_EQ(serie_numero_origem(numero), esperado) << numero;

    const std::pair<const char*, const char*> modos[] = {
        {"Numerário", "NU"},
        {"Cash", "NU"},
        {"Multicaixa", "MB"},
        {"TPA", "MB"},
        {"Cartão de débito", "MB"},
        {"Transferência", "TB"},
        {"Depósito", "TB"},
        {"Cheque", "CH"},
        {"Outro", "OU"},
        {"", "OU"},
    };
    for (const auto& [texto, codigo] : modos)
        EXPECT_EQ(modo_pagamento_texto(texto), codigo) << texto;
}

namespace {

class ImportarDocumentos : public teste::EmissaoTeste {
  protected:
    json importar(Exportacao exp, json opcoes = json::object()) {
        const auto caminho = pasta / ("dados" + std::to_string(++n_) + ".sardup");
        teste::escrever_ficheiro(caminho, exp.concluido().texto());
        return teste::chamar(e(), "importar.executarFicheiro",
                             {{"caminho", caminho.string()}, {"opcoes", opcoes}});
    }
    std::vector<std::string> linhas(const std::string& sql) {
        return teste::linhas_texto(*pool().obter(), sql);
    }
    static int64_t contagem(const json& r, const std::string& rotulo) {
        for (const auto& c : r["contagens"])
            if (c["conjunto"] == rotulo) return c["registos"].get<int64_t>();
        return -1;
    }
    teste::PastaTemporaria pasta;
    int n_ = 0;
};

const std::vector<std::string> kCabecalho = {"NumDocumento", "ValSemTaxa", "ValTotal",
                                             "ValTaxa",      "Anulado",    "Hash"};

Exportacao facturas(int anulado) {
    return Exportacao().tabela(
        "tbDocumentosCabessalho", kCabecalho,
        {json{"FT 2023/15", 100.0, 114.0, 14.0, anulado, "HASH-ANTIGO"},
         json{"VFR 2023/15", 50, 57, 7, 0, nullptr}, json{"VFR 2023/16", 50, 57, 7, 0, nullptr}});
}

}  // namespace

TEST_F(ImportarDocumentos, HistoricoCorrigidoNaSegundaImportacao) {
    const int64_t series = contar("SELECT COUNT(*) FROM series");
    json r = importar(facturas(0));
    EXPECT_EQ(
        linhas("SELECT tipo_codigo, serie, numero, total_bruto, total_desconto, total, importado, origem, "
               "entidade_id, estado, hash FROM documentos"),
        std::vector<std::string>{"FT|QFT2023|15|10000|0|11400|1|I|1|N|HASH-ANTIGO"});
    EXPECT_EQ(r["avisos"], json({"Documentos ignorados por tipo desconhecido: VFR",
                                 "As novas séries do Posto#1 passam a usar o prefixo \"N\" (ex.: FR N" + ano +
                                     "/1) para não colidirem com a numeração do SARDUP."}));
    EXPECT_EQ(contagem(r, "Documentos (histórico)"), 1);
    EXPECT_EQ(*pool().valor<std::string>("SELECT serie_prefixo FROM postos WHERE id = 1"), "N");
    EXPECT_EQ(posto_atual(e()).serie_prefixo, "N");
    EXPECT_EQ(r["conferencia"][0],
              json({{"item", "Documentos"}, {"unidade", "n"}, {"sardup", 3}, {"sardup_novo", 1}}));
    // No series row was created or moved.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM series"), series);

    r = importar(facturas(1));
    EXPECT_EQ(contagem(r, "Documentos (histórico)"), 0);
    EXPECT_EQ(contagem(r, "Documentos já importados corrigidos"), 1);
    EXPECT_EQ(*pool().valor<std::string>("SELECT estado FROM documentos WHERE numero_doc = 'FT 2023/15'"),
              "A");

    // The installation's own series go on with their own chain, and the imported document keeps its hash.
    const int64_t servico = produto("Serviço", 10000);
    pool().executar("UPDATE artigos SET tipo = 'S', controla_stock = 0 WHERE id = ?", servico);
    json fr_novo = emitir(fr(json::array({linha(servico, 1)}), 11400));
    EXPECT_EQ(fr_novo["documento"]["numero_doc"], "FR N" + ano + "/1");
    json integridade = teste::chamar(e(), "agt.verificarIntegridade", json::object());
    EXPECT_EQ(integridade["ok"], true) << integridade.dump();
    EXPECT_EQ(*pool().valor<std::string>("SELECT hash FROM documentos WHERE numero_doc = 'FT 2023/15'"),
              "HASH-ANTIGO");
}

TEST_F(ImportarDocumentos, LinhasPagamentosDividaEConflitos) {
    pool().executar(
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_nome, entidade_nif, utilizador_id) VALUES ('FT', 'X', 1, 'FT 2023/9', '2024-01-01', "
        "'2024-01-01T00:00:00', 'C', '999999999', 1)");
    json r = importar(
        Exportacao()
            .tabela("tbArtigos", {"IdArtigo", "Referencia", "Descricao"}, {json{5, "ARZ", "Arroz"}})
            .tabela("tbClientes", {"IdCliente", "Nome", "NIF"}, {json{"7", "Ana", "5417000009"}})
            .tabela("tbzconfigTiposDocumentos", {"Id", "Abreviatura", "Descricao"},
                    {json{24, "SS", "Saída de stock"}, json{30, "ZZ", "Nada"}})
            .tabela("tbDocumentosCabessalho",
                    {"NumDocumento", "IdTipoDocumento", "IdCliente", "ValTotal", "ValTaxa",
                     "ValDescontoLinha", "ValDesconto", "Data"},
                    {json{"FT 2023/X1", 30, "7", 114, 14, 1, 2, "2023-05-02 10:00:00"},
                     json{"FT 2023/1", nullptr, "7", 57, 7, 0, 0, nullptr},
                     json{"FT 2023/9", nullptr, nullptr, 1, 0, 0, 0, nullptr},
                     json{"SAI 2023/2", 24, "7", 0, 0, 0, 0, nullptr}})
            .tabela(
                "tbDocumentosDetalhe",
                {"RefDocumento", "IdArtigo", "Referencia", "ValorTotal", "ValorTaxa", "Qtd"},
                {json{"FT 2023/X1", 5, "ARZ", 114, 14, 2}, json{"FT 2023/X1", nullptr, "?", 0, 0, nullptr}})
            .tabela("tbDocsModoPagamentos", {"RefDocumento", "Valor", "IdModoPagamento"},
                    {json{"FT 2023/X1", 100, 4}, json{"FT 2023/X1", 14, 7}, json{"FT 2023/X1", 0, 1}})
            .tabela("tbContasCorrente", {"Documento", "ValorFalta"},
                    {json{"FT 2023/X1", 30}, json{"FT 2023/1", -50}}),
        {{"utilizadores", false}});
    // A number without "/N" goes above every number of its series, also those the source gives later (9,
    // although that document is not written); a type the types table does not know falls back to the number.
    EXPECT_EQ(
        linhas(
            "SELECT numero_doc, numero, entidade_id = (SELECT id FROM entidades WHERE nif = '5417000009'), "
            "total_bruto, total_desconto, total_liquido, valor_pendente, data_hora FROM documentos WHERE "
            "importado = 1 ORDER BY id"),
        (std::vector<std::string>{"FT 2023/X1|10|1|10300|300|10000|3000|2023-05-02T00:00:00",
                                  "FT 2023/1|1|1|5000|0|5000|0|" + hoje_iso() + "T00:00:00",
                                  "SAI 2023/2|2|<NULL>|0|0|0|0|" + hoje_iso() + "T00:00:00"}));
    EXPECT_EQ(
        *pool().valor<std::string>("SELECT tipo_codigo FROM documentos WHERE numero_doc = 'SAI 2023/2'"),
        "SS");
    EXPECT_EQ(linhas("SELECT l.linha, l.artigo_id IS NOT NULL, l.quantidade, l.valor_liquido, l.total FROM "
                     "documento_linhas l JOIN documentos d ON d.id = l.documento_id ORDER BY l.id"),
              (std::vector<std::string>{"1|1|2.0|10000|11400", "2|0|1.0|0|0"}));
    EXPECT_EQ(linhas("SELECT modo_codigo, valor FROM documento_pagamentos ORDER BY id"),
              (std::vector<std::string>{"TB|10000", "OU|1400"}));
    EXPECT_EQ(contagem(r, "Documentos com valor em dívida"), 1);
    EXPECT_EQ(r["avisos"][0],
              "1 documento(s) do SARDUP têm o mesmo número que documentos já emitidos no Vormali e "
              "não foram importados (ex.: FT 2023/9).");
    // No stock moved by imported documents.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM movimentos_stock"), 0);
    EXPECT_EQ(r["conferencia"].back(), json({{"item", "Valores em dívida (conta corrente)"},
                                             {"unidade", "kz"},
                                             {"sardup", 3000},
                                             {"sardup_novo", 3000}}));
}

TEST_F(ImportarDocumentos, RecibosRetencoesCustosEProformas) {
    const auto exp = [] {
        return Exportacao()
            .tabela("tbzconfigTiposDocumentos", {"Id", "Abreviatura", "Descricao"},
                    {json{14, "FC", "V/Factura"}})
            .tabela("tbDocumentosCabessalho", {"NumDocumento", "IdTipoDocumento", "ValTotal"},
                    {json{"FT 2023/1", nullptr, 100}, json{"FC 2023/4", 14, 50}})
            .tabela(
                "tbReciboCabessalho", {"NumeroRecibo", "Total", "TotalRetencao", "Estado", "TipoCliente"},
                {json{"RC 2023/1", 100.0, 6.5, nullptr, nullptr},
                 json{"RC 2023/2", 10, 0, "Anulado", nullptr},
                 json{"RC 2023/3", 20, 0, nullptr, "Fornecedor"}, json{"RC 2023/1", 5, 0, nullptr, nullptr}})
            .tabela("tbReciboDetalhes", {"NumeroRecibo", "DocumentoOrigem", "Valor"},
                    {json{"RC 2023/1", "FT 2023/1", 93.5}, json{"RC 2023/1", "RC 2023/1", 1},
                     json{"RC 2023/1", "FT 404", 1}})
            .tabela("vsTotalporPagtoRecibos", {"RefDocumento", "Valor", "ModoPagto"},
                    {json{"RC 2023/2", 0, "Numerário"}})
            .tabela("tbDocsRetencaoFonte", {"RefDocumento", "Codigo", "Valor", "Taxa"},
                    {json{"FT 2023/1", " irt ", 6.5, 6.5}, json{"FT 404", "IRT", 1, 0}})
            .tabela("tbDocsDetalhesCustoMecadorias", {"RefDocumento", "Contravalor", "Valor", "Descricao"},
                    {json{"FC 2023/4", 0, 250, "Despesas aduaneiras"}, json{"FC 2023/4", nullptr, 3, nullptr},
                     json{"FC 404", 0, 1, "Frete"}})
            .tabela("vsDocsProformaCabessalho", {"RefDocumento", "ValTotal", "Nome"},
                    {json{"OR 2023/4", 0, nullptr}, json{"PRO 7", nullptr, "Beatriz"}})
            .tabela("vsDocsProformaDetalhes", {"RefDocumento", "ValorTotal", "ValorTaxa"},
                    {json{"OR 2023/4", 45.6, 5.6}, json{"OR 2023/4", 45.6, 5.6}});
    };
    json r = importar(exp());
    EXPECT_EQ(contagem(r, "Recibos (histórico)"), 3);
    EXPECT_EQ(linhas("SELECT numero_doc, tipo_codigo, estado, total, total_retencao FROM documentos WHERE "
                     "tipo_codigo IN ('RC', 'VRC') ORDER BY id"),
              (std::vector<std::string>{"RC 2023/1|RC|N|10000|650", "RC 2023/2|RC|A|1000|0",
                                        "RC 2023/3|VRC|N|2000|0"}));
    // 100.00 with 6.50 withheld and no payment rows: one "NU" payment of 93.50; payment rows all 0: none.
    EXPECT_EQ(
        linhas("SELECT d.numero_doc, p.modo_codigo, p.valor FROM documento_pagamentos p JOIN documentos d ON "
               "d.id = p.documento_id WHERE d.tipo_codigo IN ('RC', 'VRC') ORDER BY p.id"),
        (std::vector<std::string>{"RC 2023/1|NU|9350", "RC 2023/3|NU|2000"}));
    EXPECT_EQ(linhas("SELECT valor FROM recibo_documentos"), std::vector<std::string>{"9350"});
    EXPECT_THAT(r["avisos"].get<std::vector<std::string>>(),
                ::testing::Contains("1 custo(s) adicional(is) referem compras que não foram importadas."));
    EXPECT_EQ(linhas("SELECT codigo, percentagem, base, valor FROM documento_retencoes"),
              std::vector<std::string>{"IRT|6.5|10000|650"});
    EXPECT_EQ(*pool().valor<int64_t>("SELECT total_retencao FROM documentos WHERE numero_doc = 'FT 2023/1'"),
              650);
    EXPECT_EQ(linhas("SELECT tipo, descricao, valor FROM documento_custos ORDER BY id"),
              (std::vector<std::string>{"DESALF|Despesas aduaneiras|25000", "OUTROS|Custo adicional|300"}));
    EXPECT_EQ(
        linhas(
            "SELECT numero_doc, tipo_codigo, numero, entidade_id, entidade_nome, total, total_iva, "
            "total_bruto, total_liquido FROM documentos WHERE tipo_codigo IN ('PP', 'OR', 'NE') ORDER BY id"),
        (std::vector<std::string>{"OR 2023/4|OR|4|1|Consumidor Final|9120|1120|8000|8000",
                                  "PRO 7|PP|1|1|Beatriz|0|0|0|0"}));
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documento_linhas"), 2);

    // A second run adds no receipt, withholding, cost or proforma.
    const std::string soma =
        "SELECT (SELECT COUNT(*) FROM documentos), (SELECT COUNT(*) FROM documento_pagamentos), "
        "(SELECT COUNT(*) FROM recibo_documentos), (SELECT COUNT(*) FROM documento_retencoes), "
        "(SELECT SUM(total_retencao) FROM documentos), (SELECT COUNT(*) FROM documento_custos), "
        "(SELECT COUNT(*) FROM documento_linhas)";
    const auto antes = linhas(soma);
    r = importar(exp());
    EXPECT_EQ(linhas(soma), antes);
    EXPECT_EQ(contagem(r, "Recibos (histórico)"), 0);
    EXPECT_EQ(contagem(r, "Retenções na fonte"), 0);
    EXPECT_EQ(contagem(r, "Custos de importação"), 0);
    EXPECT_EQ(contagem(r, "Proformas e orçamentos (histórico)"), 0);
}

// The documents, their lines and payments are read from the file while they are written: a damaged record
// among them fails the import with nothing written, and a set cut short warns once, before the stages' own
// warnings, though the verification reads it again.
TEST_F(ImportarDocumentos, HistoricoLidoAoEscrever) {
    const auto contar_tudo = [&] {
        return linhas(
            "SELECT (SELECT COUNT(*) FROM documentos), (SELECT COUNT(*) FROM documento_linhas), "
            "(SELECT COUNT(*) FROM artigos)");
    };
    const auto antes = contar_tudo();
    const std::string detalhe =
        R"({"tabela":"tbDocumentosDetalhe","colunas":["RefDocumento","IdArtigo","ValorTotal"]})";
    const auto estragado =
        Exportacao()
            .tabela("tbArtigos", {"IdArtigo", "Referencia", "Descricao"}, {json{5, "ARZ", "Arroz"}})
            .tabela("tbDocumentosCabessalho", kCabecalho,
                    {json{"FT 2023/1", 100, 114, 14, 0, "H1"}, json{"FT 2023/2", 100, 114, 14, 0, "H2"}})
            .linha(detalhe)
            .linha(R"(["FT 2023/1",5,114])")
            .linha(R"(["FT 2023/2",5,)")
            .linha(R"({"fim":"tbDocumentosDetalhe"})");
    EXPECT_TRUE(teste::texto_erro([&] {
                    importar(estragado, {{"utilizadores", false}});
                }).starts_with("tbDocumentosDetalhe: registo inválido no ficheiro ("));
    EXPECT_EQ(contar_tudo(), antes);

    const auto cortado =
        Exportacao()
            .linha(R"({"tabela":"tbDocumentosCabessalho","colunas":["NumDocumento","ValTotal"]})")
            .linha(R"(["ZZZ 1",10])")
            .linha(R"({"outra":1})")
            .linha(R"(["FT 2023/3",10])")
            .linha(R"({"fim":"tbDocumentosCabessalho"})");
    const json r = importar(cortado, {{"utilizadores", false}});
    ASSERT_GE(r["avisos"].size(), 2u);
    EXPECT_EQ(r["avisos"][0], "tbDocumentosCabessalho: só foram lidos 1 dos 2 registos do ficheiro.");
    EXPECT_EQ(r["avisos"][1], "Documentos ignorados por tipo desconhecido: ZZZ");
    EXPECT_EQ(std::count(r["avisos"].begin(), r["avisos"].end(), r["avisos"][0]), 1);
    json documentos;
    for (const auto& c : r["conferencia"])
        if (c["item"] == "Documentos") documentos = c;
    EXPECT_EQ(documentos,
              json({{"item", "Documentos"}, {"unidade", "n"}, {"sardup", 1}, {"sardup_novo", 0}}));
}

// Into a database without documents the history is written with the plain indexes of its tables dropped and
// built again at the end, and without asking the database for numbers only the run itself can hold; the
// verification line is counted as the documents are written. A dry run, and a database that already holds
// documents, keep their indexes as they are; the counts agree with a walk of the source.
TEST_F(ImportarDocumentos, BaseSemDocumentosIndicesEConferencia) {
    const std::string sql_indices =
        "SELECT name || ' ' || sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name "
        "IN "
        "('documentos', 'documento_linhas', 'documento_pagamentos') ORDER BY name";
    const auto indices = linhas(sql_indices);
    ASSERT_GE(indices.size(), 8u);
    const auto documentos = [](const json& r) {
        for (const auto& c : r["conferencia"])
            if (c["item"] == "Documentos") return c;
        return json();
    };
    const auto fonte = [](std::vector<json> cabecalhos) {
        return Exportacao()
            .tabela("tbArtigos", {"IdArtigo", "Referencia", "Descricao"}, {json{5, "ARZ", "Arroz"}})
            .tabela("tbDocumentosCabessalho", kCabecalho, std::move(cabecalhos))
            .tabela("tbDocumentosDetalhe", {"RefDocumento", "IdArtigo", "ValorTotal", "ValorTaxa"},
                    {json{"FT 2023/1", 5, 114, 14}, json{"FT 2023/2", 5, 57, 7}, json{"FT 2023/2", 5, 57, 7}})
            .tabela("tbDocsModoPagamentos", {"RefDocumento", "Valor", "IdModoPagamento"},
                    {json{"FT 2023/1", 114, 1}, json{"FT 2023/2", 114, 2}});
    };
    // The same number twice (the second corrects the first), and a row without a number.
    const std::vector<json> cabecalhos = {
        json{"FT 2023/1", 100, 114, 14, 0, "H1"}, json{"FT 2023/2", 100, 114, 14, 0, "H2"},
        json{"FT 2023/1", 100, 114, 14, 1, "H1"}, json{nullptr, 100, 114, 14, 0, "H3"}};

    json r = importar(fonte(cabecalhos), {{"utilizadores", false}, {"simular", true}});
    EXPECT_EQ(documentos(r),
              json({{"item", "Documentos"}, {"unidade", "n"}, {"sardup", 3}, {"sardup_novo", 3}}));
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 0);
    EXPECT_EQ(linhas(sql_indices), indices);

    r = importar(fonte(cabecalhos), {{"utilizadores", false}});
    EXPECT_EQ(documentos(r),
              json({{"item", "Documentos"}, {"unidade", "n"}, {"sardup", 3}, {"sardup_novo", 3}}));
    EXPECT_EQ(linhas(sql_indices), indices);
    EXPECT_EQ(
        linhas("SELECT d.numero_doc || ' ' || d.estado || ' ' || COUNT(l.id) FROM documentos d LEFT JOIN "
               "documento_linhas l ON l.documento_id = d.id GROUP BY d.id ORDER BY d.numero_doc"),
        (std::vector<std::string>{"FT 2023/1 A 1", "FT 2023/2 N 2"}));
    EXPECT_EQ(linhas("SELECT COUNT(*) || ' ' || SUM(valor) FROM documento_pagamentos"),
              std::vector<std::string>{"2 22800"});
    EXPECT_EQ(linhas("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // The indexes are there and used again.
    EXPECT_EQ(
        linhas("SELECT COUNT(*) FROM documento_linhas INDEXED BY idx_linhas_doc WHERE documento_id > 0"),
        std::vector<std::string>{"3"});

    // With documents in the database: one number the installation issued itself, one new.
    pool().executar(
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_nome, entidade_nif, utilizador_id) VALUES ('FT', 'X', 1, 'FT 2023/9', '2024-01-01', "
        "'2024-01-01T10:00:00', 'C', '999999999', 1)");
    r = importar(fonte({json{"FT 2023/9", 10, 11, 1, 0, "H9"}, json{"FT 2023/10", 10, 11, 1, 0, "H10"},
                        json{"FT 2023/2", 100, 114, 14, 0, "H2"}}),
                 {{"utilizadores", false}});
    EXPECT_EQ(documentos(r),
              json({{"item", "Documentos"}, {"unidade", "n"}, {"sardup", 3}, {"sardup_novo", 2}}));
    EXPECT_EQ(linhas(sql_indices), indices);
}

// The protection of signed rows against a REPLACE, set aside while the history is written into a database
// holding no signed document, is back as it was after the import (simulated or not, with lines and
// payments), and refuses the REPLACE of a document signed afterwards; an import into a database that
// holds one keeps it too.
TEST_F(ImportarDocumentos, ProtecaoContraSubstituicaoFicaComoEstava) {
    const std::string sql_gatilhos =
        "SELECT name || ' ' || sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%substituir_ins' "
        "ORDER BY name";
    const auto gatilhos = linhas(sql_gatilhos);
    ASSERT_EQ(gatilhos.size(), 3u);
    const auto fonte = [](const std::string& numero) {
        return Exportacao()
            .tabela("tbArtigos", {"IdArtigo", "Referencia", "Descricao"}, {json{5, "ARZ", "Arroz"}})
            .tabela("tbDocumentosCabessalho", kCabecalho, {json{numero, 100, 114, 14, 0, "H1"}})
            .tabela("tbDocumentosDetalhe", {"RefDocumento", "IdArtigo", "ValorTotal", "ValorTaxa"},
                    {json{numero, 5, 114, 14}})
            .tabela("tbDocsModoPagamentos", {"RefDocumento", "Valor", "IdModoPagamento"},
                    {json{numero, 114, 1}});
    };
    importar(fonte("FT 2023/1"), {{"utilizadores", false}, {"simular", true}});
    EXPECT_EQ(linhas(sql_gatilhos), gatilhos);
    importar(fonte("FT 2023/1"), {{"utilizadores", false}});
    EXPECT_EQ(linhas(sql_gatilhos), gatilhos);
    EXPECT_EQ(linhas("SELECT COUNT(*) FROM documento_linhas"), std::vector<std::string>{"1"});

    const int64_t servico = produto("Serviço", 10000);
    pool().executar("UPDATE artigos SET tipo = 'S', controla_stock = 0 WHERE id = ?", servico);
    const json assinado = emitir(fr(json::array({linha(servico, 1)}), 11400))["documento"];
    importar(fonte("FT 2023/2"), {{"utilizadores", false}});
    EXPECT_EQ(linhas(sql_gatilhos), gatilhos);
    EXPECT_EQ(
        teste::texto_erro([&] {
            pool().executar(
                "INSERT OR REPLACE INTO documentos (id, tipo_codigo, serie, numero, numero_doc, "
                "data_emissao, data_hora, entidade_nome, entidade_nif, utilizador_id, importado) VALUES "
                "(?, 'FT', 'Z', 1, 'FT Z/1', '2024-01-01', '2024-01-01T10:00:00', 'C', '999999999', 1, "
                "1)",
                assinado["id"].get<int64_t>());
        }),
        "Erro de base de dados: Documento assinado: não pode ser substituído por outro com o mesmo "
        "identificador ou número.");
}

// The history of an earlier system numbered as this installation numbers (the year's series from 1), the
// last sale of each type, and a fiscal-year number of another prefix.
namespace {

Exportacao historico_do_ano(const std::string& ano, int ultimo) {
    std::vector<json> cabecalhos;
    for (const char* tipo : {"FR", "FT"})
        for (int n = 1; n <= ultimo; ++n)
            cabecalhos.push_back(json{std::string(tipo) + " " + ano + "/" + std::to_string(n), 100, 114, 14,
                                      0, "H" + std::to_string(n)});
    cabecalhos.push_back(json{"FT P2024/7", 100, 114, 14, 0, "HP"});
    return Exportacao().tabela("tbDocumentosCabessalho", kCabecalho, cabecalhos);
}

}  // namespace

// After the import no station's own series can come to an imported number: every station without a prefix,
// or with one the history used, takes the prefix "N"; a station created afterwards with the default prefix
// takes it too and issues FR and FT at once. The imported numbers stay as the earlier system wrote them.
TEST_F(ImportarDocumentos, PostosNaoEncontramANumeracaoImportada) {
    pool().executar(
        "INSERT INTO postos (id, descricao, armazem_id, serie_prefixo) VALUES (2, 'Caixa 2', 1, ''), "
        "(3, 'Loja', 1, 'P'), (4, 'Armazém', 1, 'B')");
    const json r = importar(historico_do_ano(ano, 3), {{"utilizadores", false}});
    const auto aviso = [&](const std::string& posto) {
        return "As novas séries do " + posto + " passam a usar o prefixo \"N\" (ex.: FR N" + ano +
               "/1) para não colidirem com a numeração do SARDUP.";
    };
    EXPECT_EQ(r["avisos"], json({aviso("Posto#1"), aviso("Posto#2 (Caixa 2)"), aviso("Posto#3 (Loja)")}));
    EXPECT_EQ(linhas("SELECT id, serie_prefixo FROM postos ORDER BY id"),
              (std::vector<std::string>{"1|N", "2|N", "3|N", "4|B"}));

    const int64_t caixa =
        teste::chamar(e(), "posto.guardar", {{"descricao", "Caixa 5"}, {"armazem_id", 1}})["id"];
    EXPECT_EQ(*pool().valor<std::string>("SELECT serie_prefixo FROM postos WHERE id = ?", caixa), "N");
    teste::chamar(e(), "posto.selecionar", {{"id", caixa}});
    const int64_t servico = produto("Serviço", 10000);
    pool().executar("UPDATE artigos SET tipo = 'S', controla_stock = 0 WHERE id = ?", servico);
    const json venda = emitir(fr(json::array({linha(servico, 1)}), 11400));
    EXPECT_EQ(venda["documento"]["numero_doc"], "FR N" + ano + "/1");
    const json factura =
        emitir({{"tipo", "FT"}, {"entidade_id", cliente()}, {"linhas", json::array({linha(servico, 1)})}});
    EXPECT_EQ(factura["documento"]["numero_doc"], "FT N" + ano + "/1");
    EXPECT_EQ(linhas("SELECT numero_doc FROM documentos WHERE posto_id = " + std::to_string(caixa) +
                     " ORDER BY id"),
              (std::vector<std::string>{"FR N" + ano + "/1", "FT N" + ano + "/1"}));
    EXPECT_EQ(
        linhas("SELECT numero_doc || ' ' || hash FROM documentos WHERE importado = 1 AND numero_doc "
               "LIKE 'FR %' ORDER BY id"),
        (std::vector<std::string>{"FR " + ano + "/1 H1", "FR " + ano + "/2 H2", "FR " + ano + "/3 H3"}));
}

// With the year's history up to FR .../55, a till without a prefix before the import sells past its 55th
// sale.
TEST_F(ImportarDocumentos, PostoSemPrefixoPassaDaVendaImportada) {
    pool().executar("INSERT INTO postos (id, descricao, armazem_id) VALUES (2, 'Caixa 2', 1)");
    importar(Exportacao().tabela("tbDocumentosCabessalho", kCabecalho,
                                 {json{"FR " + ano + "/55", 100, 114, 14, 0, "H55"}}),
             {{"utilizadores", false}});
    teste::chamar(e(), "posto.selecionar", {{"id", 2}});
    const int64_t servico = produto("Serviço", 100);
    pool().executar("UPDATE artigos SET tipo = 'S', controla_stock = 0 WHERE id = ?", servico);
    for (int n = 1; n <= 56; ++n)
        ASSERT_EQ(emitir(fr(json::array({linha(servico, 1)}), 114))["documento"]["numero_doc"],
                  "FR N" + ano + "/" + std::to_string(n));
}

// Where a number of the history would be met all the same (a prefix cleared behind the program's back, a
// series or prefix asked for that the history used), the refusal says why and what to do, and nothing is
// written.
TEST_F(ImportarDocumentos, NumeroImportadoRecusadoComOQueFazer) {
    importar(historico_do_ano(ano, 1), {{"utilizadores", false}});
    const std::string fr1 = "FR " + ano + "/1";
    const std::string importado =
        "daria números iguais aos de documentos importados do sistema anterior (ex.: ";

    // Stations: no prefix takes the history's prefix, one the history would meet is refused.
    teste::chamar(e(), "posto.guardar", {{"id", 1}, {"descricao", "Posto#1"}, {"armazem_id", 1}});
    EXPECT_EQ(posto_atual(e()).serie_prefixo, "N");
    const struct {
        std::string prefixo, erro;
    } postos[] = {
        {"qfr", "O prefixo QFR " + importado + fr1 + "). Escolha outro prefixo."},
        {"P", "O prefixo P " + importado + "FT P2024/7). Escolha outro prefixo."},
        {"A", ""},
    };
    for (const auto& p : postos)
        EXPECT_EQ(teste::texto_erro([&] {
                      teste::chamar(e(), "posto.guardar",
                                    {{"descricao", "X"}, {"armazem_id", 1}, {"serie_prefixo", p.prefixo}});
                  }),
                  p.erro)
            << p.prefixo;

    // Series: a code whose numbers, or whose own code, the history holds is refused for that type.
    const struct {
        std::string tipo, serie, erro;
    } series[] = {
        {"FR", ano, "A série " + ano + " de FR " + importado + fr1 + "). Escolha outro código."},
        {"FT", "P2024", "A série P2024 de FT " + importado + "FT P2024/7). Escolha outro código."},
        {"FR", "QFR" + ano, "A série QFR" + ano + " de FR " + importado + fr1 + "). Escolha outro código."},
        {"NC", ano, ""},
    };
    for (const auto& s : series)
        EXPECT_EQ(teste::texto_erro([&] {
                      teste::chamar(e(), "series.guardar", {{"tipo_codigo", s.tipo}, {"serie", s.serie}});
                  }),
                  s.erro)
            << s.tipo << " " << s.serie;

    // A station whose prefix was cleared outside the program: the sale is refused in words, nothing kept.
    pool().executar("UPDATE postos SET serie_prefixo = '' WHERE id = 1");
    recarregar_posto(e(), 1);
    const int64_t servico = produto("Serviço", 100);
    pool().executar("UPDATE artigos SET tipo = 'S', controla_stock = 0 WHERE id = ?", servico);
    const int64_t documentos = contar("SELECT COUNT(*) FROM documentos");
    EXPECT_EQ(erro_emitir(fr(json::array({linha(servico, 1)}), 114)),
              "O número " + fr1 + " não pode ser emitido: a série " + ano +
                  " de FR chegou à numeração importada do sistema anterior (" + fr1 +
                  "). Dê a este posto um prefixo de série em Configuração → Postos, ou use para FR uma série "
                  "por defeito de outro código em AGT e fiscal → Séries.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), documentos);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM series WHERE tipo_codigo = 'FR' AND serie = '" + ano + "'"), 0);
}

// A shop that made its own default series of the year for FR and FT, and then imports a history numbered
// "FR <year>/1", sells FR and FT at once: the import takes the default mark off each series that would meet
// the history, saying which, and the types go on in the station's automatic series. A series marked default
// again all the same is refused with the advice that works for a default series first.
TEST_F(ImportarDocumentos, SeriesPorDefeitoQueEncontramAHistoriaDeixamDeOSer) {
    for (const char* tipo : {"FR", "FT", "NC"})
        teste::chamar(e(), "series.guardar", {{"tipo_codigo", tipo}, {"serie", ano}, {"padrao", true}});
    const json r = importar(Exportacao().tabela("tbDocumentosCabessalho", kCabecalho,
                                                {json{"FR " + ano + "/1", 100, 114, 14, 0, "H1"},
                                                 json{"FT " + ano + "/1", 100, 114, 14, 0, "H2"}}),
                            {{"utilizadores", false}});
    const auto aviso = [&](const std::string& tipo) {
        return "A série " + ano + " de " + tipo +
               " deixou de ser a série por defeito: os seus números chegariam aos do SARDUP (ex.: " + tipo +
               " " + ano + "/1). Os documentos de " + tipo +
               " passam a usar a série automática do ano de cada posto (ex.: " + tipo + " N" + ano +
               "/1), ou a que marcar como série por defeito em AGT e fiscal → Séries.";
    };
    EXPECT_EQ(r["avisos"], json({"As novas séries do Posto#1 passam a usar o prefixo \"N\" (ex.: FR N" + ano +
                                     "/1) para não colidirem com a numeração do SARDUP.",
                                 aviso("FR"), aviso("FT")}));
    // The NC series meets nothing of the history and stays the default.
    EXPECT_EQ(linhas("SELECT tipo_codigo, serie, padrao FROM series ORDER BY tipo_codigo"),
              (std::vector<std::string>{"FR|" + ano + "|0", "FT|" + ano + "|0", "NC|" + ano + "|1"}));

    const int64_t servico = produto("Serviço", 10000);
    pool().executar("UPDATE artigos SET tipo = 'S', controla_stock = 0 WHERE id = ?", servico);
    EXPECT_EQ(emitir(fr(json::array({linha(servico, 1)}), 11400))["documento"]["numero_doc"],
              "FR N" + ano + "/1");
    EXPECT_EQ(emitir({{"tipo", "FT"},
                      {"entidade_id", cliente()},
                      {"linhas", json::array({linha(servico, 1)})}})["documento"]["numero_doc"],
              "FT N" + ano + "/1");

    const int64_t fr_ano =
        *pool().valor<int64_t>("SELECT id FROM series WHERE tipo_codigo = 'FR' AND serie = ?", ano);
    teste::chamar(e(), "series.estado", {{"id", fr_ano}, {"padrao", true}});
    const int64_t documentos = contar("SELECT COUNT(*) FROM documentos");
    const std::string fr1 = "FR " + ano + "/1";
    EXPECT_EQ(
        erro_emitir(fr(json::array({linha(servico, 1)}), 11400)),
        "O número " + fr1 + " não pode ser emitido: a série " + ano +
            " de FR chegou à numeração importada do sistema anterior (" + fr1 +
            "). Em AGT e fiscal → Séries, marque como série por defeito de FR uma série de outro código, "
            "ou retire a esta série a marca de série por defeito (FR passa a usar a série automática do "
            "ano, com o prefixo de série do posto de Configuração → Postos).");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), documentos);
}

// The same for receipts and proformas, which the import writes after the other documents: default RC and PP
// series of the year meet "RC <year>/1" and "PP <year>/1" of the history, stop being defaults (each warning
// naming its series), and a receipt and a proforma are issued at once in the station's automatic series;
// also when the history holds nothing but receipts and proformas.
namespace {
class SeriesPorDefeitoDaHistoria : public ImportarDocumentos, public ::testing::WithParamInterface<bool> {};
}  // namespace

TEST_P(SeriesPorDefeitoDaHistoria, RecibosEProformasEmitidosDeImediato) {
    const bool com_facturas = GetParam();
    for (const char* tipo : {"RC", "PP"})
        teste::chamar(e(), "series.guardar", {{"tipo_codigo", tipo}, {"serie", ano}, {"padrao", true}});
    Exportacao exp;
    if (com_facturas)
        exp.tabela("tbDocumentosCabessalho", kCabecalho, {json{"FT " + ano + "/1", 100, 114, 14, 0, "H1"}});
    exp.tabela("tbReciboCabessalho", {"NumeroRecibo", "Total"}, {json{"RC " + ano + "/1", 114}})
        .tabela("vsDocsProformaCabessalho", {"RefDocumento", "ValTotal"}, {json{"PP " + ano + "/1", 57}});
    const json r = importar(std::move(exp), {{"utilizadores", false}});
    const std::vector<std::string> avisos = r["avisos"];
    for (const std::string tipo : {"RC", "PP"})
        EXPECT_THAT(avisos,
                    ::testing::Contains(
                        "A série " + ano + " de " + tipo +
                        " deixou de ser a série por defeito: os seus números chegariam "
                        "aos do SARDUP (ex.: " +
                        tipo + " " + ano + "/1). Os documentos de " + tipo +
                        " passam a usar a série automática do ano de cada posto (ex.: " + tipo + " N" + ano +
                        "/1), ou a que marcar como série por defeito em AGT e fiscal → "
                        "Séries."));
    EXPECT_EQ(linhas("SELECT tipo_codigo, serie, padrao FROM series WHERE tipo_codigo IN ('RC', 'PP') ORDER "
                     "BY tipo_codigo"),
              (std::vector<std::string>{"PP|" + ano + "|0", "RC|" + ano + "|0"}));

    const int64_t servico = produto("Serviço", 10000);
    pool().executar("UPDATE artigos SET tipo = 'S', controla_stock = 0 WHERE id = ?", servico);
    const int64_t cli = cliente();
    const json ft = emitir(
        {{"tipo", "FT"}, {"entidade_id", cli}, {"linhas", json::array({linha(servico, 1)})}})["documento"];
    EXPECT_EQ(emitir({{"tipo", "RC"},
                      {"entidade_id", cli},
                      {"liquidar", {{{"documento_id", ft["id"]}, {"valor", 11400}}}},
                      {"pagamentos", {{{"modo", "NU"}, {"valor", 11400}}}}})["documento"]["numero_doc"],
              "RC N" + ano + "/1");
    EXPECT_EQ(emitir({{"tipo", "PP"},
                      {"entidade_id", cli},
                      {"linhas", json::array({linha(servico, 1)})}})["documento"]["numero_doc"],
              "PP N" + ano + "/1");

    // The year's SAF-T file, history and new series together, passes the official schema.
    e().pasta_exportacoes = pasta.caminho();
    const json saft = teste::chamar(e(), "saft.exportar", {{"de", ano + "-01-01"}, {"ate", ano + "-12-31"}});
    EXPECT_EQ(teste::erros_do_esquema(teste::ler_ficheiro(saft["ficheiro"].get<std::string>())), "");
}

INSTANTIATE_TEST_SUITE_P(ComESemFacturas, SeriesPorDefeitoDaHistoria, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "ComFacturas" : "SoRecibosEProformas"; });
