// The retainer contracts: the date and period routines, "avencas.listar", "avencas.guardar", "avencas.apagar"
// and the sub-dispatcher of the "avencas." methods. The billing run is in faturar.cpp.
#include "services/avencas/avencas.hpp"

#include <array>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Keeps the retainer contracts and routes their methods through avencas_despachar. Dates arrive
// and are stored as text: ler_data_avenca checks and parses them, the period routines work on
// calendar types, and the ISO form lets SQL and the code compare dates as plain text. Saving
// checks the input first and does all its database work in one transaction. Listing reads the
// contracts, then completes each with its value, lines and billing state. Retainers that an
// enrolment references are left out of the list and refused by save and delete.
constexpr std::string_view kPermissao = "vendas.fatura";

constexpr std::array<std::string_view, 12> kMeses = {"Janeiro",  "Fevereiro", "Março",    "Abril",
                                                     "Maio",     "Junho",     "Julho",    "Agosto",
                                                     "Setembro", "Outubro",   "Novembro", "Dezembro"};

// The values a save accepts. periodicidade_meses takes any other text as monthly, so an unknown
// one has to be stopped by this list.
constexpr std::string_view kPeriodicidades[] = {"MENSAL", "TRIMESTRAL", "SEMESTRAL", "ANUAL"};

constexpr std::string_view kTextoPropina =
    "Esta avença é a propina de uma matrícula: altere-a ou anule-a no ecrã Escola.";

// The month must be 1 to 12, since the array index is not checked: March is 3 and reads kMeses[2].
std::string mes_e_ano(const std::chrono::year_month& m) {
    return std::string(kMeses[static_cast<unsigned>(m.month()) - 1]) + " " +
           std::to_string(static_cast<int>(m.year()));
}

// Takes the connection as a parameter so that a save can ask inside its own transaction.
bool e_propina(Conexao& c, int64_t id) {
    return c.valor<int64_t>("SELECT 1 FROM matriculas WHERE avenca_id = ? LIMIT 1", id).has_value();
}

}  // namespace

std::chrono::year_month_day ler_data_avenca(std::string_view texto) {
    const std::string t = aparar(texto);
    // This check has to come before the parsing, which reads fixed positions: "2026-03-15" gives
    // 2026 from position 0, 3 from position 5 and 15 from position 8. Without it, std::stoi could
    // throw a standard exception that callers catching Erro would miss.
    if (!data_iso_valida(t)) throw erro_msg("Data inválida: " + std::string(texto));
    const int ano = std::stoi(t.substr(0, 4));
    const unsigned mes = static_cast<unsigned>(std::stoi(t.substr(5, 2)));
    const unsigned dia = static_cast<unsigned>(std::stoi(t.substr(8, 2)));
    return std::chrono::year_month_day{std::chrono::year{ano}, std::chrono::month{mes},
                                       std::chrono::day{dia}};
}

int periodicidade_meses(std::string_view periodicidade) {
    if (periodicidade == "ANUAL") return 12;
    if (periodicidade == "SEMESTRAL") return 6;
    if (periodicidade == "TRIMESTRAL") return 3;
    return 1;
}

std::string texto_periodo_avenca(const std::chrono::year_month_day& inicio, std::string_view periodicidade) {
    const int meses = periodicidade_meses(periodicidade);
    const std::chrono::year_month primeiro{inicio.year(), inicio.month()};
    if (meses == 1) return mes_e_ano(primeiro);
    if (meses == 12 && inicio.month() == std::chrono::January)
        return std::to_string(static_cast<int>(inicio.year()));
    // The first month counts as part of the period, hence one less than its length. A year
    // beginning in March 2026 adds 11 months and reads "Março 2026 a Fevereiro 2027".
    return mes_e_ano(primeiro) + " a " + mes_e_ano(primeiro + std::chrono::months(meses - 1));
}

std::chrono::year_month_day somar_meses_avenca(const std::chrono::year_month_day& inicio, int meses) {
    const std::chrono::year_month alvo =
        std::chrono::year_month{inicio.year(), inicio.month()} + std::chrono::months(meses);
    // Getting `inicio` back unchanged tells the caller there is no next period; faturar_avencas
    // compares the two dates and leaves its loop.
    if (!alvo.ok() || alvo.year() < std::chrono::year{1} || alvo.year() > std::chrono::year{9999})
        return inicio;
    const std::chrono::day ultimo =
        std::chrono::year_month_day_last{alvo.year(), std::chrono::month_day_last{alvo.month()}}.day();
    // 31 August 2026 plus 6 months lands in February 2027, whose last day is 28, so the result is
    // 28 February 2027.
    return {alvo.year(), alvo.month(), std::min(inicio.day(), ultimo)};
}

json avencas_listar(Estado& e) {
    exigir_permissao(e, kPermissao);
    const std::string hoje = hoje_iso();
    json lista = json::array();
    {
        // The block gives the connection back before the loop below, which borrows from the pool
        // for its own queries.
        auto c = e.pool->obter();
        auto st = c->preparar(
            "SELECT v.*, en.nome AS cliente, en.nif AS cliente_nif, "
            "(SELECT COUNT(*) FROM avenca_emissoes x WHERE x.avenca_id = v.id AND x.documento_id IS NOT "
            "NULL) "
            "AS emitidas, "
            "(SELECT d.numero_doc FROM avenca_emissoes x JOIN documentos d ON d.id = x.documento_id "
            "WHERE x.avenca_id = v.id ORDER BY x.id DESC LIMIT 1) AS ultimo_documento "
            "FROM avencas v JOIN entidades en ON en.id = v.entidade_id "
            "WHERE v.id NOT IN (SELECT avenca_id FROM matriculas WHERE avenca_id IS NOT NULL) "
            "ORDER BY v.ativo DESC, v.proxima, en.nome");
        while (st.passo())
            lista.push_back(linha_json(st));
    }
    for (json& a : lista) {
        const int64_t id = a["id"];
        // A line without a price uses the article's preco1. Two units at 1000 with 10% discount
        // and 23% VAT give 2 * 1000 * 0.9 * 1.23 = 2214. A retainer with no lines has a null sum
        // and gets 0.
        const std::optional<double> soma = e.pool->valor<double>(
            "SELECT SUM(l.quantidade * COALESCE(l.preco, a.preco1) * (1 - l.desconto / 100.0) * "
            "(1 + t.percentagem / 100.0)) FROM avenca_linhas l JOIN artigos a ON a.id = l.artigo_id "
            "JOIN taxas_iva t ON t.id = a.taxa_iva_id WHERE l.avenca_id = ?",
            id);
        a["valor"] = soma ? arredondar(*soma) : 0;
        a["linhas"] =
            consultar_linhas_id(*e.pool,
                                "SELECT l.*, a.descricao AS artigo, a.referencia FROM avenca_linhas l "
                                "JOIN artigos a ON a.id = l.artigo_id WHERE l.avenca_id = ? ORDER BY l.id",
                                id);
        const std::string proxima = a["proxima"].is_string() ? a["proxima"].get<std::string>() : "";
        const std::string periodicidade =
            a["periodicidade"].is_string() ? a["periodicidade"].get<std::string>() : "";
        // A stored date that cannot be read leaves this one period blank instead of failing the
        // whole list.
        try {
            a["periodo"] = texto_periodo_avenca(ler_data_avenca(proxima), periodicidade);
        } catch (const Erro&) {
            a["periodo"] = "";
        }
        // The contract has ended only when the next period begins after `fim`: with both on
        // 2026-12-31 that period is still to be billed.
        const bool terminada = a["fim"].is_string() && !a["fim"].get<std::string>().empty() &&
                               proxima > a["fim"].get<std::string>();
        a["terminada"] = terminada;
        a["por_facturar"] = a["ativo"] == 1 && !terminada && proxima <= hoje;
    }
    return lista;
}

json avencas_guardar(Estado& e, const AvencaIn& in) {
    exigir_permissao(e, kPermissao);
    const std::string descricao = aparar(in.descricao);
    if (descricao.empty()) throw erro_msg("Indique a descrição da avença (ex.: Contabilidade mensal).");
    if (std::find(std::begin(kPeriodicidades), std::end(kPeriodicidades), in.periodicidade) ==
        std::end(kPeriodicidades))
        throw erro_msg("Periodicidade inválida.");
    if (in.entidade_id == 1)
        throw erro_msg("A avença é de um cliente identificado (não do consumidor final).");
    // Parsing and writing back stores the date trimmed and in ISO form, which the text comparisons
    // with `fim` and with today depend on.
    const std::string proxima = data_iso(ler_data_avenca(in.proxima));
    std::optional<std::string> fim;
    // A blank end date counts as none, and an end equal to `proxima` is accepted because it still
    // leaves one period to bill.
    if (in.fim && !aparar(*in.fim).empty()) {
        fim = data_iso(ler_data_avenca(aparar(*in.fim)));
        if (*fim < proxima) throw erro_msg("A data de fim é anterior à próxima factura.");
    }
    if (in.linhas.empty()) throw erro_msg("Indique pelo menos um serviço a facturar.");
    for (const AvencaLinhaIn& l : in.linhas) {
        // Written as a negated test so that a NaN is refused too; the discount check below does
        // the same.
        if (!(l.quantidade > 0)) throw erro_msg("As quantidades têm de ser positivas.");
        if (!(l.desconto.valor >= 0 && l.desconto.valor <= 100))
            throw erro_msg("O desconto tem de estar entre 0 e 100%.");
        if (l.preco && *l.preco < 0) throw erro_msg("Preço inválido.");
    }

    // The checks from here on read the database, so they share the transaction with the writes. An
    // exception thrown before confirmar leaves nothing committed, including the header row.
    Transacao tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    if (in.id && e_propina(c, *in.id)) throw erro_msg(kTextoPropina);
    if (!c.valor<int64_t>("SELECT id FROM entidades WHERE id = ? AND tipo IN ('C', 'A')", in.entidade_id))
        throw erro_msg("Cliente inválido.");
    // A seller that does not exist is told in words, not by the foreign key.
    if (in.vendedor_id && !c.valor<int64_t>("SELECT 1 FROM funcionarios WHERE id = ?", *in.vendedor_id))
        throw Erro::nao_encontrado();
    const std::optional<std::string> prazo = texto_aparado_opcional(in.prazo);
    const std::optional<std::string> observacoes = texto_aparado_opcional(in.observacoes);
    const int64_t ativo = in.ativo.valor ? 1 : 0;
    int64_t id = 0;
    if (!in.id) {
        c.executar(
            "INSERT INTO avencas (entidade_id, descricao, periodicidade, proxima, fim, prazo, observacoes, "
            "vendedor_id, ativo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            in.entidade_id, descricao, in.periodicidade, proxima, fim, prazo, observacoes, in.vendedor_id,
            ativo);
        id = c.ultimo_id();
    } else {
        id = *in.id;
        const int64_t alteradas = c.executar(
            "UPDATE avencas SET entidade_id = ?, descricao = ?, periodicidade = ?, proxima = ?, fim = ?, "
            "prazo = ?, observacoes = ?, vendedor_id = ?, ativo = ?, alterado_em = "
            "datetime('now','localtime') "
            "WHERE id = ?",
            in.entidade_id, descricao, in.periodicidade, proxima, fim, prazo, observacoes, in.vendedor_id,
            ativo, id);
        // An id that names no retainer is not saved as if it were one.
        if (alteradas == 0) throw Erro::nao_encontrado();
        // Lines are replaced as a whole: the old ones go here and the loop below inserts those of
        // the request, so a line's id must not be relied on across saves.
        c.executar("DELETE FROM avenca_linhas WHERE avenca_id = ?", id);
    }
    for (const AvencaLinhaIn& l : in.linhas) {
        // Checked on every save, even for a line that was already there: a retainer whose article
        // has since been deactivated cannot be saved until that line changes.
        if (!c.valor<int64_t>("SELECT id FROM artigos WHERE id = ? AND ativo = 1", l.artigo_id))
            throw erro_msg("Um dos artigos da avença não existe ou está inactivo.");
        c.executar(
            "INSERT INTO avenca_linhas (avenca_id, artigo_id, descricao, quantidade, preco, desconto) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            id, l.artigo_id, texto_aparado_opcional(l.descricao), l.quantidade, l.preco, l.desconto.valor);
    }
    tx.confirmar();
    return {{"id", id}};
}

json avencas_apagar(Estado& e, const AvencaIdIn& in) {
    exigir_permissao(e, kPermissao);
    auto c = e.pool->obter();
    if (e_propina(*c, in.id)) throw erro_msg(kTextoPropina);
    // Counts reservations with or without an invoice, so a period that a billing run has only
    // reserved is enough to keep the retainer. The `emitidas` figure of the list counts only those
    // with a document.
    const int64_t periodos =
        c->valor<int64_t>("SELECT COUNT(*) FROM avenca_emissoes WHERE avenca_id = ?", in.id).value_or(0);
    if (periodos >= 1) {
        c->executar("UPDATE avencas SET ativo = 0, alterado_em = datetime('now','localtime') WHERE id = ?",
                    in.id);
        return {{"desactivada", true}};
    }
    c->executar("DELETE FROM avencas WHERE id = ?", in.id);
    return {{"apagada", true}};
}

// Permission is checked inside each method, not here. Each branch reads `params` into its own
// input record, and "listar" ignores them.
json avencas_despachar(Estado& e, std::string_view resto, json&& params) {
    if (resto == "listar") return avencas_listar(e);
    if (resto == "guardar") return avencas_guardar(e, ler_entrada<AvencaIn>(params));
    if (resto == "apagar") return avencas_apagar(e, ler_entrada<AvencaIdIn>(params));
    if (resto == "emitir") return faturar_avencas(e, ler_entrada<AvencasEmitirIn>(params));
    throw erro_msg("Método desconhecido: avencas." + std::string(resto));
}

}  // namespace vormali
