// Example calls of the audited methods.
#include "apoio/exemplos.hpp"

#include <stdexcept>

namespace vormali::teste {

namespace {

// Being local to the function, the map is built at first use, so registrations made during static
// initialisation work in whatever order the sources are initialised.
std::map<std::string, PrepararExemplo, std::less<>>& registo() {
    static std::map<std::string, PrepararExemplo, std::less<>> r;
    return r;
}

}  // namespace

bool registar_exemplo(std::string_view metodo, PrepararExemplo preparar) {
    // A repeated name throws; during static initialisation that ends the program before the tests
    // run.
    if (!registo().emplace(std::string(metodo), preparar).second)
        throw std::logic_error("exemplo registado duas vezes: " + std::string(metodo));
    return true;
}

const std::map<std::string, PrepararExemplo, std::less<>>& exemplos_auditados() {
    return registo();
}

}  // namespace vormali::teste
