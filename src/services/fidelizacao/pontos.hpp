// The loyalty points ledger (`fidelizacao_movimentos`): one row per change of a customer's points, signed;
// a balance is always the sum of the customer's rows, stored nowhere. Rows are never changed or deleted: a
// cancellation adds compensating rows. Customer record 1 (the final consumer) never earns or spends points.
//
// Document issue and cancellation call these services on the connection of their own write transaction, so
// a document and its ledger rows are stored or refused together: every service here takes the caller's
// connection, opens no transaction and commits nothing. The settings record is in config.hpp.
//
// Thread-safe: functions of the caller's connection only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/fidelizacao/config.hpp"

namespace vormali {

class Conexao;

// One ledger row. `tipo` is "GANHO", "RESGATE", "ESTORNO", "DEVOLUCAO", "ANULACAO" or "AJUSTE".
struct MovimentoPontos {
    std::optional<int64_t> documento_id;  // none: a manual adjustment
    std::string tipo;
    std::string descricao;
    std::string data_hora;  // "%Y-%m-%dT%H:%M:%S"
    int64_t entidade_id = 0;
    int64_t pontos = 0;  // signed; a row of 0 points is not written
    int64_t valor = 0;   // cêntimos
    std::optional<int64_t> utilizador_id;
};

// The customer's balance: the sum of all its rows, 0 without rows. Throws Erro Db.
int64_t saldo_pontos(Conexao& c, int64_t entidade_id);

// The points that paying `valor` cêntimos with points costs the customer: ceiling(valor / valor_ponto),
// 0 for 0. Fails with Erro Msg when the scheme is off ("A fidelização de clientes não está activa: não se
// pode pagar com pontos."), when the balance is below the minimum ("O cliente tem N pontos: só pode pagar
// com pontos a partir de M.") or does not cover the cost ("Pontos insuficientes: este pagamento precisa de
// N pontos e o cliente tem B."). Reads the balance on `c`, inside the issuing transaction, so that two
// documents cannot spend the same points. Throws Erro Msg or Db.
int64_t validar_pagamento_pontos(Conexao& c, const CfgFidelizacao& cfg, int64_t entidade_id, int64_t valor);

// Inserts the row; a row of 0 points writes nothing. Throws Erro Db.
void registar_movimento_pontos(Conexao& c, const MovimentoPontos& m);

// The rows of an issued document of an identified customer: "RESGATE" of `pontos_gastar` points worth
// `valor_pontos` ("Pagamento de " + number), then, when `ganha` (a sale that is not a credit note), the
// scheme is on and `compra_por_ponto` >= 1, "GANHO" of (valor_devido - valor_pontos) / compra_por_ponto
// points, truncated ("Compra " + number). `valor_devido` is the total less its withholdings. Throws Erro Db.
void registar_pontos_venda(Conexao& c, const CfgFidelizacao& cfg, std::string_view numero_doc,
                           std::string_view data_hora, int64_t documento_id, int64_t entidade_id,
                           int64_t valor_devido, int64_t valor_pontos, int64_t pontos_gastar,
                           std::optional<int64_t> utilizador_id, bool ganha);

// For a credit note of `total_nc` against the origin `origem_id` of `total_origem`: takes back the share of
// the points the origin earned ("ESTORNO", valor = total_nc) and gives back the share of the points it spent
// ("DEVOLUCAO", worth a share of what they paid), never beyond what the origin earned or spent less what the
// other credit notes of that origin not annulled already reversed. Returns the value in cêntimos given back
// as points (0 when none): the caller deducts it from the credit the note leaves to the customer. Nothing
// for record 1 or an origin total below 1. Does not look at whether the scheme is on. Throws Erro Db.
int64_t estornar_pontos_nota_credito(Conexao& c, std::string_view numero_nc, std::string_view data_hora,
                                     int64_t nc_id, int64_t entidade_id, int64_t origem_id,
                                     int64_t total_origem, int64_t total_nc,
                                     std::optional<int64_t> utilizador_id);

// For a cancelled document: one "ANULACAO" row per customer whose rows for the document do not sum to 0,
// cancelling that sum ("Anulação de " + number); nothing for a document without rows. Throws Erro Db.
void anular_pontos_documento(Conexao& c, int64_t documento_id, std::string_view numero_doc,
                             std::string_view data_hora, std::optional<int64_t> utilizador_id);

}  // namespace vormali
