// Extra codes attached from the reader, the code-in-use question and bulk article changes.
#include "services/artigos/lote.hpp"

#include <algorithm>
#include <cmath>

#include "auditoria/alteracoes.hpp"
#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/artigos/artigos.hpp"
#include "services/artigos/resolver.hpp"
#include "services/configuracao/parametros.hpp"

namespace vormali {

namespace {

// Attaches scanned codes to articles, tells whether a code is taken and applies one change to many
// articles. Both saving bodies check permission and input first, then write the data and its audit
// rows on the same transaction, so leaving by an exception before confirmar keeps nothing.
// Attaching looks the reading up before inserting and answers through artigos_codigo after the
// commit. The bulk change takes a snapshot of each article before and after its update, and those
// two rows decide the count and feed the audit.
constexpr size_t kMaxLote = 5000;
constexpr size_t kMaxCodigo = 64;
constexpr double kMaxQuantidadeCodigo = 100000;

// Counts UTF-8 characters by skipping continuation bytes, so "é" counts as one towards kMaxCodigo.
size_t pontos_codigo(std::string_view t) {
    size_t n = 0;
    for (unsigned char c : t)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Reads the whole row, so comparing two snapshots notices a change in any column.
std::optional<json> instantaneo(Conexao& c, int64_t id) {
    return c.linha("SELECT * FROM artigos WHERE id = ?", id);
}

}  // namespace

// Adds half a step and drops the remainder. With 10000, 10% and a step of 5000, the new price is
// 11000, meio is 13500, its remainder 3500 and the result 10000; 12500 would go up to 15000. The
// doubled remainder stays non-negative even when meio is negative.
int64_t novo_preco_lote(int64_t atual, double percentagem, int64_t passo) {
    int64_t novo = arredondar((percentagem / 100.0 + 1.0) * static_cast<double>(atual));
    if (passo > 0) {
        const int64_t meio = novo + passo / 2;
        novo = meio - (((meio % passo) + passo) % passo);
    }
    return novo < 0 ? 0 : novo;
}

json artigos_associar_codigo(Estado& e, const AssociarCodigoIn& in) {
    exigir_permissao(e, "artigos.editar");
    const LeituraCodigo leitura = ler_etiqueta_gs1(in.codigo);
    std::string codigo = leitura.codigo;
    if (leitura.gs1) {
        auto g = leitura.gs1->find("gtin");
        if (g != leitura.gs1->end() && g->is_string()) {
            codigo = g->get<std::string>();
            // Stores a zero-led GTIN-14 in its 13-digit form: "09501101530003" becomes
            // "9501101530003". One with another first digit keeps all 14.
            if (codigo.starts_with("0")) codigo.erase(0, 1);
        }
    }
    if (codigo.empty() || pontos_codigo(codigo) > kMaxCodigo)
        throw erro_msg("Leia ou escreva o código (até 64 caracteres).");
    const double quantidade = in.quantidade.value_or(1.0);
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(quantidade > 0 && quantidade <= kMaxQuantidadeCodigo))
        throw erro_msg("A quantidade que o código vende tem de ser maior que zero.");
    // The lookup receives the whole reading with its candidate forms, not just the form about to
    // be stored.
    if (auto achado = resolver_codigo_artigo(*e.pool, leitura)) {
        auto nome = e.pool->valor<std::string>(
            "SELECT referencia || ' «' || descricao || '»' FROM artigos WHERE id = ?", achado->artigo_id);
        throw erro_msg("O código " + codigo + " já está no artigo " + nome.value_or("") + ".");
    }
    auto descricao_artigo =
        e.pool->valor<std::string>("SELECT descricao FROM artigos WHERE id = ? AND ativo = 1", in.artigo_id);
    if (!descricao_artigo) throw erro_msg("Escolha um artigo activo.");
    const auto rotulo = texto_aparado_opcional(in.descricao);

    // The code and its audit row together: a failure leaves neither.
    auto tx = iniciar_transacao(*e.pool);
    try {
        tx->executar(
            "INSERT INTO artigo_codigos (artigo_id, codigo, descricao, quantidade) VALUES (?, ?, ?, ?)",
            in.artigo_id, codigo, rotulo, quantidade);
    } catch (const Erro& erro) {
        // The lookup ran before this transaction, so another connection may have stored the code
        // since; the uniqueness error then becomes a readable message.
        if (violacao_unicidade(erro))
            throw erro_msg("O código " + codigo + " já está noutro artigo (pode estar desactivado).");
        throw;
    }
    LinhaAuditoria linha;
    if (auto s = sessao_opcional(e)) linha.utilizador_id = s->id;
    linha.posto_id = posto_atual(e).id;
    linha.origem = origem_pedido();
    linha.acao = "ALTERAR";
    linha.entidade = "artigos";
    linha.registo_id = std::to_string(in.artigo_id);
    linha.detalhe = "Artigo «" + *descricao_artigo + "» (n.º " + std::to_string(in.artigo_id) +
                    "): código de barras " + codigo + " associado pelo leitor";
    linha.depois = json{{"outro_codigo", codigo},
                        {"quantidade", quantidade},
                        {"descricao_codigo", rotulo ? json(*rotulo) : json(nullptr)}};
    escrever_auditoria(tx.conexao(), linha);
    tx.confirmar();
    return artigos_codigo(e, CodigoLidoIn{codigo});
}

json artigos_codigo_usado(Estado& e, const CodigoUsadoIn& in) {
    sessao_atual(e);
    const std::string codigo = aparar(in.codigo);
    if (codigo.empty()) return nullptr;
    // Compares the trimmed text exactly, without the scanner's candidate forms, and counts
    // inactive articles too. Excluding ?1 keeps the article being edited from reporting its own
    // code.
    auto linha = e.pool->linha(
        "SELECT a.id, a.referencia, a.descricao, a.ativo FROM artigos a WHERE a.id <> ?1 AND (a.referencia = "
        "?2 OR "
        "a.codigo_barras = ?2 OR EXISTS (SELECT 1 FROM artigo_codigos c WHERE c.artigo_id = a.id AND "
        "c.codigo = ?2)) "
        "LIMIT 1",
        in.id.value_or(0), codigo);
    if (!linha) return nullptr;
    (*linha)["ativo"] = (*linha)["ativo"] == 1;
    return std::move(*linha);
}

json artigos_lote(Estado& e, const ArtigosLoteIn& in) {
    exigir_permissao(e, "artigos.editar");
    if (in.ids.empty()) throw erro_msg("Escolha pelo menos um artigo.");
    if (in.ids.size() > kMaxLote) throw erro_msg("De uma vez, no máximo 5 000 artigos.");
    const std::string& accao = in.accao;
    const double p = in.percentagem.value_or(0.0);
    std::optional<std::string> tipo_inventario;
    if (accao == "preco") {
        // A missing percentage has become 0 by now and is refused with it.
        if (!std::isfinite(p) || !(p > -100 && p <= 1000) || p == 0)
            throw erro_msg("Indique uma percentagem entre -99,99% e 1 000% (diferente de zero).");
    } else if (accao == "familia") {
        if (!in.familia_id) throw erro_msg("Escolha a família.");
        if (!e.pool->valor<int64_t>("SELECT id FROM familias WHERE id = ?", *in.familia_id))
            throw erro_msg("A família escolhida já não existe.");
    } else if (accao == "tipo_inventario") {
        if (in.tipo_inventario) tipo_inventario = codigo_tipo_inventario(*in.tipo_inventario);
        if (!tipo_inventario) throw erro_msg("Escolha o tipo de inventário (M, P, A, S ou T).");
    } else if (accao != "activar" && accao != "desactivar") {
        // Unknown actions must stop here, because the last branch of the loop below treats
        // whatever remains as a price change.
        throw erro_msg("Acção desconhecida.");
    }
    // Converts kwanza to cêntimos, so 50 becomes a step of 5000; negative values are clamped to 0,
    // meaning no rounding.
    const int64_t passo = in.arredondar ? std::clamp<int64_t>(*in.arredondar, 0, 100000) * 100 : 0;

    // One transaction for the whole selection: snapshots, updates and audit rows on its connection.
    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    int64_t alterados = 0;
    for (int64_t id : in.ids) {
        auto antes = instantaneo(c, id);
        // An id that names no article is skipped without failing the rest.
        if (!antes) continue;
        if (accao == "familia") {
            // IS NOT also matches articles with no family. Those already in the chosen family are
            // left alone and so keep their subfamily.
            c.executar(
                "UPDATE artigos SET familia_id = ?, subfamilia_id = NULL WHERE id = ? AND familia_id IS NOT "
                "?",
                *in.familia_id, id, *in.familia_id);
        } else if (accao == "tipo_inventario") {
            c.executar("UPDATE artigos SET tipo_inventario = ? WHERE id = ?", *tipo_inventario, id);
        } else if (accao == "activar" || accao == "desactivar") {
            c.executar("UPDATE artigos SET ativo = ? WHERE id = ?", accao == "activar" ? 1 : 0, id);
        } else {
            auto precos = c.linha(
                "SELECT a.preco1, a.pvp1, t.percentagem FROM artigos a JOIN taxas_iva t ON t.id = "
                "a.taxa_iva_id "
                "WHERE a.id = ?",
                id);
            if (!precos) throw Erro::db("O artigo " + std::to_string(id) + " não tem taxa de IVA.");
            const double taxa = (*precos)["percentagem"].get<double>();
            const auto pvp1 = (*precos)["pvp1"].is_null()
                                  ? std::nullopt
                                  : std::optional<int64_t>((*precos)["pvp1"].get<int64_t>());
            // The percentage applies to the price with VAT, and the net price is derived from the
            // result: at 14%, 11400 gives a preco1 of 10000. Both are stored together because
            // consulta_artigo shows pvp1 only while it still rounds back to preco1.
            const int64_t novo =
                novo_preco_lote(preco1_com_iva((*precos)["preco1"].get<int64_t>(), pvp1, taxa), p, passo);
            const int64_t preco1 = arredondar(static_cast<double>(novo) * 100.0 / (100.0 + taxa));
            c.executar("UPDATE artigos SET preco1 = ?, pvp1 = ? WHERE id = ?", preco1, novo, id);
        }
        auto depois = instantaneo(c, id);
        // An update that wrote the values already there leaves equal snapshots and is not counted.
        if (!depois || *depois != *antes) ++alterados;
        registar_alteracao_lote(c, antes, depois, e, "artigos", id, std::nullopt);
    }
    tx.confirmar();
    return json{{"alterados", alterados}};
}

}  // namespace vormali
