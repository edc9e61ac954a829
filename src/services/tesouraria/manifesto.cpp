// The manifest of the tesouraria area: accounts, cost centres, movements, transfers and the cash flow.
#include "services/tesouraria/manifesto.hpp"

#include "services/tesouraria/contas.hpp"
#include "services/tesouraria/fluxo.hpp"
#include "services/tesouraria/movimentos.hpp"

namespace vormali {

namespace {

// Each row ties a method name to its handler, wrapped by metodo. Where a third member is present,
// it gives the audit layer the table and the id field of the record that the method changes, and
// for the cancellation also the action name ANULAR.
constexpr MetodoArea kMetodos[] = {
    {"tesouraria.anular", metodo<tesouraria_anular>,
     auditar_registo("movimentos_tesouraria", "id", "ANULAR")},
    {"tesouraria.centroGuardar", metodo<tesouraria_centro_guardar>, auditar_registo("centros_custo", "id")},
    {"tesouraria.centros", metodo<tesouraria_centros>},
    {"tesouraria.contaGuardar", metodo<tesouraria_conta_guardar>, auditar_registo("contas", "id")},
    {"tesouraria.contas", metodo<tesouraria_contas>},
    {"tesouraria.fluxo", metodo<tesouraria_fluxo>},
    {"tesouraria.movimento", metodo<tesouraria_movimento>},
    {"tesouraria.porCentro", metodo<tesouraria_por_centro>},
    {"tesouraria.resumoMensal", metodo<tesouraria_resumo_mensal>},
    {"tesouraria.transferencia", metodo<tesouraria_transferencia>},
};

// The keys are the table names passed to auditar_registo above and must stay spelled alike.
constexpr RotuloEntidade kEntidades[] = {
    {"contas", "Conta"},
    {"centros_custo", "Centro de custo"},
    {"movimentos_tesouraria", "Movimento de tesouraria"},
};

}  // namespace

// Initialised at compile time, so code that reads it during static initialisation never finds it
// half built.
constinit const Manifesto manifesto_tesouraria{"tesouraria", kMetodos, kEntidades};

}  // namespace vormali
