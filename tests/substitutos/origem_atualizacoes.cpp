// The web update origin stand-in.
#include "substitutos/origem_atualizacoes.hpp"

namespace vormali::teste {

OrigemAtualizacoesTeste::OrigemAtualizacoesTeste(const AutoridadeTeste& ac) {
    servidor_ = std::make_unique<ServidorHttp>(
        [this](const PedidoRecebido& p) {
            std::lock_guard l(mutex_);
            // Recorded before the lookup, so paths answered 404 and requests other than GET also
            // appear in pedidos().
            pedidos_.push_back(p.alvo);
            auto it = ficheiros_.find(p.alvo);
            if (p.metodo != "GET" || it == ficheiros_.end()) return resposta_http(404, "Not Found");
            return resposta_http(200, it->second, {{"Content-Type", "application/octet-stream"}});
        },
        &ac);
}

OrigemAtualizacoesTeste::~OrigemAtualizacoesTeste() = default;

void OrigemAtualizacoesTeste::publicar(const std::string& caminho, std::string bytes) {
    std::lock_guard l(mutex_);
    // Under the handler's mutex: a reply carries either the old bytes or the new ones, never a
    // mixture, and later requests get the new.
    ficheiros_[caminho] = std::move(bytes);
}

std::string OrigemAtualizacoesTeste::url(std::string_view caminho) const {
    return servidor_->url(caminho);
}

std::vector<std::string> OrigemAtualizacoesTeste::pedidos() const {
    std::lock_guard l(mutex_);
    // A copy, so the caller can walk it while requests go on arriving.
    return pedidos_;
}

}  // namespace vormali::teste
