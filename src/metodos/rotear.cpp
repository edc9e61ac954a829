// The routing step of a call from this station's own window or console: on a client station a method its
// area does not keep here goes to the server, whose answer is mirrored here; everything else runs here
// through the audited method layer.
#include "metodos/rotear.hpp"

#include <unordered_set>

#include "core/erro.hpp"
#include "core/papel_rede.hpp"
#include "metodos/executar.hpp"
#include "metodos/tabela.hpp"
#include "rede/cliente.hpp"
#include "rede/desfechos.hpp"
#include "services/auth/login.hpp"
#include "services/configuracao/posto.hpp"

namespace vormali {

namespace {

// The methods whose forwarded answer is the caller's session, as their areas declare them.
bool metodo_de_sessao(std::string_view metodo) {
    static const auto sessao = [] {
        std::unordered_set<std::string_view> r;
        for (const Manifesto* m : manifestos())
            r.insert(m->sessao.begin(), m->sessao.end());
        return r;
    }();
    return sessao.contains(metodo);
}

// The answer of a forwarded call, mirrored into this station's session and station.
void espelhar(Estado& e, std::string_view metodo, const json& resposta) {
    if (metodo_de_sessao(metodo)) definir_sessao(e, ler_sessao(resposta));
    if (metodo == "auth.logout") definir_sessao(e, std::nullopt);

    if (metodo == "posto.selecionar" && resposta.is_object()) {
        auto it = resposta.find("id");
        if (auto id = it == resposta.end() ? std::nullopt : inteiro_64(*it)) {
            Posto p = posto_atual(e);
            p.id = *id;
            definir_posto(e, p);
            try {
                gravar_posto_json(e.pasta_dados, p.id);
            } catch (const Erro&) {
                // The station is changed in memory all the same; the file is written at the next choice.
            }
        }
    }
    if (metodo == "posto.selecionar" || metodo == "posto.guardar" || metodo == "auth.login") {
        try {
            posto_obter_local(e);
        } catch (const Erro&) {
            // The server answered: its answer stands even when the refresh fails.
        }
    }
}

// A file the server made for this station's call is fetched, as the browser page fetches it, and written in
// this station's own exports folder, which the reply then names: it is here that it was asked for. A file
// that cannot be brought is the call's error, with the server's reason.
void trazer_ficheiro(Estado& e, const Config& config, json& resposta) {
    if (!resposta.is_object()) return;
    auto it = resposta.find("ficheiro");
    if (it == resposta.end() || !it->is_string()) return;
    const Posto posto = posto_atual(e);
    const json f = encaminhar_chamada(e, config, "ficheiros.descarregar", json{{"ficheiro", *it}}, posto.id,
                                      posto.descricao);
    auto nome = f.is_object() ? f.find("nome") : f.end();
    auto base64 = f.is_object() ? f.find("base64") : f.end();
    if (nome == f.end() || !nome->is_string() || base64 == f.end() || !base64->is_string())
        throw erro_msg("Resposta do servidor ilegível.");
    const json gravado =
        executar_com_auditoria(e, "sistema.exportarBinario", json{{"nome", *nome}, {"base64", *base64}});
    *it = gravado.at("ficheiro");
}

// A client station's call of a method its server runs, with the server's answer mirrored here.
json encaminhar(Estado& e, const Config& config, std::string_view metodo, const json& params,
                const std::optional<std::string>& chave = std::nullopt) {
    const Posto posto = posto_atual(e);
    json resposta;
    try {
        resposta = encaminhar_chamada(e, config, metodo, params, posto.id, posto.descricao, chave);
    } catch (const Erro&) {
        // A lock holds here whatever the server answered, or if it did not answer: the methods this station
        // runs itself must not go on under the session that was being locked (a resume unlocks it).
        if (metodo == "auth.bloquear") {
            if (auto s = sessao_opcional(e)) {
                s->bloqueada = true;
                definir_sessao(e, *s);
            }
        }
        throw;
    }
    espelhar(e, metodo, resposta);
    if (da_ficheiro_a_quem_pede(metodo)) trazer_ficheiro(e, config, resposta);
    return resposta;
}

}  // namespace

json rotear_chamada(Estado& e, std::string_view metodo, json params) {
    const Config config = config_rede_actual(e);
    if (!e_posto_cliente(config) || lugar_metodo(metodo).local)
        return executar_com_auditoria(e, metodo, std::move(params));
    return encaminhar(e, config, metodo, params);
}

Resposta rotear_chamada_resposta(Estado& e, std::string_view metodo, json params,
                                 const std::optional<std::string>& chave) {
    const Config config = config_rede_actual(e);
    if (!e_posto_cliente(config) || lugar_metodo(metodo).local) {
        // No copy of a call of this station's own window can be running when the window asks: the window
        // and the calls it made live and end with this program.
        if (metodo == kMetodoDesfecho) {
            const PedidoDesfecho alvo = ler_pedido_desfecho(params);
            return {resposta_desfecho(desfecho_sem_executar(e, alvo.id, "local", alvo.metodo)), {}};
        }
        if (chave) return executar_resposta_sob_chave(e, metodo, std::move(params), *chave);
        return executar_resposta(e, metodo, std::move(params));
    }
    return {encaminhar(e, config, metodo, params, chave), {}};
}

}  // namespace vormali
