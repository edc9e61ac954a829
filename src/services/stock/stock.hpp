// Stock and lots as the front end sees them: the stock of one warehouse with its reservations and orders,
// the journal of one article, the check and rebuild of the stored quantities from their journals, the lots
// with their days to expiry, and the components of a kit.
//
// The quantities these read are written by the movement primitives (services/stock/movimentos.hpp) and by
// "stock.recalcular", which restores the three invariants: a pair's `stock` quantity is the sum of its
// journal, each journal row's `saldo` is the running sum of its pair in (`data_hora`, `id`) order, and a
// lot's quantity is its `saldo_inicial` plus its lot journal.
//
// Thread-safe: each body runs on pooled connections; the rebuild is one write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

// Input of "stock.listar".
struct StockFiltro {
    std::optional<int64_t> armazem_id;  // none: the station's warehouse
    std::optional<std::string> q;
    std::optional<bool> abaixo_minimo;

    static constexpr std::string_view nome_registo = "StockFiltro";
    static constexpr auto campos() {
        return std::tuple{campo("armazem_id", &StockFiltro::armazem_id), campo("q", &StockFiltro::q),
                          campo("abaixo_minimo", &StockFiltro::abaixo_minimo)};
    }
};

// Input of "stock.movimentos".
struct MovFiltro {
    int64_t artigo_id = 0;
    std::optional<int64_t> armazem_id;

    static constexpr std::string_view nome_registo = "MovFiltro";
    static constexpr auto campos() {
        return std::tuple{campo("artigo_id", &MovFiltro::artigo_id),
                          campo("armazem_id", &MovFiltro::armazem_id)};
    }
};

// Input of "stock.recalcular".
struct RecalcIn {
    ComPadrao<bool, false> aplicar;  // absent = false, null refused

    static constexpr std::string_view nome_registo = "RecalcIn";
    static constexpr auto campos() { return std::tuple{campo("aplicar", &RecalcIn::aplicar)}; }
};

// Input of "lotes.listar".
struct LotesFiltro {
    std::optional<int64_t> artigo_id;
    std::optional<int64_t> armazem_id;
    std::optional<int64_t> dias;    // only lots with a validity at most this many days from today
    std::optional<bool> com_stock;  // none = true: only lots with quantity above 0

    static constexpr std::string_view nome_registo = "LotesFiltro";
    static constexpr auto campos() {
        return std::tuple{campo("artigo_id", &LotesFiltro::artigo_id),
                          campo("armazem_id", &LotesFiltro::armazem_id), campo("dias", &LotesFiltro::dias),
                          campo("com_stock", &LotesFiltro::com_stock)};
    }
};

// Body of "stock.listar": the active articles that control stock and match `q` (LIKE on description or
// reference), each with its quantity in the warehouse (`armazem_id`, else the station's), `valor_custo`, the
// open customer orders (`reservado`) and supplier orders (`encomendado`) of that warehouse or of none, and
// `disponivel`; only those at or below their minimum when `abaixo_minimo`. Ordered by description. Requires
// a session.
json stock_listar(Estado& e, const StockFiltro& in);

// Body of "stock.movimentos": the 500 newest journal rows of the article (of one warehouse when given),
// with the document's `numero_doc` and the warehouse's name as `armazem`. Requires a session.
json stock_movimentos(Estado& e, const MovFiltro& in);

// Body of "stock.recalcular": permission "stock.inventario". Lists the pairs and lots whose stored quantity
// differs from their journal by more than 0.000001 (read before anything is written); with `aplicar`, in
// one write transaction rebuilds every stock row and lot quantity and every journal balance that differs,
// and writes the audit row "RECALCULO_STOCK". Also lists, as `lotes_fora_do_stock`, the pairs of an article
// that keeps lots whose stock differs from the sum of its lots there (which the rebuild leaves: a count by
// lot mends them). Replies {diferencas, lotes, lotes_fora_do_stock, aplicado, saldos_corrigidos}.
json stock_recalcular(Estado& e, const RecalcIn& in);

// Body of "lotes.listar": the lots with their article, warehouse name, warning period and whole days to
// expiry, filtered; dated lots first by validity, then by article description. Requires a session.
json lotes_listar(Estado& e, const LotesFiltro& in);

// Body of "artigos.componentes": the components of the kit `id` with their quantity per kit, reference,
// description, average cost and unit, ordered by description. Requires a session.
json artigos_componentes(Estado& e, const IdIn& in);

}  // namespace vormali
