// The manifest of the tabelas area: the lookup tables the business keeps by hand (families, subfamilies,
// units, warehouses, VAT rates), the currencies, and the one reply that fills the front end's selection
// lists.
#include "services/tabelas/manifesto.hpp"

#include "services/tabelas/tabelas.hpp"

namespace vormali {

namespace {

constexpr TabelaDeParams kTabelasCatalogo[] = {
    {"taxas", "taxas_iva"},   {"subfamilias", "subfamilias"}, {"familias", "familias"},
    {"unidades", "unidades"}, {"armazens", "armazens"},
};

constexpr MetodoArea kMetodos[] = {
    {"moedas.guardar", metodo<moedas_guardar>, auditar_registo_maiusculas("moedas", "codigo")},
    {"moedas.listar", metodo<moedas_listar>},
    {"tabela.guardar", metodo<tabela_guardar>, auditar_tabela_de_params(kTabelasCatalogo)},
    {"tabelas", metodo<tabelas>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"familias", "Família"}, {"subfamilias", "Subfamília"}, {"unidades", "Unidade"},
    {"armazens", "Armazém"}, {"taxas_iva", "Taxa de IVA"},  {"moedas", "Moeda"},
};

// Columns of the currencies as the audit's detail line names them.
constexpr RotuloCampo kCampos[] = {
    {"cambio", "câmbio"},
    {"simbolo", "símbolo"},
};

}  // namespace

constinit const Manifesto manifesto_tabelas{
    .area = "tabelas", .metodos = kMetodos, .entidades = kEntidades, .campos = kCampos};

}  // namespace vormali
