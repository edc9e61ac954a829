// Enrolments: "escola.matricular" (with the pupil's monthly tuition retainer), "escola.matriculaAnular" and
// "escola.mudarTurma".
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/ordem_nomes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/escola/escola.hpp"

namespace vormali {

namespace {

// The three texts of a pupil's tuition retainer; "{periodo}" is the billing run's.
struct TextosPropina {
    // Stored on the retainer itself and free of the period mark, since it names the retainer and
    // not one month.
    std::string descricao;
    std::string observacoes;
    // Goes to the retainer's line, whereas the two texts above go to the retainer.
    std::string linha;
};

// Shared by enrolling and changing class, so a moved pupil's texts read as if enrolled there. For
// "Ana" in "7.ª classe A" the line is "Propina {periodo} — 7.ª classe A", with the mark left in
// place.
TextosPropina textos_propina(const std::string& aluno, const std::string& turma, const std::string& ano) {
    return {"Propina — " + aluno + " (" + turma + ")",
            "Propina de {periodo} — " + aluno + ", " + turma + ", ano lectivo " + ano,
            "Propina {periodo} — " + turma};
}

// Tells "no tuition of its own" (0, stored as NULL) apart from a real price.
std::optional<int64_t> preco_da_turma(int64_t propina) {
    return propina > 0 ? std::optional<int64_t>(propina) : std::nullopt;
}

}  // namespace

// Settles class, pupil and first month in that order, then writes the retainer before the
// enrolment, which stores the retainer's id. A new pupil is inserted in the same transaction,
// ahead of the later checks.
json escola_matricular(Estado& e, const MatricularIn& in) {
    const Sessao s = exigir_permissao(e, "escola");
    const double desconto = in.desconto.valor;
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(desconto >= 0 && desconto <= 100))
        throw erro_msg("A bolsa ou desconto tem de estar entre 0 e 100%.");

    Transacao tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    const TurmaActiva turma = turma_activa(c, in.turma_id);

    int64_t aluno = 0;
    std::string nome;
    // A new pupil with a name wins over a given id; a blank name falls through to the id.
    if (in.aluno && !aparar(in.aluno->nome).empty()) {
        nome = aparar(in.aluno->nome);
        const std::optional<std::string> nif = texto_aparado_opcional(in.aluno->nif);
        c.executar("INSERT INTO entidades (tipo, nome, nif, telefone) VALUES ('C', ?, ?, ?)", nome,
                   nif.value_or("999999999"), texto_aparado_opcional(in.aluno->telefone));
        // Read right after the insert, before another statement can change what the last id refers
        // to.
        aluno = c.ultimo_id();
        preencher_chaves_de_ordem(c);
    } else if (in.entidade_id) {
        // Record 1, the generic customer, is shut out, since an enrolment and its retainer need an
        // identified pupil.
        const std::optional<std::string> n = c.valor<std::string>(
            "SELECT nome FROM entidades WHERE id = ? AND id <> 1 AND tipo IN ('C', 'A')", *in.entidade_id);
        if (!n) throw erro_msg("O aluno tem de ser um cliente identificado (não o consumidor final).");
        aluno = *in.entidade_id;
        nome = *n;
    } else {
        throw erro_msg("Indique o aluno.");
    }

    // One active enrolment per pupil and year. An annulled one does not count, so the pupil can be
    // enrolled again.
    if (const std::optional<std::string> ja = c.valor<std::string>(
            "SELECT t.classe || ' ' || t.turma FROM matriculas m JOIN turmas t ON t.id = m.turma_id WHERE "
            "m.entidade_id = ? AND m.ano_lectivo_id = ? AND m.estado = 'ACTIVA'",
            aluno, turma.ano_lectivo_id))
        throw erro_msg(nome + " já está matriculado em " + *ja + " no ano lectivo " + turma.designacao + ".");

    std::chrono::year_month_day primeiro;
    if (in.primeiro_mes && !aparar(*in.primeiro_mes).empty()) {
        primeiro = ler_mes_propina(*in.primeiro_mes);
    } else {
        const std::chrono::year_month_day hoje = data_local(agora());
        // The later of this month and the year's first. For a year starting 2026-09, enrolling in
        // July gives 2026-09-01 and enrolling in November gives 2026-11-01. After the year's end
        // the result fails the range check below.
        primeiro = std::max(std::chrono::year_month_day{hoje.year(), hoje.month(), std::chrono::day{1}},
                            turma.inicio);
    }
    if (primeiro < turma.inicio || primeiro > turma.fim)
        throw erro_msg("O primeiro mês de propina tem de estar no ano lectivo " + turma.designacao + " (" +
                       texto_mes(turma.inicio) + " a " + texto_mes(turma.fim) + ").");

    std::optional<int64_t> avenca;
    // A full scholarship gets no retainer, hence needs no tuition article, and its enrolment keeps
    // a NULL retainer id.
    if (desconto < 100) {
        const std::optional<int64_t> artigo = artigo_propina(c);
        if (!artigo)
            throw erro_msg("Crie primeiro o artigo da propina mensal (referência " + std::string("PROP") +
                           ") em Artigos.");
        const int64_t preco1 =
            c.valor<int64_t>("SELECT preco1 FROM artigos WHERE id = ?", *artigo).value_or(0);
        // With a class tuition of 0 the line's price is NULL, so the article's own price must then
        // be set.
        if (turma.propina == 0 && preco1 == 0)
            throw erro_msg("Defina a propina da turma " + turma.nome + " antes de matricular.");
        const TextosPropina t = textos_propina(nome, turma.nome, turma.designacao);
        c.executar(
            "INSERT INTO avencas (entidade_id, descricao, periodicidade, proxima, fim, observacoes, ativo) "
            "VALUES "
            "(?, ?, 'MENSAL', ?, ?, ?, 1)",
            aluno, t.descricao, data_iso(primeiro), data_iso(turma.fim), t.observacoes);
        avenca = c.ultimo_id();
        // The price stays the class's full tuition and the discount is held beside it, which lets
        // a later tuition change replace the price without touching the scholarship.
        c.executar(
            "INSERT INTO avenca_linhas (avenca_id, artigo_id, descricao, quantidade, preco, desconto) VALUES "
            "(?, ?, ?, 1, ?, ?)",
            *avenca, *artigo, t.linha, preco_da_turma(turma.propina), desconto);
    }
    c.executar(
        "INSERT INTO matriculas (entidade_id, turma_id, ano_lectivo_id, data, desconto, avenca_id) VALUES "
        "(?, ?, ?, ?, ?, ?)",
        aluno, in.turma_id, turma.ano_lectivo_id, hoje_iso(), desconto, avenca);
    const int64_t id = c.ultimo_id();
    auditar_escola(c, s.id, "Matrícula de " + nome + " em " + turma.nome + " (" + turma.designacao + ")");
    tx.confirmar();
    return {{"id", id}, {"entidade_id", aluno}, {"avenca_id", avenca ? json(*avenca) : json(nullptr)}};
}

// Nothing is deleted: the enrolment changes state and its retainer is switched off. A second call
// is refused.
json escola_matricula_anular(Estado& e, const EscolaIdIn& in) {
    const Sessao s = exigir_permissao(e, "escola");
    Transacao tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    const std::optional<json> m = c.linha(
        "SELECT m.avenca_id, m.estado, e.nome FROM matriculas m JOIN entidades e ON e.id = m.entidade_id "
        "WHERE "
        "m.id = ?",
        in.id);
    if (!m) throw Erro::nao_encontrado();
    if ((*m)["estado"] != "ACTIVA") throw erro_msg("Esta matrícula já está anulada.");
    c.executar("UPDATE matriculas SET estado = 'ANULADA' WHERE id = ?", in.id);
    // The id is NULL for a pupil enrolled with a 100% discount, who has no retainer to switch off.
    if ((*m)["avenca_id"].is_number_integer())
        c.executar("UPDATE avencas SET ativo = 0, alterado_em = datetime('now','localtime') WHERE id = ?",
                   (*m)["avenca_id"].get<int64_t>());
    auditar_escola(c, s.id, "Matrícula de " + (*m)["nome"].get<std::string>() + " anulada");
    tx.confirmar();
    return nullptr;
}

json escola_mudar_turma(Estado& e, const MudarTurmaIn& in) {
    const Sessao s = exigir_permissao(e, "escola");
    Transacao tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    const std::optional<json> m = c.linha(
        "SELECT m.ano_lectivo_id, m.turma_id, m.avenca_id, m.estado, e.nome FROM matriculas m JOIN entidades "
        "e ON "
        "e.id = m.entidade_id WHERE m.id = ?",
        in.id);
    if (!m) throw Erro::nao_encontrado();
    if ((*m)["estado"] != "ACTIVA") throw erro_msg("Esta matrícula está anulada.");
    // Same class: leaves before any write, so there is nothing to confirm and no audit row.
    if ((*m)["turma_id"] == in.turma_id) return nullptr;
    const TurmaActiva turma = turma_activa(c, in.turma_id);
    // The move leaves the retainer's next and end months as they are, and those belong to the year
    // of the enrolment.
    if ((*m)["ano_lectivo_id"] != turma.ano_lectivo_id)
        throw erro_msg(
            "A turma nova tem de ser do mesmo ano lectivo (para outro ano, faça uma matrícula nova).");
    c.executar("UPDATE matriculas SET turma_id = ? WHERE id = ?", in.turma_id, in.id);
    const std::string nome = (*m)["nome"];
    if ((*m)["avenca_id"].is_number_integer()) {
        const int64_t avenca = (*m)["avenca_id"];
        const TextosPropina t = textos_propina(nome, turma.nome, turma.designacao);
        c.executar(
            "UPDATE avencas SET descricao = ?, observacoes = ?, alterado_em = datetime('now','localtime') "
            "WHERE id = "
            "?",
            t.descricao, t.observacoes, avenca);
        // Matching on the article keeps other lines of the retainer untouched. The discount is not
        // in the update, so the pupil keeps it in the new class.
        if (const std::optional<int64_t> artigo = artigo_propina(c))
            c.executar(
                "UPDATE avenca_linhas SET descricao = ?, preco = ? WHERE avenca_id = ? AND artigo_id = ?",
                t.linha, preco_da_turma(turma.propina), avenca, *artigo);
    }
    auditar_escola(c, s.id, nome + " mudou para a turma " + turma.nome);
    tx.confirmar();
    return nullptr;
}

}  // namespace vormali
