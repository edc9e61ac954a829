// The request pipeline.
#include "api/pipeline.hpp"

#include "api/openapi.hpp"
#include "api/rotas.hpp"
#include "core/erro.hpp"

namespace vormali {

namespace {

constexpr std::string_view kPrefixo = "/api/v1";

}  // namespace

ResultadoPipeline processar_pedido_api(Estado& e, const PedidoApi& p, const EnderecoIp& cliente) {
    (void)e;
    (void)cliente;
    ResultadoPipeline r;
    // 1. Prefix.
    std::string_view caminho = p.caminho;
    if (caminho.substr(0, kPrefixo.size()) != kPrefixo ||
        (caminho.size() > kPrefixo.size() && caminho[kPrefixo.size()] != '/')) {
        r.resposta = resposta_erro(404, "nao_encontrado", "Caminho desconhecido. A API está em /api/v1.");
        return r;
    }
    // 2. Segments.
    const auto segmentos = segmentos_caminho(caminho.substr(kPrefixo.size()));
    // 3. Open routes.
    if (p.metodo == "GET" && segmentos.size() == 1) {
        if (segmentos[0] == "openapi.json") {
            r.resposta.estado = 200;
            r.resposta.tipo = "application/json; charset=utf-8";
            r.resposta.corpo = std::string(documento_openapi());
            return r;
        }
        if (segmentos[0] == "saude") {
            r.resposta = resposta_json(200, json{{"api", "v1"}, {"ok", true}});
            return r;
        }
    }
    // 4. Route path.
    if (!rota_do_caminho(segmentos)) {
        r.resposta =
            resposta_erro(404, "nao_encontrado", "Rota desconhecida: " + p.metodo + " " + p.caminho + ".");
        return r;
    }
    // Every other route needs a key.
    r.resposta =
        resposta_erro(401, "nao_autenticado",
                      "Falta a chave de API: envie «Authorization: Bearer qx_…» ou «X-API-Key: qx_…».");
    acrescentar_cabecalho(r.resposta, "WWW-Authenticate", "Bearer realm=\"Vormali\"");
    return r;
}

}  // namespace vormali
