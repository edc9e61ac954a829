// Promotion rules: the save with its checks, the list (rules and coupons), and the engine.
//
// The engine spreads the free units of "take N pay M" over all the units it covers: 7 units under take 3
// pay 2 get floor(7 / 3) x 1 / 7 = 28.5714 %. Percentages are rounded to four decimals, and a later rule
// replaces an earlier one only when it gives more than 0.000000001 above it, so ties go to the lowest id.
#include "services/promocoes/promocoes.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Saves and lists promotion rules and works out the best discount for each line of a sale.
// promocoes_calcular finds each article's family and hands the lines to aplicar_promocoes, which
// loads the rules in force, adds up quantities per article and family, and asks percentagem what
// each matching rule gives. The engine compares dates, times and weekdays as text, so the save
// must only let through fixed-width forms: hora_valida refuses "9:00", which would sort after
// "17:00", and also "24:00".
bool hora_valida(const std::string& t) {
    auto d = [&](size_t i) { return t[i] >= '0' && t[i] <= '9'; };
    if (t.size() != 5 || t[2] != ':' || !d(0) || !d(1) || !d(3) || !d(4)) return false;
    return (t[0] - '0') * 10 + (t[1] - '0') <= 23 && (t[3] - '0') * 10 + (t[4] - '0') <= 59;
}

// Tells a field with real content from one that is absent or only blanks.
bool preenchido(const std::optional<std::string>& t) {
    return t && !aparar(*t).empty();
}

// One active rule as the engine needs it. It is filled by position from the SELECT in
// aplicar_promocoes, so the field order and the column order must change together.
struct Regra {
    std::string descricao;
    std::string tipo;
    // An article takes precedence over a family; with neither, the rule covers every article.
    std::optional<int64_t> artigo_id;
    std::optional<int64_t> familia_id;
    std::optional<double> leve, pague, quantidade_min, desconto_pct;
    std::optional<std::string> hora_inicio, hora_fim, dias_semana;
};

// The weekday of a "%Y-%m-%d" date as one digit, Monday "1" to Sunday "7"; "" for an unreadable date.
std::string dia_semana(std::string_view data) {
    // The check comes first because the conversions below expect digits in fixed places.
    if (!data_iso_valida(data)) return {};
    using namespace std::chrono;
    auto n = [&](size_t de, size_t tam) { return std::stoi(std::string(data.substr(de, tam))); };
    year_month_day d{year{n(0, 4)}, month{static_cast<unsigned>(n(5, 2))},
                     day{static_cast<unsigned>(n(8, 2))}};
    // ISO numbering matches the digits 1 to 7 kept in `dias_semana`; a Wednesday gives "3".
    return std::to_string(weekday{sys_days{d}}.iso_encoding());
}

// Gives the percentage of one rule, or 0 when it does not apply. `q` is the quantity that the rule
// looks at, which is the family's total for a family rule, while `soma_artigo` is the total of the
// line's own article.
double percentagem(const Regra& r, double q, double soma_artigo, const std::string& hora,
                   const std::string& dia) {
    if (r.tipo == "LEVE_PAGUE") {
        const double n = r.leve.value_or(0), m = r.pague.value_or(0);
        // Keeps the division by `n` and by `q` valid and demands at least one free unit per group.
        // Paying 0 is allowed: take 1 pay 0 gives 100 %.
        if (!(n > 0 && m >= 0 && m < n && soma_artigo > 0 && q > 0)) return 0;
        // Only full groups earn free units: 8 units under take 4 pay 3 give 2 x 1 / 8 = 25 %, but
        // 3 units give 0.
        return std::min(100.0, std::floor(q / n) * (n - m) / q * 100);
    }
    if (r.tipo == "QUANTIDADE") {
        // The margin absorbs rounding in summed quantities: 0.1 + 0.7 comes out just below 0.8 and
        // must still reach a minimum of 0.8.
        if (!r.quantidade_min || *r.quantidade_min > q + 0.000000001) return 0;
        return r.desconto_pct.value_or(0);
    }
    if (r.tipo == "HORARIO") {
        if (!r.hora_inicio || !r.hora_fim || r.hora_inicio->empty() || r.hora_fim->empty()) return 0;
        // The start belongs to the window and the end does not: with 17:00 to 19:00, a sale at
        // 19:00 gets nothing.
        if (!(*r.hora_inicio <= hora && hora < *r.hora_fim)) return 0;
        // No days listed means every day.
        if (r.dias_semana && !r.dias_semana->empty() && r.dias_semana->find(dia) == std::string::npos)
            return 0;
        return r.desconto_pct.value_or(0);
    }
    return 0;
}

}  // namespace

// Returns one entry per line, in the order of `linhas`, so callers can match them by position.
// `momento` starts with the date, and its time begins at the twelfth character.
std::vector<MelhorPromocao> aplicar_promocoes(Conexao& c, const std::vector<LinhaPromocao>& linhas,
                                              std::string_view momento) {
    const std::string hoje(momento.substr(0, 10));
    // A moment without a time gives "", which sorts before every start time, so time rules then
    // give nothing.
    const std::string hora(momento.size() >= 16 ? momento.substr(11, 5) : std::string_view());
    const std::string dia = dia_semana(hoje);

    std::vector<Regra> regras;
    {
        // The first ten characters of the moment are bound once and used for both limits, each of
        // them inclusive. An empty or null date leaves that side open. The order by id is what
        // lets the earlier rule win a tie below.
        auto st = c.preparar(
            "SELECT descricao, tipo, artigo_id, familia_id, leve, pague, quantidade_min, desconto_pct, "
            "hora_inicio, hora_fim, dias_semana FROM promocao_regras WHERE ativo = 1 "
            "AND (data_inicio IS NULL OR data_inicio = '' OR data_inicio <= ?1) "
            "AND (data_fim IS NULL OR data_fim = '' OR data_fim >= ?1) ORDER BY id");
        st.ligar(1, hoje);
        while (st.passo())
            regras.push_back({st.texto(0), st.texto(1), st.inteiro_opcional(2), st.inteiro_opcional(3),
                              st.real_opcional(4), st.real_opcional(5), st.real_opcional(6),
                              st.real_opcional(7), st.texto_opcional(8), st.texto_opcional(9),
                              st.texto_opcional(10)});
    }

    // Totals are taken over the whole sale before any rule is tried, so an article split over two
    // lines still forms groups: lines of 2 and 1 under take 3 pay 2 each get 33.3333 %.
    std::unordered_map<int64_t, double> por_artigo, por_familia;
    for (const auto& l : linhas) {
        por_artigo[l.artigo_id] += l.quantidade;
        if (l.familia_id) por_familia[*l.familia_id] += l.quantidade;
    }

    std::vector<MelhorPromocao> r;
    r.reserve(linhas.size());
    for (const auto& l : linhas) {
        MelhorPromocao melhor;
        const double soma_artigo = por_artigo[l.artigo_id];
        for (const auto& regra : regras) {
            // Holds for article rules and general rules alike: a general rule counts each article
            // by itself, never the whole basket.
            double q = soma_artigo;
            if (regra.artigo_id) {
                if (*regra.artigo_id != l.artigo_id) continue;
            } else if (regra.familia_id) {
                // A line without a family never equals the rule's family, so it is skipped.
                if (l.familia_id != regra.familia_id) continue;
                // Different articles of the family count together: 2 of one and 4 of another reach
                // a minimum of 6.
                q = por_familia[*regra.familia_id];
            }
            double p = std::clamp(percentagem(regra, q, soma_artigo, hora, dia), 0.0, 100.0);
            p = std::round(p * 10000) / 10000;
            // Discounts are not added up: rules of 10 % and 15 % give 15 %. As `melhor` starts
            // without a discount, a rule that gives 0 never puts its name on a line.
            if (p > melhor.desconto + 0.000000001) {
                melhor.desconto = p;
                melhor.regra = regra.descricao;
            }
        }
        r.push_back(std::move(melhor));
    }
    return r;
}

// Checks the fields that the rule's type depends on, tidies the rest and writes the rule with its
// audit row in one transaction. Fields that the type does not use are stored as sent, and
// percentagem ignores them.
json promocoes_regra_guardar(Estado& e, const RegraIn& in) {
    Sessao s = exigir_permissao(e, "artigos.editar");
    const std::string descricao = aparar(in.descricao);
    if (descricao.empty()) throw erro_msg("Dê um nome à promoção (aparece no POS).");

    auto pct_valida = [&] { return in.desconto_pct && *in.desconto_pct > 0 && *in.desconto_pct <= 100; };
    if (in.tipo == "HORARIO") {
        if (!pct_valida() || !preenchido(in.hora_inicio) || !preenchido(in.hora_fim))
            throw erro_msg("Indique as horas (início e fim) e o desconto (%).");
    } else if (in.tipo == "LEVE_PAGUE") {
        // A missing `leve` counts as 0 and so fails, as `pague` is at least 0 by then.
        if (!in.pague || *in.pague < 0 || !(in.leve.value_or(0) > *in.pague))
            throw erro_msg("Leve N pague M: N tem de ser maior do que M (ex.: leve 3 pague 2).");
    } else if (in.tipo == "QUANTIDADE") {
        if (!in.quantidade_min || *in.quantidade_min <= 0 || !pct_valida())
            throw erro_msg("Indique a quantidade mínima e o desconto (%).");
    } else {
        throw erro_msg("Tipo de promoção inválido.");
    }

    // Blank times become absent. The format is checked for all types, not only "HORARIO".
    const auto hora_inicio = texto_aparado_opcional(in.hora_inicio);
    const auto hora_fim = texto_aparado_opcional(in.hora_fim);
    for (const auto& h : {hora_inicio, hora_fim})
        if (h && !hora_valida(*h)) throw erro_msg("As horas escrevem-se HH:MM (ex.: 17:00).");
    // Dates are compared as text by the engine: "31/12/2025" would never expire.
    const auto data_inicio = texto_aparado_opcional(in.data_inicio);
    const auto data_fim = texto_aparado_opcional(in.data_fim);
    for (const auto& d : {data_inicio, data_fim})
        if (d && !data_iso_valida(*d)) throw erro_msg("Data da promoção inválida.");

    // Keeps only the digits 1 to 7, so "1,3,9" is stored as "13". Nothing left means every day.
    std::string dias;
    for (char ch : in.dias_semana.value_or(""))
        if (ch >= '1' && ch <= '7') dias += ch;
    // A rule has one target: an article given together with a family drops the family, in line
    // with the order the engine tests them.
    const std::optional<int64_t> familia = in.artigo_id ? std::nullopt : in.familia_id;

    auto tx = iniciar_transacao(*e.pool);
    // An article or family that does not exist is told in words, not by the foreign keys.
    if (in.artigo_id && !tx->valor<int64_t>("SELECT 1 FROM artigos WHERE id = ?", *in.artigo_id))
        throw Erro::nao_encontrado();
    if (familia && !tx->valor<int64_t>("SELECT 1 FROM familias WHERE id = ?", *familia))
        throw Erro::nao_encontrado();
    int64_t id = 0;
    if (in.id) {
        id = *in.id;
        // Every column is replaced, so the caller must send the full rule; an optional field left
        // out loses its earlier value.
        const int64_t alteradas = tx->executar(
            "UPDATE promocao_regras SET descricao = ?, tipo = ?, artigo_id = ?, familia_id = ?, leve = ?, "
            "pague = ?, "
            "quantidade_min = ?, desconto_pct = ?, hora_inicio = ?, hora_fim = ?, dias_semana = ?, "
            "data_inicio = ?, "
            "data_fim = ?, ativo = ? WHERE id = ?",
            descricao, in.tipo, in.artigo_id, familia, in.leve, in.pague, in.quantidade_min, in.desconto_pct,
            hora_inicio, hora_fim, dias, data_inicio, data_fim, in.ativo.valor, id);
        if (alteradas == 0) throw Erro::nao_encontrado();
    } else {
        tx->executar(
            "INSERT INTO promocao_regras (descricao, tipo, artigo_id, familia_id, leve, pague, "
            "quantidade_min, "
            "desconto_pct, hora_inicio, hora_fim, dias_semana, data_inicio, data_fim, ativo) VALUES (?, ?, "
            "?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            descricao, in.tipo, in.artigo_id, familia, in.leve, in.pague, in.quantidade_min, in.desconto_pct,
            hora_inicio, hora_fim, dias, data_inicio, data_fim, in.ativo.valor);
        // Taken right after the insert, because the audit row written next could replace the
        // connection's last id.
        id = tx->ultimo_id();
    }
    registar_auditoria_simples(tx.conexao(), s.id, "PROMOCAO",
                               "Regra " + std::to_string(id) + ": " + descricao);
    tx.confirmar();
    return json{{"id", id}};
}

// Includes inactive rules and coupons, placed after the active ones, newest first. The outer joins
// keep rules that have no article or no family.
json promocoes_listar(Estado& e) {
    sessao_atual(e);
    auto c = e.pool->obter();
    return json{{"regras",
                 c->linhas("SELECT r.*, a.descricao AS artigo, f.descricao AS familia FROM promocao_regras r "
                           "LEFT JOIN artigos a ON a.id = r.artigo_id LEFT JOIN familias f ON f.id = "
                           "r.familia_id ORDER BY r.ativo DESC, r.id DESC")},
                {"cupoes", c->linhas("SELECT * FROM cupoes ORDER BY ativo DESC, id DESC")}};
}

// Works out discounts for a sale that is not yet stored, at the current moment, and writes
// nothing. The family comes from the database, not from the caller; an unknown article has none,
// so family rules skip it.
json promocoes_calcular(Estado& e, const CalcularIn& in) {
    sessao_atual(e);
    auto c = e.pool->obter();
    std::vector<LinhaPromocao> linhas;
    linhas.reserve(in.linhas.size());
    for (const auto& l : in.linhas)
        linhas.push_back({c->valor<int64_t>("SELECT familia_id FROM artigos WHERE id = ?", l.artigo_id),
                          l.artigo_id, l.quantidade});
    json r = json::array();
    // `regra` is null on lines that no rule improves.
    for (auto& m : aplicar_promocoes(*c, linhas, agora_iso()))
        r.push_back(json{{"desconto", m.desconto}, {"regra", m.regra ? json(*m.regra) : json(nullptr)}});
    return r;
}

}  // namespace vormali
