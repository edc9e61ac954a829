// The choice of a read handler and the small helpers the read handlers share.
#include "api/leitura.hpp"

namespace vormali {

// Picks the handler for a GET route and gives the read handlers small conversions for search
// patterns, id lists and dates. The dispatcher compares the route template, not the received path,
// and hands over path segments by position, so the segments must belong to that template. An empty
// result leaves the request to the caller.
std::optional<std::string> padrao_pesquisa(const std::optional<std::string>& q) {
    if (!q) return std::nullopt;
    return "%" + *q + "%";
}

std::string ids_em_texto(const std::vector<int64_t>& ids) {
    std::string r;
    for (int64_t id : ids) {
        if (!r.empty()) r += ',';
        r += std::to_string(id);
    }
    return r;
}

std::optional<std::string> so_data(const std::optional<std::string>& texto) {
    if (!texto) return std::nullopt;
    // "2024-05-31T10:20:00" becomes "2024-05-31"; a shorter text comes back whole.
    return texto->substr(0, 10);
}

std::optional<RespostaApi> atender_leitura_api(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p,
                                               std::string_view rota, const std::vector<std::string>& s) {
    if (p.metodo != "GET") return std::nullopt;
    if (rota == "/artigos") return api_artigos_listar(e, chave, p);
    // Segments count from zero and include the fixed words: for "/artigos/7" s[1] is "7", while
    // the code route needs s[2].
    if (rota == "/artigos/{id}") return api_artigo_obter(e, chave, p, s[1]);
    if (rota == "/artigos/codigo/{codigo}") return api_artigo_por_codigo(e, chave, p, s[2]);
    if (rota == "/artigos/{id}/foto") return api_artigo_foto(e, s[1]);
    if (rota == "/stock") return api_stock_listar(e, chave, p);
    if (rota == "/stock/movimentos") return api_stock_movimentos(e, chave, p);
    // Customers and suppliers share their handlers, told apart by lado: "/fornecedores/{id}"
    // matches on the second pass and calls api_entidade_obter with "F".
    for (const auto& [nome, lado] : {std::pair{"clientes", "C"}, std::pair{"fornecedores", "F"}}) {
        const std::string base = std::string("/") + nome;
        if (rota == base) return api_entidades_listar(e, p, lado);
        if (rota == base + "/{id}") return api_entidade_obter(e, lado, s[1]);
        if (rota == base + "/{id}/pendentes") return api_entidade_pendentes(e, chave, lado, s[1]);
    }
    if (rota == "/documentos") return api_documentos_listar(e, chave, p);
    if (rota == "/documentos/{id}") return api_documento_obter(e, chave, s[1]);
    if (rota == "/relatorios/vendas") return api_relatorio_vendas(e, chave, p);
    if (rota == "/relatorios/sintese") return api_relatorio_sintese(e, chave, p);
    if (rota == "/relatorios/stock") return api_relatorio_stock(e, chave, p);
    if (rota == "/saft") return api_saft(e, chave, p);
    return std::nullopt;
}

}  // namespace vormali
