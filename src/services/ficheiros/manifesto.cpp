// The manifest of the ficheiros area: files the front end exports.
#include "services/ficheiros/manifesto.hpp"

#include "services/ficheiros/exportar.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"sistema.exportar", metodo<sistema_exportar>},
    {"sistema.exportarBinario", metodo<sistema_exportar_binario>},
};

}  // namespace

constinit const Manifesto manifesto_ficheiros{"ficheiros", kMetodos};

}  // namespace vormali
