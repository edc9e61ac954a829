// Client of the maker's web service.
#include "core/servico_web.hpp"

#include <cstdlib>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/texto.hpp"

namespace vormali {

// Sends requests to the service at a base address taken from the environment or the default.
// `servico_web_post` serializes the value, sends it, parses the reply and checks it for a refusal,
// turning the failure of each step into an error; `servico_web_get` hands back the response as
// received, so its caller must judge the status and the body.
std::string servico_web_base() {
    std::string base = kServicoWebOmissao;
    const char* v = std::getenv(kVariavelServicoWeb);
    if (v != nullptr && utf8_valido(v) && !aparar(v).empty()) base = v;
    // Keeps a path that starts with '/' from getting a double slash.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

json servico_web_post(const ConfigInternet& internet, std::string_view caminho, const json& valor) {
    std::string corpo;
    try {
        // Throws on a string that is not valid UTF-8.
        corpo = valor.dump();
    } catch (const json::exception& e) {
        throw Erro::json(e.what());
    }
    RespostaHttp r;
    try {
        r = pedido_post_json(internet, servico_web_base() + std::string(caminho), std::move(corpo));
    } catch (const Erro&) {
        throw erro_msg("Sem ligação ao serviço Vormali. Verifique a ligação à Internet e tente novamente.");
    } catch (const std::exception& e) {
        throw erro_msg(std::string("O pedido ao serviço Vormali não terminou: ") + e.what());
    }
    json resposta;
    try {
        resposta = json::parse(r.corpo);
    } catch (const json::exception&) {
        throw erro_msg("O serviço Vormali deu uma resposta inesperada (" + std::to_string(r.status) +
                       "). Tente mais tarde.");
    }
    // A 200 with "ok": false is a refusal too, while a reply without a boolean "ok" is judged by
    // its status alone.
    const bool recusado = r.status >= 400 || (resposta.is_object() && resposta.contains("ok") &&
                                              resposta["ok"].is_boolean() && !resposta["ok"].get<bool>());
    if (recusado) {
        if (resposta.is_object() && resposta.contains("erro") && resposta["erro"].is_string())
            throw erro_msg(resposta["erro"].get<std::string>());
        throw erro_msg("O serviço Vormali recusou o pedido.");
    }
    return resposta;
}

RespostaHttp servico_web_get(const ConfigInternet& internet, std::string_view caminho) {
    return pedido_get_json(internet, servico_web_base() + std::string(caminho));
}

}  // namespace vormali
