// The header checks of a document being issued, in their fixed order, on the emission's write transaction
// (begun with "BEGIN IMMEDIATE" after the permission check and the loading of the signing key): the type, the
// moment of issue and the warehouse, a manual entry, the seller, the currency, the entity, the rules of
// account documents, advances, transfers, reasons and supplier documents, the origin document and what a
// credit note may take back, the lines' presence, the coupon and the global discount, the amounts and
// quantities of the input within what a document takes (emissao.hpp), and the codes and accounts its payments
// name. They fill the header record that the line calculation and the totals read.
//
// A user tied to a store issues only in his store: a warehouse (the input's or the station's) of another
// store, or an origin document of another store, is refused with "Este documento é de outra loja." before
// anything is written (documents without a warehouse are open to all; the documents a receipt settles are
// checked with the settlements, totais.hpp).
//
// Thread-safety: runs on the connection it is given; reads only.
#pragma once

#include <cstdint>
#include <string>

#include "services/documentos/emissao.hpp"

namespace vormali {

class Conexao;
struct Estado;

// The checks in order, for the caller `utilizador_id` (found by the type's permission check) at the station
// `posto`, with the signing key's version read before the transaction. Throws the first failure: Erro Msg
// with the texts of each check (an amount beyond the bound: exigir_valor_admitido's; a quantity: "A
// quantidade da linha <n> (<q>) excede o máximo admitido numa linha (1000000000)."; a payment's account that
// is not an active one: "Conta inválida."; an account named on a document that is not of the purchase side:
// "A conta de onde sai o dinheiro escolhe-se só nos pagamentos a fornecedores."; an account named by a CS or
// DE payment: "A compensação de saldo não movimenta dinheiro.", "Os pontos de fidelização não movimentam
// dinheiro."), the errors of
// tipo_documento, exigir_permissao, linhas_creditaveis and validar_cupao as they are, Erro Db.
CabecalhoEmissao verificar_cabecalho(Conexao& c, Estado& e, const EmitirIn& in, int64_t utilizador_id,
                                     const Posto& posto, std::string versao_chave);

}  // namespace vormali
