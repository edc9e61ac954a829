/*
 * Plays the station's side of the sealed protocol on a real HTTP server: a GET gets the salt,
 * while another method's body is opened with a key derived from the network key and the current
 * salt, recorded, handed to the test's function and answered under that same key. The server's
 * handler and the test share the salt, the derived keys and the recorded calls behind one mutex,
 * which is free while the test's function runs.
 */
#include "substitutos/estacao.hpp"

#include "core/pedido_json.hpp"

namespace vormali::teste {

EstacaoFalsa::EstacaoFalsa(std::string chave, Responder responder)
    : chave_(std::move(chave)),
      responder_(std::move(responder)),
      servidor_([this](const PedidoRecebido& p) { return atender(p); }) {
    // The server member already exists here, so a request can arrive first; it waits on the mutex
    // until the first key is stored.
    std::lock_guard l(m_);
    derivadas_[sal_] = derivar_chave_rede_sem_cache(chave_, sal_);
}

Config EstacaoFalsa::config(const std::string& chave) const {
    Config c;
    c.modo = "cliente";
    c.servidor = "127.0.0.1";
    c.porta = porta();
    c.chave = chave;
    return c;
}

void EstacaoFalsa::mudar_sal(std::string sal) {
    std::lock_guard l(m_);
    sal_ = std::move(sal);
}

void EstacaoFalsa::sem_sal() {
    std::lock_guard l(m_);
    sem_sal_ = true;
}

std::vector<Pedido> EstacaoFalsa::chamadas() const {
    std::lock_guard l(m_);
    return chamadas_;
}

std::vector<std::string> EstacaoFalsa::metodos() const {
    std::vector<std::string> r;
    for (const Pedido& p : chamadas())
        r.push_back(p.metodo);
    return r;
}

teste::Resposta EstacaoFalsa::atender(const PedidoRecebido& p) {
    std::string sal;
    {
        std::lock_guard l(m_);
        if (p.metodo == "GET")
            return resposta_json(200,
                                 sem_sal_ ? json{{"protocolo", 1}} : json{{"protocolo", 2}, {"sal", sal_}});
        // One copy serves the whole request, so a mudar_sal() meanwhile can't pair the key of one
        // salt with another.
        sal = sal_;
    }
    Bytes chave;
    {
        std::lock_guard l(m_);
        if (auto it = derivadas_.find(sal); it != derivadas_.end()) chave = it->second;
    }
    if (chave.empty()) {
        chave = derivar_chave_rede_sem_cache(chave_, sal);
        std::lock_guard l(m_);
        derivadas_[sal] = chave;
    }
    auto claro = abrir_envelope(chave, rotulo_pedido, ler_json_pedido(p.corpo));
    if (!claro) return resposta_json(401, {{"ok", false}, {"erro", "Chave de rede inválida."}});
    Pedido pedido = ler_pedido(*claro);
    {
        std::lock_guard l(m_);
        chamadas_.push_back(pedido);
    }
    Resposta r = responder_(pedido, chave);
    if (auto* bruta = std::get_if<teste::Resposta>(&r)) return *bruta;
    json resposta = std::get<json>(r);
    resposta["id"] = pedido.id;
    return resposta_json(200, selar_envelope(chave, rotulo_resposta, resposta.dump()));
}

}  // namespace vormali::teste
