// Test support for the reports: documents, lines and payments inserted with exactly the columns the reports
// read (nothing computed, nothing signed), and the rows of a reply as short texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/json.hpp"
#include "services/documentos/apoio_emissao.hpp"

namespace vormali::teste {

struct DocVenda {
    std::string tipo = "FT";
    std::string data = "2026-03-02";
    int64_t liquido = 0;
    int64_t iva = 0;
    int64_t total = 0;
    std::string estado = "N";
    std::optional<int64_t> entidade_id = 1;
    std::string entidade_nome = "Consumidor Final";
    std::string entidade_nif = "999999999";
    int64_t utilizador_id = 1;
    std::optional<int64_t> posto_id = 1;
    std::optional<int64_t> armazem_id = 1;
    std::optional<int64_t> vendedor_id;
    std::optional<int64_t> api_chave_id;
    int importado = 0;
    int64_t valor_pendente = 0;
    std::optional<std::string> data_vencimento;
    std::optional<int64_t> doc_origem_id;
    std::optional<std::string> data_hora;  // the date at 10:00 when absent
    int64_t retencao = 0;
};

// Inserts the document, numbered "<tipo> R/<id>"; returns its id.
inline int64_t inserir_venda(Pool& pool, const DocVenda& d) {
    auto c = pool.obter();
    const int64_t n = c->valor<int64_t>("SELECT COALESCE(MAX(id), 0) + 1 FROM documentos").value_or(1);
    c->executar(
        "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "data_vencimento, entidade_id, entidade_nome, entidade_nif, utilizador_id, posto_id, armazem_id, "
        "vendedor_id, api_chave_id, importado, estado, doc_origem_id, total_liquido, total_iva, total, "
        "valor_pendente, total_retencao) VALUES (?, ?, 'R', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, "
        "?, ?, ?)",
        n, d.tipo, n, d.tipo + " R/" + std::to_string(n), d.data, d.data_hora.value_or(d.data + "T10:00:00"),
        d.data_vencimento, d.entidade_id, d.entidade_nome, d.entidade_nif, d.utilizador_id, d.posto_id,
        d.armazem_id, d.vendedor_id, d.api_chave_id, d.importado, d.estado, d.doc_origem_id, d.liquido, d.iva,
        d.total, d.valor_pendente, d.retencao);
    return n;
}

struct LinhaVenda {
    std::optional<int64_t> artigo_id;
    std::string referencia;
    std::string descricao;
    double quantidade = 1;
    double taxa = 14;
    std::optional<std::string> motivo;
    int64_t liquido = 0;
    int64_t iva = 0;
    int64_t total = 0;
    int64_t custo = 0;
    int64_t preco = 0;
};

inline void inserir_linha_venda(Pool& pool, int64_t documento, const LinhaVenda& l) {
    pool.executar(
        "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, quantidade, "
        "preco_unitario, taxa_iva_pct, motivo_isencao, valor_liquido, valor_iva, total, custo) VALUES (?, "
        "(SELECT COALESCE(MAX(linha), 0) + 1 FROM documento_linhas WHERE documento_id = ?), ?, ?, ?, ?, ?, "
        "?, ?, "
        "?, ?, ?, ?)",
        documento, documento, l.artigo_id, l.referencia, l.descricao, l.quantidade, l.preco, l.taxa, l.motivo,
        l.liquido, l.iva, l.total, l.custo);
}

inline void inserir_pagamento(Pool& pool, int64_t documento, const std::string& modo, int64_t valor) {
    pool.executar("INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) VALUES (?, ?, ?)",
                  documento, modo, valor);
}

// What most report tests share: the operator "Bruno" (user 2), the store "Loja Sul" (2), the seller "Vera"
// (employee 1) and the family "Bebidas" (2).
inline void inserir_comuns(Pool& pool) {
    pool.executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (2, 'Bruno', 'bruno', 'x', "
        "'CAIXA')");
    pool.executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja Sul')");
    pool.executar("INSERT INTO funcionarios (id, nome) VALUES (1, 'Vera')");
    pool.executar("INSERT INTO familias (id, descricao) VALUES (2, 'Bebidas')");
}

// An integration API key of user 1; returns its id.
inline int64_t inserir_chave_api(Pool& pool, const std::string& prefixo = "qx_teste") {
    auto c = pool.obter();
    c->executar(
        "INSERT INTO api_chaves (nome, prefixo, hash, utilizador_id) VALUES ('Loja online', ?, 'h', 1)",
        prefixo);
    return c->ultimo_id();
}

// Each row of a reply as the named members joined with '|' (a string as it is, anything else as JSON).
inline std::vector<std::string> resumir(const json& linhas, const std::vector<std::string_view>& nomes) {
    std::vector<std::string> r;
    for (const json& l : linhas) {
        std::string t;
        bool primeiro = true;
        for (std::string_view n : nomes) {
            if (!primeiro) t += "|";
            primeiro = false;
            const json& v = l.at(std::string(n));
            t += v.is_string() ? v.get<std::string>() : v.dump();
        }
        r.push_back(t);
    }
    return r;
}

}  // namespace vormali::teste
