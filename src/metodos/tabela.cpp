// The central list of the areas: one line per area, naming its manifest (core/manifesto.hpp). Everything an
// area declares is read from these manifests: the method table, the prefix routes, the audited methods, the
// names a locked session may still call, where methods run, the audit's labels and secrets, the permission
// codes areas add, the hooks and the periodic tasks. A name whose body is not built yet is
// simply absent and answers "Método desconhecido: " + the name. `auth.sessao` is answered by the dispatcher
// itself and has no row.
#include "metodos/tabela.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/ganchos.hpp"
#include "metodos/despachar.hpp"

#include "agt/manifesto.hpp"
#include "auditoria/manifesto.hpp"
#include "services/api/manifesto.hpp"
#include "services/artigos/manifesto.hpp"
#include "services/assistente/manifesto.hpp"
#include "services/atualizacao/manifesto.hpp"
#include "services/auth/manifesto.hpp"
#include "services/avencas/manifesto.hpp"
#include "services/caixa/manifesto.hpp"
#include "services/comissoes/manifesto.hpp"
#include "services/configuracao/manifesto.hpp"
#include "services/contas/manifesto.hpp"
#include "services/documentos/manifesto.hpp"
#include "services/dois_passos/manifesto.hpp"
#include "services/empresa/manifesto.hpp"
#include "services/entidades/manifesto.hpp"
#include "services/escola/manifesto.hpp"
#include "services/fe/manifesto.hpp"
#include "services/ficheiros/manifesto.hpp"
#include "services/fidelizacao/manifesto.hpp"
#include "services/gestao/manifesto.hpp"
#include "services/importar/manifesto.hpp"
#include "services/impressao/manifesto.hpp"
#include "services/integridade/manifesto.hpp"
#include "services/inteligencia/manifesto.hpp"
#include "services/ligacao/manifesto.hpp"
#include "services/oficina/manifesto.hpp"
#include "services/partilha/manifesto.hpp"
#include "services/perfis/manifesto.hpp"
#include "services/promocoes/manifesto.hpp"
#include "services/quadro/manifesto.hpp"
#include "services/rede/manifesto.hpp"
#include "services/relatorios/manifesto.hpp"
#include "services/resumo_email/manifesto.hpp"
#include "services/rh/manifesto.hpp"
#include "services/saft/manifesto.hpp"
#include "services/sistema/manifesto.hpp"
#include "services/stock/manifesto.hpp"
#include "services/suspensos/manifesto.hpp"
#include "services/tesouraria/manifesto.hpp"
#include "services/tv/manifesto.hpp"
#include "services/utilizadores/manifesto.hpp"
#include "services/web/manifesto.hpp"
#include "services/webhooks/manifesto.hpp"

namespace vormali {

namespace {

// ---- the areas: one line each (kept so by hand: an area comes and goes by its own line) ----
// clang-format off
constexpr const Manifesto* kAreas[] = {
    &manifesto_auditoria,
    &manifesto_auth,
    &manifesto_dois_passos,
    &manifesto_utilizadores,
    &manifesto_perfis,
    &manifesto_empresa,
    &manifesto_agt,
    &manifesto_configuracao,
    &manifesto_artigos,
    &manifesto_impressao,
    &manifesto_documentos,
    &manifesto_entidades,
    &manifesto_promocoes,
    &manifesto_fidelizacao,
    &manifesto_tesouraria,
    &manifesto_stock,
    &manifesto_rh,
    &manifesto_comissoes,
    &manifesto_contas,
    &manifesto_suspensos,
    &manifesto_caixa,
    &manifesto_importar,
    &manifesto_sistema,
    &manifesto_ficheiros,
    &manifesto_integridade,
    &manifesto_avencas,
    &manifesto_escola,
    &manifesto_relatorios,
    &manifesto_quadro,
    &manifesto_fe,
    &manifesto_rede,
    &manifesto_saft,
    &manifesto_oficina,
    &manifesto_gestao,
    &manifesto_tv,
    &manifesto_atualizacao,
    &manifesto_ligacao,
    &manifesto_webhooks,
    &manifesto_partilha,
    &manifesto_web,
    &manifesto_assistente,
    &manifesto_inteligencia,
    &manifesto_api,
    &manifesto_resumo_email,
};
// clang-format on

}  // namespace

std::span<const Manifesto* const> manifestos() {
    return kAreas;
}

const std::unordered_map<std::string_view, Corpo>& tabela_metodos() {
    static const auto tabela = [] {
        std::unordered_map<std::string_view, Corpo> t;
        for (const Manifesto* m : manifestos())
            for (const auto& linha : m->metodos)
                if (linha.corpo && !t.emplace(linha.nome, linha.corpo).second)
                    throw std::logic_error("método registado duas vezes: " + std::string(linha.nome));
        return t;
    }();
    return tabela;
}

const std::vector<RotaPrefixo>& rotas_prefixo() {
    static const auto rotas = [] {
        std::vector<RotaPrefixo> r;
        for (const Manifesto* m : manifestos())
            if (!m->rota.prefixo.empty()) r.push_back(m->rota);
        return r;
    }();
    return rotas;
}

namespace {

const std::unordered_map<std::string_view, Lugar>& lugares() {
    static const auto l = [] {
        std::unordered_map<std::string_view, Lugar> r;
        for (const Manifesto* m : manifestos())
            for (const auto& linha : m->metodos)
                r.emplace(linha.nome, linha.lugar);
        return r;
    }();
    return l;
}

}  // namespace

Lugar lugar_metodo(std::string_view metodo) {
    const auto& l = lugares();
    auto it = l.find(metodo);
    return it == l.end() ? Lugar{} : it->second;
}

const std::vector<std::string_view>& metodos_recusados_no_navegador() {
    static const auto r = [] {
        std::vector<std::string_view> v;
        for (const auto& [nome, lugar] : lugares())
            if (lugar.recusado_no_navegador) v.push_back(nome);
        std::sort(v.begin(), v.end());
        return v;
    }();
    return r;
}

void instalar_ganchos(Ganchos& g) {
    for (const Manifesto* m : manifestos())
        if (m->ganchos) m->ganchos(g);
    g.rotear_chamada = [](Estado& e, std::string_view metodo, json params) {
        return rotear_chamada(e, metodo, std::move(params));
    };
}

}  // namespace vormali
