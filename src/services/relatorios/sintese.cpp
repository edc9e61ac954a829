// The yearly synthesis (twelve months of a year beside those of the year before) and the rankings of
// articles, customers, families, sellers and operators over a period ending today.
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "services/relatorios/fatias.hpp"
#include "services/relatorios/predicado_venda.hpp"
#include "services/relatorios/relatorios.hpp"

namespace vormali {

namespace {

// Credit notes raise `docs` but lower the amounts: an invoice of 1000 and a credit note of 200
// give `docs` 2 and `total` 800.
struct Mes {
    int64_t docs = 0;
    int64_t total = 0;
    int64_t liquido = 0;
};

// The SQL pieces in which one ranking differs from another. Both key fragments must name their
// columns `chave` and `nome`, because the grouping and the merge refer to them; `chaves_da_linha`
// may be empty only where `linhas` is false, since those rankings are never cut into runs.
struct Ranking {
    std::string_view tipo;
    std::string_view chaves;
    std::string_view juncoes;
    // The key and name of one line, for the rankings of lines read in runs (one row per line, grouped by
    // each run as it reads).
    std::string_view chaves_da_linha;
    // Lines: the signed sums of the lines' quantities and totals. Documents: the count of documents as the
    // quantity and the signed sum of their totals.
    bool linhas;
};

// The left joins keep sales with no family, seller or operator, gathered under key 0; documents
// without a customer go under key 1. Each join text starts with a space because it is appended
// straight after a table name or condition.
constexpr std::array<Ranking, 5> kRankings = {{
    {"artigos", "l.referencia AS chave, MAX(l.descricao) AS nome", "",
     "l.referencia AS chave, l.descricao AS nome", true},
    {"familias", "COALESCE(f.id, 0) AS chave, COALESCE(MAX(f.descricao), '(sem família)') AS nome",
     " LEFT JOIN artigos a ON a.id = l.artigo_id LEFT JOIN familias f ON f.id = a.familia_id",
     "COALESCE(f.id, 0) AS chave, COALESCE(f.descricao, '(sem família)') AS nome", true},
    {"clientes",
     "COALESCE(d.entidade_id, 1) AS chave, "
     "COALESCE(MAX(e.nome), MAX(d.entidade_nome), 'Consumidor Final') AS nome",
     " LEFT JOIN entidades e ON e.id = d.entidade_id", "", false},
    {"vendedores", "COALESCE(v.id, 0) AS chave, COALESCE(MAX(v.nome), '(sem vendedor)') AS nome",
     " LEFT JOIN funcionarios v ON v.id = d.vendedor_id", "", false},
    {"operadores", "COALESCE(u.id, 0) AS chave, COALESCE(MAX(u.nome), '—') AS nome",
     " LEFT JOIN utilizadores u ON u.id = d.utilizador_id", "", false},
}};

// Null tells a month without sales documents from one whose sales and credit notes cancel out to
// 0.
json valor_ou_nulo(const Mes* m, int64_t Mes::*campo) {
    return m ? json(m->*campo) : json(nullptr);
}

// The first date of a ranking period ending today, or none for an unknown period.
std::optional<std::string> inicio_periodo(std::string_view periodo, std::chrono::year_month_day hoje) {
    using std::chrono::days;
    using std::chrono::sys_days;
    const std::string texto = data_iso(hoje);
    if (periodo == "hoje") return texto;
    // Today counts as one of the days, so 6 back makes seven: on 10 March the period starts on 4
    // March. The 29 of "30dias" follows the same rule.
    if (periodo == "semana") return data_iso(sys_days{hoje} - days{6});
    if (periodo == "mes") return texto.substr(0, 7) + "-01";
    if (periodo == "30dias") return data_iso(sys_days{hoje} - days{29});
    if (periodo == "ano") return texto.substr(0, 4) + "-01-01";
    return std::nullopt;
}

}  // namespace

// One query reads both years; the months are then laid out from a map, so that those without sales
// still get their row.
json relatorios_sintese(Estado& e, const SinteseIn& in) {
    exigir_permissao(e, "relatorios.ver");
    // The range also keeps the years at four digits, which the comparison of dates as text below
    // depends on.
    if (in.ano < 1990 || in.ano > 2100) throw erro_msg("Ano inválido.");
    validar_canal(in.canal);

    // The result is read by position: year, month, documents, total, net, imported total. A change
    // in the column order must be matched in the loop that fills `meses`.
    std::string q =
        "SELECT CAST(substr(d.data_emissao, 1, 4) AS INTEGER), CAST(substr(d.data_emissao, 6, 2) AS "
        "INTEGER), COUNT(*), COALESCE(SUM(";
    q += sinal_venda;
    q += "*d.total), 0), COALESCE(SUM(";
    q += sinal_venda;
    q += "*d.total_liquido), 0), COALESCE(SUM(CASE WHEN d.importado = 1 THEN ";
    q += sinal_venda;
    q += "*d.total ELSE 0 END), 0) FROM documentos d WHERE ";
    q += predicado_venda;
    // The end is excluded: for 2024 the query takes dates from 2023-01-01 up to, but not
    // including, 2025-01-01.
    q += " AND d.data_emissao >= ?1 AND d.data_emissao < ?2 ";
    q += filtros_sintese;
    q += " GROUP BY 1, 2";

    auto c = e.pool->obter();
    std::map<std::pair<int64_t, int64_t>, Mes> meses;
    // Adds up the imported documents of both years, not just of the year asked for.
    int64_t historico = 0;
    {
        auto st = c->preparar(q);
        // The order follows `filtros_sintese`: station ?3, store ?4, channel ?5. The session's
        // store, if there is one, replaces the store asked for.
        st.ligar_todos(std::to_string(in.ano - 1) + "-01-01", std::to_string(in.ano + 1) + "-01-01",
                       in.posto_id, loja_vinculada(e, in.armazem_id), in.canal);
        while (st.passo()) {
            meses[{st.inteiro(0), st.inteiro(1)}] = Mes{st.inteiro(2), st.inteiro(3), st.inteiro(4)};
            historico += st.inteiro(5);
        }
    }
    json lista = json::array();
    for (int64_t m = 1; m <= 12; ++m) {
        const auto a = meses.find({in.ano, m});
        const auto p = meses.find({in.ano - 1, m});
        const Mes* atual = a == meses.end() ? nullptr : &a->second;
        const Mes* anterior = p == meses.end() ? nullptr : &p->second;
        lista.push_back(json{{"mes", m},
                             {"atual", valor_ou_nulo(atual, &Mes::total)},
                             {"docs_atual", atual ? atual->docs : 0},
                             {"liquido_atual", valor_ou_nulo(atual, &Mes::liquido)},
                             {"anterior", valor_ou_nulo(anterior, &Mes::total)},
                             {"docs_anterior", anterior ? anterior->docs : 0},
                             {"liquido_anterior", valor_ou_nulo(anterior, &Mes::liquido)}});
    }
    json anos = json::array();
    {
        // The list of years ignores the station, store and channel filters, so it stays the same
        // whichever of them is chosen.
        std::string qa =
            "SELECT DISTINCT CAST(substr(d.data_emissao, 1, 4) AS INTEGER) FROM documentos d WHERE ";
        qa += predicado_venda;
        qa += " ORDER BY 1 DESC";
        auto st = c->preparar(qa);
        while (st.passo())
            anos.push_back(st.inteiro(0));
    }
    const std::string hoje = hoje_iso();
    json mes_em_curso = nullptr;
    // Stays null unless the year asked for is the current one; "2025-03-14" gives 3.
    if (hoje.substr(0, 4) == std::to_string(in.ano)) mes_em_curso = std::stoi(hoje.substr(5, 2));
    return json{{"ano", in.ano},           {"anterior", in.ano - 1},       {"meses", std::move(lista)},
                {"anos", std::move(anos)}, {"mes_em_curso", mes_em_curso}, {"historico_sardup", historico}};
}

json relatorios_top(Estado& e, const TopIn& in) {
    return relatorios_top_fatiado(e, in, OpcoesFatias{});
}

// Rankings of documents and short periods use one grouped query; long rankings of lines use a
// query of ungrouped lines, merged by `ler_fatias`. Both must give the same columns, signs and
// order, so a change to one has to be carried to the other.
json relatorios_top_fatiado(Estado& e, const TopIn& in, const OpcoesFatias& opcoes) {
    sessao_atual(e);
    const std::string loja = filtro_loja(e);
    // The day is read once, so both ends of the period agree even if midnight passes during the
    // call.
    const auto dia = data_local(agora());
    const std::string hoje = data_iso(dia);
    const auto desde = inicio_periodo(in.periodo.value_or("mes"), dia);
    if (!desde) throw erro_msg("Período inválido: hoje, semana, mes, 30dias ou ano.");
    const std::string tipo = in.tipo.value_or("artigos");
    const auto r =
        std::find_if(kRankings.begin(), kRankings.end(), [&](const Ranking& x) { return x.tipo == tipo; });
    if (r == kRankings.end())
        throw erro_msg("Tipo inválido: artigos, clientes, familias, vendedores ou operadores.");
    // Any other text, or none, orders by total. Only these two literals reach the SQL, never the
    // caller's text.
    const std::string_view ordem = in.ordem == "quantidade" ? "quantidade" : "total";
    // Absent gives 6, 1 becomes 3 and 50 becomes 20.
    const int64_t limite = std::clamp<int64_t>(in.n.value_or(6), 3, 20);

    const std::string s = std::string(sinal_venda);
    std::string q = "SELECT ";
    q += r->chaves;
    q += ", ";
    q += r->linhas ? "SUM(" + s + " * l.quantidade)" : std::string("COUNT(DISTINCT d.id)");
    // In rankings of lines a credit note lowers the quantity too; in rankings of documents it
    // counts as one more: two invoices and a credit note give 3.
    q += " AS quantidade, SUM(" + s + (r->linhas ? " * l.total" : " * d.total") + ") AS total FROM ";
    q += r->linhas ? "documento_linhas l JOIN documentos d ON d.id = l.documento_id" : "documentos d";
    q += r->juncoes;
    q += " WHERE ";
    q += predicado_venda;
    q += " AND d.data_emissao >= ?1 AND d.data_emissao <= ?2" + loja + " GROUP BY chave";

    // The rankings of lines over a long period are read in runs of dates, one row per line, and merged here.
    json linhas;
    // An empty list, for rankings of documents or a period too small to cut, selects the single
    // query further down.
    const auto fatias = r->linhas ? fatiar_periodo(*e.pool, *desde, hoje, opcoes) : std::vector<Fatia>{};
    if (!fatias.empty()) {
        // No SUM or GROUP BY here: each line goes out with its sign applied and the grouping is
        // left to `ler_fatias`.
        std::string por_linha = "SELECT ";
        por_linha += r->chaves_da_linha;
        por_linha += ", " + s + " * l.quantidade AS quantidade, " + s +
                     " * l.total AS total FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id";
        por_linha += r->juncoes;
        por_linha += " WHERE ";
        por_linha += predicado_venda_por_data;
        por_linha += " AND d.data_emissao >= ?1 AND d.data_emissao <= ?2" + loja;
        // Mirrors the single query's grouping, sums, MAX of the name, order and limit. The limit
        // belongs after the merge, as a key that is small in one run may be large overall.
        Fusao f;
        f.chaves = {"chave"};
        f.somas = {"quantidade", "total"};
        f.maximos = {"nome"};
        f.ordem = {{std::string(ordem), true}};
        f.limite = limite;
        // Over every store, the whole months come from the monthly summary and the rest of the period (and
        // any date the summary leaves out) from the lines, in two runs.
        const auto meses = meses_inteiros(*desde, hoje);
        // On this path the cuts in `fatias` are not used; they only showed that the period is long
        // enough. From 2024-01-01 to 2024-03-14, the summary gives January and February and the
        // lines give March.
        if (meses && loja.empty()) {
            std::string resumida = "SELECT ";
            resumida += r->chaves_da_linha;
            // The summary's figures are already signed, so applying `sinal_venda` again would be
            // wrong.
            resumida += ", l.quantidade AS quantidade, l.total AS total FROM ";
            resumida += linhas_resumidas;
            resumida += r->juncoes;
            // The first run's ends are months, not dates, because the summary compares `mes`. The
            // second run's NOT skips exactly the dates the summary covers, so no sale counts
            // twice; a date such as "2024-01-00" fails `data_resumida` and is still read from the
            // lines.
            const std::vector<Fatia> corridas = {
                {meses->first, meses->second, resumida},
                {*desde, hoje,
                 por_linha + " AND NOT (d.data_emissao BETWEEN ?3 AND ?4 AND " + std::string(data_resumida) +
                     ")"}};
            const std::string de_mes = meses->first + "-01", ate_mes = meses->second + "-31";
            linhas = ler_fatias(
                *e.pool, corridas, por_linha,
                [&](Instrucao& st, const Fatia& p) {
                    // The run is recognised by its address, so this works only while `ler_fatias`
                    // passes the elements of `corridas` themselves. The summary query has two
                    // parameters, the other four.
                    if (&p == &corridas.front())
                        st.ligar_todos(p.de, p.ate);
                    else
                        st.ligar_todos(p.de, p.ate, de_mes, ate_mes);
                },
                f);
        } else {
            linhas = ler_fatias(
                *e.pool, fatias, por_linha,
                [](Instrucao& st, const Fatia& p) { st.ligar_todos(p.de, p.ate); }, f);
        }
    }
    // Borrowed only now because `ler_fatias` requires its caller to hold no connection of the
    // pool; taken earlier, its runs could wait on this one.
    auto c = e.pool->obter();
    if (fatias.empty())
        linhas = c->linhas(q + " ORDER BY " + std::string(ordem) + " DESC LIMIT " + std::to_string(limite),
                           *desde, hoje);
    // Summed over all the period's sales documents rather than the rows above, so it includes what
    // the limit cut off and is the same for every `tipo`.
    const int64_t total =
        c->valor<int64_t>("SELECT COALESCE(SUM(" + s + " * d.total), 0) FROM documentos d WHERE " +
                              std::string(predicado_venda) +
                              " AND d.data_emissao >= ? AND d.data_emissao <= ?" + loja,
                          *desde, hoje)
            .value_or(0);
    return json{{"desde", *desde}, {"ate", hoje}, {"total_periodo", total}, {"linhas", std::move(linhas)}};
}

}  // namespace vormali
