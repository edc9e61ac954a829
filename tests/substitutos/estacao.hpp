// A stand-in station server for the client's tests: a real HTTP server on 127.0.0.1 that speaks the station
// protocol with a network key and a salt of the test's choosing. It answers the information document with its
// salt, opens each sealed request (a wrong key gets the plain 401 "Chave de rede inválida."), records the
// opened `Pedido` and seals the answer the test's function gives for it; the salt can be changed meanwhile.
//
//   EstacaoFalsa srv("chave-da-loja-12", [](const Pedido& p) { return json{{"ok", true}, {"dados", 1}}; });
//   srv.pedidos();   // every HTTP request, info documents included
//   srv.chamadas();  // the opened requests, in arrival order
//
// An answer is the reply object before its "id" is added; `Resposta` of servidores.hpp, when given by the
// raw function instead, is sent as it is.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/papel_rede.hpp"
#include "rede/protocolo.hpp"
#include "substitutos/servidores.hpp"

namespace vormali::teste {

class EstacaoFalsa {
  public:
    // The reply object (without "id") for an opened request, or raw bytes to send instead.
    using Resposta = std::variant<json, teste::Resposta>;
    using Responder = std::function<Resposta(const Pedido&, const Bytes& chave)>;

    EstacaoFalsa(std::string chave, Responder responder);

    uint16_t porta() const { return servidor_.porta(); }
    // A client's settings for this server: "cliente", 127.0.0.1, this port, the given key.
    Config config(const std::string& chave) const;
    void mudar_sal(std::string sal);
    // A reply to "/rede/info" without the salt (a server of the earlier, unsealed protocol).
    void sem_sal();
    std::vector<PedidoRecebido> pedidos() const { return servidor_.pedidos(); }
    std::vector<Pedido> chamadas() const;
    // The methods of the opened requests, in order.
    std::vector<std::string> metodos() const;

  private:
    teste::Resposta atender(const PedidoRecebido& p);

    std::string chave_;
    Responder responder_;
    mutable std::mutex m_;
    std::string sal_ = "AAECAwQFBgcICQoLDA0ODw==";  // GUARDED_BY(m_)
    bool sem_sal_ = false;                          // GUARDED_BY(m_)
    std::vector<Pedido> chamadas_;                  // GUARDED_BY(m_)
    // Derived once per salt: a derivation takes long enough on a loaded machine to outlast a client's short
    // read wait, which would then count a request not yet opened as a lost reply.
    std::map<std::string, Bytes> derivadas_;  // GUARDED_BY(m_)
    ServidorHttp servidor_;                   // last: its threads use the fields above
};

}  // namespace vormali::teste
