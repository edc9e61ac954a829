// The daily sales series, its sums and usual levels, and the summary of one day.
#include <array>
#include <cmath>

#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/inteligencia/inteligencia.hpp"
#include "services/relatorios/predicado_venda.hpp"

namespace vormali {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

// The entry of a day, made (all zeros) when missing.
TotaisDia& entrada_dia(SerieVendas& s, const Data& d) {
    return s.dias[d];
}

}  // namespace

// The lookup uses find and not operator[], so reading a quiet day adds no entry and works on a
// const series. Callers can ask for days outside the window and get zeros.
TotaisDia SerieVendas::dia(const Data& d) const {
    auto it = dias.find(d);
    return it == dias.end() ? TotaisDia{} : it->second;
}

std::optional<Data> ler_data_iso(std::string_view texto) {
    // The length is checked before the cut, so a date followed by a time, such as "2024-05-01
    // 10:30", is accepted and read as 2024-05-01.
    if (texto.size() < 10) return std::nullopt;
    texto = texto.substr(0, 10);
    // The shape has to be checked before the numbers are read, because std::stoi throws on text
    // without digits.
    if (!data_iso_valida(texto)) return std::nullopt;
    const int ano = std::stoi(std::string(texto.substr(0, 4)));
    const unsigned mes = static_cast<unsigned>(std::stoi(std::string(texto.substr(5, 2))));
    const unsigned dia = static_cast<unsigned>(std::stoi(std::string(texto.substr(8, 2))));
    Data d{std::chrono::year(ano), std::chrono::month(mes), std::chrono::day(dia)};
    // A well-formed text can still name a day that does not exist, such as 2023-02-30; ok() turns
    // it away.
    if (!d.ok()) return std::nullopt;
    return d;
}

int64_t dias_entre(const Data& de, const Data& ate) {
    // Counting on sys_days takes month lengths and leap years into account: from 2024-02-28 to
    // 2024-03-01 is 2 days.
    return (sys_days(ate) - sys_days(de)).count();
}

Data somar_dias(const Data& d, int64_t n) {
    // Going through sys_days carries over month and year ends: 2024-03-01 with n = -1 gives
    // 2024-02-29.
    return Data(sys_days(d) + days(n));
}

SerieVendas vendas_por_dia(std::optional<int64_t> armazem, Pool& pool, const Data& hoje) {
    const std::string L = filtro_loja(armazem);
    const std::string P(predicado_venda);
    const std::string S(sinal_venda);
    // Both bounds are included in the queries, so 120 days back plus today makes the 121 days. The
    // eight weeks of the month forecast and the whole previous month must fit in this window,
    // since they are read from the series and not from the database.
    const std::string de = data_iso(somar_dias(hoje, -120));
    const std::string ate = data_iso(hoje);

    SerieVendas serie;
    auto c = pool.obter();
    {
        // Totals and document counts come from the documents alone; joined to the lines, a
        // document of three lines would be summed and counted three times.
        auto st = c->preparar("SELECT d.data_emissao AS dia, SUM(" + S +
                              " * d.total) AS total, COUNT(*) AS docs FROM documentos d WHERE " + P +
                              " AND d.data_emissao >= ?1 AND d.data_emissao <= ?2" + L +
                              " GROUP BY d.data_emissao");
        st.ligar_todos(de, ate);
        while (st.passo()) {
            auto dia = ler_data_iso(st.texto(0));
            // A day that cannot be read as a date is left out and does not fail the whole series.
            if (!dia) continue;
            TotaisDia& t = entrada_dia(serie, *dia);
            t.total = st.inteiro(1);
            t.docs = st.inteiro(2);
        }
    }
    {
        // Net value and cost are summed over the same lines, those with a cost, so that the margin
        // compares like with like. The cost is rounded line by line before the sum: 150.4 times 3
        // is 451.2 and enters as 451.
        auto st = c->preparar("SELECT d.data_emissao AS dia, SUM(" + S +
                              " * l.valor_liquido) AS liquido, SUM(" + S +
                              " * CAST(ROUND(l.custo * l.quantidade) AS INTEGER)) AS custo FROM "
                              "documento_linhas l JOIN documentos d ON d.id = l.documento_id WHERE " +
                              P + " AND l.custo > 0 AND d.data_emissao >= ?1 AND d.data_emissao <= ?2" + L +
                              " GROUP BY d.data_emissao");
        st.ligar_todos(de, ate);
        while (st.passo()) {
            auto dia = ler_data_iso(st.texto(0));
            if (!dia) continue;
            // The day normally has its entry from the first query; only the two remaining fields
            // are set, so its total and document count stay.
            TotaisDia& t = entrada_dia(serie, *dia);
            t.liquido = st.inteiro(1);
            t.custo = st.inteiro(2);
        }
    }
    // This minimum ignores the window on purpose: it tells a day without sales from a day before
    // the business had any, which habitual_do_dia and the month forecast depend on.
    if (auto primeira = c->valor<std::string>("SELECT MIN(d.data_emissao) FROM documentos d WHERE " + P + L))
        serie.primeira_venda = ler_data_iso(*primeira);
    return serie;
}

TotaisDia somar_periodo(const SerieVendas& serie, const Data& de, const Data& ate) {
    TotaisDia r;
    // Both ends are compared as sys_days; a reversed range returns the zeros that `r` starts with.
    if (sys_days(de) > sys_days(ate)) return r;
    // The series holds at most 121 days: walking its entries costs less than walking a long range.
    for (const auto& [dia, t] : serie.dias) {
        // Only days held by the series can count, so the part of a range that lies outside the
        // 121-day window adds nothing.
        if (sys_days(dia) < sys_days(de) || sys_days(dia) > sys_days(ate)) continue;
        r.total = somar_saturado(r.total, t.total);
        r.docs = somar_saturado(r.docs, t.docs);
        r.liquido = somar_saturado(r.liquido, t.liquido);
        r.custo = somar_saturado(r.custo, t.custo);
    }
    return r;
}

// Example: for Wednesday 2024-05-15 as both `dia` and `referencia`, with a first sale on
// 2024-05-01 and four weeks asked, the search starts on the 14th, finds the 8th and then the 1st,
// and stops there. The result is the average of those two days, not a quarter of their sum.
std::optional<double> habitual_do_dia(const SerieVendas& serie, const Data& dia, const Data& referencia,
                                      int semanas) {
    if (!serie.primeira_venda) return std::nullopt;
    const std::chrono::weekday alvo{sys_days(dia)};
    sys_days d = sys_days(referencia) - days(1);
    // At most six steps back reach the wanted weekday. Starting the day before `referencia` keeps
    // a day still in progress out of its own average.
    while (std::chrono::weekday{d} != alvo)
        d -= days(1);
    const sys_days primeira = sys_days(*serie.primeira_venda);
    double soma = 0;
    int tomadas = 0;
    for (; tomadas < semanas && d >= primeira; d -= days(7)) {
        // A week without sales has no entry and counts as zero, which lowers the average; it is
        // not skipped.
        soma += static_cast<double>(serie.dia(Data(d)).total);
        ++tomadas;
    }
    if (tomadas == 0) return std::nullopt;
    return soma / tomadas;
}

std::string_view nome_dia_semana(const Data& d) {
    static constexpr std::array<std::string_view, 7> kNomes = {
        "domingo", "segunda-feira", "terça-feira", "quarta-feira", "quinta-feira", "sexta-feira", "sábado"};
    // c_encoding() runs from 0 for Sunday to 6 for Saturday, so the table must keep starting with
    // "domingo".
    return kNomes[std::chrono::weekday{sys_days(d)}.c_encoding()];
}

json resumo_vendas(std::optional<int64_t> armazem, Pool& pool, const SerieVendas& serie, const Data& dia) {
    const std::string L = filtro_loja(armazem);
    const std::string P(predicado_venda);
    const std::string S(sinal_venda);
    const std::string dia_texto = data_iso(dia);
    const TotaisDia t = serie.dia(dia);
    // The day is its own reference, so it is measured against the four same weekdays before it.
    const std::optional<double> habitual = habitual_do_dia(serie, dia, dia, 4);

    json top_artigo = nullptr;
    json melhor_cliente = nullptr;
    {
        auto c = pool.obter();
        // Grouping by reference and description ranks lines with the same reference but different
        // wording as separate articles.
        auto st = c->preparar("SELECT l.descricao, SUM(" + S + " * l.quantidade) AS quantidade, SUM(" + S +
                              " * l.total) AS total FROM documento_linhas l JOIN documentos d ON d.id = "
                              "l.documento_id WHERE " +
                              P + " AND d.data_emissao = ?" + L +
                              " GROUP BY l.referencia, l.descricao ORDER BY total DESC LIMIT 1");
        st.ligar_todos(dia_texto);
        if (st.passo()) {
            // The quantity is a real and JSON has no infinity or NaN, hence the null.
            const double q = st.real(1);
            top_artigo = {{"descricao", st.texto(0)},
                          {"quantidade", std::isfinite(q) ? json(q) : json(nullptr)},
                          {"total", st.inteiro(2)}};
        }
    }
    {
        auto c = pool.obter();
        // Grouping is by customer id, so documents carrying different names for one customer are
        // added together and MAX picks one of the names. Id 1 is the final consumer and would
        // otherwise often win.
        auto st = c->preparar("SELECT d.entidade_id AS id, MAX(d.entidade_nome) AS nome, SUM(" + S +
                              " * d.total) AS total, COUNT(*) AS docs FROM documentos d WHERE " + P +
                              " AND d.data_emissao = ? AND d.entidade_id IS NOT NULL AND d.entidade_id <> 1" +
                              L + " GROUP BY d.entidade_id ORDER BY total DESC LIMIT 1");
        st.ligar_todos(dia_texto);
        // A best total below 1, as on a day of credit notes only, names no best customer.
        if (st.passo() && st.inteiro(2) >= 1)
            melhor_cliente = {{"id", st.inteiro(0)},
                              {"nome", st.nulo(1) ? json(nullptr) : json(st.texto(1))},
                              {"total", st.inteiro(2)},
                              {"docs", st.inteiro(3)}};
    }

    json variacao = nullptr;
    // With 1500 sold against a usual 1200 this gives 25. A usual level of zero leaves null, as
    // there is nothing to divide by.
    if (habitual && *habitual > 0)
        variacao = arredondar((static_cast<double>(t.total) - *habitual) / *habitual * 100.0);
    json margem = nullptr, lucro = nullptr;
    // The margin keeps one decimal by rounding in thousandths: net 900 and cost 600 give a profit
    // of 300, 333.3 thousandths, rounded to 333 and shown as 33.3. Without a positive net value
    // both margin and profit stay null.
    if (t.liquido >= 1) {
        const int64_t l = subtrair_saturado(t.liquido, t.custo);
        margem = static_cast<double>(
                     arredondar(static_cast<double>(l) / static_cast<double>(t.liquido) * 1000.0)) /
                 10.0;
        lucro = l;
    }
    // `ticket` is a whole-number division, so 1000 over 3 documents gives 333; a day without
    // documents gives 0.
    return {{"dia", dia_texto},
            {"dia_semana", std::string(nome_dia_semana(dia))},
            {"vendas", t.total},
            {"docs", t.docs},
            {"ticket", t.docs > 0 ? t.total / t.docs : 0},
            {"habitual", habitual ? json(arredondar(*habitual)) : json(nullptr)},
            {"variacao", variacao},
            {"margem", margem},
            {"lucro", lucro},
            {"top_artigo", top_artigo},
            {"melhor_cliente", melhor_cliente}};
}

}  // namespace vormali
