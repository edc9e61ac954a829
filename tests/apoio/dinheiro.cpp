// Test support for the money side.
#include "apoio/dinheiro.hpp"

#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/auth/apoio_auth.hpp"

namespace vormali::teste {

namespace {

// Picks the lowest user id, whoever that user is, and creates the account "gestor" only when the
// table is empty. The writers below can therefore name a user without the test preparing one.
int64_t primeiro_utilizador(Pool& pool) {
    if (auto id = pool.valor<int64_t>("SELECT MIN(id) FROM utilizadores")) return *id;
    return utilizador_dinheiro(pool);
}

}  // namespace

// Looks the login up before creating it, so repeated calls give back the same account instead of
// trying to add a second "gestor".
int64_t utilizador_dinheiro(Pool& pool) {
    if (auto id = pool.valor<int64_t>("SELECT id FROM utilizadores WHERE login = 'gestor'")) return *id;
    return criar_conta(pool, {.login = "gestor", .senha = "Gestor-2026", .perfil = "GESTOR"});
}

// Every entity made here carries the same `nif`, so a test has to tell them apart by name or id.
int64_t inserir_entidade(Pool& pool, const std::string& nome, const std::string& tipo) {
    auto c = pool.obter();
    c->executar("INSERT INTO entidades (tipo, nome, nif) VALUES (?, ?, '999999999')", tipo, nome);
    // The id is read on the connection that did the insert, because SQLite keeps the last inserted
    // id per connection.
    return c->ultimo_id();
}

int64_t inserir_documento(Pool& pool, const DocumentoTeste& d) {
    // Settled before `c` is taken, so the lookup does not run while this function holds a
    // connection of its own.
    const int64_t utilizador = d.utilizador_id ? d.utilizador_id : primeiro_utilizador(pool);
    auto c = pool.obter();
    // Numbers run separately for each `tipo`: two "FT" get 1 and 2, and a first document of
    // another type starts again at 1. MAX over no rows is NULL, which COALESCE turns into 0.
    const int64_t numero =
        c->valor<int64_t>("SELECT COALESCE(MAX(numero), 0) + 1 FROM documentos WHERE tipo_codigo = ?", d.tipo)
            .value_or(1);
    const std::string numero_doc = d.tipo + " T/" + std::to_string(numero);
    // The amounts are stored as given and not checked against each other: a `total` of 5000 with
    // the default `valor_pendente` goes in with 0 outstanding. `data_hora` is joined from two
    // fields, by default "2026-03-10T10:00:00".
    c->executar(
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "data_vencimento, entidade_id, entidade_nome, entidade_nif, utilizador_id, estado, total, "
        "total_retencao, valor_pendente, credito_disponivel, importado) VALUES (?, 'T', ?, ?, ?, ?, ?, ?, ?, "
        "'999999999', ?, ?, ?, ?, ?, ?, ?)",
        d.tipo, numero, numero_doc, d.data, d.data + "T" + d.hora, d.vencimento, d.entidade_id,
        d.entidade_nome, utilizador, d.estado, d.total, d.total_retencao, d.valor_pendente,
        d.credito_disponivel, d.importado);
    return c->ultimo_id();
}

std::string numero_documento(Pool& pool, int64_t documento_id) {
    // An unknown id makes value() throw, so a wrong id does not pass as an empty number.
    return pool.valor<std::string>("SELECT numero_doc FROM documentos WHERE id = ?", documento_id).value();
}

// Writes only the payment row. The document's `valor_pendente` stays as it was, so a test that
// needs it lower must insert the document that way.
void inserir_pagamento(Pool& pool, int64_t documento_id, const std::string& modo, int64_t valor) {
    pool.executar("INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) VALUES (?, ?, ?)",
                  documento_id, modo, valor);
}

// The use and the lowered balance are confirmed together, so neither is stored without the other.
// Using 2000 of a credit with 5000 available leaves 3000. The paid document's own `valor_pendente`
// is not changed.
void usar_credito(Pool& pool, int64_t documento_id, int64_t credito_id, int64_t valor) {
    auto tx = iniciar_transacao(pool);
    tx->executar("INSERT INTO credito_utilizacoes (documento_id, credito_id, valor) VALUES (?, ?, ?)",
                 documento_id, credito_id, valor);
    tx->executar("UPDATE documentos SET credito_disponivel = credito_disponivel - ? WHERE id = ?", valor,
                 credito_id);
    tx.confirmar();
}

int64_t inserir_movimento_caixa(Pool& pool, const std::string& data_hora, const std::string& tipo,
                                int64_t valor, const std::string& descricao,
                                std::optional<std::string> rubrica, std::optional<std::string> modo) {
    auto c = pool.obter();
    // An open session is used whatever its station or opening time, so movements with different
    // dates can share one.
    auto sessao = c->valor<int64_t>("SELECT id FROM caixa_sessoes WHERE estado = 'ABERTA'");
    if (!sessao) {
        // A new session opens at the moment of its first movement. The insert leaves `estado` to
        // the table's default, and later calls find the session through that column.
        c->executar("INSERT INTO caixa_sessoes (posto_id, utilizador_id, aberta_em) VALUES (1, ?, ?)",
                    primeiro_utilizador(pool), data_hora);
        sessao = c->ultimo_id();
    }
    c->executar(
        "INSERT INTO caixa_movimentos (sessao_id, data_hora, tipo, valor, descricao, rubrica, modo_codigo) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        *sessao, data_hora, tipo, valor, descricao, rubrica, modo);
    return c->ultimo_id();
}

void devolver_em_caixa(Pool& pool, int64_t credito_id, int64_t valor, const std::string& data_hora) {
    // The cash movement goes first because the refund row refers to its id. It is written by its
    // own call, before the transaction that joins the refund to the credit's balance.
    const int64_t mov = inserir_movimento_caixa(pool, data_hora, "SAIDA", valor, "Devolução");
    auto tx = iniciar_transacao(pool);
    // The refund keeps only the day: the first 10 characters of "2026-03-10T10:00:00" are
    // "2026-03-10".
    tx->executar(
        "INSERT INTO credito_devolucoes (credito_id, caixa_movimento_id, valor, data) VALUES (?, ?, ?, ?)",
        credito_id, mov, valor, data_hora.substr(0, 10));
    tx->executar("UPDATE documentos SET credito_disponivel = credito_disponivel - ? WHERE id = ?", valor,
                 credito_id);
    tx.confirmar();
}

// The run is dated today whatever `ano` and `mes` say, so tests should select it by period or id
// and not by date.
int64_t inserir_processamento(Pool& pool, int ano, int mes, int64_t total_liquido) {
    auto c = pool.obter();
    c->executar(
        "INSERT INTO rh_processamentos (ano, mes, data, utilizador_id, total_liquido) VALUES (?, ?, ?, ?, ?)",
        ano, mes, hoje_iso(), primeiro_utilizador(pool), total_liquido);
    return c->ultimo_id();
}

// Each call adds a new worker as well. Base and gross both equal `liquido` and the tax is 0, so
// the amounts agree with each other. The period is fixed at 2026/3 while the date is today.
int64_t inserir_honorario(Pool& pool, int64_t liquido) {
    const int64_t utilizador = primeiro_utilizador(pool);
    auto c = pool.obter();
    c->executar("INSERT INTO funcionarios (nome, independente) VALUES ('Consultor', 1)");
    const int64_t funcionario = c->ultimo_id();
    c->executar(
        "INSERT INTO rh_honorarios (funcionario_id, data, ano, mes, tipo, valor_base, quantidade, iliquido, "
        "irt_pct, irt, liquido, utilizador_id) VALUES (?, ?, 2026, 3, 'MENSAL', ?, 1, ?, 0, 0, ?, ?)",
        funcionario, hoje_iso(), liquido, liquido, liquido, utilizador);
    return c->ultimo_id();
}

namespace {

// Shared by both kinds of payment. `valor_sql` reads the amount and `tabela_sql` marks the row
// paid; each takes `id` as its single parameter.
int64_t pagar(Pool& pool, const char* tabela_sql, const char* valor_sql, const std::string& prefixo,
              int64_t id, int64_t conta_id) {
    auto tx = iniciar_transacao(pool);
    // The amount comes from the stored row, so the movement equals what is owed. An unknown id
    // throws here, before anything is written.
    const int64_t valor = tx->valor<int64_t>(valor_sql, id).value();
    // The reference joins prefix and id, so run 7 gives "RH-7". Without a "Salários" cost centre
    // the subquery yields NULL.
    tx->executar(
        "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, "
        "centro_custo_id, "
        "documento, utilizador_id) VALUES (?, ?, ?, 'SAIDA', ?, 'Pagamento', (SELECT id FROM centros_custo "
        "WHERE descricao = 'Salários' LIMIT 1), ?, ?)",
        hoje_iso(), agora_iso(), conta_id, valor, prefixo + std::to_string(id), primeiro_utilizador(pool));
    const int64_t mov = tx->ultimo_id();
    tx->executar(tabela_sql, id);
    tx.confirmar();
    return mov;
}

}  // namespace

// Call it once for each run: a further call adds another movement, whatever `pago` already holds.
int64_t pagar_processamento(Pool& pool, int64_t processamento_id, int64_t conta_id) {
    return pagar(pool, "UPDATE rh_processamentos SET pago = 1 WHERE id = ?",
                 "SELECT total_liquido FROM rh_processamentos WHERE id = ?", "RH-", processamento_id,
                 conta_id);
}

int64_t pagar_honorario(Pool& pool, int64_t honorario_id, int64_t conta_id) {
    return pagar(pool, "UPDATE rh_honorarios SET pago = 1 WHERE id = ?",
                 "SELECT liquido FROM rh_honorarios WHERE id = ?", "HON-", honorario_id, conta_id);
}

}  // namespace vormali::teste
