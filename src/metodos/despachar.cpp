// Method dispatch. No business method is registered yet: every name is unknown.
#include "metodos/despachar.hpp"

namespace vormali {

json despachar(Estado&, std::string_view metodo, const json&) {
    throw Erro::msg("Método desconhecido: " + std::string(metodo));
}

json encaminhar_chamada(Estado& e, std::string_view metodo, const json& params) {
    return despachar(e, metodo, params);
}

}  // namespace vormali
