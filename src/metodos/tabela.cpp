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
#include <unordered_set>

#include "core/ganchos.hpp"
#include "metodos/rotear.hpp"

namespace vormali {

// ---- the areas: one line each, and nothing else names them (an area comes and goes by its own line) ----
// Each line declares the area's manifest (`manifesto_<area>`, defined in the area's manifesto.cpp) and lists
// it, in this order.
// clang-format off
#define VORMALI_AREAS(AREA) \
    AREA(auditoria) \
    AREA(auth) \
    AREA(dois_passos) \
    AREA(utilizadores) \
    AREA(perfis) \
    AREA(empresa) \
    AREA(agt) \
    AREA(configuracao) \
    AREA(artigos) \
    AREA(fotos) \
    AREA(tabelas) \
    AREA(impressao) \
    AREA(documentos) \
    AREA(entidades) \
    AREA(promocoes) \
    AREA(fidelizacao) \
    AREA(tesouraria) \
    AREA(stock) \
    AREA(rh) \
    AREA(comissoes) \
    AREA(contas) \
    AREA(suspensos) \
    AREA(caixa) \
    AREA(importar) \
    AREA(sistema) \
    AREA(ficheiros) \
    AREA(integridade) \
    AREA(avencas) \
    AREA(escola) \
    AREA(relatorios) \
    AREA(quadro) \
    AREA(fe) \
    AREA(rede) \
    AREA(saft) \
    AREA(oficina) \
    AREA(gestao) \
    AREA(tv) \
    AREA(atualizacao) \
    AREA(ligacao) \
    AREA(webhooks) \
    AREA(partilha) \
    AREA(web) \
    AREA(assistente) \
    AREA(inteligencia) \
    AREA(api) \
    AREA(resumo_email) \
    /* one line per area, above this one */
// clang-format on

#define VORMALI_DECLARAR(area) extern const Manifesto manifesto_##area;
VORMALI_AREAS(VORMALI_DECLARAR)
#undef VORMALI_DECLARAR

namespace {

#define VORMALI_LISTAR(area) &manifesto_##area,
constexpr const Manifesto* kAreas[] = {VORMALI_AREAS(VORMALI_LISTAR)};
#undef VORMALI_LISTAR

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

CorpoTexto corpo_texto(std::string_view metodo) {
    static const auto textos = [] {
        std::unordered_map<std::string_view, CorpoTexto> t;
        for (const Manifesto* m : manifestos())
            for (const auto& linha : m->metodos)
                if (linha.texto) t.emplace(linha.nome, linha.texto);
        return t;
    }();
    auto it = textos.find(metodo);
    return it == textos.end() ? nullptr : it->second;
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

namespace {

// The names every area lists in one of its manifest's lists of methods.
std::unordered_set<std::string_view> declarados(std::span<const std::string_view> Manifesto::*lista) {
    std::unordered_set<std::string_view> r;
    for (const Manifesto* m : manifestos())
        r.insert((m->*lista).begin(), (m->*lista).end());
    return r;
}

}  // namespace

bool efeito_fora_da_base(std::string_view metodo) {
    static const auto nomes = declarados(&Manifesto::fora_da_base);
    return nomes.contains(metodo);
}

bool da_ficheiro_a_quem_pede(std::string_view metodo) {
    static const auto nomes = declarados(&Manifesto::ficheiro_para_quem_pede);
    return nomes.contains(metodo);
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
