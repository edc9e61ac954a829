// The manifest of the ficheiros area: files the front end exports.
#include "services/ficheiros/manifesto.hpp"

#include "services/ficheiros/exportar.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"sistema.exportar", metodo<sistema_exportar>, {}, kSoNaMaquina},
    {"sistema.exportarBinario", metodo<sistema_exportar_binario>, {}, kSoNaMaquina},
};

}  // namespace

constinit const Manifesto manifesto_ficheiros{.area = "ficheiros", .metodos = kMetodos};

}  // namespace vormali
