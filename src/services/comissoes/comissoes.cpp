// Commission rates, the commission statement and its posting into payroll.
#include "services/comissoes/comissoes.hpp"

#include <map>
#include <tuple>
#include <utility>

#include "auditoria/selo.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/rh/calculo.hpp"
#include "services/rh/parametros.hpp"

namespace vormali {

// Loads the rates, reads one summed row per seller and article family, then gathers the rows into
// one entry per seller. It checks neither permission nor dates: comissoes_relatorio and
// comissoes_lancar do so before calling.
json calcular_comissoes(Conexao& c, std::string_view de, std::string_view ate) {
    std::map<int64_t, double> taxa_vendedor;
    // A family stored at 0 is not the same as a family missing from the map: the first earns
    // nothing, the second falls back to the seller's rate.
    std::map<int64_t, double> taxa_familia;
    {
        auto st = c.preparar("SELECT tipo, ref_id, pct FROM comissao_taxas");
        while (st.passo())
            (st.texto(0) == "VENDEDOR" ? taxa_vendedor : taxa_familia)[st.inteiro(1)] = st.real(2);
    }

    // The reply lists sellers in this map's order, by name and then id; the id keeps two sellers
    // of the same name apart.
    std::map<std::pair<std::string, int64_t>, json> vendedores;
    // Credit notes (NC) subtract from the base. A document without a seller takes the one of its
    // origin document, and when neither has one the inner join drops its lines. Lines without an
    // article or family stay, under a null family. Annulled and imported documents are excluded.
    auto st = c.preparar(
        "SELECT v.id AS vendedor_id, v.nome AS vendedor, a.familia_id, COALESCE(fa.descricao, '(sem "
        "família)') AS "
        "familia,\n"
        "COUNT(DISTINCT d.id) AS documentos,\n"
        "SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -l.valor_liquido ELSE l.valor_liquido END) AS base\n"
        "FROM documento_linhas l\n"
        "JOIN documentos d ON d.id = l.documento_id\n"
        "LEFT JOIN documentos o ON o.id = d.doc_origem_id\n"
        "JOIN funcionarios v ON v.id = COALESCE(d.vendedor_id, o.vendedor_id)\n"
        "LEFT JOIN artigos a ON a.id = l.artigo_id\n"
        "LEFT JOIN familias fa ON fa.id = a.familia_id\n"
        "WHERE d.tipo_codigo IN ('FT', 'FR', 'ND', 'NC') AND d.estado <> 'A' AND d.importado = 0\n"
        "AND d.data_emissao BETWEEN ? AND ?\n"
        "GROUP BY v.id, a.familia_id ORDER BY v.nome COLLATE PT, familia");
    // Both dates are inclusive, as BETWEEN takes them.
    st.ligar_todos(de, ate);
    while (st.passo()) {
        const int64_t vendedor_id = st.inteiro(0);
        const std::string nome = st.texto(1);
        const std::optional<int64_t> familia_id = st.inteiro_opcional(2);
        const auto ts = taxa_vendedor.find(vendedor_id);
        const double s = ts == taxa_vendedor.end() ? 0.0 : ts->second;
        double p = 0;
        // The seller's own rate opens the right to commission, and a family rate then replaces it.
        // Seller 5 and family 2 gives 2; seller 5 and no family rate gives 5; seller 0 and family
        // 2 gives 0.
        if (s > 0) {
            const auto tf = familia_id ? taxa_familia.find(*familia_id) : taxa_familia.end();
            p = tf != taxa_familia.end() ? tf->second : s;
        }
        const int64_t b = st.inteiro_opcional(5).value_or(0);
        // Rounded per family, so the seller's commission is a sum of rounded amounts and can
        // differ slightly from a rate applied to the whole base. It is negative when credit notes
        // outweigh sales.
        const int64_t comissao = arredondar(static_cast<double>(b) * p / 100);
        // operator[] inserts a null value on the seller's first row, which is how the test below
        // knows to create the entry.
        json& v = vendedores[{nome, vendedor_id}];
        if (v.is_null())
            v = json{{"vendedor_id", vendedor_id},
                     {"vendedor", nome},
                     {"pct", s},
                     {"base", 0},
                     {"comissao", 0},
                     {"documentos", 0},
                     {"familias", json::array()}};
        v["base"] = v["base"].get<int64_t>() + b;
        v["comissao"] = v["comissao"].get<int64_t>() + comissao;
        v["documentos"] = v["documentos"].get<int64_t>() + st.inteiro(4);
        // The pct here is the rate actually applied, possibly the family's; the one in the
        // seller's entry is the seller's own.
        v["familias"].push_back(json{{"familia_id", familia_id ? json(*familia_id) : json(nullptr)},
                                     {"familia", st.texto(3)},
                                     {"base", b},
                                     {"pct", p},
                                     {"comissao", comissao}});
    }
    json lista = json::array();
    int64_t base = 0;
    int64_t total = 0;
    // The sums are read before the entry is moved into the list.
    for (auto& [chave, v] : vendedores) {
        base += v["base"].get<int64_t>();
        total += v["comissao"].get<int64_t>();
        lista.push_back(std::move(v));
    }
    return json{{"de", de}, {"ate", ate}, {"vendedores", std::move(lista)}, {"base", base}, {"total", total}};
}

json comissoes_taxas(Estado& e) {
    exigir_permissao(e, "relatorios.ver");
    auto c = e.pool->obter();
    // A seller without a rate shows 0, since both mean no commission. A family without a rate
    // stays null, to tell it from a stored 0 that overrides the seller's rate.
    return json{
        {"vendedores",
         c->linhas("SELECT f.id, f.nome, f.numero, COALESCE(t.pct, 0) AS pct FROM funcionarios f\n"
                   "LEFT JOIN comissao_taxas t ON t.tipo = 'VENDEDOR' AND t.ref_id = f.id\n"
                   "WHERE f.ativo = 1 AND f.independente = 0 ORDER BY f.nome COLLATE PT")},
        {"familias", c->linhas("SELECT fa.id, fa.descricao, t.pct FROM familias fa\n"
                               "LEFT JOIN comissao_taxas t ON t.tipo = 'FAMILIA' AND t.ref_id = fa.id ORDER "
                               "BY fa.descricao")}};
}

json comissoes_taxa_guardar(Estado& e, const TaxaComissaoIn& in) {
    Sessao s = exigir_permissao(e, "rh.processamento");
    const bool vendedor = in.tipo == "VENDEDOR";
    if (!vendedor && in.tipo != "FAMILIA") throw erro_msg("Tipo de taxa inválido.");
    // The statement is one of two fixed texts, chosen by the type, never built from input.
    auto nome = vendedor ? e.pool->valor<std::string>("SELECT nome FROM funcionarios WHERE id = ?", in.id)
                         : e.pool->valor<std::string>("SELECT descricao FROM familias WHERE id = ?", in.id);
    // The name serves both as proof that the id exists and as text for the audit row.
    if (!nome) throw Erro::nao_encontrado();
    // Written as a negated range so that NaN, which fails each comparison, is refused too. An
    // absent pct passes and means removing the rate.
    if (in.pct && !(*in.pct >= 0 && *in.pct <= 100))
        throw erro_msg("A comissão é uma percentagem entre 0 e 100.");

    // The rate and its audit row are one write transaction.
    auto tx = iniciar_transacao(*e.pool);
    // A seller's 0 is stored as no row, which calcular_comissoes treats alike. A family's 0 must
    // be stored, because deleting it would bring the seller's rate back. An absent pct deletes in
    // both cases.
    if (in.pct && (*in.pct > 0 || !vendedor)) {
        // The rate is kept to two decimals: 2.504 becomes 250.4, is rounded to 250 and stored as
        // 2.5. An existing rate for the same type and id is overwritten.
        tx->executar(
            "INSERT INTO comissao_taxas (tipo, ref_id, pct) VALUES (?, ?, ?) ON CONFLICT(tipo, ref_id) DO "
            "UPDATE "
            "SET pct = excluded.pct",
            in.tipo, in.id, static_cast<double>(arredondar(*in.pct * 100)) / 100);
    } else {
        tx->executar("DELETE FROM comissao_taxas WHERE tipo = ? AND ref_id = ?", in.tipo, in.id);
    }
    registar_auditoria_simples(tx.conexao(), s.id, "COMISSAO",
                               "Comissão de " + *nome + ": " +
                                   (in.pct ? numero_curto(*in.pct) + " %" : std::string("sem taxa própria")));
    tx.confirmar();
    return nullptr;
}

json comissoes_relatorio(Estado& e, const PeriodoIn& in) {
    exigir_permissao(e, "relatorios.ver");
    // The order of the dates is not tested: a start after the end matches no document and gives an
    // empty statement with zero totals.
    if (!data_iso_valida(in.de) || !data_iso_valida(in.ate)) throw erro_msg("Período inválido.");
    return calcular_comissoes(*e.pool->obter(), in.de, in.ate);
}

json comissoes_lancar(Estado& e, const MesU32In& in) {
    Sessao s = exigir_permissao(e, "rh.processamento");
    // The calendar's years run to ±262143; December needs the first day of the next year.
    if (in.mes < 1 || in.mes > 12 || in.ano < -262143 || in.ano > 262142) throw erro_msg("Mês inválido.");
    const int64_t ano = in.ano;
    const int64_t mes = in.mes;
    constexpr const char* kProcessado =
        "Os salários deste mês já foram processados. Anule o processamento para lançar as comissões.";
    // An early answer before the statement is computed; the test that decides is repeated inside
    // the transaction.
    if (mes_processado(*e.pool->obter(), ano, mes)) throw erro_msg(kProcessado);
    const auto [de, ate] = limites_mes(ano, mes);
    // Computed before the write transaction opens, so the large query does not run inside it.
    const json extrato = calcular_comissoes(*e.pool->obter(), de, ate);
    const std::string texto_mes = mes_barra_ano(ano, mes);

    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    // A run committed since the first test must not receive pending commissions in a closed month.
    if (mes_processado(c, ano, mes)) throw erro_msg(kProcessado);
    // Clears the month's earlier posting so that running this again replaces the lines instead of
    // doubling them. The code 019 must be the same here and in the INSERT below; lines already
    // processed are not touched.
    c.executar("DELETE FROM rh_alteracoes WHERE rubrica = ? AND ano = ? AND mes = ? AND processado = 0",
               "019", ano, mes);
    int64_t lancados = 0;
    int64_t total = 0;
    const std::string hoje = hoje_iso();
    for (const auto& v : extrato["vendedores"]) {
        const auto it = v.find("comissao");
        const int64_t comissao = it != v.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
        // A seller at zero or below gets no line, and any pending line from an earlier posting has
        // already been deleted above.
        if (comissao <= 0) continue;
        // The amount goes in valor with quantidade at 0. The month paid is in ano and mes, while
        // data is the day of posting.
        c.executar(
            "INSERT INTO rh_alteracoes (funcionario_id, ano, mes, rubrica, quantidade, valor, descricao, "
            "data) "
            "VALUES (?, ?, ?, ?, 0, ?, ?, ?)",
            v["vendedor_id"].get<int64_t>(), ano, mes, "019", comissao, "Comissões de vendas de " + texto_mes,
            hoje);
        ++lancados;
        total += comissao;
    }
    // Written even when no line was posted, since earlier pending lines may have been removed.
    registar_auditoria_simples(c, s.id, "COMISSAO",
                               "Comissões de " + texto_mes +
                                   " lançadas nos salários: " + std::to_string(lancados) + " vendedores, " +
                                   formatar_centimos(total) + " Kz");
    tx.confirmar();
    // The total covers only the lines posted, so it can exceed the statement's: commissions of
    // 5000 and -300 make 4700 there and 5000 here.
    return json{{"lancados", lancados}, {"total", total}, {"mes", texto_mes}};
}

}  // namespace vormali
