// The integration API's server as the API's methods see it: start, restart and stop it, the port it serves
// and the text of its last failed start. The server itself is an entrance above the method layer
// (api/servidor); it puts its functions into the state at start-up (`registar_controlo_api`), so that the
// area reaches it without including it.
//
// Thread-safety: the functions and the error text are each behind their own lock in the state's part; the
// start and stop run outside it (the entrance keeps its own order of locks).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/estado.hpp"

namespace vormali {

struct ControloApi {
    // Starts the server, or restarts it with another port or network flag; returns the port. Throws Erro.
    std::function<uint16_t(Estado&, uint16_t porta, bool rede)> arrancar;
    // Stops it; never throws.
    std::function<void(Estado&)> parar;
    // The port it was started with, none when stopped.
    std::function<std::optional<uint16_t>(Estado&)> porta;
};

void registar_controlo_api(Estado& e, ControloApi c);

// The tunnel's entrance of an API port (none above 65533).
std::optional<uint16_t> porta_tunel_api(uint16_t porta);

// Through the registered entrance. Without one (a state the program's start-up did not make), `arrancar_api`
// throws Erro Msg "Feche e reabra o Vormali para ligar a API.", `parar_api` does nothing and
// `porta_api_servida` gives none.
uint16_t arrancar_api(Estado& e, uint16_t porta, bool rede);
void parar_api(Estado& e);
std::optional<uint16_t> porta_api_servida(Estado& e);

// The text of the last failed start, kept until a start succeeds or the API is switched off.
std::optional<std::string> erro_servidor_api(Estado& e);
void definir_erro_servidor_api(Estado& e, std::optional<std::string> texto);

}  // namespace vormali
