// The API server's controls kept in the state.
#include "services/api/controlo.hpp"

#include <mutex>

#include "core/erro.hpp"

namespace vormali {

namespace {

// Keeps the server's functions and the text of its last failed start in the state, each behind its
// own mutex. The server's entrance registers its functions once through registar_controlo_api; the
// forwarders then work on a copy taken under the lock. Until that registration the copies hold
// empty std::function members, so each forwarder tests the one it needs before calling it.
struct ControloApiParte {
    std::mutex mutex_controlo;
    ControloApi controlo;  // GUARDED_BY(mutex_controlo)
    std::mutex mutex_erro;
    std::optional<std::string> erro;  // GUARDED_BY(mutex_erro)
};

ControloApi controlo(Estado& e) {
    auto& p = e.parte<ControloApiParte>();
    std::lock_guard l(p.mutex_controlo);
    return p.controlo;
}

}  // namespace

void registar_controlo_api(Estado& e, ControloApi c) {
    auto& p = e.parte<ControloApiParte>();
    std::lock_guard l(p.mutex_controlo);
    p.controlo = std::move(c);
}

uint16_t arrancar_api(Estado& e, uint16_t porta, bool rede) {
    auto c = controlo(e);
    if (!c.arrancar) throw Erro::msg("Feche e reabra o Vormali para ligar a API.");
    return c.arrancar(e, porta, rede);
}

void parar_api(Estado& e) {
    auto c = controlo(e);
    if (c.parar) c.parar(e);
}

std::optional<uint16_t> porta_api_servida(Estado& e) {
    auto c = controlo(e);
    if (!c.porta) return std::nullopt;
    return c.porta(e);
}

std::optional<std::string> erro_servidor_api(Estado& e) {
    auto& p = e.parte<ControloApiParte>();
    std::lock_guard l(p.mutex_erro);
    return p.erro;
}

void definir_erro_servidor_api(Estado& e, std::optional<std::string> texto) {
    auto& p = e.parte<ControloApiParte>();
    std::lock_guard l(p.mutex_erro);
    p.erro = std::move(texto);
}

// 7800 gives 7802 and 65533 gives 65535, the last port there is; 65534 would wrap to 0 in the
// cast, hence the limit.
std::optional<uint16_t> porta_tunel_api(uint16_t porta) {
    if (porta == 0 || porta > 65533) return std::nullopt;
    return static_cast<uint16_t>(porta + 2);
}

}  // namespace vormali
