// The SAF-T (AO) invoicing file of a period and its State variant (only the documents issued to customers
// that were State entities when they were issued, `entidade_estado`): Header, customers, products and tax
// table, then the sales invoices, the transport guides, the working documents and the receipts. Documents are
// read while they are written, inside one read transaction, so the file is written in one pass whatever the
// size of the period.
//
// Thread-safe: no shared state.
#pragma once

#include <string_view>

#include "core/json.hpp"
#include "services/saft/comum.hpp"

namespace vormali {

class Conexao;
class EscritorSaft;

// Writes the whole invoicing file (below the root) of the checked request; returns the summary: "facturas",
// "documentos_trabalho", "guias", "recibos". Throws Erro Db when a query fails.
json saft_facturacao_escrever(EscritorSaft& w, Conexao& c, const PedidoSaft& p, bool estado);

// The file name: "SAFT_AO_" ["ESTADO_"] NIF "_" de "_" ate ".xml".
std::string nome_facturacao(const PedidoSaft& p, bool estado);

// The invoicing file in memory (the integration API sends it). Throws the errors of saft_validar_pedido and
// Erro Db.
FicheiroSaft saft_facturacao(Estado& e, std::string_view de, std::string_view ate, bool estado);

// Builds the invoicing file straight into the exports folder; returns the summary with "bytes" and
// "ficheiro".
json saft_exportar_ficheiro(Estado& e, std::string_view de, std::string_view ate, bool estado);

}  // namespace vormali
