// The sales report: the sales of a closed period of issue dates grouped one of nineteen ways. Each grouping
// is one row of a table (its columns, tables, GROUP BY and ORDER BY) read by one query builder; the figures
// are signed by the shared sales predicate, except the payment-mode grouping, which counts the payments of
// every non-annulled document unsigned. Over long periods the groupings of lines are read in runs of dates
// on several threads and merged (fatias.hpp), with the reply of the single query. The groupings by document
// and by day and rate read each document's lines already summed per VAT rate (documento_resumo_iva).
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "services/relatorios/fatias.hpp"
#include "services/relatorios/predicado_venda.hpp"
#include "services/relatorios/relatorios.hpp"
#include "services/rh/parametros.hpp"

namespace vormali {

namespace {

// The figures a grouping sums after its own columns, each amount and quantity signed by `sinal_venda`.
enum class Figuras {
    Documentos,  // docs, liquido, iva, total from the document totals
    Linhas,      // liquido, iva, total from the lines
    LinhasDocs,  // docs (distinct documents), then as Linhas
    Quantidade,  // quantidade, then as Linhas
    Lucro,       // as Quantidade, then lucro
    Nenhuma,     // the columns say everything (payment modes)
};

struct Agrupamento {
    std::string_view agrupar;
    std::string_view colunas;  // chave and the extra columns, before the figures
    Figuras figuras;
    std::string_view tabelas;
    std::string_view agrupar_ordenar;
    bool vendas = true;  // false: "d.estado <> 'A'" instead of the sales predicate, nothing signed
    bool irt_c = false;  // imported history left out, plus the estimated IRT of the month
};

constexpr std::string_view kDocumentos = "documentos d";
constexpr std::string_view kLinhas = "documento_linhas l JOIN documentos d ON d.id = l.documento_id";

// Label of a VAT rate and its exemption reason; the rate prints as the database renders a real ("14.0").
#define VORMALI_ROTULO_IVA "'IVA ' || l.taxa_iva_pct || '%' || COALESCE(' — ' || l.motivo_isencao, '')"
// The documents joined to their lines summed per VAT rate and exemption reason, as lines aliased `l`
// (taxa_iva_pct, motivo_isencao, quantidade, valor_liquido, valor_iva and total as the lines hold them,
// unsigned): every figure of a grouping that never splits a document's lines by more than their rate is the
// same as over the lines. The documents come first, in the order of their issue dates.
#define VORMALI_DOCUMENTOS_RESUMO_IVA                                                                       \
    "documentos d JOIN (SELECT documento_id, taxa_iva_pct, CASE WHEN sem_motivo = 1 THEN NULL ELSE motivo " \
    "END AS motivo_isencao, quantidade, valor_liquido, valor_iva, total FROM documento_resumo_iva WHERE "   \
    "linhas <> 0) l ON l.documento_id = d.id"

constexpr std::array<Agrupamento, 19> kAgrupamentos = {{
    {"dia", "d.data_emissao AS chave", Figuras::Documentos, kDocumentos, "GROUP BY 1 ORDER BY 1"},
    {"mes", "substr(d.data_emissao, 1, 7) AS chave", Figuras::Documentos, kDocumentos,
     "GROUP BY 1 ORDER BY 1"},
    {"irt_c", "substr(d.data_emissao, 1, 7) AS chave", Figuras::Documentos, kDocumentos,
     "GROUP BY 1 ORDER BY 1", true, true},
    {"posto", "COALESCE(ps.descricao, 'Sem posto') AS chave", Figuras::Documentos,
     "documentos d LEFT JOIN postos ps ON ps.id = d.posto_id", "GROUP BY 1 ORDER BY total DESC"},
    {"cliente", "d.entidade_nome || ' (' || d.entidade_nif || ')' AS chave", Figuras::Documentos, kDocumentos,
     "GROUP BY 1 ORDER BY total DESC"},
    {"armazem", "COALESCE(ar.nome, 'Sem armazém') AS chave, d.armazem_id AS armazem_id", Figuras::Documentos,
     "documentos d LEFT JOIN armazens ar ON ar.id = d.armazem_id",
     "GROUP BY d.armazem_id ORDER BY total DESC"},
    {"operador", "u.nome AS chave", Figuras::Documentos,
     "documentos d JOIN utilizadores u ON u.id = d.utilizador_id", "GROUP BY u.nome ORDER BY total DESC"},
    {"vendedor", "COALESCE(f.nome, '(sem vendedor)') AS chave", Figuras::Documentos,
     "documentos d LEFT JOIN funcionarios f ON f.id = d.vendedor_id", "GROUP BY 1 ORDER BY total DESC"},
    {"mes_posto",
     "substr(d.data_emissao, 1, 7) || ' · ' || COALESCE(ps.descricao, 'Sem posto') AS chave, "
     "substr(d.data_emissao, 1, 7) AS mes, d.posto_id AS posto_id, ps.descricao AS posto",
     Figuras::Documentos, "documentos d LEFT JOIN postos ps ON ps.id = d.posto_id",
     "GROUP BY substr(d.data_emissao, 1, 7), d.posto_id ORDER BY 2, ps.descricao"},
    {"mes_armazem",
     "substr(d.data_emissao, 1, 7) || ' · ' || COALESCE(ar.nome, 'Sem armazém') AS chave, "
     "substr(d.data_emissao, 1, 7) AS mes, d.armazem_id AS armazem_id, ar.nome AS armazem",
     Figuras::Documentos, "documentos d LEFT JOIN armazens ar ON ar.id = d.armazem_id",
     "GROUP BY substr(d.data_emissao, 1, 7), d.armazem_id ORDER BY 2, ar.nome"},
    {"iva", VORMALI_ROTULO_IVA " AS chave", Figuras::Linhas, kLinhas,
     "GROUP BY l.taxa_iva_pct, l.motivo_isencao ORDER BY l.taxa_iva_pct DESC"},
    {"iva_dia", "d.data_emissao || '  ·  ' || " VORMALI_ROTULO_IVA " AS chave", Figuras::LinhasDocs,
     VORMALI_DOCUMENTOS_RESUMO_IVA,
     "GROUP BY d.data_emissao, l.taxa_iva_pct, l.motivo_isencao ORDER BY d.data_emissao, l.taxa_iva_pct "
     "DESC"},
    {"iva_familia", "COALESCE(f.descricao, '(sem família)') || '  ·  ' || " VORMALI_ROTULO_IVA " AS chave",
     Figuras::Quantidade,
     "documento_linhas l JOIN documentos d ON d.id = l.documento_id LEFT JOIN artigos a ON a.id = "
     "l.artigo_id "
     "LEFT JOIN familias f ON f.id = a.familia_id",
     "GROUP BY f.descricao, l.taxa_iva_pct, l.motivo_isencao ORDER BY f.descricao, l.taxa_iva_pct DESC"},
    {"artigo",
     "l.referencia || ' — ' || l.descricao AS chave, MAX(l.artigo_id) AS artigo_id, l.referencia AS "
     "referencia",
     Figuras::Lucro, kLinhas, "GROUP BY l.referencia, l.descricao ORDER BY total DESC"},
    {"familia", "COALESCE(f.descricao, '(sem família)') AS chave", Figuras::Quantidade,
     "documento_linhas l JOIN documentos d ON d.id = l.documento_id LEFT JOIN artigos a ON a.id = "
     "l.artigo_id "
     "LEFT JOIN familias f ON f.id = a.familia_id",
     "GROUP BY 1 ORDER BY total DESC"},
    {"documento",
     "d.data_emissao || '  ' || d.numero_doc || ' · ' || d.entidade_nome || ' · ' || u.nome AS chave",
     Figuras::Quantidade, VORMALI_DOCUMENTOS_RESUMO_IVA " JOIN utilizadores u ON u.id = d.utilizador_id",
     // A document is one group and one issue date: grouped as it is ordered, read in that order without a
     // sort.
     "GROUP BY d.data_emissao, d.id ORDER BY d.data_emissao, d.id"},
    {"artigo_operador", "u.nome || ' · ' || l.descricao AS chave", Figuras::Quantidade,
     "documento_linhas l JOIN documentos d ON d.id = l.documento_id JOIN utilizadores u ON u.id = "
     "d.utilizador_id",
     "GROUP BY u.nome, l.descricao ORDER BY u.nome, total DESC"},
    {"artigo_entidade", "d.entidade_nome || ' · ' || l.descricao AS chave", Figuras::Quantidade, kLinhas,
     "GROUP BY d.entidade_nome, l.descricao ORDER BY d.entidade_nome, total DESC"},
    {"pagamento", "m.descricao AS chave, COUNT(DISTINCT d.id) AS docs, SUM(p.valor) AS total",
     Figuras::Nenhuma,
     "documento_pagamentos p JOIN documentos d ON d.id = p.documento_id JOIN modos_pagamento m ON m.codigo = "
     "p.modo_codigo",
     "GROUP BY m.descricao ORDER BY total DESC", false},
}};

#undef VORMALI_ROTULO_IVA
#undef VORMALI_DOCUMENTOS_RESUMO_IVA

// SUM(<sign>*<column>) AS <alias>
std::string soma(std::string_view coluna, std::string_view alias) {
    std::string r = "SUM(";
    r += sinal_venda;
    r += "*";
    r += coluna;
    r += ") AS ";
    r += alias;
    return r;
}

std::string figuras(Figuras f) {
    const std::string linhas = soma("l.valor_liquido", "liquido") + ", " + soma("l.valor_iva", "iva") + ", " +
                               soma("l.total", "total");
    switch (f) {
        case Figuras::Documentos:
            return "COUNT(*) AS docs, " + soma("d.total_liquido", "liquido") + ", " +
                   soma("d.total_iva", "iva") + ", " + soma("d.total", "total");
        case Figuras::Linhas:
            return linhas;
        case Figuras::LinhasDocs:
            return "COUNT(DISTINCT d.id) AS docs, " + linhas;
        case Figuras::Quantidade:
            return soma("l.quantidade", "quantidade") + ", " + linhas;
        case Figuras::Lucro:
            return soma("l.quantidade", "quantidade") + ", " + linhas + ", " +
                   soma("(l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER))", "lucro");
        case Figuras::Nenhuma:
            break;
    }
    return {};
}

// <sign>*<column> AS <alias>: one line's share of a sum.
std::string parcela(std::string_view coluna, std::string_view alias) {
    std::string r(sinal_venda);
    r += "*";
    r += coluna;
    r += " AS ";
    r += alias;
    return r;
}

// The figures of one line, unsummed, under the names of the grouping's sums (a grouping that counts its
// documents is read as one query). `resumidas`: the same figures of a row of the monthly summary, signed
// already.
std::string figuras_da_linha(Figuras f, bool resumidas = false) {
    const auto figura = [&](std::string_view coluna, std::string_view alias) {
        return resumidas ? std::string(coluna) + " AS " + std::string(alias) : parcela(coluna, alias);
    };
    const std::string linhas = figura("l.valor_liquido", "liquido") + ", " + figura("l.valor_iva", "iva") +
                               ", " + figura("l.total", "total");
    switch (f) {
        case Figuras::Linhas:
            return linhas;
        case Figuras::Quantidade:
            return figura("l.quantidade", "quantidade") + ", " + linhas;
        case Figuras::Lucro:
            return figura("l.quantidade", "quantidade") + ", " + linhas + ", " +
                   (resumidas ? std::string("l.lucro AS lucro")
                              : parcela("(l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER))",
                                        "lucro"));
        case Figuras::Documentos:
        case Figuras::LinhasDocs:
        case Figuras::Nenhuma:
            break;
    }
    return {};
}

// The query of a grouping; `por_data`: for one run of a long period (predicado_venda_por_data).
std::string consulta(const Agrupamento& a, double taxa_irt, bool por_data = false) {
    std::string q = "SELECT ";
    q += a.colunas;
    if (a.figuras != Figuras::Nenhuma) q += ", " + figuras(a.figuras);
    if (a.irt_c) {
        q += ", CAST(ROUND(SUM(";
        q += sinal_venda;
        q += "*d.total_liquido) * " + numero_curto(taxa_irt) + " / 100.0) AS INTEGER) AS irt";
    }
    q += " FROM ";
    q += a.tabelas;
    q += " WHERE ";
    q += a.vendas ? (por_data ? predicado_venda_por_data : predicado_venda)
                  : std::string_view("d.estado <> 'A'");
    if (a.irt_c) q += " AND d.importado = 0";
    q += " AND d.data_emissao BETWEEN ?1 AND ?2 ";
    q += filtros_vendas;
    q += " ";
    q += a.agrupar_ordenar;
    return q;
}

// The groupings of lines, read in runs of dates over long periods (see fatias.hpp) one row per line, which
// each run groups by hashing: the hidden columns that tell their groups apart and order them as their ORDER
// BY does, the key columns (space-separated), the final order ("-" before a column: descending) and, where
// the grouping's own columns hold an aggregate, the same columns for one line.
struct EmFatias {
    std::string_view agrupar;
    std::string_view colunas;
    std::string_view chaves;
    std::string_view ordem;
    std::string_view colunas_da_linha = {};
    bool resumo = false;  // grouped by what the monthly summary keeps: its whole months are read from it
    // Not empty: the label `chave` is its two keys joined by this, made for the merged groups only (about as
    // many as the lines: building it for each line read was a share of the time).
    std::string_view rotulo = {};
};

constexpr std::array<EmFatias, 6> kEmFatias = {{
    {"iva", "l.taxa_iva_pct AS _k0, l.motivo_isencao AS _k1", "_k0 _k1", "-_k0", {}, true},
    {"iva_familia",
     "f.descricao AS _k0, l.taxa_iva_pct AS _k1, l.motivo_isencao AS _k2",
     "_k0 _k1 _k2",
     "_k0 -_k1",
     {},
     true},
    {"artigo", "l.descricao AS _k0", "referencia _k0", "-total",
     "l.referencia || ' — ' || l.descricao AS chave, l.artigo_id AS artigo_id, l.referencia AS referencia",
     true},
    {"familia", "", "chave", "-total", {}, true},
    {"artigo_operador", "u.nome AS _k0, l.descricao AS _k1", "_k0 _k1", "_k0 -total", {}, false, " · "},
    {"artigo_entidade",
     "d.entidade_nome AS _k0, l.descricao AS _k1",
     "_k0 _k1",
     "_k0 -total",
     {},
     false,
     " · "},
}};

// The query of a grouping of lines for one run: one row per sales line of the period and filters, its
// figures unsummed. `resumida`: the same columns from the rows of the monthly summary of the months ?1 to ?2
// instead.
std::string consulta_por_linha(const Agrupamento& a, const EmFatias& f, bool resumida = false) {
    std::string q = "SELECT ";
    if (f.rotulo.empty()) {
        q += f.colunas_da_linha.empty() ? a.colunas : f.colunas_da_linha;
        q += ", ";
    }
    q += figuras_da_linha(a.figuras, resumida);
    if (!f.colunas.empty()) {
        q += ", ";
        q += f.colunas;
    }
    q += " FROM ";
    if (resumida) {
        // Every grouping of lines starts from the lines joined to their documents.
        q += linhas_resumidas;
        q += a.tabelas.substr(kLinhas.size());
        return q;
    }
    q += a.tabelas;
    q += " WHERE ";
    q += predicado_venda_por_data;
    q += " AND d.data_emissao BETWEEN ?1 AND ?2 ";
    q += filtros_vendas;
    return q;
}

// Groupings whose every group lies within one issue date and whose order starts with it, with about as many
// groups as documents: over long periods their runs of dates are read apart and joined in order.
constexpr std::array<std::string_view, 1> kEmOrdem = {"documento"};

std::vector<std::string> palavras(std::string_view s) {
    std::vector<std::string> r;
    size_t i = 0;
    while (i < s.size()) {
        const size_t fim = std::min(s.find(' ', i), s.size());
        if (fim > i) r.emplace_back(s.substr(i, fim - i));
        i = fim + 1;
    }
    return r;
}

Fusao fusao(const EmFatias& f) {
    Fusao r;
    r.chaves = palavras(f.chaves);
    r.somas = {"docs", "quantidade", "liquido", "iva", "total", "lucro"};
    r.maximos = {"artigo_id"};
    for (const auto& p : palavras(f.ordem)) {
        if (p.front() == '-')
            r.ordem.emplace_back(p.substr(1), true);
        else
            r.ordem.emplace_back(p, false);
    }
    r.ocultas = {"_k0", "_k1", "_k2"};
    if (!f.rotulo.empty()) r.rotulo = Fusao::Rotulo{"chave", {"_k0", "_k1"}, std::string(f.rotulo)};
    return r;
}

// The money given back to customers for their credit notes (at the till when the note is issued, or later
// from a treasury account), on the day it left, as one row of the payment modes: without it the modes of a
// day with a refund add up to more than the day's sales. Filtered as the other rows, on the credit note.
std::string consulta_devolucoes() {
    std::string q =
        "SELECT 'Devoluções' AS chave, COUNT(DISTINCT r.credito_id) AS docs, -SUM(r.valor) AS total FROM "
        "credito_devolucoes r JOIN documentos d ON d.id = r.credito_id JOIN tipos_documento t ON t.codigo = "
        "d.tipo_codigo WHERE t.grupo = 'VENDAS' AND d.estado <> 'A' AND r.data BETWEEN ?1 AND ?2 ";
    q += filtros_vendas;
    q += " HAVING COUNT(*) > 0";
    return q;
}

}  // namespace

json relatorios_vendas(Estado& e, const VendasIn& in) {
    return relatorios_vendas_fatiado(e, in, OpcoesFatias{});
}

json relatorios_vendas_fatiado(Estado& e, const VendasIn& in, const OpcoesFatias& opcoes) {
    exigir_permissao(e, "relatorios.ver");
    validar_canal(in.canal);
    const double taxa = taxa_irt_grupo_c(*e.pool->obter());
    const Agrupamento* escolhido = nullptr;
    for (const auto& a : kAgrupamentos)
        if (a.agrupar == in.agrupar) escolhido = &a;
    if (!escolhido) throw erro_msg("Agrupamento inválido.");
    const auto loja = loja_vinculada(e, in.armazem_id);
    for (const auto& f : kEmFatias) {
        if (f.agrupar != in.agrupar) continue;
        const auto fatias = fatiar_periodo(*e.pool, in.de, in.ate, opcoes);
        if (fatias.empty()) break;
        const std::string q = consulta_por_linha(*escolhido, f);
        // Unfiltered, the whole months come from the monthly summary and the rest of the period (and any
        // date the summary leaves out) from the lines, in two runs.
        const auto meses = meses_inteiros(in.de, in.ate);
        if (f.resumo && meses && !in.entidade_id && !in.posto_id && !loja && !in.canal) {
            const std::vector<Fatia> corridas = {
                {meses->first, meses->second, consulta_por_linha(*escolhido, f, true)},
                {in.de, in.ate,
                 q + " AND NOT (d.data_emissao BETWEEN ?7 AND ?8 AND " + std::string(data_resumida) + ")"}};
            const std::string de_mes = meses->first + "-01", ate_mes = meses->second + "-31";
            const std::optional<int64_t> nenhum;
            return ler_fatias(
                *e.pool, corridas, q,
                [&](Instrucao& st, const Fatia& p) {
                    if (&p == &corridas.front())
                        st.ligar_todos(p.de, p.ate);
                    else
                        st.ligar_todos(p.de, p.ate, nenhum, nenhum, nenhum, in.canal, de_mes, ate_mes);
                },
                fusao(f));
        }
        return ler_fatias(
            *e.pool, fatias, q,
            [&](Instrucao& st, const Fatia& p) {
                st.ligar_todos(p.de, p.ate, in.entidade_id, in.posto_id, loja, in.canal);
            },
            fusao(f));
    }
    if (std::find(kEmOrdem.begin(), kEmOrdem.end(), in.agrupar) != kEmOrdem.end()) {
        const auto fatias = fatiar_periodo(*e.pool, in.de, in.ate, opcoes);
        if (!fatias.empty())
            return ler_fatias_em_ordem(
                *e.pool, fatias, consulta(*escolhido, taxa, true), [&](Instrucao& st, const Fatia& p) {
                    st.ligar_todos(p.de, p.ate, in.entidade_id, in.posto_id, loja, in.canal);
                });
    }
    auto c = e.pool->obter();
    json linhas =
        c->linhas(consulta(*escolhido, taxa), in.de, in.ate, in.entidade_id, in.posto_id, loja, in.canal);
    if (in.agrupar == "pagamento")
        for (auto& d :
             c->linhas(consulta_devolucoes(), in.de, in.ate, in.entidade_id, in.posto_id, loja, in.canal))
            linhas.push_back(std::move(d));
    return linhas;
}

}  // namespace vormali
