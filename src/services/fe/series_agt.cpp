// "fe.listarSeries" and "fe.solicitarSerie": the series the tax authority's service gives the taxpayer. Both
// work whether e-invoicing is on or off; they need only the settings and the keys.
#include <string>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/utf8.hpp"
#include "services/documentos/series.hpp"
#include "services/fe/fe.hpp"
#include "services/fe/metodos.hpp"

namespace vormali {

namespace {

bool tipo_comunicado_agt(std::string_view tipo) {
    for (std::string_view t : tipos_fe())
        if (t.substr(1, t.size() - 2) == tipo) return true;
    return false;
}

// ": " and the problems of the reply joined by "; ", or nothing when it has none.
std::string sufixo_problemas(const json& resposta) {
    std::string t;
    for (const ErroAgt& p : erros_agt(resposta))
        t += (t.empty() ? ": " : "; ") + p.texto;
    return t;
}

// A member of an object, when the value is an object that has it.
const json* membro(const json& v, const char* nome) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(nome);
    return it == v.end() ? nullptr : &*it;
}

}  // namespace

json fe_listar_series(Estado& e) {
    exigir_permissao(e, "sistema.fe");
    const ConfigFe cfg = carregar_config_fe(*e.pool);
    const ChavesFe chaves = chaves_fe(cfg);
    const RespostaAgt r =
        chamar_agt(internet_config_actual(e), cfg, "listarSeries", envelope_listar_series(cfg, chaves));
    if (r.status != 200)
        throw erro_msg("A AGT respondeu HTTP " + std::to_string(r.status) + sufixo_problemas(r.valor));
    if (const json* resultado = membro(r.valor, "seriesListResult"))
        if (const json* lista = membro(*resultado, "seriesInfo")) return *lista;
    // Both spellings are seen at the top of the reply.
    if (const json* lista = membro(r.valor, "seriesInfo")) return *lista;
    if (const json* lista = membro(r.valor, "seriresInfo")) return *lista;
    return json::array();
}

json fe_solicitar_serie(Estado& e, const FeSerieIn& in) {
    exigir_permissao(e, "sistema.fe");
    if (!tipo_comunicado_agt(in.tipo)) throw erro_msg("Esse tipo de documento não é comunicado à AGT.");
    const bool contingencia = in.contingencia.value_or(false);
    const ConfigFe cfg = carregar_config_fe(*e.pool);
    const ChavesFe chaves = chaves_fe(cfg);
    const RespostaAgt r = chamar_agt(internet_config_actual(e), cfg, "solicitarSerie",
                                     envelope_solicitar_serie(cfg, chaves, in.tipo, in.ano, contingencia));
    const json* resultado = membro(r.valor, "seriesFEResult");
    const json* codigo = resultado ? membro(*resultado, "seriesCode") : nullptr;
    if (r.status != 200 || !codigo || !codigo->is_string())
        throw erro_msg("A AGT não criou a série (HTTP " + std::to_string(r.status) + ")" +
                       sufixo_problemas(r.valor));
    const std::string serie = codigo->get<std::string>();
    // The code becomes part of every document number of the series: it must have a series code's form.
    if (!forma_codigo_serie(serie))
        throw erro_msg("A AGT devolveu um código de série inválido («" +
                       std::string(primeiros_caracteres(serie, 40)) +
                       "»): a série só pode ter letras maiúsculas, números e hífen (até 20 caracteres). "
                       "Nada foi guardado.");
    const std::string ano = std::to_string(in.ano);

    auto tx = iniciar_transacao(*e.pool);
    tx->executar("UPDATE series SET padrao = 0 WHERE tipo_codigo = ?", in.tipo);
    tx->executar(
        "INSERT INTO series (tipo_codigo, serie, descricao, data_inicio, data_fim, padrao, fe_agt) VALUES "
        "(?, ?, "
        "?, ?, ?, 1, 1) ON CONFLICT (tipo_codigo, serie) DO UPDATE SET padrao = 1, fe_agt = 1, ativa = 1",
        in.tipo, serie, "Série AGT " + ano + (contingencia ? " (contingência)" : ""), ano + "-01-01",
        ano + "-12-31");
    tx.confirmar();
    return json{{"serie", serie}, {"resultado", resultado ? *resultado : json(nullptr)}};
}

}  // namespace vormali
