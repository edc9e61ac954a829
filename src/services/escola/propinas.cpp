// The tuition grid ("escola.propinas") and the debtors by class ("escola.devedores"), read from the
// enrolments, their retainers' billed periods and those periods' invoices. Read-only.
#include <algorithm>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/escola/escola.hpp"

namespace vormali {

namespace {

// The monthly value as the query gives it (a rounded real): saturated at the 64-bit limits, NULL as 0.
int64_t inteiro_saturado(const json& v) {
    // ROUND in the query yields a real, so the monthly value normally takes the second branch; a
    // real is rounded here, where inteiro_ou_zero would give 0 for it.
    if (v.is_number_integer()) return v.get<int64_t>();
    return v.is_number() ? arredondar(v.get<double>()) : 0;
}

// Reads an invoice's integer money columns. The LEFT JOIN leaves them null for a period without an
// invoice, and null, text or a real all count as 0 without an error.
int64_t inteiro_ou_zero(const json& v) {
    return v.is_number_integer() ? v.get<int64_t>() : 0;
}

// One grid row: the cells of every month and the row's totals.
void preencher_linha(Conexao& c, json& linha, const std::vector<std::string>& meses,
                     const std::string& mes_actual) {
    // Without a retainer there is nothing to bill: every month of the row becomes BOLSA and the
    // totals stay at 0.
    const bool tem_avenca = linha["avenca_id"].is_number_integer();
    // Both the enrolment and its retainer must be active before a month without a billing record
    // can count as due or future. With no retainer the joined flag is null, which is not equal to
    // 1.
    const bool activa = linha["estado"] == "ACTIVA" && linha["propina_activa"] == 1;
    json periodos = json::array();
    // The first month the retainer covers, taken as the smallest of its billed periods and its
    // next billing month. Months are compared as text, which follows the calendar as long as the
    // labels put the year first and pad the month, as in 2024-09.
    std::optional<std::string> primeiro;
    if (tem_avenca) {
        // The LEFT JOIN keeps a billed period whose invoice is missing, so it can still be shown
        // as POR_FACTURAR. The order by id decides which record wins when two fall in the same
        // month: the search below takes the first.
        periodos = c.linhas(
            "SELECT substr(x.periodo, 1, 7) AS mes, d.id AS documento_id, d.numero_doc, d.total, "
            "d.valor_pendente, "
            "d.estado FROM avenca_emissoes x LEFT JOIN documentos d ON d.id = x.documento_id WHERE "
            "x.avenca_id = ? "
            "ORDER BY x.id",
            linha["avenca_id"].get<int64_t>());
        for (const json& p : periodos)
            if (!primeiro || p["mes"].get<std::string>() < *primeiro) primeiro = p["mes"].get<std::string>();
        // A retainer that has not billed yet has no periods, so its next billing date is then the
        // sole source for the first month. It also wins when it lies before the earliest billed
        // period.
        if (linha["proxima"].is_string()) {
            const std::string m = linha["proxima"].get<std::string>().substr(0, 7);
            if (!primeiro || m < *primeiro) primeiro = m;
        }
    }
    const int64_t valor_mes = inteiro_saturado(linha["valor_mes"]);

    json celulas = json::array();
    int64_t em_divida = 0, pago = 0, por_facturar = 0, meses_em_divida = 0;
    json divida_desde = nullptr;
    for (const std::string& mes : meses) {
        if (!tem_avenca) {
            celulas.push_back({{"mes", mes}, {"estado", "BOLSA"}});
            continue;
        }
        const auto p =
            std::find_if(periodos.begin(), periodos.end(), [&](const json& x) { return x["mes"] == mes; });
        // A billing record decides the cell by itself: the activity flags and the first month are
        // not consulted, so debts of a stopped retainer or a closed enrolment still show.
        if (p != periodos.end()) {
            const int64_t total = inteiro_ou_zero((*p)["total"]);
            const int64_t pendente = inteiro_ou_zero((*p)["valor_pendente"]);
            std::string estado;
            if ((*p)["documento_id"].is_null()) {
                estado = "POR_FACTURAR";
            } else if ((*p)["estado"] == "N") {
                // The zero test comes first, so an invoice with a total of 0 is PAGA and not
                // DIVIDA. With a total of 50000, a pending 50000 is DIVIDA and a pending 20000 is
                // PARCIAL.
                estado = pendente == 0 ? "PAGA" : total <= pendente ? "DIVIDA" : "PARCIAL";
            } else {
                // An invoice in any state other than N is shown with its figures but adds nothing
                // to the paid or owed totals.
                estado = "ANULADA";
            }
            if (estado == "PAGA") pago += total;
            if (estado == "DIVIDA" || estado == "PARCIAL") {
                // A part-paid invoice is split between both totals: 50000 with 20000 pending adds
                // 20000 to the debt and 30000 to the paid amount.
                em_divida += pendente;
                pago += total - pendente;
                ++meses_em_divida;
                // Set once, at the first month in debt in the order of the month list, and left
                // alone by later ones.
                if (divida_desde.is_null()) divida_desde = mes;
            }
            celulas.push_back({{"mes", mes},
                               {"estado", estado},
                               {"total", total},
                               {"pendente", pendente},
                               {"documento_id", (*p)["documento_id"]},
                               {"numero_doc", (*p)["numero_doc"]}});
            continue;
        }
        // No billing record for this month. With a first month of 2024-10 and a current month of
        // 2024-12, an active retainer gives FORA for 2024-09, POR_FACTURAR for 2024-11 and FUTURO
        // for 2025-01; an inactive one gives FORA throughout.
        std::string estado = "FORA";
        if (primeiro && mes >= *primeiro && activa) {
            if (mes <= mes_actual) {
                estado = "POR_FACTURAR";
                ++por_facturar;
            } else {
                estado = "FUTURO";
            }
        }
        // With no invoice to quote, the cell carries the retainer's present monthly value, and has
        // no pending amount or document fields.
        celulas.push_back({{"mes", mes}, {"estado", estado}, {"total", valor_mes}});
    }
    // Replaces the query's raw real or null with the integer used in the cells.
    linha["valor_mes"] = valor_mes;
    linha["celulas"] = std::move(celulas);
    linha["em_divida"] = em_divida;
    linha["pago"] = pago;
    linha["por_facturar"] = por_facturar;
    linha["meses_em_divida"] = meses_em_divida;
    linha["divida_desde"] = std::move(divida_desde);
}

// The year to show, or none when the table has no year at all.
std::optional<int64_t> ano_do_filtro(Estado& e, const AnoFiltro& in) {
    // The connection is held just for this lookup; the grid then opens its own read on the same
    // pool.
    auto c = e.pool->obter();
    return ano_lectivo_corrente(*c, in.ano_lectivo_id);
}

}  // namespace

// Builds the rows that both public reads share. The year, the enrolments and each row's billed
// periods are read through the one connection of this read, which is why preencher_linha receives
// it as an argument. An unknown year id raises a not-found error.
GrelhaPropinas grelha_propinas(Estado& e, int64_t ano_lectivo_id, std::optional<int64_t> turma_id) {
    auto l = iniciar_leitura(*e.pool);
    Conexao& c = l.conexao();
    const std::optional<json> ano =
        c.linha("SELECT inicio, fim FROM anos_lectivos WHERE id = ?", ano_lectivo_id);
    if (!ano) throw Erro::nao_encontrado();
    GrelhaPropinas g;
    // `inicio` is read first, so that of two bad dates the message names the first (the two reads as
    // arguments of one call would run in no set order).
    const auto inicio = ler_mes_propina((*ano)["inicio"].get<std::string>());
    const auto fim = ler_mes_propina((*ano)["fim"].get<std::string>());
    g.meses = rotulos_meses(meses_entre(inicio, fim));
    const std::string mes_actual = texto_mes(data_local(agora()));
    // A null class id selects all classes. Enrolments that are no longer active stay when their
    // retainer has billed something, so their debts are not lost. The cast puts class 10 after 9.
    // The monthly value uses the article's price when the line has none: 1 x 50000 with 10%
    // discount and 14% tax gives 51300. A retainer without lines sums to null, later 0.
    g.linhas = c.linhas(
        "SELECT m.id AS matricula_id, m.entidade_id, m.avenca_id, m.desconto, m.estado, e.nome, e.nif, "
        "e.telefone, "
        "m.turma_id, t.classe || ' ' || t.turma AS turma, v.proxima, v.ativo AS propina_activa, "
        "(SELECT ROUND(SUM(l.quantidade * COALESCE(l.preco, ar.preco1) * (1 - l.desconto / 100.0) * "
        "(1 + tx.percentagem / 100.0))) FROM avenca_linhas l JOIN artigos ar ON ar.id = l.artigo_id "
        "JOIN taxas_iva tx ON tx.id = ar.taxa_iva_id WHERE l.avenca_id = m.avenca_id) AS valor_mes "
        "FROM matriculas m JOIN entidades e ON e.id = m.entidade_id JOIN turmas t ON t.id = m.turma_id "
        "LEFT JOIN avencas v ON v.id = m.avenca_id "
        "WHERE m.ano_lectivo_id = ?1 AND (?2 IS NULL OR m.turma_id = ?2) AND (m.estado = 'ACTIVA' OR "
        "EXISTS (SELECT 1 FROM avenca_emissoes x WHERE x.avenca_id = m.avenca_id)) "
        "ORDER BY CAST(t.classe AS INTEGER), t.classe, t.turma, e.nome",
        ano_lectivo_id, turma_id);
    for (json& linha : g.linhas)
        preencher_linha(c, linha, g.meses, mes_actual);
    return g;
}

// Oldest debt first, then the larger amount. Equal rows return false both ways, as the sort
// requires, and the stable sort then keeps them in the query's order by name.
bool ordenar_devedores(const json& a, const json& b) {
    const bool da = a["desde"].is_string(), db = b["desde"].is_string();
    // A row without a start month sorts first. Rows from escola_devedores do have one, since the
    // step that adds to the debt also sets the month.
    if (da != db) return !da;
    if (da && a["desde"] != b["desde"]) return a["desde"].get<std::string>() < b["desde"].get<std::string>();
    const bool va = a["valor"].is_number_integer(), vb = b["valor"].is_number_integer();
    if (va != vb) return va;
    return va && a["valor"].get<int64_t>() > b["valor"].get<int64_t>();
}

// Rows that are not objects, and fields that are absent or not integers, are skipped, so a missing
// key lowers the sum without raising an error.
int64_t somar_campo(const json& linhas, std::string_view chave) {
    int64_t soma = 0;
    for (const json& l : linhas)
        if (l.is_object()) {
            const auto v = l.find(std::string(chave));
            if (v != l.end() && v->is_number_integer()) soma += v->get<int64_t>();
        }
    return soma;
}

json escola_propinas(Estado& e, const AnoFiltro& in) {
    exigir_permissao(e, "escola");
    const std::optional<int64_t> ano = ano_do_filtro(e, in);
    // With no school year the answer is an empty grid without the totals and the list of retainers
    // to bill, so a reader must accept their absence.
    if (!ano) return {{"ano_lectivo_id", nullptr}, {"meses", json::array()}, {"linhas", json::array()}};
    GrelhaPropinas g = grelha_propinas(e, *ano, in.turma_id);
    json por_facturar = json::array();
    // Collects the retainers that have at least one due month without a billing record.
    for (const json& l : g.linhas)
        if (l["por_facturar"].is_number_integer() && l["por_facturar"].get<int64_t>() >= 1 &&
            l["avenca_id"].is_number_integer())
            por_facturar.push_back(l["avenca_id"]);
    // The sums must be taken before the rows are moved into the answer below.
    json totais = {{"em_divida", somar_campo(g.linhas, "em_divida")},
                   {"pago", somar_campo(g.linhas, "pago")},
                   {"meses_por_facturar", somar_campo(g.linhas, "por_facturar")}};
    return {{"ano_lectivo_id", *ano},
            {"meses", g.meses},
            {"linhas", std::move(g.linhas)},
            {"totais", std::move(totais)},
            {"avencas_por_facturar", std::move(por_facturar)}};
}

json escola_devedores(Estado& e, const AnoFiltro& in) {
    exigir_permissao(e, "escola");
    const std::optional<int64_t> ano = ano_do_filtro(e, in);
    if (!ano) return {{"ano_lectivo_id", nullptr}, {"turmas", json::array()}, {"total", 0}};
    const GrelhaPropinas g = grelha_propinas(e, *ano, in.turma_id);
    json turmas = json::array();
    for (const json& l : g.linhas) {
        // Rows whose months are all paid, cancelled or unbilled carry a debt of 0 and are left
        // out, so a class without debtors does not appear.
        if (!l["em_divida"].is_number_integer() || l["em_divida"].get<int64_t>() < 1) continue;
        json devedor = {{"entidade_id", l["entidade_id"]}, {"nome", l["nome"]},
                        {"telefone", l["telefone"]},       {"meses", l["meses_em_divida"]},
                        {"desde", l["divida_desde"]},      {"valor", l["em_divida"]}};
        // Groups are appended when first met, so the classes keep the order of the grid's query.
        auto grupo = std::find_if(turmas.begin(), turmas.end(),
                                  [&](const json& t) { return t["turma_id"] == l["turma_id"]; });
        if (grupo != turmas.end()) {
            (*grupo)["total"] = (*grupo)["total"].get<int64_t>() + l["em_divida"].get<int64_t>();
            (*grupo)["alunos"].push_back(std::move(devedor));
        } else {
            // The first debtor opens the group, and the class total starts at that debt.
            turmas.push_back({{"turma_id", l["turma_id"]},
                              {"turma", l["turma"]},
                              {"total", l["em_divida"]},
                              {"alunos", json::array({std::move(devedor)})}});
        }
    }
    int64_t total = 0;
    for (json& t : turmas) {
        // The reference reaches the array inside the JSON value, so the sort changes the answer
        // itself and not a copy.
        json::array_t& alunos = t["alunos"].get_ref<json::array_t&>();
        std::stable_sort(alunos.begin(), alunos.end(), ordenar_devedores);
        total += t["total"].get<int64_t>();
    }
    return {{"ano_lectivo_id", *ano}, {"turmas", std::move(turmas)}, {"total", total}};
}

}  // namespace vormali
