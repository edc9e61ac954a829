// The header checks of a document being issued, in their fixed order, on the emission's write transaction
// (begun with "BEGIN IMMEDIATE" after the permission check and the loading of the signing key): the type, the
// moment of issue and the warehouse, a manual entry, the seller, the currency, the entity, the rules of
// account documents, advances, transfers, reasons and supplier documents, the origin document and what a
// credit note may take back, the lines' presence, the coupon and the global discount, and the amounts and
// quantities of the input within what a document takes (emissao.hpp). They fill the header record that the
// line calculation and the totals read.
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
// quantidade da linha <n> (<q>) excede o máximo admitido numa linha (1000000000)."), the errors of
// tipo_documento, exigir_permissao, linhas_creditaveis and validar_cupao as they are, Erro Db.
CabecalhoEmissao verificar_cabecalho(Conexao& c, Estado& e, const EmitirIn& in, int64_t utilizador_id,
                                     const Posto& posto, std::string versao_chave);

}  // namespace vormali
