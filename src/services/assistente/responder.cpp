// The assistant's answers: the shared machinery (pieces, texts, the name lookup, the not-found note, the
// dispatch by intent) and the answers about sales over a period.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/assistente/resposta.hpp"
#include "services/relatorios/predicado_venda.hpp"

namespace vormali {

namespace assistente {

// An amount goes out as a tagged object, {"kz": 125000}, with the integer centimos untouched; the
// formatting is left to whoever shows the answer.
json kz(int64_t centimos) {
    return {{"kz", centimos}};
}

// JSON has no NaN or infinity, so such a value becomes null under the same key and the piece keeps
// its shape.
json qtd(double quantidade) {
    return {{"qtd", std::isfinite(quantidade) ? json(quantidade) : json(nullptr)}};
}

// Takes a figure already in percent: 37.5 means 37.5 %, not 0.375. A value that is not finite
// becomes null, as in qtd.
json pct(double percentagem) {
    return {{"pct", std::isfinite(percentagem) ? json(percentagem) : json(nullptr)}};
}

json linha(std::string rotulo, json valor) {
    return {{"rotulo", std::move(rotulo)}, {"valor", std::move(valor)}};
}

// Builds the one shape that the answers here share. `pecas` mixes plain strings with kz/qtd
// objects, to be read in order as one sentence; `nota` is null when there is nothing to add. The
// arguments are moved in, so callers can hand over large arrays without copying them.
json resposta(std::string entendi, json pecas, json linhas, std::string ligacao, json nota) {
    return {{"entendi", std::move(entendi)},
            {"resposta", std::move(pecas)},
            {"linhas", std::move(linhas)},
            {"ligacao", std::move(ligacao)},
            {"nota", std::move(nota)}};
}

// Gives null unless responder_pergunta recorded that the searched words matched nothing. The added
// sentence tells the user that the figure shown covers everything, not the name they asked for.
json Contexto::nota_mostro_total() const {
    if (!nao_encontrei) return nullptr;
    return *nao_encontrei + " Mostro o total.";
}

std::string Contexto::termos_juntos() const {
    std::string r;
    for (const auto& t : p.termos) {
        if (!r.empty()) r += ' ';
        r += t;
    }
    return r;
}

// One row per article with its price and, for stock-controlled articles, its stock. Only the first
// five candidates are shown, and candidatos puts the shortest names first, so those are the ones
// kept.
json cartoes_artigos(Contexto& c) {
    json linhas = json::array();
    if (c.artigos.empty()) return linhas;
    std::string ids;
    for (size_t i = 0; i < c.artigos.size() && i < 5; ++i)
        ids += (i ? "," : "") + std::to_string(c.artigos[i].id);
    auto con = c.e.pool->obter();
    // ?1 appears twice: when it is null the stock is summed over all warehouses, otherwise over
    // that one. The price is pvp1 or, when that is null, preco1 plus tax rounded to an integer:
    // 1000 at 14 % gives 1140. The LEFT JOIN keeps articles without a tax rate, which then count
    // as 0 %. ORDER BY repeats the shortest-first order, which an IN list does not preserve.
    auto st = con->preparar(
        "SELECT a.id, a.descricao, a.controla_stock,\n"
        "COALESCE((SELECT SUM(s.quantidade) FROM stock s WHERE s.artigo_id = a.id AND (?1 IS NULL OR "
        "s.armazem_id = ?1)), 0.0) AS stock,\n"
        "COALESCE(a.pvp1, CAST(ROUND(a.preco1 * (100 + COALESCE(t.percentagem, 0)) / 100.0) AS INTEGER)) AS "
        "pvp\n"
        "FROM artigos a LEFT JOIN taxas_iva t ON t.id = a.taxa_iva_id WHERE a.id IN (" +
        ids + ") ORDER BY length(a.descricao)");
    st.ligar_todos(c.armazem);
    while (st.passo()) {
        json valor = json::array({kz(st.inteiro(4))});
        // Articles that do not control stock show the price alone, since a stock of 0 would
        // mislead there.
        if (st.inteiro(2) == 1) {
            valor.push_back(" · ");
            valor.push_back(qtd(st.real(3)));
            valor.push_back(" em stock");
        }
        linhas.push_back(linha(st.nulo(1) ? std::string() : st.texto(1), std::move(valor)));
    }
    return linhas;
}

}  // namespace assistente

using namespace assistente;

std::string data_texto(const Data& d) {
    // The normal text takes 10 characters plus the terminator. A year of up to six characters,
    // sign included, still fits, and snprintf would cut anything longer.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(d.day()),
                  static_cast<unsigned>(d.month()), static_cast<int>(d.year()));
    return buf;
}

std::string intervalo_datas(const Data& de, const Data& ate) {
    // A one-day period is written as a single date, not as "15/03/2025 a 15/03/2025".
    if (de == ate) return data_texto(de);
    return data_texto(de) + " a " + data_texto(ate);
}

// For example "Vendas · este mês (01/03/2025 a 15/03/2025)": the dates show which days the legend
// stood for.
std::string titulo_periodo(std::string_view oque, const Periodo& p) {
    return std::string(oque) + " · " + p.legenda + " (" + intervalo_datas(p.de, p.ate) + ")";
}

std::string contagem_texto(int64_t n, std::string_view um, std::string_view varios) {
    // Only exactly 1 takes the singular, so zero reads "0 documentos".
    return std::to_string(n) + " " + std::string(n == 1 ? um : varios);
}

namespace {

// SQL fragments kept as strings so they can be joined with + into the queries below. kP goes in
// the WHERE and kS multiplies the amounts inside SUM. Each query that uses them names the
// documents table `d`; keep that alias in new ones.
const std::string kP(predicado_venda);
const std::string kS(sinal_venda);

std::string documentos_texto(int64_t n) {
    return contagem_texto(n, "documento", "documentos");
}

// " ({}{}%)" of a change against an earlier figure: "+" when it rose.
std::string variacao_texto(int64_t variacao) {
    // A fall gets its minus from to_string and zero has no sign: 12 gives " (+12%)", -5 gives "
    // (-5%)". The leading space separates it from the amount piece before it.
    return " (" + std::string(variacao > 0 ? "+" : "") + std::to_string(variacao) + "%)";
}

// --- name lookup ---

// How many search words the compared text holds: a word longer than two bytes anywhere, a word of two bytes
// only as a whole word. A word repeated in the question counts each time.
int64_t pontuacao(const std::vector<std::string>& termos, const std::string& comparado) {
    // The added blanks let a short word match at either end of the text too: "tv" is found in "
    // cabo tv " as " tv ", but not inside "tvs".
    const std::string com_brancos = " " + comparado + " ";
    int64_t n = 0;
    for (const auto& t : termos) {
        const bool achou = t.size() > 2 ? comparado.find(t) != std::string::npos
                                        : com_brancos.find(" " + t + " ") != std::string::npos;
        if (achou) ++n;
    }
    return n;
}

// The records with the best score above 0, shortest stored name first (ties keep the query's order).
std::vector<Candidato> candidatos(Conexao& c, std::string_view sql, bool com_referencia,
                                  const std::vector<std::string>& termos, int64_t& melhor) {
    // Reads the table once and keeps just the records that share the best score so far. With
    // scores 1, 2, 1, 2 the first is dropped when the second arrives, the third is skipped, and
    // the second and fourth remain with `melhor` at 2. The query must give the id, the name and,
    // with com_referencia, the reference, in that order.
    std::vector<Candidato> r;
    melhor = 0;
    auto st = c.preparar(sql);
    while (st.passo()) {
        std::string nome = st.nulo(1) ? std::string() : st.texto(1);
        std::string comparado = nome;
        // The reference takes part in the comparison only; the name that is kept, sorted and shown
        // stays as stored. The blank stops the last word of the name from joining the reference.
        if (com_referencia) comparado += " " + (st.nulo(2) ? std::string() : st.texto(2));
        const int64_t pontos = pontuacao(termos, normalizar_pergunta(comparado));
        // The test for 0 is needed because `melhor` also starts at 0; without it, records that
        // match nothing would be collected until the first hit.
        if (pontos == 0 || pontos < melhor) continue;
        if (pontos > melhor) {
            r.clear();
            melhor = pontos;
        }
        r.push_back({st.inteiro(0), std::move(nome)});
    }
    // The order matters to callers: resposta_cliente answers about the first record and
    // cartoes_artigos shows the first five. Length is counted in bytes.
    std::stable_sort(r.begin(), r.end(),
                     [](const Candidato& a, const Candidato& b) { return a.nome.size() < b.nome.size(); });
    return r;
}

void procurar_nomes(Contexto& c) {
    // For the intents not listed both tables are left unread and the candidate lists stay empty. A
    // new intent that relies on c.artigos or c.clientes must be added here.
    switch (c.p.intencao) {
        case Intencao::AReceber:
        case Intencao::Stock:
        case Intencao::Preco:
        case Intencao::Vendas:
        case Intencao::Consulta:
            break;
        default:
            return;
    }
    if (c.p.termos.empty()) return;
    auto con = c.e.pool->obter();
    // Both searches record their best score, which responder_pergunta compares to choose between a
    // customer and an article.
    c.artigos = candidatos(*con, "SELECT id, descricao, referencia FROM artigos WHERE ativo = 1", true,
                           c.p.termos, c.pontos_artigos);
    // Entity 1 is left out here, as it is in resposta_melhores_clientes, whose empty answer speaks
    // of identified customers.
    c.clientes = candidatos(*con, "SELECT id, nome FROM entidades WHERE id <> 1 AND tipo IN ('C', 'A')",
                            false, c.p.termos, c.pontos_clientes);
}

// --- periods ---

Periodo periodo_padrao(const Contexto& c, std::string_view qual) {
    using namespace std::chrono;
    // A period named in the question wins over the caller's default. The defaults run up to today,
    // not to the end of the month or year: on 15/03/2025 "este mês" is 01/03 to 15/03.
    if (c.p.periodo) return *c.p.periodo;
    if (qual == "hoje") return {"hoje", c.hoje, c.hoje};
    // `qual` is compared literally, and a text other than the two tested falls through to this
    // year.
    if (qual == "este mês") return {"este mês", Data{c.hoje.year(), c.hoje.month(), day{1}}, c.hoje};
    return {"este ano", Data{c.hoje.year(), January, day{1}}, c.hoje};
}

// --- sales totals (`Vendas` without a named record, `TicketMedio`, `Iva`) ---

struct Totais {
    int64_t total = 0, docs = 0, iva = 0;
};

Totais totais_vendas(Conexao& con, const Contexto& c, const Data& de, const Data& ate) {
    // Both ends of the period are included. `docs` counts rows without kS, so each document adds 1
    // whatever its sign. Without GROUP BY the query gives one row even when nothing matches, and
    // COALESCE turns its empty sums into 0.
    auto st = con.preparar("SELECT COALESCE(SUM(" + kS +
                           " * d.total), 0) AS total, COUNT(*) AS docs, COALESCE(SUM(" + kS +
                           " * d.total_iva), 0) AS iva FROM documentos d WHERE " + kP +
                           " AND d.data_emissao BETWEEN ?1 AND ?2" + c.loja);
    st.ligar_todos(data_iso(de), data_iso(ate));
    Totais t;
    if (st.passo()) t = {st.inteiro(0), st.inteiro(1), st.inteiro(2)};
    return t;
}

json resposta_totais(Contexto& c) {
    const Periodo per = periodo_padrao(c, "hoje");
    const std::string& P = per.legenda;
    auto con = c.e.pool->obter();
    const Totais t = totais_vendas(*con, c, per.de, per.ate);
    // Integer division drops the fraction of a cêntimo: 1000 over 3 documents gives 333. With no
    // documents the average is 0 instead of a division by zero.
    const int64_t ticket = t.docs > 0 ? t.total / t.docs : 0;

    switch (c.p.intencao) {
        case Intencao::TicketMedio:
            return resposta(
                titulo_periodo("Ticket médio", per),
                {"O ticket médio " + P + " foi ", kz(ticket), " (" + documentos_texto(t.docs) + ")."},
                json::array({linha("Vendas", json::array({kz(t.total)}))}), "/relatorios?agrupar=dia",
                c.nota_mostro_total());
        case Intencao::Iva:
            return resposta(titulo_periodo("IVA liquidado", per),
                            {"IVA liquidado " + P + ": ", kz(t.iva), "."},
                            json::array({linha("Vendas com IVA", json::array({kz(t.total)}))}),
                            "/relatorios?agrupar=iva", c.nota_mostro_total());
        default:
            break;
    }
    // The period of the same number of days that ends the day before.
    const int64_t n = dias_entre(per.de, per.ate) + 1;
    // For 01/03/2025 to 15/03/2025, n is 15 and the earlier period is 14/02 to 28/02. For a single
    // day, n is 1 and both dates are the day before.
    const Data de_anterior = somar_dias(per.de, -n);
    const Data ate_anterior = somar_dias(per.de, -1);
    const int64_t anterior = totais_vendas(*con, c, de_anterior, ate_anterior).total;
    json valor_anterior = json::array({kz(anterior)});
    // The percentage needs a positive earlier figure: zero would divide by zero, and a negative
    // one would turn the sign of the change around. 1200 after 1000 gives +20%. The subtraction is
    // done in double so that it cannot overflow int64.
    if (anterior > 0)
        valor_anterior.push_back(
            variacao_texto(arredondar((static_cast<double>(t.total) - static_cast<double>(anterior)) /
                                      static_cast<double>(anterior) * 100.0)));
    json linha_anterior = linha("Período anterior (" + intervalo_datas(de_anterior, ate_anterior) + ")",
                                std::move(valor_anterior));

    json pecas, linhas;
    // The document count decides, not the amount, because documents may add up to 0. Without
    // documents the average row is dropped, but the comparison with the earlier period stays.
    if (t.docs > 0) {
        pecas = {"Vendeu ", kz(t.total), " " + P + " em " + documentos_texto(t.docs) + "."};
        linhas = json::array({linha("Ticket médio", json::array({kz(ticket)})), std::move(linha_anterior)});
    } else {
        pecas = {"Não houve vendas " + P + "."};
        linhas = json::array({std::move(linha_anterior)});
    }
    return resposta(titulo_periodo("Vendas", per), std::move(pecas), std::move(linhas),
                    "/relatorios?agrupar=dia", c.nota_mostro_total());
}

// --- a customer's card ---

json resposta_cliente(Contexto& c) {
    const Periodo per = periodo_padrao(c, "este ano");
    // Needs at least one customer; responder_pergunta checks that before calling. This is a
    // reference into c.clientes, so that list must not change while the answer is built.
    const Candidato& cli = c.clientes.front();
    auto con = c.e.pool->obter();
    int64_t total = 0, docs = 0;
    {
        // The numbered parameters follow the binding order, not their place in the text: ?1 and ?2
        // are the dates and ?3 the customer.
        auto st =
            con->preparar("SELECT COALESCE(SUM(" + kS + " * d.total), 0), COUNT(*) FROM documentos d WHERE " +
                          kP + " AND d.entidade_id = ?3 AND d.data_emissao BETWEEN ?1 AND ?2" + c.loja);
        st.ligar_todos(data_iso(per.de), data_iso(per.ate), cli.id);
        if (st.passo()) {
            total = st.inteiro(0);
            docs = st.inteiro(1);
        }
    }
    int64_t pendente = 0, vencido = 0;
    {
        // The debt is what is open now, whatever the period of the question. A document is overdue
        // when its due date, or its issue date if it has none, is before today, so one due today
        // is not. The CASE has no ELSE: the other rows give NULL, which SUM skips.
        auto st = con->preparar(
            "SELECT COALESCE(SUM(d.valor_pendente), 0), COALESCE(SUM(CASE WHEN COALESCE(d.data_vencimento, "
            "d.data_emissao) < ?2 THEN d.valor_pendente END), 0) FROM documentos d JOIN tipos_documento t ON "
            "t.codigo = d.tipo_codigo WHERE d.estado = 'N' AND d.valor_pendente > 0 AND t.grupo = 'VENDAS' "
            "AND "
            "d.entidade_id = ?1" +
            c.loja);
        // Here ?1 is the customer and ?2 today's date, unlike the query above.
        st.ligar_todos(cli.id, data_iso(c.hoje));
        if (st.passo()) {
            pendente = st.inteiro(0);
            vencido = st.inteiro(1);
        }
    }
    // Looks over all dates, so a customer with no purchases in the period still shows when the
    // last one was.
    const auto ultima = con->valor<std::string>(
        "SELECT MAX(d.data_emissao) FROM documentos d WHERE " + kP + " AND d.entidade_id = ?" + c.loja,
        cli.id);

    json divida = json::array({kz(pendente)});
    // The overdue amount is part of the open amount, so it is shown in brackets after it and not
    // added to it.
    if (vencido > 0) {
        divida.push_back(" (vencido ");
        divida.push_back(kz(vencido));
        divida.push_back(")");
    }
    json linhas = json::array({linha("Em dívida", std::move(divida))});
    // The row is left out when there is no purchase or the stored date cannot be read.
    if (ultima)
        if (auto d = ler_data_iso(*ultima))
            linhas.push_back(linha(
                "Última compra",
                {data_texto(*d) + " (há " + contagem_texto(dias_entre(*d, c.hoje), "dia", "dias") + ")"}));
    // The answer is about the first match; up to three others with the same score are named so
    // that the user can ask again more exactly.
    if (c.clientes.size() >= 2) {
        std::string outros;
        for (size_t i = 1; i < c.clientes.size() && i < 4; ++i)
            outros += (i > 1 ? ", " : "") + c.clientes[i].nome;
        linhas.push_back(linha("Outros com esse nome", {outros}));
    }
    return resposta(
        "Compras de " + cli.nome + " · " + per.legenda + " (" + intervalo_datas(per.de, per.ate) + ")",
        {cli.nome + " comprou ", kz(total), " " + per.legenda + " em " + documentos_texto(docs) + "."},
        std::move(linhas), "/clientes?id=" + std::to_string(cli.id), nullptr);
}

// --- sales of the named articles ---

json resposta_vendas_artigos(Contexto& c) {
    const Periodo per = periodo_padrao(c, "este mês");
    // All the matched articles go into the sums, while cartoes_artigos shows five at most. With 8
    // matches the total covers 8 and the rows show 5.
    std::string ids;
    for (size_t i = 0; i < c.artigos.size(); ++i)
        ids += (i ? "," : "") + std::to_string(c.artigos[i].id);
    double q = 0;
    int64_t total = 0, docs = 0;
    {
        // The block ends the life of the statement and the connection before cartoes_artigos asks
        // the pool for a connection of its own.
        auto con = c.e.pool->obter();
        // DISTINCT is needed because the join gives one row per line: a document with two of these
        // articles would otherwise count twice.
        auto st = con->preparar(
            "SELECT COALESCE(SUM(" + kS + " * l.quantidade), 0.0) AS q, COALESCE(SUM(" + kS +
            " * l.total), 0) AS total, COUNT(DISTINCT d.id) AS docs FROM documento_linhas l "
            "JOIN documentos d ON d.id = l.documento_id WHERE " +
            kP + " AND l.artigo_id IN (" + ids + ") AND d.data_emissao BETWEEN ?1 AND ?2" + c.loja);
        st.ligar_todos(data_iso(per.de), data_iso(per.ate));
        if (st.passo()) {
            q = st.real(0);
            total = st.inteiro(1);
            docs = st.inteiro(2);
        }
    }
    // One match is called by its stored name; several become, for example, "3 artigos com
    // «arroz»".
    const std::string sujeito =
        c.artigos.size() == 1 ? c.artigos.front().nome
                              : std::to_string(c.artigos.size()) + " artigos com «" + c.termos_juntos() + "»";
    return resposta(
        "Vendas de " + sujeito + " · " + per.legenda + " (" + intervalo_datas(per.de, per.ate) + ")",
        {"Vendeu ", qtd(q), " de " + sujeito + " " + per.legenda + ": ", kz(total),
         " em " + documentos_texto(docs) + "."},
        cartoes_artigos(c), "/relatorios?agrupar=artigo", nullptr);
}

// --- rankings, profit, purchases ---

json resposta_melhores_clientes(Contexto& c) {
    const Periodo per = periodo_padrao(c, "este mês");
    auto con = c.e.pool->obter();
    // Grouping is by customer id, so a customer whose documents carry different names still gets
    // one row; MAX picks one of those names.
    auto st =
        con->preparar("SELECT MAX(d.entidade_nome) AS nome, SUM(" + kS +
                      " * d.total) AS total, COUNT(*) AS docs FROM documentos d WHERE " + kP +
                      " AND d.entidade_id IS NOT NULL AND d.entidade_id <> 1 AND d.data_emissao BETWEEN ?1 "
                      "AND ?2" +
                      c.loja + " GROUP BY d.entidade_id ORDER BY total DESC LIMIT 5");
    st.ligar_todos(data_iso(per.de), data_iso(per.ate));
    json linhas = json::array();
    json pecas;
    while (st.passo()) {
        const std::string nome = st.nulo(0) ? std::string() : st.texto(0);
        // The rows come highest total first, so the first one read supplies the sentence. The test
        // must run before linhas gets that row.
        if (linhas.empty())
            pecas = {"O melhor cliente " + per.legenda + " foi " + nome + ", com ", kz(st.inteiro(1)), "."};
        linhas.push_back(linha(nome, {kz(st.inteiro(1)), " · " + documentos_texto(st.inteiro(2))}));
    }
    if (linhas.empty()) pecas = {"Não houve vendas a clientes identificados " + per.legenda + "."};
    return resposta("Melhores clientes · " + per.legenda + " (" + intervalo_datas(per.de, per.ate) + ")",
                    std::move(pecas), std::move(linhas), "/relatorios?agrupar=cliente", nullptr);
}

json resposta_mais_vendidos(Contexto& c) {
    const Periodo per = periodo_padrao(c, "este mês");
    auto con = c.e.pool->obter();
    // Articles are grouped by the reference and description written on the line, not by article
    // id, so a changed description starts a separate entry. The ranking is by value and not by
    // quantity: 2 units sold for 8000 come before 100 sold for 5000.
    auto st = con->preparar("SELECT l.descricao, SUM(" + kS + " * l.quantidade) AS quantidade, SUM(" + kS +
                            " * l.total) AS total FROM documento_linhas l JOIN documentos d ON d.id = "
                            "l.documento_id WHERE " +
                            kP + " AND d.data_emissao BETWEEN ?1 AND ?2" + c.loja +
                            " GROUP BY l.referencia, l.descricao ORDER BY total DESC LIMIT 5");
    st.ligar_todos(data_iso(per.de), data_iso(per.ate));
    json linhas = json::array();
    json pecas;
    while (st.passo()) {
        const std::string descricao = st.nulo(0) ? std::string() : st.texto(0);
        if (linhas.empty())
            pecas = {"O mais vendido " + per.legenda + " foi " + descricao + ", com ", kz(st.inteiro(2)),
                     "."};
        linhas.push_back(linha(descricao, {kz(st.inteiro(2)), " · ", qtd(st.real(1))}));
    }
    // With GROUP BY an empty period gives no rows at all, so `pecas` has not been set yet and gets
    // its text here.
    if (linhas.empty()) pecas = {"Não houve vendas " + per.legenda + "."};
    return resposta("Artigos mais vendidos · " + per.legenda + " (" + intervalo_datas(per.de, per.ate) + ")",
                    std::move(pecas), std::move(linhas), "/relatorios?agrupar=artigo", nullptr);
}

json resposta_margem(Contexto& c) {
    const Periodo per = periodo_padrao(c, "este mês");
    int64_t liquido = 0, custo = 0, sem_custo = 0;
    {
        auto con = c.e.pool->obter();
        // The cost is rounded line by line before it is summed: 1.5 units at 333 count as 500.
        // sem_custo gathers the net sales of lines whose cost is 0 or less, so they can be taken
        // out of the profit.
        auto st = con->preparar(
            "SELECT COALESCE(SUM(" + kS + " * l.valor_liquido), 0) AS liquido, COALESCE(SUM(" + kS +
            " * CAST(ROUND(l.custo * l.quantidade) AS INTEGER)), 0) AS custo, COALESCE(SUM(CASE WHEN l.custo "
            "<= 0 "
            "THEN " +
            kS +
            " * l.valor_liquido END), 0) AS sem_custo FROM documento_linhas l JOIN documentos d ON d.id = "
            "l.documento_id WHERE " +
            kP + " AND d.data_emissao BETWEEN ?1 AND ?2" + c.loja);
        st.ligar_todos(data_iso(per.de), data_iso(per.ate));
        if (st.passo()) {
            liquido = st.inteiro(0);
            custo = st.inteiro(1);
            sem_custo = st.inteiro(2);
        }
    }
    // Lines without a cost would otherwise count as pure profit. With net sales of 100000, of
    // which 20000 have no cost, and a cost of 50000, the base is 80000 and the profit 30000.
    const int64_t base = subtrair_saturado(liquido, sem_custo);
    const int64_t lucro = subtrair_saturado(base, custo);
    json linhas = json::array({linha("Vendas sem IVA", json::array({kz(liquido)})),
                               linha("Custo do vendido", json::array({kz(custo)}))});
    // The margin is measured on the base, not on all net sales, and is kept to one decimal: 30000
    // / 80000 * 1000 gives 375, then 37.5. Without a positive base the row is left out.
    if (base > 0)
        linhas.push_back(linha(
            "Margem", json::array({pct(static_cast<double>(arredondar(static_cast<double>(lucro) /
                                                                      static_cast<double>(base) * 1000.0)) /
                                       10.0)})));
    json nota = nullptr;
    // The first row still shows all net sales, so this note explains why it less the cost can
    // differ from the profit.
    if (sem_custo > 0)
        nota = "As vendas de artigos sem custo registado (serviços, por exemplo) ficam fora da conta.";
    return resposta("Lucro bruto · " + per.legenda + " (" + intervalo_datas(per.de, per.ate) + ")",
                    {"O lucro bruto " + per.legenda + " foi ", kz(lucro), "."}, std::move(linhas),
                    "/relatorios?agrupar=artigo", std::move(nota));
}

json resposta_compras(Contexto& c) {
    const Periodo per = periodo_padrao(c, "este mês");
    int64_t total = 0, docs = 0;
    {
        auto con = c.e.pool->obter();
        // Purchases have their own conditions instead of kP and kS: document types marked as
        // credit are subtracted from the total, though they still count as documents.
        auto st = con->preparar(
            "SELECT COALESCE(SUM(CASE WHEN t.credito = 1 THEN -d.total ELSE d.total END), 0), COUNT(*) FROM "
            "documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo WHERE t.grupo = 'COMPRAS' AND "
            "t.classe = 'COMPRA' AND d.estado <> 'A' AND d.data_emissao BETWEEN ?1 AND ?2" +
            c.loja);
        st.ligar_todos(data_iso(per.de), data_iso(per.ate));
        if (st.passo()) {
            total = st.inteiro(0);
            docs = st.inteiro(1);
        }
    }
    return resposta("Compras · " + per.legenda + " (" + intervalo_datas(per.de, per.ate) + ")",
                    {"Comprou ", kz(total), " " + per.legenda + " em " + documentos_texto(docs) + "."},
                    json::array(), "/relatorios/fornecedores", nullptr);
}

}  // namespace

json responder_pergunta(Estado& e, const Pergunta& p, const Data& hoje) {
    const std::optional<int64_t> armazem = armazem_da_sessao(e);
    // The fields are filled by position, so a field added to or moved in Contexto must be matched
    // here. The store filter comes from the same warehouse value that cartoes_artigos binds for
    // the stock.
    Contexto c{e, p, hoje, armazem, filtro_loja(armazem), {}, 0, {}, 0, std::nullopt};
    // Must run before the test below and the switch, which both read the candidate lists.
    procurar_nomes(c);
    if (!p.termos.empty() && c.artigos.empty() && c.clientes.empty())
        c.nao_encontrei = "Não encontrei «" + c.termos_juntos() + "» nos artigos nem nos clientes.";

    switch (p.intencao) {
        case Intencao::Vendas:
        case Intencao::Consulta:
            // On equal scores the customer wins. If the words match 1 in a customer and 2 in an
            // article, the answer is about the article.
            if (!c.clientes.empty() && c.pontos_clientes >= c.pontos_artigos) return resposta_cliente(c);
            if (!c.artigos.empty()) return resposta_vendas_artigos(c);
            // A Consulta that matched no record has nothing to answer and gives null; a Vendas
            // question goes on to the totals, with the note if its words were not found.
            if (p.intencao == Intencao::Consulta) return nullptr;
            return resposta_totais(c);
        case Intencao::TicketMedio:
        case Intencao::Iva:
            return resposta_totais(c);
        case Intencao::MelhorCliente:
            return resposta_melhores_clientes(c);
        case Intencao::MaisVendidos:
            return resposta_mais_vendidos(c);
        case Intencao::Margem:
            return resposta_margem(c);
        case Intencao::Compras:
            return resposta_compras(c);
        case Intencao::Preco:
            // Preco and Stock both use the article's card when one was found and differ only in
            // what they answer without one.
            return c.artigos.empty() ? resposta_preco_sem_artigo(c) : resposta_artigo(c);
        case Intencao::Stock:
            return c.artigos.empty() ? resposta_stock_minimo(c) : resposta_artigo(c);
        case Intencao::AReceber:
        case Intencao::APagar:
            return resposta_contas(c);
        case Intencao::Caixa:
            return resposta_caixa(c);
        case Intencao::Rupturas:
            return resposta_rupturas(c);
        case Intencao::Alertas:
            return resposta_alertas(c);
        case Intencao::Previsao:
            return resposta_previsao(c);
    }
    // The switch has no default, so the compiler can warn when a new Intencao is not handled; a
    // value outside the cases ends here as null.
    return nullptr;
}

json inteligencia_perguntar(Estado& e, const PerguntaIn& in) {
    // The permission is checked before the question is interpreted or any sales data is read.
    exigir_permissao(e, "relatorios.ver");
    // Today is read once and used both to interpret the question and to answer it, so the two
    // agree even around midnight.
    const Data hoje = hoje_inteligencia();
    const auto p = interpretar_pergunta(in.texto, hoje);
    // A question that cannot be interpreted gives null, the same result as one with nothing to
    // answer.
    if (!p) return nullptr;
    return responder_pergunta(e, *p, hoje);
}

}  // namespace vormali
