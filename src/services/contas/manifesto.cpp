// The manifest of the contas area: current-account statements, open and overdue documents, credits,
// settlements and their annulment, and credit refunds.
#include "services/contas/manifesto.hpp"

#include "services/contas/consultas.hpp"
#include "services/contas/regularizar.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"contas.creditos", metodo<contas_creditos>},
    {"contas.devolver", metodo<contas_devolver>},
    {"contas.extrato", metodo<contas_extrato>},
    {"contas.pendentes", metodo<contas_pendentes>},
    {"contas.regularizacaoAnular", metodo<contas_regularizacao_anular>,
     auditar_registo("cc_regularizacoes", "id", "ANULAR")},
    {"contas.regularizacoes", metodo<contas_regularizacoes>},
    {"contas.regularizar", metodo<contas_regularizar>},
    {"contas.vencidos", metodo<contas_vencidos>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"cc_regularizacoes", "Regularização"},
};

}  // namespace

constinit const Manifesto manifesto_contas{"contas", kMetodos, kEntidades};

}  // namespace vormali
