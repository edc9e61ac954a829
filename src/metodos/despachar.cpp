// The dispatcher: the session-lock check, the prefix routes, the exact names of the method table and the
// one method it answers itself (`auth.sessao`). It checks no permission: each body does that first.
#include "metodos/despachar.hpp"

#include <unordered_set>

#include "metodos/executar.hpp"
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

}  // namespace

json despachar(Estado& e, std::string_view metodo, json params) {
    if (!isento(metodo)) {
        if (auto s = sessao_opcional(e)) {
            if (s->bloqueada)
                throw erro_msg("A sessão está bloqueada. Introduza a sua senha ou PIN para continuar.");
            if (s->mudar_senha) throw erro_msg("Mude a sua senha provisória antes de continuar.");
        }
    }

    for (const auto& rota : rotas_prefixo()) {
        if (metodo.starts_with(rota.prefixo)) {
            if (!rota.despachante) break;
            return rota.despachante(e, metodo.substr(rota.prefixo.size()), std::move(params));
        }
    }

    const auto& tabela = tabela_metodos();
    if (auto it = tabela.find(metodo); it != tabela.end()) return it->second(e, std::move(params));

    if (metodo == "auth.sessao") {
        auto s = sessao_opcional(e);
        return s ? sessao_json(*s) : json(nullptr);
    }

    throw erro_msg("Método desconhecido: " + std::string(metodo));
}

json encaminhar_chamada(Estado& e, std::string_view metodo, json params) {
    return executar_com_auditoria(e, metodo, std::move(params));
}

}  // namespace vormali
