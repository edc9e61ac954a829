// The commercial history of the import: documents, receipts, withholdings, additional costs and proformas of
// the earlier system, written as read-only history (`importado` 1, `origem` 'I', the earlier signatures
// kept). Nothing here signs, creates or moves a series, or touches stock, cash, current accounts or treasury.
//
// Thread-safety: a stage belongs to the one run that calls it; the helpers are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/importar/importacao.hpp"

namespace vormali {

// The type code of a source document type (two or three capital letters, a `codigo` of tipos_documento), or
// none when neither its abbreviation, description nor type number is recognised.
std::optional<std::string> mapear_tipo_documento(std::optional<std::string> abreviatura,
                                                 std::optional<std::string> descricao,
                                                 std::optional<int64_t> numero_tipo);
// ("Q" + type word + series part, ASCII letters and digits only; the number after the last "/", if any).
std::pair<std::string, std::optional<int64_t>> serie_numero_origem(std::string_view numero_doc);
// The payment mode code of a free text ("NU", "MB", "TB", "CH" or "OU").
std::string modo_pagamento_texto(std::string_view texto);
// Writes one source line of a document as its line `numero`. Throws Erro Db.
void inserir_linha_documento(Transacao& tx, const MapasImportacao& mapas, const LinhaOrigem& linha,
                             int64_t documento_id, int64_t numero);
// Writes the source lines of a document, numbered from 1. Throws Erro Db.
void inserir_linhas_documento(Transacao& tx, const MapasImportacao& mapas,
                              const std::vector<const LinhaOrigem*>& linhas, int64_t documento_id);
// The local entity of a source entity id: the run's map, else an earlier import's `id_origem` mark.
std::optional<int64_t> entidade_origem(Transacao& tx, const MapasImportacao& mapas,
                                       const std::optional<std::string>& id, bool fornecedor);
// The sum in cêntimos of a column over the rows (a row without it adds 0).
int64_t somar_coluna_linhas(const std::vector<const LinhaOrigem*>& linhas, NomesColuna nomes);

void importar_documentos(ContextoEtapa& c);
void importar_recibos(ContextoEtapa& c);
void importar_retencoes(ContextoEtapa& c);
void importar_custos(ContextoEtapa& c);
void importar_proformas(ContextoEtapa& c);

// Verification lines 5 and 6.
std::optional<json> conferir_documentos(Transacao& tx, const Opcoes& o, const MapasImportacao& m,
                                        const ConjuntosLidos& cj);
std::optional<json> conferir_divida(Transacao& tx, const Opcoes& o, const MapasImportacao& m,
                                    const ConjuntosLidos& cj);

}  // namespace vormali
