// The daily summary's wording and its text and HTML parts.
#include "services/resumo_email/conteudo.hpp"

#include <cmath>
#include <limits>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/texto.hpp"
#include "services/impressao/formatacao.hpp"

namespace vormali {

namespace {

// ---- reading the insight results: missing or mistyped members never fail ----

const json& membro(const json& o, std::string_view nome) {
    // The static null gives the returned reference something to point to when the member is
    // missing. Otherwise it points into the given object, which must outlive it.
    static const json nada;
    if (!o.is_object()) return nada;
    auto it = o.find(nome);
    return it == o.end() ? nada : *it;
}

// A signed 64-bit integer member; none when absent, null, fractional, text or out of range.
std::optional<int64_t> inteiro(const json& o, std::string_view nome) {
    const json& v = membro(o, nome);
    // Unsigned values are tested first because the JSON library also reports them as integers, and
    // one above the signed maximum would wrap to a negative number in the next branch.
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A whole number written with a decimal point is no fraction; 2^63 itself is out of range.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

// For figures where absent and zero read the same. Where absence changes the wording, as with the
// usual sales or the variation, callers use inteiro instead.
int64_t inteiro0(const json& o, std::string_view nome) {
    return inteiro(o, nome).value_or(0);
}

// Accepts whole numbers as well as fractions, so a margin stored as 20 reads as 20.0.
std::optional<double> numero(const json& o, std::string_view nome) {
    const json& v = membro(o, nome);
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

double numero0(const json& o, std::string_view nome) {
    return numero(o, nome).value_or(0.0);
}

// A number is not converted: anything but a string gives empty text.
std::string texto(const json& o, std::string_view nome) {
    const json& v = membro(o, nome);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// Returns an array in every case, so callers can loop and take the size without checking the
// member first.
const json& lista(const json& o, std::string_view nome) {
    static const json vazia = json::array();
    const json& v = membro(o, nome);
    return v.is_array() ? v : vazia;
}

// The digits of the absolute value, without sign (the lowest integer included).
std::string sem_sinal(int64_t n) {
    // Negating in unsigned arithmetic avoids the overflow of negating the lowest integer: -5
    // becomes 2^64 - 5, and 0 minus that wraps round to 5.
    const uint64_t u = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    return std::to_string(u);
}

std::string pct(double p) {
    return percentagem_texto(p);
}

// The first `max` items, each written by `escrever`, joined with `sep`.
template <class F>
std::string juntar_itens(const json& itens, size_t max, std::string_view sep, F escrever) {
    std::string r;
    // A list shorter than the limit simply ends early, and an empty one gives empty text.
    for (size_t i = 0; i < itens.size() && i < max; ++i) {
        if (i) r += sep;
        r += escrever(itens[i]);
    }
    return r;
}

std::string nomes(const json& itens, size_t max) {
    return juntar_itens(itens, max, ", ", [](const json& i) { return texto(i, "nome"); });
}

// Only exactly 1 takes the singular; 0 takes the plural, as in "0 artigos".
std::string contagem(int64_t n, std::string_view um, std::string_view varios) {
    return std::to_string(n) + " " + std::string(n == 1 ? um : varios);
}

// ---- the three sections ----

SecaoResumo seccao_vendas(const DadosResumo& d) {
    const json& r = d.vendas;
    const std::string dias = plural_dia_semana(nome_dia_semana(d.ontem));
    SecaoResumo s;
    s.titulo = "Ontem, " + std::string(nome_dia_semana(d.ontem)) + ", " + data_pt(data_iso(d.ontem));
    // A missing count reads as 0 and so as a day without sales. The usual amount stays optional
    // because the sentence about it is dropped when it is unknown.
    const int64_t docs = inteiro0(r, "docs");
    const std::optional<int64_t> habitual = inteiro(r, "habitual");
    // Returning here leaves the rows empty, so neither part lists a ticket or margin for a day
    // without documents.
    if (docs == 0) {
        std::string t = "Não houve vendas.";
        if (habitual && *habitual > 0) t += " Às " + dias + ", costuma vender " + valor_kz(*habitual) + ".";
        s.texto = t;
        return s;
    }

    std::string t = "Vendeu " + valor_kz(inteiro0(r, "vendas")) + " em " + std::to_string(docs) +
                    (docs == 1 ? " documento" : " documentos");
    // Both values are needed because the sentence gives the percentage and the usual amount it is
    // measured against. The sign is carried by the word: -12 is written as "12% abaixo".
    const std::optional<int64_t> variacao = inteiro(r, "variacao");
    if (variacao && habitual) {
        if (*variacao == 0)
            t += ", como é habitual às " + dias;
        else
            t += ", " + sem_sinal(*variacao) + "% " + (*variacao > 0 ? "acima" : "abaixo") +
                 " do habitual às " + dias + " (" + valor_kz(*habitual) + ")";
    }
    s.texto = t + ".";

    s.linhas.emplace_back("Ticket médio", valor_kz(inteiro0(r, "ticket")));
    // A margin of 0 is still shown; the row is left out only when the margin is absent or not a
    // number.
    if (const auto margem = numero(r, "margem"))
        s.linhas.emplace_back("Margem", pct(*margem) + " · lucro " + valor_kz(inteiro0(r, "lucro")));
    // The object test skips the row when there is no best-selling article, instead of printing an
    // empty name with quantity 0.
    if (const json& top = membro(r, "top_artigo"); top.is_object())
        s.linhas.emplace_back("Mais vendido", texto(top, "descricao") + " (" +
                                                  quantidade_texto(numero0(top, "quantidade")) + ")");
    if (const json& cliente = membro(r, "melhor_cliente"); cliente.is_object())
        s.linhas.emplace_back("Melhor cliente",
                              texto(cliente, "nome") + " · " + valor_kz(inteiro0(cliente, "total")));
    return s;
}

SecaoResumo seccao_previsoes(const DadosResumo& d) {
    SecaoResumo s;
    s.titulo = "Previsões";

    const json& f = d.fecho_mes;
    // Without a forecast the row stays, with a text saying when it will appear, so the section
    // keeps its shape.
    if (!f.is_object()) {
        s.linhas.emplace_back("Fecho do mês", "aparece com 14 dias de vendas");
    } else {
        std::string m;
        // The variation is written only after the previous month it refers to. The plus sign is
        // added by hand because to_string writes only the minus: 5 gives "+5%", -5 gives "-5%" and
        // 0 gives "0%".
        if (const auto anterior = inteiro(f, "mes_anterior")) {
            m = " · mês anterior " + valor_kz(*anterior);
            if (const auto v = inteiro(f, "variacao"))
                m += ", " + std::string(*v > 0 ? "+" : "") + std::to_string(*v) + "%";
        }
        s.linhas.emplace_back("Fecho do mês", "≈ " + valor_kz(inteiro0(f, "previsto")) + " (" +
                                                  valor_kz(inteiro0(f, "vendas_ate_hoje")) + " até hoje" + m +
                                                  ")");
    }

    const json& t = d.tesouraria;
    s.linhas.emplace_back("Próximos 30 dias", "entram " + valor_kz(inteiro0(t, "entra")) + ", saem " +
                                                  valor_kz(inteiro0(t, "sai")));
    const int64_t entra_atraso = inteiro0(t, "entra_atraso");
    const int64_t sai_atraso = inteiro0(t, "sai_atraso");
    // The row appears only if something is overdue on either side. The comma is added only when
    // the first half was written, so a lone "a pagar" does not start with one.
    if (entra_atraso > 0 || sai_atraso > 0) {
        std::string v;
        if (entra_atraso > 0) v = valor_kz(entra_atraso) + " a receber";
        if (sai_atraso > 0) v += (v.empty() ? "" : ", ") + valor_kz(sai_atraso) + " a pagar";
        s.linhas.emplace_back("Já em atraso", v);
    }

    // A missing count also reads as 0 and gives the "nenhum artigo" text.
    const int64_t n = inteiro0(d.ruptura, "n");
    if (n == 0) {
        s.linhas.emplace_back("Vão esgotar em 7 dias", "nenhum artigo, ao ritmo actual");
    } else {
        std::string v = contagem(n, "artigo", "artigos") + ": ";
        // At most three articles are named while the count covers them all, so the ellipsis begins
        // at 4. The two limits must change together.
        v += juntar_itens(lista(d.ruptura, "artigos"), 3, ", ",
                          [](const json& a) { return texto(a, "descricao"); });
        if (n >= 4) v += "…";
        s.linhas.emplace_back("Vão esgotar em 7 dias", v);
    }
    return s;
}

// The label and value of one alert.
std::pair<std::string, std::string> linha_alerta(const json& a) {
    // Each kind of alert uses only some of these fields. Reading them all up front is harmless, as
    // absent ones come back as 0, empty text, an empty list or null, and the helpers accept a null
    // extra.
    const std::string tipo = texto(a, "tipo");
    const int64_t n = inteiro0(a, "n");
    const int64_t valor = inteiro0(a, "valor");
    const json& itens = lista(a, "itens");
    const json& extra = membro(a, "extra");

    if (tipo == "preco_abaixo_custo")
        return {contagem(n, "preço", "preços") + " de venda abaixo do custo",
                juntar_itens(itens, 2, " · ", [](const json& i) {
                    return texto(i, "nome") + ": " + valor_kz(inteiro0(i, "valor")) + " (custo " +
                           valor_kz(inteiro0(i, "custo")) + ")";
                })};
    if (tipo == "abaixo_custo")
        return {contagem(n, "venda", "vendas") + " abaixo do custo",
                "Últimos 7 dias · perda de " + valor_kz(valor) + " · " + nomes(itens, 3)};
    if (tipo == "margem_queda")
        return {"Margem a cair para " + pct(numero0(extra, "actual")),
                "Últimos 30 dias · nos 3 meses anteriores era " + pct(numero0(extra, "anterior"))};
    if (tipo == "stock_parado")
        return {contagem(n, "artigo parado", "artigos parados") + " há 90 dias",
                valor_kz(valor) + " ao custo · " + nomes(itens, 3)};
    // The sign of the variation is dropped because "abaixo" already states the direction: -30
    // reads "30% abaixo".
    if (tipo == "vendas_quebra")
        return {"Vendas da semana " + sem_sinal(inteiro0(extra, "variacao")) + "% abaixo do habitual",
                valor_kz(valor) + " face a " + valor_kz(inteiro0(extra, "habitual")) + " por semana"};
    // Passing the list's own size as the limit names every closing, where other alerts stop at two
    // or three items.
    if (tipo == "caixa_diferenca")
        return {contagem(n, "fecho de caixa", "fechos de caixa") + " com diferença",
                "Últimos 7 dias · " + juntar_itens(itens, itens.size(), " · ", [](const json& i) {
                    const int64_t v = inteiro0(i, "valor");
                    // The absolute value of the lowest integer saturates rather than overflowing.
                    const int64_t falta =
                        v == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -v;
                    // A negative difference is a shortage: -500 is written as "falta" with the
                    // amount for 500. Zero would fall on the "sobra" side.
                    return texto(i, "nome") + ": " +
                           (v < 0 ? "falta " + valor_kz(falta) : "sobra " + valor_kz(v));
                })};
    if (tipo == "clientes_parados")
        return {n == 1 ? std::string("1 bom cliente deixou de comprar")
                       : std::to_string(n) + " bons clientes deixaram de comprar",
                juntar_itens(itens, 2, " · ", [](const json& i) {
                    // Held in a variable because the phrase repeats it, as in "de 7 em 7".
                    const std::string intervalo = std::to_string(inteiro0(i, "intervalo"));
                    return texto(i, "nome") + ": há " + std::to_string(inteiro0(i, "dias")) +
                           " dias (comprava de " + intervalo + " em " + intervalo + ")";
                })};
    if (tipo == "devedores") {
        std::string v = valor_kz(valor) + " no total";
        // Only the first item is named, so the list's order decides which debtor appears. The
        // check is required: indexing an empty constant array is undefined.
        if (!itens.empty()) {
            const json& i = itens[0];
            v += " · " + texto(i, "nome") + ": " + valor_kz(inteiro0(i, "valor")) + ", " +
                 std::to_string(inteiro0(i, "dias")) + " dias";
        }
        return {contagem(n, "cliente", "clientes") + " em atraso há mais de 30 dias", v};
    }
    if (tipo == "anulacoes")
        return {std::to_string(n) + " vendas anuladas esta semana",
                "O habitual é " + quantidade_texto(numero0(extra, "habitual")) + " por semana · " +
                    juntar_itens(itens, itens.size(), ", ", [](const json& i) {
                        return texto(i, "nome") + ": " + std::to_string(inteiro0(i, "n"));
                    })};
    // An unknown kind still gets a row, labelled with the kind itself, so the number in the
    // section's title keeps matching the rows below it.
    return {tipo, ""};
}

SecaoResumo seccao_alertas(const DadosResumo& d) {
    SecaoResumo s;
    // The two branches differ in value category, so this makes a temporary (a copy when there is
    // an array) that the reference keeps alive until the function returns. Anything but an array
    // counts as no alerts.
    const json& alertas = d.alertas.is_array() ? d.alertas : json::array();
    if (alertas.empty()) {
        s.titulo = "Alertas";
        s.texto =
            "Nada fora do habitual: vendas, margens, fechos de caixa, preços e clientes dentro do normal.";
        return s;
    }
    s.titulo = "Alertas (" + std::to_string(alertas.size()) + ")";
    // Alert labels are whole phrases, so both renderers put the value on a line below instead of
    // beside the label.
    s.em_duas_linhas = true;
    for (const json& a : alertas)
        s.linhas.push_back(linha_alerta(a));
    return s;
}

// ---- the two parts ----

constexpr std::string_view kRodape1 =
    "Calculado pelo Vormali a partir dos dados da empresa; nada sai para fora além deste email.";
constexpr std::string_view kRodape2 = "Para deixar de o receber: Painel › Resumo de ontem › Por email.";
// Shared by both row layouts. It ends without a semicolon, so whatever is appended to it must
// begin with one.
constexpr std::string_view kCelula = "padding:7px 0;border-bottom:1px solid #f0ede6;vertical-align:top";

std::string parte_texto(const std::string& empresa, const std::vector<SecaoResumo>& seccoes) {
    std::string t = empresa + ": resumo diário do Vormali\n";
    for (const SecaoResumo& s : seccoes) {
        t += "\n" + s.titulo + "\n";
        if (s.texto) t += *s.texto + "\n";
        // A normal row reads "- label: value"; a two-line row puts the value on the next line,
        // indented by two spaces under its label.
        for (const auto& [rotulo, valor] : s.linhas)
            t += s.em_duas_linhas ? "- " + rotulo + "\n  " + valor + "\n"
                                  : "- " + rotulo + ": " + valor + "\n";
    }
    t += "\n";
    t += kRodape1;
    t += "\n";
    t += kRodape2;
    t += "\n";
    return t;
}

// Styles are written inline on each element, with no style sheet, as mail programs often discard
// one. Every title, text, label and value, and the company's name, must go through
// escapar_html_resumo, since names come from the data and may contain "&" or "<".
std::string parte_html(const std::string& empresa, const std::vector<SecaoResumo>& seccoes) {
    // Converted once to a string because a string_view cannot be joined with + in the expressions
    // below.
    const std::string celula(kCelula);
    std::string h =
        "<!doctype html><html lang=\"pt\"><body style=\"margin:0;padding:24px;background:#f5f4ef;"
        "font-family:Arial,Helvetica,sans-serif;color:#1d2422;font-size:14px\"><div style=\"max-width:600px;"
        "margin:0 auto;background:#ffffff;border:1px solid #e6e2d8;border-radius:12px;overflow:hidden\">";
    h += "<div style=\"background:#146b63;color:#ffffff;padding:18px 24px\"><div style=\"font-size:12px;"
         "opacity:.85\">Vormali · resumo diário</div><div style=\"font-size:18px;font-weight:bold;"
         "margin-top:2px\">" +
         escapar_html_resumo(empresa) + "</div></div><div style=\"padding:4px 24px 24px\">";
    for (const SecaoResumo& s : seccoes) {
        h += "<div style=\"font-size:15px;font-weight:bold;margin:22px 0 8px\">" +
             escapar_html_resumo(s.titulo) + "</div>";
        if (s.texto)
            h += "<div style=\"font-size:15px;line-height:1.5;margin-bottom:8px\">" +
                 escapar_html_resumo(*s.texto) + "</div>";
        // The section's title and text are already closed elements, so leaving here keeps the
        // markup balanced and avoids an empty table.
        if (s.linhas.empty()) continue;
        h += "<table style=\"width:100%;border-collapse:collapse;font-size:13px\">";
        for (const auto& [rotulo, valor] : s.linhas) {
            if (s.em_duas_linhas)
                h += "<tr><td style=\"" + celula + "\"><div>" + escapar_html_resumo(rotulo) +
                     "</div><div style=\"color:#6b7370;font-size:12px;margin-top:2px\">" +
                     escapar_html_resumo(valor) + "</div></td></tr>";
            else
                h += "<tr><td style=\"" + celula + ";color:#6b7370\">" + escapar_html_resumo(rotulo) +
                     "</td><td style=\"" + celula + ";text-align:right\">" + escapar_html_resumo(valor) +
                     "</td></tr>";
        }
        h += "</table>";
    }
    h += "<div style=\"margin-top:24px;font-size:11px;color:#8a908d;line-height:1.5\">";
    h += escapar_html_resumo(kRodape1);
    h += " ";
    h += escapar_html_resumo(kRodape2);
    // The three closing tags end the footer, the padded content and the outer card, in that order.
    h += "</div></div></div></body></html>";
    return h;
}

}  // namespace

std::string valor_kz(int64_t centimos) {
    return dinheiro_texto(centimos) + " Kz";
}

std::string plural_dia_semana(std::string_view nome) {
    // In the compound names the plural falls on both words: "segunda-feira" loses its last six
    // characters and becomes "segundas-feiras". Other names just take an s, as "sábados". The
    // length is compared first because the subtraction would wrap on a shorter name and make
    // substr throw.
    constexpr std::string_view kFeira = "-feira";
    if (nome.size() >= kFeira.size() && nome.substr(nome.size() - kFeira.size()) == kFeira)
        return std::string(nome.substr(0, nome.size() - kFeira.size())) + "s-feiras";
    return std::string(nome) + "s";
}

std::string escapar_html_resumo(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    // A single pass over the input means the "&" of an entity just written is not escaped again.
    // Accented letters pass through intact, as the bytes of a multi-byte UTF-8 character never
    // equal these ASCII ones.
    for (char c : texto) {
        switch (c) {
            case '&':
                r += "&amp;";
                break;
            case '<':
                r += "&lt;";
                break;
            case '>':
                r += "&gt;";
                break;
            case '"':
                r += "&quot;";
                break;
            default:
                r += c;
        }
    }
    return r;
}

std::vector<SecaoResumo> seccoes_resumo(const DadosResumo& d) {
    // This order is the order of the sections in both parts of the email.
    return {seccao_vendas(d), seccao_previsoes(d), seccao_alertas(d)};
}

ResumoEmail compor_resumo_diario(const DadosResumo& d) {
    // The sections are built once and given to both renderers, so the text and HTML parts cannot
    // differ in wording or figures.
    const std::vector<SecaoResumo> seccoes = seccoes_resumo(d);
    const std::string dia(nome_dia_semana(d.ontem));
    ResumoEmail r;
    // The test on the number of documents is the same as in seccao_vendas, so the subject and the
    // first section agree on whether there were sales.
    r.assunto = inteiro0(d.vendas, "docs") != 0
                    ? "Vormali: resumo de ontem (" + dia + "), " + valor_kz(inteiro0(d.vendas, "vendas"))
                    : "Vormali: resumo de ontem (" + dia + "), sem vendas";
    r.texto = parte_texto(d.empresa, seccoes);
    r.html = parte_html(d.empresa, seccoes);
    return r;
}

ResumoEmail construir_resumo_diario(Estado& e) {
    Pool& pool = *e.pool;
    // Read once and passed on, so every section refers to the same day even if midnight passes
    // while the figures are gathered.
    const Data hoje = hoje_inteligencia();
    // The summary is the business's: every shop, whoever asks for it.
    const std::optional<int64_t> todas;
    DadosResumo d;
    // Must be set before the sales figures are requested, as they are for this day; the headings
    // use it too.
    d.ontem = somar_dias(hoje, -1);
    // The daily series is read once and shared by the sales, month-end, stock-out and alert
    // calculations, which therefore work from the same figures.
    const SerieVendas serie = vendas_por_dia(todas, pool, hoje);
    d.vendas = resumo_vendas(todas, pool, serie, d.ontem);
    d.fecho_mes = previsao_fecho_mes(serie, hoje);
    d.ruptura = artigos_em_ruptura(todas, pool, serie, hoje);
    d.tesouraria = previsao_tesouraria(todas, pool, hoje);
    d.alertas = alertas_fora_do_habitual(e, todas, serie, hoje);
    // NULLIF turns an empty trade name into null so that COALESCE moves on to the registered name.
    // The fixed text covers a company row that does not exist.
    d.empresa = pool.valor<std::string>(
                        "SELECT COALESCE(NULLIF(designacao_comercial, ''), nome) FROM empresa WHERE id = 1")
                    .value_or("A sua empresa");
    return compor_resumo_diario(d);
}

}  // namespace vormali
