// Creditable lines of an origin document, the method that shows them, and the document form's lookup lists.
#include "services/documentos/creditaveis.hpp"

#include <cmath>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/documentos/loja.hpp"

namespace vormali {

namespace {

// The valid credit notes of an origin: a type with `credito` = 1, not cancelled.
constexpr const char* kNotasValidas = "t.credito = 1 AND d.estado <> 'A'";

// A sum of quantities can overflow to infinity, and JSON has no form for infinity or NaN: such a
// quantity goes out as null.
json quantidade_json(double q) {
    return std::isfinite(q) ? json(q) : json(nullptr);
}

}  // namespace

// Invoiced 2.5 and credited 1 leave 1.5; an article credited beyond its invoice gives 0. The test
// is written as `d > 0` so that a NaN difference also ends at 0.
double EntradaCreditavel::disponivel() const {
    const double d = facturado - creditado;
    return d > 0 ? d : 0.0;
}

// Saturating arithmetic keeps extreme stored sums from overflowing a signed integer, which C++
// leaves undefined. With 11400 invoiced, 4000 credited leaves 7400 and 12000 credited leaves 0.
int64_t EntradaCreditavel::valor_disponivel() const {
    const int64_t d = subtrair_saturado(valor_facturado, valor_creditado);
    return d < 1 ? 0 : d;
}

int64_t EntradaCreditavel::iva_disponivel() const {
    const int64_t d = subtrair_saturado(iva_facturado, iva_creditado);
    return d < 1 ? 0 : d;
}

int64_t EntradaCreditavel::desconto_disponivel() const {
    const int64_t d = subtrair_saturado(desconto_facturado, desconto_creditado);
    return d < 1 ? 0 : d;
}

// This works on document totals, so it can differ from the sum of the articles' own figures: lines
// without an article count here and in no entry.
int64_t Creditavel::disponivel() const {
    const int64_t d = subtrair_saturado(total, creditado);
    return d < 1 ? 0 : d;
}

// The origin's lines must be read first, because the second read adds to entries that already
// exist and creates none.
Creditavel linhas_creditaveis(Conexao& c, int64_t documento_id) {
    Creditavel r;
    {
        auto st = c.preparar(
            "SELECT artigo_id, quantidade, total, preco_unitario, pvp_unitario, desconto_pct, descricao, "
            "valor_iva, valor_desconto FROM documento_linhas WHERE documento_id = ? AND artigo_id IS NOT "
            "NULL "
            "ORDER BY linha");
        // The order by `linha` decides which line gives the entry its description, prices and
        // discount. The column numbers below follow the order of this SELECT.
        st.ligar(1, documento_id);
        while (st.passo()) {
            const int64_t artigo = st.inteiro(0);
            // `try_emplace` leaves an existing entry as it is, and `nova` is true just for the
            // article's first line.
            auto [it, nova] = r.artigos.try_emplace(artigo);
            EntradaCreditavel& en = it->second;
            const int64_t preco = st.inteiro(3);
            const std::optional<int64_t> pvp = st.inteiro_opcional(4);
            if (nova) {
                en.artigo_id = artigo;
                en.descricao = st.texto(6);
                en.preco_unitario = preco;
                en.pvp_unitario = pvp;
                en.desconto_pct = st.real(5);
            } else if (preco != en.preco_unitario || pvp != en.pvp_unitario) {
                // A missing price with VAT differs from a price of 0. The discount is not
                // compared: two lines at 1000, one with 0% and one with 10%, still count as one
                // price.
                en.um_preco = false;
            }
            en.facturado += st.real(1);
            en.valor_facturado = somar_saturado(en.valor_facturado, st.inteiro(2));
            en.iva_facturado = somar_saturado(en.iva_facturado, st.inteiro(7));
            en.desconto_facturado = somar_saturado(en.desconto_facturado, st.inteiro(8));
        }
    }
    {
        // The sums are taken afresh on each call, so cancelling a credit note frees what it had
        // taken without any counter to correct.
        auto st =
            c.preparar(std::string("SELECT l.artigo_id, SUM(l.quantidade), SUM(l.total), SUM(l.valor_iva), "
                                   "SUM(l.valor_desconto) FROM documento_linhas l "
                                   "JOIN documentos d ON d.id = l.documento_id "
                                   "JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
                                   "WHERE d.doc_origem_id = ? AND ") +
                       kNotasValidas + " AND l.artigo_id IS NOT NULL GROUP BY l.artigo_id");
        st.ligar(1, documento_id);
        while (st.passo()) {
            auto it = r.artigos.find(st.inteiro(0));
            // `find` is used because `operator[]` would add an entry with credited units and
            // nothing invoiced.
            if (it == r.artigos.end()) continue;
            EntradaCreditavel& en = it->second;
            en.creditado += st.real(1);
            en.valor_creditado = somar_saturado(en.valor_creditado, st.inteiro(2));
            en.iva_creditado = somar_saturado(en.iva_creditado, st.inteiro(3));
            en.desconto_creditado = somar_saturado(en.desconto_creditado, st.inteiro(4));
        }
    }
    // COALESCE turns the NULL sum of an origin without credit notes into 0, so a missing row can
    // only mean that the origin does not exist.
    auto st = c.preparar(
        std::string("SELECT o.total, COALESCE((SELECT SUM(d.total) FROM documentos d "
                    "JOIN tipos_documento t ON t.codigo = d.tipo_codigo WHERE d.doc_origem_id = o.id AND ") +
        kNotasValidas + "), 0) FROM documentos o WHERE o.id = ?");
    st.ligar(1, documento_id);
    if (!st.passo()) throw Erro::db("no rows returned by a query that expected to return at least one row");
    r.total = st.inteiro(0);
    r.creditado = st.inteiro(1);
    return r;
}

// The store check comes before the lines are read, so a refused user gets no figures.
json documentos_creditavel(Estado& e, const IdIn& in) {
    const Sessao s = sessao_atual(e);
    auto leitura = iniciar_leitura(*e.pool);
    // A document that does not exist is told in words; then the origin's store (none without a warehouse).
    const std::optional<json> origem =
        leitura->linha("SELECT armazem_id FROM documentos WHERE id = ?", in.id);
    if (!origem) throw Erro::nao_encontrado();
    const json& armazem = (*origem)["armazem_id"];
    exigir_documento_da_loja(
        s, armazem.is_number_integer() ? std::optional<int64_t>(armazem.get<int64_t>()) : std::nullopt);
    const Creditavel c = linhas_creditaveis(leitura.conexao(), in.id);

    json artigos = json::array();
    for (const auto& [id, en] : c.artigos)
        artigos.push_back({{"artigo_id", id},
                           {"descricao", en.descricao},
                           {"facturado", quantidade_json(en.facturado)},
                           {"creditado", quantidade_json(en.creditado)},
                           {"disponivel", quantidade_json(en.disponivel())},
                           {"valor_facturado", en.valor_facturado},
                           {"valor_creditado", en.valor_creditado},
                           {"valor_disponivel", en.valor_disponivel()}});
    return {{"artigos", std::move(artigos)},
            {"total", c.total},
            {"creditado", c.creditado},
            {"disponivel", c.disponivel()}};
}

json documentos_auxiliares(Estado& e) {
    // The session is not used further; the call stands for its check that someone is signed in.
    sessao_atual(e);
    // In the currency query the comparison with 'AOA' gives 1 for that row and 0 for the others,
    // so descending order puts it first and `codigo` sorts the rest.
    return {
        {"prazos", consultar_linhas(*e.pool, "SELECT * FROM prazos_pagamento ORDER BY dias")},
        {"retencoes", consultar_linhas(*e.pool, "SELECT * FROM retencoes WHERE ativo = 1 ORDER BY codigo")},
        {"moedas", consultar_linhas(
                       *e.pool, "SELECT * FROM moedas WHERE ativo = 1 ORDER BY codigo = 'AOA' DESC, codigo")},
        {"tipos_custo",
         consultar_linhas(*e.pool, "SELECT * FROM tipos_custo ORDER BY descricao COLLATE PT")}};
}

}  // namespace vormali
