#include "apoio/documentos_inseridos.hpp"

#include "core/db.hpp"

namespace vormali::teste {

int64_t inserir_documento(Pool& pool, const DocumentoInserido& d) {
    auto c = pool.obter();
    c->executar(
        "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', "
        "'x', "
        "'ADMIN')");
    const int64_t numero = c->valor<int64_t>("SELECT COALESCE(MAX(id), 0) + 1 FROM documentos").value_or(1);
    const std::string numero_doc = d.numero_doc.value_or(d.tipo + " T/" + std::to_string(numero));
    c->executar(
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "data_vencimento, "
        "entidade_id, entidade_nome, entidade_nif, utilizador_id, estado, total, valor_pendente, "
        "credito_disponivel, doc_origem_id, cupao) VALUES (?, 'T', ?, ?, ?, ? || 'T10:00:00', ?, ?, "
        "'Cliente', "
        "'999999999', 1, ?, ?, ?, ?, ?, ?)",
        d.tipo, numero, numero_doc, d.data_emissao, d.data_emissao, d.data_vencimento, d.entidade_id,
        d.estado, d.total, d.valor_pendente, d.credito_disponivel, d.doc_origem_id, d.cupao);
    return c->ultimo_id();
}

}  // namespace vormali::teste
