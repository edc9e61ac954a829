// The insights panel: yesterday's summary, the three forecasts and the alerts over one daily series.
#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/inteligencia/inteligencia.hpp"

namespace vormali {

Data hoje_inteligencia() {
    // An unreadable hoje_iso falls back to the clock, so callers get a date either way.
    if (auto d = ler_data_iso(hoje_iso())) return *d;
    return data_local(agora());
}

json inteligencia_painel(Estado& e) {
    // The permission is checked before any figure is read.
    exigir_permissao(e, "relatorios.ver");
    const Data hoje = hoje_inteligencia();
    const std::optional<int64_t> armazem = armazem_da_sessao(e);
    Pool& pool = *e.pool;

    // One series feeds the summary, the forecasts and the alerts, so their daily figures agree and
    // the three queries run once.
    const SerieVendas serie = vendas_por_dia(armazem, pool, hoje);
    json r = json::object();
    r["hoje"] = data_iso(hoje);
    // Yesterday is summarised because today's sales are still incomplete.
    r["resumo"] = resumo_vendas(armazem, pool, serie, somar_dias(hoje, -1));
    json previsoes = json::object();
    previsoes["fecho_mes"] = previsao_fecho_mes(serie, hoje);
    previsoes["ruptura"] = artigos_em_ruptura(armazem, pool, serie, hoje);
    previsoes["tesouraria"] = previsao_tesouraria(armazem, pool, hoje);
    r["previsoes"] = std::move(previsoes);
    r["alertas"] = alertas_fora_do_habitual(e, armazem, serie, hoje);
    return r;
}

}  // namespace vormali
