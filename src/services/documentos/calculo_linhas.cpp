// Line pricing, discounts and VAT of the emission; the spread of a global amount and of purchase costs; the
// supervisor decision.
#include "services/documentos/calculo_linhas.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/auth/autorizar.hpp"
#include "services/promocoes/promocoes.hpp"

namespace vormali {

namespace {

// Absorbs floating-point noise when quantities and percentages are compared; money is held in
// whole cêntimos and needs no tolerance.
constexpr double kTolerancia = 0.000000001;

double limitar_pct(double v) {
    return std::clamp(v, 0.0, 100.0);
}

// Price with VAT of a price without: R(p × (100 + rate) ÷ 100).
int64_t com_iva(int64_t preco, double taxa) {
    // Going without VAT and back can move a cêntimo: at 14%, sem_iva(118) is 104 and com_iva(104)
    // is 119. That is why a stored price with VAT is preferred to a recomputed one.
    return arredondar(static_cast<double>(preco) * (100 + taxa) / 100);
}

// Price without VAT of a price with: R(pvp × 100 ÷ (100 + rate)).
int64_t sem_iva(int64_t pvp, double taxa) {
    return arredondar(static_cast<double>(pvp) * 100 / (100 + taxa));
}

// The article's own promotion on the document date (each bound only when present and not empty).
double promocao_artigo(const ArtigoLinha& a, const std::string& data) {
    // Dates are compared as text, which follows the calendar because both are year-month-day. Both
    // bounds are inclusive: a promotion still applies on the day equal to promo_fim.
    if (!(a.promo_desconto > 0)) return 0;
    if (a.promo_inicio && !a.promo_inicio->empty() && data < *a.promo_inicio) return 0;
    if (a.promo_fim && !a.promo_fim->empty() && data > *a.promo_fim) return 0;
    return std::min(a.promo_desconto, 100.0);
}

// The effective percentage of the lines' new amounts after a share of the global amount, four decimals.
double percentagem_efectiva(int64_t valor_liquido, int64_t valor_desconto) {
    // The gross is rebuilt as net plus discount, and the percentage is rounded to four decimals:
    // net 200 with discount 100 gives 33.3333. A gross below one cêntimo gives 0 instead of a
    // division by zero.
    const int64_t bruto = somar_centimos(valor_liquido, valor_desconto);
    if (bruto < 1) return 0;
    return static_cast<double>(arredondar(static_cast<double>(valor_desconto) * 1000000 / bruto)) / 10000;
}

// The price without VAT, before discounts, of the units a credit note takes back: the origin's when every
// line of the article carried it, else the average of the article's lines (net amount and discount over the
// quantity).
int64_t preco_de_origem(const EntradaCreditavel& o) {
    // The quantity test also protects the division below. Average example: a net amount of 1800
    // and a discount of 200 over 4 units give 500 per unit.
    if (o.um_preco || !(o.facturado > kTolerancia)) return o.preco_unitario;
    const int64_t liquido = subtrair_centimos(o.valor_facturado, o.iva_facturado);
    return arredondar(static_cast<double>(somar_centimos(liquido, o.desconto_facturado)) / o.facturado);
}

// The discount the customer had on the units still to credit (line discounts and their share of a global
// one together), as a share of what they were worth before it; of all the units once none is left.
double desconto_de_origem(const EntradaCreditavel& o) {
    // Example: 570 left with 70 of VAT and a discount of 125 is a net of 500 out of 625, so 20%.
    if (o.disponivel() > kTolerancia)
        return percentagem_efectiva(subtrair_centimos(o.valor_disponivel(), o.iva_disponivel()),
                                    o.desconto_disponivel());
    return percentagem_efectiva(subtrair_centimos(o.valor_facturado, o.iva_facturado), o.desconto_facturado);
}

// A credit line that names neither a price nor a discount takes back the units at what they were paid.
bool pelo_valor_pago(const LinhaIn& in) {
    // Both passes of creditar_ao_valor_pago use this test, so a line either takes its own amount
    // off what is left or shares in the remainder, not both.
    return !in.preco_unitario && !in.pvp_unitario && !in.desconto_pct;
}

// std::to_chars ignores the locale, so the refusal message has a decimal point on any machine:
// 12.5 becomes "12.50".
std::string duas_casas(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

// A real number is rounded to an integer; a missing column, a null or a text gives no value, and
// the caller chooses the default.
std::optional<int64_t> inteiro_opcional(const json& linha, const char* nome) {
    auto it = linha.find(nome);
    if (it == linha.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number()) return arredondar(it->get<double>());
    return std::nullopt;
}

double real_de(const json& linha, const char* nome) {
    auto it = linha.find(nome);
    if (it == linha.end() || !it->is_number()) return 0;
    return it->get<double>();
}

// An empty text comes back as present, not as none, so callers for which the two mean the same
// test for empty() themselves.
std::optional<std::string> texto_opcional(const json& linha, const char* nome) {
    auto it = linha.find(nome);
    if (it == linha.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// True for the number 1 alone; null, 0 and other numbers count as unset.
bool flag(const json& linha, const char* nome) {
    return inteiro_opcional(linha, nome) == 1;
}

// Whether the line starts from a price with VAT. Always in a shop whose sale prices include VAT. In one whose
// prices do not, a sale line does when its price was given with VAT, so that the customer pays that price
// for any quantity: typed so (a price without VAT typed wins), kept so by the line it credits, or written so
// in the article's card at this level while the stored pair still holds at the rate (a price without VAT
// changed elsewhere since then is the price in force).
bool linha_com_iva(const ArtigoLinha& a, size_t nivel, int64_t catalogo, double taxa,
                   const ContextoLinhas& ctx, const LinhaIn& in, const EntradaCreditavel* origem) {
    if (ctx.precos_com_iva) return true;
    // This test comes before the one on pvp_unitario, so when a line brings both prices the one
    // without VAT decides. Outside sales the calculation starts from the price without VAT unless
    // the context says otherwise.
    if (ctx.grupo != "VENDAS" || in.preco_unitario) return false;
    if (in.pvp_unitario) return true;
    if (origem) return origem->pvp_unitario.has_value();
    // The shift binds before the "and": bit 0 stands for the first price level, so a value of 5
    // marks the first and third. The stored pair holds when, for example, 1140 at 14% gives back
    // the catalogue price of 1000.
    return (a.niveis_com_iva >> nivel & 1) && a.pvp[nivel] && sem_iva(*a.pvp[nivel], taxa) == catalogo;
}

}  // namespace

// A zero quantity passes only when stock is 3. This must run before the article is read, because
// calcular_linhas dereferences artigo_id straight afterwards.
void verificar_linha(const LinhaIn& in, int64_t stock) {
    const bool ok = stock == 3 ? in.quantidade >= 0 : in.quantidade > 0;
    if (!ok) throw erro_msg("As quantidades têm de ser positivas.");
    if (!in.artigo_id) throw erro_msg("Linha sem artigo.");
}

// Settles the unit price first (typed, then origin, then catalogue), then the discount, then the
// amounts. The marks are only ever set here, so one MarcasLinhas passed through all the lines
// gathers what any of them did. The amounts may still be replaced by creditar_ao_valor_pago or
// reduced by repartir_desconto_global.
LinhaCalculada calcular_linha(const ArtigoLinha& a, const ContextoLinhas& ctx, const LinhaIn& in,
                              std::optional<double> promocao_motor, MarcasLinhas& marcas) {
    const bool doc_stock = ctx.classe == "STOCK";
    const double taxa = doc_stock ? 0.0 : a.taxa_iva_pct;

    // Price level: 2..4 only when the article has a price at that level.
    size_t nivel = 0;
    // nivel_preco counts from 1 and the array from 0. Level 3 with no price in preco[2] falls back
    // to the first price instead of selling at zero.
    if (ctx.nivel_preco >= 2 && ctx.nivel_preco <= 4 && a.preco[ctx.nivel_preco - 1] > 0)
        nivel = static_cast<size_t>(ctx.nivel_preco - 1);
    // The catalogue price is also the reference for preco_alterado, which is why stock and
    // purchase documents replace it with a cost before any comparison.
    int64_t catalogo = a.preco[nivel];
    if (ctx.grupo == "STOCK")
        catalogo = a.custo_medio;
    else if (ctx.grupo == "COMPRAS")
        catalogo = a.custo;

    // Points into the map of the context, which must therefore outlive this call. It stays null
    // when nothing is being credited.
    const EntradaCreditavel* origem = nullptr;
    if (ctx.creditaveis) {
        auto it = ctx.creditaveis->artigos.find(a.id);
        if (it == ctx.creditaveis->artigos.end())
            throw erro_msg("\"" + a.descricao +
                           "\" não consta do documento de origem: só se credita o que foi facturado.");
        origem = &it->second;
    }

    LinhaCalculada l;
    l.artigo_id = a.id;
    l.referencia = a.referencia;
    // A typed description made only of blanks falls back to the article's; any other is kept
    // exactly as typed, spaces included.
    l.descricao = in.descricao && !aparar(*in.descricao).empty() ? *in.descricao : a.descricao;
    l.quantidade = in.quantidade;
    l.unidade = a.unidade;
    if (!doc_stock) l.taxa_iva_id = a.taxa_iva_id;
    l.taxa_iva_pct = taxa;

    const bool com_iva_linha = linha_com_iva(a, nivel, catalogo, taxa, ctx, in, origem);
    if (com_iva_linha) {
        int64_t pvp_catalogo = com_iva(catalogo, taxa);
        // The stored price is used only while it still matches the catalogue price at this rate.
        // With 118 stored and 104 in the catalogue at 14%, it keeps 118, where recomputing would
        // give 119 and mark an untouched price as altered.
        if (a.pvp[nivel] && sem_iva(*a.pvp[nivel], taxa) == catalogo) pvp_catalogo = *a.pvp[nivel];
        int64_t pvp = pvp_catalogo;
        if (in.pvp_unitario)
            pvp = *in.pvp_unitario;
        else if (in.preco_unitario)
            pvp = com_iva(*in.preco_unitario, taxa);
        else if (origem)
            pvp = origem->um_preco && origem->pvp_unitario ? *origem->pvp_unitario
                                                           : com_iva(preco_de_origem(*origem), taxa);
        // The negative price is brought to zero before the comparison, so it still counts as an
        // altered price whenever the catalogue price is not zero.
        if (pvp < 0) pvp = 0;
        if (pvp != pvp_catalogo) marcas.preco_alterado = true;
        l.pvp_unitario = pvp;
        // The price without VAT is derived for the record; the amounts of this line are worked out
        // from pvp_unitario.
        l.preco_unitario = sem_iva(pvp, taxa);
    } else {
        int64_t preco = catalogo;
        // A price typed in another currency is multiplied by the exchange rate before it is
        // compared with the catalogue: 1050 at a rate of 2 becomes 2100. Prices from the catalogue
        // and the origin are not converted.
        if (in.preco_unitario)
            preco = ctx.moeda == "AOA" ? *in.preco_unitario
                                       : arredondar(static_cast<double>(*in.preco_unitario) * ctx.cambio);
        else if (origem)
            preco = preco_de_origem(*origem);
        if (preco < 0) preco = 0;
        if (preco != catalogo) marcas.preco_alterado = true;
        l.preco_unitario = preco;
    }

    double promocao = 0;
    if (ctx.grupo == "VENDAS") {
        // The better of the two promotions applies; they are not added together, so 10% on the
        // article and 15% from the promotion engine give 15%.
        promocao = promocao_artigo(a, ctx.data_emissao);
        if (promocao_motor) promocao = std::max(promocao, *promocao_motor);
    }
    double pct = promocao;
    // A typed discount replaces the promotion even when it is 0. The origin's discount is used
    // only when none was typed.
    if (in.desconto_pct)
        pct = *in.desconto_pct;
    else if (origem)
        pct = desconto_de_origem(*origem);
    pct = limitar_pct(pct);
    // The entity's discount is not applied here; it only raises the level up to which a discount
    // needs no authorisation. With a promotion of 10 and an entity discount of 5, 10 passes and 12
    // sets the mark.
    if (pct > std::max(promocao, ctx.desconto_entidade) + kTolerancia) marcas.desconto_acima = true;

    // The global percentage acts on what the line discount leaves: 10% and then 5% make 14.5%, not
    // 15%.
    const double pe = 100 - (100 - pct) * (100 - ctx.desconto_global_pct) / 100;
    if (com_iva_linha) {
        // Multiplying the price with VAT keeps the total exact for the customer: 3 units at 1000
        // with 14% give 3000, whereas 3 times the rounded net price of 877 plus VAT would give
        // 2999.
        const int64_t bruto = arredondar(l.quantidade * static_cast<double>(*l.pvp_unitario));
        const int64_t d = arredondar(pe * static_cast<double>(bruto) / 100);
        l.total = subtrair_centimos(bruto, d);
        // VAT is extracted from the discounted total and the net amount is the difference, so net
        // plus VAT equals the total. Example: 2 units at 1140 less 10% give 2052, of which 252 is
        // VAT and 1800 net.
        l.valor_iva = arredondar(static_cast<double>(l.total) * taxa / (100 + taxa));
        l.valor_liquido = subtrair_centimos(l.total, l.valor_iva);
        // The discount is recorded without VAT, as on the other branch: 228 taken off with VAT at
        // 14% is stored as 200.
        l.valor_desconto = arredondar(100 * static_cast<double>(d) / (100 + taxa));
    } else {
        // Here the net amount comes first and VAT is added: 2 units at 1000 less 10% give 1800
        // net, 252 of VAT and a total of 2052.
        const int64_t bruto = arredondar(static_cast<double>(l.preco_unitario) * l.quantidade);
        l.valor_desconto = arredondar(pe * static_cast<double>(bruto) / 100);
        l.valor_liquido = subtrair_centimos(bruto, l.valor_desconto);
        l.valor_iva = arredondar(static_cast<double>(l.valor_liquido) * taxa / 100);
        l.total = somar_centimos(l.valor_liquido, l.valor_iva);
    }
    l.desconto_pct = pe;

    // Every zero-rated line outside stock documents leaves with an exemption reason; a missing or
    // empty one on the article becomes "M00".
    if (taxa == 0 && !doc_stock)
        l.motivo_isencao = a.motivo_isencao && !a.motivo_isencao->empty() ? *a.motivo_isencao : "M00";
    l.custo = a.custo_medio;
    l.lote = texto_aparado_opcional(in.lote);
    // Only a text of ten characters after trimming is kept, the length of a year-month-day date;
    // any other length leaves the line without an expiry date.
    if (in.validade) {
        std::string v = aparar(*in.validade);
        if (v.size() == 10) l.validade = std::move(v);
    }
    l.componentes = a.componentes;
    // The test looks at the components actually read, not at the composto flag: an article with
    // components does not move its own stock, while one flagged composto but without component
    // rows still can.
    l.movimenta_stock = a.controla_stock && a.tipo == "P" && a.componentes.empty();
    l.permite_negativo = a.permite_negativo;
    l.controla_lote = a.controla_lote;
    return l;
}

// Overwrites the amounts of the lines that named no price or discount, since unit price times
// quantity can miss what was paid by a cêntimo. It needs both vectors in the same order, and runs
// in two passes because lines with their own price must be deducted first, wherever they stand in
// the note.
void creditar_ao_valor_pago(std::vector<LinhaCalculada>& linhas, const std::vector<LinhaIn>& entrada,
                            const Creditavel& cr, double desconto_global_pct) {
    // What is left of each article for the lines priced at what was paid: what the origin still holds, less
    // what this note's lines with a price or a discount of their own take.
    struct Resto {
        // The first four fields are filled by position in the first pass, in the order quantity,
        // total, VAT, discount; reordering them would mix up the amounts.
        double quantidade = 0;
        int64_t total = 0, iva = 0, desconto = 0;
        double tomada = 0;  // by the lines priced at what was paid, so far
        int64_t total_tomado = 0, iva_tomado = 0, desconto_tomado = 0;
    };
    std::map<int64_t, Resto> restos;
    // Stops at zero, so a line priced above what the origin still holds cannot leave a negative
    // remainder to share.
    const auto menos = [](int64_t a, int64_t b) { return std::max<int64_t>(0, subtrair_centimos(a, b)); };
    for (size_t i = 0; i < linhas.size() && i < entrada.size(); ++i) {
        const LinhaCalculada& l = linhas[i];
        auto en = cr.artigos.find(l.artigo_id);
        if (en == cr.artigos.end()) continue;
        auto [it, novo] = restos.try_emplace(l.artigo_id);
        Resto& r = it->second;
        if (novo)
            r = {en->second.disponivel(), en->second.valor_disponivel(), en->second.iva_disponivel(),
                 en->second.desconto_disponivel()};
        // The skip comes after the article's remainder is created, so that the second pass finds
        // it even when all its lines are priced at what was paid.
        if (pelo_valor_pago(entrada[i])) continue;
        r.quantidade = std::max(0.0, r.quantidade - l.quantidade);
        r.total = menos(r.total, l.total);
        r.iva = menos(r.iva, l.valor_iva);
        r.desconto = menos(r.desconto, l.valor_desconto);
    }
    // Each line takes its share of what is left, rounded on the running quantity so that the shares add up
    // and the line that takes the last units takes the last cêntimo. The VAT follows the total (so the net
    // amount never goes back), and the discount is shared the same way.
    for (size_t i = 0; i < linhas.size() && i < entrada.size(); ++i) {
        LinhaCalculada& l = linhas[i];
        auto it = restos.find(l.artigo_id);
        if (it == restos.end() || !pelo_valor_pago(entrada[i])) continue;
        Resto& r = it->second;
        r.tomada += l.quantidade;
        // Reaching the remaining quantity gives exactly 1, which hands out the last cêntimo; it
        // also avoids dividing by zero when nothing is left.
        const double f = r.tomada >= r.quantidade - kTolerancia ? 1.0 : r.tomada / r.quantidade;
        const int64_t total = arredondar(static_cast<double>(r.total) * f);
        const int64_t iva = r.total > 0 ? arredondar(static_cast<double>(r.iva) * static_cast<double>(total) /
                                                     static_cast<double>(r.total))
                                        : 0;
        const int64_t desconto = arredondar(static_cast<double>(r.desconto) * f);
        // Each line gets the difference between two rounded running totals. With 1000 left for 3
        // units and three lines of one unit, the running totals are 333, 667 and 1000, so the
        // lines get 333, 334 and 333.
        l.total = total - r.total_tomado;
        l.valor_iva = iva - r.iva_tomado;
        l.valor_desconto = desconto - r.desconto_tomado;
        // The running totals are saved before the note's own global percentage is taken off;
        // saving them afterwards would pass that discount on to the next line.
        r.total_tomado = total;
        r.iva_tomado = iva;
        r.desconto_tomado = desconto;
        l.valor_liquido = l.total - l.valor_iva;
        // A global percentage of the note itself takes its part of the line, as on any other line.
        if (desconto_global_pct > 0 && l.total > 0) {
            // The percentage calcular_linha had already included was overwritten above, so it is
            // not taken twice. Example: a total of 1140 with 140 of VAT, less 10%, becomes 1026
            // with 126 of VAT, and the net drop from 1000 to 900 adds 100 to the discount.
            const int64_t antes = l.valor_liquido;
            const int64_t total_novo =
                l.total - arredondar(desconto_global_pct * static_cast<double>(l.total) / 100);
            l.valor_iva = arredondar(static_cast<double>(l.valor_iva) * static_cast<double>(total_novo) /
                                     static_cast<double>(l.total));
            l.total = total_novo;
            l.valor_liquido = l.total - l.valor_iva;
            l.valor_desconto = somar_centimos(l.valor_desconto, antes - l.valor_liquido);
        }
        l.desconto_pct = percentagem_efectiva(l.valor_liquido, l.valor_desconto);
    }
}

// Splits the amount in proportion to each line, on totals with VAT or on net amounts according to
// precos_com_iva, and reworks the line's VAT. A discount of 100 over three lines of 300 gives 33,
// 33 and 34.
void repartir_desconto_global(std::vector<LinhaCalculada>& linhas, int64_t valor, bool precos_com_iva) {
    if (linhas.empty()) return;
    auto base = [&](const LinhaCalculada& l) { return precos_com_iva ? l.total : l.valor_liquido; };
    int64_t soma = 0;
    for (const auto& l : linhas)
        soma = somar_centimos(soma, base(l));
    // A discount equal to the sum is accepted. As the caller only passes 1 or more, this also
    // guarantees that the sum divided by below is not zero.
    if (soma < valor) throw erro_msg("O desconto global não pode ser superior ao total.");
    int64_t resta = valor;
    for (size_t i = 0; i < linhas.size(); ++i) {
        LinhaCalculada& l = linhas[i];
        const int64_t b = base(l);
        int64_t parte =
            i + 1 == linhas.size()
                ? resta
                : arredondar(static_cast<double>(valor) * static_cast<double>(b) / static_cast<double>(soma));
        // Capped by the line's own amount, so no line goes below zero, and by what is still to be
        // shared, so roundings upwards cannot give out more than the discount.
        parte = std::min({parte, b, resta});
        resta -= parte;
        const double taxa = l.taxa_iva_pct;
        if (precos_com_iva) {
            l.total -= parte;
            l.valor_iva = arredondar(static_cast<double>(l.total) * taxa / (100 + taxa));
            l.valor_liquido = subtrair_centimos(l.total, l.valor_iva);
            // The share carries VAT here, so it is converted before joining a discount that is
            // kept without VAT.
            l.valor_desconto =
                somar_centimos(l.valor_desconto, arredondar(100 * static_cast<double>(parte) / (100 + taxa)));
        } else {
            l.valor_liquido -= parte;
            l.valor_desconto = somar_centimos(l.valor_desconto, parte);
            l.valor_iva = arredondar(static_cast<double>(l.valor_liquido) * taxa / 100);
            l.total = somar_centimos(l.valor_liquido, l.valor_iva);
        }
        l.desconto_pct = percentagem_efectiva(l.valor_liquido, l.valor_desconto);
    }
}

// Shares the costs by net amount into custo_adicional; the totals of the lines do not change. A
// cost of 100 over net amounts of 600 and 300 gives 67 and 33.
std::vector<CustoAdicional> repartir_custos(std::vector<LinhaCalculada>& linhas,
                                            const std::vector<CustoIn>& custos, std::string_view grupo) {
    std::vector<CustoAdicional> r;
    int64_t soma = 0;
    for (const auto& c : custos) {
        // Zero and negative costs are dropped before the group is checked, so a sale that brings
        // only such costs is not refused.
        if (c.valor <= 0) continue;
        r.push_back({c.tipo, texto_aparado_opcional(c.descricao), c.valor});
        soma = somar_centimos(soma, c.valor);
    }
    if (r.empty()) return r;
    if (grupo != "COMPRAS") throw erro_msg("Os custos adicionais só se aplicam a documentos de compra.");
    int64_t liquido = 0;
    for (const auto& l : linhas)
        liquido = somar_centimos(liquido, l.valor_liquido);
    // With no net amount there is nothing to weigh the shares by: the costs are returned but no
    // line receives a part.
    if (liquido < 1) return r;
    int64_t resta = soma;
    for (size_t i = 0; i < linhas.size(); ++i) {
        int64_t parte = i + 1 == linhas.size() ? resta
                                               : arredondar(static_cast<double>(soma) *
                                                            static_cast<double>(linhas[i].valor_liquido) /
                                                            static_cast<double>(liquido));
        parte = std::min(parte, resta);
        linhas[i].custo_adicional = parte;
        resta -= parte;
    }
    return r;
}

// Only decides and asks for nothing. The lines must already have their final discounts, because
// the highest desconto_pct is compared with the session's limit and later passed to the supervisor
// check.
PedidoAutorizacao decidir_autorizacao(const Sessao& sessao, const MarcasLinhas& marcas,
                                      const std::vector<LinhaCalculada>& linhas) {
    // Copied from strings built once: GCC 12's release optimiser mistakes a long literal pushed into the
    // vector for an overread.
    static const std::string kAlterarPreco = "pos.alterar_preco", kDesconto = "pos.desconto";
    PedidoAutorizacao p;
    if (marcas.preco_alterado) p.codigos.push_back(kAlterarPreco);
    if (marcas.desconto_acima) p.codigos.push_back(kDesconto);
    if (p.codigos.empty()) return p;
    for (const auto& l : linhas)
        p.maior = std::max(p.maior, l.desconto_pct);
    const bool tem_codigos = std::all_of(p.codigos.begin(), p.codigos.end(), [&](const std::string& c) {
        return tem_permissao(sessao.permissoes, c);
    });
    // A limit of zero or less means no limit, and the limit matters only when a discount was
    // marked. With a limit of 10, a highest discount of 12.5 needs a supervisor even if the
    // session holds the permission.
    const bool no_limite = !marcas.desconto_acima || sessao.limite_desconto <= 0 ||
                           p.maior <= sessao.limite_desconto + kTolerancia;
    p.sessao_basta = tem_codigos && no_limite;
    if (!tem_codigos)
        p.mensagem_sem_pin =
            "Alteração de preço ou desconto: é necessária a autorização de um supervisor (PIN).";
    else
        p.mensagem_sem_pin = "O desconto (" + duas_casas(p.maior) +
                             "%) excede o seu limite. É necessária a autorização de um supervisor (PIN).";
    return p;
}

// When the header carries an already verified PIN, that result is used and the text in pin is not
// looked at. No value means the authorisation was not given.
std::optional<int64_t> autorizar_pin_da_emissao(Estado& e, const CabecalhoEmissao& cab, const Sessao& sessao,
                                                const std::string& pin,
                                                const std::vector<std::string>& codigos, double desconto) {
    std::optional<Autorizador> quem =
        cab.pin_verificado
            ? autorizar_supervisor_verificado(e, sessao, *cab.pin_verificado, codigos, desconto)
            : autorizar_supervisor(e, sessao, pin, codigos, desconto);
    if (!quem) return std::nullopt;
    return quem->id;
}

// No value means that no supervisor was needed; a refusal is thrown instead. Documents with an
// origin pass without a check, so a price or discount inherited from the origin does not ask for a
// PIN.
std::optional<int64_t> autorizar_linhas(Estado& e, const CabecalhoEmissao& cab, const MarcasLinhas& marcas,
                                        const std::vector<LinhaCalculada>& linhas,
                                        const std::optional<std::string>& pin) {
    const std::string& classe = cab.tipo.classe;
    if (cab.tipo.grupo != "VENDAS" || cab.documento_origem) return std::nullopt;
    if (classe != "TRANSPORTE" && classe != "PROFORMA" && classe != "VENDA") return std::nullopt;
    if (!marcas.preco_alterado && !marcas.desconto_acima) return std::nullopt;
    const Sessao sessao = sessao_atual(e);
    const PedidoAutorizacao p = decidir_autorizacao(sessao, marcas, linhas);
    if (p.sessao_basta) return std::nullopt;
    // A PIN of blanks counts as none and gets the message explaining why one is needed, not the
    // one for an invalid PIN.
    const auto aparado = texto_aparado_opcional(pin);
    if (!aparado) throw erro_msg(p.mensagem_sem_pin);
    auto quem = autorizar_pin_da_emissao(e, cab, sessao, *aparado, p.codigos, p.maior);
    if (!quem) throw erro_msg("PIN de autorização inválido.");
    return quem;
}

ArtigoLinha ler_artigo_linha(Conexao& c, int64_t artigo_id) {
    // The VAT rate is an inner join, so an article whose rate does not exist is reported as not
    // found; a missing unit only leaves unidade empty.
    auto linha = c.linha(
        "SELECT a.*, t.percentagem, u.abreviatura FROM artigos a JOIN taxas_iva t ON t.id = a.taxa_iva_id "
        "LEFT JOIN unidades u ON u.id = a.unidade_id WHERE a.id = ?",
        artigo_id);
    if (!linha) throw erro_msg("Artigo " + std::to_string(artigo_id) + " não encontrado.");
    const json& r = *linha;
    ArtigoLinha a;
    a.id = artigo_id;
    a.referencia = texto_opcional(r, "referencia").value_or("");
    a.descricao = texto_opcional(r, "descricao").value_or("");
    a.tipo = texto_opcional(r, "tipo").value_or("");
    a.familia_id = inteiro_opcional(r, "familia_id");
    a.custo = inteiro_opcional(r, "custo").value_or(0);
    a.custo_medio = inteiro_opcional(r, "custo_medio").value_or(0);
    static constexpr const char* kPrecos[] = {"preco1", "preco2", "preco3", "preco4"};
    static constexpr const char* kPvps[] = {"pvp1", "pvp2", "pvp3", "pvp4"};
    // A missing price becomes 0, which calcular_linha reads as no price at that level, while a
    // missing price with VAT stays without a value so that it is not taken for a price of zero.
    for (size_t i = 0; i < 4; ++i) {
        a.preco[i] = inteiro_opcional(r, kPrecos[i]).value_or(0);
        a.pvp[i] = inteiro_opcional(r, kPvps[i]);
    }
    a.niveis_com_iva = inteiro_opcional(r, "niveis_com_iva").value_or(0);
    a.composto = flag(r, "composto");
    a.controla_stock = flag(r, "controla_stock");
    a.permite_negativo = flag(r, "permite_negativo");
    a.controla_lote = flag(r, "controla_lote");
    a.motivo_isencao = texto_opcional(r, "motivo_isencao");
    a.promo_desconto = real_de(r, "promo_desconto");
    a.promo_inicio = texto_opcional(r, "promo_inicio");
    a.promo_fim = texto_opcional(r, "promo_fim");
    a.taxa_iva_id = inteiro_opcional(r, "taxa_iva_id").value_or(0);
    a.taxa_iva_pct = real_de(r, "percentagem");
    a.unidade = texto_opcional(r, "abreviatura");
    if (a.composto) {
        auto st = c.preparar(
            "SELECT c.componente_id, c.quantidade, ar.permite_negativo, ar.controla_stock "
            "FROM artigo_componentes c JOIN artigos ar ON ar.id = c.componente_id WHERE c.artigo_id = ?");
        st.ligar(1, artigo_id);
        while (st.passo())
            a.componentes.push_back({st.inteiro(0), st.real(1), st.inteiro(2) == 1, st.inteiro(3) == 1});
    }
    return a;
}

bool precos_com_iva(Conexao& c) {
    return c.valor<std::string>("SELECT valor FROM config WHERE chave = 'vendas.precos_com_iva'") == "1";
}

// The order of the steps matters: each line is priced, credit lines are corrected, the global
// amount is spread, costs are shared on the resulting net amounts, and authorisation comes last,
// when the discounts are final.
LinhasDocumento calcular_linhas(Conexao& c, Estado& e, const CabecalhoEmissao& cab, const EmitirIn& in) {
    LinhasDocumento r;
    // Runs parallel to the input lines; an entry without a value leaves only the article's own
    // promotion to count.
    std::vector<std::optional<double>> motor(in.linhas.size());
    if (cab.venda_nova && !in.linhas.empty()) {
        std::vector<LinhaPromocao> itens;
        for (const auto& l : in.linhas) {
            // The lines have not been verified yet, so a missing article goes in as 0 here and is
            // refused by verificar_linha further down.
            const int64_t id = l.artigo_id.value_or(0);
            itens.push_back(
                {c.valor<int64_t>("SELECT familia_id FROM artigos WHERE id = ?", id), id, l.quantidade});
        }
        auto melhores = aplicar_promocoes(c, itens, cab.data_hora);
        for (size_t i = 0; i < melhores.size() && i < motor.size(); ++i)
            if (melhores[i].regra || melhores[i].desconto > 0) motor[i] = melhores[i].desconto;
    }
    r.precos_com_iva = cab.tipo.grupo == "VENDAS" && precos_com_iva(c);
    // Any global discount asks for authorisation, even one of a single cêntimo, unless it comes
    // with a coupon.
    r.marcas.desconto_acima = !cab.cupao && (cab.desconto_global_pct > 0 || cab.desconto_global_valor >= 1);

    ContextoLinhas ctx;
    ctx.grupo = cab.tipo.grupo;
    ctx.classe = cab.tipo.classe;
    ctx.stock = cab.tipo.stock;
    ctx.data_emissao = cab.data_emissao;
    ctx.nivel_preco = cab.nivel_preco;
    ctx.desconto_entidade = cab.desconto;
    ctx.moeda = cab.moeda;
    ctx.cambio = cab.cambio;
    ctx.precos_com_iva = r.precos_com_iva;
    // Points into the header, which must stay alive while the lines are calculated.
    ctx.creditaveis = cab.tipo.credito && cab.creditaveis ? &*cab.creditaveis : nullptr;
    ctx.desconto_global_pct = cab.desconto_global_pct;

    for (size_t i = 0; i < in.linhas.size(); ++i) {
        const LinhaIn& l = in.linhas[i];
        verificar_linha(l, cab.tipo.stock);
        const ArtigoLinha artigo = ler_artigo_linha(c, *l.artigo_id);
        r.linhas.push_back(calcular_linha(artigo, ctx, l, motor[i], r.marcas));
    }
    // Must come before the global amount is spread: it rewrites the line amounts and would wipe
    // out the shares already taken.
    if (ctx.creditaveis)
        creditar_ao_valor_pago(r.linhas, in.linhas, *ctx.creditaveis, cab.desconto_global_pct);
    if (cab.desconto_global_valor >= 1)
        repartir_desconto_global(r.linhas, cab.desconto_global_valor, r.precos_com_iva);
    r.custos = repartir_custos(r.linhas, in.custos, cab.tipo.grupo);
    r.autorizado_por = autorizar_linhas(e, cab, r.marcas, r.linhas, in.autorizacao_pin);
    return r;
}

}  // namespace vormali
