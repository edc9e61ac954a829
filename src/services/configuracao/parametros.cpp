// Document and payment parameters: reading and saving the print options, the document types' print settings
// and the payment methods' accounts.
#include "services/configuracao/parametros.hpp"

#include "core/config.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Reads and saves the print options, document types and payment methods. kOpcoes pairs each
// option's JSON name with its setting key, and both parametros_documento and
// parametros_opcoes_guardar walk it, so an option added there is read and written alike. The
// saving methods check the permission first, then the input, and write inside a transaction that
// takes effect through confirmar.
struct OpcaoDocumento {
    const char* chave_json;
    const char* chave_config;
};

// The order of reading and of writing.
constexpr std::array<OpcaoDocumento, 5> kOpcoes = {{
    {"mostrar_bancos", "doc.mostrar_bancos"},
    {"valor_extenso", "doc.valor_extenso"},
    {"assinaturas", "doc.assinaturas"},
    {"mostrar_operador", "doc.mostrar_operador"},
    {"precos_com_iva", "vendas.precos_com_iva"},
}};

constexpr const char* kPermissao = "sistema.parametrizacao";

}  // namespace

std::optional<std::string> codigo_tipo_inventario(std::string_view texto) {
    std::string t = maiusculas_unicode(aparar(texto));
    // The whole text must be a code: " m " gives "M", while "Mercadorias" gives none.
    for (const auto& tipo : kTiposInventario)
        if (t == tipo.codigo) return std::string(tipo.codigo);
    return std::nullopt;
}

json parametros_documento(Pool& pool) {
    json r = json::object();
    auto c = pool.obter();  // one borrow for the five settings: every issued document's reply reads them
    for (const auto& o : kOpcoes) {
        auto v = config_ler(*c, o.chave_config);
        // A setting that was never stored reads as false, as does any text other than "1".
        r[o.chave_json] = v && *v == "1";
    }
    return r;
}

json parametros_obter(Estado& e) {
    exigir_permissao(e, kPermissao);
    json r = json::object();
    r["tipos"] = consultar_linhas(*e.pool,
                                  "SELECT * FROM tipos_documento ORDER BY CASE grupo WHEN 'VENDAS' THEN 0 "
                                  "WHEN 'COMPRAS' THEN 1 ELSE 2 END, ordem, codigo");
    // The left join keeps a method that has no account, with a null `conta`. CS and DE are left
    // out of the list.
    r["modos"] = consultar_linhas(*e.pool,
                                  "SELECT m.*, c.descricao AS conta FROM modos_pagamento m "
                                  "LEFT JOIN contas c ON c.id = m.conta_id "
                                  "WHERE m.codigo NOT IN ('CS', 'DE') ORDER BY m.ordem");
    // Only active accounts are offered here, so a method above may show an account that this list
    // lacks.
    r["contas"] = consultar_linhas(
        *e.pool, "SELECT id, descricao, tipo FROM contas WHERE ativo = 1 ORDER BY descricao COLLATE PT");
    r["opcoes"] = parametros_documento(*e.pool);
    return r;
}

json parametros_opcoes_guardar(Estado& e, const json& params) {
    exigir_permissao(e, kPermissao);
    auto tx = iniciar_transacao(*e.pool);
    if (params.is_object()) {
        for (const auto& o : kOpcoes) {
            auto it = params.find(o.chave_json);
            // An option that is absent or not a boolean keeps its stored value: {"assinaturas":
            // false, "valor_extenso": 1} writes "0" for the first and skips the second.
            if (it == params.end() || !it->is_boolean()) continue;
            config_guardar(tx.conexao(), o.chave_config, it->get<bool>() ? "1" : "0");
        }
    }
    tx.confirmar();
    return nullptr;
}

json parametros_tipo_guardar(Estado& e, const TipoDocumentoIn& in) {
    exigir_permissao(e, kPermissao);
    std::string descricao = aparar(in.descricao);
    if (descricao.empty()) throw erro_msg("A descrição do documento é obrigatória.");
    if (in.vias < 1 || in.vias > 4) throw erro_msg("O número de vias tem de estar entre 1 e 4.");
    // The update below sets every print column, so an omitted field resets the row to its default
    // instead of keeping the old value: saving an A5 type without `formato` turns it into A4.
    const int64_t validade = in.validade_dias.value_or(0);
    const std::string formato = in.formato.value_or("A4");
    if (validade < 0 || validade > 3650) throw erro_msg("A validade tem de estar entre 0 e 3650 dias.");
    if (formato != "A4" && formato != "A5") throw erro_msg("Formato inválido (A4 ou A5).");
    // The row and its change record in one write transaction.
    auto tx = iniciar_transacao(*e.pool);
    int64_t n = tx->executar(
        "UPDATE tipos_documento SET descricao = ?, vias = ?, validade_dias = ?, repetir_linhas = ?, "
        "prefixo_extenso = ?, texto_rodape = ?, formato = ? WHERE codigo = ?",
        descricao, in.vias, validade, in.repetir_linhas.value_or(true) ? 1 : 0,
        texto_aparado_opcional(in.prefixo_extenso), texto_aparado_opcional(in.texto_rodape), formato,
        in.codigo);
    // No row touched means that the code names no document type; the throw comes before confirmar.
    if (n == 0) throw Erro::nao_encontrado();
    tx.confirmar();
    return nullptr;
}

json parametros_modo_guardar(Estado& e, const ModoPagamentoIn& in) {
    exigir_permissao(e, kPermissao);
    if (in.codigo == "CS") throw erro_msg("A compensação de saldo não movimenta dinheiro.");
    // An inactive account is refused just like an id that does not exist.
    if (!e.pool->valor<int64_t>("SELECT id FROM contas WHERE id = ? AND ativo = 1", in.conta_id))
        throw erro_msg("Conta inválida.");
    // Leaving `ativo` out switches a disabled method back on.
    const bool ativo = in.ativo.value_or(true);
    // NU may change account but must stay active.
    if (in.codigo == "NU" && !ativo) throw erro_msg("O numerário não pode ser desactivado.");
    auto tx = iniciar_transacao(*e.pool);
    int64_t n = tx->executar("UPDATE modos_pagamento SET conta_id = ?, ativo = ? WHERE codigo = ?",
                             in.conta_id, ativo ? 1 : 0, in.codigo);
    if (n == 0) throw Erro::nao_encontrado();
    tx.confirmar();
    return nullptr;
}

}  // namespace vormali
