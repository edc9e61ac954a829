// The e-invoice object of one stored document: read from the document, its lines, the documents a receipt
// settles and its withholdings, with money and quantities in the service's number forms and the document's
// own signature over a fixed payload text.
#include <charconv>
#include <cmath>
#include <string>

#include "core/erro.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/entidades/nif.hpp"
#include "services/entidades/pais.hpp"
#include "services/fe/fe.hpp"

namespace vormali {

namespace {

// Quantities at or below this size, of either sign, count as zero so that linha_fe does not divide
// by them.
constexpr double kQuantidadeNula = 0.000000001;

// A JSON number read from a decimal text; none when the text is not one.
std::optional<json> numero_de_texto(const std::string& texto) {
    // Parsing without exceptions also fixes the number's kind: 12 becomes an integer and 12.5 a
    // double, and each is later written back in that short form.
    json v = json::parse(texto, nullptr, false);
    if (v.is_discarded() || !v.is_number()) return std::nullopt;
    return v;
}

std::string cortar(std::string_view texto, size_t caracteres) {
    return std::string(primeiros_caracteres(texto, caracteres));
}

// Required columns: a value of another type is a database error, and the document's own.
const json& coluna(const json& linha, const char* nome) {
    // The error is wrapped in ErroPayloadFe so that the caller can tell a fault in this document's
    // data from other failures.
    auto it = linha.find(nome);
    if (it == linha.end()) throw ErroPayloadFe(Erro::db(std::string("coluna em falta: ") + nome));
    return *it;
}
std::string texto(const json& linha, const char* nome) {
    const json& v = coluna(linha, nome);
    if (!v.is_string()) throw ErroPayloadFe(Erro::db(std::string("valor não textual na coluna ") + nome));
    return v.get<std::string>();
}
int64_t inteiro(const json& linha, const char* nome) {
    const json& v = coluna(linha, nome);
    if (!v.is_number_integer())
        throw ErroPayloadFe(Erro::db(std::string("valor não inteiro na coluna ") + nome));
    return v.get<int64_t>();
}
double real(const json& linha, const char* nome) {
    const json& v = coluna(linha, nome);
    if (!v.is_number()) throw ErroPayloadFe(Erro::db(std::string("valor não numérico na coluna ") + nome));
    return v.get<double>();
}
// Nullable text columns.
std::optional<std::string> texto_opcional(const json& linha, const char* nome) {
    // Null is accepted here and becomes no value, but the column itself must still be in the row,
    // and a number is still an error.
    const json& v = coluna(linha, nome);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) throw ErroPayloadFe(Erro::db(std::string("valor não textual na coluna ") + nome));
    return v.get<std::string>();
}

// IPU is renamed to IP, the listed codes pass unchanged, and anything else is reported as OU.
std::string tipo_retencao(const std::string& codigo) {
    if (codigo == "IPU") return "IP";
    for (const char* c : {"IRT", "IVA", "IAC", "II", "IS", "IP"})
        if (codigo == c) return codigo;
    return "OU";
}

std::string codigo_taxa(double percentagem, const std::optional<std::string>& codigo) {
    // The rate outranks the stored code: a line at 0% is exempt even if its tax is coded NOR. With
    // a rate above zero, a missing or unlisted code falls back to NOR.
    if (percentagem == 0) return "ISE";
    for (const char* c : {"NOR", "INT", "RED", "OUT"})
        if (codigo == c) return *codigo;
    return "NOR";
}

// Turns one row into a line of the invoice. The caller supplies the line number and builds the
// credit note reference once, to be repeated on each line of a credit note.
json linha_fe(const json& l, int64_t n, bool nota_credito, const json& referencia) {
    const double quantidade = real(l, "quantidade");
    const int64_t preco = inteiro(l, "preco_unitario");
    const int64_t liquido = inteiro(l, "valor_liquido");
    const double percentagem = real(l, "taxa_iva_pct");
    // The unit price is worked back from the net amount, so it includes the discount: 3 units at
    // 1000 with a net of 2700 give 900, while unitPriceBase keeps 1000. A quantity of zero cannot
    // be divided by, so the stored price is used.
    const int64_t unitario = std::fabs(quantidade) > kQuantidadeNula
                                 ? arredondar(static_cast<double>(liquido) / quantidade)
                                 : preco;
    json imposto = {{"taxCode", codigo_taxa(percentagem, texto_opcional(l, "taxa_codigo"))},
                    {"taxContribution", valor_fe(inteiro(l, "valor_iva"))},
                    {"taxCountryRegion", "AO"},
                    {"taxPercentage", quantidade_fe(percentagem)},
                    {"taxType", "IVA"}};
    // An exempt line must say why; M00 fills in when the document stored no reason.
    if (percentagem == 0) imposto["taxExemptionCode"] = texto_opcional(l, "motivo_isencao").value_or("M00");
    const std::string unidade = texto_opcional(l, "unidade").value_or("");
    json o = {{"lineNumber", n},
              {"operationType", coluna(l, "artigo_tipo") == "S" ? "SG" : "TB"},
              {"productCode", texto(l, "referencia")},
              {"productDescription", cortar(texto(l, "descricao"), 200)},
              {"quantity", quantidade_fe(quantidade)},
              {"settlementAmount", valor_fe(inteiro(l, "valor_desconto"))},
              {"taxes", json::array({std::move(imposto)})},
              {"unitOfMeasure", unidade.empty() ? "UN" : unidade},
              {"unitPrice", valor_fe(unitario)},
              {"unitPriceBase", valor_fe(preco)}};
    // A credit note reverses a sale, so its net amount goes on the debit side; other documents use
    // the credit side.
    o[nota_credito ? "debitAmount" : "creditAmount"] = valor_fe(liquido);
    if (nota_credito) o["referenceInfo"] = referencia;
    return o;
}

}  // namespace

// Writes an amount in its shortest decimal form: 1200 gives 12, 1250 gives 12.5 and 1205 gives
// 12.05. Whole amounts leave at once, so the loop below has a non-zero decimal to stop at and
// cannot eat into the integer part.
std::string centimos_decimal(int64_t centimos) {
    if (centimos % 100 == 0) return std::to_string(centimos / 100);
    std::string t = formatar_centimos(centimos);
    while (t.back() == '0')
        t.pop_back();
    return t;
}

// Parses the same text that the signed payload uses, so an amount reads the same in the signature
// and in the object.
json valor_fe(int64_t centimos) {
    return numero_de_texto(centimos_decimal(centimos)).value_or(json(0));
}

json quantidade_fe(double quantidade) {
    // Room for the largest double in fixed notation, which has 309 digits before the point, plus
    // sign, point and six decimals.
    char buf[512];
    // Rounds to six decimals, then drops the trailing zeros and a bare point: 2.5 goes from
    // 2.500000 to 2.5, and 3 from 3.000000 to 3. Infinity and NaN give text that is not a JSON
    // number and end as 0.
    auto r = std::to_chars(buf, buf + sizeof buf, quantidade, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return 0;
    std::string t(buf, r.ptr);
    if (t.find('.') != std::string::npos) {
        while (t.back() == '0')
            t.pop_back();
        if (t.back() == '.') t.pop_back();
    }
    return numero_de_texto(t).value_or(json(0));
}

// Assembles and signs one document, returning its number beside the object. Each call signs again
// from the stored rows. Bad or missing columns raise ErroPayloadFe; the signed values must be the
// same ones placed in the object, which is why they are first held in local variables.
std::pair<std::string, json> documento_fe(Pool& pool, const ConfigFe& cfg, const ChavesFe& chaves,
                                          int64_t documento_id, const std::optional<std::string>& rejeitado) {
    // The LEFT JOINs keep documents that have no customer record or no originating document; their
    // country then defaults to AO and their origin is null.
    std::optional<json> d = pool.linha(
        "SELECT d.*, COALESCE(e.pais, 'AO') AS pais, o.numero_doc AS origem_no FROM documentos d "
        "LEFT JOIN entidades e ON e.id = d.entidade_id LEFT JOIN documentos o ON o.id = d.doc_origem_id "
        "WHERE d.id = ?",
        documento_id);
    if (!d) throw ErroPayloadFe(Erro::nao_encontrado());
    const std::string tipo = texto(*d, "tipo_codigo");
    const std::string numero = texto(*d, "numero_doc");
    const std::string data = texto(*d, "data_emissao");
    // The customer as the SAF-T file describes it: a country off the schema's list is "Desconhecido", and
    // the generic customer (or a document without a customer's name) is "Consumidor final".
    const std::string pais = pais_do_cliente(texto_opcional(*d, "pais").value_or(""));
    const std::string nif_cliente = texto(*d, "entidade_nif");
    const std::string nome_cliente = texto(*d, "entidade_nome");
    const json& entidade = coluna(*d, "entidade_id");
    // A document tied to no customer, or to the generic one, takes the generic name even if
    // another name was stored on it. The tax number is decided separately, by whether the stored
    // one is blank.
    const bool consumidor_final =
        entidade.is_null() || (entidade.is_number_integer() && entidade.get<int64_t>() == kIdConsumidorFinal);
    const std::string nif = aparar(nif_cliente).empty() ? std::string(kNifConsumidor) : nif_cliente;
    const std::string nome =
        consumidor_final || aparar(nome_cliente).empty() ? std::string(kNomeConsumidorFinal) : nome_cliente;

    const bool recibo = tipo == "RC";
    const int64_t total = inteiro(*d, "total");
    // A receipt settles invoices that already declared their tax, so it reports no tax and its net
    // equals its gross total.
    const int64_t imposto = recibo ? 0 : inteiro(*d, "total_iva");
    const int64_t liquido = recibo ? total : inteiro(*d, "total_liquido");

    // The signed payload keeps its own member order.
    const std::string payload =
        "{\"documentNo\":" + json_compacto_fe(numero) +
        ",\"taxRegistrationNumber\":" + json_compacto_fe(cfg.nif) +
        ",\"documentType\":" + json_compacto_fe(tipo) + ",\"documentDate\":" + json_compacto_fe(data) +
        ",\"customerTaxID\":" + json_compacto_fe(nif) + ",\"customerCountry\":" + json_compacto_fe(pais) +
        ",\"companyName\":" + json_compacto_fe(nome) +
        ",\"documentTotals\":{\"taxPayable\":" + centimos_decimal(imposto) +
        ",\"netTotal\":" + centimos_decimal(liquido) + ",\"grossTotal\":" + centimos_decimal(total) + "}}";

    // Changes a stored 2024-09-01 10:20:30 into the ISO form with a T; the cut to 19 characters
    // further down drops fractions of a second or a zone suffix.
    std::string entrada = texto(*d, "data_hora");
    for (char& c : entrada)
        if (c == ' ') c = 'T';

    // A document that replaces a rejected one has status C and names the rejected number in its
    // own member; otherwise the status is N and that member is absent.
    json o = {{"documentNo", numero},
              {"documentStatus", rejeitado ? "C" : "N"},
              {"jwsDocumentSignature", assinar_jws(chaves.contribuinte, payload)},
              {"documentDate", data},
              {"documentType", tipo},
              {"systemEntryDate", cortar(entrada, 19)},
              {"customerCountry", pais},
              {"customerTaxID", nif},
              {"companyName", nome}};
    if (rejeitado) o["rejectedDocumentNo"] = *rejeitado;

    if (recibo) {
        // A receipt lists the documents it settles in place of product lines, each with the amount
        // settled by this receipt, numbered from 1 in the order they were recorded.
        json origens = json::array();
        int64_t i = 0;
        for (const json& r :
             pool.linhas("SELECT r.valor, d.numero_doc, d.data_emissao FROM recibo_documentos r "
                         "JOIN documentos d ON d.id = r.documento_id WHERE r.recibo_id = ? ORDER BY r.id",
                         documento_id))
            origens.push_back(
                {{"creditAmount", valor_fe(inteiro(r, "valor"))},
                 {"lineNo", ++i},
                 {"sourceDocumentID",
                  {{"OriginatingON", texto(r, "numero_doc")}, {"documentDate", texto(r, "data_emissao")}}}});
        o["paymentReceipt"] = {{"sourceDocuments", std::move(origens)}};
    } else {
        const bool nota_credito = tipo == "NC";
        // Built for each document other than a receipt, but linha_fe attaches it just to credit
        // notes. A missing reason or origin becomes empty text.
        const json referencia = {{"reason", cortar(texto_opcional(*d, "motivo").value_or(""), 60)},
                                 {"reference", texto_opcional(*d, "origem_no").value_or("")}};
        json linhas = json::array();
        int64_t n = 0;
        // Lines are renumbered from 1 in stored order, so gaps in the stored numbers do not reach
        // the service. A line without an article counts as type P, and so is sent as TB.
        for (const json& l : pool.linhas(
                 "SELECT l.quantidade, l.preco_unitario, l.valor_liquido, l.valor_desconto, l.taxa_iva_pct, "
                 "l.motivo_isencao, t.codigo AS taxa_codigo, l.valor_iva, COALESCE(a.tipo, 'P') AS "
                 "artigo_tipo, "
                 "l.referencia, l.descricao, l.unidade FROM documento_linhas l "
                 "LEFT JOIN artigos a ON a.id = l.artigo_id LEFT JOIN taxas_iva t ON t.id = l.taxa_iva_id "
                 "WHERE l.documento_id = ? ORDER BY l.linha, l.id",
                 documento_id))
            linhas.push_back(linha_fe(l, ++n, nota_credito, referencia));
        o["lines"] = std::move(linhas);
    }

    json totais = {
        {"grossTotal", valor_fe(total)}, {"netTotal", valor_fe(liquido)}, {"taxPayable", valor_fe(imposto)}};
    const std::optional<std::string> moeda = texto_opcional(*d, "moeda");
    const json& total_moeda = coluna(*d, "total_moeda");
    // The currency block is added when the document names a currency other than AOA and has a
    // total in it. A null total skips the block, while a total of another type is an error.
    if (moeda && !moeda->empty() && *moeda != "AOA" && !total_moeda.is_null()) {
        if (!total_moeda.is_number_integer())
            throw ErroPayloadFe(Erro::db("valor não inteiro na coluna total_moeda"));
        const json& cambio = coluna(*d, "cambio");
        // The main totals stay in kwanzas; this block adds the foreign amount, with a rate of 1
        // when the stored rate is not a number.
        totais["currency"] = {
            {"currencyAmount", valor_fe(total_moeda.get<int64_t>())},
            {"currencyCode", *moeda},
            {"exchangeRate", cambio.is_number() ? quantidade_fe(cambio.get<double>()) : json(1)}};
    }
    o["documentTotals"] = std::move(totais);

    json retencoes = json::array();
    for (const json& r : pool.linhas(
             "SELECT codigo, descricao, valor FROM documento_retencoes WHERE documento_id = ?", documento_id))
        retencoes.push_back({{"withholdingTaxAmount", valor_fe(inteiro(r, "valor"))},
                             {"withholdingTaxDescription", cortar(texto(r, "descricao"), 120)},
                             {"withholdingTaxType", tipo_retencao(texto(r, "codigo"))}});
    // The member is left out altogether when nothing was withheld, so no empty list is sent.
    if (!retencoes.empty()) o["withholdingTaxList"] = std::move(retencoes);
    return {numero, std::move(o)};
}

}  // namespace vormali
