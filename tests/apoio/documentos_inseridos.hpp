// Test support for areas that read documents before document issue exists: a document row inserted with
// only the columns those readers use (balances, due dates, origin, coupon, warehouse), by user 1 (created
// when missing), and its lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/estado.hpp"

namespace vormali::teste {

struct DocumentoInserido {
    std::string tipo = "FT";
    std::optional<int64_t> entidade_id = 1;
    std::string estado = "N";
    int64_t total = 0;
    int64_t valor_pendente = 0;
    int64_t credito_disponivel = 0;
    std::string data_emissao = "2026-03-10";
    std::optional<std::string> data_vencimento;
    std::optional<int64_t> doc_origem_id;
    std::optional<std::string> cupao;
    std::optional<std::string> numero_doc;  // "<tipo> T/<n>" when absent
    std::optional<int64_t> armazem_id;
    int importado = 0;  // 1: history brought in by the import, which marks a document only as it inserts it
};

// Inserts the document (and user 1 "Ana" when missing); returns its id. Throws Erro Db.
int64_t inserir_documento(Pool& pool, const DocumentoInserido& d);

// One stored line, with the amounts given as they are (nothing computed).
struct LinhaDocumentoInserida {
    std::optional<int64_t> artigo_id;  // must exist in `artigos` when given
    double quantidade = 1;
    int64_t total = 0;
    std::string descricao = "Linha";
    int64_t preco_unitario = 0;
    std::optional<int64_t> pvp_unitario;
    double desconto_pct = 0;
};

// Appends the line to the document (numbered after its last line); returns its id. Throws Erro Db.
int64_t inserir_linha(Pool& pool, int64_t documento_id, const LinhaDocumentoInserida& l);

}  // namespace vormali::teste
