// The dispatcher: the session-lock check, the prefix routes, the exact names of the method table and the
// one method it answers itself (`auth.sessao`). It checks no permission: each body does that first.
#include "metodos/despachar.hpp"

#include <unordered_set>

#include "core/papel_rede.hpp"
#include "core/verificar_sessao.hpp"
#include "metodos/executar.hpp"
#include "metodos/tabela.hpp"
#include "rede/cliente.hpp"
#include "services/auth/login.hpp"
#include "services/configuracao/posto.hpp"

namespace vormali {

namespace {

// Methods a locked session, or one that must change its provisional password, still needs: the exempt
// names of every manifest, and the dispatcher's own `auth.sessao`.
bool isento(std::string_view metodo) {
    static const auto isentos = [] {
        std::unordered_set<std::string_view> r{"auth.sessao"};
        for (const Manifesto* m : manifestos())
            r.insert(m->isentos.begin(), m->isentos.end());
        return r;
    }();
    return isentos.contains(metodo);
}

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

// A locked session, or one that must change its provisional password, may call only the exempt names.
void verificar_bloqueio(Estado& e, std::string_view metodo) {
    if (isento(metodo)) return;
    if (auto s = bloqueio_sessao(e)) {
        if (s->bloqueada)
            throw erro_msg("A sessão está bloqueada. Introduza a sua senha ou PIN para continuar.");
        if (s->mudar_senha) throw erro_msg("Mude a sua senha provisória antes de continuar.");
    }
}

// The first prefix route the name falls under, when that route has a sub-dispatcher; none when it has none
// (the table serves the name) or no route takes it.
const RotaPrefixo* rota_de(std::string_view metodo) {
    for (const auto& rota : rotas_prefixo())
        if (metodo.starts_with(rota.prefixo)) return rota.despachante ? &rota : nullptr;
    return nullptr;
}

json despachar_verificado(Estado& e, std::string_view metodo, json params) {
    if (const RotaPrefixo* rota = rota_de(metodo))
        return rota->despachante(e, metodo.substr(rota->prefixo.size()), std::move(params));

    const auto& tabela = tabela_metodos();
    if (auto it = tabela.find(metodo); it != tabela.end()) return it->second(e, std::move(params));

    if (metodo == "auth.sessao")
        return valor_da_sessao(e, [](const Sessao* s) { return s ? sessao_json(*s) : json(nullptr); });

    throw erro_msg("Método desconhecido: " + std::string(metodo));
}

}  // namespace

json despachar(Estado& e, std::string_view metodo, json params) {
    verificar_bloqueio(e, metodo);
    return despachar_verificado(e, metodo, std::move(params));
}

Resposta despachar_resposta(Estado& e, std::string_view metodo, json params) {
    verificar_bloqueio(e, metodo);
    if (!rota_de(metodo)) {
        if (CorpoTexto texto = corpo_texto(metodo)) return {std::nullopt, texto(e, std::move(params))};
    }
    return {despachar_verificado(e, metodo, std::move(params)), {}};
}

namespace {

// A client station's call of a method its server runs, with the server's answer mirrored here.
json encaminhar(Estado& e, const Config& config, std::string_view metodo, const json& params) {
    const Posto posto = posto_atual(e);
    json resposta = encaminhar_chamada(e, config, metodo, params, posto.id, posto.descricao);
    espelhar(e, metodo, resposta);
    return resposta;
}

}  // namespace

json rotear_chamada(Estado& e, std::string_view metodo, json params) {
    const Config config = config_rede_actual(e);
    if (!e_posto_cliente(config) || lugar_metodo(metodo).local)
        return executar_com_auditoria(e, metodo, std::move(params));
    return encaminhar(e, config, metodo, params);
}

Resposta rotear_chamada_resposta(Estado& e, std::string_view metodo, json params) {
    const Config config = config_rede_actual(e);
    if (!e_posto_cliente(config) || lugar_metodo(metodo).local)
        return executar_resposta(e, metodo, std::move(params));
    return {encaminhar(e, config, metodo, params), {}};
}

}  // namespace vormali
