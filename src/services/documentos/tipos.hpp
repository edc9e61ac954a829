// Document types: the in-memory row of `tipos_documento` that the emission decides every step from, its
// reader, and the permission code each type needs to be issued. The table itself (24 rows) comes with the
// schema and is never added to at run time.
//
// Thread-safety: pure functions, and a reader that runs on the connection it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vormali {

class Conexao;
struct Estado;

// One active row of `tipos_documento`. A flag holds only when the stored integer is exactly 1.
struct TipoDocumento {
    std::string codigo;
    std::string descricao;
    std::string
        classe;  // VENDA, RECIBO, ADIANTAMENTO, PROFORMA, TRANSPORTE, COMPRA, COMPRA_DOC, PAGAMENTO, STOCK
    std::string grupo;                    // VENDAS, COMPRAS or STOCK
    std::optional<std::string> entidade;  // "C" customer, "F" supplier, none internal
    int64_t stock = 0;                    // -1 out, 0 none, 1 in, 2 transfer, 3 inventory regularisation
    int64_t conta_corrente = 0;           // 1 debit, -1 credit, 0 none
    int64_t validade_dias = 0;
    bool pago_no_acto = false;
    bool assinado = false;
    bool credito = false;
    bool externo = false;
};

// Whether a document of the type invoices the document it is made from: a sales or purchase invoice or debit
// note (class VENDA or COMPRA, not a credit note). Only such a document marks its pro-forma, quotation,
// order, guide or supplier document origin as invoiced ("F"), and the origin stays so only while one of them
// is in force. Pure.
bool tipo_factura(const TipoDocumento& t);

// The types the SAF-T invoicing file lists (sales invoices, credit and debit notes, self-billing, transport
// guides, pro-formas, quotations, orders and receipts), in that file's order. They are always signed,
// whatever their row of `tipos_documento` says, and the integrity check walks each of them. As an SQL list of
// literals ("'FT','FR',..."), fixed texts, for the statements that select them.
const std::string& lista_sql_tipos_sempre_assinados();
// Whether `codigo` (compared exactly) is one of them. Pure.
bool tipo_sempre_assinado(std::string_view codigo);

// Whether documents of the type `codigo` (compared exactly) go to the tax authority's e-invoicing service:
// FT, FR, NC, ND, AF and RC. Pure.
bool tipo_comunicado(std::string_view codigo);

// The purchase types the SAF-T acquisitions file lists (supplier invoices and invoice-receipts, their credit
// and debit notes, self-billing), as an SQL list of literals for the statements that select them: the file
// and the rule that keeps the NIF of a supplier with such purchases.
inline constexpr std::string_view kSqlTiposAquisicoes = "'FC','VFR','VNC','VND','AF'";

// The condition of tipo_factura on a row of `tipos_documento` named `alias` in a query, for statements that
// look for the documents in force that invoice an origin.
std::string condicao_tipo_factura(std::string_view alias);

// The permission code needed to issue the type `codigo` (exact comparison of the bytes; RA, unknown, empty
// and lower-case codes need "sistema.utilizadores"). Pure.
std::string_view codigo_permissao_tipo(std::string_view codigo);

// The caller's permission check for issuing the type: exigir_permissao with the code above. Returns the
// session's user id; throws Erro NaoAutenticado or SemPermissao. Reads no table.
int64_t permissao_tipo_documento(Estado& e, std::string_view codigo);

// The active type `codigo` (compared exactly, untrimmed), read on `c` (inside the caller's transaction when
// there is one); `assinado` holds for the types of tipos_sempre_assinados whatever the row says. Throws Erro
// Msg "Tipo de documento inválido: " + codigo when there is no active row, Erro Db on a database failure.
// Changes nothing.
TipoDocumento tipo_documento(Conexao& c, std::string_view codigo);

}  // namespace vormali
