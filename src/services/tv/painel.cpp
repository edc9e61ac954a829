// The wall-screen sales board: today's and this month's sales, the hours of today against the same weekday of
// last week, the stores ranked by how far they are towards their goal, the latest sales and the day's best
// articles. Every figure is composed from the shared sales predicate; each query runs on its own (no
// transaction). The signed-in user's store, when he is tied to one, is parameter ?1 of every query.
#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/relatorios/predicado_venda.hpp"
#include "services/tv/tv.hpp"

namespace vormali {

namespace {

// The store restriction on documents and on the store list; ?1 is the session's store or null.
constexpr std::string_view kLojaDocumentos = " AND (?1 IS NULL OR d.armazem_id = ?1)";
constexpr std::string_view kLojaArmazens = " AND (?1 IS NULL OR a.id = ?1)";

// a × b ÷ c truncated toward zero (c > 0); a product beyond 64 bits gives the limit of its sign.
int64_t multiplicar_dividir(int64_t a, int64_t b, int64_t c) {
    int64_t produto = 0;
    if (__builtin_mul_overflow(a, b, &produto))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return produto / c;
}

// mes ÷ meta as a percentage with one decimal (half away from zero); none without a goal.
std::optional<double> percentagem(int64_t mes, int64_t meta) {
    if (meta <= 0) return std::nullopt;
    return static_cast<double>(arredondar(static_cast<double>(mes) / static_cast<double>(meta) * 1000.0)) /
           10.0;
}

json ou_nulo(const std::optional<double>& v) {
    return v ? json(*v) : json(nullptr);
}

}  // namespace

json painel_tv(Estado& e) {
    using namespace std::chrono;
    sessao_atual(e);
    const std::optional<int64_t> loja = armazem_da_sessao(e);
    const std::string P = std::string(predicado_venda);
    const std::string S = std::string(sinal_venda);
    const std::string L = std::string(kLojaDocumentos);

    const year_month_day data_hoje = data_local(agora());
    const std::string hoje = data_iso(data_hoje);
    const std::string inicio_mes = hoje.substr(0, 7) + "-01";
    const auto dia = static_cast<int64_t>(static_cast<unsigned>(data_hoje.day()));
    const auto dias_mes = static_cast<int64_t>(
        static_cast<unsigned>(year_month_day_last{data_hoje.year() / data_hoje.month() / last}.day()));
    const std::string semana_passada = data_iso(year_month_day{sys_days{data_hoje} - days{7}});

    auto c = e.pool->obter();
    // One pass over the month's sales, grouped by store (null: none), with today's share: the day and month
    // figures are the sums of every group, each active store's the sums of its own. No upper bound: documents
    // dated after today count in the month.
    struct Somas {
        int64_t hoje = 0, docs_hoje = 0, mes = 0, docs_mes = 0;
    };
    Somas total;
    std::map<int64_t, Somas> por_loja;
    {
        auto st = c->preparar(
            "SELECT d.armazem_id, COUNT(CASE WHEN d.data_emissao = ?2 THEN 1 END), "
            "COALESCE(SUM(CASE WHEN d.data_emissao = ?2 THEN " +
            S + " * d.total END), 0), COUNT(*), SUM(" + S + " * d.total) FROM documentos d WHERE " + P +
            " AND d.data_emissao >= ?3" + L + " GROUP BY d.armazem_id");
        st.ligar_todos(loja, hoje, inicio_mes);
        while (st.passo()) {
            const Somas g{st.inteiro(2), st.inteiro(1), st.inteiro(4), st.inteiro(3)};
            total = {somar_saturado(total.hoje, g.hoje), total.docs_hoje + g.docs_hoje,
                     somar_saturado(total.mes, g.mes), total.docs_mes + g.docs_mes};
            if (const std::optional<int64_t> id = st.inteiro_opcional(0)) por_loja[*id] = g;
        }
    }

    std::array<int64_t, 24> horas_hoje{}, horas_semana{};
    {
        auto st = c->preparar("SELECT d.data_emissao, CAST(substr(d.data_hora, 12, 2) AS INTEGER), SUM(" + S +
                              " * d.total) FROM documentos d WHERE " + P + " AND d.data_emissao IN (?2, ?3)" +
                              L + " GROUP BY d.data_emissao, 2");
        st.ligar_todos(loja, hoje, semana_passada);
        while (st.passo()) {
            const std::optional<int64_t> h = st.inteiro_opcional(1);
            if (!h || *h < 0 || *h > 23) continue;
            (st.texto(0) == hoje ? horas_hoje : horas_semana)[static_cast<size_t>(*h)] = st.inteiro(2);
        }
    }
    const int hora_atual = std::stoi(agora_iso().substr(11, 2));
    int64_t semana_ate_agora = 0;
    for (int h = 0; h <= hora_atual && h < 24; ++h)
        semana_ate_agora = somar_saturado(semana_ate_agora, horas_semana[static_cast<size_t>(h)]);

    const std::map<int64_t, int64_t> metas = metas_tv(*c);

    json lojas = c->linhas("SELECT a.id, a.nome FROM armazens a WHERE a.ativo = 1" +
                               std::string(kLojaArmazens) + " ORDER BY a.id",
                           loja);
    int64_t meta_total = 0;
    for (json& l : lojas) {
        const Somas& vendas = por_loja[l["id"].get<int64_t>()];
        l["hoje"] = vendas.hoje;
        l["mes"] = vendas.mes;
        const auto m = metas.find(l["id"].get<int64_t>());
        const int64_t meta = m == metas.end() ? 0 : m->second;
        l["meta"] = meta;
        l["percentagem"] = ou_nulo(percentagem(l["mes"].get<int64_t>(), meta));
        meta_total = somar_saturado(meta_total, meta);
    }
    // Nearest the goal first (no goal counts as -1), then the higher month; ties keep the query's order.
    const auto chave = [](const json& l) {
        return l["percentagem"].is_null() ? -1.0 : l["percentagem"].get<double>();
    };
    std::stable_sort(lojas.begin(), lojas.end(), [&](const json& a, const json& b) {
        if (chave(a) != chave(b)) return chave(a) > chave(b);
        return a["mes"].get<int64_t>() > b["mes"].get<int64_t>();
    });

    json horas = json::array();
    for (size_t h = 0; h < 24; ++h)
        horas.push_back({{"hora", h}, {"hoje", horas_hoje[h]}, {"semana_passada", horas_semana[h]}});

    json ultimas =
        c->linhas("SELECT d.numero_doc AS numero, d.data_hora AS quando, " + S +
                      " * d.total AS total, a.nome AS loja, (SELECT l.descricao FROM documento_linhas l "
                      "WHERE l.documento_id = d.id ORDER BY l.id LIMIT 1) AS artigo, (SELECT COUNT(*) "
                      "FROM documento_linhas l WHERE l.documento_id = d.id) AS artigos FROM documentos d "
                      "LEFT JOIN armazens a ON a.id = d.armazem_id WHERE " +
                      P + L + " ORDER BY d.id DESC LIMIT 12",
                  loja);
    json top = c->linhas("SELECT l.descricao, SUM(" + S + " * l.quantidade) AS quantidade, SUM(" + S +
                             " * l.total) AS total FROM documento_linhas l JOIN documentos d ON d.id = "
                             "l.documento_id WHERE " +
                             P + " AND d.data_emissao = ?2" + L +
                             " GROUP BY COALESCE(l.artigo_id, l.descricao) ORDER BY total DESC LIMIT 5",
                         loja, hoje);
    const std::optional<std::string> empresa = c->valor<std::string>("SELECT nome FROM empresa WHERE id = 1");

    const int64_t total_mes = total.mes;
    return {
        {"agora", agora_iso()},
        {"empresa", empresa ? json(*empresa) : json(nullptr)},
        {"loja_unica", loja.has_value()},
        {"dia", dia},
        {"dias_mes", dias_mes},
        {"hoje",
         {{"total", total.hoje},
          {"documentos", total.docs_hoje},
          {"semana_passada_ate_agora", semana_ate_agora}}},
        {"mes",
         {{"total", total_mes},
          {"documentos", total.docs_mes},
          {"meta", meta_total},
          {"projeccao", multiplicar_dividir(total_mes, dias_mes, dia)},
          {"percentagem", ou_nulo(percentagem(total_mes, meta_total))},
          {"ritmo_ideal", meta_total > 0 ? multiplicar_dividir(meta_total, dia, dias_mes) : 0}}},
        {"horas", std::move(horas)},
        {"lojas", std::move(lojas)},
        {"ultimas", std::move(ultimas)},
        {"top", std::move(top)},
    };
}

}  // namespace vormali
