// The supplier report and the IRT group C rate (the company setting the sales report applies to each month's
// taxable base).
#include <charconv>
#include <cmath>
#include <string>

#include "core/config.hpp"
#include "core/permissoes.hpp"
#include "services/relatorios/relatorios.hpp"
#include "services/rh/parametros.hpp"

namespace vormali {

namespace {

// Percent applied when the setting is absent, is not wholly a number or lies outside 0 to 100.
constexpr double kTaxaIrtOmissao = 6.5;
constexpr std::string_view kChaveTaxa = "irt.grupo_c_taxa";

// One range for both reading and saving the rate, both ends included: 0 and 100 pass, 100.5 does
// not.
bool taxa_valida(double t) {
    return t >= 0 && t <= 100;  // false for not-a-number
}

}  // namespace

// An unusable setting gives the default without an error, so the caller cannot tell it from a
// stored 6.5.
double taxa_irt_grupo_c(Conexao& c) {
    const auto texto = config_ler(c, kChaveTaxa);
    if (!texto) return kTaxaIrtOmissao;
    double v = 0;
    const char* fim = texto->data() + texto->size();
    // The whole text must be the number: "6,5" stops at the comma with 6 read, so `r.ptr` is short
    // of `fim` and the default is returned instead of 6.
    const auto r = std::from_chars(texto->data(), fim, v);
    if (r.ec != std::errc() || r.ptr != fim || !taxa_valida(v)) return kTaxaIrtOmissao;
    return v;
}

json relatorios_irt_c(Estado& e) {
    exigir_permissao(e, "relatorios.ver");
    return json{{"taxa", taxa_irt_grupo_c(*e.pool->obter())}};
}

json relatorios_irt_c_guardar(Estado& e, const TaxaIn& in) {
    exigir_permissao(e, "sistema.parametrizacao");
    // Checked before the write, so a refused rate leaves the stored one as it was.
    if (!taxa_valida(in.taxa)) throw erro_msg("Taxa inválida.");
    config_guardar(*e.pool, kChaveTaxa, numero_curto(in.taxa));
    return nullptr;
}

// `entidade_id` narrows all three lists and null means every supplier; the period bounds only
// `resumo` and `documentos`.
json relatorios_fornecedores(Estado& e, const FornecedorIn& in) {
    exigir_permissao(e, "relatorios.ver");
    auto c = e.pool->obter();
    // Purchases are signed: one of 1000 and a credit of 200 give `compras` 800, while `docs`
    // counts both. Payments are added as they stand. The inner join on `entidades` leaves out
    // documents without a supplier, and HAVING drops suppliers whose purchases cancel out to 0 and
    // who were paid nothing.
    json resumo = c->linhas(
        "SELECT e.id, e.nome, e.nif, e.telefone,\n"
        "  SUM(CASE WHEN t.classe = 'COMPRA' THEN (CASE WHEN t.credito = 1 THEN -d.total ELSE d.total END) "
        "ELSE 0 END) AS compras,\n"
        "  SUM(CASE WHEN t.classe = 'COMPRA' THEN (CASE WHEN t.credito = 1 THEN -d.total_iva ELSE "
        "d.total_iva "
        "END) ELSE 0 END) AS iva,\n"
        "  SUM(CASE WHEN t.classe = 'PAGAMENTO' THEN d.total ELSE 0 END) AS pagamentos,\n"
        "  COUNT(CASE WHEN t.classe = 'COMPRA' THEN 1 END) AS docs\n"
        "FROM documentos d\n"
        "JOIN tipos_documento t ON t.codigo = d.tipo_codigo\n"
        "JOIN entidades e ON e.id = d.entidade_id\n"
        "WHERE t.grupo = 'COMPRAS' AND d.estado <> 'A' AND d.data_emissao BETWEEN ?1 AND ?2\n"
        "AND (?3 IS NULL OR e.id = ?3)\n"
        "GROUP BY e.id HAVING compras <> 0 OR pagamentos <> 0\n"
        "ORDER BY compras DESC",
        in.de, in.ate, in.entidade_id);
    // The open amounts name their supplier: one open over all time may have bought nothing in the period, so
    // the summary's names do not cover them. The largest first, as the summary's purchases.
    json pendentes = c->linhas(
        "SELECT d.entidade_id AS id, e.nome, e.nif, SUM(d.valor_pendente) AS pendente\n"
        "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo\n"
        "LEFT JOIN entidades e ON e.id = d.entidade_id\n"
        "WHERE t.grupo = 'COMPRAS' AND d.estado = 'N' AND d.valor_pendente > 0 AND (?1 IS NULL OR "
        "d.entidade_id = ?1)\n"
        "GROUP BY d.entidade_id ORDER BY pendente DESC",
        in.entidade_id);
    // Starts as an array so that the reply holds an empty list, not null, when no supplier is
    // chosen.
    json documentos = json::array();
    // Unlike `resumo`, this list keeps annulled documents, each row carrying its `estado`, so its
    // totals need not add up to the summary's.
    if (in.entidade_id)
        documentos = c->linhas(
            "SELECT d.id, d.numero_doc, d.doc_externo, d.data_emissao, d.data_vencimento, t.descricao AS "
            "tipo, "
            "t.classe,\n"
            "  d.total, d.total_iva, d.valor_pendente, d.estado, d.moeda, d.cambio\n"
            "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo\n"
            "WHERE t.grupo = 'COMPRAS' AND d.entidade_id = ?1 AND d.data_emissao BETWEEN ?2 AND ?3\n"
            "ORDER BY d.data_emissao, d.id",
            *in.entidade_id, in.de, in.ate);
    return json{{"resumo", std::move(resumo)},
                {"pendentes", std::move(pendentes)},
                {"documentos", std::move(documentos)}};
}

}  // namespace vormali
