/*
 * Writes document rows and their lines straight into the tables, with amounts exactly as the test
 * gives them. The document goes in first, and its returned id is what the lines are attached to.
 * Each function reads the new id on the connection that made the insert.
 */
#include "apoio/documentos_inseridos.hpp"

#include "core/db.hpp"

namespace vormali::teste {

int64_t inserir_documento(Pool& pool, const DocumentoInserido& d) {
    auto c = pool.obter();
    // OR IGNORE keeps an existing user 1 as it is, so a test may create its own beforehand.
    c->executar(
        "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', "
        "'x', "
        "'ADMIN')");
    // The number follows the highest document id across all types: after an "FT" with id 1, an
    // "RC" becomes "RC T/2". A given `numero_doc` replaces only the text, not `numero`.
    const int64_t numero = c->valor<int64_t>("SELECT COALESCE(MAX(id), 0) + 1 FROM documentos").value_or(1);
    const std::string numero_doc = d.numero_doc.value_or(d.tipo + " T/" + std::to_string(numero));
    c->executar(
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "data_vencimento, "
        "entidade_id, entidade_nome, entidade_nif, utilizador_id, estado, total, valor_pendente, "
        "credito_disponivel, doc_origem_id, cupao, armazem_id, importado) VALUES (?, 'T', ?, ?, ?, ? || "
        "'T10:00:00', ?, ?, 'Cliente', '999999999', 1, ?, ?, ?, ?, ?, ?, ?, ?)",
        d.tipo, numero, numero_doc, d.data_emissao, d.data_emissao, d.data_vencimento, d.entidade_id,
        d.estado, d.total, d.valor_pendente, d.credito_disponivel, d.doc_origem_id, d.cupao, d.armazem_id,
        d.importado);
    return c->ultimo_id();
}

int64_t inserir_linha(Pool& pool, int64_t documento_id, const LinhaDocumentoInserida& l) {
    auto c = pool.obter();
    // `documento_id` is bound twice, for the row and for finding its last line. VAT is 0, so net
    // and total both take `l.total`.
    c->executar(
        "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, quantidade, "
        "preco_unitario, pvp_unitario, desconto_pct, valor_liquido, valor_iva, total) VALUES (?, "
        "(SELECT COALESCE(MAX(linha), 0) + 1 FROM documento_linhas WHERE documento_id = ?), ?, 'REF', ?, ?, "
        "?, "
        "?, ?, ?, 0, ?)",
        documento_id, documento_id, l.artigo_id, l.descricao, l.quantidade, l.preco_unitario, l.pvp_unitario,
        l.desconto_pct, l.total, l.total);
    return c->ultimo_id();
}

}  // namespace vormali::teste
