// The manifest of the partilha area: the e-mail settings methods, documents by e-mail and the share message.
#include "services/partilha/manifesto.hpp"

#include "services/partilha/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"email.config", metodo<email_config>},
    {"email.configGuardar", metodo<email_config_guardar>, auditar_configuracao()},
    {"email.testar", metodo<email_testar>},
    {"documentos.enviarEmail", metodo<documentos_enviar_email>},
    {"documentos.mensagem", metodo<documentos_mensagem>},
    {"partilha.abrir", metodo<partilha_abrir>, {}, kSoNaMaquina},
};

// Each sends a message.
constexpr std::string_view kForaDaBase[] = {"documentos.enviarEmail", "email.testar"};

// The mail server's password.
constexpr std::string_view kSegredos[] = {"email.senha"};

}  // namespace

constinit const Manifesto manifesto_partilha{
    .area = "partilha", .metodos = kMetodos, .fora_da_base = kForaDaBase, .segredos = kSegredos};

}  // namespace vormali
