// The shared parts of the SAF-T files: request checks, Header, master data, names and the file writing.
#include "services/saft/comum.hpp"

#include <cstdio>
#include <optional>
#include <system_error>

#include "agt/chave.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/estado.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/pasta_exportacoes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/empresa/empresa.hpp"
#include "services/entidades/pais.hpp"
#include "services/saft/escritor.hpp"

namespace vormali {

namespace {

// Provides the pieces a SAF-T file is made of and runs the writing of the file. A request goes
// first through saft_validar_pedido, whose PedidoSaft then supplies the file name, the header and
// the product query. The section functions write straight into the EscritorSaft and close what
// they open, so the order of the caller's calls is the order of the file. gravar_ficheiro_saft and
// gerar_em_memoria wrap such a caller: they create the writer, run gerar, finish the text and add
// the byte count to the summary.
constexpr size_t kTamanhoBloco = 64 * 1024;

// A text column of a row read as JSON; none for NULL (or a value that is not text).
std::optional<std::string> texto_de(const json& linha, const char* coluna) {
    // Uses find and not operator[], so a column missing from the row gives no value instead of an
    // error.
    auto it = linha.find(coluna);
    if (it == linha.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string ou_desconhecido(const std::optional<std::string>& t) {
    // Here an empty text counts as missing but a text of blanks does not, unlike preenchido in the
    // acquisitions file.
    return t && !t->empty() ? *t : std::string("Desconhecido");
}

}  // namespace

std::string saft_sql_utilizador(std::string_view alias, std::string_view coluna_id) {
    const std::string a(alias), id(coluna_id);
    // NULLIF turns an empty login into NULL, the same value a LEFT JOIN gives for a missing row,
    // so one COALESCE covers both cases: user 7 without a login becomes "Utilizador 7".
    return "COALESCE(NULLIF(" + a + ".login, ''), 'Utilizador ' || " + id + ")";
}

std::string cortar_caracteres(std::string_view texto, size_t n) {
    // i moves one whole character per turn: one lead byte, then the continuation bytes, recognised
    // by their top bits 10. Cutting "São" to 2 takes "S" (1 byte) and "ã" (2 bytes), reaches i = 3
    // and returns "Sã". A cut by bytes could split the "ã" and leave invalid UTF-8 in the file.
    size_t i = 0;
    for (size_t contados = 0; i < texto.size(); ++contados) {
        if (contados == n) return std::string(texto.substr(0, i));
        ++i;
        while (i < texto.size() && (static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80)
            ++i;
    }
    return std::string(texto);
}

PedidoSaft saft_validar_pedido(Estado& e, std::string_view de, std::string_view ate) {
    // The permission is asked for before the dates are looked at, so a user without it learns
    // nothing about the rest of the request.
    exigir_permissao(e, "sistema.saft");
    // Once both dates are known to be YYYY-MM-DD, comparing them as text gives their order in
    // time. A period of one day, with de equal to ate, is accepted.
    if (!data_iso_valida(de) || !data_iso_valida(ate) || de > ate) throw Erro::msg("Período inválido.");
    // The Header holds one FiscalYear, and each document's Period is a month of it.
    if (de.substr(0, 4) != ate.substr(0, 4)) {
        const std::string ano(de.substr(0, 4));
        throw Erro::msg("Um ficheiro SAF-T cobre um só ano fiscal: o período não pode passar de " + ano +
                        " para " + std::string(ate.substr(0, 4)) + ". Exporte até 31/12/" + ano +
                        " e o resto noutro ficheiro.");
    }
    PedidoSaft p;
    auto empresa = e.pool->linha("SELECT * FROM empresa WHERE id = 1");
    if (!empresa) throw Erro::db("no rows returned by a query that expected to return at least one row");
    p.empresa = std::move(*empresa);
    const std::string certificado = agt_numero_certificado(*e.pool);
    // The header writes this text as it is, so a missing certificate becomes "0" here and not an
    // empty element.
    p.certificado = certificado.empty() ? "0" : certificado;
    // A NIF that is NULL becomes an empty text, which then goes through the same check as a stored
    // one.
    p.nif = texto_de(p.empresa, "nif").value_or("");
    // The tax number is the file's TaxRegistrationNumber (10 to 15 characters) and part of its name: one
    // stored before the NIF rule would give a file the schema refuses. Never write an invalid file.
    if (auto aviso = aviso_nif_empresa(p.nif)) throw Erro::msg(*aviso);
    p.de = de;
    p.ate = ate;
    return p;
}

std::string nome_ficheiro_saft(const PedidoSaft& p, std::string_view infixo) {
    return "SAFT_AO_" + std::string(infixo) + p.nif + "_" + p.de + "_" + p.ate + ".xml";
}

std::string periodo_saft(const std::string& data, const std::string& numero_doc) {
    // Only the size and the two month characters are checked, which is what the lines below read;
    // the size test must come first, or a short text would be read past its end.
    if (data.size() < 7 || data[5] < '0' || data[5] > '9' || data[6] < '0' || data[6] > '9')
        throw Erro::msg("Data de emissão inválida no documento " + numero_doc + ".");
    // The month sits at positions 5 and 6: "2026-03-15" has a "0" at 5, so the single character at
    // 6 is returned, while "2026-11-02" returns both.
    return data[5] == '0' ? data.substr(6, 1) : data.substr(5, 2);
}

// Writes its blocks inside the element the caller has open, which must be the document's. A
// document without withholdings adds nothing.
void saft_retencoes(EscritorSaft& w, Conexao& c, int64_t documento_id) {
    auto st = c.preparar(
        "SELECT codigo, descricao, valor FROM documento_retencoes WHERE documento_id = ? ORDER BY id");
    st.ligar_todos(documento_id);
    while (st.passo()) {
        w.abrir("WithholdingTax");
        w.elemento("WithholdingTaxType", st.texto(0));
        w.elemento("WithholdingTaxDescription", cortar_caracteres(st.texto(1), 60));
        w.elemento("WithholdingTaxAmount", formatar_centimos(st.inteiro(2)));
        w.fechar();
    }
}

void saft_cabecalho(EscritorSaft& w, const PedidoSaft& p, std::string_view base) {
    // Company texts are cut to a maximum length in characters, and the elements are written in a
    // fixed order. Optional ones are left out when empty, while the street address and the city
    // fall back to a placeholder.
    const json& emp = p.empresa;
    w.abrir("Header");
    w.elemento("AuditFileVersion", "1.01_01");
    w.elemento("CompanyID", p.nif);
    w.elemento("TaxRegistrationNumber", p.nif);
    w.elemento("TaxAccountingBasis", base);
    w.elemento("CompanyName", cortar_caracteres(texto_de(emp, "nome").value_or(""), 200));
    if (auto v = texto_de(emp, "designacao_comercial"); v && !v->empty())
        w.elemento("BusinessName", cortar_caracteres(*v, 60));
    w.abrir("CompanyAddress");
    w.elemento("AddressDetail", cortar_caracteres(ou_desconhecido(texto_de(emp, "endereco")), 250));
    w.elemento("City", cortar_caracteres(ou_desconhecido(texto_de(emp, "localidade")), 50));
    if (auto v = texto_de(emp, "provincia"); v && !v->empty())
        w.elemento("Province", cortar_caracteres(*v, 50));
    w.elemento("Country", "AO");
    w.fechar();
    // One year is enough because saft_validar_pedido refuses a period that crosses into another.
    w.elemento("FiscalYear", p.de.substr(0, 4));
    w.elemento("StartDate", p.de);
    w.elemento("EndDate", p.ate);
    w.elemento("CurrencyCode", "AOA");
    w.elemento("DateCreated", hoje_iso());
    w.elemento("TaxEntity", "Global");
    w.elemento("ProductCompanyTaxID", p.nif);
    w.elemento("SoftwareValidationNumber", p.certificado);
    w.elemento("ProductID", "Vormali/Vormali");
    w.elemento("ProductVersion", VORMALI_VERSAO);
    if (auto v = texto_de(emp, "telefone"); v && !v->empty())
        w.elemento("Telephone", cortar_caracteres(*v, 20));
    if (auto v = texto_de(emp, "email"); v && !v->empty()) w.elemento("Email", cortar_caracteres(*v, 255));
    w.fechar();
}

void saft_tabela_impostos(EscritorSaft& w, Conexao& c) {
    // Takes no period: the table lists the rates as stored now, whether or not a document of the
    // file uses them.
    w.abrir("TaxTable");
    auto st = c.preparar("SELECT codigo, descricao, percentagem FROM taxas_iva ORDER BY id");
    char pct[64];
    while (st.passo()) {
        w.abrir("TaxTableEntry");
        w.elemento("TaxType", "IVA");
        w.elemento("TaxCountryRegion", "AO");
        w.elemento("TaxCode", st.texto(0));
        w.elemento("Description", cortar_caracteres(st.texto(1), 255));
        std::snprintf(pct, sizeof pct, "%.2f", st.real(2));
        w.elemento("TaxPercentage", pct);
        w.fechar();
    }
    w.fechar();
}

void saft_cliente(EscritorSaft& w, Conexao& c, int64_t id) {
    auto st = c.preparar("SELECT nif, nome, endereco, localidade, pais FROM entidades WHERE id = ?");
    st.ligar_todos(id);
    // Returns before anything is opened, so a missing row leaves the writer where it was.
    if (!st.passo()) return;
    w.abrir("Customer");
    w.elemento("CustomerID", std::to_string(id));
    w.elemento("AccountID", "Desconhecido");
    w.elemento("CustomerTaxID", cortar_caracteres(st.texto(0), 30));
    // The final consumer gets the fixed name whatever is stored in its row; any other customer
    // gets the stored name, cut to 200 characters.
    w.elemento("CompanyName", id == kIdConsumidorFinal ? std::string(kNomeConsumidorFinal)
                                                       : cortar_caracteres(st.texto(1), 200));
    w.abrir("BillingAddress");
    w.elemento("AddressDetail", cortar_caracteres(ou_desconhecido(st.texto_opcional(2)), 250));
    w.elemento("City", cortar_caracteres(ou_desconhecido(st.texto_opcional(3)), 50));
    // A code off the schema's list (imported data) is "Desconhecido", as in the e-invoice.
    w.elemento("Country", pais_do_cliente(st.texto(4)));
    w.fechar();
    w.elemento("SelfBillingIndicator", "0");
    w.fechar();
}

void saft_produtos(EscritorSaft& w, Conexao& c, const PedidoSaft& p, bool estado) {
    // A product on many lines comes out once, through DISTINCT. Lines without an article fall out
    // at the JOIN on artigos, while an article without a family is kept by the LEFT JOIN and loses
    // just its ProductGroup.
    auto st = c.preparar(
        "SELECT DISTINCT a.tipo, a.referencia, a.descricao, a.codigo_barras, f.descricao AS familia "
        "FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id "
        "JOIN artigos a ON a.id = l.artigo_id LEFT JOIN familias f ON f.id = a.familia_id "
        "WHERE d.tipo_codigo IN ('FT','FR','NC','ND','AF','GT','PP','OR','NE') AND d.importado = 0 "
        "AND d.data_emissao BETWEEN ?1 AND ?2 AND (?3 = 0 OR d.entidade_estado = 1) ORDER BY a.referencia");
    // The third value switches the customer filter: with 0 the condition holds for every document,
    // with 1 it needs entidade_estado = 1.
    st.ligar_todos(p.de, p.ate, estado ? 1 : 0);
    while (st.passo()) {
        const std::string referencia = st.texto(1);
        w.abrir("Product");
        w.elemento("ProductType", st.texto(0));
        w.elemento("ProductCode", cortar_caracteres(referencia, 60));
        if (!st.nulo(4)) w.elemento("ProductGroup", cortar_caracteres(st.texto(4), 50));
        w.elemento("ProductDescription", cortar_caracteres(st.texto(2), 200));
        // An article with no barcode, NULL or empty, repeats its own reference here, so
        // ProductNumberCode is written for each product.
        const auto barras = st.texto_opcional(3);
        w.elemento("ProductNumberCode",
                   cortar_caracteres(barras && !barras->empty() ? *barras : referencia, 60));
        w.fechar();
    }
}

json gravar_ficheiro_saft(const std::filesystem::path& pasta, const std::string& nome,
                          const std::function<json(EscritorSaft&)>& gerar) {
    // Joining with an absolute name would drop the folder altogether, which is one reason why a
    // name with "/" is refused before this path is used.
    const std::filesystem::path caminho = pasta / nome;
    // The name is made of checked parts; it must still be a plain file name, so the path lies in the folder.
    if (nome.empty() || nome == "." || nome == ".." || nome.find('/') != std::string::npos ||
        nome.find('\0') != std::string::npos)
        throw Erro::msg("Nome de ficheiro inválido.");
    // Builds the error for the catch below, which handles std::system_error alone; an exception of
    // another type passes through.
    const auto falha = [&](const std::system_error& se) {
        return Erro::msg("Não foi possível gravar " + caminho.string() + ": " +
                         texto_erro_sistema(se.code()));
    };
    try {
        criar_pasta_exportacoes(pasta);
        EscritaAtomica f(caminho);
        std::string bloco;
        // The writer's pieces are gathered here so that the disk sees blocks of about 64 KiB
        // instead of a write for each piece. The buffer may pass that size by the last piece
        // appended.
        bloco.reserve(kTamanhoBloco);
        json resumo;
        {
            // The writer holds a lambda that refers to bloco and f, so both are declared before it
            // and outlive it.
            EscritorSaft w([&](std::string_view b) {
                bloco.append(b);
                if (bloco.size() >= kTamanhoBloco) {
                    f.escrever(bloco);
                    bloco.clear();
                }
            });
            resumo = gerar(w);
            // Finishing comes after gerar, which must have closed its elements, and before bytes()
            // is read, so that the count covers the whole text.
            w.terminar();
            resumo["bytes"] = w.bytes();
        }
        // Writes what is left below the block size. Without it the end of the file would be lost,
        // and a file smaller than one block would be empty.
        f.escrever(bloco);
        // Comes after the last write, because this step gives the file its final name. An
        // exception before it skips the step.
        f.concluir();
        resumo["ficheiro"] = caminho.string();
        return resumo;
    } catch (const std::system_error& se) {
        throw falha(se);
    }
}

FicheiroSaft gerar_em_memoria(const std::string& nome, const std::function<json(EscritorSaft&)>& gerar) {
    FicheiroSaft f;
    f.nome = nome;
    // Appends each piece straight to the result, with no blocks, since there is no disk write to
    // save.
    EscritorSaft w([&](std::string_view b) { f.xml.append(b); });
    f.resumo = gerar(w);
    w.terminar();
    f.resumo["bytes"] = w.bytes();
    return f;
}

}  // namespace vormali
