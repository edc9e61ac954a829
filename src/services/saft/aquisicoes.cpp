// The acquisitions file: suppliers, purchases, deduction categories, currency and withholdings.
#include "services/saft/aquisicoes.hpp"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/texto.hpp"
#include "services/documentos/tipos.hpp"
#include "services/entidades/pais.hpp"
#include "services/saft/escritor.hpp"

namespace vormali {

namespace {

// The purchases of the file, from FROM on.
std::string de_compras() {
    // Expects the start and end dates bound as ?1 and ?2, both inclusive. The main query of
    // saft_aquisicoes_escrever repeats this filter in its own text, so a change to one must be
    // made in the other.
    return "FROM documentos d WHERE d.tipo_codigo IN (" + std::string(kSqlTiposAquisicoes) +
           ") AND d.estado <> 'A' AND d.importado = 0 AND d.data_emissao BETWEEN ?1 AND ?2";
}

// Maps the internal document type to the one written in PurchaseType. A code without a case of its
// own comes out as "AF", which is how "AF" itself passes.
std::string tipo_compra(const std::string& tipo) {
    if (tipo == "FC" || tipo == "VND") return "FT";
    if (tipo == "VFR") return "FR";
    if (tipo == "VNC") return "NC";
    return "AF";
}

// Picks the deduction category of a line from its article type and from whether the purchase is in
// foreign currency. Type "S" gives "SCE" for a purchase in USD and "SERV" for one in AOA; a line
// without an article gives "IMPT" and "OBC" in the same two cases.
std::string tipo_deducao(const std::optional<std::string>& artigo, bool estrangeira) {
    if (!artigo) return estrangeira ? "IMPT" : "OBC";
    if (*artigo == "P") return estrangeira ? "IMPT" : "INV";
    if (*artigo == "S") return estrangeira ? "SCE" : "SERV";
    return "OBC";
}

// A text of blanks counts as not filled in, so it gets the same fallback or omission as NULL.
bool preenchido(const std::optional<std::string>& t) {
    return t && !aparar(*t).empty();
}

// The supplier's country: the schema of this file has no "Desconhecido", so a code off its list is "AO".
std::string pais(const std::string& guardado) {
    // The code is trimmed and upper-cased before the lookup, so a stored " ao " is recognised as
    // "AO".
    const std::string t = maiusculas_unicode(aparar(guardado));
    return pais_conhecido(t) ? t : "AO";
}

// Writes one Supplier block, with columns read by their position in the SELECT. The elements
// follow a fixed order, and fechar takes no name: the first call closes BillingAddress, the last
// closes Supplier.
void fornecedor(EscritorSaft& w, Conexao& c, int64_t id, bool autofacturacao) {
    auto st = c.preparar(
        "SELECT nif, nome, endereco, localidade, provincia, pais, telefone, email FROM entidades WHERE id = "
        "?");
    st.ligar_todos(id);
    // An id without a row in entidades writes nothing, and the check comes before abrir so that no
    // element is left open.
    if (!st.passo()) return;
    w.abrir("Supplier");
    w.elemento("SupplierID", std::to_string(id));
    w.elemento("AccountID", "Desconhecido");
    w.elemento("SupplierTaxID", cortar_caracteres(st.texto(0), 20));
    w.elemento("CompanyName", cortar_caracteres(st.texto(1), 200));
    w.abrir("BillingAddress");
    const auto endereco = st.texto_opcional(2), localidade = st.texto_opcional(3),
               provincia = st.texto_opcional(4);
    // AddressDetail and City are written even without data, with a placeholder text, while
    // Province, Telephone and Email are left out when there is nothing to put in them.
    w.elemento("AddressDetail", cortar_caracteres(preenchido(endereco) ? *endereco : "Desconhecido", 250));
    w.elemento("City", cortar_caracteres(preenchido(localidade) ? *localidade : "Desconhecido", 50));
    if (preenchido(provincia)) w.elemento("Province", cortar_caracteres(*provincia, 50));
    w.elemento("Country", pais(st.texto(5)));
    w.fechar();
    if (const auto telefone = st.texto_opcional(6); preenchido(telefone))
        w.elemento("Telephone", cortar_caracteres(*telefone, 20));
    // The test is for an "@" and not just for text, so a note such as "none" stored as the email
    // is left out.
    if (const auto email = st.texto_opcional(7); email && email->find('@') != std::string::npos)
        w.elemento("Email", cortar_caracteres(*email, 255));
    w.elemento("SelfBillingIndicator", autofacturacao ? "1" : "0");
    w.fechar();
}

}  // namespace

// Makes three passes over the same purchases: one for the suppliers, one for the counts, one to
// write the documents. The first two are needed because the supplier list and NumberOfEntries
// stand in the file before the first invoice. The caller holds the read transaction that keeps the
// three passes in agreement.
json saft_aquisicoes_escrever(EscritorSaft& w, Conexao& c, const PedidoSaft& p) {
    // Supplier and self-billing sets, and the counts of the header, before the first document.
    std::set<int64_t> autofacturados;
    std::vector<int64_t> fornecedores;
    {
        // Gives one row per supplier, with a purchase lacking an entity counted under id 1, as in
        // the main query. The comparison yields 0 or 1, so its MAX is 1 when at least one purchase
        // is "AF": a supplier with one "FC" and one "AF" is marked as self-billing.
        auto st = c.preparar("SELECT COALESCE(d.entidade_id, 1) AS ent, MAX(d.tipo_codigo = 'AF') " +
                             de_compras() + " GROUP BY ent ORDER BY ent");
        st.ligar_todos(p.de, p.ate);
        while (st.passo()) {
            fornecedores.push_back(st.inteiro(0));
            if (st.inteiro(1) == 1) autofacturados.insert(st.inteiro(0));
        }
    }
    int64_t documentos = 0, sem_assinatura = 0;
    {
        // SUM over no rows is NULL, hence the COALESCE to 0 for a period without purchases. "AF"
        // documents are kept out of the unsigned count because their Hash comes from
        // hash_controlo, not from doc_externo_hash.
        auto st = c.preparar(
            "SELECT COUNT(*), COALESCE(SUM(d.tipo_codigo <> 'AF' AND (d.doc_externo_hash IS NULL OR "
            "d.doc_externo_hash = '')), 0) " +
            de_compras());
        st.ligar_todos(p.de, p.ate);
        if (st.passo()) {
            documentos = st.inteiro(0);
            sem_assinatura = st.inteiro(1);
        }
    }

    saft_cabecalho(w, p, "A");
    w.abrir("MasterFiles");
    for (int64_t id : fornecedores)
        fornecedor(w, c, id, autofacturados.contains(id));
    saft_tabela_impostos(w, c);
    w.fechar();

    w.abrir("SourceDocuments");
    w.abrir("PurchaseInvoices");
    // Written from the earlier count, so the loop below must emit exactly one Invoice for each row
    // counted.
    w.elemento("NumberOfEntries", std::to_string(documentos));
    int64_t soma_liquido = 0, soma_iva = 0;
    // The loop reads these columns by position, so a column added in the middle shifts every index
    // after it. The user and the origin document are LEFT JOINs: a purchase whose user or origin
    // row is missing is still written, keeping the number of invoices equal to NumberOfEntries.
    auto st = c.preparar(
        "SELECT d.id, d.tipo_codigo, d.numero_doc, d.doc_externo, d.doc_externo_hash, d.doc_externo_data, "
        "d.deducao_tipo, d.hash_controlo, d.data_emissao, COALESCE(d.entidade_id, 1) AS ent, " +
        saft_sql_utilizador("u", "d.utilizador_id") +
        ", d.total_liquido, d.total_iva, d.total, d.moeda, d.cambio, d.total_moeda, "
        "COALESCE(o.doc_externo, o.numero_doc) AS origem_numero, "
        "COALESCE(o.doc_externo_data, o.data_emissao) AS origem_data "
        "FROM documentos d LEFT JOIN utilizadores u ON u.id = d.utilizador_id "
        "LEFT JOIN documentos o ON o.id = d.doc_origem_id "
        "WHERE d.tipo_codigo IN (" +
        std::string(kSqlTiposAquisicoes) +
        ") AND d.estado <> 'A' AND d.importado = 0 AND d.data_emissao BETWEEN ?1 AND ?2 ORDER BY "
        "d.data_emissao, d.id");
    st.ligar_todos(p.de, p.ate);
    char num[64];
    while (st.passo()) {
        const int64_t id = st.inteiro(0);
        const std::string tipo = st.texto(1);
        const std::string numero_doc = st.texto(2);
        const auto externo = st.texto_opcional(3), externo_hash = st.texto_opcional(4),
                   externo_data = st.texto_opcional(5), deducao = st.texto_opcional(6),
                   controlo = st.texto_opcional(7);
        const std::string data_emissao = st.texto(8);
        const int64_t liquido = st.inteiro(11), iva = st.inteiro(12);
        const std::string moeda = st.texto(14);
        const bool estrangeira = moeda != "AOA";
        const std::string compra = tipo_compra(tipo);
        // The totals go through somar_saturado and not a plain +, whose signed overflow is
        // undefined in C++.
        soma_liquido = somar_saturado(soma_liquido, liquido);
        soma_iva = somar_saturado(soma_iva, iva);

        w.abrir("Invoice");
        // A self-billing invoice carries our own number. Other purchases carry the supplier's
        // number, or ours when doc_externo is NULL.
        const std::string numero = tipo == "AF" ? numero_doc : externo.value_or(numero_doc);
        w.elemento("InvoiceNo", cortar_caracteres(numero, 60));
        // Columns 17 and 18 are the origin's number and date, the external ones first. A credit
        // note without an origin document has NULL there and gets no References block.
        if (compra == "NC" && !st.nulo(17)) {
            w.abrir("References");
            w.elemento("Reference", cortar_caracteres(st.texto(17), 60));
            if (!st.nulo(18)) w.elemento("InvoiceDate", st.texto(18));
            w.fechar();
        }
        // The hash comes from hash_controlo for "AF" and from the supplier's document for the
        // rest; "0" stands for one that was not recorded.
        if (tipo == "AF")
            w.elemento("Hash", controlo.value_or("0"));
        else
            w.elemento("Hash", externo_hash && !externo_hash->empty() ? *externo_hash : "0");
        w.elemento("SourceID", cortar_caracteres(st.texto(10), 30));
        // The period comes from data_emissao, the date the query filters on, whereas InvoiceDate
        // below prefers the supplier's own date, which may fall in another month.
        w.elemento("Period", periodo_saft(data_emissao, numero_doc));
        w.elemento("InvoiceDate", externo_data.value_or(data_emissao));
        w.elemento("PurchaseType", compra);
        w.elemento("SupplierID", std::to_string(st.inteiro(9)));
        w.abrir("DocumentTotals");
        w.elemento("TaxPayable", formatar_centimos(iva));
        w.elemento("NetTotal", formatar_centimos(liquido));
        w.elemento("GrossTotal", formatar_centimos(st.inteiro(13)));
        // Holds taxable base and VAT, in cents, per deduction category. It is declared inside the
        // loop so that each invoice starts from an empty map.
        std::map<std::string, std::pair<int64_t, int64_t>> deducoes;
        {
            // Lines without VAT have nothing to deduct and are skipped; an invoice made of such
            // lines gets no Deductible block.
            auto l = c.preparar(
                "SELECT a.tipo, l.valor_liquido, l.valor_iva FROM documento_linhas l "
                "LEFT JOIN artigos a ON a.id = l.artigo_id WHERE l.documento_id = ? AND l.valor_iva <> 0 "
                "ORDER BY l.linha");
            l.ligar_todos(id);
            while (l.passo()) {
                // The category set on the document overrides the one worked out per line. The
                // names bind to the map entry itself, created as 0 and 0 on first use, so two
                // "SERV" lines of 10000 + 1400 and 5000 + 700 add up to 15000 and 2100.
                auto& [base, deduzido] =
                    deducoes[deducao ? *deducao : tipo_deducao(l.texto_opcional(0), estrangeira)];
                base = somar_saturado(base, l.inteiro(1));
                deduzido = somar_saturado(deduzido, l.inteiro(2));
            }
        }
        for (const auto& [categoria, valores] : deducoes) {
            w.abrir("Deductible");
            w.elemento("TaxBase", formatar_centimos(valores.first));
            w.elemento("DeductibleAmount", formatar_centimos(valores.second));
            w.elemento("DeductiblePercentage", "100.00");
            w.elemento("DeductibleTaxType", categoria);
            w.fechar();
        }
        // A foreign purchase without a stored total_moeda gets no Currency block.
        if (estrangeira && !st.nulo(16)) {
            w.abrir("Currency");
            w.elemento("CurrencyCode", moeda);
            w.elemento("CurrencyAmount", formatar_centimos(st.inteiro(16)));
            std::snprintf(num, sizeof num, "%.6f", st.real(15));
            w.elemento("ExchangeRate", num);
            w.fechar();
        }
        // Closes DocumentTotals first, because the withholdings are children of Invoice and not of
        // its totals.
        w.fechar();
        saft_retencoes(w, c, id);
        w.fechar();
    }
    w.fechar();
    w.fechar();
    return {{"documentos", documentos},
            {"fornecedores", static_cast<int64_t>(fornecedores.size())},
            {"sem_assinatura", sem_assinatura},
            {"total_liquido", soma_liquido},
            {"total_iva", soma_iva}};
}

FicheiroSaft saft_aquisicoes(Estado& e, std::string_view de, std::string_view ate) {
    const PedidoSaft p = saft_validar_pedido(e, de, ate);
    // The read transaction lives in this function until the build has run, so the lambda can
    // borrow it by reference. It starts after the request is checked, so a refused request opens
    // none.
    auto leitura = iniciar_leitura(*e.pool);
    return gerar_em_memoria(nome_ficheiro_saft(p, "AQUISICAO_"), [&](EscritorSaft& w) {
        return saft_aquisicoes_escrever(w, leitura.conexao(), p);
    });
}

// Takes the same steps as saft_aquisicoes, with the same builder and file name, but hands the text
// to the exports folder and returns just the summary.
json saft_exportar_aquisicoes(Estado& e, std::string_view de, std::string_view ate) {
    const PedidoSaft p = saft_validar_pedido(e, de, ate);
    auto leitura = iniciar_leitura(*e.pool);
    return gravar_ficheiro_saft(
        e.pasta_exportacoes, nome_ficheiro_saft(p, "AQUISICAO_"),
        [&](EscritorSaft& w) { return saft_aquisicoes_escrever(w, leitura.conexao(), p); });
}

}  // namespace vormali
