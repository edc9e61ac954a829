// The retainer billing run ("avencas.emitir"): every due period becomes one invoice (FT) through the document
// emission, in the caller's request context.
//
// A period is first reserved in `avenca_emissoes` (INSERT OR IGNORE on the UNIQUE (avenca_id, periodo)), so
// two runs at once never bill it twice; the invoice then links the reservation to itself and moves the
// retainer's `proxima` on inside the emission's own write transaction, so an invoice is never stored without
// its period nor a period marked billed without its invoice. No transaction spans the run.
#include <algorithm>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/avencas/avencas.hpp"
#include "services/documentos/emitir.hpp"
#include "services/documentos/registos.hpp"

namespace vormali {

namespace {

// At most this many invoices per retainer and run; a period skipped because it was billed before is not one.
constexpr int kPeriodosPorCorrida = 12;

std::string substituir_periodo(std::string texto, const std::string& periodo) {
    static constexpr std::string_view marca = "{periodo}";
    for (size_t p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p + periodo.size()))
        texto.replace(p, marca.size(), periodo);
    return texto;
}

std::optional<std::string> texto_ou_nulo(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::nullopt;
}

// The document request of one period of the retainer `a` with its lines.
json pedido_documento(const json& a, const json& linhas, const std::string& periodo) {
    json l = json::array();
    for (const json& linha : linhas)
        l.push_back({{"artigo_id", linha["artigo_id"]},
                     {"descricao", linha["descricao"].is_string()
                                       ? json(substituir_periodo(linha["descricao"], periodo))
                                       : json(nullptr)},
                     {"quantidade", linha["quantidade"]},
                     {"preco_unitario", linha["preco"]},
                     {"desconto_pct", linha["desconto"]}});
    const std::string observacoes = a["observacoes"].is_string()
                                        ? substituir_periodo(a["observacoes"], periodo)
                                        : "Avença: " + a["descricao"].get<std::string>() + " — " + periodo;
    return {{"tipo", "FT"},
            {"entidade_id", a["entidade_id"]},
            {"linhas", std::move(l)},
            {"observacoes", observacoes},
            {"prazo", a["prazo"]},
            {"vendedor_id", a["vendedor_id"]},
            {"referencia", "Avença " + periodo}};
}

// Moves `proxima` on to `nova`, never back (a run that bills a later period first keeps its move).
void avancar_proxima(Conexao& c, int64_t id, const std::string& nova) {
    c.executar("UPDATE avencas SET proxima = ?1 WHERE id = ?2 AND proxima < ?1", nova, id);
}

// Reserves the period beginning on `data`: false when it was billed before or is being billed by another
// run. A period that already holds its invoice is behind the retainer for good, so `proxima` moves past it:
// a `proxima` set back over billed periods does not stall the retainer.
bool reservar(Pool& pool, int64_t id, const std::string& data, const std::string& proxima) {
    auto c = pool.obter();
    if (c->executar("INSERT OR IGNORE INTO avenca_emissoes (avenca_id, periodo) VALUES (?, ?)", id, data) > 0)
        return true;
    if (c->valor<int64_t>("SELECT documento_id FROM avenca_emissoes WHERE avenca_id = ? AND periodo = ? AND "
                          "documento_id IS NOT NULL",
                          id, data))
        avancar_proxima(*c, id, proxima);
    return false;
}

json item(const json& a, const std::string& periodo) {
    return {{"avenca_id", a["id"]}, {"avenca", a["descricao"]}, {"periodo", periodo}};
}

}  // namespace

json faturar_avencas(Estado& e, const AvencasEmitirIn& in) {
    exigir_permissao(e, "vendas.fatura");
    const std::string ate_texto = in.ate ? aparar(*in.ate) : "";
    const std::chrono::year_month_day ate =
        ate_texto.empty() ? ler_data_avenca(hoje_iso()) : ler_data_avenca(ate_texto);

    const json devidas = e.pool->linhas(
        "SELECT * FROM avencas WHERE ativo = 1 AND proxima <= ?1 AND (?2 = 1 OR id NOT IN "
        "(SELECT avenca_id FROM matriculas WHERE avenca_id IS NOT NULL)) ORDER BY proxima, id",
        data_iso(ate), in.ids.empty() ? 0 : 1);

    json emitidos = json::array();
    json erros = json::array();
    for (const json& a : devidas) {
        const int64_t id = a["id"];
        if (!in.ids.empty() && std::find(in.ids.begin(), in.ids.end(), id) == in.ids.end()) continue;
        const std::string periodicidade = a["periodicidade"];
        const int meses = periodicidade_meses(periodicidade);
        std::optional<std::chrono::year_month_day> fim;
        if (a["fim"].is_string() && data_iso_valida(a["fim"].get<std::string>()))
            fim = ler_data_avenca(a["fim"].get<std::string>());
        std::chrono::year_month_day inicio;
        try {
            inicio = ler_data_avenca(texto_ou_nulo(a["proxima"]).value_or(""));
        } catch (const Erro& erro) {
            // Imported data may hold a date the run cannot read: that retainer is reported, the others
            // billed.
            json falha = item(a, "");
            falha["erro"] = erro_texto(erro);
            erros.push_back(std::move(falha));
            continue;
        }
        const json linhas =
            consultar_linhas_id(*e.pool, "SELECT * FROM avenca_linhas WHERE avenca_id = ? ORDER BY id", id);

        int faturados = 0;
        while (faturados < kPeriodosPorCorrida) {
            if (inicio > ate || (fim && inicio > *fim)) break;
            const std::string data = data_iso(inicio);
            const std::string periodo = texto_periodo_avenca(inicio, periodicidade);
            const std::chrono::year_month_day seguinte = somar_meses_avenca(inicio, meses);
            const std::string proxima = data_iso(seguinte);

            if (!reservar(*e.pool, id, data, proxima)) {
                if (seguinte == inicio) break;
                inicio = seguinte;
                continue;
            }
            ++faturados;

            json documento;
            try {
                EmitirIn pedido;
                try {
                    pedido = ler_registo<EmitirIn>(pedido_documento(a, linhas, periodo));
                } catch (const Erro& erro) {
                    throw erro_msg("Pedido inválido: " + erro_texto(erro));
                }
                documento = documentos_emitir_com_passo(e, pedido, [&](Conexao& tx, int64_t documento_id) {
                    tx.executar(
                        "UPDATE avenca_emissoes SET documento_id = ? WHERE avenca_id = ? AND periodo = ?",
                        documento_id, id, data);
                    avancar_proxima(tx, id, proxima);
                });
            } catch (const Erro& erro) {
                e.pool->executar(
                    "DELETE FROM avenca_emissoes WHERE avenca_id = ? AND periodo = ? AND documento_id IS "
                    "NULL",
                    id, data);
                json falha = item(a, periodo);
                falha["erro"] = erro_texto(erro);
                erros.push_back(std::move(falha));
                break;
            }
            const json& d = documento["documento"];
            json feito = item(a, periodo);
            feito["documento_id"] = d["id"];
            feito["numero"] = d["numero_doc"];
            feito["total"] = d["total"];
            emitidos.push_back(std::move(feito));
            if (seguinte == inicio) break;
            inicio = seguinte;
        }
    }
    return {{"emitidos", std::move(emitidos)}, {"erros", std::move(erros)}};
}

}  // namespace vormali
