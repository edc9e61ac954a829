// Test support for stock and lots: direct inserts of the rows the stock methods read.
#include "services/stock/apoio_stock.hpp"

namespace vormali::teste {

// The connection stays in `c` for both the insert and `ultimo_id`, because the last inserted id
// belongs to the connection that did the insert. Taking a second connection from the pool for the
// id could return another row's.
int64_t criar_artigo(Pool& pool, const ArtigoTeste& a) {
    auto c = pool.obter();
    c->executar(
        "INSERT INTO artigos (referencia, descricao, custo_medio, tipo, controla_stock, permite_negativo, "
        "ativo, "
        "qtd_minima, unidade_id, familia_id, tipo_inventario, codigo_barras, preco1, taxa_iva_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
        a.referencia, a.descricao, a.custo_medio, a.tipo, a.controla_stock, a.permite_negativo, a.ativo,
        a.qtd_minima, a.unidade_id, a.familia_id, a.tipo_inventario, a.codigo_barras, a.preco1);
    return c->ultimo_id();
}

int64_t criar_armazem(Pool& pool, const std::string& nome) {
    auto c = pool.obter();
    c->executar("INSERT INTO armazens (nome) VALUES (?)", nome);
    return c->ultimo_id();
}

int64_t criar_documento(Pool& pool, const std::string& tipo, const std::string& numero_doc,
                        std::optional<int64_t> armazem_id, const std::string& estado) {
    auto c = pool.obter();
    // Every document names user 1, so the row must exist first. The ignore makes repeated calls
    // harmless: only the first one inserts it.
    c->executar(
        "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil) "
        "VALUES (1, 'Ana', 'ana', 'x', 'ADMIN')");
    // Counts documents of all types together, so an FT after one FR gets number 2. The printed
    // `numero_doc` comes from the caller and is not derived from this number.
    const int64_t numero = *c->valor<int64_t>("SELECT COUNT(*) + 1 FROM documentos");
    c->executar(
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_id, "
        "entidade_nome, entidade_nif, utilizador_id, armazem_id, estado) "
        "VALUES (?, 'T', ?, ?, '2025-01-01', '2025-01-01T10:00:00', 1, 'Consumidor Final', '999999999', 1, "
        "?, ?)",
        tipo, numero, numero_doc, armazem_id, estado);
    return c->ultimo_id();
}

// Reference and description are copied from the article by the SELECT. An unknown article id
// therefore inserts no line and raises no error. The line number is fixed at 1 and the amounts at
// 0.
void criar_linha(Pool& pool, int64_t documento_id, int64_t artigo_id, double quantidade) {
    pool.executar(
        "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, quantidade, "
        "preco_unitario, valor_liquido, valor_iva, total) SELECT ?, 1, id, referencia, descricao, ?, 0, 0, "
        "0, 0 "
        "FROM artigos WHERE id = ?",
        documento_id, quantidade, artigo_id);
}

// `saldo` is stored as given, not worked out from `quantidade`, so the caller must keep the
// balances of a pair consistent.
int64_t inserir_movimento(Pool& pool, int64_t artigo_id, int64_t armazem_id, double quantidade, double saldo,
                          const std::string& data_hora, int64_t custo, std::optional<int64_t> documento_id) {
    auto c = pool.obter();
    c->executar(
        "INSERT INTO movimentos_stock (data_hora, artigo_id, armazem_id, quantidade, saldo, custo, "
        "documento_id, "
        "descricao) VALUES (?, ?, ?, ?, ?, ?, ?, 'teste')",
        data_hora, artigo_id, armazem_id, quantidade, saldo, custo, documento_id);
    return c->ultimo_id();
}

// Replaces the quantity instead of adding to it: 5 and then 3 leaves 3. No journal row is written.
void gravar_stock(Pool& pool, int64_t artigo_id, int64_t armazem_id, double quantidade) {
    pool.executar(
        "INSERT INTO stock (artigo_id, armazem_id, quantidade) VALUES (?, ?, ?) "
        "ON CONFLICT(artigo_id, armazem_id) DO UPDATE SET quantidade = excluded.quantidade",
        artigo_id, armazem_id, quantidade);
}

// Writes no `lote_movimentos` row, so tests can count lot journal rows from zero. A missing
// validity is stored as NULL.
int64_t criar_lote(Pool& pool, int64_t artigo_id, int64_t armazem_id, const std::string& lote,
                   std::optional<std::string> validade, double quantidade, double saldo_inicial, int ativo) {
    auto c = pool.obter();
    c->executar(
        "INSERT INTO lotes (artigo_id, armazem_id, lote, validade, quantidade, saldo_inicial, ativo) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        artigo_id, armazem_id, lote, validade, quantidade, saldo_inicial, ativo);
    return c->ultimo_id();
}

}  // namespace vormali::teste
