// The customer and supplier read endpoints, each under /clientes (side "C") and /fornecedores (side "F"): the
// list with paging and change tracking, one record, and the record's open documents. A record of type "A"
// belongs to both sides.
#include "api/consulta.hpp"
#include "api/despacho.hpp"
#include "api/formas.hpp"
#include "api/leitura.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"

namespace vormali {

RespostaApi api_entidades_listar(Estado& e, const PedidoApi& p, std::string_view lado) {
    const int64_t limite = parametro_limite(p);
    const auto alterado_desde = parametro_data(p, "alterado_desde");
    const auto inativos = parametro_booleano(p, "inativos");
    const int64_t desde_id = parametro_inteiro(p, "desde_id").value_or(0);
    const auto q = parametro_consulta(p, "q");
    const auto nif = parametro_consulta(p, "nif");
    const bool com_inativos = inativos.value_or(alterado_desde.has_value());

    static const std::string sql =
        consulta_entidade_api() +
        " WHERE e.id > ?1 AND (e.tipo = ?2 OR e.tipo = 'A') AND (?3 IS NULL OR e.nome LIKE ?3 OR e.nif LIKE "
        "?3 "
        "OR IFNULL(e.telefone, '') LIKE ?3 OR IFNULL(e.email, '') LIKE ?3) AND (?4 IS NULL OR e.nif = ?4) "
        "AND (?5 = 1 OR e.ativo = 1) AND (?6 IS NULL OR e.alterado_em >= ?6) ORDER BY e.id LIMIT ?7";
    json linhas = e.pool->linhas(sql, desde_id, lado, padrao_pesquisa(q), nif, int64_t(com_inativos ? 1 : 0),
                                 alterado_desde, limite + 1);
    return resposta_json(200, pagina_json(entidades_api_json(std::move(linhas)), limite));
}

RespostaApi api_entidade_obter(Estado& e, std::string_view lado, const std::string& segmento_id) {
    const int64_t id = ler_id_caminho(segmento_id);
    return resposta_json(200, entidade_api_json(*e.pool, id, lado));
}

RespostaApi api_entidade_pendentes(Estado& e, const ChaveAutenticada& chave, std::string_view lado,
                                   const std::string& segmento_id) {
    const int64_t id = ler_id_caminho(segmento_id);
    entidade_api_json(*e.pool, id, lado);  // refuses an id that is not a record of this side
    json dados = executar_com_contexto(contexto_da_chave(chave), e, "entidades.pendentes", json{{"id", id}});
    return resposta_json(200, json{{"dados", std::move(dados)}});
}

}  // namespace vormali
