// School years and classes, the routines the enrolments and the grid share, and the sub-dispatcher of the
// "escola." methods.
#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/avencas/avencas.hpp"
#include "services/escola/escola.hpp"

namespace vormali {

namespace {

// Keeps school years and their classes, and routes the calls of the whole school area to their
// handlers. Months travel as the first day of the month, which lets plain date comparison order
// them. A save checks its input first, then opens a transaction in which it checks the stored
// rows, writes, audits and confirms. Saving also reaches into the retainers of active enrolments:
// a year's new last month becomes their end, and a class's new tuition becomes the price of their
// tuition line. Reads that receive no year fall back to the current one.
constexpr size_t kMaxMeses = 36;
// Must stay below kMaxMeses: the year check counts the list that meses_entre cuts at that cap, so
// a limit of 36 or more would let through a span of any length.
constexpr size_t kMesesPorAno = 24;

}  // namespace

// A full date is tried first and its day dropped, so "2026-09-15" gives 2026-09-01. Otherwise
// "-01" is appended, turning "2026-09" into the same date, and the result is validated again
// before it is parsed.
std::chrono::year_month_day ler_mes_propina(std::string_view texto) {
    const std::string t = aparar(texto);
    std::string data = t;
    if (!data_iso_valida(data)) data = t + "-01";
    if (!data_iso_valida(data)) throw erro_msg("Data inválida: " + t);
    const std::chrono::year_month_day d = ler_data_avenca(data);
    return {d.year(), d.month(), std::chrono::day{1}};
}

// Works on year and month alone, so the days of the two arguments do not matter, and adding a
// month to December moves on to January of the next year.
std::vector<std::chrono::year_month_day> meses_entre(const std::chrono::year_month_day& primeiro,
                                                     const std::chrono::year_month_day& ultimo) {
    std::vector<std::chrono::year_month_day> meses;
    std::chrono::year_month m{primeiro.year(), primeiro.month()};
    const std::chrono::year_month fim{ultimo.year(), ultimo.month()};
    // The cap bounds the list however far apart the two dates are; a longer span is cut without an
    // error.
    while (m <= fim && meses.size() < kMaxMeses) {
        meses.emplace_back(m.year(), m.month(), std::chrono::day{1});
        m += std::chrono::months(1);
    }
    return meses;
}

std::string texto_mes(const std::chrono::year_month_day& data) {
    return data_iso(data).substr(0, 7);
}

std::vector<std::string> rotulos_meses(const std::vector<std::chrono::year_month_day>& meses) {
    std::vector<std::string> r;
    r.reserve(meses.size());
    for (const auto& m : meses)
        r.push_back(texto_mes(m));
    return r;
}

// An inactive class is treated like a missing one, so neither a new enrolment nor a move can enter
// it.
TurmaActiva turma_activa(Conexao& c, int64_t id) {
    const std::optional<json> linha = c.linha(
        "SELECT t.*, y.designacao, y.inicio, y.fim FROM turmas t JOIN anos_lectivos y ON y.id = "
        "t.ano_lectivo_id "
        "WHERE t.id = ? AND t.ativo = 1",
        id);
    if (!linha) throw erro_msg("A turma não existe ou está desactivada.");
    const json& t = *linha;
    // Values follow the field order of TurmaActiva. The designation is the year's, not the
    // class's, and both limits are brought to the first of their month so that callers can compare
    // them with other tuition months.
    return {t["ano_lectivo_id"],
            t["designacao"],
            ler_mes_propina(t["inicio"].get<std::string>()),
            ler_mes_propina(t["fim"].get<std::string>()),
            t["classe"].get<std::string>() + " " + t["turma"].get<std::string>(),
            t["propina"]};
}

// Without an active article the result is empty, and callers differ: enrolling with a discount
// below 100 is refused, while saving a class or moving a pupil skips the update of the tuition
// line.
std::optional<int64_t> artigo_propina(Conexao& c) {
    return c.valor<int64_t>("SELECT id FROM artigos WHERE referencia = ? AND ativo = 1", "PROP");
}

void auditar_escola(Conexao& c, int64_t utilizador_id, std::string_view detalhe) {
    registar_auditoria_simples(c, utilizador_id, "ESCOLA", detalhe);
}

// A given id is returned without looking it up, so a year that does not exist simply yields no
// rows in the reads. The result is empty when no id is given and there are no years.
std::optional<int64_t> ano_lectivo_corrente(Conexao& c, std::optional<int64_t> id) {
    if (id) return id;
    return c.valor<int64_t>("SELECT id FROM anos_lectivos ORDER BY corrente DESC, inicio DESC LIMIT 1");
}

json escola_anos(Estado& e) {
    exigir_permissao(e, "escola");
    return consultar_linhas(
        *e.pool,
        "SELECT a.*, (SELECT COUNT(*) FROM matriculas m WHERE m.ano_lectivo_id = a.id AND "
        "m.estado = 'ACTIVA') AS alunos FROM anos_lectivos a ORDER BY a.inicio DESC");
}

// Without an id the year is inserted, with one it is updated; an unknown id is refused as not
// found. Both paths then settle which year is current.
json escola_ano_guardar(Estado& e, const AnoLectivoIn& in) {
    const Sessao s = exigir_permissao(e, "escola");
    const std::string nome = aparar(in.designacao);
    if (nome.empty() || numero_caracteres(nome) > 20)
        throw erro_msg("Indique o ano lectivo (ex.: 2026/2027).");
    const auto inicio = ler_mes_propina(in.inicio);
    const auto fim = ler_mes_propina(in.fim);
    if (fim < inicio) throw erro_msg("O último mês de propina é anterior ao primeiro.");
    // Both ends count: 2026-09 to 2028-08 is 24 months and passes, 2028-09 would be the 25th and
    // is refused.
    if (meses_entre(inicio, fim).size() > kMesesPorAno)
        throw erro_msg("Um ano lectivo tem no máximo 24 meses de propinas.");

    Transacao tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    const std::string inicio_texto = data_iso(inicio);
    const std::string fim_texto = data_iso(fim);
    // Leaves out the record being saved, so a year can keep its own name; a new one passes 0 as
    // the id to leave out.
    if (c.valor<int64_t>("SELECT id FROM anos_lectivos WHERE designacao = ? AND id <> ?", nome,
                         in.id.value_or(0)))
        throw erro_msg("O ano lectivo " + nome + " já existe.");
    int64_t id = 0;
    if (in.id) {
        id = *in.id;
        const std::optional<json> linha = c.linha("SELECT inicio, fim FROM anos_lectivos WHERE id = ?", id);
        if (!linha) throw Erro::nao_encontrado();
        const json& antes = *linha;
        // Annulled enrolments count here as well, so a year that ever had a pupil keeps its first
        // month for as long as those rows exist.
        if (c.valor<int64_t>("SELECT COUNT(*) FROM matriculas WHERE ano_lectivo_id = ?", id).value_or(0) >=
                1 &&
            antes["inicio"] != inicio_texto)
            throw erro_msg("O ano já tem matrículas: o primeiro mês de propina já não se muda.");
        c.executar("UPDATE anos_lectivos SET designacao = ?, inicio = ?, fim = ? WHERE id = ?", nome,
                   inicio_texto, fim_texto, id);
        // Retainers carry their own copy of the end month, so it has to follow the year. Those of
        // annulled enrolments keep the old one.
        if (antes["fim"] != fim_texto)
            c.executar(
                "UPDATE avencas SET fim = ?, alterado_em = datetime('now','localtime') WHERE id IN (SELECT "
                "avenca_id FROM matriculas WHERE ano_lectivo_id = ? AND estado = 'ACTIVA')",
                fim_texto, id);
    } else {
        c.executar("INSERT INTO anos_lectivos (designacao, inicio, fim) VALUES (?, ?, ?)", nome, inicio_texto,
                   fim_texto);
        id = c.ultimo_id();
    }
    // Runs after the insert or update because it needs the final id. The update has no WHERE: it
    // marks this year and clears all others. It also runs when no other year is current, so the
    // first year becomes current unasked and the sole current year cannot be unmarked by saving
    // it.
    if (in.corrente.valor ||
        c.valor<int64_t>("SELECT COUNT(*) FROM anos_lectivos WHERE corrente = 1 AND id <> ?", id)
                .value_or(0) == 0)
        c.executar("UPDATE anos_lectivos SET corrente = (id = ?)", id);
    auditar_escola(c, s.id, "Ano lectivo " + nome + " (" + texto_mes(inicio) + " a " + texto_mes(fim) + ")");
    tx.confirmar();
    return {{"id", id}};
}

json escola_turmas(Estado& e, const AnoFiltro& in) {
    exigir_permissao(e, "escola");
    auto c = e.pool->obter();
    const std::optional<int64_t> ano = ano_lectivo_corrente(*c, in.ano_lectivo_id);
    if (!ano) return json::array();
    // Active classes come first. The cast reads the leading digits, so "7.ª classe" sorts before
    // "10.ª classe", which plain text order would reverse; a name without leading digits counts as
    // 0.
    return c->linhas(
        "SELECT t.*, (SELECT COUNT(*) FROM matriculas m WHERE m.turma_id = t.id AND m.estado = 'ACTIVA') AS "
        "alunos FROM turmas t WHERE t.ano_lectivo_id = ? ORDER BY t.ativo DESC, CAST(t.classe AS INTEGER), "
        "t.classe, t.turma",
        *ano);
}

json escola_turma_guardar(Estado& e, const TurmaIn& in) {
    const Sessao s = exigir_permissao(e, "escola");
    const std::string classe = aparar(in.classe);
    if (classe.empty() || numero_caracteres(classe) > 40)
        throw erro_msg("Indique a classe (ex.: 7.ª classe).");
    // A missing or blank letter becomes "A" before the duplicate check, so saving the same class
    // once with "A" and once without it is caught as a duplicate.
    std::string turma = in.turma ? aparar(*in.turma) : "";
    if (turma.empty()) turma = "A";
    const int64_t propina = in.propina.valor;
    if (propina < 0) throw erro_msg("A propina não pode ser negativa.");
    // A missing flag means active, also when an existing class is saved: a caller that wants it to
    // stay disabled must send the flag.
    const int64_t ativo = !in.ativo || in.ativo->valor ? 1 : 0;

    Transacao tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    const std::optional<std::string> ano =
        c.valor<std::string>("SELECT designacao FROM anos_lectivos WHERE id = ?", in.ano_lectivo_id);
    if (!ano) throw erro_msg("Ano lectivo inválido.");
    if (c.valor<int64_t>(
            "SELECT id FROM turmas WHERE ano_lectivo_id = ? AND classe = ? AND turma = ? AND id <> ?",
            in.ano_lectivo_id, classe, turma, in.id.value_or(0)))
        throw erro_msg("A turma " + classe + " " + turma + " já existe em " + *ano + ".");
    int64_t id = 0;
    int64_t actualizadas = 0;
    if (in.id) {
        id = *in.id;
        const std::optional<json> linha =
            c.linha("SELECT ano_lectivo_id, propina FROM turmas WHERE id = ?", id);
        if (!linha) throw Erro::nao_encontrado();
        const json& antes = *linha;
        if (c.valor<int64_t>("SELECT COUNT(*) FROM matriculas WHERE turma_id = ?", id).value_or(0) >= 1 &&
            antes["ano_lectivo_id"] != in.ano_lectivo_id)
            throw erro_msg("A turma já tem matrículas: não muda de ano lectivo.");
        c.executar(
            "UPDATE turmas SET ano_lectivo_id = ?, classe = ?, turma = ?, propina = ?, ativo = ? WHERE id = "
            "?",
            in.ano_lectivo_id, classe, turma, propina, ativo, id);
        // Runs when the tuition really changed, and touches the line of the tuition article alone,
        // for active enrolments. A tuition of 0 is stored as a NULL price, as at enrolment.
        if (antes["propina"] != propina)
            if (const std::optional<int64_t> artigo = artigo_propina(c))
                actualizadas = c.executar(
                    "UPDATE avenca_linhas SET preco = ? WHERE artigo_id = ? AND avenca_id IN (SELECT "
                    "avenca_id FROM "
                    "matriculas WHERE turma_id = ? AND estado = 'ACTIVA')",
                    propina > 0 ? std::optional<int64_t>(propina) : std::nullopt, *artigo, id);
    } else {
        c.executar(
            "INSERT INTO turmas (ano_lectivo_id, classe, turma, propina, ativo) VALUES (?, ?, ?, ?, ?)",
            in.ano_lectivo_id, classe, turma, propina, ativo);
        id = c.ultimo_id();
    }
    auditar_escola(c, s.id, "Turma " + classe + " " + turma + " de " + *ano);
    tx.confirmar();
    return {{"id", id}, {"matriculas_actualizadas", actualizadas}};
}

// Any enrolment blocks the deletion, annulled ones included. An id that matches no class deletes
// nothing and is not an error.
json escola_turma_apagar(Estado& e, const EscolaIdIn& in) {
    exigir_permissao(e, "escola");
    auto c = e.pool->obter();
    if (c->valor<int64_t>("SELECT COUNT(*) FROM matriculas WHERE turma_id = ?", in.id).value_or(0) >= 1)
        throw erro_msg("A turma tem matrículas: desactive-a em vez de a apagar.");
    c->executar("DELETE FROM turmas WHERE id = ?", in.id);
    return nullptr;
}

// Checks no permission itself: each handler begins with that check, and a new one must do the
// same. Parameters are read into their record before the handler runs.
json escola_despachar(Estado& e, std::string_view resto, json&& params) {
    if (resto == "anos") return escola_anos(e);
    if (resto == "anoGuardar") return escola_ano_guardar(e, ler_entrada<AnoLectivoIn>(params));
    if (resto == "turmas") return escola_turmas(e, ler_entrada<AnoFiltro>(params));
    if (resto == "turmaGuardar") return escola_turma_guardar(e, ler_entrada<TurmaIn>(params));
    if (resto == "turmaApagar") return escola_turma_apagar(e, ler_entrada<EscolaIdIn>(params));
    if (resto == "matricular") return escola_matricular(e, ler_entrada<MatricularIn>(params));
    if (resto == "matriculaAnular") return escola_matricula_anular(e, ler_entrada<EscolaIdIn>(params));
    if (resto == "mudarTurma") return escola_mudar_turma(e, ler_entrada<MudarTurmaIn>(params));
    if (resto == "propinas") return escola_propinas(e, ler_entrada<AnoFiltro>(params));
    if (resto == "devedores") return escola_devedores(e, ler_entrada<AnoFiltro>(params));
    throw erro_msg("Método desconhecido: escola." + std::string(resto));
}

}  // namespace vormali
