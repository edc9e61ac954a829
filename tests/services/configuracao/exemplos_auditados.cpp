// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

// Registers one parameter builder per method name while the program's static objects are
// initialised; the bool constants are there so that each registration runs as an initialiser. The
// lambdas ignore the state they receive, so ids such as account 1 and warehouse 1 must already
// exist when an example is run.
const bool aparencia = teste::registar_exemplo("aparencia.guardar", [](Estado&) -> json {
    return {{"cores", {{"paleta", "personalizada"}, {"marca", "#1a2b3c"}, {"destaque", "#ffaa00"}}}};
});
const bool modo = teste::registar_exemplo("parametros.modoGuardar", [](Estado&) -> json {
    return {{"codigo", "MB"}, {"conta_id", 1}, {"ativo", false}};
});
const bool opcoes = teste::registar_exemplo("parametros.opcoesGuardar", [](Estado&) -> json {
    return {{"mostrar_bancos", false}, {"valor_extenso", true}};
});
const bool tipo = teste::registar_exemplo("parametros.tipoGuardar", [](Estado&) -> json {
    return {{"codigo", "PP"}, {"descricao", "Pró-forma"}, {"vias", 2}};
});
// No id is given, so the call creates a station instead of editing one.
const bool posto = teste::registar_exemplo("posto.guardar", [](Estado&) -> json {
    return {{"descricao", "Balcão 2"}, {"armazem_id", 1}, {"serie_prefixo", "B2"}};
});
const bool ramo = teste::registar_exemplo("ramo.definir", [](Estado&) -> json {
    return {{"ramo", "livraria"}};
});

}  // namespace
}  // namespace vormali
