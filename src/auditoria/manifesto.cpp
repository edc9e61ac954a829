// The manifest of the auditoria area: the audit's own methods, and the label of configuration changes.
#include "auditoria/manifesto.hpp"

#include "auditoria/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"auditoria.historico", metodo<auditoria_historico>},
    {"auditoria.listar", metodo<auditoria_listar>},
    {"auditoria.opcoes", metodo<auditoria_opcoes>},
    {"auditoria.verificar", metodo<auditoria_verificar>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"config", "Configurações"},
};

}  // namespace

constinit const Manifesto manifesto_auditoria{"auditoria", kMetodos, kEntidades};

}  // namespace vormali
