// Test support for stock and lots: articles, warehouses, documents and the journal rows that documents write,
// inserted directly so that each test states the data it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/db.hpp"

namespace vormali::teste {

struct ArtigoTeste {
    std::string referencia;
    std::string descricao;
    int64_t custo_medio = 0;
    std::string tipo = "P";
    int controla_stock = 1;
    int permite_negativo = 0;
    int ativo = 1;
    double qtd_minima = 0;
    std::optional<int64_t> unidade_id;
    std::optional<int64_t> familia_id;
    std::string tipo_inventario = "M";
    std::optional<std::string> codigo_barras;
    int64_t preco1 = 0;
};

// Inserts the article (VAT rate 1); returns its id.
int64_t criar_artigo(Pool& pool, const ArtigoTeste& a);
// Inserts a warehouse; returns its id.
int64_t criar_armazem(Pool& pool, const std::string& nome);
// Inserts an unsigned document of the type (user 1, made when missing); returns its id.
int64_t criar_documento(Pool& pool, const std::string& tipo, const std::string& numero_doc,
                        std::optional<int64_t> armazem_id = 1, const std::string& estado = "N");
// Adds one line of the article to a document.
void criar_linha(Pool& pool, int64_t documento_id, int64_t artigo_id, double quantidade);
// Appends one journal row as a document would, without touching `stock`; returns its id.
int64_t inserir_movimento(Pool& pool, int64_t artigo_id, int64_t armazem_id, double quantidade, double saldo,
                          const std::string& data_hora, int64_t custo = 0,
                          std::optional<int64_t> documento_id = std::nullopt);
// Sets the stored quantity of a pair.
void gravar_stock(Pool& pool, int64_t artigo_id, int64_t armazem_id, double quantidade);
// Inserts a lot row; returns its id.
int64_t criar_lote(Pool& pool, int64_t artigo_id, int64_t armazem_id, const std::string& lote,
                   std::optional<std::string> validade, double quantidade, double saldo_inicial = 0,
                   int ativo = 1);

}  // namespace vormali::teste
