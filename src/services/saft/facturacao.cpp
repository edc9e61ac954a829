// The invoicing file: the document groups, the shared document blocks (status, lines, totals,
// withholdings) and the four sections of SourceDocuments.
#include "services/saft/facturacao.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/texto.hpp"
#include "services/documentos/tipos.hpp"
#include "services/saft/escritor.hpp"

namespace vormali {

namespace {

// Writes the invoicing file by running SQL over the documents and streaming the rows straight into
// the XML writer. One Facturacao object does a run: it first sums up four document groups, then
// writes the header, the master records and the source documents in that order. The groups share
// one row filter, one document loop and one set of block helpers, while each section supplies its
// own tags. Because the writer cannot go back, counts and totals have to be known before the
// documents they head. The entry points at the end differ in where the finished file goes, memory
// or the export folder.
constexpr std::string_view kVendas = "'FT','FR','NC','ND','AF'";
constexpr std::string_view kGuias = "'GT'";
constexpr std::string_view kTrabalho = "'PP','OR','NE'";
constexpr std::string_view kRecibos = "'RC'";

// The documents of the file: the type list is one of the fixed lists above, never input. Every join is a
// left join: a missing user, origin or customer row never takes a document out of the file.
std::string de_onde(std::string_view tipos) {
    // Callers must bind three values in order: first day, last day (both included) and the state
    // flag. With ?3 = 0 the last condition is true for every row; with 1 it keeps documents whose
    // entidade_estado is 1. The aliases d, u, ua and o are relied on by the column lists put
    // before this text. Imported documents are left out in both modes.
    return "FROM documentos d LEFT JOIN utilizadores u ON u.id = d.utilizador_id "
           "LEFT JOIN utilizadores ua ON ua.id = d.anulado_por "
           "LEFT JOIN documentos o ON o.id = d.doc_origem_id "
           "WHERE d.tipo_codigo IN (" +
           std::string(tipos) +
           ") AND d.data_emissao BETWEEN ?1 AND ?2 AND d.importado = 0 AND (?3 = 0 OR d.entidade_estado = 1)";
}

// One row of the query in cada_documento, already converted. Money is in whole cents. The optional
// members keep SQL null apart from empty text, and the fallbacks in estado_documento, assinatura
// and linhas depend on that difference.
struct DocumentoSaft {
    int64_t id = 0;
    std::string tipo_codigo;
    std::string numero_doc;
    std::string estado;
    std::string data_emissao;
    std::string data_hora;
    int64_t ent = 1;
    std::string login;
    int64_t total_liquido = 0;
    int64_t total_iva = 0;
    int64_t total = 0;
    std::string hash;
    std::optional<std::string> origem;
    std::optional<std::string> observacoes;
    std::optional<std::string> motivo_anulacao;
    std::optional<std::string> motivo;
    std::optional<std::string> transporte;
    std::string fonte;
    std::optional<std::string> hash_versao;
    std::optional<std::string> anulado_em;      // when it was cancelled; none before that was kept
    std::optional<std::string> login_anulacao;  // who cancelled it
    std::optional<std::string> facturado_em;  // invoiced ("F"): the system time of its first invoice in force
    std::optional<std::string> login_facturacao;  // and who issued that document
};

// The counts and totals of one group, read before its documents are written.
struct ResumoGrupo {
    // Counts cancelled documents too, since they are still written in their section with status A;
    // the sums below leave them out.
    int64_t entradas = 0;
    int64_t liquido_nc = 0;      // total_liquido of credit notes not cancelled
    int64_t liquido_outros = 0;  // total_liquido of the others not cancelled
    int64_t total = 0;           // gross total of those not cancelled
};

// Holds references to the writer, the connection and the request, so these must outlive it. Each
// helper that opens a block closes it before returning, which keeps the nesting right when the
// helpers are combined.
class Facturacao {
  public:
    Facturacao(EscritorSaft& w, Conexao& c, const PedidoSaft& p, bool estado)
        : w_(w), c_(c), p_(p), estado_(estado ? 1 : 0) {
        // The HashControl for documents that have no hash_versao of their own: a blank certificate
        // or "0" gives "0", and anything else gives "1".
        const std::string cert = aparar(p.certificado);
        controlo_por_omissao_ = cert.empty() || cert == "0" ? "0" : "1";
    }

    // Leaves the root element open, so the writer still needs terminar() afterwards. The returned
    // counts include cancelled documents, just like the NumberOfEntries written in the sections.
    json escrever() {
        const ResumoGrupo vendas = resumo(kVendas), guias = resumo(kGuias), trabalho = resumo(kTrabalho),
                          recibos = resumo(kRecibos);
        saft_cabecalho(w_, p_, estado_ ? "E" : "F");
        w_.abrir("MasterFiles");
        {
            // A document without a customer counts as customer 1, the same default cada_documento
            // uses for CustomerID, so the two sides agree. DISTINCT writes a customer with many
            // documents once. The type list here comes from a shared helper and not from the four
            // lists above.
            auto st = c_.preparar("SELECT DISTINCT COALESCE(d.entidade_id, 1) AS ent " +
                                  de_onde(lista_sql_tipos_sempre_assinados()) + " ORDER BY ent");
            st.ligar_todos(p_.de, p_.ate, estado_);
            while (st.passo())
                saft_cliente(w_, c_, st.inteiro(0));
        }
        saft_produtos(w_, c_, p_, estado_ == 1);
        saft_tabela_impostos(w_, c_);
        w_.fechar();

        w_.abrir("SourceDocuments");
        facturas(vendas);
        // The other three sections are written even with zero entries; this one is left out when
        // the period has no guides. A period with nothing but cancelled guides still has entradas
        // above zero, so the section appears with those guides in it.
        if (guias.entradas > 0) movimentos();
        documentos_trabalho(trabalho);
        pagamentos(recibos);
        w_.fechar();
        return {{"facturas", vendas.entradas},
                {"documentos_trabalho", trabalho.entradas},
                {"guias", guias.entradas},
                {"recibos", recibos.entradas}};
    }

  private:
    // Uses the same filter and bindings as cada_documento, so the count announces the documents
    // that follow. Example: an FT of 10000 cents net, an NC of 2000 and a cancelled FT of 5000
    // give entradas 3, liquido_outros 10000 and liquido_nc 2000. A CASE without a match is null
    // and SUM over nulls alone is null, hence the COALESCE to 0 for an empty group.
    ResumoGrupo resumo(std::string_view tipos) {
        auto st = c_.preparar(
            "SELECT COUNT(*), "
            "COALESCE(SUM(CASE WHEN d.estado <> 'A' AND d.tipo_codigo = 'NC' THEN d.total_liquido END), 0), "
            "COALESCE(SUM(CASE WHEN d.estado <> 'A' AND d.tipo_codigo <> 'NC' THEN d.total_liquido END), 0), "
            "COALESCE(SUM(CASE WHEN d.estado <> 'A' THEN d.total END), 0) " +
            de_onde(tipos));
        st.ligar_todos(p_.de, p_.ate, estado_);
        ResumoGrupo r;
        if (st.passo()) {
            r.entradas = st.inteiro(0);
            r.liquido_nc = st.inteiro(1);
            r.liquido_outros = st.inteiro(2);
            r.total = st.inteiro(3);
        }
        return r;
    }

    // Runs `escrever_documento` for each document of the group, in file order, as it is read.
    template <class F>
    void cada_documento(std::string_view tipos, F&& escrever_documento) {
        // Tail of two correlated subqueries, one for the date and one for the user; sharing it,
        // with its order and limit, makes both come from the same invoice. If a guide was invoiced
        // by document 40, now cancelled, and then by 52, both read 52. The invoice is not limited
        // to the requested period. The aliases x, tx and ux keep clear of those in de_onde.
        const std::string facturada_por =
            "FROM documentos x JOIN tipos_documento tx ON tx.codigo = x.tipo_codigo LEFT JOIN utilizadores "
            "ux ON ux.id = x.utilizador_id WHERE x.doc_origem_id = d.id AND x.estado <> 'A' AND " +
            condicao_tipo_factura("tx") + " ORDER BY x.id LIMIT 1";
        // The columns are read by position below, so adding or moving one means renumbering the
        // reads. The CASE around the cancelling user keeps the column null when nobody is
        // recorded, which lets estado_documento fall back to the issuer.
        auto st = c_.preparar(
            "SELECT d.id, d.tipo_codigo, d.numero_doc, d.estado, d.data_emissao, d.data_hora, "
            "COALESCE(d.entidade_id, 1) AS ent, " +
            saft_sql_utilizador("u", "d.utilizador_id") +
            ", d.total_liquido, d.total_iva, d.total, d.hash, o.numero_doc AS origem, d.observacoes, "
            "d.motivo_anulacao, d.motivo, d.transporte, d.origem AS fonte, d.hash_versao, d.anulado_em, "
            "CASE WHEN d.anulado_por IS NOT NULL THEN " +
            saft_sql_utilizador("ua", "d.anulado_por") +
            " END, "
            // A document is invoiced ("F") by the first invoice in force that names it as its origin.
            "CASE WHEN d.estado = 'F' THEN (SELECT x.data_hora " +
            facturada_por + ") END, " + "CASE WHEN d.estado = 'F' THEN (SELECT " +
            saft_sql_utilizador("ux", "x.utilizador_id") + " " + facturada_por + ") END " + de_onde(tipos) +
            " ORDER BY d.tipo_codigo, d.serie, d.numero");
        st.ligar_todos(p_.de, p_.ate, estado_);
        // One record is reused for the whole group. Each pass assigns every field, so nothing
        // carries over from the previous row, and a callback must not keep the reference after it
        // returns.
        DocumentoSaft d;
        while (st.passo()) {
            d.id = st.inteiro(0);
            d.tipo_codigo = st.texto(1);
            d.numero_doc = st.texto(2);
            d.estado = st.texto(3);
            d.data_emissao = st.texto(4);
            d.data_hora = st.texto(5);
            d.ent = st.inteiro(6);
            d.login = st.texto(7);
            d.total_liquido = st.inteiro(8);
            d.total_iva = st.inteiro(9);
            d.total = st.inteiro(10);
            d.hash = st.texto(11);
            d.origem = st.texto_opcional(12);
            d.observacoes = st.texto_opcional(13);
            d.motivo_anulacao = st.texto_opcional(14);
            d.motivo = st.texto_opcional(15);
            d.transporte = st.texto_opcional(16);
            d.fonte = st.texto(17);
            d.hash_versao = st.texto_opcional(18);
            d.anulado_em = st.texto_opcional(19);
            d.login_anulacao = st.texto_opcional(20);
            d.facturado_em = st.texto_opcional(21);
            d.login_facturacao = st.texto_opcional(22);
            // Runs while this statement is still open: the callbacks prepare further statements on
            // the same connection for lines, payments and withholdings.
            escrever_documento(d);
        }
    }

    static std::string periodo(const DocumentoSaft& d) { return periodo_saft(d.data_emissao, d.numero_doc); }

    // Used for invoices, guides and working documents. Receipts skip it and write Period
    // themselves, so they carry no Hash or HashControl. The version stored with the document wins
    // over the default taken from the certificate.
    void assinatura(const DocumentoSaft& d) {
        w_.elemento("Hash", d.hash);  // a signature is written whole, whatever its length
        w_.elemento("HashControl", d.hash_versao ? *d.hash_versao : controlo_por_omissao_);
        w_.elemento("Period", periodo(d));
    }

    // The tag names change per section while the order of the elements stays the same. The login
    // written here belongs to whoever set the status, and may differ from the SourceID written
    // outside this block, which is the issuer's.
    void estado_documento(const char* estado_tag, const char* data_tag, const DocumentoSaft& d,
                          const char* origem_tag) {
        // Any stored state other than "A" or "F" is written as "N".
        const std::string estado = d.estado == "A" ? "A" : d.estado == "F" ? "F" : "N";
        // The status is dated and signed by whoever set it: a cancellation by its own moment and user, an
        // invoiced document by the document that invoiced it; a normal one (or a document cancelled before
        // those were kept) by its issue.
        std::string data = d.data_hora, quem = d.login;
        // Date and user fall back separately: a cancellation with a moment but no user takes the
        // new date and keeps the issuer's login. Without a moment both stay those of the issue,
        // even if a user is recorded.
        if (estado == "A" && d.anulado_em) {
            data = *d.anulado_em;
            if (d.login_anulacao) quem = *d.login_anulacao;
        } else if (estado == "F" && d.facturado_em) {
            // A document in state "F" for which no invoice in force was found has a null here and
            // keeps the date and login of its issue.
            data = *d.facturado_em;
            if (d.login_facturacao) quem = *d.login_facturacao;
        }
        w_.abrir("DocumentStatus");
        w_.elemento(estado_tag, estado);
        w_.elemento(data_tag, data);
        if (estado == "A") {
            // A reason of blanks alone (written before the cancellation had to carry one) is no reason.
            const std::string motivo = aparar(d.motivo_anulacao.value_or(""));
            w_.elemento("Reason", cortar_caracteres(motivo.empty() ? "Anulado" : motivo, 50));
        }
        w_.elemento("SourceID", cortar_caracteres(quem, 30));
        // A source other than I, M or P is written as P.
        w_.elemento(origem_tag, d.fonte == "I" || d.fonte == "M" || d.fonte == "P" ? d.fonte : "P");
        w_.fechar();
    }

    void origem_do_documento(const DocumentoSaft& d) {
        w_.elemento("SourceID", cortar_caracteres(d.login, 30));
        w_.elemento("SystemEntryDate", d.data_hora);
        w_.elemento("CustomerID", std::to_string(d.ent));
    }

    // `credito` picks the side of the amount and `com_data` adds TaxPointDate, which guides go
    // without. Lines come out in the order of their stored numbers, and those numbers are written
    // as they are, not counted again.
    void linhas(const DocumentoSaft& d, bool credito, bool com_data) {
        // The left joins keep a line whose article, rate or exemption reason has no row. The
        // article's own reference is preferred to the one stored on the line, and a line without a
        // rate row gets tax code NOR.
        auto st = c_.preparar(
            "SELECT l.linha, COALESCE(a.referencia, l.referencia) AS ref, l.descricao, l.quantidade, "
            "l.unidade, "
            "l.valor_liquido, l.taxa_iva_pct, l.motivo_isencao, l.valor_desconto, "
            "COALESCE(t.codigo, 'NOR') AS taxa_codigo, mi.descricao AS motivo_desc "
            "FROM documento_linhas l LEFT JOIN artigos a ON a.id = l.artigo_id "
            "LEFT JOIN taxas_iva t ON t.id = l.taxa_iva_id "
            "LEFT JOIN motivos_isencao mi ON mi.codigo = l.motivo_isencao "
            "WHERE l.documento_id = ? ORDER BY l.linha");
        st.ligar_todos(d.id);
        char num[64];
        while (st.passo()) {
            const std::string descricao = cortar_caracteres(st.texto(2), 200);
            const double quantidade = st.real(3);
            const int64_t liquido = st.inteiro(5);
            const double pct = st.real(6);
            w_.abrir("Line");
            w_.elemento("LineNumber", std::to_string(st.inteiro(0)));
            w_.elemento("ProductCode", cortar_caracteres(st.texto(1), 60));
            w_.elemento("ProductDescription", descricao);
            w_.elemento("Quantity", formatar_quantidade(quantidade));
            w_.elemento("UnitOfMeasure", cortar_caracteres(st.texto_opcional(4).value_or("UN"), 20));
            // The unit price is worked back from the net amount of the line: 10000 cents over a
            // quantity of 3 gives 33.333333. A quantity of zero or less gives 0.000000, which also
            // avoids dividing by zero.
            std::snprintf(num, sizeof num, "%.6f",
                          quantidade > 0 ? static_cast<double>(liquido) / 100.0 / quantidade : 0.0);
            w_.elemento("UnitPrice", num);
            if (com_data) w_.elemento("TaxPointDate", d.data_emissao);
            // A credit note without an origin document gets no References block. The reason is
            // taken from the document's motive, then from its remarks, then from a fixed text.
            if (d.tipo_codigo == "NC" && d.origem) {
                w_.abrir("References");
                w_.elemento("Reference", cortar_caracteres(*d.origem, 60));
                const std::string razao = d.motivo        ? *d.motivo
                                          : d.observacoes ? *d.observacoes
                                                          : "Devolução / rectificação";
                w_.elemento("Reason", cortar_caracteres(razao, 50));
                w_.fechar();
            }
            w_.elemento("Description", descricao);
            // In the invoices section credit notes pass false and land on the debit side; every
            // other type there, and every guide and working document, is a credit.
            w_.elemento(credito ? "CreditAmount" : "DebitAmount", formatar_centimos(liquido));
            w_.abrir("Tax");
            w_.elemento("TaxType", "IVA");
            w_.elemento("TaxCountryRegion", "AO");
            w_.elemento("TaxCode", st.texto(9));
            // The buffer that held the unit price can be overwritten here because elemento() makes
            // its own escaped copy of the value before it returns.
            std::snprintf(num, sizeof num, "%.2f", pct);
            w_.elemento("TaxPercentage", num);
            w_.fechar();
            // A zero rate must be explained. The code comes from the line and the description from
            // the joined table, so a code unknown to that table keeps its code and gets "Isento"
            // as its text; a line with no code gets M00.
            if (pct == 0) {
                w_.elemento("TaxExemptionReason",
                            cortar_caracteres(st.texto_opcional(10).value_or("Isento"), 60));
                w_.elemento("TaxExemptionCode", st.texto_opcional(7).value_or("M00"));
            }
            w_.elemento("SettlementAmount", formatar_centimos(st.inteiro(8)));
            w_.fechar();
        }
    }

    // One block per payment row of the document, by id: all of a receipt's, only those above zero under
    // an invoice's totals.
    void pagamentos_do_documento(const char* tag, const DocumentoSaft& d, bool so_positivos) {
        auto st = c_.preparar(so_positivos ? "SELECT modo_codigo, valor FROM documento_pagamentos WHERE "
                                             "documento_id = ? AND valor > 0 ORDER BY id"
                                           : "SELECT modo_codigo, valor FROM documento_pagamentos WHERE "
                                             "documento_id = ? ORDER BY id");
        st.ligar_todos(d.id);
        while (st.passo()) {
            w_.abrir(tag);
            w_.elemento("PaymentMechanism", st.texto(0));
            w_.elemento("PaymentAmount", formatar_centimos(st.inteiro(1)));
            // Payment rows have no date read for them; each is dated by the issue of the document.
            w_.elemento("PaymentDate", d.data_emissao);
            w_.fechar();
        }
    }

    // Receipts do not use this block: pagamentos writes its own, with the tax at zero.
    void totais(const DocumentoSaft& d, bool com_pagamentos) {
        w_.abrir("DocumentTotals");
        w_.elemento("TaxPayable", formatar_centimos(d.total_iva));
        w_.elemento("NetTotal", formatar_centimos(d.total_liquido));
        w_.elemento("GrossTotal", formatar_centimos(d.total));
        if (com_pagamentos) pagamentos_do_documento("Payment", d, true);
        w_.fechar();
    }

    void retencoes(const DocumentoSaft& d) { saft_retencoes(w_, c_, d.id); }

    // The group totals are net amounts without cancelled documents: credit notes make up the debit
    // and the other types the credit. Cancelled documents are still listed below with their own
    // amounts, so adding up the listed invoices can give more than these totals.
    void facturas(const ResumoGrupo& r) {
        w_.abrir("SalesInvoices");
        w_.elemento("NumberOfEntries", std::to_string(r.entradas));
        w_.elemento("TotalDebit", formatar_centimos(r.liquido_nc));
        w_.elemento("TotalCredit", formatar_centimos(r.liquido_outros));
        cada_documento(kVendas, [&](const DocumentoSaft& d) {
            w_.abrir("Invoice");
            w_.elemento("InvoiceNo", d.numero_doc);
            estado_documento("InvoiceStatus", "InvoiceStatusDate", d, "SourceBilling");
            assinatura(d);
            w_.elemento("InvoiceDate", d.data_emissao);
            w_.elemento("InvoiceType", d.tipo_codigo);
            w_.abrir("SpecialRegimes");
            // Self-billing is told from the document type alone: AF gives 1 and the other sales
            // types 0.
            w_.elemento("SelfBillingIndicator", d.tipo_codigo == "AF" ? "1" : "0");
            w_.elemento("CashVATSchemeIndicator", "0");
            w_.elemento("ThirdPartiesBillingIndicator", "0");
            w_.fechar();
            origem_do_documento(d);
            linhas(d, d.tipo_codigo != "NC", true);
            totais(d, true);
            retencoes(d);
            w_.fechar();
        });
        w_.fechar();
    }

    // A string member of the guide's transport record; none when missing, not text, or not a JSON object.
    static std::optional<std::string> membro(const json& t, const char* nome) {
        if (!t.is_object()) return std::nullopt;
        auto it = t.find(nome);
        if (it == t.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    }

    // A missing detail and an empty one are treated alike and become "Desconhecido". City and
    // country are fixed because the transport record is read for one text per place.
    void endereco(const char* tag, const std::optional<std::string>& detalhe) {
        w_.abrir(tag);
        w_.abrir("Address");
        w_.elemento("AddressDetail",
                    cortar_caracteres(detalhe && !detalhe->empty() ? *detalhe : "Desconhecido", 250));
        w_.elemento("City", "Desconhecido");
        w_.elemento("Country", "AO");
        w_.fechar();
        w_.fechar();
    }

    void movimentos() {
        // Counts lines rather than documents, so it cannot use de_onde. Its period, import and
        // state conditions repeat those of de_onde and have to change together with them.
        // Cancelled guides are left out of these figures but still written below: guides of 3 and
        // 2 lines, the second cancelled, give 3 movement lines and two StockMovement blocks.
        const std::string onde =
            " FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id "
            "WHERE d.tipo_codigo = 'GT' AND d.estado <> 'A' AND d.importado = 0 "
            "AND d.data_emissao BETWEEN ?1 AND ?2 AND (?3 = 0 OR d.entidade_estado = 1)";
        auto st = c_.preparar("SELECT COUNT(*), COALESCE(SUM(l.quantidade), 0.0)" + onde);
        st.ligar_todos(p_.de, p_.ate, estado_);
        int64_t linhas_guias = 0;
        double quantidade = 0;
        if (st.passo()) {
            linhas_guias = st.inteiro(0);
            quantidade = st.real(1);
        }
        w_.abrir("MovementOfGoods");
        w_.elemento("NumberOfMovementLines", std::to_string(linhas_guias));
        w_.elemento("TotalQuantityIssued", formatar_quantidade(quantidade));
        cada_documento(kGuias, [&](const DocumentoSaft& d) {
            json transporte;
            // With exceptions turned off, malformed text yields a discarded value instead of
            // throwing. That value is not an object, and neither is the null left when there is no
            // record, so membro() returns none and the fallbacks apply.
            if (d.transporte) transporte = json::parse(*d.transporte, nullptr, false);
            w_.abrir("StockMovement");
            w_.elemento("DocumentNumber", d.numero_doc);
            estado_documento("MovementStatus", "MovementStatusDate", d, "SourceBilling");
            assinatura(d);
            w_.elemento("MovementDate", d.data_emissao);
            w_.elemento("MovementType", "GT");
            w_.elemento("SystemEntryDate", d.data_hora);
            w_.elemento("CustomerID", std::to_string(d.ent));
            w_.elemento("SourceID", cortar_caracteres(d.login, 30));
            endereco("ShipTo", membro(transporte, "descarga_local"));
            endereco("ShipFrom", membro(transporte, "carga_local"));
            const auto carga = membro(transporte, "carga_data");
            // The loading time is used when it has at least 16 characters, the length of a date
            // with hours and minutes. A date alone has 10 and falls back to the moment the guide
            // was recorded.
            w_.elemento("MovementStartTime", carga && carga->size() >= 16 ? *carga : d.data_hora);
            linhas(d, true, false);
            totais(d, false);
            w_.fechar();
        });
        w_.fechar();
    }

    void documentos_trabalho(const ResumoGrupo& r) {
        w_.abrir("WorkingDocuments");
        w_.elemento("NumberOfEntries", std::to_string(r.entradas));
        w_.elemento("TotalDebit", "0.00");
        // None of the types in this group is NC, so liquido_nc is 0 here and the sum is the net
        // total of the working documents in force.
        w_.elemento("TotalCredit", formatar_centimos(r.liquido_nc + r.liquido_outros));
        cada_documento(kTrabalho, [&](const DocumentoSaft& d) {
            w_.abrir("WorkDocument");
            w_.elemento("DocumentNumber", d.numero_doc);
            estado_documento("WorkStatus", "WorkStatusDate", d, "SourceBilling");
            assinatura(d);
            w_.elemento("WorkDate", d.data_emissao);
            w_.elemento("WorkType", d.tipo_codigo);
            origem_do_documento(d);
            linhas(d, true, true);
            totais(d, false);
            w_.fechar();
        });
        w_.fechar();
    }

    // Unlike the other sections, the credit total is the gross one, matching the documents below,
    // where net and gross are both the receipt's total.
    void pagamentos(const ResumoGrupo& r) {
        w_.abrir("Payments");
        w_.elemento("NumberOfEntries", std::to_string(r.entradas));
        w_.elemento("TotalDebit", "0.00");
        w_.elemento("TotalCredit", formatar_centimos(r.total));
        cada_documento(kRecibos, [&](const DocumentoSaft& d) {
            w_.abrir("Payment");
            w_.elemento("PaymentRefNo", d.numero_doc);
            w_.elemento("Period", periodo(d));
            w_.elemento("TransactionDate", d.data_emissao);
            w_.elemento("PaymentType", "RC");
            estado_documento("PaymentStatus", "PaymentStatusDate", d, "SourcePayment");
            pagamentos_do_documento("PaymentMethod", d, false);
            origem_do_documento(d);
            {
                // One line per document the receipt settles, numbered from 1 in the order of the
                // links. The amount is the part paid by this receipt, while the number and date
                // are those of the settled document. The inner join leaves out a link whose
                // document no longer exists.
                auto st = c_.preparar(
                    "SELECT r.valor, o.numero_doc, o.data_emissao FROM recibo_documentos r "
                    "JOIN documentos o ON o.id = r.documento_id WHERE r.recibo_id = ? ORDER BY r.id");
                st.ligar_todos(d.id);
                int64_t n = 0;
                while (st.passo()) {
                    w_.abrir("Line");
                    w_.elemento("LineNumber", std::to_string(++n));
                    w_.abrir("SourceDocumentID");
                    w_.elemento("OriginatingON", st.texto(1));
                    w_.elemento("InvoiceDate", st.texto(2));
                    w_.fechar();
                    w_.elemento("CreditAmount", formatar_centimos(st.inteiro(0)));
                    w_.fechar();
                }
            }
            w_.abrir("DocumentTotals");
            w_.elemento("TaxPayable", "0.00");
            // Tax is written as zero on a receipt, so net and gross have to be the same figure.
            w_.elemento("NetTotal", formatar_centimos(d.total));
            w_.elemento("GrossTotal", formatar_centimos(d.total));
            w_.fechar();
            retencoes(d);
            w_.fechar();
        });
        w_.fechar();
    }

    EscritorSaft& w_;
    Conexao& c_;
    const PedidoSaft& p_;
    // Kept as 0 or 1 instead of a bool because it is bound directly as ?3 in the queries.
    int estado_;
    std::string controlo_por_omissao_;
};

}  // namespace

// Does the writing for both functions below. They supply the writer and a connection that has to
// stay usable until this returns, since rows are read while the XML goes out.
json saft_facturacao_escrever(EscritorSaft& w, Conexao& c, const PedidoSaft& p, bool estado) {
    return Facturacao(w, c, p, estado).escrever();
}

std::string nome_facturacao(const PedidoSaft& p, bool estado) {
    return nome_ficheiro_saft(p, estado ? "ESTADO_" : "");
}

// The request is validated before a read is started, so a refused one takes nothing from the pool.
// One connection serves the whole run, and both it and the request are captured by reference, so
// they must stay alive until the generator has finished.
FicheiroSaft saft_facturacao(Estado& e, std::string_view de, std::string_view ate, bool estado) {
    const PedidoSaft p = saft_validar_pedido(e, de, ate);
    auto leitura = iniciar_leitura(*e.pool);
    return gerar_em_memoria(nome_facturacao(p, estado), [&](EscritorSaft& w) {
        return saft_facturacao_escrever(w, leitura.conexao(), p, estado);
    });
}

// Same content and file name as saft_facturacao, but written into the export folder; the result is
// whatever gravar_ficheiro_saft reports, not the file itself.
json saft_exportar_ficheiro(Estado& e, std::string_view de, std::string_view ate, bool estado) {
    const PedidoSaft p = saft_validar_pedido(e, de, ate);
    auto leitura = iniciar_leitura(*e.pool);
    return gravar_ficheiro_saft(e.pasta_exportacoes, nome_facturacao(p, estado), [&](EscritorSaft& w) {
        return saft_facturacao_escrever(w, leitura.conexao(), p, estado);
    });
}

}  // namespace vormali
