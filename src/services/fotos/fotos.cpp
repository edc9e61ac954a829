// The photo methods.
#include "services/fotos/fotos.hpp"

#include <algorithm>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "services/fotos/imagem.hpp"

namespace vormali {

namespace {

// Bounds the placeholders of one query and the size of one reply; ids beyond it are ignored, not
// refused.
constexpr size_t kMaxMiniaturas = 300;

// Marks the article changed, in the form its `alterado_em` always holds.
void marcar_alterado(Conexao& c, int64_t artigo_id) {
    // Callers pass their transaction's connection, so this change is kept or lost with the
    // photo's.
    c.executar(
        "UPDATE artigos SET alterado_em = strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime') WHERE id = ?",
        artigo_id);
}

}  // namespace

json fotos_obter(Estado& e, const FotoIdIn& in) {
    sessao_atual(e);
    auto imagem =
        e.pool->valor<std::string>("SELECT imagem FROM artigo_fotos WHERE artigo_id = ?", in.artigo_id);
    return json{{"imagem", imagem ? json(*imagem) : json(nullptr)}};
}

json fotos_guardar(Estado& e, const FotoGuardarIn& in) {
    exigir_permissao(e, "artigos.editar");
    // Only the exception matters here: the decoded bytes are discarded and the data URL is stored
    // as received. Both checks run before the transaction starts, so decoding does not prolong it.
    imagem_valida(in.miniatura, kLimiteMiniatura, kLadoMaximoMiniatura);
    imagem_valida(in.imagem, kLimiteImagem);
    if (!e.pool->valor<int64_t>("SELECT id FROM artigos WHERE id = ?", in.artigo_id))
        throw Erro::nao_encontrado();
    // The photo and the article's change time together: a failure leaves neither.
    auto tx = iniciar_transacao(*e.pool);
    // One row per article: a second save replaces both pictures. The photo's own change time
    // carries fractional seconds, unlike the article's.
    tx->executar(
        "INSERT INTO artigo_fotos (artigo_id, miniatura, imagem) VALUES (?, ?, ?) ON CONFLICT(artigo_id) DO "
        "UPDATE "
        "SET miniatura = excluded.miniatura, imagem = excluded.imagem, alterado_em = "
        "strftime('%Y-%m-%dT%H:%M:%f', "
        "'now', 'localtime')",
        in.artigo_id, in.miniatura, in.imagem);
    marcar_alterado(tx.conexao(), in.artigo_id);
    tx.confirmar();
    return json{{"ok", true}};
}

json fotos_apagar(Estado& e, const FotoIdIn& in) {
    exigir_permissao(e, "artigos.editar");
    auto tx = iniciar_transacao(*e.pool);
    tx->executar("DELETE FROM artigo_fotos WHERE artigo_id = ?", in.artigo_id);
    // Runs whether or not a row was deleted, so the article's change time moves either way.
    marcar_alterado(tx.conexao(), in.artigo_id);
    tx.confirmar();
    return json{{"ok", true}};
}

json fotos_miniaturas(Estado& e, const FotoIdsIn& in) {
    sessao_atual(e);
    const size_t n = std::min(in.ids.size(), kMaxMiniaturas);
    json r = json::object();
    if (n == 0) return r;
    std::string sql = "SELECT artigo_id, miniatura FROM artigo_fotos WHERE artigo_id IN (";
    // Only placeholders enter the SQL text, "?,?,?" for three ids; the values are bound below with
    // the same n, at positions counted from 1.
    for (size_t i = 0; i < n; ++i)
        sql += i ? ",?" : "?";
    sql += ")";
    auto c = e.pool->obter();
    auto st = c->preparar(sql);
    for (size_t i = 0; i < n; ++i)
        st.ligar(static_cast<int>(i) + 1, in.ids[i]);
    // An id without a photo gets no key, and a repeated id still gives one entry.
    while (st.passo())
        r[std::to_string(st.inteiro(0))] = st.texto(1);
    return r;
}

json fotos_despachar(Estado& e, std::string_view resto, json&& params) {
    // The parameters are read before the method runs, so malformed input fails ahead of the
    // session or permission check inside it.
    if (resto == "obter") return fotos_obter(e, ler_entrada<FotoIdIn>(params));
    if (resto == "guardar") return fotos_guardar(e, ler_entrada<FotoGuardarIn>(params));
    if (resto == "apagar") return fotos_apagar(e, ler_entrada<FotoIdIn>(params));
    if (resto == "miniaturas") return fotos_miniaturas(e, ler_entrada<FotoIdsIn>(params));
    throw erro_msg("Método desconhecido: fotos." + std::string(resto));
}

}  // namespace vormali
