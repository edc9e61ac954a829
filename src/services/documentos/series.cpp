// Document series: the list, the save with its code, date and default rules, the block/default switch and
// the deletion of unused series.
#include "services/documentos/series.hpp"

#include <chrono>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/documentos/numeracao_importada.hpp"
#include "services/documentos/tipos.hpp"

namespace vormali {

namespace {

// Checks and keeps the rules on rows of `series`, which a document refers to by type and code
// together. Typed input is first normalised (code in capitals, real dates, absent flags given a
// value), then tested against the stored rows, then written. Saving and switching share two
// refusals: a manual series as default, and a default that would displace one of the tax
// authority. Both also clear the mark from the other series of the same type and station, so a new
// default replaces the old one. A refusal is thrown before `confirmar`, the last step of a
// transaction.
constexpr const char* kCodigoInvalido =
    "A série só pode ter letras, números e hífen (até 20 caracteres), sem espaços nem «/».";
// Shared by series_guardar and series_estado, the two ways a series can be made the default, so
// that both refuse with the same words.
constexpr const char* kManualPadrao = "Uma série de documentos manuais não pode ser a série por defeito.";

// With e-invoicing on, documents of a communicated type are issued only in the tax authority's series, and
// the default one is chosen among them: a series of the shop marked default would take the mark off the
// series of the tax authority in force, and every such document would be refused. Refused here, naming the
// series to keep. `agt`: the series being marked is one of the tax authority's; `id`: its row (0 when new).
void recusar_marca_sobre_serie_agt(Conexao& c, const std::string& tipo, const std::string& codigo, bool agt,
                                   int64_t id, const json& posto) {
    // The cheap tests come first: the configuration is read only for a shop series of a
    // communicated type. Any stored value other than "1" counts as e-invoicing off.
    if (agt || !tipo_comunicado(tipo) || config_ler(c, "fe.ativo") != "1") return;
    // The station is bound twice because in SQL `posto_id = NULL` is never true: the IS NULL pair
    // matches a series without station, the equality one with a station. Marking a series of
    // station 3 therefore looks only at the defaults of station 3, not at those without station.
    // `id <> ?` keeps the row being marked from counting against itself.
    const auto serie_agt = c.valor<std::string>(
        "SELECT serie FROM series WHERE tipo_codigo = ? AND padrao = 1 AND fe_agt = 1 AND id <> ? AND "
        "((posto_id IS NULL AND ? IS NULL) OR posto_id = ?) ORDER BY id DESC LIMIT 1",
        tipo, id, posto, posto);
    if (serie_agt)
        throw erro_msg("Com a facturação electrónica activa, " + tipo +
                       " só se emite em séries da AGT: a série " + codigo +
                       " não pode ser a série por defeito. Mantenha como série por defeito de " + tipo +
                       " a série da AGT " + *serie_agt + ".");
}

// A date field: trimmed, blank as none, otherwise a real "%Y-%m-%d" date.
std::optional<std::string> ler_data(const std::optional<std::string>& texto) {
    auto t = texto_aparado_opcional(texto);
    if (t && !data_iso_valida(*t)) throw erro_msg("Data inválida: " + *t);
    return t;
}

}  // namespace

bool forma_codigo_serie(std::string_view codigo) {
    // The size is in bytes, which equals characters for any code accepted, since the loop lets
    // through ASCII only.
    if (codigo.empty() || codigo.size() > 20) return false;
    for (char ch : codigo)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
    return true;
}

std::string codigo_serie(std::string_view texto) {
    // Capitals come before the test because the accepted form has no lower case: " a-24 " becomes
    // "A-24" and passes, while "A/24" is refused.
    std::string c = maiusculas_unicode(aparar(texto));
    if (!forma_codigo_serie(c)) throw erro_msg(kCodigoInvalido);
    return c;
}

json series_listar(Estado& e, const SerieFiltroIn& in) {
    sessao_atual(e);
    std::optional<std::string> tipo;
    // An empty type is left as none, which the query receives as NULL and reads as no filter.
    if (in.tipo && !in.tipo->empty()) tipo = in.tipo;
    // `?1` is one parameter used twice, so `tipo` is bound once. The LEFT JOIN keeps the series
    // that have no station. Documents are counted by type and code, the pair that ties them to a
    // series.
    return e.pool->linhas(
        "SELECT s.*, t.descricao AS tipo_desc, t.grupo, p.descricao AS posto, (SELECT COUNT(*) FROM "
        "documentos d "
        "WHERE d.tipo_codigo = s.tipo_codigo AND d.serie = s.serie) AS documentos FROM series s JOIN "
        "tipos_documento t ON t.codigo = s.tipo_codigo LEFT JOIN postos p ON p.id = s.posto_id WHERE (?1 IS "
        "NULL "
        "OR s.tipo_codigo = ?1) ORDER BY t.ordem, s.tipo_codigo, s.manual, s.serie DESC",
        tipo);
}

json series_guardar(Estado& e, const SerieIn& in) {
    Sessao s = exigir_permissao(e, "sistema.series");
    const std::string codigo = codigo_serie(in.serie);
    const auto inicio = ler_data(in.data_inicio);
    const auto fim = ler_data(in.data_fim);
    // Both texts are "%Y-%m-%d", so comparing them as strings gives date order: "2024-02-01" >
    // "2024-01-31". Equal dates pass, and a missing end leaves that side open with nothing to
    // compare.
    if (inicio && fim && *inicio > *fim) throw erro_msg("A data inicial é posterior à data final.");
    const bool padrao = in.padrao.value_or(false);
    const bool manual = in.manual.value_or(false);
    if (manual && padrao) throw erro_msg(kManualPadrao);
    // Only the existence of the row matters here; `assinado` is not used. The type's `ativo` is
    // not asked for, so a series of an inactive type can still be saved.
    if (!e.pool->linha("SELECT assinado FROM tipos_documento WHERE codigo = ?", in.tipo_codigo))
        throw erro_msg("Tipo de documento inválido.");
    const std::string descricao = texto_aparado_opcional(in.descricao).value_or("Série " + codigo);
    const bool ativa = in.ativa.value_or(true);

    auto tx = iniciar_transacao(*e.pool);
    // A station that does not exist is told in words, not by the foreign key.
    if (in.posto_id && !tx->valor<int64_t>("SELECT 1 FROM postos WHERE id = ?", *in.posto_id))
        throw Erro::nao_encontrado();
    // Builds the error without throwing it; the change and the creation below each throw it when
    // they find the code taken.
    auto ja_existe = [&] {
        return erro_msg("A série " + codigo + " já existe para " + in.tipo_codigo + ".");
    };
    // A series whose numbers would come to one of the imported history is refused (a series kept as it is
    // passes: its documents, if any, are already numbered).
    const auto guardada =
        in.id ? tx->linha("SELECT tipo_codigo, serie FROM series WHERE id = ?", *in.id) : std::nullopt;
    // With an `id` that matches no row, `guardada` is empty and this test is skipped; the read
    // below then reports the series as not found.
    if (!in.id ||
        (guardada && ((*guardada)["serie"] != codigo || (*guardada)["tipo_codigo"] != in.tipo_codigo)))
        if (auto importado = numero_importado_da_serie(tx.conexao(), in.tipo_codigo, codigo))
            throw erro_msg("A série " + codigo + " de " + in.tipo_codigo +
                           " daria números iguais aos de documentos importados do sistema anterior (ex.: " +
                           *importado + "). Escolha outro código.");
    int64_t id = 0;
    if (in.id) {
        id = *in.id;
        auto atual =
            tx->linha("SELECT tipo_codigo, serie, ultimo_numero, fe_agt FROM series WHERE id = ?", id);
        if (!atual) throw Erro::nao_encontrado();
        // The station tested is the one being saved, not the stored one, because that is where the
        // mark will apply. `fe_agt` comes from the stored row, as the input has no such field.
        if (padrao)
            recusar_marca_sobre_serie_agt(tx.conexao(), in.tipo_codigo, codigo, (*atual)["fe_agt"] == 1, id,
                                          in.posto_id ? json(*in.posto_id) : json(nullptr));
        // Once a number has been given out, type and code are frozen, since the documents carry
        // both. Description, dates, station and flags can still change.
        const bool usada = (*atual)["ultimo_numero"].get<int64_t>() > 0;
        if (usada && ((*atual)["serie"] != codigo || (*atual)["tipo_codigo"] != in.tipo_codigo))
            throw erro_msg("A série já tem documentos: não pode mudar o código nem o tipo de documento.");
        // Renamed onto another series of the type: refused as a new one would be.
        if (tx->valor<int64_t>("SELECT id FROM series WHERE tipo_codigo = ? AND serie = ? AND id <> ?",
                               in.tipo_codigo, codigo, id))
            throw ja_existe();
        // The row is replaced as a whole, not merged: a call that leaves out `ativa` makes a
        // blocked series active again, and one that leaves out `padrao` takes the default mark
        // off.
        tx->executar(
            "UPDATE series SET tipo_codigo = ?, serie = ?, descricao = ?, data_inicio = ?, data_fim = ?, "
            "padrao = ?, "
            "manual = ?, posto_id = ?, ativa = ? WHERE id = ?",
            in.tipo_codigo, codigo, descricao, inicio, fim, padrao, manual, in.posto_id, ativa, id);
    } else {
        if (tx->valor<int64_t>("SELECT id FROM series WHERE tipo_codigo = ? AND serie = ?", in.tipo_codigo,
                               codigo))
            throw ja_existe();
        if (padrao)
            recusar_marca_sobre_serie_agt(tx.conexao(), in.tipo_codigo, codigo, false, 0,
                                          in.posto_id ? json(*in.posto_id) : json(nullptr));
        tx->executar(
            "INSERT INTO series (tipo_codigo, serie, descricao, data_inicio, data_fim, padrao, manual, "
            "posto_id, "
            "ativa) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            in.tipo_codigo, codigo, descricao, inicio, fim, padrao, manual, in.posto_id, ativa);
        // Taken before the audit row is written, because that insert would change the last id.
        id = tx->ultimo_id();
    }
    // Runs after the row is written, when `id` is known for a new series too and can be spared.
    // Saving B as the default of FT without station sets A, the former one, to 0; the default of
    // FT at station 3 stays.
    if (padrao)
        tx->executar(
            "UPDATE series SET padrao = 0 WHERE tipo_codigo = ? AND id <> ? AND ((posto_id IS NULL AND ? IS "
            "NULL) "
            "OR posto_id = ?)",
            in.tipo_codigo, id, in.posto_id, in.posto_id);
    std::string detalhe = in.tipo_codigo + " " + codigo;
    if (padrao) detalhe += " (padrão)";
    if (manual) detalhe += " (manual)";
    registar_auditoria_simples(tx.conexao(), s.id, "SERIE", detalhe);
    tx.confirmar();
    return json{{"id", id}, {"serie", codigo}};
}

json series_estado(Estado& e, const SerieEstadoIn& in) {
    exigir_permissao(e, "sistema.series");
    auto linha =
        e.pool->linha("SELECT tipo_codigo, serie, posto_id, manual, fe_agt FROM series WHERE id = ?", in.id);
    if (!linha) throw Erro::nao_encontrado();
    auto tx = iniciar_transacao(*e.pool);
    if (in.ativa) tx->executar("UPDATE series SET ativa = ? WHERE id = ?", *in.ativa, in.id);
    // `padrao` false or absent changes nothing here: the mark is taken off by making another
    // series the default or by series_guardar.
    if (in.padrao.value_or(false)) {
        if ((*linha)["manual"] == 1) throw erro_msg(kManualPadrao);
        const json& posto = (*linha)["posto_id"];
        recusar_marca_sobre_serie_agt(tx.conexao(), (*linha)["tipo_codigo"], (*linha)["serie"],
                                      (*linha)["fe_agt"] == 1, in.id, posto);
        // Clears the mark from every series of the type and station, this one included; the next
        // statement sets it again, so exactly one is left.
        tx->executar(
            "UPDATE series SET padrao = 0 WHERE tipo_codigo = ? AND ((posto_id IS NULL AND ? IS NULL) OR "
            "posto_id = ?)",
            (*linha)["tipo_codigo"], posto, posto);
        // Runs after the `ativa` update above, so a call with `ativa` false and `padrao` true ends
        // with the series active.
        tx->executar("UPDATE series SET padrao = 1, ativa = 1 WHERE id = ?", in.id);
    }
    tx.confirmar();
    return nullptr;
}

json series_eliminar(Estado& e, const IdIn& in) {
    exigir_permissao(e, "sistema.series");
    auto c = e.pool->obter();
    // The conditions are part of the DELETE, so no document can slip in between a check and the
    // deletion. `ultimo_numero` = 0 alone is not enough: imported documents may carry the code of
    // a series whose counter never moved.
    if (c->executar(
            "DELETE FROM series WHERE id = ? AND ultimo_numero = 0 AND NOT EXISTS (SELECT 1 FROM documentos "
            "d WHERE d.tipo_codigo = series.tipo_codigo AND d.serie = series.serie)",
            in.id) == 0)
        throw erro_msg("A série já tem documentos: bloqueie-a em vez de a eliminar.");
    return nullptr;
}

}  // namespace vormali
