// The dispatcher: the session-lock check, the prefix routes, the exact names of the method table and the
// one method it answers itself (`auth.sessao`). It checks no permission: each body does that first.
#include "metodos/despachar.hpp"

#include <unordered_set>

#include "core/verificar_sessao.hpp"
#include "metodos/tabela.hpp"
#include "services/auth/login.hpp"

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

}  // namespace vormali
