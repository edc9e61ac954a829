// A local stand-in of the access service's key set: "GET /cdn-cgi/access/certs" over TLS (the test
// authority), answering the RSA keys made at test time as a JSON key set, or a chosen status; it counts the
// requests it gets. Tokens are signed here with those keys (or with keys it does not publish).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "substitutos/servidores.hpp"

struct evp_pkey_st;

namespace vormali::teste {

class ServicoAccess {
  public:
    ServicoAccess();
    ~ServicoAccess();

    // "localhost:PORT", the access domain the settings name.
    std::string dominio() const;
    // Makes an RSA key with this key id; published unless `publicar` is false.
    void acrescentar_chave(const std::string& kid, bool publicar = true);
    // Publishes a key made before with `publicar` false.
    void publicar(const std::string& kid);
    // The status of the next replies (200 with the key set; anything else with an empty body).
    void definir_estado(int estado) { estado_ = estado; }
    int pedidos() const { return pedidos_.load(); }

    // A compact token: Base64url of the header and of the claims, and the RS256 signature with the key `kid`
    // (its Base64url), joined by ".".
    std::string assinar(const json& cabeca, const json& dados, const std::string& kid) const;

  private:
    struct Chave {
        std::string kid;
        std::shared_ptr<evp_pkey_st> chave;
        bool publicada = true;
    };
    json conjunto() const;

    AutoridadeTeste ac_;
    mutable std::mutex mutex_;
    std::vector<Chave> chaves_;
    std::atomic<int> estado_{200};
    std::atomic<int> pedidos_{0};
    std::unique_ptr<ServidorHttp> servidor_;
};

}  // namespace vormali::teste
