// The document receipt: one copy of a commercial document (invoice, invoice-receipt, credit or debit note,
// receipt, supplier payment, proforma, order, quotation, transport guide) laid out as ESC/POS bytes from the
// JSON that "documentos.obter" replies with. The order and the texts are fixed: they are what the customer
// holds and what the tax rules ask a receipt to show (certification line, control characters, the QR code of
// the verification page, the notice that a document is no invoice).
//
// Amounts and quantities are never cut on a receipt: in the article table below 42 columns the unit gives way
// first and the row then wraps, and a VAT-summary row or a grand total that would not fit is laid out so that
// each amount stays whole. Rows that fit print exactly as the fixed layout has them.
//
// Thread-safe: pure functions (the printer settings and the document are read, nothing else).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "services/impressao/escpos.hpp"

namespace vormali {

// The six cells of a row of the article table: quantity, unit, unit price, discount, VAT rate, value.
using CelulasArtigo = std::array<std::string_view, 6>;

// The article table's header row ("Qtd", "Un", "P. Unit", "Desc%", "Taxa%", "Valor") at the width: column
// widths 4, 3, 8, 4, 4, max(W - 23, 6) below 42 columns, else 5, 4, 11, 6, 6, max(W - 32, 6); the first five
// headers cut to their width minus one (at 32 columns "Des" and "Tax"), the first two left-aligned and the
// others right-aligned. At 24 to 28 columns the row is wider than the paper and the line cuts it.
std::string cabecalho_linha_artigo(unsigned largura);

// The lines of one article row. From 42 columns: one line in the header's columns, cells 1 to 5 cut to their
// width minus one and the value to its width. Below 42 columns no number is ever cut: the same line when
// every number fits its column; otherwise the unit gives way (down to nothing), and when a number still does
// not fit, the row wraps: quantity, unit and unit price on one line, discount, rate and value flush right on
// the next (a number wider than the paper runs on over lines of the paper's width, as the printer would wrap
// it).
std::vector<std::string> colunas_linha_artigo(unsigned largura, const CelulasArtigo& celulas);

// The receipt of one copy: `rotulo` is "Original", "Duplicado", "Triplicado", "Quadruplicado" or "2.ª via ("
// one of these ")". Reads `colunas`, `acentos`, `cortar` and `logo` of the settings. Never fails: a missing
// member prints its fallback.
Talao talao_escpos(const ConfigEscpos& config, const json& doc, std::string_view rotulo);

}  // namespace vormali
