// The unusual-activity alerts: nine fixed rules evaluated in order, each adding at most one card. The
// thresholds are fixed values of the rules, not settings.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/texto.hpp"
#include "services/caixa/resumo.hpp"
#include "services/inteligencia/inteligencia.hpp"
#include "services/relatorios/predicado_venda.hpp"

namespace vormali {

namespace {

// The limit is inclusive: a net difference of exactly this amount is reported, since the rule
// skips only smaller ones.
constexpr int64_t kDiferencaCaixa = 100000;  // 1 000,00 Kz
// Caps how many closures get a full summary computed. The newest are kept, so any beyond the cap
// are missing from the card's count and value too.
constexpr int64_t kFechosExaminados = 60;
// Limits only the items shown in a card. The rules go on counting and adding past it, so n and
// valor also cover rows that are not listed.
constexpr size_t kItens = 3;

std::string texto_ou_vazio(const Instrucao& st, int col) {
    return st.nulo(col) ? std::string() : st.texto(col);
}

// Keeps a NULL column distinct from an empty text in the card, where texto_ou_vazio merges the two
// for text that is concatenated or parsed.
json texto_ou_nulo(const Instrucao& st, int col) {
    return st.nulo(col) ? json(nullptr) : json(st.texto(col));
}

// JSON has no number for NaN or infinity, so such a value is sent as null.
json real_ou_nulo(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

// The margin of a period in tenths of a percentage point, or none without net sales.
std::optional<int64_t> margem_decimas(const TotaisDia& t) {
    // Zero would divide by zero and negative net sales would turn the sign of the margin round, so
    // both count as having no margin.
    if (t.liquido < 1) return std::nullopt;
    // Net sales of 20000 with a cost of 13000 give 7000 / 20000 * 1000 = 350, that is 35.0 %.
    return arredondar(static_cast<double>(subtrair_saturado(t.liquido, t.custo)) /
                      static_cast<double>(t.liquido) * 1000.0);
}

// Rule 1: lines of invoices sold below their cost since D-7.
void abaixo_custo(Conexao& c, const std::string& L, const Data& hoje, json& cartoes) {
    // The cost of the whole line is rounded before it is compared: cost 500 by quantity 3 against
    // a net 1200 is a loss of 300. Lines without an article are grouped by reference. L is joined
    // straight after the last condition, so it must be empty or begin with its own AND, and the
    // query must name documentos as d.
    auto st = c.preparar(
        "SELECT MAX(l.descricao) AS nome, COUNT(*) AS n,\n"
        "SUM(CAST(ROUND(l.custo * l.quantidade) AS INTEGER) - l.valor_liquido) AS perda\n"
        "FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id\n"
        "WHERE d.tipo_codigo IN ('FR','FT') AND d.estado <> 'A' AND d.data_emissao >= ? AND l.custo > 0 AND "
        "l.quantidade > 0\n"
        "AND l.valor_liquido < CAST(ROUND(l.custo * l.quantidade) AS INTEGER)" +
        L + "\nGROUP BY COALESCE(l.artigo_id, l.referencia) ORDER BY perda DESC");
    st.ligar_todos(data_iso(somar_dias(hoje, -7)));
    int64_t n = 0, valor = 0;
    bool algum = false;
    json itens = json::array();
    while (st.passo()) {
        algum = true;
        const int64_t linhas = st.inteiro(1), perda = st.inteiro(2);
        // Counts invoice lines, not articles: an article sold below cost on four lines adds 4 here
        // but takes one place in the list.
        n = somar_saturado(n, linhas);
        valor = somar_saturado(valor, perda);
        // Rows come with the largest loss first, so the items kept are the heaviest ones.
        if (itens.size() < kItens)
            itens.push_back({{"nome", texto_ou_nulo(st, 0)}, {"valor", perda}, {"n", linhas}});
    }
    if (algum)
        cartoes.push_back(
            criar_alerta("abaixo_custo", "danger", n, valor, "/relatorios?agrupar=artigo", itens, nullptr));
}

// Rule 2: cash sessions closed since D-7 whose count differs by 1 000,00 Kz or more, either way.
void caixa_diferenca(Estado& e, Conexao& c, std::optional<int64_t> armazem, const Data& hoje, json& cartoes) {
    struct Fecho {
        int64_t id;
        std::string posto, utilizador;
        json quando;
    };
    std::vector<Fecho> fechos;
    {
        // The statement ends with this block, before resumo_caixa works on the same connection. A
        // null ?2 takes every store; with a store given, a session without a posto drops out,
        // because its NULL armazem_id equals nothing.
        auto st = c.preparar(
            "SELECT c.id, COALESCE(ps.descricao, 'Posto') AS posto, u.nome AS utilizador, c.fechada_em\n"
            "FROM caixa_sessoes c JOIN utilizadores u ON u.id = c.utilizador_id LEFT JOIN postos ps ON ps.id "
            "= "
            "c.posto_id\n"
            "WHERE c.estado = 'FECHADA' AND c.valor_contado IS NOT NULL AND c.fechada_em >= ?1\n"
            "AND (?2 IS NULL OR ps.armazem_id = ?2)\n"
            "ORDER BY c.fechada_em DESC LIMIT " +
            std::to_string(kFechosExaminados));
        st.ligar_todos(data_iso(somar_dias(hoje, -7)), armazem);
        while (st.passo())
            fechos.push_back(
                {st.inteiro(0), texto_ou_vazio(st, 1), texto_ou_vazio(st, 2), texto_ou_nulo(st, 3)});
    }
    int64_t valor = 0;
    std::vector<json> itens;
    for (const Fecho& f : fechos) {
        const json resumo = resumo_caixa(e, c, f.id);
        // The signed differences of one session are netted: 150000 over in one entry and 120000
        // short in another leave 30000, below the limit. Entries with no difference, or one that
        // is not an integer, add nothing.
        int64_t diferenca = 0;
        for (const json& m : resumo.at("conferencia")) {
            auto it = m.find("diferenca");
            if (it != m.end() && it->is_number_integer())
                diferenca = somar_saturado(diferenca, it->get<int64_t>());
        }
        // The magnitude of the smallest 64-bit value does not fit: it counts as the largest.
        const int64_t absoluta = diferenca < 0 ? subtrair_saturado(0, diferenca) : diferenca;
        if (absoluta < kDiferencaCaixa) continue;
        // Magnitudes are added here, so a surplus in one session does not hide a shortage in
        // another. The item itself keeps the sign.
        valor = somar_saturado(valor, absoluta);
        itens.push_back(
            {{"nome", f.posto + " · " + f.utilizador}, {"valor", diferenca}, {"quando", f.quando}});
    }
    if (itens.empty()) return;
    // Counted before the list is cut, otherwise n could never pass three. The items stay in
    // closing order, latest first, not by size of difference.
    const auto n = static_cast<int64_t>(itens.size());
    itens.resize(std::min(itens.size(), kItens));
    cartoes.push_back(criar_alerta("caixa_diferenca", "danger", n, valor, "/caixa", itens, nullptr));
}

// Rule 3: a burst of cancelled invoices this week against the weekly average of the eight weeks before.
void anulacoes(Conexao& c, const std::string& L, const Data& hoje, json& cartoes) {
    // Both queries of this rule start from this same date, so the users listed are drawn from the
    // same cancellations that were counted.
    const std::string d7 = data_iso(somar_dias(hoje, -7));
    int64_t recentes = 0, anteriores = 0;
    {
        // One pass counts both periods: from ?1 onwards, and the 56 days before it. A CASE without
        // ELSE yields NULL, which COUNT ignores.
        auto st = c.preparar(
            "SELECT COUNT(CASE WHEN d.data_emissao >= ?1 THEN 1 END), COUNT(CASE WHEN d.data_emissao < ?1 "
            "THEN "
            "1 END)\n"
            "FROM documentos d WHERE d.tipo_codigo IN ('FR','FT') AND d.estado = 'A' AND d.data_emissao >= "
            "date(?1, '-56 day')" +
            L);
        st.ligar_todos(d7);
        if (st.passo()) {
            recentes = st.inteiro(0);
            anteriores = st.inteiro(1);
        }
    }
    // 56 days are eight weeks, so an eighth of the earlier count is the weekly average.
    const double media = static_cast<double>(anteriores) * 0.125;
    // With 12 earlier cancellations the average is 1.5: 3 recent ones are not more than double, 4
    // are. With none earlier, the minimum of 3 is enough by itself.
    if (recentes < 3 || !(static_cast<double>(recentes) > 2 * media)) return;
    json itens = json::array();
    auto st = c.preparar(
        "SELECT u.nome, COUNT(*) AS n, SUM(d.total) AS total FROM documentos d JOIN utilizadores u ON u.id = "
        "d.utilizador_id\n"
        "WHERE d.tipo_codigo IN ('FR','FT') AND d.estado = 'A' AND d.data_emissao >= ?" +
        L + " GROUP BY u.id ORDER BY n DESC LIMIT 3");
    st.ligar_todos(d7);
    while (st.passo())
        itens.push_back({{"nome", texto_ou_nulo(st, 0)}, {"n", st.inteiro(1)}, {"valor", st.inteiro(2)}});
    // The average is shown to one decimal: 11 earlier cancellations give 1.375, then 13.75,
    // rounded to 14 and shown as 1.4. The card's value is 0 because this rule measures a count;
    // amounts appear only per user.
    cartoes.push_back(criar_alerta("anulacoes", "danger", recentes, 0, "/documentos", itens,
                                   {{"habitual", static_cast<double>(arredondar(media * 10)) / 10.0}}));
}

// Rule 4: the last seven days' sales 25 % or more below the weekly average of the four weeks before.
void vendas_quebra(const SerieVendas& serie, const Data& hoje, json& cartoes) {
    // Both windows together reach back 35 days. With a shorter sales history the base would
    // include days before the first sale and come out too low.
    if (!serie.primeira_venda || dias_entre(*serie.primeira_venda, hoje) < 35) return;
    // Today is left out because it is still incomplete and would look like a fall. The base takes
    // the 28 days just before this window, and a quarter of them is one average week.
    const int64_t recentes = somar_periodo(serie, somar_dias(hoje, -7), somar_dias(hoje, -1)).total;
    const double base =
        static_cast<double>(somar_periodo(serie, somar_dias(hoje, -35), somar_dias(hoje, -8)).total) * 0.25;
    // Without a positive base there is no percentage to compute, and zero would be a division by
    // zero.
    if (!(base > 0)) return;
    // The test runs on the rounded percentage: against a base of 100000, sales of 75400 are -24.6,
    // rounded to -25, and raise the card, while 75600 round to -24 and do not.
    const int64_t variacao = arredondar((static_cast<double>(recentes) - base) / base * 100.0);
    if (variacao >= -24) return;
    cartoes.push_back(criar_alerta("vendas_quebra", variacao <= -50 ? "danger" : "accent", 1, recentes,
                                   "/relatorios?agrupar=dia", json::array(),
                                   {{"habitual", arredondar(base)}, {"variacao", variacao}}));
}

// Rule 5: the margin of the last 30 days 5 points or more below that of the 90 days before.
void margem_queda(const SerieVendas& serie, const Data& hoje, json& cartoes) {
    // The two windows touch without overlapping: 30 days ending yesterday, then the 90 days before
    // them.
    const TotaisDia actual = somar_periodo(serie, somar_dias(hoje, -30), somar_dias(hoje, -1));
    const TotaisDia anterior = somar_periodo(serie, somar_dias(hoje, -120), somar_dias(hoje, -31));
    const auto m_actual = margem_decimas(actual);
    const auto m_anterior = margem_decimas(anterior);
    if (!m_actual || !m_anterior) return;
    // Compared in tenths, as the margins are shown: 35.0 - 30.1 is 4.9 points, never 4.999...
    if (*m_anterior - *m_actual < 50 || actual.docs < 10) return;
    cartoes.push_back(criar_alerta("margem_queda", "accent", 1,
                                   subtrair_saturado(actual.liquido, actual.custo), "/relatorios?agrupar=mes",
                                   json::array(),
                                   {{"actual", real_ou_nulo(static_cast<double>(*m_actual) / 10.0)},
                                    {"anterior", real_ou_nulo(static_cast<double>(*m_anterior) / 10.0)}}));
}

// Rule 6: active articles whose price 1 is below their cost, whatever the user's store.
void preco_abaixo_custo(Conexao& c, json& cartoes) {
    // The cost is the average cost when it is positive, otherwise the plain cost. The same CASE is
    // repeated in the selection, the filter and the order, and the three must stay equal or the
    // cost shown would not be the one that was tested. The widest gap comes first.
    auto st = c.preparar(
        "SELECT a.id, a.descricao, a.preco1, CASE WHEN a.custo_medio > 0 THEN a.custo_medio ELSE a.custo END "
        "AS custo\n"
        "FROM artigos a WHERE a.ativo = 1 AND a.preco1 > 0 AND (CASE WHEN a.custo_medio > 0 THEN "
        "a.custo_medio "
        "ELSE a.custo END) > a.preco1\n"
        "ORDER BY (CASE WHEN a.custo_medio > 0 THEN a.custo_medio ELSE a.custo END) - a.preco1 DESC");
    int64_t n = 0;
    json itens = json::array();
    while (st.passo()) {
        ++n;
        if (itens.size() < kItens)
            itens.push_back({{"id", st.inteiro(0)},
                             {"nome", texto_ou_nulo(st, 1)},
                             {"valor", st.inteiro(2)},
                             {"custo", st.inteiro(3)}});
    }
    if (n > 0)
        cartoes.push_back(criar_alerta("preco_abaixo_custo", "accent", n, 0, "/artigos", itens, nullptr));
}

// Rule 7: customers with sales documents due more than 30 days ago and still open.
void devedores(Conexao& c, const std::string& L, const Data& hoje, json& cartoes) {
    // Age runs from the due date, or from the issue date when there is none, and dias is that of
    // the customer's oldest open document. Exactly 30 days is not yet late enough. Documents
    // without an entidade_id fall into one shared group.
    auto st = c.preparar(
        "SELECT d.entidade_id AS id, MAX(d.entidade_nome) AS nome, SUM(d.valor_pendente) AS valor,\n"
        "CAST(MAX(julianday(?1) - julianday(COALESCE(d.data_vencimento, d.data_emissao))) AS INTEGER) AS "
        "dias\n"
        "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo\n"
        "WHERE d.estado = 'N' AND d.valor_pendente > 0 AND t.grupo = 'VENDAS'\n"
        "AND COALESCE(d.data_vencimento, d.data_emissao) < date(?1, '-30 day')" +
        L + "\nGROUP BY d.entidade_id ORDER BY valor DESC");
    st.ligar_todos(data_iso(hoje));
    int64_t n = 0, valor = 0;
    json itens = json::array();
    while (st.passo()) {
        ++n;
        valor = somar_saturado(valor, st.inteiro(2));
        // The id is null for the group of documents that have no customer record.
        if (itens.size() < kItens)
            itens.push_back({{"id", st.nulo(0) ? json(nullptr) : json(st.inteiro(0))},
                             {"nome", texto_ou_nulo(st, 1)},
                             {"valor", st.inteiro(2)},
                             {"dias", st.inteiro(3)}});
    }
    if (n > 0) cartoes.push_back(criar_alerta("devedores", "accent", n, valor, "/avisos", itens, nullptr));
}

// Rule 8: customers who bought on three or more days of the last year and have not bought for more than
// 2.5 times their usual interval, and never less than 30 days.
void clientes_parados(Conexao& c, const std::string& L, const Data& hoje, json& cartoes) {
    // Several invoices on one date count as one buying day. The WHERE clause limits everything to
    // the last 365 days, so the total and the first date are those of the year, not of the
    // customer's whole history. The HAVING clause also keeps the divisor of the interval below at
    // 2 or more.
    auto st = c.preparar(
        "SELECT d.entidade_id AS id, MAX(d.entidade_nome) AS nome, COUNT(DISTINCT d.data_emissao) AS dias,\n"
        "MIN(d.data_emissao) AS primeira, MAX(d.data_emissao) AS ultima, SUM(d.total) AS total\n"
        "FROM documentos d WHERE d.tipo_codigo IN ('FR','FT') AND d.estado <> 'A' AND d.entidade_id IS NOT "
        "NULL "
        "AND d.entidade_id <> 1\n"
        "AND d.data_emissao >= date(?, '-365 day')" +
        L + "\nGROUP BY d.entidade_id HAVING COUNT(DISTINCT d.data_emissao) >= 3");
    st.ligar_todos(data_iso(hoje));
    std::vector<json> itens;
    while (st.passo()) {
        const auto primeira = ler_data_iso(texto_ou_vazio(st, 3));
        const auto ultima = ler_data_iso(texto_ou_vazio(st, 4));
        if (!primeira || !ultima) continue;
        // Five buying days over 60 days make four gaps of 15 days. The limit is then 37.5, so 38
        // days without buying qualify and 37 do not. At a usual interval of 5 days the floor of 30
        // applies instead of 12.5.
        const double intervalo =
            static_cast<double>(dias_entre(*primeira, *ultima)) / static_cast<double>(st.inteiro(2) - 1);
        const int64_t parado = dias_entre(*ultima, hoje);
        if (!(static_cast<double>(parado) > std::max(2.5 * intervalo, 30.0))) continue;
        itens.push_back({{"id", st.inteiro(0)},
                         {"nome", texto_ou_nulo(st, 1)},
                         {"valor", st.inteiro(5)},
                         {"dias", parado},
                         {"intervalo", arredondar(intervalo)}});
    }
    if (itens.empty()) return;
    // The idle test is made here and not in SQL, so the order is too. It must come before the cut,
    // so that the three customers kept are those who bought most.
    std::stable_sort(itens.begin(), itens.end(), [](const json& a, const json& b) {
        return a.at("valor").get<int64_t>() > b.at("valor").get<int64_t>();
    });
    int64_t valor = 0;
    for (const json& i : itens)
        valor = somar_saturado(valor, i.at("valor").get<int64_t>());
    const auto n = static_cast<int64_t>(itens.size());
    itens.resize(std::min(itens.size(), kItens));
    cartoes.push_back(
        criar_alerta("clientes_parados", "neutral", n, valor, "/relatorios?agrupar=cliente", itens, nullptr));
}

// Rule 9: articles whose positive stock has had no entry and no exit for 90 days.
void stock_parado(Conexao& c, std::optional<int64_t> armazem, const Data& hoje, json& cartoes) {
    // Only rows with positive stock in the chosen store take part. MAX looks at the latest
    // movement among them, so one recent entry or exit in a single store keeps the article out. A
    // missing date becomes an empty text, which sorts before every date, so stock with no recorded
    // movement counts as idle.
    auto st = c.preparar(
        "SELECT a.id, a.descricao, SUM(s.quantidade) AS quantidade, CAST(ROUND(SUM(s.quantidade) * "
        "a.custo_medio) AS INTEGER) AS valor\n"
        "FROM stock s JOIN artigos a ON a.id = s.artigo_id\n"
        "WHERE a.ativo = 1 AND a.controla_stock = 1 AND s.quantidade > 0 AND (?2 IS NULL OR s.armazem_id = "
        "?2)\n"
        "GROUP BY a.id\n"
        "HAVING MAX(COALESCE(s.ultima_saida, '')) < date(?1, '-90 day') AND MAX(COALESCE(s.ultima_entrada, "
        "'')) "
        "< date(?1, '-90 day')\n"
        "ORDER BY valor DESC");
    // An absent store has to reach ?2 as NULL for the query to take all stores.
    st.ligar_todos(data_iso(hoje), armazem);
    int64_t n = 0, valor = 0;
    json itens = json::array();
    while (st.passo()) {
        ++n;
        valor = somar_saturado(valor, st.inteiro(3));
        if (itens.size() < kItens)
            itens.push_back({{"id", st.inteiro(0)},
                             {"nome", texto_ou_nulo(st, 1)},
                             {"valor", st.inteiro(3)},
                             {"quantidade", real_ou_nulo(st.real(2))}});
    }
    if (n > 0)
        cartoes.push_back(criar_alerta("stock_parado", "neutral", n, valor,
                                       "/relatorios/stock?situacao=parado", itens, nullptr));
}

}  // namespace

// Gives every card the same keys, whatever the rule. A rule with no figures of its own passes null
// as extra, and one with nothing to list passes an empty array as itens.
json criar_alerta(std::string_view tipo, std::string_view tom, int64_t n, int64_t valor,
                  std::string_view ligacao, json itens, json extra) {
    return {{"tipo", tipo},
            {"tom", tom},
            {"n", n},
            {"valor", valor},
            {"ligacao", ligacao},
            {"itens", std::move(itens)},
            {"extra", std::move(extra)}};
}

// Rules 4 and 5 read only the series given by the caller, which has to reach back 120 days for the
// margin comparison; the others query over one shared connection. The order of the calls is the
// order of the cards. Nothing is caught here, so an error in one rule loses the cards of all.
json alertas_fora_do_habitual(Estado& e, std::optional<int64_t> armazem, const SerieVendas& serie,
                              const Data& hoje) {
    const std::string L = filtro_loja(armazem);
    // Starts as an array so that a period with nothing unusual gives an empty list and not null.
    json cartoes = json::array();
    auto c = e.pool->obter();
    abaixo_custo(*c, L, hoje, cartoes);
    caixa_diferenca(e, *c, armazem, hoje, cartoes);
    anulacoes(*c, L, hoje, cartoes);
    vendas_quebra(serie, hoje, cartoes);
    margem_queda(serie, hoje, cartoes);
    preco_abaixo_custo(*c, cartoes);
    devedores(*c, L, hoje, cartoes);
    clientes_parados(*c, L, hoje, cartoes);
    stock_parado(*c, armazem, hoje, cartoes);
    return cartoes;
}

}  // namespace vormali
