// The document read endpoints: the paged list with its filters and, on request, the lines and payments of
// every document of the page (three queries a page), and one document in full through "documentos.obter".
//
// A key acting for a user tied to a store reads as that user does: the list shows that store's documents and
// those without a store, and "documentos.obter" refuses another store's document.
#include <map>

#include "api/consulta.hpp"
#include "api/despacho.hpp"
#include "api/formas.hpp"
#include "api/leitura.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "metodos/executar.hpp"
#include "services/documentos/loja.hpp"

namespace vormali {

namespace {

// Upper case ASCII; the codes compared here are ASCII.
std::string maiusculas(std::string texto) {
    // The parameter is a copy, so the caller's text stays as it was.
    for (char& c : texto)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return texto;
}

std::optional<std::string> maiusculas(const std::optional<std::string>& texto) {
    // An absent filter stays absent and is bound as null, which the query reads as no restriction.
    if (!texto) return std::nullopt;
    return maiusculas(*texto);
}

// The integer `id` members of a list of objects, in order.
std::vector<int64_t> ids_dos_objectos(const json& objectos) {
    std::vector<int64_t> r;
    // Entries without an integer id are passed over, so the result may be shorter than the list.
    for (const json& o : objectos)
        if (o.is_object())
            if (auto it = o.find("id"); it != o.end() && it->is_number_integer())
                r.push_back(it->get<int64_t>());
    return r;
}

// The list's query; the store condition is the documents service's own rule.
const std::string& sql_documentos() {
    // Commas around both the list and the code make the type test match whole codes: "FT,FR"
    // becomes ",FT,FR,", which contains ",FT," but not ",F,". The placeholder numbers, not their
    // place in the text, decide which argument each gets: ?9 is the limit although it stands last.
    static const std::string sql =
        "SELECT d.id, d.numero_doc, d.tipo_codigo, t.descricao AS tipo_descricao, t.grupo, d.serie, "
        "d.numero, "
        "d.data_emissao, d.data_hora, d.data_vencimento, d.entidade_id, d.entidade_nome, d.entidade_nif, "
        "d.total_bruto, d.total_desconto, d.total_liquido, d.total_iva, d.total_retencao, d.total, "
        "d.valor_pendente, "
        "d.estado, d.motivo_anulacao, d.hash_controlo, d.doc_origem_id, d.referencia, d.observacoes, "
        "d.moeda, "
        "d.cambio, d.posto_id, d.armazem_id, d.vendedor_id, d.api_chave_id, d.origem, d.importado, "
        "COALESCE(u.nome, 'Utilizador ' || d.utilizador_id) AS utilizador FROM documentos d "
        "JOIN tipos_documento t ON t.codigo = d.tipo_codigo LEFT JOIN utilizadores u ON u.id = "
        "d.utilizador_id "
        "WHERE d.id > ?1 AND (?2 IS NULL OR instr(',' || ?2 || ',', ',' || d.tipo_codigo || ',') > 0) "
        "AND (?3 IS NULL OR t.grupo = ?3) AND (?4 IS NULL OR d.data_emissao >= ?4) "
        "AND (?5 IS NULL OR d.data_emissao <= ?5) AND (?6 IS NULL OR d.entidade_id = ?6) "
        "AND (?7 IS NULL OR d.estado = ?7) AND (?8 IS NULL OR d.api_chave_id = ?8) "
        "AND (?10 IS NULL OR d.referencia = ?10) AND (?11 IS NULL OR d.posto_id = ?11) "
        "AND (?12 IS NULL OR d.armazem_id = ?12) AND " +
        condicao_loja_sql("d.armazem_id", "?13") + " ORDER BY d.id LIMIT ?9";
    return sql;
}

}  // namespace

// Reads the filters, fetches the page, attaches lines and payments if asked for, and only then
// shapes the page and removes costs. An added filter needs its own placeholder in sql_documentos
// and an argument at the same position below.
RespostaApi api_documentos_listar(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p) {
    const int64_t limite = parametro_limite(p);
    std::optional<std::string> tipo = parametro_consulta(p, "tipo");
    // Blanks are removed because the query compares codes between commas exactly: "ft, fr" becomes
    // "FT,FR", whereas " FR" with its blank would match nothing.
    if (tipo) {
        std::string sem_espacos;
        for (char c : *tipo)
            if (c != ' ') sem_espacos += c;
        tipo = maiusculas(sem_espacos);
    }
    const int64_t desde_id = parametro_inteiro(p, "desde_id").value_or(0);
    const auto grupo = maiusculas(parametro_consulta(p, "grupo"));
    const auto de = parametro_data(p, "de");
    const auto ate = parametro_data(p, "ate");
    const auto entidade_id = parametro_inteiro(p, "entidade_id");
    const auto estado = maiusculas(parametro_consulta(p, "estado"));
    const bool desta_chave = parametro_booleano(p, "desta_chave").value_or(false);
    const auto referencia = parametro_consulta(p, "referencia");
    const auto posto_id = parametro_inteiro(p, "posto_id");
    const auto armazem_id = parametro_inteiro(p, "armazem_id");

    // Arguments are listed in placeholder order, so limite + 1 is ninth and the store of the
    // session thirteenth. Without desta_chave the eighth is null and documents of every key pass.
    // The dates are cut to the day, and both bounds are inclusive.
    json docs =
        e.pool->linhas(sql_documentos(), desde_id, tipo, grupo, so_data(de), so_data(ate), entidade_id,
                       estado, desta_chave ? std::optional<int64_t>(chave.chave_id) : std::nullopt,
                       limite + 1, referencia, posto_id, armazem_id, chave.sessao.armazem_id);

    // An empty page skips both extra queries, which would otherwise have no ids for their IN
    // lists.
    if (parametro_booleano(p, "linhas").value_or(false) && !docs.empty()) {
        // The ids went through int64_t, so the text joined into the SQL can hold only digits,
        // minus signs and commas.
        const std::string ids = ids_em_texto(ids_dos_objectos(docs));
        std::map<int64_t, json> linhas, pagamentos;
        for (json& l : e.pool->linhas(
                 "SELECT documento_id, linha, artigo_id, referencia, descricao, quantidade, unidade, "
                 "preco_unitario, desconto_pct, valor_desconto, taxa_iva_pct, motivo_isencao, "
                 "valor_liquido, valor_iva, total, lote, validade, custo FROM documento_linhas "
                 "WHERE documento_id IN (" +
                 ids + ") ORDER BY documento_id, linha")) {
            // The map creates a null entry the first time a document appears, and the next line
            // makes it an array. The document id has to be read before the row is moved into the
            // list.
            json& lista = linhas[l["documento_id"].get<int64_t>()];
            if (lista.is_null()) lista = json::array();
            lista.push_back(std::move(l));
        }
        for (json& pg : e.pool->linhas("SELECT documento_id, modo_codigo, valor FROM documento_pagamentos "
                                       "WHERE documento_id IN (" +
                                       ids + ") ORDER BY id")) {
            json& lista = pagamentos[pg["documento_id"].get<int64_t>()];
            if (lista.is_null()) lista = json::array();
            // Only these two members are copied; documento_id served just to group the payments,
            // while the lines keep theirs.
            lista.push_back({{"modo_codigo", pg["modo_codigo"]}, {"valor", pg["valor"]}});
        }
        for (json& d : docs) {
            const json& id = d["id"];
            // Moves the list out of the map instead of copying it, so each document can take its
            // list only once. A document without rows gets an empty array, so both members are
            // present whenever lines were requested.
            auto levar = [&](std::map<int64_t, json>& mapa) {
                if (!id.is_number_integer()) return json::array();
                auto it = mapa.find(id.get<int64_t>());
                return it == mapa.end() ? json::array() : std::move(it->second);
            };
            d["linhas"] = levar(linhas);
            d["pagamentos"] = levar(pagamentos);
        }
    }
    json pagina = pagina_json(std::move(docs), limite);
    // Must come after the lines are attached, since they carry "custo" as well; done earlier, the
    // costs of the lines would reach a key that may not see them.
    if (!ve_custos(chave.permissoes)) retirar_custos(pagina);
    return resposta_json(200, pagina);
}

// The method runs under the context built from the key, which is how the store rule applies here
// without a check of its own. The key's permissions are then passed to documento_api_json to shape
// the reply.
RespostaApi api_documento_obter(Estado& e, const ChaveAutenticada& chave, const std::string& segmento_id) {
    const int64_t id = ler_id_caminho(segmento_id);
    const json valor =
        executar_com_contexto(contexto_da_chave(chave), e, "documentos.obter", json{{"id", id}});
    return resposta_json(200, documento_api_json(valor, chave.permissoes));
}

}  // namespace vormali
