// The SAF-T (AO) acquisitions file of a period: suppliers, the tax table, and each purchase not cancelled
// nor imported (supplier invoices, invoice-receipts, credit and debit notes, self-billing invoices) with its
// totals, the VAT it deducts per deduction category, its foreign-currency amount and its withholdings.
// Purchases are read while they are written, inside one read transaction.
//
// Thread-safe: no shared state.
#pragma once

#include <string_view>

#include "core/json.hpp"
#include "services/saft/comum.hpp"

namespace vormali {

class Conexao;
class EscritorSaft;

// Writes the whole acquisitions file (below the root) of the checked request; returns the summary:
// "documentos", "fornecedores", "sem_assinatura", "total_liquido", "total_iva". Throws Erro Db.
json saft_aquisicoes_escrever(EscritorSaft& w, Conexao& c, const PedidoSaft& p);

// The acquisitions file in memory (the integration API sends it).
FicheiroSaft saft_aquisicoes(Estado& e, std::string_view de, std::string_view ate);

// Builds the acquisitions file straight into the exports folder; returns the summary with "bytes" and
// "ficheiro".
json saft_exportar_aquisicoes(Estado& e, std::string_view de, std::string_view ate);

}  // namespace vormali
