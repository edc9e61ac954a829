// Opening, showing and listing cash sessions, and the cash vouchers.
#include "services/caixa/caixa.hpp"

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/caixa/resumo.hpp"

namespace vormali {

namespace {

// Opens a station's cash session, reads sessions back and records vouchers against the open one.
// Both writes look for the open session inside their transaction, insert, commit, and only then
// ask resumo_caixa for the answer. A voucher is one row in caixa_movimentos with optional lines in
// caixa_movimento_linhas; when it has lines, its value is their sum. Recording a voucher needs
// "caixa.movimentos", while the other methods ask only for a current session.
constexpr size_t kMaxLinhasVale = 30;

std::optional<std::string> aparado(const std::optional<std::string>& t) {
    return texto_aparado_opcional(t);
}

// The heading every line shares: present only when every line has one and all are equal.
std::optional<std::string> rubrica_comum(const std::vector<MovLinhaIn>& linhas) {
    std::optional<std::string> comum;
    for (const auto& l : linhas) {
        auto r = aparado(l.rubrica);
        // One line without a heading, or with a different one, settles the answer: "Limpeza" twice
        // gives "Limpeza", but "Limpeza" and then none gives nothing. An empty list gives nothing
        // too.
        if (!r || (comum && *comum != *r)) return std::nullopt;
        comum = std::move(r);
    }
    return comum;
}

}  // namespace

json caixa_abrir(Estado& e, const AbrirIn& in) {
    Sessao s = sessao_atual(e);
    const int64_t posto = posto_atual(e).id;
    // The check and the insert in one write transaction: a station never gets two open sessions.
    auto tx = iniciar_transacao(*e.pool);
    if (sessao_caixa_aberta(tx.conexao(), posto)) throw erro_msg("Já existe um caixa aberto neste posto.");
    // An opening value of zero or below is stored as 0, not refused.
    tx->executar(
        "INSERT INTO caixa_sessoes (posto_id, utilizador_id, aberta_em, valor_inicial) VALUES (?, ?, ?, ?)",
        posto, s.id, agora_iso(), in.valor_inicial < 1 ? 0 : in.valor_inicial);
    const int64_t id = tx->ultimo_id();
    // Committed before the summary because resumo_caixa receives only `e`, not this transaction's
    // connection.
    tx.confirmar();
    return resumo_caixa(e, id);
}

json caixa_estado_metodo(Estado& e) {
    sessao_atual(e);
    return caixa_estado(e);
}

json caixa_obter(Estado& e, const IdIn& in) {
    sessao_atual(e);
    return resumo_caixa(e, in.id);
}

json caixa_sessoes(Estado& e) {
    sessao_atual(e);
    // The total counts documents of types FR and RC in state 'N' only. The left join keeps
    // sessions whose station is missing, which is why the loop below allows for a null `posto_id`.
    json r = e.pool->linhas(
        "SELECT c.id, c.posto_id, ps.descricao AS posto, u.nome AS utilizador, c.aberta_em, c.fechada_em, "
        "c.valor_inicial, c.valor_contado, c.estado, c.numero_z, "
        "(SELECT COALESCE(SUM(d.total), 0) FROM documentos d WHERE d.caixa_sessao_id = c.id AND d.estado = "
        "'N' "
        "AND d.tipo_codigo IN ('FR','RC')) AS total_vendido "
        "FROM caixa_sessoes c JOIN utilizadores u ON u.id = c.utilizador_id LEFT JOIN postos ps ON ps.id = "
        "c.posto_id "
        "ORDER BY c.aberta_em DESC, c.id DESC LIMIT 200");
    // The blind close holds here too: what an open session has sold stays hidden from a cashier who may not
    // see the totals, at a blind-close station or when the session's own station closes blind.
    auto c = e.pool->obter();
    // Only open sessions are masked; a closed one keeps its total. Null tells the client that the
    // figure is withheld, where 0 would mean no sales.
    for (auto& linha : r)
        if (linha.at("estado") == "ABERTA" &&
            totais_ocultos(
                e, *c,
                linha.at("posto_id").is_null() ? std::nullopt : std::optional<int64_t>(linha.at("posto_id"))))
            linha["total_vendido"] = nullptr;
    return r;
}

json caixa_movimento(Estado& e, const MovIn& in) {
    Sessao s = exigir_permissao(e, "caixa.movimentos");
    const int64_t posto = posto_atual(e).id;
    // An early answer before the input is checked. It holds nothing, so the session is looked up
    // again before the insert.
    if (!sessao_caixa_aberta(*e.pool->obter(), posto)) throw erro_msg("Não há caixa aberto.");
    if (in.tipo != "ENTRADA" && in.tipo != "SAIDA") throw erro_msg("Tipo de movimento inválido.");
    if (in.linhas.size() > kMaxLinhasVale)
        throw erro_msg("No máximo " + std::to_string(kMaxLinhasVale) + " linhas por vale.");
    for (const auto& l : in.linhas)
        if (aparar(l.descricao).empty() || l.valor < 1)
            throw erro_msg("Cada linha precisa de uma descrição e de um valor.");

    int64_t valor = in.valor;
    std::string descricao = aparar(in.descricao);
    std::optional<std::string> rubrica = aparado(in.rubrica);
    if (!in.linhas.empty()) {
        // With lines present the value sent in the request is ignored: lines of 500 and 250 make a
        // voucher of 750, whatever `in.valor` says.
        valor = 0;
        // Each line is at least 1 by now, so the sum can only grow; one that would pass the
        // int64_t limit is refused instead of wrapping.
        for (const auto& l : in.linhas)
            if (__builtin_add_overflow(valor, l.valor, &valor))
                throw erro_msg("Indique o valor e a descrição.");
        // A missing description is made from the first line: three lines starting with "Papel"
        // give "Papel e mais 2".
        if (descricao.empty()) {
            descricao = aparar(in.linhas.front().descricao);
            if (in.linhas.size() > 1) descricao += " e mais " + std::to_string(in.linhas.size() - 1);
        }
        if (!rubrica) rubrica = rubrica_comum(in.linhas);
    }
    // Mainly for a voucher without lines, which must bring its own value and description.
    if (valor < 1 || descricao.empty()) throw erro_msg("Indique o valor e a descrição.");

    auto tx = iniciar_transacao(*e.pool);
    // The session is found again inside the transaction: a close that committed meanwhile leaves none.
    auto sessao = sessao_caixa_aberta(tx.conexao(), posto);
    if (!sessao) throw erro_msg("Não há caixa aberto.");
    // A request without a payment mode is stored as "NU", the same code caixa_movimento_obter
    // assumes for a row that has none.
    tx->executar(
        "INSERT INTO caixa_movimentos (sessao_id, data_hora, tipo, valor, descricao, rubrica, modo_codigo, "
        "beneficiario, utilizador_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        *sessao, agora_iso(), in.tipo, valor, descricao, rubrica, in.modo.value_or("NU"),
        aparado(in.beneficiario), s.id);
    const int64_t id = tx->ultimo_id();
    // Each line keeps its own heading, even where the voucher has none because the lines differ.
    for (const auto& l : in.linhas)
        tx->executar(
            "INSERT INTO caixa_movimento_linhas (movimento_id, descricao, rubrica, valor) VALUES (?, ?, ?, "
            "?)",
            id, aparar(l.descricao), aparado(l.rubrica), l.valor);
    tx.confirmar();
    json r = resumo_caixa(e, *sessao);
    r["movimento_id"] = id;
    return r;
}

json caixa_movimento_obter(Estado& e, const IdIn& in) {
    sessao_atual(e);
    auto c = e.pool->obter();
    // A voucher with no user of its own shows the user of its session. The left joins keep it
    // readable when a user, station or payment mode cannot be found.
    auto m = c->linha(
        "SELECT m.*, COALESCE(u.nome, us.nome) AS utilizador, ps.descricao AS posto, mp.descricao AS modo "
        "FROM caixa_movimentos m JOIN caixa_sessoes cs ON cs.id = m.sessao_id "
        "LEFT JOIN utilizadores u ON u.id = m.utilizador_id LEFT JOIN utilizadores us ON us.id = "
        "cs.utilizador_id "
        "LEFT JOIN postos ps ON ps.id = cs.posto_id "
        "LEFT JOIN modos_pagamento mp ON mp.codigo = COALESCE(m.modo_codigo, 'NU') WHERE m.id = ?",
        in.id);
    if (!m) throw Erro::nao_encontrado();
    (*m)["linhas"] = c->linhas(
        "SELECT descricao, rubrica, valor FROM caixa_movimento_linhas WHERE movimento_id = ? ORDER BY id",
        in.id);
    return *m;
}

}  // namespace vormali
