// The texts of a document sent by e-mail or shared in a chat.
#include "services/partilha/documento.hpp"

#include <algorithm>
#include <vector>

#include "core/texto.hpp"
#include "services/dois_passos/dois_passos.hpp"
#include "services/impressao/formatacao.hpp"

namespace vormali {

namespace {

// Padding and bottom rule of a table cell, and the alignments.
constexpr std::string_view kP = "padding:6px 8px;border-bottom:1px solid #e5e7eb;";
// Each style piece ends in a semicolon, so estilo can join pieces in a row without adding a
// separator.
constexpr std::string_view kL = "text-align:left;";
constexpr std::string_view kR = "text-align:right;";

// Returns a reference into doc, or to one shared empty object, so callers read members without
// testing for absence first. A member that is present but not an object, such as null, also gives
// the empty object. The reference must not outlive doc.
const json& objecto(const json& doc, std::string_view chave) {
    static const json vazio = json::object();
    if (!doc.is_object()) return vazio;
    auto it = doc.find(chave);
    return it != doc.end() && it->is_object() ? *it : vazio;
}

std::string kz(int64_t centimos) {
    return dinheiro_texto(centimos) + " Kz";
}

// The separator goes in front of every piece but the first, so a single piece comes out bare and
// an empty list gives "".
std::string juntar(const std::vector<std::string>& pecas, std::string_view separador) {
    std::string r;
    for (size_t i = 0; i < pecas.size(); ++i) {
        if (i > 0) r += separador;
        r += pecas[i];
    }
    return r;
}

// What a payment row shows: its value, plus the change when it was cash (the amount handed over).
int64_t valor_pagamento(const json& pagamento, int64_t troco) {
    // The cash row ("NU") is stored net of change. A valor of 450000 with a troco of 50000 shows
    // as 500000, and the separate change line of 50000 brings the reader back to 450000.
    const int64_t v = inteiro_json(pagamento, "valor");
    return texto_json(pagamento, "modo_codigo") == "NU" ? somar_saturado(v, troco) : v;
}

// " code – text" of a VAT summary row's exemption reason: the text from the table of reasons that the
// document's reading carries, else the three codes always known, else the code alone.
std::string descricao_isencao(const json& resumo) {
    const std::string codigo = texto_json(resumo, "motivo_isencao");
    // Every non-empty result begins with a blank because the caller appends it straight after the
    // rate; without a code the cell shows the rate alone. The text is not escaped here, so the
    // caller must do it.
    if (codigo.empty()) return "";
    if (std::string t = texto_json(resumo, "motivo_isencao_descricao"); !t.empty())
        return " " + codigo + " – " + t;
    if (codigo == "M00") return " M00 – Regime Transitório";
    if (codigo == "M02") return " M02 – Transmissão de bens e serviço não sujeita";
    if (codigo == "M04") return " M04 – IVA – Regime de Não Sujeição";
    return " " + codigo;
}

std::string estilo(std::string_view a, std::string_view b = "", std::string_view c = "") {
    std::string r(a);
    r += b;
    r += c;
    return r;
}

// Appends one complete element to h, so nested HTML is built from the inside out: cells into a
// row, rows into a table, the table into the page. The content goes in as it stands: text from the
// document must go through escapar_html first, while markup already built here must not.
void elemento(std::string& h, std::string_view tag, std::string_view estilo, std::string_view conteudo) {
    h += '<';
    h += tag;
    // An empty style leaves the whole attribute out.
    if (!estilo.empty()) {
        h += " style=\"";
        h += estilo;
        h += '"';
    }
    h += '>';
    h += conteudo;
    h += "</";
    h += tag;
    h += '>';
}

}  // namespace

// The result is plain text: html_documento escapes it, while the plain-text body and the e-mail
// subject use it as it is.
std::string nome_empresa_documento(const json& doc) {
    const json& empresa = objecto(doc, "empresa");
    std::string designacao = texto_json(empresa, "designacao_comercial");
    return designacao.empty() ? texto_json(empresa, "nome") : designacao;
}

// Reads the input once and writes to another string, so the ampersands it adds are not escaped
// again: "<b>" becomes "&lt;b&gt;". Calling it twice on the same value would show entities to the
// reader, so each value is escaped once, where it enters the HTML.
std::string escapar_html(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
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
            // Quotes matter for values placed inside an attribute, as html_documento does with the
            // href of the verification link.
            case '"':
                r += "&quot;";
                break;
            case '\'':
                r += "&#39;";
                break;
            // The five special characters are ASCII, so the bytes of a multi-byte UTF-8 character
            // all pass through here unchanged.
            default:
                r += c;
        }
    }
    return r;
}

// Works on bytes, not characters: "ã" is the two UTF-8 bytes C3 A3 and becomes "%C3%A3".
std::string codificar_url(std::string_view texto) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string r;
    // Three output bytes per input byte is the worst case, so the string does not grow again in
    // the loop.
    r.reserve(texto.size() * 3);
    // The byte must be unsigned: as a negative char, c >> 4 would index before the start of kHex.
    // For 0xC3 the two halves are 12 and 3, giving "C3".
    for (unsigned char c : texto) {
        const bool livre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (livre) {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += kHex[c >> 4];
            r += kHex[c & 0xf];
        }
    }
    return r;
}

std::optional<std::string> linha_fidelizacao(const json& doc) {
    // The key is tested before it is read, because operator[] on a const json requires the key to
    // exist.
    if (!doc.is_object() || !doc.contains("fidelizacao") || !doc["fidelizacao"].is_object())
        return std::nullopt;
    const json& f = doc["fidelizacao"];
    const int64_t ganhos = inteiro_json(f, "ganhos"), gastos = inteiro_json(f, "gastos");
    // Without points earned or spent there is no line, even when the customer has a balance.
    if (ganhos == 0 && gastos == 0) return std::nullopt;
    // On a credit document the same two amounts get the opposite wording: points earned read as
    // given back, points spent as withdrawn. Only the number 1 counts; true or the text "1" does
    // not.
    const bool credito = objecto(doc, "documento").value("credito", json()) == json(1);
    std::vector<std::string> pecas;
    // With ganhos 12, gastos 0 and saldo 112 the line reads "Pontos de fidelização: ganhos +12 ·
    // saldo 112".
    if (ganhos > 0)
        pecas.push_back(std::string(credito ? "devolvidos" : "ganhos") + " +" + std::to_string(ganhos));
    if (gastos > 0)
        pecas.push_back(std::string(credito ? "retirados" : "usados") + " " + std::to_string(gastos));
    pecas.push_back("saldo " + std::to_string(inteiro_json(f, "saldo")));
    return "Pontos de fidelização: " + juntar(pecas, " · ");
}

std::optional<std::string> endereco_consulta_agt(const json& doc) {
    // An fe that is null counts as absent, and both bodies then leave out their verification line.
    if (!doc.is_object() || !doc.contains("fe") || !doc["fe"].is_object()) return std::nullopt;
    return url_consulta_fe(codificar_url(texto_json(doc["fe"], "nif")),
                           texto_json(objecto(doc, "documento"), "numero_doc"));
}

std::string texto_documento(const json& doc, bool para_conversa) {
    const json& d = objecto(doc, "documento");
    // The lines are collected first and joined at the end, so an empty entry becomes a blank line
    // between blocks.
    std::vector<std::string> l;
    const std::string nome = nome_empresa_documento(doc);
    l.push_back(para_conversa ? "*" + nome + "*" : nome);
    l.push_back(texto_json(d, "tipo_desc") + " " + texto_json(d, "numero_doc") + " · " +
                data_pt(texto_json(d, "data_emissao")));
    // Customer 1 gets no customer line here, and documentos_mensagem looks up no contact for it
    // either. A missing id differs from 1, so the line is then written. The HTML body shows the
    // customer in both cases.
    if (d.value("entidade_id", json()) != json(1))
        l.push_back("Cliente: " + texto_json(d, "entidade_nome") + " · NIF " + texto_json(d, "entidade_nif"));
    l.emplace_back();
    const auto linhas = lista_json(doc, "linhas");
    // The chat text travels percent-encoded inside a link, where a byte can take three, so its
    // article lines are capped. With 18 lines it shows 15, then "… e mais 3 linha(s)". The
    // explicit size_t gives both arguments of std::min one type.
    const size_t mostradas = para_conversa ? std::min<size_t>(linhas.size(), 15) : linhas.size();
    for (size_t i = 0; i < mostradas; ++i)
        l.push_back(quantidade_texto(real_json(linhas[i], "quantidade")) + " × " +
                    texto_json(linhas[i], "descricao") + " · " + kz(inteiro_json(linhas[i], "total")));
    if (mostradas < linhas.size())
        l.push_back("… e mais " + std::to_string(linhas.size() - mostradas) + " linha(s)");
    l.emplace_back();
    const int64_t total = inteiro_json(d, "total");
    const std::string total_txt = "Total: " + kz(total);
    l.push_back((para_conversa ? "*" + total_txt + "*" : total_txt) + " (IVA " +
                kz(inteiro_json(d, "total_iva")) + ")");
    // The total line above is before withholding. With a total of 100000 and 6500 withheld, this
    // line gives 93500 as the amount to pay.
    const int64_t retencao = inteiro_json(d, "total_retencao");
    if (retencao > 0)
        l.push_back("Retenção na fonte: " + kz(retencao) + " · a pagar " +
                    kz(subtrair_saturado(total, retencao)));
    // Read before the payments because valor_pagamento adds it to the cash row; the change line
    // after them accounts for the difference.
    const int64_t troco = inteiro_json(d, "troco");
    const auto pagamentos = lista_json(doc, "pagamentos");
    if (!pagamentos.empty()) {
        std::vector<std::string> pecas;
        for (const json& p : pagamentos)
            pecas.push_back(texto_json(p, "descricao") + " " + kz(valor_pagamento(p, troco)));
        l.push_back("Pago: " + juntar(pecas, " · "));
    }
    if (troco > 0) l.push_back("Troco: " + kz(troco));
    if (auto f = linha_fidelizacao(doc)) l.push_back(*f);
    l.emplace_back();
    if (auto c = rodape_certificacao(doc)) l.push_back(*c);
    if (auto a = endereco_consulta_agt(doc)) l.push_back("Consultar na AGT: " + *a);
    l.push_back("Obrigado pela preferência!");
    return juntar(l, "\n");
}

std::string html_documento(const json& doc) {
    const json& d = objecto(doc, "documento");
    const json& empresa = objecto(doc, "empresa");
    // Texts from the document go through e; amounts, quantities and percentages are formatted from
    // numbers and go in directly.
    const auto e = [](const std::string& s) { return escapar_html(s); };
    // The html, body and card tags are opened by hand and closed by the last append of the
    // function, so any new block has to go between the two.
    std::string h = "<!doctype html><html>";
    h += "<body "
         "style=\"margin:0;padding:24px;background:#f5f5f4;font-family:Arial,Helvetica,sans-serif;color:#"
         "1c1917;"
         "font-size:14px\">";
    h += "<div style=\"max-width:640px;margin:0 auto;background:#fff;border:1px solid "
         "#e7e5e4;border-radius:12px;"
         "padding:24px\">";

    elemento(h, "div", "font-size:18px;font-weight:bold", e(nome_empresa_documento(doc)));
    // Each contact is escaped before joining. The NIF comes first in any case, while empty
    // contacts are skipped so that no two separators meet.
    std::vector<std::string> contactos{"NIF " + e(texto_json(empresa, "nif"))};
    for (const char* chave : {"endereco", "localidade", "telefone", "email"})
        if (std::string v = texto_json(empresa, chave); !v.empty()) contactos.push_back(e(v));
    elemento(h, "div", "color:#57534e;font-size:12px;margin-top:2px", juntar(contactos, " · "));
    elemento(h, "div", "margin-top:20px;font-size:16px;font-weight:bold",
             e(texto_json(d, "tipo_desc")) + " " + e(texto_json(d, "numero_doc")));
    elemento(h, "div", "color:#57534e", "Data: " + e(data_pt(texto_json(d, "data_emissao"))));
    elemento(h, "div", "margin-top:8px",
             "Cliente: <b>" + e(texto_json(d, "entidade_nome")) + "</b> · NIF " +
                 e(texto_json(d, "entidade_nif")));
    if (std::string origem = texto_json(d, "doc_origem"); !origem.empty())
        elemento(h, "div", "color:#57534e", "Documento de origem: " + e(origem));

    // Lines.
    std::string cab;
    // These header styles, like td_r below, serve both this table and the VAT summary further
    // down.
    const std::string th_l = estilo(kP, kL, "font-weight:600"), th_r = estilo(kP, kR, "font-weight:600");
    elemento(cab, "th", th_l, "Descrição");
    for (const char* t : {"Qtd", "Preço", "Desc.", "IVA", "Total"})
        elemento(cab, "th", th_r, t);
    std::string linhas;
    const std::string td_r = estilo(kP, kR);
    for (const json& l : lista_json(doc, "linhas")) {
        // The cells must follow the order of the headings above: description, quantity, price,
        // discount, VAT, total.
        std::string tr;
        elemento(tr, "td", kP, e(texto_json(l, "descricao")));
        elemento(tr, "td", td_r, quantidade_texto(real_json(l, "quantidade")));
        elemento(tr, "td", td_r, dinheiro_texto(inteiro_json(l, "preco_unitario")));
        // Without a discount the cell is still written, but empty, so the later columns stay under
        // their headings.
        const double desconto = real_json(l, "desconto_pct");
        elemento(tr, "td", td_r, desconto > 0 ? percentagem_texto(desconto) : "");
        elemento(tr, "td", td_r, percentagem_texto(real_json(l, "taxa_iva_pct")));
        elemento(tr, "td", td_r, dinheiro_texto(inteiro_json(l, "total")));
        elemento(linhas, "tr", "", tr);
    }
    std::string cab_tr;
    elemento(cab_tr, "tr", "background:#f5f5f4", cab);
    std::string tabela;
    elemento(tabela, "thead", "", cab_tr);
    elemento(tabela, "tbody", "", linhas);
    elemento(h, "table", "width:100%;border-collapse:collapse;margin-top:16px;font-size:13px", tabela);

    // Totals.
    std::string totais;
    // Appends one label and amount row to totais. The label goes in unescaped, so callers escape
    // whatever part of it comes from the document.
    const auto linha_total = [&](const std::string& rotulo, int64_t valor, bool destaque) {
        const std::string_view extra = destaque ? "font-weight:bold;font-size:16px;" : "";
        std::string tr;
        // A highlighted row takes the bold style on both cells; in a plain row only the label
        // turns grey.
        elemento(tr, "td", estilo("padding:3px 8px;", destaque ? extra : "color:#57534e;"), rotulo);
        elemento(tr, "td", estilo("padding:3px 8px;", kR, extra), kz(valor));
        elemento(totais, "tr", "", tr);
    };
    linha_total("Total sem imposto", inteiro_json(d, "total_bruto"), false);
    if (const int64_t desconto = inteiro_json(d, "total_desconto"); desconto > 0)
        linha_total("Descontos", desconto, false);
    linha_total("IVA", inteiro_json(d, "total_iva"), false);
    std::string moeda = texto_json(d, "moeda");
    // A document without a currency code gets the label "Total (AOA)".
    if (moeda.empty()) moeda = "AOA";
    linha_total("Total (" + e(moeda) + ")", inteiro_json(d, "total"), true);
    // Withholdings are listed after the total and are not taken off it.
    for (const json& r : lista_json(doc, "retencoes"))
        linha_total("Retenção " + e(texto_json(r, "descricao")), inteiro_json(r, "valor"), false);
    // The cash row includes the change, as in the plain text, so the change row has to follow the
    // payments for the figures to add up.
    const int64_t troco = inteiro_json(d, "troco");
    for (const json& p : lista_json(doc, "pagamentos"))
        linha_total(e(texto_json(p, "descricao")), valor_pagamento(p, troco), false);
    if (troco > 0) linha_total("Troco", troco, false);
    elemento(h, "table", "margin:12px 0 0 auto;border-collapse:collapse;min-width:280px", totais);

    if (auto f = linha_fidelizacao(doc))
        elemento(h, "div",
                 "margin-top:12px;padding:8px 12px;background:#fffbeb;border-radius:8px;color:#92400e",
                 "★ " + e(*f));

    // VAT summary.
    const auto resumo = lista_json(doc, "resumo_iva");
    // Without summary rows the whole table is left out, rather than showing headings alone.
    if (!resumo.empty()) {
        std::string t, tr;
        elemento(tr, "th", th_l, "Taxa");
        elemento(tr, "th", th_r, "Incidência");
        elemento(tr, "th", th_r, "Imposto");
        elemento(t, "tr", "", tr);
        for (const json& r : resumo) {
            std::string linha;
            // Rate and exemption reason share one cell; the blank at the start of the reason
            // separates them. With code M04 and no text of its own, the rate is followed by "M04 –
            // IVA – Regime de Não Sujeição".
            elemento(linha, "td", kP, percentagem_texto(real_json(r, "taxa")) + e(descricao_isencao(r)));
            elemento(linha, "td", td_r, dinheiro_texto(inteiro_json(r, "base")));
            elemento(linha, "td", td_r, dinheiro_texto(inteiro_json(r, "iva")));
            elemento(t, "tr", "", linha);
        }
        elemento(h, "table",
                 "width:100%;border-collapse:collapse;margin-top:16px;font-size:12px;color:#57534e", t);
    }

    // Footer; its closing tag, the card's, body's and html's end the text.
    h += "<div style=\"margin-top:20px;font-size:11px;color:#78716c\">";
    if (auto c = rodape_certificacao(doc)) elemento(h, "div", "", e(*c));
    // An ampersand in the address has to be written as an entity inside href, so the finished
    // address is escaped as well; the reader's program turns it back when the link is followed.
    if (auto a = endereco_consulta_agt(doc))
        elemento(
            h, "div", "margin-top:4px",
            "<a href=\"" + e(*a) +
                "\" style=\"color:#0f766e\">Consultar este documento na AGT (facturação electrónica)</a>");
    elemento(h, "div", "margin-top:4px",
             "Cópia digital do documento. O original foi emitido e assinado pelo programa de facturação.");
    if (std::string rodape = texto_json(empresa, "rodape"); !rodape.empty())
        elemento(h, "div", "margin-top:4px", e(rodape));
    h += "</div></div></body></html>";
    return h;
}

std::optional<std::string> telefone_whatsapp(std::string_view texto) {
    std::string d = so_digitos(texto);
    // The international prefix goes first, so "00244" and nine digits already carry the country
    // code and are not prefixed again.
    if (d.size() >= 2 && d.compare(0, 2, "00") == 0) d.erase(0, 2);
    // so_digitos has dropped the plus sign, so it is looked for in the trimmed original. Nine
    // digits after a "+" are taken as already international, get no "244" and then fail the length
    // test.
    const std::string aparado = aparar(texto);
    if (d.size() == 9 && d[0] == '9' && (aparado.empty() || aparado[0] != '+')) d = "244" + d;
    // Nine digits that do not begin with 9 also end here as no number. Fifteen is the most digits
    // an international number may have.
    if (d.size() < 10 || d.size() > 15) return std::nullopt;
    return d;
}

}  // namespace vormali
