// The inert entry points, and those the layers above install.
#include "core/ganchos.hpp"

#include "core/erro.hpp"

namespace vormali {

// Each std::function member gets a default first, because calling an empty one throws
// std::bad_function_call. The order matters: instalar_ganchos comes last, so what it sets replaces
// the default, and an entry it leaves alone stays callable. `tarefas` gets no default here, as it
// is a map of replacements by name and may be empty.
Ganchos::Ganchos() {
    rotear_chamada = [](Estado&, std::string_view metodo, json) -> json {
        throw erro_msg("Método desconhecido: " + std::string(metodo));
    };
    documento_criado = [](Estado&, int64_t) -> json {
        throw erro_msg("A resposta guardada deste pedido não se pode ler.");
    };
    copia_devida = [](Estado&, bool) { return false; };
    fazer_copia_seguranca = [](Estado&, const std::string&) {};
    guardar_estado_rede = [](Estado&) {};
    ler_rede_json = [](const std::filesystem::path&) { return Config{}; };
    abrir_servidor_rede = [](Estado&) {};
    posto_obter_local = [](Estado&) {};
    verificar_acesso_internet = [](Estado&) { return false; };
    iniciar_tunel = [](Estado&, const std::string&) {};
    preparar_tunel = [](Estado&) -> std::optional<std::string> {
        return "O programa do túnel não está disponível.";
    };
    web_disponivel = [] { return false; };
    guardar_estado_global = [](Estado&) {};
    iniciar_servidor_api = [](Estado&) {};
    portas_api = [](Estado&) { return std::vector<uint16_t>{}; };
    instalar_ganchos(*this);
}

Ganchos& ganchos(Estado& e) {
    return e.parte<Ganchos>();
}

}  // namespace vormali
