// The monthly summary of the sales lines: kept equal to the lines by every way a line's share changes (issue,
// credit note, annulment, documents written by other programs: imported history, the API's, lines changed or
// removed before signing, a document removed), filled the same way when the file is brought up to date, and
// the reports that read it giving the replies of the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/migracoes.hpp"
#include "core/texto.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/relatorios/apoio_relatorios.hpp"
#include "services/relatorios/fatias.hpp"
#include "services/relatorios/predicado_venda.hpp"
#include "services/relatorios/relatorios.hpp"

using namespace vormali;

namespace {

// The summary as the lines give it, grouped the same way, and the summary's rows that count.
constexpr const char* kDasLinhas =
    "SELECT substr(d.data_emissao, 1, 7) AS mes, IFNULL(l.artigo_id, 0) AS artigo, l.referencia, "
    "l.descricao, "
    "l.taxa_iva_pct, IFNULL(l.motivo_isencao, '') AS motivo, l.motivo_isencao IS NULL AS sem_motivo, "
    "COUNT(*) AS linhas, TOTAL(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.quantidade) AS "
    "quantidade, "
    "SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_liquido) AS valor_liquido, "
    "SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_iva) AS valor_iva, "
    "SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.total) AS total, "
    "SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * (l.valor_liquido - CAST(ROUND(l.custo * "
    "l.quantidade) AS INTEGER))) AS lucro "
    "FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id "
    "WHERE d.tipo_codigo IN ('FR', 'FT', 'ND', 'NC') AND d.estado <> 'A' AND length(d.data_emissao) = 10 "
    "AND d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' "
    "AND substr(d.data_emissao, 9, 2) BETWEEN '01' AND '31' GROUP BY 1, 2, 3, 4, 5, 6, 7 ORDER BY 1, 2, 3, "
    "4, 5, "
    "6, 7";
constexpr const char* kResumo =
    "SELECT mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo, linhas, quantidade, "
    "valor_liquido, valor_iva, total, lucro FROM vendas_resumo_mes WHERE linhas <> 0 "
    "ORDER BY 1, 2, 3, 4, 5, 6, 7";

// Each document's lines summed per VAT rate and exemption reason, unsigned, as the lines give them and as the
// per-document summary holds them.
constexpr const char* kIvaDasLinhas =
    "SELECT documento_id, taxa_iva_pct, IFNULL(motivo_isencao, '') AS motivo, motivo_isencao IS NULL AS "
    "sem_motivo, COUNT(*) AS linhas, TOTAL(quantidade) AS quantidade, SUM(valor_liquido) AS valor_liquido, "
    "SUM(valor_iva) AS valor_iva, SUM(total) AS total FROM documento_linhas GROUP BY 1, 2, 3, 4 "
    "ORDER BY 1, 2, 3, 4";
constexpr const char* kIvaResumo =
    "SELECT documento_id, taxa_iva_pct, motivo, sem_motivo, linhas, quantidade, valor_liquido, valor_iva, "
    "total FROM documento_resumo_iva WHERE linhas <> 0 ORDER BY 1, 2, 3, 4";

// The SQL text of one statement of a migration script, from its first words to its semicolon.
std::string comando_da_migracao(int64_t versao, std::string_view inicio_comando) {
    const auto& scripts = migracoes_embutidas();
    const auto script = std::find_if(scripts.begin(), scripts.end(),
                                     [&](const ScriptMigracao& s) { return s.versao == versao; });
    if (script == scripts.end()) return {};
    const std::string_view sql = script->sql;
    const size_t inicio = sql.find(inicio_comando);
    if (inicio == std::string_view::npos) return {};
    return std::string(sql.substr(inicio, sql.find(';', inicio) - inicio));
}

// A reply with its quantities to nine decimals: a weighed quantity summed in another order (by month, then
// the months) may differ from the lines' sum in its last binary digit; amounts are whole and exact.
json a_nove_casas(json r) {
    const auto arredondar = [](json& linha) {
        if (linha.contains("quantidade") && linha["quantidade"].is_number_float())
            linha["quantidade"] = std::round(linha["quantidade"].get<double>() * 1e9) / 1e9;
    };
    for (json& l : r.is_array() ? r : r["linhas"])
        arredondar(l);
    return r;
}

class ResumoVendas : public teste::EmissaoTeste {
  protected:
    void SetUp() override {
        EmissaoTeste::SetUp();
        teste::inserir_comuns(pool());
        pool().executar("INSERT INTO postos (id, descricao, armazem_id) VALUES (2, 'Caixa 2', 2)");
    }

    // Sales of this year written as other programs write them (imported history, the API, a copy of
    // another file): several days, stores, stations and operators, credit notes, an annulled invoice, a
    // free line, exempt lines (with and without a reason text), weighed quantities and a date written
    // badly, which the reports compare as text.
    void vendas_de_outros_meses(int64_t agua, int64_t pao) {
        Pool& p = pool();
        for (const int64_t artigo : {agua, pao})
            p.executar(
                "INSERT INTO stock (artigo_id, armazem_id, quantidade) VALUES (?, 1, 100) "
                "ON CONFLICT DO UPDATE SET quantidade = 100",
                artigo);
        const int64_t chave = teste::inserir_chave_api(p);
        const auto l_agua = [&](double q) {
            const auto v = static_cast<int64_t>(q * 1000);
            return teste::LinhaVenda{agua, "AGUA",       "Água",        q,  14, std::nullopt,
                                     v,    v * 14 / 100, v * 114 / 100, 600};
        };
        const auto l_pao = [&](double q, std::optional<std::string> motivo = std::string("M11")) {
            const auto v = static_cast<int64_t>(q * 1000);
            return teste::LinhaVenda{pao, "PAO", "Pão", q, 0, motivo, v, 0, v, 333};
        };
        struct Doc {
            std::string dia, tipo, estado;
            int64_t utilizador, posto, loja;
            std::optional<int64_t> api;
            int importado;
        };
        const std::vector<Doc> docs = {
            {"-01-05", "FT", "N", 1, 1, 1, std::nullopt, 1}, {"-01-31", "FR", "N", 2, 2, 2, chave, 0},
            {"-02-01", "NC", "N", 1, 1, 1, std::nullopt, 0}, {"-02-14", "FT", "A", 2, 1, 1, std::nullopt, 0},
            {"-02-28", "ND", "N", 2, 2, 2, std::nullopt, 0}, {"-02-5", "FT", "N", 1, 1, 1, std::nullopt, 0},
            {"-03-01", "FR", "N", 1, 2, 2, chave, 0},        {"-03-20", "NC", "N", 2, 1, 1, std::nullopt, 0},
        };
        int i = 0;
        for (const auto& d : docs) {
            const int64_t id = teste::inserir_venda(p, {.tipo = d.tipo,
                                                        .data = ano + d.dia,
                                                        .estado = d.estado,
                                                        .utilizador_id = d.utilizador,
                                                        .posto_id = d.posto,
                                                        .armazem_id = d.loja,
                                                        .api_chave_id = d.api,
                                                        .importado = d.importado});
            teste::inserir_linha_venda(p, id, l_agua(1.5 + i));
            teste::inserir_linha_venda(
                p, id,
                l_pao(0.35 * (i + 1), i % 3 == 0 ? std::optional<std::string>("") : std::string("M11")));
            if (i % 2 == 0)
                teste::inserir_linha_venda(
                    p, id, {std::nullopt, "LIVRE", "Serviço", 1, 14, std::nullopt, 5000, 700, 5700, 0});
            ++i;
        }
        // Documents not yet signed: a line changed, a line taken away, a document removed.
        p.executar(
            "UPDATE documento_linhas SET quantidade = 2.75, total = 3135 WHERE documento_id = 2 AND linha = "
            "1");
        p.executar("DELETE FROM documento_linhas WHERE documento_id = 3 AND linha = 3");
        p.executar("DELETE FROM documentos WHERE id = 5");
        // A document written after its lines, as a copy from another file may write them.
        {
            auto tx = iniciar_transacao(p);
            tx->executar("PRAGMA defer_foreign_keys = ON");
            tx->executar(
                "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, "
                "quantidade, "
                "preco_unitario, taxa_iva_pct, valor_liquido, valor_iva, total, custo) VALUES (9001, 1, ?, "
                "'AGUA', "
                "'Água', 4, 1000, 14, 4000, 560, 4560, 600)",
                agua);
            tx->executar(
                "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, "
                "data_hora, "
                "entidade_nome, entidade_nif, utilizador_id, estado, total_liquido, total_iva, total) VALUES "
                "(9001, "
                "'FT', 'C', 1, 'FT C/1', ?, ?, 'Cópia', '999999999', 1, 'N', 4000, 560, 4560)",
                ano + "-03-03", ano + "-03-03T09:00:00");
            tx.confirmar();
        }
        // A document moved to another day and one retyped.
        p.executar("UPDATE documentos SET data_emissao = ? WHERE id = 7", ano + "-01-20");
        p.executar("UPDATE documentos SET tipo_codigo = 'FT' WHERE id = 8");
    }

    json vendas(const std::string& agrupar, const std::string& de, const std::string& ate, bool resumidas) {
        const VendasIn in{.de = de, .ate = ate, .agrupar = agrupar};
        // Cut as finely as the set allows, the whole months come from the summary; at the defaults so few
        // documents are one query over the lines.
        return resumidas ? relatorios_vendas_fatiado(e(), in, {.maximo = 2, .minimo_docs = 1})
                         : relatorios_vendas(e(), in);
    }
};

TEST_F(ResumoVendas, IgualAsLinhasPorTodosOsCaminhos) {
    const int64_t agua = produto("Água");
    const int64_t pao = produto("Pão", 250);
    vendas_de_outros_meses(agua, pao);
    // Issued today: two sales, a credit note of part of one, and one annulled.
    const json a = emitir(fr(json::array({linha(agua, 3), linha(pao, 1.25)}), 4988))["documento"];
    const json b = emitir(fr(json::array({linha(agua, 1)}), 1140))["documento"];
    emitir(
        {{"tipo", "NC"}, {"doc_origem_id", a["id"]}, {"motivo", "Devolução"}, {"linhas", {linha(agua, 1)}}});
    teste::chamar(e(), "documentos.anular", {{"id", b["id"]}, {"motivo", "Erro de registo"}});

    const json das_linhas = consultar_linhas(pool(), kDasLinhas);
    EXPECT_EQ(consultar_linhas(pool(), kResumo), das_linhas);
    EXPECT_GT(das_linhas.size(), 8u);
    // Per document the quantities are summed in the order the lines were written, as the lines' own sum;
    // a line changed or removed leaves its quantity taken away, to the last binary digit at most.
    const json iva_das_linhas = a_nove_casas(consultar_linhas(pool(), kIvaDasLinhas));
    EXPECT_EQ(a_nove_casas(consultar_linhas(pool(), kIvaResumo)), iva_das_linhas);
    EXPECT_GT(iva_das_linhas.size(), 15u);

    // Filled from the lines when the file is brought up to date: the same rows.
    const std::string mensal = comando_da_migracao(54, "INSERT INTO vendas_resumo_mes");
    const std::string por_documento = comando_da_migracao(56, "INSERT INTO documento_resumo_iva");
    ASSERT_FALSE(mensal.empty());
    ASSERT_FALSE(por_documento.empty());
    pool().executar("DELETE FROM vendas_resumo_mes");
    pool().executar(mensal);
    EXPECT_EQ(consultar_linhas(pool(), kResumo), das_linhas);
    pool().executar("DELETE FROM documento_resumo_iva");
    pool().executar(por_documento);
    EXPECT_EQ(a_nove_casas(consultar_linhas(pool(), kIvaResumo)), iva_das_linhas);
}

// Every report that reads the summary gives, over whole months, months cut at both ends and a date written
// badly, the reply of the single query over the lines; the rankings over the year too.
TEST_F(ResumoVendas, OsRelatoriosResumidosComoOsDasLinhas) {
    const int64_t agua = produto("Água");
    const int64_t pao = produto("Pão", 250);
    pool().executar("UPDATE artigos SET familia_id = 2 WHERE id = ?", agua);
    vendas_de_outros_meses(agua, pao);
    emitir(fr(json::array({linha(agua, 3), linha(pao, 1.25)}), 4988));
    const std::string hoje = hoje_iso();
    const std::vector<std::pair<std::string, std::string>> periodos = {
        {ano + "-01-01", ano + "-03-31"}, {ano + "-01-15", ano + "-03-10"}, {ano + "-02-01", ano + "-02-31"},
        {ano + "-01-31", hoje},           {ano + "-02-01", ano + "-02-30"},
    };
    for (const char* agrupar : {"iva", "iva_familia", "artigo", "familia"})
        for (const auto& [de, ate] : periodos)
            EXPECT_EQ(a_nove_casas(vendas(agrupar, de, ate, true)),
                      a_nove_casas(vendas(agrupar, de, ate, false)))
                << agrupar << " " << de << ".." << ate;
    for (const char* tipo : {"artigos", "familias"})
        for (const std::string ordem : {"total", "quantidade"}) {
            const TopIn in{.tipo = tipo, .periodo = "ano", .ordem = ordem, .n = 20};
            EXPECT_EQ(a_nove_casas(relatorios_top_fatiado(e(), in, {.maximo = 2, .minimo_docs = 1})),
                      a_nove_casas(relatorios_top(e(), in)))
                << tipo << " " << ordem;
        }
}

// The groupings by document and by day and rate, read from each document's lines summed per rate, give the
// reply of the same grouping over the lines, with every filter, over the run cut in runs of dates or not.
TEST_F(ResumoVendas, PorDocumentoEPorDiaComoDasLinhas) {
    const int64_t agua = produto("Água");
    const int64_t pao = produto("Pão", 250);
    vendas_de_outros_meses(agua, pao);
    const json a = emitir(fr(json::array({linha(agua, 3), linha(pao, 1.25)}), 4988))["documento"];
    const json b = emitir(fr(json::array({linha(agua, 1), linha(agua, 2)}), 3420))["documento"];
    emitir(
        {{"tipo", "NC"}, {"doc_origem_id", a["id"]}, {"motivo", "Devolução"}, {"linhas", {linha(agua, 1)}}});
    teste::chamar(e(), "documentos.anular", {{"id", b["id"]}, {"motivo", "Erro de registo"}});

    const std::string sinal(sinal_venda);
    const std::string soma_linhas = "SUM(" + sinal + " * l.valor_liquido) AS liquido, SUM(" + sinal +
                                    " * l.valor_iva) AS iva, SUM(" + sinal + " * l.total) AS total ";
    const std::string onde = " WHERE " + std::string(predicado_venda) +
                             " AND d.data_emissao BETWEEN ?1 AND ?2 " + std::string(filtros_vendas);
    const std::map<std::string, std::string> das_linhas = {
        {"documento",
         "SELECT d.data_emissao || '  ' || d.numero_doc || ' · ' || d.entidade_nome || ' · ' || u.nome AS "
         "chave, SUM(" +
             sinal + " * l.quantidade) AS quantidade, " + soma_linhas +
             "FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id JOIN utilizadores u ON u.id "
             "= "
             "d.utilizador_id" +
             onde + " GROUP BY d.id ORDER BY d.data_emissao, d.id"},
        {"iva_dia",
         "SELECT d.data_emissao || '  ·  IVA ' || l.taxa_iva_pct || '%' || COALESCE(' — ' || "
         "l.motivo_isencao, '') AS chave, COUNT(DISTINCT d.id) AS docs, " +
             soma_linhas + "FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id" + onde +
             " GROUP BY d.data_emissao, l.taxa_iva_pct, l.motivo_isencao ORDER BY d.data_emissao, "
             "l.taxa_iva_pct DESC"},
    };
    struct Filtro {
        std::optional<int64_t> entidade, posto, loja;
        std::optional<std::string> canal;
    };
    const std::vector<Filtro> filtros = {
        {}, {1, {}, {}, {}}, {{}, 2, {}, {}}, {{}, {}, 1, {}}, {{}, {}, {}, "api"}, {{}, {}, {}, "balcao"},
    };
    const std::string hoje = hoje_iso();
    for (const auto& [agrupar, sql] : das_linhas)
        for (const auto& [de, ate] : std::vector<std::pair<std::string, std::string>>{
                 {ano + "-01-01", hoje}, {ano + "-02-01", ano + "-02-31"}, {ano + "-01-31", ano + "-03-01"}})
            for (const auto& f : filtros) {
                const VendasIn in{.de = de,
                                  .ate = ate,
                                  .agrupar = agrupar,
                                  .entidade_id = f.entidade,
                                  .posto_id = f.posto,
                                  .armazem_id = f.loja,
                                  .canal = f.canal};
                const json esperado =
                    a_nove_casas(pool().linhas(sql, de, ate, f.entidade, f.posto, f.loja, f.canal));
                EXPECT_EQ(a_nove_casas(relatorios_vendas(e(), in)), esperado) << agrupar << " " << de;
                EXPECT_EQ(a_nove_casas(relatorios_vendas_fatiado(e(), in, {.maximo = 2, .minimo_docs = 1})),
                          esperado)
                    << agrupar << " " << de;
                if (!f.entidade && !f.posto && !f.loja && !f.canal && de == ano + "-01-01") {
                    EXPECT_GT(esperado.size(), 5u) << agrupar;
                }
            }
}

// The whole months a period holds, as text: both ends written as dates, each month's days 01 to 31 inside.
TEST(MesesInteiros, DoPeriodo) {
    using Par = std::optional<std::pair<std::string, std::string>>;
    const std::vector<std::tuple<std::string, std::string, Par>> casos = {
        {"2026-01-01", "2026-03-31", Par{{"2026-01", "2026-03"}}},
        {"2026-01-02", "2026-03-30", Par{{"2026-02", "2026-02"}}},
        {"2025-12-17", "2026-12-16", Par{{"2026-01", "2026-11"}}},
        {"2026-02-01", "2026-02-28", std::nullopt},  // "2026-02-29" to "-31" lie after the end, as text
        {"2026-02-02", "2026-03-30", std::nullopt},
        {"2026-03-31", "2026-01-01", std::nullopt},
        {"2026-1-01", "2026-03-31", std::nullopt},
        {"2026-01-01", "", std::nullopt},
        {"2026-12-02", "2027-01-31", Par{{"2027-01", "2027-01"}}},
        {"2026-01-00", "2026-01-31", Par{{"2026-01", "2026-01"}}},
        {"9999-12-02", "9999-12-31", std::nullopt},
    };
    for (const auto& [de, ate, esperado] : casos)
        EXPECT_EQ(meses_inteiros(de, ate), esperado) << de << ".." << ate;
}

}  // namespace
