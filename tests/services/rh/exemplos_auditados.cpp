// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

// Registers sample parameters for three methods while the namespace's constants are initialised;
// each bool exists so that its initialiser makes the registration call, and the builder passed in
// returns the parameters on request.
const bool funcionario = teste::registar_exemplo("rh.funcionarioGuardar", [](Estado&) -> json {
    return {{"nome", "Ana Paula"}, {"salario_base", 20000000}};
});
const bool tabela = teste::registar_exemplo("rh.tabelaGuardar", [](Estado&) -> json {
    return {{"tabela", "funcoes"}, {"descricao", "Contabilista"}};
});
const bool config = teste::registar_exemplo("rh.configGuardar", [](Estado&) -> json {
    // The two brackets meet without a gap: the second starts at 10000001, one above the first's
    // `ate`, and its null `ate` leaves it open-ended.
    const json escaloes = {
        {{"de", 0}, {"ate", 10000000}, {"parcela_fixa", 0}, {"taxa", 0}, {"excesso", 0}},
        {{"de", 10000001}, {"ate", nullptr}, {"parcela_fixa", 100}, {"taxa", 10.5}, {"excesso", 10000000}}};
    return {{"inss_trabalhador", 3},    {"inss_empregador", 8},        {"dias_uteis", 21.5},
            {"horas_dia", 8},           {"acrescimo_horas_extra", 75}, {"tabela_confirmada", true},
            {"irt_independentes", 150}, {"escaloes", escaloes},        {"rubricas", json::array()}};
});

}  // namespace
}  // namespace vormali
