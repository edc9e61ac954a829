// The manifest of the saft area: the SAF-T (AO) files of invoicing, of the State and of acquisitions.
#include "services/saft/manifesto.hpp"

#include "services/saft/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"saft.exportar", metodo<saft_exportar>},
    {"saft.exportarCompras", metodo<saft_exportar_compras>},
    {"saft.exportarEstado", metodo<saft_exportar_estado>},
};

// Each writes its file in the exports folder, for whoever asked for it.
constexpr std::string_view kFicheiros[] = {"saft.exportar", "saft.exportarCompras", "saft.exportarEstado"};

}  // namespace

constinit const Manifesto manifesto_saft{
    .area = "saft", .metodos = kMetodos, .fora_da_base = kFicheiros, .ficheiro_para_quem_pede = kFicheiros};

}  // namespace vormali
