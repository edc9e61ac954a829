// The route table.
#include "api/rotas.hpp"

#include "api/consulta.hpp"

namespace vormali {

namespace {

// Order matters, because rota_do_caminho takes the first match. "/artigos/codigo/foto" fits both
// "/artigos/codigo/{codigo}" and "/artigos/{id}/foto"; the former wins because it stands first.
constexpr RotaApi kRotas[] = {
    {"GET", "/saude", false, ""},
    {"GET", "/openapi.json", false, ""},
    {"GET", "/", true, ""},
    {"GET", "/tabelas", true, ""},
    {"GET", "/artigos", true, "api.artigos"},
    {"POST", "/artigos", true, "artigos.criar"},
    {"GET", "/artigos/codigo/{codigo}", true, "api.artigos"},
    {"GET", "/artigos/{id}", true, "api.artigos"},
    {"GET", "/artigos/{id}/foto", true, "api.artigos"},
    {"PUT", "/artigos/{id}", true, "artigos.editar"},
    {"PATCH", "/artigos/{id}", true, "artigos.editar"},
    {"GET", "/stock", true, "api.stock"},
    {"GET", "/stock/movimentos", true, "api.stock"},
    {"GET", "/clientes", true, "api.entidades"},
    {"POST", "/clientes", true, "clientes"},
    {"GET", "/clientes/{id}", true, "api.entidades"},
    {"PUT", "/clientes/{id}", true, "clientes"},
    {"PATCH", "/clientes/{id}", true, "clientes"},
    {"GET", "/clientes/{id}/pendentes", true, "api.entidades"},
    {"GET", "/fornecedores", true, "api.entidades"},
    {"POST", "/fornecedores", true, "fornecedores"},
    {"GET", "/fornecedores/{id}", true, "api.entidades"},
    {"PUT", "/fornecedores/{id}", true, "fornecedores"},
    {"PATCH", "/fornecedores/{id}", true, "fornecedores"},
    {"GET", "/fornecedores/{id}/pendentes", true, "api.entidades"},
    {"GET", "/documentos", true, "api.documentos"},
    {"POST", "/documentos", true, ""},
    {"GET", "/documentos/{id}", true, "api.documentos"},
    {"POST", "/documentos/{id}/anular", true, "documentos.anular"},
    {"GET", "/relatorios/vendas", true, "relatorios.ver"},
    {"GET", "/relatorios/sintese", true, "relatorios.ver"},
    {"GET", "/relatorios/stock", true, "relatorios.ver"},
    {"GET", "/saft", true, "sistema.saft"},
};

// The pieces are views into caminho, so the caller's text must outlive them. "/artigos//7/" gives
// "artigos" and "7"; "/" gives no pieces.
std::vector<std::string_view> pedacos(std::string_view caminho) {
    std::vector<std::string_view> r;
    while (!caminho.empty()) {
        size_t b = caminho.find('/');
        std::string_view p = caminho.substr(0, b);
        if (!p.empty()) r.push_back(p);
        if (b == std::string_view::npos) break;
        caminho.remove_prefix(b + 1);
    }
    return r;
}

}  // namespace

std::span<const RotaApi> rotas_api() {
    return kRotas;
}

// The cut comes before the decoding, so an encoded slash cannot add a segment: "a%2Fb" stays one
// segment, "a/b".
std::vector<std::string> segmentos_caminho(std::string_view resto) {
    std::vector<std::string> r;
    for (std::string_view p : pedacos(resto))
        r.push_back(descodificar_percentagem(p, false));
    return r;
}

// Expects segments that are already decoded. The route "/" has no pieces and so matches an empty
// list.
bool caminho_corresponde(const std::vector<std::string>& segmentos, std::string_view caminho_rota) {
    const auto rota = pedacos(caminho_rota);
    if (rota.size() != segmentos.size()) return false;
    for (size_t i = 0; i < rota.size(); ++i) {
        // A placeholder accepts whatever text stands there: "/artigos/abc" matches
        // "/artigos/{id}", and checking that the id is a number is left to later code.
        const bool marcador = rota[i].size() >= 2 && rota[i].front() == '{' && rota[i].back() == '}';
        if (!marcador && rota[i] != segmentos[i]) return false;
    }
    return true;
}

// Answers whether a path exists, not which route serves the request. For a PUT of "/artigos/7" it
// returns the GET row, whose method and permission do not apply. The pointer is into constant data
// and stays valid.
const RotaApi* rota_do_caminho(const std::vector<std::string>& segmentos) {
    for (const RotaApi& r : kRotas)
        if (caminho_corresponde(segmentos, r.caminho)) return &r;
    return nullptr;
}

}  // namespace vormali
