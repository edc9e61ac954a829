// The manifest of the promocoes area: promotion rules and coupons.
#include "services/promocoes/manifesto.hpp"

#include "services/promocoes/cupoes.hpp"
#include "services/promocoes/promocoes.hpp"

namespace vormali {

namespace {

// Registers the promotion and coupon methods with their bodies; the two saves carry an audit rule
// keyed by `id`, while the check, the calculation and the list have none.
constexpr MetodoArea kMetodos[] = {
    {"cupoes.validar", metodo<cupoes_validar>},
    {"promocoes.calcular", metodo<promocoes_calcular>},
    {"promocoes.cupaoGuardar", metodo<promocoes_cupao_guardar>, auditar_registo("cupoes", "id")},
    {"promocoes.listar", metodo<promocoes_listar>},
    {"promocoes.regraGuardar", metodo<promocoes_regra_guardar>, auditar_registo("promocao_regras", "id")},
};

// The keys repeat the names given to auditar_registo above.
constexpr RotuloEntidade kEntidades[] = {
    {"promocao_regras", "Promoção"},
    {"cupoes", "Cupão"},
};

}  // namespace

// Filled by position, so the order matters.
constinit const Manifesto manifesto_promocoes{"promocoes", kMetodos, kEntidades};

}  // namespace vormali
