// The forecasts: the month's close from the daily series, the articles that will run out of stock within a
// week at the recent rate of sales, and the money due in and out over the next 30 days.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/inteligencia/inteligencia.hpp"
#include "services/relatorios/predicado_venda.hpp"

namespace vormali {

namespace {

// A real as a JSON number, or null when it is not finite.
json real_ou_nulo(double v) {
    // JSON has no way to write NaN or infinity.
    return std::isfinite(v) ? json(v) : json(nullptr);
}

}  // namespace

json previsao_fecho_mes(const SerieVendas& serie, const Data& hoje) {
    using namespace std::chrono;
    // Under two weeks of history, some weekdays would rest on a single day or none, so no forecast
    // is given.
    if (!serie.primeira_venda || dias_entre(*serie.primeira_venda, hoje) < 14) return nullptr;
    const Data inicio{hoje.year(), hoje.month(), day{1}};
    // year_month_day_last finds the real last day, 29 February in a leap year included.
    const Data fim{year_month_day_last(hoje.year(), month_day_last(hoje.month()))};

    const int64_t vendas_ate_hoje = somar_periodo(serie, inicio, hoje).total;
    double soma = static_cast<double>(vendas_ate_hoje);
    // Sales already above today's usual level add nothing more for the rest of the day.
    const double habitual_hoje = habitual_do_dia(serie, hoje, hoje, 8).value_or(0);
    soma += std::max(habitual_hoje - static_cast<double>(serie.dia(hoje).total), 0.0);
    // The reference stays at today for each coming day, so the averages use only days up to
    // yesterday and no forecast day feeds another. On the last day of the month the loop does not
    // run.
    for (Data d = somar_dias(hoje, 1); sys_days(d) <= sys_days(fim); d = somar_dias(d, 1))
        soma += habitual_do_dia(serie, d, hoje, 8).value_or(0);
    const int64_t previsto = arredondar(soma);

    // Stepping back one day from the 1st gives the previous month's last day, across the year end
    // too: from 1 January to 31 December.
    const Data fim_anterior = somar_dias(inicio, -1);
    const Data inicio_anterior{fim_anterior.year(), fim_anterior.month(), day{1}};
    json mes_anterior = nullptr, variacao = nullptr;
    // The previous month is compared only if sales had begun by its first day; a month begun
    // halfway would make the growth look larger than it is.
    if (sys_days(*serie.primeira_venda) <= sys_days(inicio_anterior)) {
        const int64_t anterior = somar_periodo(serie, inicio_anterior, fim_anterior).total;
        mes_anterior = anterior;
        // A previous total of zero or less gives no meaningful percentage, so the variation stays
        // null while the total is still shown.
        if (anterior >= 1)
            variacao = arredondar((static_cast<double>(previsto) - static_cast<double>(anterior)) /
                                  static_cast<double>(anterior) * 100.0);
    }
    return {{"vendas_ate_hoje", vendas_ate_hoje},
            {"previsto", previsto},
            {"dias_restantes", dias_entre(hoje, fim)},
            {"mes_anterior", mes_anterior},
            {"variacao", variacao}};
}

json artigos_em_ruptura(std::optional<int64_t> armazem, Pool& pool, const SerieVendas& serie,
                        const Data& hoje) {
    if (!serie.primeira_venda) return {{"n", 0}, {"artigos", json::array()}};
    // The window follows the age of the business within limits: a first sale 3 days ago gives 7,
    // 12 days ago gives 12, 200 days ago gives 30. The lower limit keeps one good day from passing
    // for a high daily rate.
    const int64_t janela = std::clamp<int64_t>(dias_entre(*serie.primeira_venda, hoje), 7, 30);

    // The days and the average are kept beside the finished JSON so that sorting does not have to
    // read them back from it.
    struct Risco {
        json artigo;
        int64_t dias;
        double media;
    };
    std::vector<Risco> riscos;
    auto c = pool.obter();
    // `vendido` stops before today, so it covers exactly `janela` full days, with credit documents
    // subtracted. Articles must have sold to appear, while stock and orders are left joins that
    // read as 0 when missing. A null ?2 switches the store condition off in all three parts, so
    // one statement serves both cases.
    auto st = c->preparar(
        "WITH vendido AS (\n"
        "SELECT l.artigo_id, SUM(CASE WHEN t.credito = 1 THEN -l.quantidade ELSE l.quantidade END) AS q\n"
        "FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id JOIN tipos_documento t ON "
        "t.codigo "
        "= d.tipo_codigo\n"
        "WHERE t.grupo = 'VENDAS' AND t.stock <> 0 AND d.estado <> 'A' AND d.data_emissao >= ?1 AND "
        "d.data_emissao < ?3\n"
        "AND (?2 IS NULL OR d.armazem_id = ?2)\n"
        "GROUP BY l.artigo_id),\n"
        "encomendado AS (\n"
        "SELECT l.artigo_id, SUM(l.quantidade) AS q FROM documento_linhas l JOIN documentos d ON d.id = "
        "l.documento_id\n"
        "WHERE d.tipo_codigo = 'VNE' AND d.estado = 'N' AND (?2 IS NULL OR d.armazem_id = ?2) GROUP BY "
        "l.artigo_id),\n"
        "existencias AS (\n"
        "SELECT artigo_id, SUM(quantidade) AS q FROM stock WHERE (?2 IS NULL OR armazem_id = ?2) GROUP BY "
        "artigo_id)\n"
        "SELECT a.id, a.referencia, a.descricao, COALESCE(e.q, 0.0) AS stock, v.q AS vendido, COALESCE(o.q, "
        "0.0) AS encomendado\n"
        "FROM artigos a JOIN vendido v ON v.artigo_id = a.id\n"
        "LEFT JOIN existencias e ON e.artigo_id = a.id\n"
        "LEFT JOIN encomendado o ON o.artigo_id = a.id\n"
        "WHERE a.ativo = 1 AND a.controla_stock = 1 AND a.composto = 0 AND v.q > 0");
    // The values are bound in the order of the numbered parameters: first day, store, today.
    st.ligar_todos(data_iso(somar_dias(hoje, -janela)), armazem, data_iso(hoje));
    while (st.passo()) {
        const double stock = st.real(3);
        const double vendido = st.real(4);
        const double encomendado = st.real(5);
        const double taxa = vendido / static_cast<double>(janela);
        // Example: 60 sold in 30 days is 2 a day, 14 a week. With 5 in stock and 6 on order, 14
        // exceeds 11 and the article is listed; with 9 on order it is not, as 14 does not exceed
        // 14. The negated comparisons also drop a NaN.
        if (!(taxa > 0) || !(7 * taxa > stock + encomendado)) continue;
        // Days of cover count the stock in hand alone, not what is on order: 5 at 2 a day gives 2.
        // Negative stock counts as none, so the cover never goes below 0.
        const double cobertura = std::floor(std::max(stock, 0.0) / taxa);
        // For instance, 20 in stock, -10 on order and 2 a day pass the test above, yet the stock
        // lasts 10 days.
        if (cobertura > 7) continue;  // only with a negative quantity on order
        const double media = static_cast<double>(arredondar(taxa * 100)) / 100.0;
        const int64_t dias = static_cast<int64_t>(cobertura);
        riscos.push_back({{{"artigo_id", st.inteiro(0)},
                           {"referencia", st.texto(1)},
                           {"descricao", st.texto(2)},
                           {"stock", real_ou_nulo(stock)},
                           {"encomendado", real_ou_nulo(encomendado)},
                           {"media_diaria", media},
                           {"dias", dias}},
                          dias,
                          media});
    }
    // Among articles with equal cover, the faster seller comes first; the stable sort leaves full
    // ties in the order the query returned them.
    std::stable_sort(riscos.begin(), riscos.end(), [](const Risco& a, const Risco& b) {
        if (a.dias != b.dias) return a.dias < b.dias;
        return a.media > b.media;
    });
    json artigos = json::array();
    for (size_t i = 0; i < riscos.size() && i < 6; ++i)
        artigos.push_back(std::move(riscos[i].artigo));
    // `n` counts all the articles at risk, not only the six listed. Moving the JSON out of an
    // entry does not change the vector's size.
    return {{"n", static_cast<int64_t>(riscos.size())}, {"artigos", std::move(artigos)}};
}

json previsao_tesouraria(std::optional<int64_t> armazem, Pool& pool, const Data& hoje) {
    auto c = pool.obter();
    // A document without a due date is taken as due on its issue date. Amounts due before today go
    // to the overdue sums, those from today to 30 days ahead, both included, to the expected ones,
    // and later ones to neither. The inner select keeps the name `d` so that the store restriction
    // appended at the end still applies.
    auto st = c->preparar(
        "SELECT COALESCE(SUM(CASE WHEN t.grupo = 'VENDAS' AND v >= ?1 AND v <= date(?1, '+30 day') THEN "
        "d.valor_pendente END), 0) AS entra,\n"
        "COALESCE(SUM(CASE WHEN t.grupo = 'VENDAS' AND v < ?1 THEN d.valor_pendente END), 0) AS "
        "entra_atraso,\n"
        "COALESCE(SUM(CASE WHEN t.grupo = 'COMPRAS' AND v >= ?1 AND v <= date(?1, '+30 day') THEN "
        "d.valor_pendente END), 0) AS sai,\n"
        "COALESCE(SUM(CASE WHEN t.grupo = 'COMPRAS' AND v < ?1 THEN d.valor_pendente END), 0) AS sai_atraso\n"
        "FROM (SELECT d.*, COALESCE(d.data_vencimento, d.data_emissao) AS v FROM documentos d) d\n"
        "JOIN tipos_documento t ON t.codigo = d.tipo_codigo\n"
        "WHERE d.estado = 'N' AND d.valor_pendente > 0" +
        filtro_loja(armazem));
    st.ligar_todos(data_iso(hoje));
    int64_t entra = 0, entra_atraso = 0, sai = 0, sai_atraso = 0;
    if (st.passo()) {
        entra = st.inteiro(0);
        entra_atraso = st.inteiro(1);
        sai = st.inteiro(2);
        sai_atraso = st.inteiro(3);
    }
    // The balance sets expected receipts against expected payments; overdue amounts stay out of it
    // and are shown apart.
    return {{"entra", entra},
            {"sai", sai},
            {"saldo", subtrair_saturado(entra, sai)},
            {"entra_atraso", entra_atraso},
            {"sai_atraso", sai_atraso}};
}

}  // namespace vormali
