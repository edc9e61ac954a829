// The human check of Internet logins.
#include "services/auth/humano.hpp"

#include <chrono>
#include <iostream>
#include <map>
#include <mutex>

#include "core/config.hpp"
#include "core/erro.hpp"
#include "core/execucao.hpp"
#include "core/ligacao.hpp"
#include "core/servico_web.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

using Relogio = std::chrono::steady_clock;

struct CacheChave {
    bool cheia = false;
    Relogio::time_point quando{};
    std::chrono::seconds vida{0};
    std::optional<std::string> chave;
};

// What this run remembers: the site key with the time it was fetched, and the devices that passed the check.
// Each behind its own lock, held only to read or update it.
class MemoriaHumano {
  public:
    std::optional<CacheChave> chave_guardada() {
        std::lock_guard<std::mutex> l(mutex_cache_);
        if (cache_.cheia && Relogio::now() - cache_.quando < cache_.vida) return cache_;
        return std::nullopt;
    }
    void guardar_chave(std::optional<std::string> chave, bool falhou) {
        std::lock_guard<std::mutex> l(mutex_cache_);
        cache_.cheia = true;
        cache_.quando = Relogio::now();
        cache_.vida = std::chrono::seconds(falhou ? 300 : 3600);
        cache_.chave = std::move(chave);
    }
    // Whether the device passed within the last 600 s (older marks are dropped).
    bool verificado(const std::string& aparelho) {
        std::lock_guard<std::mutex> l(mutex_verificados_);
        auto t = Relogio::now();
        std::erase_if(verificados_,
                      [&](const auto& par) { return t - par.second >= std::chrono::seconds(600); });
        return verificados_.contains(aparelho);
    }
    void marcar(const std::string& aparelho) {
        std::lock_guard<std::mutex> l(mutex_verificados_);
        verificados_[aparelho] = Relogio::now();
    }

  private:
    std::mutex mutex_cache_;
    CacheChave cache_;  // GUARDED_BY(mutex_cache_)
    std::mutex mutex_verificados_;
    std::map<std::string, Relogio::time_point> verificados_;  // GUARDED_BY(mutex_verificados_)
};

constexpr const char* kRobo =
    "Confirme que não é um robô (a caixa da Cloudflare, por cima do botão Entrar) e tente outra vez.";

// The site key from the maker's service; none when the fetch failed (`falhou` set) or the answer had none.
std::optional<std::string> buscar_chave(const ConfigInternet& internet, bool& falhou) {
    falhou = false;
    json corpo;
    try {
        RespostaHttp r =
            execucao().em_bloqueio([&internet] { return servico_web_get(internet, "/v1/web/humano"); }).get();
        if (r.status > 399) throw erro_msg("estado HTTP " + std::to_string(r.status));
        corpo = json::parse(r.corpo);
    } catch (...) {
        falhou = true;
        return std::nullopt;
    }
    auto it = corpo.is_object() ? corpo.find("site_key") : corpo.end();
    if (it != corpo.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
}

// The verdict on a token: true/false as the service said, none when it gave none. Throws Erro when the
// service cannot be reached or refused the request.
std::optional<bool> pedir_veredicto(const ConfigInternet& internet, const std::string& token) {
    json r = execucao()
                 .em_bloqueio([&] {
                     return servico_web_post(internet, "/v1/web/humano", json{{"token", token}});
                 })
                 .get();
    auto it = r.is_object() ? r.find("humano") : r.end();
    if (it != r.end() && it->is_boolean()) return it->get<bool>();
    return std::nullopt;
}

}  // namespace

bool pedido_pela_internet() {
    auto ctx = contexto_pedido();
    return ctx && ctx->pela_internet;
}

std::optional<std::string> chave_site_humano(Estado& e) {
    if (!pedido_pela_internet()) return std::nullopt;
    try {
        if (config_valor(e, "web.proprio") == std::optional<std::string>("1")) return std::nullopt;
    } catch (const Erro&) {
        return std::nullopt;
    }
    MemoriaHumano& memoria = e.parte<MemoriaHumano>();
    if (auto guardada = memoria.chave_guardada()) return guardada->chave;
    bool falhou = false;
    auto chave = buscar_chave(internet_config_actual(e), falhou);
    memoria.guardar_chave(chave, falhou);
    return chave;
}

void verificar_humano(Estado& e, const std::optional<std::string>& token) {
    if (!chave_site_humano(e)) return;
    auto ctx = contexto_pedido();
    std::string aparelho = ctx && ctx->id_publico ? *ctx->id_publico : std::string();
    MemoriaHumano& memoria = e.parte<MemoriaHumano>();
    if (memoria.verificado(aparelho)) return;
    auto aparado = texto_aparado_opcional(token);
    if (!aparado) throw erro_msg(kRobo);
    std::optional<bool> veredicto;
    try {
        veredicto = pedir_veredicto(internet_config_actual(e), *aparado);
    } catch (...) {
        // The service could not judge the token: the login goes on.
        std::cerr << "Verificação humana sem resposta do serviço do fabricante; entrada permitida: "
                  << erro_texto(erro_de_excecao(std::current_exception())) << std::endl;
        veredicto = true;
    }
    // Only an explicit positive verdict passes; a refused or missing one marks nothing.
    if (veredicto != std::optional<bool>(true)) throw erro_msg(kRobo);
    memoria.marcar(aparelho);
}

}  // namespace vormali
