// The manifest of the stock area: stock by warehouse, movements and their rebuild, batches, kits and the
// stock inventory.
#include "services/stock/manifesto.hpp"

#include "services/stock/inventario.hpp"
#include "services/stock/stock.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"artigos.componentes", metodo<artigos_componentes>},
    {"lotes.listar", metodo<lotes_listar>},
    {"saft.inventario", metodo<saft_inventario>},
    {"saft.exportarInventario", metodo<saft_exportar_inventario>},
    {"stock.listar", metodo<stock_listar>},
    {"stock.movimentos", metodo<stock_movimentos>},
    {"stock.recalcular", metodo<stock_recalcular>},
};

// The inventory file is written in the exports folder, for whoever asked for it.
constexpr std::string_view kFicheiros[] = {"saft.exportarInventario"};

}  // namespace

constinit const Manifesto manifesto_stock{
    .area = "stock", .metodos = kMetodos, .fora_da_base = kFicheiros, .ficheiro_para_quem_pede = kFicheiros};

}  // namespace vormali
