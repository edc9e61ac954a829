// Default entry points of the later subsystems. A subsystem that is built replaces its stand-in here by its
// own function.
#include "core/ganchos.hpp"

namespace vormali {

Ganchos ganchos_padrao() {
    Ganchos g;
    g.copia_devida = [](Estado&) { return false; };
    g.fazer_copia_seguranca = [](Estado&, const std::string&) {};
    g.guardar_estado_rede = [](Estado&) {};
    g.ler_rede_json = [](const std::filesystem::path&) {
        Config c;
        definir_config_rede(c);
        return c;
    };
    g.abrir_servidor_rede = [](Estado&) {};
    g.posto_obter_local = [](Estado&) {};
    g.verificar_acesso_internet = [] { return false; };
    g.iniciar_tunel = [](const std::filesystem::path&, const std::string&) {};
    g.guardar_estado_global = [](Estado&) {};
    g.iniciar_servidor_api = [](Estado&) {};
    g.passagem_webhooks = [](Estado&) {};
    g.processar_fe = [](Estado&) {};
    g.verificar_resumo_email = [](Estado&) {};
    return g;
}

Ganchos& ganchos() {
    static Ganchos g = ganchos_padrao();
    return g;
}

}  // namespace vormali
