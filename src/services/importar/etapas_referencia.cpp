// The company record and the lookup tables of the import: VAT rates, exemption reasons, units, families,
// subfamilies and warehouses, each found again by its natural key and mapped from the source id.
#include <cctype>
#include <charconv>
#include <cmath>

#include "core/cripto.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/importar/etapas.hpp"

namespace vormali {

// Moves the company record and the reference tables of one source data set into the database
// through the open transaction c.tx. Each lookup step reads its rows from c.conjuntos, skips a row
// without a usable key, looks for an equivalent row already stored, inserts one where none is
// found, and, exemption reasons apart, notes source id → local id in c.mapas. That map is what the
// steps share: subfamilies resolve their family through it, so families must go first. The company
// step only updates row 1 and reports through c.rel. The conversions before the steps touch no
// database, and centimos_origem rounds half away from zero, so -12.345 gives -1235.
int64_t centimos_origem(double valor) {
    // From the shortest decimal text that reads back as the value, so that 12.345 is 1235 cêntimos as written
    // (12.345 × 100 in binary is 1234.4999…); beyond the digits a double holds exactly, the product.
    if (!std::isfinite(valor) || std::fabs(valor) >= 1e13) return arredondar(valor * 100.0);
    // Small magnitudes are what can overflow this buffer: a value such as 1e-300 needs some 300
    // characters in fixed notation, so to_chars reports an error and the product is used instead.
    char buf[64];
    auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(valor), std::chars_format::fixed);
    if (ec != std::errc()) return arredondar(valor * 100.0);
    const std::string_view t(buf, static_cast<size_t>(fim - buf));
    const size_t ponto = t.find('.');
    const std::string_view inteira = t.substr(0, ponto);
    const std::string_view fraccao =
        ponto == std::string_view::npos ? std::string_view() : t.substr(ponto + 1);
    int64_t r = 0;
    for (char ch : inteira)
        r = r * 10 + (ch - '0');
    // Exactly two decimals are taken, a missing one counting as 0: "12.3" gives 1230 and "12"
    // gives 1200. Leaving out the padding would shift the amount by a factor of ten or a hundred.
    for (size_t i = 0; i < 2; ++i)
        r = r * 10 + (i < fraccao.size() ? fraccao[i] - '0' : 0);
    // The third decimal alone decides the rounding, since the digits are already decimal: 12.345
    // goes up to 1235, while 12.3449 stays at 1234. The sign is put back afterwards, which makes
    // negative amounts mirror positive ones.
    if (fraccao.size() > 2 && fraccao[2] >= '5') ++r;
    return valor < 0 ? -r : r;
}

// Gathers up to three numbered bank accounts into one JSON list. The bank name decides whether an
// entry exists: a number without it is skipped even if its account or IBAN is filled in, and later
// ones move up, so Banco_1 and Banco_3 alone give a list of two. A missing account becomes null, a
// missing IBAN an empty text.
json bancos_empresa(const LinhaOrigem& linha) {
    json bancos = json::array();
    for (int n = 1; n <= 3; ++n) {
        const std::string sufixo = std::to_string(n);
        const std::string banco = "Banco_" + sufixo, conta = "Conta_" + sufixo, iban = "Iban_" + sufixo;
        auto b = coluna_origem(linha, {banco});
        if (!b) continue;
        auto ct = coluna_origem(linha, {conta});
        bancos.push_back({{"banco", *b},
                          {"conta", ct ? json(*ct) : json(nullptr)},
                          {"iban", coluna_origem(linha, {iban}).value_or("")}});
    }
    return bancos;
}

// Recognises the image by its leading bytes, not by a name or declared type: the first four of the
// PNG signature or the two that start a JPEG. Other formats, and images of 1 000 000 bytes or
// more, give nothing, which leaves the stored logo in place. The limit applies to the raw bytes;
// base64 makes the text about a third longer.
std::optional<std::string> logo_data_url(const BytesOrigem& bytes) {
    if (bytes.size() >= 1000000) return std::nullopt;
    std::string tipo;
    if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47)
        tipo = "image/png";
    else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        tipo = "image/jpeg";
    else
        return std::nullopt;
    return "data:" + tipo + ";base64," + base64_codificar(bytes);
}

// Looks for a certificate number in free footer text, and only when the text contains "process".
// For example "Processado por programa validado n.º 31/AGT" yields "31/agt": the search and the
// cut both work on the lower-case copy.
std::optional<std::string> numero_certificado_texto(std::string_view texto) {
    const std::string t = minusculas_unicode(texto);
    if (t.find("process") == std::string::npos) return std::nullopt;
    size_t fim = std::string::npos;
    // The marker that ends earliest in the text wins, whatever its place in this list. Where both
    // "nº." and "nº" match at the same spot, the shorter one is kept and the loop below steps over
    // the full stop. Sizes are in bytes, which suits the UTF-8 offsets from find.
    for (std::string_view marca : {"n.º", "nº.", "nº", "n°", "no."}) {
        auto p = t.find(marca);
        if (p != std::string::npos && p + marca.size() < fim) fim = p + marca.size();
    }
    if (fim == std::string::npos) return std::nullopt;
    size_t i = fim;
    while (i < t.size() && (t[i] == '.' || t[i] == ' ' || t[i] == ':'))
        ++i;
    size_t j = i;
    while (j < t.size() && !std::isspace(static_cast<unsigned char>(t[j])))
        ++j;
    std::string numero = t.substr(i, j - i);
    // Sentence punctuation stuck to the end is peeled off one character at a time, so "31/agt/."
    // becomes "31/agt". What remains must start with a digit, or an ordinary word after the marker
    // would pass for a number.
    while (!numero.empty() && (numero.back() == '/' || numero.back() == '.' || numero.back() == ','))
        numero.pop_back();
    if (numero.empty() || !std::isdigit(static_cast<unsigned char>(numero[0]))) return std::nullopt;
    return numero;
}

namespace {

std::string formatar_percentagem(double p) {
    return valor_texto(ValorOrigem{p}).value_or("0");
}

}  // namespace

// Needs at least one row in the "empresa" set, as front() on an empty one is undefined; further
// rows are not read.
void etapa_empresa(ContextoEtapa& c) {
    const LinhaOrigem& l = c.conjuntos["empresa"].front();
    const json bancos = bancos_empresa(l);
    std::optional<std::string> logo;
    // The logo column is read as a typed value, because only binary content can be turned into an
    // image; a text in that column is passed over.
    if (auto v = valor_coluna(l, {"Logo", "LogoMarca", "Logotipo"}))
        if (const auto* b = std::get_if<BytesOrigem>(&*v)) logo = logo_data_url(*b);

    // A column absent from the source binds as NULL, and COALESCE then keeps what row 1 already
    // holds, so a sparse export doesn't blank existing company data. The parameters follow the
    // order of the question marks; adding a field means changing both lists at the same position.
    c.tx->executar(
        "UPDATE empresa SET nome = COALESCE(?, nome), designacao_comercial = COALESCE(?, "
        "designacao_comercial), "
        "nif = COALESCE(?, nif), endereco = COALESCE(?, endereco), provincia = COALESCE(?, provincia), "
        "localidade = COALESCE(?, localidade), telefone = COALESCE(?, telefone), email = COALESCE(?, email), "
        "rodape = COALESCE(?, rodape), bancos = COALESCE(?, bancos), logo = COALESCE(?, logo) WHERE id = 1",
        coluna_origem(l, {"NomeCompany", "Nome", "RazaoSocial"}), coluna_origem(l, {"DesignacaoComercial"}),
        coluna_origem(l, {"NIF", "Contribuinte", "NIFCompany"}), coluna_origem(l, {"Endereco", "Morada"}),
        coluna_origem(l, {"Provincia"}), coluna_origem(l, {"Localidade", "Cidade", "Municipio"}),
        coluna_origem(l, {"Telefone", "Telenone", "Telemovel"}), coluna_origem(l, {"Email"}),
        coluna_origem(l, {"RodapeDocumento", "Rodape"}),
        bancos.empty() ? std::optional<std::string>() : std::optional<std::string>(bancos.dump()), logo);

    auto certificado =
        coluna_origem(l, {"NumCertificado", "NumeroCertificado", "Certificado", "CertificadoAGT",
                          "NCertificado", "NumValidacao", "SoftwareValidationNumber"});
    // The footer is searched only when no dedicated column gave a certificate.
    if (!certificado)
        if (auto rodape = coluna_origem(l, {"Rodape"})) certificado = numero_certificado_texto(*rodape);
    if (certificado) {
        // The upsert keeps a single value under this key, so importing again replaces the earlier
        // reference.
        c.tx->executar(
            "INSERT INTO config (chave, valor) VALUES ('agt.certificado_anterior', ?) "
            "ON CONFLICT(chave) DO UPDATE SET valor = excluded.valor",
            *certificado);
        c.rel.avisos.push_back("Certificado AGT do SARDUP (" + *certificado +
                               ") guardado como referência. Não foi activado no sistema novo: o certificado "
                               "pertence ao produtor e ao programa certificado.");
    }
    contar_importados(c.rel.contagens, "Empresa", 1);
}

// Rates are matched by percentage, not by code or description. Two source ids with the same
// percentage therefore end up on the same local row, and the map keeps the percentage beside the
// id.
void etapa_taxas(ContextoEtapa& c) {
    for (const auto& l : c.conjuntos["taxas"]) {
        auto id = inteiro_origem(l, {"Id", "IdTaxa"});
        if (!id) continue;
        const double p = numero_origem(l, {"Taxa", "Percentagem", "Valor"}).value_or(0.0);
        // The tolerance absorbs binary rounding in either number; when several rows qualify, the
        // lowest id is taken so that the choice is repeatable.
        auto taxa_id = c.tx->valor<int64_t>(
            "SELECT id FROM taxas_iva WHERE abs(percentagem - ?) < 0.0001 ORDER BY id LIMIT 1", p);
        if (!taxa_id) {
            // The code follows from the percentage: 0 gives ISE, 14 or more NOR, and what lies
            // between, such as 7 or 5, RED.
            const char* codigo = p == 0 ? "ISE" : p >= 14 ? "NOR" : "RED";
            c.tx->executar("INSERT INTO taxas_iva (codigo, descricao, percentagem) VALUES (?, ?, ?)", codigo,
                           coluna_origem(l, {"Descricao", "Descritivo"})
                               .value_or("IVA " + formatar_percentagem(p) + "%"),
                           p);
            // The id has to be read straight after the insert, before another insert on the
            // transaction changes it.
            taxa_id = c.tx->ultimo_id();
        }
        c.mapas.taxas[*id] = {*taxa_id, p};
    }
}

// No id map is filled here, since the code itself serves as the key. Codes are compared in upper
// case, so "m02" counts as "M02", and a value that doesn't start with M, such as a plain numeric
// id, is skipped.
void etapa_motivos(ContextoEtapa& c) {
    for (const auto& l : c.conjuntos["motivos"]) {
        auto lido = coluna_origem(l, {"Codigo", "Id", "CodigoIsencao"});
        if (!lido) continue;
        const std::string codigo = maiusculas_unicode(*lido);
        if (!codigo.starts_with("M")) continue;
        c.tx->executar("INSERT OR IGNORE INTO motivos_isencao (codigo, descricao) VALUES (?, ?)", codigo,
                       coluna_origem(l, {"Descricao", "Descritivo"}).value_or(*lido));
    }
}

// Units are matched by abbreviation. Without one, the first three characters of the description
// stand in: "Caixa" gives "CAI", and a row with neither gives "UNI" from the default "Unidade". A
// match keeps the stored description. SQLite's NOCASE folds ASCII letters only, so accented
// letters must agree in case.
void etapa_unidades(ContextoEtapa& c) {
    for (const auto& l : c.conjuntos["unidades"]) {
        auto id = inteiro_origem(l, {"IdUnidade", "Id"});
        if (!id) continue;
        const std::string descricao = coluna_origem(l, {"Descricao", "Descritivo"}).value_or("Unidade");
        const std::string abreviatura = coluna_origem(l, {"Abreviatura", "Sigla", "Simbolo"})
                                            .value_or(maiusculas_unicode(primeiros_caracteres(descricao, 3)));
        auto existente = c.tx->valor<int64_t>(
            "SELECT id FROM unidades WHERE abreviatura = ? COLLATE NOCASE LIMIT 1", abreviatura);
        if (!existente) {
            c.tx->executar("INSERT INTO unidades (descricao, abreviatura) VALUES (?, ?)", descricao,
                           abreviatura);
            existente = c.tx->ultimo_id();
        }
        c.mapas.unidades[*id] = *existente;
    }
}

void etapa_familias(ContextoEtapa& c) {
    for (const auto& l : c.conjuntos["familias"]) {
        auto id = inteiro_origem(l, {"IdFamilia", "Id"});
        if (!id) continue;
        const std::string descricao =
            coluna_origem(l, {"Descricao", "Descritivo"}).value_or("Família " + std::to_string(*id));
        auto existente = c.tx->valor<int64_t>(
            "SELECT id FROM familias WHERE descricao = ? COLLATE NOCASE LIMIT 1", descricao);
        if (!existente) {
            c.tx->executar("INSERT INTO familias (descricao) VALUES (?)", descricao);
            existente = c.tx->ultimo_id();
        }
        // The flag is worked out from the source description and kept only in the map, not in the
        // table: "Serviços" gives true, "Bebidas" false.
        const bool servico = minusculas_unicode(descricao).find("serv") != std::string::npos;
        c.mapas.familias[*id] = {*existente, servico};
    }
}

// Must run after etapa_familias on the same context. The match is made within the family, so
// "Diversos" under two families stays two rows.
void etapa_subfamilias(ContextoEtapa& c) {
    for (const auto& l : c.conjuntos["subfamilias"]) {
        auto id = inteiro_origem(l, {"Id", "IdSubFamilia"});
        if (!id) continue;
        // Family 1 takes the subfamilies whose family is missing from the row or from the map, so
        // they are kept rather than dropped.
        int64_t familia = 1;
        if (auto f = inteiro_origem(l, {"IdFamilia"}))
            if (auto it = c.mapas.familias.find(*f); it != c.mapas.familias.end()) familia = it->second.first;
        const std::string descricao =
            coluna_origem(l, {"Descricao", "Descritivo"}).value_or("Subfamília " + std::to_string(*id));
        auto existente = c.tx->valor<int64_t>(
            "SELECT id FROM subfamilias WHERE familia_id = ? AND descricao = ? COLLATE NOCASE LIMIT 1",
            familia, descricao);
        if (!existente) {
            c.tx->executar("INSERT INTO subfamilias (familia_id, descricao) VALUES (?, ?)", familia,
                           descricao);
            existente = c.tx->ultimo_id();
        }
        c.mapas.subfamilias[*id] = *existente;
    }
}

// Warehouses are matched by name without regard to ASCII case. A nameless one is named after its
// source id, for example "Armazém 3", which lets a repeated import find the same row again.
void etapa_armazens(ContextoEtapa& c) {
    for (const auto& l : c.conjuntos["armazens"]) {
        auto id = inteiro_origem(l, {"IdArmazem", "Id"});
        if (!id) continue;
        const std::string nome =
            coluna_origem(l, {"NomeArmazem", "Descricao", "Nome"}).value_or("Armazém " + std::to_string(*id));
        auto existente =
            c.tx->valor<int64_t>("SELECT id FROM armazens WHERE nome = ? COLLATE NOCASE LIMIT 1", nome);
        if (!existente) {
            c.tx->executar("INSERT INTO armazens (nome) VALUES (?)", nome);
            existente = c.tx->ultimo_id();
        }
        c.mapas.armazens[*id] = *existente;
    }
}

}  // namespace vormali
