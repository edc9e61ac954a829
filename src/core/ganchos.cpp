// Default entry points of the later subsystems. A subsystem that is built replaces its stand-in here by its
// own function, declared here (the core includes nothing of the layers above it).
#include "core/ganchos.hpp"

#include "core/json.hpp"

namespace vormali {

// The backups of the maintenance area (services/sistema/copias.hpp), reached from here by declaration only.
bool copia_devida(Estado& e, bool ao_abrir);
json fazer_copia_seguranca(Estado& e, const std::string& motivo);
// One pass of the webhook task (services/webhooks/webhooks.hpp).
void passagem_avisos_webhooks(Estado& e);
// One run of the e-invoicing queue (services/fe/fila.hpp).
json processar_fe(Estado& e);
// One tick of the daily summary e-mail (services/resumo_email/resumo.hpp).
void verificar_resumo_email(Estado& e);
// The routing step of the method layer (metodos/despachar.hpp).
json rotear_chamada(Estado& e, std::string_view metodo, json params);
// The ports of the integration API (api/metodos.hpp).
std::vector<uint16_t> portas_da_api(Estado& e);
// Browser access from the Internet (services/web/acesso.hpp) and its tunnel client (rede/tunel.hpp).
uint16_t verificar_acesso_internet();
void iniciar_tunel(const std::filesystem::path& pasta_dados, const std::string& token);

Ganchos::Ganchos() {
    rotear_chamada = [](Estado& e, std::string_view metodo, json params) {
        return vormali::rotear_chamada(e, metodo, std::move(params));
    };
    copia_devida = [](Estado& e, bool ao_abrir) { return vormali::copia_devida(e, ao_abrir); };
    fazer_copia_seguranca = [](Estado& e, const std::string& motivo) {
        vormali::fazer_copia_seguranca(e, motivo);
    };
    guardar_estado_rede = [](Estado&) {};
    ler_rede_json = [](const std::filesystem::path&) {
        Config c;
        definir_config_rede(c);
        return c;
    };
    abrir_servidor_rede = [](Estado&) {};
    posto_obter_local = [](Estado&) {};
    verificar_acesso_internet = [] {
        try {
            vormali::verificar_acesso_internet();
            return true;
        } catch (...) {
            return false;
        }
    };
    iniciar_tunel = [](const std::filesystem::path& pasta, const std::string& token) {
        vormali::iniciar_tunel(pasta, token);
    };
    web_disponivel = [] { return false; };
    guardar_estado_global = [](Estado&) {};
    iniciar_servidor_api = [](Estado&) {};
    portas_api = [](Estado& e) { return vormali::portas_da_api(e); };
    passagem_webhooks = [](Estado& e) { vormali::passagem_avisos_webhooks(e); };
    processar_fe = [](Estado& e) { vormali::processar_fe(e); };
    verificar_resumo_email = [](Estado& e) { vormali::verificar_resumo_email(e); };
}

Ganchos& ganchos(Estado& e) {
    return e.parte<Ganchos>();
}

}  // namespace vormali
