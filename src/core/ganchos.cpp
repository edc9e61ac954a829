// Default entry points of the later subsystems. A subsystem that is built replaces its stand-in here by its
// own function.
#include "core/ganchos.hpp"

namespace vormali {

Ganchos::Ganchos() {
    copia_devida = [](Estado&) { return false; };
    fazer_copia_seguranca = [](Estado&, const std::string&) {};
    guardar_estado_rede = [](Estado&) {};
    ler_rede_json = [](const std::filesystem::path&) {
        Config c;
        definir_config_rede(c);
        return c;
    };
    abrir_servidor_rede = [](Estado&) {};
    posto_obter_local = [](Estado&) {};
    verificar_acesso_internet = [] { return false; };
    iniciar_tunel = [](const std::filesystem::path&, const std::string&) {};
    guardar_estado_global = [](Estado&) {};
    iniciar_servidor_api = [](Estado&) {};
    passagem_webhooks = [](Estado&) {};
    processar_fe = [](Estado&) {};
    verificar_resumo_email = [](Estado&) {};
}

Ganchos& ganchos(Estado& e) {
    return e.parte<Ganchos>();
}

}  // namespace vormali
