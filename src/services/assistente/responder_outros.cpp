// The assistant's answers that are not bound to a period: the price and stock of an article, the articles
// at or below their minimum, money owed by customers and to suppliers, this station's cash session, and the
// insights (stock-outs, unusual activity, the month's close) turned into sentences.
#include <string>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/texto.hpp"
#include "services/assistente/resposta.hpp"
#include "services/caixa/resumo.hpp"

namespace vormali::assistente {

namespace {

// A number of another operation's result as a 64-bit integer; 0 when missing or of another kind.
int64_t inteiro_de(const json& o, const char* chave) {
    if (!o.is_object()) return 0;
    auto it = o.find(chave);
    // A real such as 3.0 is not an integer to the JSON library, so it gives 0 here; `real_de`
    // accepts both kinds.
    if (it == o.end() || !it->is_number_integer()) return 0;
    return it->get<int64_t>();
}

// The same lookup for a quantity: an integer is accepted too and converted, so a stock held as 3
// reads as 3.0. 0 when missing or of another kind.
double real_de(const json& o, const char* chave) {
    if (!o.is_object()) return 0;
    auto it = o.find(chave);
    if (it == o.end() || !it->is_number()) return 0;
    return it->get<double>();
}

// The text under a key as a copy, or an empty text when the key is missing or holds another kind,
// so a caller cannot tell missing from empty.
std::string texto_de(const json& o, const char* chave) {
    if (!o.is_object()) return {};
    auto it = o.find(chave);
    if (it == o.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Turns an absent text into JSON null, the value the other answers pass when they have no note.
json texto_ou_nulo(const std::optional<std::string>& t) {
    return t ? json(*t) : json(nullptr);
}

}  // namespace

// Serves both the price and the stock question with one query. The caller must have found at least
// one article, because the first candidate is read without a check.
json resposta_artigo(Contexto& c) {
    const Candidato& a = c.artigos.front();
    const bool preco = c.p.intencao == Intencao::Preco;
    double stock = 0;
    int64_t controla = 0, pvp = 0;
    {
        // The block ends the life of the statement and the connection before the article cards are
        // built.
        auto con = c.e.pool->obter();
        // ?1 is the article and ?2 the store; a null store sums the stock of all of them. `pvp1`
        // wins when it is set; otherwise the price is `preco1` plus VAT, rounded to an integer:
        // 1000 at 14 % gives 1000 * 114 / 100 = 1140. An article without a matching rate counts as
        // 0 %.
        auto st = con->preparar(
            "SELECT COALESCE((SELECT SUM(s.quantidade) FROM stock s WHERE s.artigo_id = a.id AND (?2 IS NULL "
            "OR "
            "s.armazem_id = ?2)), 0.0) AS stock,\n"
            "a.controla_stock, COALESCE(a.pvp1, CAST(ROUND(a.preco1 * (100 + COALESCE(t.percentagem, 0)) / "
            "100.0) AS INTEGER)) AS pvp\n"
            "FROM artigos a LEFT JOIN taxas_iva t ON t.id = a.taxa_iva_id WHERE a.id = ?1");
        st.ligar_todos(a.id, c.armazem);
        // Missing stock rows and a missing rate still give a row, so no row here means the article
        // itself is gone since the search found it.
        if (!st.passo()) throw Erro::db("O artigo " + std::to_string(a.id) + " já não existe.");
        stock = st.real(0);
        controla = st.inteiro(1);
        pvp = st.inteiro(2);
    }
    json pecas;
    // The price is told whether or not the article controls stock; the stock question looks at
    // `controla` first, since a sum of 0 would say nothing about an article that keeps no stock.
    if (preco)
        pecas = json::array({a.nome + " custa ", kz(pvp), " (com IVA)."});
    else if (controla != 0)
        pecas = json::array({"Tem ", qtd(stock), " de " + a.nome + " em stock."});
    else
        pecas = json::array({a.nome + " não controla stock."});
    return resposta(std::string(preco ? "Preço" : "Stock") + " · " + a.nome, std::move(pecas),
                    cartoes_artigos(c), "/artigos?id=" + std::to_string(a.id), nullptr);
}

// Asked for a price with no article to show: the not-found note becomes the sentence itself, and
// without a note the user gets an example of how to ask.
json resposta_preco_sem_artigo(Contexto& c) {
    return resposta(
        "Preço", json::array({c.nao_encontrei.value_or("Diga de que artigo, por exemplo «preço do arroz».")}),
        json::array(), "/artigos", nullptr);
}

// One pass over the rows both counts the articles and fills the detail lines, so the sentence can
// name more articles than the five shown.
json resposta_stock_minimo(Contexto& c) {
    int64_t n = 0;
    json linhas = json::array();
    {
        auto con = c.e.pool->obter();
        // Stock is summed per article before the join, and the left join keeps articles without
        // stock rows, which count as 0. The largest shortfall comes first: 2 in stock with a
        // minimum of 10 (-8) precedes 4 with a minimum of 5 (-1). An article exactly at its
        // minimum is included. At most 100 rows come back, so `n` stops there.
        auto st = con->preparar(
            "SELECT a.descricao, COALESCE(s.q, 0.0) AS stock, a.qtd_minima FROM artigos a\n"
            "LEFT JOIN (SELECT artigo_id, SUM(quantidade) AS q FROM stock WHERE (?1 IS NULL OR armazem_id = "
            "?1) "
            "GROUP BY artigo_id) s ON s.artigo_id = a.id\n"
            "WHERE a.controla_stock = 1 AND a.ativo = 1 AND COALESCE(s.q, 0) <= a.qtd_minima ORDER BY "
            "COALESCE(s.q, 0) - a.qtd_minima LIMIT 100");
        st.ligar_todos(c.armazem);
        while (st.passo()) {
            // The count goes up for each row, before the test, so rows past the fifth are still
            // counted.
            if (++n <= 5)
                linhas.push_back(
                    linha(st.nulo(0) ? std::string() : st.texto(0),
                          json::array({qtd(st.real(1)), " em stock · mínimo ", qtd(st.real(2))})));
        }
    }
    json pecas =
        n > 0 ? json::array({contagem_texto(n, "artigo está", "artigos estão") + " no mínimo ou abaixo."})
              : json::array({"Nenhum artigo está no mínimo ou abaixo."});
    return resposta("Artigos no mínimo ou abaixo", std::move(pecas), std::move(linhas), "/stock",
                    texto_ou_nulo(c.nao_encontrei));
}

// Customers and suppliers share this code: the intent picks the document group, the wording, the
// link and the note. A first query gives the totals, a second the five largest debts.
json resposta_contas(Contexto& c) {
    const bool receber = c.p.intencao == Intencao::AReceber;
    const std::string grupo = receber ? "VENDAS" : "COMPRAS";
    // Only the receivable side narrows to a named customer; for suppliers the pointer stays null
    // and the answer covers all of them.
    const Candidato* cliente = receber && !c.clientes.empty() ? &c.clientes.front() : nullptr;
    // The id is written as digits into the SQL text, so the parameters stay ?1 and ?2 with or
    // without a customer.
    const std::string entidade =
        cliente ? " AND d.entidade_id = " + std::to_string(cliente->id) : std::string();
    // The shared tail of both queries, which keeps the totals and the list on the same set of
    // documents. It ends inside the WHERE clause, so `c.loja` has to be empty or a further AND
    // condition, and a GROUP BY can still follow.
    const std::string de_onde =
        " FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo WHERE d.estado = 'N' AND "
        "d.valor_pendente > 0 AND t.grupo = ?2" +
        c.loja + entidade;
    // Dates in ISO form sort as text in calendar order, which is what the `<` comparison in the
    // query relies on.
    const std::string hoje = data_iso(c.hoje);

    int64_t total = 0, n = 0, vencido = 0;
    json linhas = json::array();
    {
        auto con = c.e.pool->obter();
        {
            // A document without a due date is measured by its issue date. The comparison is
            // strict, so one due today is not yet overdue; the overdue sum is a part of the total,
            // not an addition to it.
            auto st = con->preparar(
                "SELECT COALESCE(SUM(d.valor_pendente), 0) AS total, COUNT(DISTINCT d.entidade_id) AS n, "
                "COALESCE(SUM(CASE WHEN COALESCE(d.data_vencimento, d.data_emissao) < ?1 THEN "
                "d.valor_pendente "
                "END), 0) AS vencido" +
                de_onde);
            st.ligar_todos(hoje, grupo);
            if (st.passo()) {
                total = st.inteiro(0);
                n = st.inteiro(1);
                vencido = st.inteiro(2);
            }
        }
        // The overdue line goes in first and appears even at 0, so the answer can hold six lines:
        // this one and up to five names.
        linhas.push_back(linha("Vencido", json::array({kz(vencido)})));
        // Grouping is by entity id, and MAX picks one name when the documents of one entity carry
        // different ones. `dias` is the age of the oldest due date: documents due 10 and 3 days
        // ago give 10.
        auto st = con->preparar(
            "SELECT MAX(d.entidade_nome) AS nome, SUM(d.valor_pendente) AS v, CAST(MAX(julianday(?1) - "
            "julianday(COALESCE(d.data_vencimento, d.data_emissao))) AS INTEGER) AS dias" +
            de_onde + " GROUP BY d.entidade_id ORDER BY v DESC LIMIT 5");
        // Bound in the same order as the first query, because `de_onde` expects the group as ?2 in
        // both.
        st.ligar_todos(hoje, grupo);
        while (st.passo()) {
            // Zero or a negative number means nothing is late yet: a debt due tomorrow gives -1
            // and reads as not due.
            const int64_t dias = st.inteiro(2);
            linhas.push_back(linha(
                st.nulo(0) ? std::string() : st.texto(0),
                json::array({kz(st.inteiro(1)), dias <= 0
                                                    ? std::string(" · por vencer")
                                                    : " · vencido há " + std::to_string(dias) + " dias"})));
        }
    }

    json pecas;
    // The order of the cases matters: a named customer is handled before the general wording, and
    // a total of 0 before the singular and plural forms, so those always have an amount to state.
    if (receber) {
        if (cliente && total > 0)
            pecas = json::array({cliente->nome + " deve ", kz(total), "."});
        else if (cliente)
            pecas = json::array({cliente->nome + " não deve nada."});
        else if (total == 0)
            pecas = json::array({"Nenhum cliente lhe deve nada."});
        else if (n == 1)
            pecas = json::array({"1 cliente deve-lhe ", kz(total), "."});
        else
            pecas = json::array({std::to_string(n) + " clientes devem-lhe ", kz(total), "."});
    } else if (total == 0) {
        pecas = json::array({"Não deve nada a fornecedores."});
    } else {
        pecas =
            json::array({"Deve ", kz(total), " a " + contagem_texto(n, "fornecedor", "fornecedores") + "."});
    }
    // Only the receivable answer carries the not-found note: when the name asked for matched no
    // customer, the total shown covers them all and the note says so.
    return resposta(receber ? "A receber de clientes" : "A pagar a fornecedores", std::move(pecas),
                    std::move(linhas), receber ? "/avisos" : "/contas/pagar",
                    receber ? c.nota_mostro_total() : json(nullptr));
}

// The answer has three levels: closed, open with a blind close, and open with amounts. Each
// returns as soon as it applies.
json resposta_caixa(Contexto& c) {
    const json estado = caixa_estado(c.e);
    // Anything other than an object is taken as no open session, and the lookups below depend on
    // having an object.
    if (!estado.is_object())
        return resposta("Caixa deste posto", json::array({"O caixa deste posto está fechado."}),
                        json::array(), "/caixa", nullptr);
    // The test for the key is needed because `at` throws when it is missing; `texto_de` then copes
    // with a session that is not an object.
    const std::string aberta_em = estado.contains("sessao") ? texto_de(estado.at("sessao"), "aberta_em") : "";
    // Takes the five characters from position 11, which is HH:MM in a text laid out as YYYY-MM-DD
    // HH:MM. A text under 16 characters gives an empty hour instead of a cut one.
    const std::string hora = aberta_em.size() >= 16 ? aberta_em.substr(11, 5) : std::string();
    const std::string docs = contagem_texto(inteiro_de(estado, "documentos"), "documento", "documentos");
    const auto cego = estado.find("cego");
    // This has to return before any amount is put into the answer: in a blind close the person
    // counting sees only the opening hour and the number of documents until the session is closed.
    if (cego != estado.end() && cego->is_boolean() && cego->get<bool>())
        return resposta("Caixa deste posto",
                        json::array({"O caixa está aberto desde as " + hora + ", com " + docs +
                                     ". É um fecho cego: os totais só se vêem ao fechar."}),
                        json::array(), "/caixa", nullptr);
    return resposta(
        "Caixa deste posto",
        json::array({"O caixa está aberto desde as " + hora + ", com " + docs + ": ",
                     kz(inteiro_de(estado, "total_vendido")), " vendidos a pronto."}),
        json::array({linha("Numerário esperado na gaveta",
                           json::array({kz(inteiro_de(estado, "numerario_esperado"))})),
                     linha("Entradas e saídas", json::array({kz(inteiro_de(estado, "entradas")), " / ",
                                                             kz(inteiro_de(estado, "saidas"))}))}),
        "/caixa", nullptr);
}

// Builds the daily sales series first and hands it to the stock-out calculation; both get the same
// store and the same day, so the pace and the stock refer to the same place.
json resposta_rupturas(Contexto& c) {
    const SerieVendas serie = vendas_por_dia(c.armazem, *c.e.pool, c.hoje);
    const json r = artigos_em_ruptura(c.armazem, *c.e.pool, serie, c.hoje);
    // The sentence uses the count reported by the calculation, not the number of lines, which
    // stops at five.
    const int64_t n = inteiro_de(r, "n");
    json linhas = json::array();
    if (r.is_object() && r.contains("artigos") && r.at("artigos").is_array()) {
        for (const json& a : r.at("artigos")) {
            if (linhas.size() >= 5) break;
            // 3 reads as "~3 dias"; 0, which is also what a missing number gives, reads as running
            // out today.
            const int64_t dias = inteiro_de(a, "dias");
            linhas.push_back(
                linha(texto_de(a, "descricao"),
                      json::array({qtd(real_de(a, "stock")),
                                   dias > 0 ? " em stock · ~" + contagem_texto(dias, "dia", "dias")
                                            : std::string(" em stock · esgota hoje")})));
        }
    }
    json pecas = n != 0 ? json::array({contagem_texto(n, "artigo esgota", "artigos esgotam") +
                                       " nos próximos 7 dias, ao ritmo de venda."})
                        : json::array({"Ao ritmo actual, nenhum artigo esgota nos próximos 7 dias."});
    return resposta("Artigos que esgotam nos próximos 7 dias", std::move(pecas), std::move(linhas),
                    "/compras/sugestao", nullptr);
}

// Turns each alert card into a short phrase and joins the phrases into one sentence; the figures
// on the cards are not repeated.
json resposta_alertas(Contexto& c) {
    struct Frase {
        std::string_view tipo, frase;
    };
    // Matches the `tipo` of a card to its wording. A type without a row here still counts, but
    // reads as "outro alerta", so a new kind of alert needs its row.
    static constexpr Frase kFrases[] = {
        {"anulacoes", "anulações acima do habitual"},
        {"devedores", "clientes em atraso"},
        {"abaixo_custo", "vendas abaixo do custo"},
        {"margem_queda", "a margem a cair"},
        {"stock_parado", "stock parado"},
        {"vendas_quebra", "vendas abaixo do habitual"},
        {"caixa_diferenca", "fechos de caixa com diferença"},
        {"clientes_parados", "bons clientes que deixaram de comprar"},
        {"preco_abaixo_custo", "preços de venda abaixo do custo"},
    };
    const SerieVendas serie = vendas_por_dia(c.armazem, *c.e.pool, c.hoje);
    const json cartoes = alertas_fora_do_habitual(c.e, c.armazem, serie, c.hoje);
    std::vector<std::string> frases;
    // Each card adds exactly one phrase, known or not, so the number in the sentence equals the
    // number of cards.
    for (const json& cartao : cartoes) {
        std::string frase = "outro alerta";
        if (cartao.is_object() && cartao.contains("tipo") && cartao.at("tipo").is_string()) {
            const std::string tipo = cartao.at("tipo");
            for (const Frase& f : kFrases)
                if (f.tipo == tipo) frase = f.frase;
        }
        frases.push_back(std::move(frase));
    }
    std::string texto;
    if (frases.empty()) {
        texto =
            "Nada fora do habitual: vendas, margens, fechos de caixa, preços e clientes dentro do normal.";
    } else if (frases.size() == 1) {
        texto = "Há uma coisa fora do habitual: " + frases.front() + ".";
    } else {
        std::string primeiras;
        // Stops before the last phrase, which is joined with "e": three phrases give "A, B e C",
        // two give "A e B". The case of one phrase is handled above, so there is always something
        // before the "e".
        for (size_t i = 0; i + 1 < frases.size(); ++i)
            primeiras += (i ? ", " : "") + frases[i];
        texto = "Há " + std::to_string(frases.size()) + " coisas fora do habitual: " + primeiras + " e " +
                frases.back() + ".";
    }
    return resposta("Alertas", json::array({texto}), json::array(), "/", nullptr);
}

json resposta_previsao(Contexto& c) {
    const SerieVendas serie = vendas_por_dia(c.armazem, *c.e.pool, c.hoje);
    const json f = previsao_fecho_mes(serie, c.hoje);
    // A result that is not an object means there is too little sales history for a forecast.
    if (!f.is_object())
        return resposta("Previsão do mês",
                        json::array({"Ainda há pouco histórico: a previsão aparece com 14 dias de vendas."}),
                        json::array(), "/", nullptr);
    json linhas =
        json::array({linha("Vendido até hoje", json::array({kz(inteiro_de(f, "vendas_ate_hoje"))}))});
    // The previous month is optional, and the variation is shown only beside it, never alone.
    if (f.contains("mes_anterior") && f.at("mes_anterior").is_number_integer()) {
        json valor = json::array({kz(f.at("mes_anterior").get<int64_t>())});
        if (f.contains("variacao") && f.at("variacao").is_number_integer()) {
            // Only the plus sign has to be added, since a negative number brings its own: 12 gives
            // "(+12%)", -5 gives "(-5%)" and 0 gives "(0%)".
            const int64_t v = f.at("variacao").get<int64_t>();
            valor.push_back(" (" + std::string(v > 0 ? "+" : "") + std::to_string(v) + "%)");
        }
        linhas.push_back(linha("Mês anterior", std::move(valor)));
    }
    return resposta("Previsão do fecho do mês",
                    json::array({"Ao ritmo das últimas semanas, o mês deve fechar em cerca de ",
                                 kz(inteiro_de(f, "previsto")), "."}),
                    std::move(linhas), "/", nullptr);
}

}  // namespace vormali::assistente
