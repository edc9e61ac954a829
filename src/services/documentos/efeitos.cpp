// The effects of an issued document on stock, lots, accounts, cash, coupons and loyalty points.
#include "services/documentos/efeitos.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/texto.hpp"
#include "services/documentos/pagamentos.hpp"
#include "services/documentos/tipos.hpp"
#include "services/fidelizacao/config.hpp"
#include "services/fidelizacao/pontos.hpp"
#include "services/promocoes/cupoes.hpp"
#include "services/stock/movimentos.hpp"

namespace vormali {

namespace {

// Quantities are doubles: a stock built as 0.1 + 0.2 is not exactly 0.3. Without this margin,
// counting 0.3 would write a movement of practically nothing.
constexpr double kToleranciaStock = 0.000000001;

// One movement a line makes: the article itself or one stock-controlled component of a kit.
struct MovimentoLinha {
    int64_t artigo_id = 0;
    // The amount carries no direction; efeitos_da_linha gives it its sign from the document's
    // stock effect.
    double quantidade = 0;
    bool permite_negativo = false;
    bool proprio = false;  // the article of the line (lots and purchase costs apply only to it)
};

// A line of 2 kits that hold 3 of a component gives one movement of 6 for that component and none
// for the kit itself. A plain article gives one movement, or none when its stock is not kept.
std::vector<MovimentoLinha> movimentos_da_linha(const LinhaCalculada& l, int64_t stock) {
    std::vector<MovimentoLinha> r;
    if (!l.componentes.empty()) {
        if (stock == 3) return r;  // a kit is counted by its components' own lines
        for (const auto& comp : l.componentes)
            if (comp.controla_stock)
                r.push_back(
                    {comp.componente_id, l.quantidade * comp.quantidade, comp.permite_negativo, false});
        return r;
    }
    if (l.movimenta_stock) r.push_back({l.artigo_id, l.quantidade, l.permite_negativo, true});
    return r;
}

// The lot of an entry without one: the origin's first line of the article that has a lot, whose text may
// list several ("L1 (2), L2 (3)"): the first code is taken.
struct LoteOrigem {
    std::string lote;
    std::optional<std::string> validade;
};
std::optional<LoteOrigem> lote_da_origem(Conexao& c, int64_t origem_id, int64_t artigo_id) {
    auto st = c.preparar(
        "SELECT lote, validade FROM documento_linhas WHERE documento_id = ? AND artigo_id = ? AND lote IS "
        "NOT "
        "NULL ORDER BY linha LIMIT 1");
    st.ligar_todos(origem_id, artigo_id);
    if (!st.passo()) return std::nullopt;
    std::string lote = st.texto(0);
    // The text "L1 (2), L2 (3)" is cut at the first " (" and leaves "L1". The second cut serves a
    // list without quantities, where "L1, L2" also leaves "L1".
    if (auto p = lote.find(" ("); p != std::string::npos) lote.resize(p);
    if (auto p = lote.find(", "); p != std::string::npos) lote.resize(p);
    return LoteOrigem{std::move(lote), st.texto_opcional(1)};
}

// The values follow the field order of MovimentoStock, so a change to that struct must be matched
// here. The quantity comes already signed: negative takes stock out.
MovimentoStock movimento(const CabecalhoEmissao& cab, const DocumentoGravado& d, int64_t artigo,
                         int64_t armazem, double quantidade, std::string descricao,
                         std::optional<int64_t> custo, bool permitir_negativo) {
    return {artigo, armazem, quantidade, cab.data_hora, d.id, std::move(descricao), custo, permitir_negativo};
}

// The lots a line used, written on its row: one lot with its validity, several as "L1 (2), L2 (3)".
void gravar_lotes_da_linha(Conexao& c, int64_t linha_id, const std::vector<LoteUsado>& lotes) {
    // With no lots to report, the row keeps whatever lot and validity it was stored with.
    if (lotes.empty()) return;
    if (lotes.size() == 1) {
        c.executar("UPDATE documento_linhas SET lote = ?, validade = ? WHERE id = ?", lotes[0].lote,
                   lotes[0].validade, linha_id);
        return;
    }
    std::string texto;
    for (const auto& l : lotes) {
        if (!texto.empty()) texto += ", ";
        texto += l.lote + " (" + formatar_quantidade(l.quantidade) + ")";
    }
    // The lots in the list may expire on different dates, so the single validity column is
    // cleared.
    c.executar("UPDATE documento_linhas SET lote = ?, validade = NULL WHERE id = ?", texto, linha_id);
}

}  // namespace

// Runs once per document, while efeitos_da_linha runs per line. The document's row must already
// exist, because the inserts and updates here refer to its id.
void efeitos_do_documento(Conexao& c, const CabecalhoEmissao& cab, const TotaisDocumento& t,
                          const DocumentoGravado& d) {
    if (cab.cupao) contar_uso_cupao(c, cab.cupao->codigo);
    // The record of use and the lower balance carry the same amount and belong to one transaction;
    // one without the other would leave the credit's balance unexplained by its uses.
    for (const auto& comp : t.compensacoes) {
        c.executar("INSERT INTO credito_utilizacoes (documento_id, credito_id, valor) VALUES (?, ?, ?)", d.id,
                   comp.credito_id, comp.valor);
        c.executar("UPDATE documentos SET credito_disponivel = credito_disponivel - ? WHERE id = ?",
                   comp.valor, comp.credito_id);
    }
    // One of the three values is enough to write them all, and those not given are stored as NULL.
    if (cab.tipo.grupo == "COMPRAS" && (cab.doc_externo_hash || cab.doc_externo_data || cab.deducao_tipo))
        c.executar(
            "UPDATE documentos SET doc_externo_hash = ?, doc_externo_data = ?, deducao_tipo = ? WHERE id = ?",
            cab.doc_externo_hash, cab.doc_externo_data, cab.deducao_tipo, d.id);
}

// The stock effect picks the branch: -1 takes out, 1 brings in, 2 moves between warehouses and 3
// sets stock to a count. The line's row must be stored first, since the lots actually used are
// written back on it at the end.
void efeitos_da_linha(Conexao& c, const CabecalhoEmissao& cab, const LinhaCalculada& l, int64_t linha_id,
                      const DocumentoGravado& d) {
    const int64_t stock = cab.tipo.stock;
    if (stock != -1 && stock != 1 && stock != 2 && stock != 3) return;
    const std::string texto = d.numero_doc + " — " + l.descricao;
    const int64_t armazem = cab.armazem_id;
    // At most one movement of a line is the article's own, and just that one touches lots, so the
    // branches assign this list instead of adding to it.
    std::vector<LoteUsado> lotes;

    for (const MovimentoLinha& m : movimentos_da_linha(l, stock)) {
        const bool com_lotes = m.proprio && l.controla_lote;
        if (stock == -1) {
            // The article's own setting decides whether this exit may leave the stock negative.
            movimentar_stock(c, movimento(cab, d, m.artigo_id, armazem, -m.quantidade, l.descricao,
                                          std::nullopt, m.permite_negativo));
            // `l.lote` may be empty, so the row is later filled from the lots the call returns,
            // not from the input.
            if (com_lotes)
                lotes = saida_lotes(c, {m.artigo_id, armazem, m.quantidade, l.lote, cab.data_hora, d.id});
        } else if (stock == 1) {
            std::optional<int64_t> custo;
            // The unit cost of a purchase includes its share of the additional costs: 10000 net
            // plus 500 over 3 units gives 3500. A quantity of 0 takes the line's price, which
            // avoids dividing by zero. Other entries, and components of kits, carry no cost.
            if (m.proprio && (cab.tipo.classe == "COMPRA" || cab.tipo.codigo == "ES"))
                custo =
                    m.quantidade > 0
                        ? arredondar(static_cast<double>(l.valor_liquido + l.custo_adicional) / m.quantidade)
                        : l.preco_unitario;
            // The last argument lets an entry through whatever the article's setting: 3 units
            // arriving on a stock of -5 still leave it at -2.
            movimentar_stock(c, movimento(cab, d, m.artigo_id, armazem, m.quantidade, texto, custo, true));
            if (com_lotes) {
                std::optional<std::string> lote = l.lote;
                std::optional<std::string> validade = l.validade;
                // The line's own lot comes first, then the origin's, so that returned goods go
                // back to the lot they left from. A validity typed on the line is kept over the
                // origin's.
                if (!lote && cab.documento_origem)
                    if (auto o = lote_da_origem(c, cab.documento_origem->id, m.artigo_id)) {
                        lote = o->lote;
                        if (!validade) validade = o->validade;
                    }
                // The stock movement above has already been written, so this refusal counts on the
                // caller rolling the transaction back.
                if (!lote)
                    throw erro_msg("Indique o lote de \"" + l.descricao +
                                   "\" (artigo com controlo de lotes).");
                // An entry that sets no purchase cost enters its lot at the article's average cost
                // at the time of issue.
                const int64_t custo_lote = custo.value_or(l.custo);
                entrada_lote(c, {m.artigo_id, armazem, *lote, validade, m.quantidade, custo_lote,
                                 cab.data_hora, d.id});
                lotes = {LoteUsado{*lote, validade, m.quantidade, custo_lote}};
            }
        } else if (stock == 2) {
            // Without a destination the goods leave and re-enter the same warehouse, for a net
            // change of 0.
            const int64_t destino = cab.armazem_destino_id.value_or(armazem);
            // The exit runs before the entry, so a shortage at the source is met before anything
            // reaches the destination.
            movimentar_stock(c, movimento(cab, d, m.artigo_id, armazem, -m.quantidade, l.descricao,
                                          std::nullopt, m.permite_negativo));
            movimentar_stock(
                c, movimento(cab, d, m.artigo_id, destino, m.quantidade, texto, std::nullopt, true));
            if (com_lotes) {
                lotes = saida_lotes(c, {m.artigo_id, armazem, m.quantidade, l.lote, cab.data_hora, d.id});
                // The destination receives the same lots that left, with their validity and cost.
                // If 5 units came out as 2 of L1 and 3 of L2, two entries are made, and lots at
                // different costs are not merged.
                for (const LoteUsado& u : lotes)
                    entrada_lote(c, {m.artigo_id, destino, u.lote, u.validade, u.quantidade, u.custo,
                                     cab.data_hora, d.id});
            }
        } else {  // inventory: the line holds the counted quantity
            if (com_lotes) {
                // A lot is counted by its code, and the stock then holds what the lots hold: a count made
                // while the two disagreed (stock entered before the article kept lots, a count or sale that
                // named no lot) brings them together instead of carrying the gap on.
                if (!l.lote)
                    throw erro_msg("Indique o lote de \"" + l.descricao +
                                   "\" (artigo com controlo de lotes).");
                // A lot not yet known in this warehouse has no row and counts as 0, so the whole
                // counted quantity becomes its entry.
                const double atual =
                    c.valor<double>(
                         "SELECT quantidade FROM lotes WHERE artigo_id = ? AND armazem_id = ? AND "
                         "lote = ?",
                         m.artigo_id, armazem, *l.lote)
                        .value_or(0);
                const double dif = m.quantidade - atual;
                // The difference may be negative: a lot that holds 7 and is counted at 5 gets an
                // entry of -2.
                if (std::fabs(dif) > kToleranciaStock)
                    entrada_lote(c, {m.artigo_id, armazem, *l.lote, l.validade, dif, 0, cab.data_hora, d.id});
                // This sum must be read after the lot's correction, since it has to include the
                // new count along with the article's other lots.
                const double nos_lotes =
                    c.valor<double>(
                         "SELECT COALESCE(SUM(quantidade), 0.0) FROM lotes WHERE artigo_id = ? AND "
                         "armazem_id = ?",
                         m.artigo_id, armazem)
                        .value_or(0);
                // If the lots now hold 9 and the stock says 12, the movement is -3. It is measured
                // against the stock itself, not against `dif`, so it also closes a gap that
                // existed before this count.
                const double acerto = nos_lotes - stock_artigo_armazem(c, m.artigo_id, armazem);
                if (std::fabs(acerto) > kToleranciaStock)
                    movimentar_stock(
                        c, movimento(cab, d, m.artigo_id, armazem, acerto, texto, std::nullopt, true));
                lotes = {LoteUsado{*l.lote, l.validade, m.quantidade, 0}};
            } else {
                // The count is a final quantity, not a change: 10 counted against a stock of 12
                // gives -2, and an equal count writes no movement.
                const double dif = m.quantidade - stock_artigo_armazem(c, m.artigo_id, armazem);
                if (std::fabs(dif) > kToleranciaStock)
                    movimentar_stock(c,
                                     movimento(cab, d, m.artigo_id, armazem, dif, texto, std::nullopt, true));
            }
        }
    }
    // For an inventory the row shows the counted quantity's lot; for exits and transfers it shows
    // the lots the goods were taken from.
    gravar_lotes_da_linha(c, linha_id, lotes);
}

// Runs after the totals are settled, since it needs the payments, settlements and points in `t`.
// For a credit note the order matters: debt first, then points, then cash, and what is left
// becomes credit.
void efeitos_finais(Conexao& c, const CabecalhoEmissao& cab, const LinhasDocumento& linhas,
                    const TotaisDocumento& t, const DocumentoGravado& d) {
    gravar_pagamentos(c, d.id, t.pagamentos);
    for (const Retencao& r : t.retencoes)
        c.executar(
            "INSERT INTO documento_retencoes (documento_id, codigo, descricao, percentagem, base, valor) "
            "VALUES "
            "(?, ?, ?, ?, ?, ?)",
            d.id, r.codigo, r.descricao, r.percentagem, r.base, r.valor);
    for (const CustoAdicional& k : linhas.custos)
        c.executar("INSERT INTO documento_custos (documento_id, tipo, descricao, valor) VALUES (?, ?, ?, ?)",
                   d.id, k.tipo, k.descricao, k.valor);
    // The amount recorded against the settled document is the same one taken off what it still
    // owes, so the two stay in step.
    for (const Liquidacao& l : t.liquidacoes.documentos) {
        c.executar("INSERT INTO recibo_documentos (recibo_id, documento_id, valor) VALUES (?, ?, ?)", d.id,
                   l.documento_id, l.valor);
        c.executar("UPDATE documentos SET valor_pendente = valor_pendente - ? WHERE id = ?", l.valor,
                   l.documento_id);
    }

    const TipoDocumento& tipo = cab.tipo;
    if (const auto& o = cab.documento_origem) {
        if (tipo.credito) {
            // A credit note first pays off what its origin still owes, up to its own total. A note
            // of 10000 on an origin with 3000 pending settles 3000 and leaves 7000 to deal with.
            const int64_t liquidado = std::min(o->valor_pendente, t.total);
            if (liquidado >= 1) {
                c.executar("INSERT INTO recibo_documentos (recibo_id, documento_id, valor) VALUES (?, ?, ?)",
                           d.id, o->id, liquidado);
                c.executar("UPDATE documentos SET valor_pendente = valor_pendente - ? WHERE id = ?",
                           liquidado, o->id);
            }
            // Stays 0 without an entity or outside sales, and the whole remainder then goes on to
            // cash or credit.
            int64_t em_pontos = 0;
            if (cab.entidade_id && tipo.grupo == "VENDAS")
                em_pontos =
                    estornar_pontos_nota_credito(c, d.numero_doc, cab.data_hora, d.id, *cab.entidade_id,
                                                 o->id, o->total, t.total, cab.utilizador_id);
            // Continuing the example, if 500 went back as points, 10000 - 500 - 3000 leaves 6500
            // to hand back.
            const int64_t por_devolver = t.total - em_pontos - liquidado;
            int64_t devolvido = 0;
            // Cash goes out just for a sale paid on the spot and with a cash session on the new
            // document. When a condition fails, `devolvido` stays 0 and the amount is kept as
            // credit below.
            if (o->pago_no_acto && tipo.grupo == "VENDAS" && por_devolver >= 1 && d.caixa_sessao_id) {
                c.executar(
                    "INSERT INTO caixa_movimentos (sessao_id, data_hora, tipo, valor, descricao) VALUES (?, "
                    "?, "
                    "'SAIDA', ?, ?)",
                    *d.caixa_sessao_id, cab.data_hora, por_devolver, "Devolução " + d.numero_doc);
                // The id must be taken before the next insert, which would replace it; it ties the
                // refund to its cash movement.
                const int64_t movimento_caixa = c.ultimo_id();
                c.executar(
                    "INSERT INTO credito_devolucoes (credito_id, caixa_movimento_id, valor, data) VALUES (?, "
                    "?, ?, "
                    "?)",
                    d.id, movimento_caixa, por_devolver, cab.data_emissao);
                devolvido = por_devolver;
            }
            // In the example this is 0 when the 6500 left the till and 6500 when it did not, so
            // the same money is not both refunded and kept as credit.
            const int64_t resto = t.total - devolvido - em_pontos - liquidado;
            if (resto >= 1)
                c.executar("UPDATE documentos SET credito_disponivel = ? WHERE id = ?", resto, d.id);
        } else if (tipo_factura(tipo) &&
                   (o->classe == "COMPRA_DOC" || o->classe == "TRANSPORTE" || o->classe == "PROFORMA")) {
            // Only an invoice invoices: a guide or a pro-forma made from a quotation leaves it open.
            c.executar("UPDATE documentos SET estado = 'F' WHERE id = ?", o->id);
        }
    }

    // The last argument is true just for a document of class VENDA that is not a credit note. A
    // credit note's points were already handled by the reversal above.
    if (cab.entidade_identificada() && tipo.grupo == "VENDAS")
        registar_pontos_venda(c, ler_config_fidelizacao(c), d.numero_doc, cab.data_hora, d.id,
                              *cab.entidade_id, t.a_pagar, t.valor_pontos, t.pontos_usados, cab.utilizador_id,
                              tipo.classe == "VENDA" && !tipo.credito);

    // Written last, so that a failure in any step above leaves no entry for this issue.
    registar_auditoria_simples(c, cab.utilizador_id, "EMITIR", d.numero_doc);
}

}  // namespace vormali
