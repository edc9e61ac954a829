// The article read endpoints: the list with paging and change tracking, one article by id, one by a scanned
// code, and the photo as an image.
#include <limits>

#include "api/consulta.hpp"
#include "api/despacho.hpp"
#include "api/formas.hpp"
#include "api/leitura.hpp"
#include "api/pipeline.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "services/artigos/etiqueta.hpp"
#include "services/artigos/resolver.hpp"
#include "services/fotos/imagem.hpp"

namespace vormali {

namespace {

// The photo route's id: an optional sign and digits within 64 bits ("0" and negative numbers pass).
std::optional<int64_t> id_com_sinal(std::string_view s) {
    // Only one leading sign is taken, so "+-5" fails at the digit test and a lone "-" fails as
    // empty.
    bool negativo = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negativo = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // The largest magnitude allowed: 9223372036854775807, or one more for a negative number, since
    // the int64_t range reaches one further below zero.
    const uint64_t limite = uint64_t(std::numeric_limits<int64_t>::max()) + (negativo ? 1 : 0);
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = uint64_t(c - '0');
        // Tested before multiplying, so v never exceeds limite or wraps. For a positive number
        // with v = 922337203685477580, the digit 7 passes because (limite - 7) / 10 equals v,
        // while 8 gives 922337203685477579 and is refused.
        if (v > (limite - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    if (!negativo) return static_cast<int64_t>(v);
    // The magnitude of the minimum does not fit in a positive int64_t, so it cannot be cast and
    // then negated like the others.
    return v == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                  : -static_cast<int64_t>(v);
}

// The reading object of a GS1 element string that the resolver matched by its GTIN.
json leitura_gs1(const json& campos) {
    json r = {{"origem", "gs1"}, {"quantidade", 1}};
    // The fields are copied over the defaults, so a "quantidade" or "origem" among them replaces
    // the value set above.
    for (const auto& [nome, valor] : campos.items())
        r[nome] = valor;
    return r;
}

}  // namespace

// All parameters are read before the query, so a refused one ends the request without touching the
// database. Paging goes by id: the client passes the last id it saw as desde_id, and the strict
// "a.id > ?2" continues after it.
RespostaApi api_artigos_listar(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p) {
    const int64_t limite = parametro_limite(p);
    const auto alterado_desde = parametro_data(p, "alterado_desde");
    const auto inativos = parametro_booleano(p, "inativos");
    const int64_t armazem = parametro_armazem(p, chave.posto.armazem_id);
    const int64_t desde_id = parametro_inteiro(p, "desde_id").value_or(0);
    const auto q = parametro_consulta(p, "q");
    const auto familia_id = parametro_inteiro(p, "familia_id");
    // A client that follows changes also sees the articles that were deactivated.
    const bool com_inativos = inativos.value_or(alterado_desde.has_value());

    // Built once, on the first call, and reused. Numbered placeholders let one value serve several
    // tests, such as ?3 in the three LIKE conditions, and a null value switches its filter off.
    // The arguments of the query must follow these numbers.
    static const std::string sql =
        consulta_artigo_api() +
        " WHERE a.id > ?2 AND (?3 IS NULL OR a.descricao LIKE ?3 OR a.referencia LIKE ?3 OR "
        "IFNULL(a.codigo_barras, '') LIKE ?3) AND (?4 IS NULL OR a.familia_id = ?4) AND (?5 = 1 OR a.ativo = "
        "1) "
        "AND (?6 IS NULL OR a.alterado_em >= ?6) ORDER BY a.id LIMIT ?7";
    // One row beyond the page is requested, 51 for a limit of 50, so that the presence of a
    // further page can be seen without a count query.
    json linhas = e.pool->linhas(sql, armazem, desde_id, padrao_pesquisa(q), familia_id,
                                 int64_t(com_inativos ? 1 : 0), alterado_desde, limite + 1);
    return resposta_json(200, pagina_json(artigos_api_json(std::move(linhas), chave.permissoes), limite));
}

RespostaApi api_artigo_obter(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p,
                             const std::string& segmento_id) {
    const int64_t id = ler_id_caminho(segmento_id);
    const int64_t armazem = parametro_armazem(p, chave.posto.armazem_id);
    auto linha = ler_artigo_api(*e.pool, armazem, id);
    if (!linha)
        return resposta_erro(404, "nao_encontrado", "O artigo " + std::to_string(id) + " não existe.");
    return resposta_json(200, artigo_api_json(std::move(*linha), chave.permissoes));
}

RespostaApi api_artigo_por_codigo(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p,
                                  const std::string& codigo) {
    // The code is resolved before the warehouse parameter is read, so an unknown code gets its 404
    // whatever that parameter holds.
    const LeituraCodigo leitura = ler_etiqueta_gs1(codigo);
    const auto resolvido = resolver_codigo_artigo(*e.pool, leitura);
    if (!resolvido)
        return resposta_erro(404, "nao_encontrado", "Nenhum artigo activo com o código " + codigo + ".");
    const int64_t armazem = parametro_armazem(p, chave.posto.armazem_id);
    auto linha = ler_artigo_api(*e.pool, armazem, resolvido->artigo_id);
    // The resolver has just found this article, so a missing row means that the two queries
    // disagree. It is raised as a database error and not reported to the caller as an unknown
    // code.
    if (!linha)
        throw Erro::db("o artigo " + std::to_string(resolvido->artigo_id) +
                       " resolvido pelo código não se lê na consulta da API");
    json artigo = artigo_api_json(std::move(*linha), chave.permissoes);
    // The resolver's own detail takes precedence; the GS1 fields serve only when it gave none.
    // With neither, the article has no "leitura" member.
    if (resolvido->detalhe)
        artigo["leitura"] = *resolvido->detalhe;
    else if (leitura.gs1 && leitura.gs1->is_object())
        artigo["leitura"] = leitura_gs1(*leitura.gs1);
    return resposta_json(200, artigo);
}

RespostaApi api_artigo_foto(Estado& e, const std::string& segmento_id) {
    const auto id = id_com_sinal(segmento_id);
    if (!id) return resposta_erro(404, "nao_encontrado", "Artigo não encontrado.");
    std::optional<json> linha;
    // Database errors are caught here and answered through erro_interno, whereas the other article
    // handlers let them propagate.
    try {
        linha = e.pool->linha("SELECT imagem FROM artigo_fotos WHERE artigo_id = ?", *id);
    } catch (const Erro& erro) {
        return erro_interno(erro_texto(erro));
    }
    if (!linha) return resposta_erro(404, "nao_encontrado", "O artigo não tem fotografia.");
    // A reference into linha, which must stay alive and unchanged until the picture has been read.
    // A value that is not a string is passed on as an empty text.
    const json& imagem = (*linha)["imagem"];
    std::pair<std::string, std::vector<uint8_t>> lida;
    try {
        lida = imagem_valida(imagem.is_string() ? imagem.get_ref<const std::string&>() : std::string(),
                             std::numeric_limits<int64_t>::max());
    } catch (const Erro& erro) {
        // The stored picture is damaged: the caller gets the generic reply, the request log the reason.
        return erro_interno("fotografia do artigo " + std::to_string(*id) + ": " + erro_texto(erro));
    }
    RespostaApi r;
    r.estado = 200;
    // The query reads no stored type, so the Content-Type follows the one imagem_valida returned
    // with the bytes.
    r.tipo = lida.first == "image/png"    ? "image/png"
             : lida.first == "image/jpeg" ? "image/jpeg"
                                          : "image/webp";
    // The body is a byte container here: zero bytes are kept, and escrever_resposta takes its
    // length from size().
    r.corpo.assign(lida.second.begin(), lida.second.end());
    return r;
}

}  // namespace vormali
