// The manifest of the rh area: employees, pay tables and parameters, the monthly run, payslips, advances,
// holidays and fees.
#include "services/rh/manifesto.hpp"

#include "services/rh/metodos.hpp"

namespace vormali {

namespace {

// Pairs the short name a caller sends with the real table. It is handed to the audit of
// rh.tabelaGuardar in the list below.
constexpr TabelaDeParams kTabelasRh[] = {
    {"funcoes", "rh_funcoes"}, {"categorias", "rh_categorias"}, {"departamentos", "rh_departamentos"}};

// Each entry ties a public method name to its handler, which is a template argument, so a misspelt
// handler fails to compile. Only the saves of the configuration, of an employee and of a pay table
// carry a third value, which sets up their audit; the other entries leave it at its default. The
// names stand in alphabetical order.
constexpr MetodoArea kMetodos[] = {
    {"rh.adiantamento", metodo<rh_adiantamento>},
    {"rh.agregados", metodo<rh_agregados>},
    {"rh.alteracaoEliminar", metodo<rh_alteracao_eliminar>},
    {"rh.alteracaoGuardar", metodo<rh_alteracao_guardar>},
    {"rh.alteracoes", metodo<rh_alteracoes>},
    {"rh.anular", metodo<rh_anular>},
    {"rh.configGuardar", metodo<rh_config_guardar>, auditar_configuracao()},
    {"rh.ferias", metodo<rh_ferias>},
    {"rh.feriasGuardar", metodo<rh_ferias_guardar>},
    {"rh.funcionario", metodo<rh_funcionario>},
    {"rh.funcionarioGuardar", metodo<rh_funcionario_guardar>, auditar_registo("funcionarios", "id")},
    {"rh.funcionarios", metodo<rh_funcionarios>},
    {"rh.honorarioAnular", metodo<rh_honorario_anular>},
    {"rh.honorarioPagar", metodo<rh_honorario_pagar>},
    {"rh.honorarioProcessar", metodo<rh_honorario_processar>},
    {"rh.honorarios", metodo<rh_honorarios>},
    {"rh.mapa", metodo<rh_mapa>},
    {"rh.pagar", metodo<rh_pagar>},
    {"rh.prestacaoEliminar", metodo<rh_prestacao_eliminar>},
    {"rh.prestacaoGuardar", metodo<rh_prestacao_guardar>},
    {"rh.prestacoes", metodo<rh_prestacoes>},
    {"rh.processamentos", metodo<rh_processamentos>},
    {"rh.processar", metodo<rh_processar>},
    {"rh.recibos", metodo<rh_recibos>},
    {"rh.simular", metodo<rh_simular>},
    {"rh.tabelaGuardar", metodo<rh_tabela_guardar>, auditar_tabela_de_params(kTabelasRh)},
    {"rh.tabelas", metodo<rh_tabelas>},
    {"rh.vendedores", metodo<rh_vendedores>},
};

// Labels for the audited employee table and the three tables of kTabelasRh; keep the two lists in
// step when adding a table.
constexpr RotuloEntidade kEntidades[] = {
    {"funcionarios", "Funcionário"},
    {"rh_departamentos", "Departamento"},
    {"rh_funcoes", "Função"},
    {"rh_categorias", "Categoria"},
};

}  // namespace

// constinit makes the compiler reject any initialiser that needs run-time work, so the manifest is
// ready before dynamic initialisation starts in any source file.
constinit const Manifesto manifesto_rh{"rh", kMetodos, kEntidades};

}  // namespace vormali
