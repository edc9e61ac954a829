// Test support for the money side: the rows that document issue, the point-of-sale cash sessions and the
// payroll write into the tables the treasury and the current accounts read, inserted the way those writers
// insert them. Tests of the treasury and of the current accounts build their situations from these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/estado.hpp"

namespace vormali::teste {

// A user that writes documents and movements (a manager's account "gestor"); returns its id.
int64_t utilizador_dinheiro(Pool& pool);

// A customer ("C"), supplier ("F") or both ("A"); returns its id.
int64_t inserir_entidade(Pool& pool, const std::string& nome, const std::string& tipo = "C");

struct DocumentoTeste {
    std::string tipo = "FT";
    std::string data = "2026-03-10";  // data_emissao; data_hora is this day at `hora`
    std::string hora = "10:00:00";
    std::optional<std::string> vencimento;
    std::optional<int64_t> entidade_id;
    std::string entidade_nome = "Cliente";
    int64_t total = 0;
    int64_t total_retencao = 0;
    int64_t valor_pendente = 0;
    int64_t credito_disponivel = 0;
    std::string estado = "N";
    int importado = 0;
    int64_t utilizador_id = 0;  // 0: the first user
};

// Inserts one document (numbered "<tipo> T/<n>" in its own series) and returns its id.
int64_t inserir_documento(Pool& pool, const DocumentoTeste& d);
// The `numero_doc` of a document.
std::string numero_documento(Pool& pool, int64_t documento_id);
// One means of payment of a document.
void inserir_pagamento(Pool& pool, int64_t documento_id, const std::string& modo, int64_t valor);
// A use of credit `credito_id` as payment of `documento_id`, lowering the credit's `credito_disponivel`.
void usar_credito(Pool& pool, int64_t documento_id, int64_t credito_id, int64_t valor);

// A cash-in ("ENTRADA") or cash-out ("SAIDA") of a point-of-sale session (opened when there is none);
// returns the cash movement's id.
int64_t inserir_movimento_caixa(Pool& pool, const std::string& data_hora, const std::string& tipo,
                                int64_t valor, const std::string& descricao,
                                std::optional<std::string> rubrica = std::nullopt,
                                std::optional<std::string> modo = std::nullopt);
// A cash refund of a credit at the point of sale: the "SAIDA" cash movement and its `credito_devolucoes`
// row, lowering the credit's `credito_disponivel`.
void devolver_em_caixa(Pool& pool, int64_t credito_id, int64_t valor, const std::string& data_hora);

// A payroll run of `ano`/`mes` (not paid); returns its id.
int64_t inserir_processamento(Pool& pool, int ano, int mes, int64_t total_liquido);
// A fee of a self-employed worker (not paid); returns its id.
int64_t inserir_honorario(Pool& pool, int64_t liquido);
// Pays a run or a fee as the payroll does: a "SAIDA" on `conta_id` with the "Salários" cost centre and the
// reference "RH-<id>" or "HON-<id>", and the run's or fee's `pago` set to 1; returns the movement's id.
int64_t pagar_processamento(Pool& pool, int64_t processamento_id, int64_t conta_id = 1);
int64_t pagar_honorario(Pool& pool, int64_t honorario_id, int64_t conta_id = 1);

}  // namespace vormali::teste
