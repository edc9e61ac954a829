// The manifest of the agt area: the signing key and certificate methods.
#include "agt/manifesto.hpp"

#include "agt/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"agt.guardarCertificado", metodo<agt_guardar_certificado>},
    {"agt.importarChave", metodo<agt_importar_chave>},
    {"agt.info", metodo<agt_info>},
};

// The signing key.
constexpr std::string_view kSegredos[] = {"agt.chave_privada"};

}  // namespace

constinit const Manifesto manifesto_agt{.area = "agt", .metodos = kMetodos, .segredos = kSegredos};

}  // namespace vormali
