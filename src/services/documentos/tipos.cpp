// Document types: the permission table of issuing and the reader of `tipos_documento`.
#include "services/documentos/tipos.hpp"

#include <array>
#include <utility>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"

namespace vormali {

namespace {

// Answers questions about a document type from two sources: code lists fixed here and the type's
// row in `tipos_documento`. Permission, mandatory signing and e-invoicing depend on the code alone
// and need no database. tipo_documento reads the row and merges the signing list into it, so
// callers that use its result need not consult the list again. Codes are matched byte by byte,
// without trimming or change of case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kPermissaoPorTipo = {{
    {"FT", "vendas.fatura"},       {"GT", "vendas.fatura"},      {"FR", "vendas.fatura_recibo"},
    {"PP", "vendas.proforma"},     {"OR", "vendas.proforma"},    {"NE", "vendas.proforma"},
    {"NC", "vendas.nota_credito"}, {"ND", "vendas.nota_debito"}, {"RC", "tesouraria.recibo"},
    {"FC", "compras.fatura"},      {"AF", "compras.fatura"},     {"VFR", "compras.fatura"},
    {"VNC", "compras.fatura"},     {"VND", "compras.fatura"},    {"VNE", "compras.fatura"},
    {"VOR", "compras.fatura"},     {"VGT", "compras.fatura"},    {"VRC", "tesouraria.pagamento"},
    {"ES", "stock.entrada"},       {"SS", "stock.saida"},        {"CI", "stock.saida"},
    {"TS", "stock.transferencia"}, {"IN", "stock.inventario"},
}};

// The SQL list keeps this order. The count must follow the entries: one too high would leave an
// empty code at the end, and an empty type would then match.
constexpr std::array<std::string_view, 10> kSempreAssinados = {"FT", "FR", "NC", "ND", "AF",
                                                               "GT", "PP", "OR", "NE", "RC"};

// NULL counts as not set, and so does any number other than 1.
bool sinalizado(const Instrucao& st, int col) {
    return !st.nulo(col) && st.inteiro(col) == 1;
}

}  // namespace

bool tipo_factura(const TipoDocumento& t) {
    return (t.classe == "VENDA" || t.classe == "COMPRA") && !t.credito;
}

const std::string& lista_sql_tipos_sempre_assinados() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; C++ makes this initialisation safe between threads.
    static const std::string lista = [] {
        std::string r;
        for (std::string_view t : kSempreAssinados)
            r += (r.empty() ? "'" : ",'") + std::string(t) + "'";
        return r;
    }();
    return lista;
}

bool tipo_sempre_assinado(std::string_view codigo) {
    for (std::string_view t : kSempreAssinados)
        if (t == codigo) return true;
    return false;
}

bool tipo_comunicado(std::string_view codigo) {
    // Narrower than the signed list: GT, PP, OR and NE are signed but not communicated.
    for (std::string_view t : {"FT", "FR", "NC", "ND", "AF", "RC"})
        if (t == codigo) return true;
    return false;
}

std::string condicao_tipo_factura(std::string_view alias) {
    // With alias "t" this gives "t.classe IN ('VENDA', 'COMPRA') AND t.credito = 0". It states the
    // rule of tipo_factura in SQL, so the two must change together.
    const std::string a(alias);
    return a + ".classe IN ('VENDA', 'COMPRA') AND " + a + ".credito = 0";
}

std::string_view codigo_permissao_tipo(std::string_view codigo) {
    for (const auto& [tipo, permissao] : kPermissaoPorTipo)
        if (tipo == codigo) return permissao;
    // A type missing from the table falls to this permission instead of being open to everyone.
    return "sistema.utilizadores";
}

int64_t permissao_tipo_documento(Estado& e, std::string_view codigo) {
    return exigir_permissao(e, codigo_permissao_tipo(codigo)).id;
}

TipoDocumento tipo_documento(Conexao& c, std::string_view codigo) {
    auto st = c.preparar(
        "SELECT codigo, descricao, classe, grupo, entidade, stock, conta_corrente, validade_dias, "
        "pago_no_acto, assinado, credito, externo FROM tipos_documento WHERE codigo = ? AND ativo = 1");
    // Parameters count from 1, columns from 0. The column numbers below follow the order of the
    // SELECT, so a column added in the middle shifts them.
    st.ligar(1, codigo);
    if (!st.passo()) throw erro_msg("Tipo de documento inválido: " + std::string(codigo));
    TipoDocumento t;
    t.codigo = st.texto(0);
    t.descricao = st.texto(1);
    t.classe = st.texto(2);
    t.grupo = st.texto(3);
    t.entidade = st.texto_opcional(4);
    t.stock = st.inteiro(5);
    t.conta_corrente = st.inteiro(6);
    t.validade_dias = st.inteiro(7);
    t.pago_no_acto = sinalizado(st, 8);
    // A GT row with `assinado` 0 still comes out as signed.
    t.assinado = sinalizado(st, 9) || tipo_sempre_assinado(t.codigo);
    t.credito = sinalizado(st, 10);
    t.externo = sinalizado(st, 11);
    return t;
}

}  // namespace vormali
