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

}  // namespace

constinit const Manifesto manifesto_saft{"saft", kMetodos};

}  // namespace vormali
