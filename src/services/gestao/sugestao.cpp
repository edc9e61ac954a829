// The purchase suggestion: what to order so that stock and open orders cover the expected sales.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/gestao/gestao.hpp"

namespace vormali {

namespace {

// Computes the purchase suggestion with one query and one pass over its rows. The day counts are
// bounded first, then turned into the start date that the query filters sales by. SQL sums the
// sold, ordered and stocked quantities per article; the loop turns each row into a need, a target
// and a whole quantity, and drops rows that ask for nothing. The remaining rows are held beside
// their sort keys, ordered, and only then moved into the reply. The permission check comes before
// a connection is borrowed.
constexpr int64_t kDiasPadrao = 30;
constexpr int64_t kCoberturaPadrao = 15;

// An absent value takes the default; a present one is forced into range instead of refused, so 0
// becomes 1 and 400 becomes 365. The lower bound also keeps the daily average from dividing by
// zero.
int64_t limitar_dias(std::optional<int64_t> v, int64_t padrao) {
    return v ? std::clamp<int64_t>(*v, 1, 365) : padrao;
}

// The four named parts: quantities sold in the window (credit types negative), on open supplier orders and in
// stock in the store scope, and each article's latest purchase line of any store.
constexpr std::string_view kConsulta = R"sql(
WITH vendido AS (
  SELECT l.artigo_id, SUM(CASE WHEN t.credito = 1 THEN -l.quantidade ELSE l.quantidade END) AS qtd
  FROM documentos d
  JOIN tipos_documento t ON t.codigo = d.tipo_codigo
  JOIN documento_linhas l ON l.documento_id = d.id
  WHERE t.grupo = 'VENDAS' AND t.stock <> 0 AND d.estado <> 'A' AND d.data_emissao >= ?1
    AND (?2 IS NULL OR d.armazem_id = ?2) AND l.artigo_id IS NOT NULL
  GROUP BY l.artigo_id),
encomendado AS (
  SELECT l.artigo_id, SUM(l.quantidade) AS qtd
  FROM documentos d
  JOIN documento_linhas l ON l.documento_id = d.id
  WHERE d.tipo_codigo = 'VNE' AND d.estado = 'N' AND (?2 IS NULL OR d.armazem_id = ?2)
    AND l.artigo_id IS NOT NULL
  GROUP BY l.artigo_id),
existencias AS (
  SELECT s.artigo_id, SUM(s.quantidade) AS qtd
  FROM stock s
  WHERE ?2 IS NULL OR s.armazem_id = ?2
  GROUP BY s.artigo_id),
ultima_compra AS (
  SELECT artigo_id, entidade_id, entidade_nome, preco_unitario FROM (
    SELECT l.artigo_id, d.entidade_id, d.entidade_nome, l.preco_unitario,
           ROW_NUMBER() OVER (PARTITION BY l.artigo_id ORDER BY d.data_emissao DESC, d.id DESC) AS n
    FROM documentos d
    JOIN tipos_documento t ON t.codigo = d.tipo_codigo
    JOIN documento_linhas l ON l.documento_id = d.id
    WHERE t.grupo = 'COMPRAS' AND t.classe = 'COMPRA' AND t.credito = 0 AND d.estado <> 'A'
      AND l.artigo_id IS NOT NULL)
  WHERE n = 1)
SELECT a.id, a.referencia, a.descricao, a.qtd_minima, a.qtd_maxima, a.custo,
       COALESCE(v.qtd, 0), COALESCE(o.qtd, 0), COALESCE(x.qtd, 0),
       u.artigo_id IS NOT NULL, u.entidade_id, u.entidade_nome, u.preco_unitario
FROM artigos a
LEFT JOIN vendido v ON v.artigo_id = a.id
LEFT JOIN encomendado o ON o.artigo_id = a.id
LEFT JOIN existencias x ON x.artigo_id = a.id
LEFT JOIN ultima_compra u ON u.artigo_id = a.id
WHERE a.ativo = 1 AND a.controla_stock = 1 AND a.tipo = 'P' AND a.composto = 0
)sql";

// Keeps the sort keys next to the finished row, so that ordering need not read them back out of
// the JSON.
struct Linha {
    std::string fornecedor_ordem;
    std::string descricao;
    json valor;
};

}  // namespace

json compras_sugestao(Estado& e, const SugestaoIn& in) {
    exigir_permissao(e, "compras.fatura");
    const int64_t dias = limitar_dias(in.dias, kDiasPadrao);
    const int64_t cobertura = limitar_dias(in.cobertura, kCoberturaPadrao);
    using namespace std::chrono;
    // Going through `sys_days` lets the subtraction cross months and years: 30 days before
    // 2024-03-10 is 2024-02-09.
    const std::string desde = data_iso(year_month_day{sys_days{data_local(agora())} - days{dias}});

    std::vector<Linha> linhas;
    auto c = e.pool->obter();
    auto st = c->preparar(kConsulta);
    // Bound in the order ?1, ?2. The store filters test `?2 IS NULL`, which is how a request
    // without a store covers them all.
    st.ligar_todos(desde, in.armazem_id);
    while (st.passo()) {
        const double minimo = st.real(3);
        const double maximo = st.real(4);
        const double vendido = st.real(6);
        const double encomendado = st.real(7);
        const double stock = st.real(8);
        // Tells an article never purchased from one whose last purchase has a null supplier or
        // price. The column numbers follow the SELECT list from 0, so a change there must be
        // carried over here.
        const bool comprado = st.inteiro(9) == 1;

        const double disponivel = stock + encomendado;
        // Credits can outweigh sales in the window; the floor at zero keeps returns from producing
        // a negative need.
        const double media = std::max(vendido / static_cast<double>(dias), 0.0);
        const double necessidade = static_cast<double>(cobertura) * media;
        const bool abaixo_minimo = minimo > 0 && disponivel <= minimo;
        // The test on `media` matters for negative stock: with -3 available and no sales, -3 < 0
        // would otherwise select the article although nothing is selling.
        if (!abaixo_minimo && !(disponivel < necessidade && media > 0)) continue;
        // A set maximum wins even over a larger need. With 60 sold in 30 days, 15 days to cover
        // and 12 available, the need is 30 and 18 are suggested; a maximum of 25 makes it 13.
        const double alvo = maximo > 0 ? maximo : std::max(necessidade, minimo);
        // Whole units, rounded up; the tolerance keeps 20.000000000004 from becoming 21.
        const double sugerido = std::ceil(alvo - disponivel - kToleranciaQuantidade);
        // Reached when the maximum is already met: need 30, available 25 and maximum 20 leave
        // nothing to order.
        if (sugerido <= 0) continue;

        const int64_t custo = comprado && !st.nulo(12) ? st.inteiro(12) : st.inteiro(5);
        std::optional<std::string> fornecedor;
        if (comprado) fornecedor = st.texto_opcional(11);
        // `dias_cobertura` counts stock on hand only, without open orders: 9 in stock at 2 a day
        // gives 4. When both reasons apply, `motivo` names the minimum.
        json l = {{"artigo_id", st.inteiro(0)},
                  {"referencia", st.texto(1)},
                  {"descricao", st.texto(2)},
                  {"stock", stock},
                  {"encomendado", encomendado},
                  {"minimo", minimo},
                  {"maximo", maximo},
                  {"media_diaria", std::round(media * 1000) / 1000},
                  {"dias_cobertura", media > 0 ? json(arredondar(std::floor(stock / media))) : json(nullptr)},
                  {"sugerido", sugerido},
                  {"custo", custo},
                  {"valor", arredondar(sugerido * static_cast<double>(custo))},
                  {"fornecedor_id", comprado && !st.nulo(10) ? json(st.inteiro(10)) : json(nullptr)},
                  {"fornecedor", fornecedor ? json(*fornecedor) : json(nullptr)},
                  {"motivo", abaixo_minimo ? "abaixo do mínimo" : "não cobre os dias pedidos"}};
        // The "~" is a sort key only; the reply still carries null as the supplier.
        linhas.push_back({fornecedor.value_or("~"), st.texto(2), std::move(l)});
    }
    // Byte-wise text order; a row without supplier goes where "~" would.
    std::stable_sort(linhas.begin(), linhas.end(), [](const Linha& a, const Linha& b) {
        if (a.fornecedor_ordem != b.fornecedor_ordem) return a.fornecedor_ordem < b.fornecedor_ordem;
        return a.descricao < b.descricao;
    });
    json r = json::array();
    for (auto& l : linhas)
        r.push_back(std::move(l.valor));
    // Echoes the day counts after bounding, so the caller sees the values the calculation used.
    return json{{"dias", dias}, {"cobertura", cobertura}, {"linhas", std::move(r)}};
}

}  // namespace vormali
