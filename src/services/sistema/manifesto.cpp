// The manifest of the sistema area: backups, restore and system information.
#include "services/sistema/manifesto.hpp"

#include "services/sistema/metodos.hpp"
#include "services/sistema/restauro.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"setup.restaurar", metodo<setup_restaurar>},
    {"sistema.backup", metodo<sistema_backup>},
    {"sistema.copiaAgora", metodo<sistema_copia_agora>},
    {"sistema.copias", metodo<sistema_copias>},
    {"sistema.copiasGuardar", metodo<sistema_copias_guardar>, auditar_configuracao()},
    {"sistema.info", metodo<sistema_info>},
    {"sistema.restaurar", metodo<sistema_restaurar>},
};

}  // namespace

constinit const Manifesto manifesto_sistema{"sistema", kMetodos};

}  // namespace vormali
