// The bodies of the SAF-T export methods: the builders do the checks; these only choose the file.
#include "services/saft/metodos.hpp"

#include "services/saft/aquisicoes.hpp"
#include "services/saft/facturacao.hpp"

namespace vormali {

json saft_exportar(Estado& e, const SaftIn& in) {
    return saft_exportar_ficheiro(e, in.de, in.ate, false);
}

json saft_exportar_estado(Estado& e, const SaftIn& in) {
    return saft_exportar_ficheiro(e, in.de, in.ate, true);
}

json saft_exportar_compras(Estado& e, const SaftIn& in) {
    return saft_exportar_aquisicoes(e, in.de, in.ate);
}

}  // namespace vormali
