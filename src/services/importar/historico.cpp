// The commercial history of the import: documents with their lines and payments, receipts with their links,
// withholdings, additional costs and proformas. The documents, their lines and payments are walked from the
// source one row at a time (all documents first, then the lines and payments to the documents written), so a
// history of millions of rows is never held; the smaller sets that belong to a document (receipt and
// proforma lines) are grouped once by document number. Every statement comes from the connection's cache of
// prepared statements, so each is prepared once.
#include "services/importar/historico.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_map>

#include "core/texto.hpp"
#include "services/importar/etapas.hpp"

namespace vormali {

namespace {

using Grupos = std::unordered_map<std::string, std::vector<const LinhaOrigem*>>;

// The groups hold pointers into `linhas`, so that vector must outlive the result and must not grow
// or be moved while the groups are in use. Rows keep their source order inside a group, and a row
// without a number under any of the given column names is left out.
Grupos agrupar(const std::vector<LinhaOrigem>& linhas, NomesColuna nomes) {
    Grupos g;
    for (const auto& l : linhas)
        if (auto n = coluna_origem(l, nomes)) g[*n].push_back(&l);
    return g;
}

// A number without rows gets a shared empty list instead of a missing one, so callers can loop
// over the result or sum it without a test. Otherwise the reference points into `g` and lasts as
// long as that map does.
const std::vector<const LinhaOrigem*>& grupo_de(const Grupos& g, const std::string& numero) {
    static const std::vector<const LinhaOrigem*> kVazio;
    auto it = g.find(numero);
    return it == g.end() ? kVazio : it->second;
}

// A missing or unreadable amount counts as 0 here, so the caller cannot tell it from a real zero.
// Where that difference chooses a fallback, `centimos_opcional` is used instead.
int64_t centimos(const LinhaOrigem& l, NomesColuna nomes) {
    return centimos_origem(numero_origem(l, nomes).value_or(0.0));
}

// Keeps "no amount" apart from zero. A net value given as 0 stays 0, while an absent one lets the
// caller derive it from the total and the tax.
std::optional<int64_t> centimos_opcional(const LinhaOrigem& l, NomesColuna nomes) {
    if (auto n = numero_origem(l, nomes)) return centimos_origem(*n);
    return std::nullopt;
}

// The first word of a text (up to the first white space).
std::string primeira_palavra(std::string_view t) {
    // Trimming comes first, otherwise a leading space would end the word at once and give an empty
    // text. "FT 2023/15" gives "FT", and a text without white space is returned whole. The cast to
    // unsigned char is needed because `isspace` is undefined for the negative values that UTF-8
    // bytes can have in a signed char.
    const std::string a = aparar(t);
    size_t i = 0;
    while (i < a.size() && !std::isspace(static_cast<unsigned char>(a[i])))
        ++i;
    return a.substr(0, i);
}

// The comparison is by bytes and minds the case, so callers pass a text already in lower case and
// search for words written in lower case.
bool contem(const std::string& t, std::string_view s) {
    return t.find(s) != std::string::npos;
}

// The numbers of the documents this run writes without one of their own ("FT 2023/X1"): each above every
// number its type and series holds in the database or receives explicitly from the source in this run, so
// that no later row of the source meets it.
class Numeracao {
  public:
    // Must be called for the explicit numbers of a type and series before the first `proximo` for
    // that pair, because `proximo` reads this maximum once and then only counts up from its own
    // value. A new entry starts at 0, so the maximum is not negative.
    void registar(const std::string& tipo, const std::string& serie, int64_t numero) {
        auto& m = maximo_origem_[chave(tipo, serie)];
        m = std::max(m, numero);
    }
    // The first call for a type and series takes the larger of the database's maximum and the
    // source's, and later calls add one without another query. With 7 in the database and 12
    // registered from the source, the calls give 13, then 14.
    int64_t proximo(Transacao& tx, const std::string& tipo, const std::string& serie) {
        const std::string k = chave(tipo, serie);
        auto it = ultimo_.find(k);
        if (it == ultimo_.end()) {
            // `numero > 0` leaves out the provisional negative numbers that rows of this run may
            // still hold. A series without documents has no maximum and starts from 0, so its
            // first number is 1.
            int64_t base =
                tx->valor<int64_t>(
                      "SELECT MAX(numero) FROM documentos WHERE tipo_codigo = ? AND serie = ? AND numero > 0",
                      tipo, serie)
                    .value_or(0);
            if (auto o = maximo_origem_.find(k); o != maximo_origem_.end()) base = std::max(base, o->second);
            it = ultimo_.emplace(k, base).first;
        }
        return ++it->second;
    }

  private:
    static std::string chave(const std::string& tipo, const std::string& serie) {
        // The separator keeps pairs apart that would read the same when joined: "A" with "BC" and
        // "AB" with "C" get different keys.
        return tipo + '\x1f' + serie;
    }
    std::unordered_map<std::string, int64_t> maximo_origem_;
    std::unordered_map<std::string, int64_t> ultimo_;
};

// The name and tax number copied into a document's own columns, so that the document carries them
// itself besides its link to the entity.
struct Entidade {
    std::string nome;
    std::string nif;
};

// An id that is not in the table gives the final consumer's name and tax number, so a receipt or
// proforma still gets both texts.
Entidade ler_entidade(Transacao& tx, int64_t id) {
    auto st = tx->preparar("SELECT nome, nif FROM entidades WHERE id = ?");
    st.ligar(1, id);
    if (!st.passo()) return {"Consumidor Final", "999999999"};
    Entidade e{st.texto(0), st.texto(1)};
    // Steps past the row already read until the statement reports its end, so the query is
    // finished before the connection goes on to write.
    while (st.passo()) {
    }
    return e;
}

// Falls back to the user of the import context when the row names no user or names one that has no
// counterpart in the map, so the document is still written with a user.
int64_t utilizador_de(const ContextoEtapa& c, const LinhaOrigem& l) {
    if (auto u = inteiro_origem(l, {"IdUsuario"}))
        if (auto it = c.mapas.utilizadores.find(*u); it != c.mapas.utilizadores.end()) return it->second;
    return c.utilizador;
}

// Finds a document by its number whether it was imported or issued here. Callers use it both to
// skip numbers already taken and to find the document a receipt settles.
std::optional<int64_t> id_documento(Transacao& tx, const std::string& numero_doc) {
    return tx->valor<int64_t>("SELECT id FROM documentos WHERE numero_doc = ?", numero_doc);
}

// The plain (not unique) indexes of the history's tables, dropped while the history is written into tables
// that hold no document yet and built again from their rows, in the same transaction, once those are in:
// one sorted build of each costs less than a million insertions into it. A failure rolls the drop back with
// everything else.
// The objects of the schema the query names (their name and the statement that made them), each dropped
// with `drop` ("INDEX", "TRIGGER") inside the transaction.
std::vector<std::pair<std::string, std::string>> retirar_do_esquema(Transacao& tx, std::string_view consulta,
                                                                    std::string_view drop) {
    std::vector<std::pair<std::string, std::string>> objetos;
    {
        // The list is read to its end in a block of its own before anything is dropped. Dropping
        // changes the very table being read, and SQLite refuses to drop an index while a statement
        // on the same connection is still reading.
        auto st = tx->preparar(consulta);
        while (st.passo())
            objetos.emplace_back(st.texto(0), st.texto(1));
    }
    for (const auto& [nome, sql] : objetos)
        tx->executar_lote("DROP " + std::string(drop) + " \"" + nome + "\"");
    return objetos;
}

// There is no destructor that puts the indexes back, unlike in `ProtecaoAdiada`. Each path that
// ends normally after a drop must therefore call `repor`, or the transaction would commit without
// them. `importar_documentos` does so even when the source has no documents.
class IndicesAdiados {
  public:
    // With `adiar` false the list stays empty and `repor` does nothing. Into tables that already
    // hold a long history, rebuilding whole indexes could cost more than adding the new entries
    // one by one.
    IndicesAdiados(Transacao& tx, bool adiar) : tx_(tx) {
        if (!adiar) return;
        // `sql IS NOT NULL` leaves out the indexes SQLite makes itself for primary keys and unique
        // constraints, which have no statement to run again and cannot be dropped. Indexes made
        // with CREATE UNIQUE stay as well, because they must refuse duplicates while the rows are
        // being inserted.
        indices_ =
            retirar_do_esquema(tx_,
                               "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                               "NULL AND tbl_name IN ('documentos', 'documento_linhas', "
                               "'documento_pagamentos') AND sql NOT LIKE 'CREATE UNIQUE%' ORDER BY name",
                               "INDEX");
    }
    // Builds the dropped indexes again. Each build sorts its keys in a buffer as large as the page cache: the
    // run's large cache would double its memory, so the builds run with a small one.
    void repor() {
        if (indices_.empty()) return;
        // The current size is kept so that it can be put back after the builds, in the same unit:
        // SQLite reads a negative value as KiB and a positive one as pages. The -16384 set below
        // is therefore 16 MiB.
        const int64_t cache = tx_->valor<int64_t>("PRAGMA cache_size").value_or(-8000);
        tx_->executar_lote("PRAGMA cache_size = -16384");
        for (const auto& [nome, sql] : indices_)
            tx_->executar_lote(sql);
        tx_->executar_lote("PRAGMA cache_size = " + std::to_string(cache));
        // With the list emptied, a second call does not try to create indexes that exist again.
        indices_.clear();
    }

  private:
    Transacao& tx_;
    std::vector<std::pair<std::string, std::string>> indices_;
};

// The protection against a REPLACE that would take a signed document, line or payment out (the triggers
// below, which run for every row inserted, each with its index probes), set aside while the history is
// written into a database that holds no signed document, and created again as it was, in the same
// transaction, once the history is in. Until then it has nothing to protect: the history writes no signed
// row, and the call's transaction keeps every other writer out until it commits, with the protection back;
// other connections never see the database without it. The history inserts plainly, so a row of its own
// that meets another fails on the unique keys whatever the triggers say. A failure rolls the drop back with
// everything else; the guard creates the triggers again itself if it goes before `repor`.
class ProtecaoAdiada {
  public:
    // A document with a hash and `importado` 0 is one signed here. If there is one, the
    // constructor returns with an empty list and the triggers stay active through the whole
    // import. Imported documents do not count, even when they carry the source's hash.
    explicit ProtecaoAdiada(Transacao& tx) : tx_(tx) {
        if (tx_->valor<int64_t>("SELECT 1 FROM documentos WHERE hash <> '' AND importado = 0 LIMIT 1"))
            return;
        // The statements are kept exactly as the schema holds them, so `repor` creates the same
        // triggers. A name that does not exist in this database gives no row and is simply not
        // restored.
        gatilhos_ =
            retirar_do_esquema(tx_,
                               "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND name IN "
                               "('trg_doc_substituir_ins', 'trg_linha_substituir_ins', "
                               "'trg_pagamento_substituir_ins') ORDER BY name",
                               "TRIGGER");
    }
    ~ProtecaoAdiada() {
        try {
            repor();
        } catch (const Erro&) {
            // Only while a failure unwinds, whose rollback restores them anyway.
        }
    }
    // A copy would hold the same statements and try to create each trigger a second time, which
    // SQLite refuses.
    ProtecaoAdiada(const ProtecaoAdiada&) = delete;
    ProtecaoAdiada& operator=(const ProtecaoAdiada&) = delete;

    void repor() {
        // The list is moved out before the first statement runs. If one fails, the destructor that
        // follows finds an empty list and does not run the statements again. The explicit `clear`
        // is there because the standard does not promise, for every move, which contents are left
        // behind.
        auto gatilhos = std::move(gatilhos_);
        gatilhos_.clear();
        for (const auto& [nome, sql] : gatilhos)
            tx_->executar_lote(sql);
    }

  private:
    Transacao& tx_;
    std::vector<std::pair<std::string, std::string>> gatilhos_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Shared routines.

std::optional<std::string> mapear_tipo_documento(std::optional<std::string> abreviatura,
                                                 std::optional<std::string> descricao,
                                                 std::optional<int64_t> numero_tipo) {
    // The order of the decisions matters: first the two-letter abbreviation, then the stock
    // movements, then the purchase documents and last the sales ones. Missing texts become empty
    // and a missing number becomes -1, values that match no rule, so a caller can pass whichever
    // of the three it has.
    const std::string a = maiusculas_unicode(aparar(abreviatura.value_or("")));
    const std::string d = minusculas_unicode(descricao.value_or(""));
    const int64_t n = numero_tipo.value_or(-1);
    // Marks a supplier's document, whose abbreviation may be the same as a sales one. "FT"
    // described as "V/Factura" is a purchase, so the abbreviation table does not answer with "FT".
    // The word rules then find nothing more exact and give "FC".
    const bool compra = d.starts_with("v/") || contem(d, "fornecedor") || (n >= 12 && n <= 20);

    if (a.size() == 2) {
        // Rows with fewer than three abbreviations leave the remaining entries empty. They cannot
        // match by accident, because the table is consulted only for an abbreviation of exactly
        // two bytes.
        struct Regra {
            std::string_view siglas[3];
            const char* codigo;
            bool tambem_compra;
        };
        static const Regra kRegras[] = {
            {{"FT", "FA"}, "FT", false}, {{"FR", "VD", "TV"}, "FR", false}, {{"NC"}, "NC", false},
            {{"ND"}, "ND", false},       {{"PP", "FP"}, "PP", true},        {{"OR"}, "OR", false},
            {{"NE"}, "NE", false},       {{"GT", "GR"}, "GT", false},       {{"RC", "RE", "RG"}, "RC", false},
            {{"AF"}, "AF", true},
        };
        for (const auto& r : kRegras)
            if (std::find(std::begin(r.siglas), std::end(r.siglas), a) != std::end(r.siglas)) {
                // For a purchase, the abbreviation decides only where the rule allows both sides
                // ("PP" and "AF"). Otherwise the search stops and the number and words below
                // choose the purchase code.
                if (!compra || r.tambem_compra) return r.codigo;
                break;
            }
    }

    // Tests the description in lower case. Lower case keeps the accents, so words are listed both
    // with and without them where the source may have either.
    auto algum = [&](std::initializer_list<std::string_view> l) {
        return std::any_of(l.begin(), l.end(), [&](std::string_view s) { return contem(d, s); });
    };
    // Stock movements are tested before purchases, so a description with both "fornecedor" and
    // "entrada" becomes "ES" and not a purchase invoice.
    if (n == 23 || contem(d, "entrada")) return "ES";
    // Type 24 and the words for an outgoing movement share one rule, and "consumo" in the
    // description then separates internal consumption ("CI") from other outgoing stock ("SS").
    if (n == 24 || algum({"saída", "saida", "consumo"})) return contem(d, "consumo") ? "CI" : "SS";
    if (n == 25 || contem(d, "transfer")) return "TS";
    if (compra) {
        // The pair of words must be tested before "recibo" alone. "V/Factura-Recibo" gives "VFR"
        // here, while "V/Recibo" passes this line and reaches "VRC" further down.
        if (contem(d, "recibo") && algum({"fact", "fat"})) return "VFR";
        if (algum({"crédito", "credito"})) return "VNC";
        if (algum({"débito", "debito"})) return "VND";
        if (contem(d, "encomenda")) return "VNE";
        if (algum({"orçamento", "orcamento"})) return "VOR";
        if (contem(d, "guia")) return "VGT";
        if (algum({"pagamento", "recibo"})) return "VRC";
        // A purchase that fits no narrower rule is taken as a supplier's invoice, so from here on
        // a purchase is never left without a type.
        return "FC";
    }
    // Must come before the invoice rules, because "autofactura" contains "factura" and would
    // otherwise end as "FT".
    if (algum({"autofact", "autofat"})) return "AF";
    if (algum({"factura", "fatura"}) && contem(d, "recibo")) return "FR";
    if (contem(d, "venda a dinheiro")) return "FR";
    // Notes are tested before the plain invoice, so "Nota de crédito de factura" becomes "NC". The
    // bare word "factura" or "fatura" is the last rule, since it also appears in the descriptions
    // of other documents.
    if (algum({"crédito", "credito"})) return "NC";
    if (algum({"débito", "debito"})) return "ND";
    if (algum({"proforma", "pró-forma"})) return "PP";
    if (algum({"orçamento", "orcamento"})) return "OR";
    if (contem(d, "encomenda")) return "NE";
    if (contem(d, "guia")) return "GT";
    if (contem(d, "recibo")) return "RC";
    if (algum({"factura", "fatura"})) return "FT";
    // Without a type the caller decides: `importar_documentos` tries the first word of the
    // document number and then skips the row, while `tipo_proforma` takes "PP".
    return std::nullopt;
}

std::pair<std::string, std::optional<int64_t>> serie_numero_origem(std::string_view numero_doc) {
    std::string_view palavra, resto = numero_doc;
    // Splits at the first space only. "FT 2023/15" gives "FT" and "2023/15"; a number without a
    // space leaves `palavra` empty and goes on whole.
    if (auto esp = numero_doc.find(' '); esp != std::string_view::npos) {
        palavra = numero_doc.substr(0, esp);
        resto = numero_doc.substr(esp + 1);
    }
    std::string parte_serie;
    std::optional<int64_t> numero;
    // The last slash separates the number, so a series may contain slashes itself: "FT A/2023/15"
    // has the series part "A/2023" and the number 15. Without a slash, or with text such as "X1"
    // after it, the number stays empty and the caller must assign one.
    if (auto barra = resto.rfind('/'); barra != std::string_view::npos) {
        parte_serie = aparar(resto.substr(0, barra));
        numero = inteiro_decimal(aparar(resto.substr(barra + 1)));
    } else {
        parte_serie = aparar(resto);
    }
    // The series joins the first word and the series part behind a fixed "Q" and drops spaces,
    // slashes and other punctuation. "FT 2023/15" becomes "QFT2023", and "FT A/2023/15" becomes
    // "QFTA2023".
    std::string serie = "Q";
    for (char ch : std::string(palavra) + parte_serie)
        if (std::isalnum(static_cast<unsigned char>(ch))) serie += ch;
    return {serie, numero};
}

std::string modo_pagamento_texto(std::string_view texto) {
    const std::string t = minusculas_unicode(texto);
    // The order of the entries decides when a text matches more than one. "Cartão do banco" meets
    // "cart" before "banc" and gives "MB", while "Transferência bancária" gives "TB". The entries
    // are beginnings of words or whole words, found anywhere in the lower-case text.
    static const std::pair<std::string_view, const char*> kPalavras[] = {
        {"numer", "NU"}, {"dinheiro", "NU"}, {"cash", "NU"},   {"multicaixa", "MB"}, {"tpa", "MB"},
        {"cart", "MB"},  {"débito", "MB"},   {"debito", "MB"}, {"transf", "TB"},     {"banc", "TB"},
        {"depós", "TB"}, {"depos", "TB"},    {"cheq", "CH"},
    };
    for (const auto& [palavra, codigo] : kPalavras)
        if (contem(t, palavra)) return codigo;
    return "OU";
}

// Writes one source line under the given line number. A line whose article or tax rate is unknown
// is still written, with those links empty, so the document keeps its lines and their amounts.
void inserir_linha_documento(Transacao& tx, const MapasImportacao& mapas, const LinhaOrigem& l,
                             int64_t documento_id, int64_t numero) {
    // The article is looked up by the source's id first and by its reference, in lower case, only
    // when the id gives nothing. The reference stored with the line is the source's own text in
    // either case.
    std::optional<int64_t> artigo;
    if (auto a = inteiro_origem(l, {"IdArtigo"}))
        if (auto it = mapas.artigos.find(*a); it != mapas.artigos.end()) artigo = it->second;
    const auto referencia = coluna_origem(l, {"Referencia"});
    if (!artigo && referencia)
        if (auto it = mapas.artigos_referencia.find(minusculas_unicode(*referencia));
            it != mapas.artigos_referencia.end())
            artigo = it->second;
    std::optional<int64_t> taxa_id;
    std::optional<double> pct_mapa;
    if (auto t = inteiro_origem(l, {"IdTaxa"}))
        if (auto it = mapas.taxas.find(*t); it != mapas.taxas.end()) {
            // The map gives both the local rate and its percentage. The percentage is kept apart
            // because it serves only as a fallback for a line without one of its own.
            taxa_id = it->second.first;
            pct_mapa = it->second.second;
        }
    // The line's own percentage wins, then that of the mapped rate, then 0. The document thus
    // keeps the rate it was issued with, even when the rate table has another value.
    const double pct =
        numero_origem(l, {"Taxaporcento", "Taxa", "TaxaPercentagem"}).value_or(pct_mapa.value_or(0.0));
    const int64_t total = centimos(l, {"ValorTotal", "Total"});
    const int64_t iva = centimos(l, {"ValorTaxa"});
    // A missing net value is derived from the other two: a total of 11400 cents with 1400 of tax
    // gives 10000. A net value that the source gives as 0 is kept.
    const int64_t liquido = centimos_opcional(l, {"ValorLiquido"}).value_or(total - iva);
    tx->executar(
        "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, "
        "quantidade, "
        "unidade, preco_unitario, desconto_pct, valor_desconto, taxa_iva_id, taxa_iva_pct, "
        "motivo_isencao, "
        "valor_liquido, valor_iva, total, custo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?)",
        documento_id, numero, artigo, referencia.value_or(""),
        coluna_origem(l, {"ArtigoDescricao", "Descricao"}).value_or(""),
        numero_origem(l, {"Qtd", "Quantidade"}).value_or(1.0), coluna_origem(l, {"Unidade"}),
        centimos(l, {"ValorUnit", "PrecoUnitario", "Preco"}),
        numero_origem(l, {"DescontoPercento", "Desconto"}).value_or(0.0),
        centimos(l, {"DescontoTotal", "ValDesconto"}), taxa_id, pct, coluna_origem(l, {"CodigoIsencao"}),
        liquido, iva, total, centimos(l, {"CustoMedio", "Custo"}));
}

void inserir_linhas_documento(Transacao& tx, const MapasImportacao& mapas,
                              const std::vector<const LinhaOrigem*>& linhas, int64_t documento_id) {
    // Numbering starts at 1 on each call, so the lines of a document must be passed together in
    // one call; a second call for the same document would repeat the line numbers.
    int64_t numero = 0;
    for (const LinhaOrigem* l : linhas)
        inserir_linha_documento(tx, mapas, *l, documento_id, ++numero);
}

std::optional<int64_t> entidade_origem(Transacao& tx, const MapasImportacao& mapas,
                                       const std::optional<std::string>& id, bool fornecedor) {
    if (!id) return std::nullopt;
    // Customers and suppliers have separate maps because the same source id may stand in both.
    const auto& mapa = fornecedor ? mapas.fornecedores : mapas.clientes;
    if (auto it = mapa.find(*id); it != mapa.end()) return it->second;
    // Finds an entity that is in the database but not in this run's map. The prefix keeps the two
    // kinds apart: customer 12 is "C:12" and supplier 12 is "F:12". No match gives an empty
    // result, and the caller chooses the default.
    return tx->valor<int64_t>("SELECT id FROM entidades WHERE id_origem = ?",
                              (fornecedor ? "F:" : "C:") + *id);
}

// An empty group gives 0, and a row without the column adds 0, so the result can still be 0 when
// it stands in for a missing header total.
int64_t somar_coluna_linhas(const std::vector<const LinhaOrigem*>& linhas, NomesColuna nomes) {
    int64_t soma = 0;
    for (const LinhaOrigem* l : linhas)
        soma = somar_saturado(soma, centimos(*l, nomes));
    return soma;
}

// ---------------------------------------------------------------------------------------------------------
// Documents.

namespace {

// The initial values apply to a type code that the local table does not hold: such a document is
// handled as a sale, gets a customer and carries no outstanding value.
struct TipoLocal {
    std::string grupo = "VENDAS";
    bool conta_corrente = false;
};

}  // namespace

// The steps depend on each other. Types and balances are loaded first because each document needs
// them; missing numbers are given out once all documents have been read; lines and payments then
// go to the ids noted in `escritos`. Triggers and indexes come back after the last insertion.
void importar_documentos(ContextoEtapa& c) {
    std::unordered_map<int64_t, std::string> tipos_origem;
    for (const auto& l : c.conjuntos["tipos"]) {
        auto id = inteiro_origem(l, {"Id", "IdTipoDocumento"});
        auto codigo =
            mapear_tipo_documento(coluna_origem(l, {"Abreviatura", "Sigla", "Codigo", "Prefixo"}),
                                  coluna_origem(l, {"Descricao", "Descritivo"}), inteiro_origem(l, {"Id"}));
        // A type that cannot be mapped is left out of the map, so its documents fall back to the
        // first word of their number instead of being refused at once.
        if (id && codigo) tipos_origem[*id] = *codigo;
    }
    std::unordered_map<std::string, TipoLocal> tipos_locais;
    {
        auto st = c.tx->preparar("SELECT codigo, classe, grupo, conta_corrente FROM tipos_documento");
        while (st.passo())
            tipos_locais[st.texto(0)] = {st.texto(2), st.inteiro(3) == 1};
    }
    std::unordered_map<std::string, int64_t> pendentes;
    c.conjuntos.percorrer("conta_corrente", [&](const LinhaOrigem& l) {
        // When several balance rows name the same document, the last one read replaces the earlier
        // ones; they are not added up.
        if (auto n = coluna_origem(l, {"Documento", "RefDocumento"}))
            pendentes[*n] = centimos(l, {"ValorFalta", "Pendente", "Saldo"});
    });

    // The number, type and series of a row; none for a row without a number or of an unknown type.
    struct Cabecalho {
        std::string numero_doc;
        std::string tipo;
        std::string serie;
        std::optional<int64_t> numero;
    };
    // A set, so each unknown word appears once in the warning, in sorted order, however many rows
    // share it.
    std::set<std::string> desconhecidos;
    Numeracao numeracao;
    // Besides building the header, this notes unknown words and registers explicit numbers in
    // `numeracao`. It must therefore run for each row of the walk, also for documents that turn
    // out to exist already, or a number given out later could meet one of them.
    const auto cabecalho = [&](const LinhaOrigem& l) -> std::optional<Cabecalho> {
        auto numero_doc = coluna_origem(l, {"RefDocumento", "NumDocumento"});
        if (!numero_doc) return std::nullopt;
        std::optional<std::string> tipo;
        if (auto t = inteiro_origem(l, {"IdTipoDocumento", "TipoDocumento"}))
            if (auto it = tipos_origem.find(*t); it != tipos_origem.end()) tipo = it->second;
        // Reached when the row has no type id or its type was not mapped. For "FT 2023/15" the
        // word "FT" alone is enough to give the type "FT".
        if (!tipo) {
            const std::string palavra = primeira_palavra(*numero_doc);
            tipo = mapear_tipo_documento(palavra, std::nullopt, std::nullopt);
            if (!tipo) {
                desconhecidos.insert(palavra);
                return std::nullopt;
            }
        }
        auto [serie, numero] = serie_numero_origem(*numero_doc);
        if (numero) numeracao.registar(*tipo, serie, *numero);
        return Cabecalho{std::move(*numero_doc), std::move(*tipo), std::move(serie), numero};
    };

    // The documents this run wrote, by number: where their lines and payments go.
    struct Escrito {
        int64_t id;
        // The number of the last line written to the document. It is kept per document because the
        // rows of different documents may be mixed in the source.
        int64_t linhas = 0;
    };
    // Holds just the documents inserted by this run. Lines and payments of documents that were
    // already there find no entry and are skipped, so importing the same source again does not
    // write them twice.
    std::unordered_map<std::string, Escrito> escritos;
    struct PorNumerar {
        int64_t id;
        std::string tipo;
        std::string serie;
    };
    std::vector<PorNumerar> por_numerar;
    int64_t inseridos = 0, corrigidos = 0, com_divida = 0, conferidos = 0;
    bool sem_tipo = false;  // a numbered row of an unknown type
    std::vector<std::string> conflitos;
    // Taken before the first insertion and not updated afterwards. It decides both whether the
    // indexes are set aside and whether a repeated number is looked for in memory or in the
    // database.
    const bool sem_documentos = !c.tx->valor<int64_t>("SELECT 1 FROM documentos LIMIT 1");
    // Writes one document; its lines and payments follow once every document is written.
    const auto escrever = [&](const Cabecalho& cab, const LinhaOrigem& l) {
        TipoLocal tipo_local;
        if (auto it = tipos_locais.find(cab.tipo); it != tipos_locais.end()) tipo_local = it->second;

        std::optional<int64_t> entidade;
        const auto id_entidade = coluna_origem(l, {"IdEntidade", "IdCliente", "IdFornecedor", "Entidade"});
        // A purchase takes a supplier and stays without an entity when none is found, a stock
        // movement takes none, and the remaining groups take a customer.
        if (tipo_local.grupo == "COMPRAS") {
            if (id_entidade)
                if (auto it = c.mapas.fornecedores.find(*id_entidade); it != c.mapas.fornecedores.end())
                    entidade = it->second;
        } else if (tipo_local.grupo != "STOCK") {
            // Entity 1 is the default for these documents and stays when the row names no customer
            // or one that was not mapped. `importar_proformas` uses the same default.
            entidade = 1;
            if (id_entidade)
                if (auto it = c.mapas.clientes.find(*id_entidade); it != c.mapas.clientes.end())
                    entidade = it->second;
        }

        // A row without a readable issue date gets today's date. Without a time of its own the
        // document is placed at midnight of the issue date, so the two columns agree.
        const std::string data_emissao = data_origem(l, {"DataEmissao", "Data"}).value_or(hoje_iso());
        const std::string data_hora =
            data_hora_origem(l, {"DataHoraEmissao", "DataHora"}).value_or(data_emissao + "T00:00:00");

        const int64_t total = centimos(l, {"ValTotal", "Total", "ValTotal_Com_Imposto"});
        const int64_t total_iva = centimos(l, {"ValTaxa", "Imposto", "TotalImposto"});
        const int64_t total_liquido = centimos_opcional(l, {"ValLiquido"}).value_or(total - total_iva);
        int64_t total_bruto, total_desconto;
        // Both branches keep gross less discount equal to net. With a net of 10000, a value before
        // tax of 12000 gives a discount of 2000. Without that value, or when it is below the net,
        // the line and document discounts are added to the net: 500 and 1500 also give a gross of
        // 12000.
        if (auto sem_taxa = centimos_opcional(l, {"ValSemTaxa"}); sem_taxa && *sem_taxa >= total_liquido) {
            total_bruto = *sem_taxa;
            total_desconto = *sem_taxa - total_liquido;
        } else {
            total_desconto = centimos(l, {"ValDescontoLinha"}) +
                             centimos(l, {"ValDesconto", "TotalDeconto", "TotalDesconto"});
            total_bruto = total_liquido + total_desconto;
        }

        bool anulado = false;
        // A flag that is present decides alone, even when it is false; the state text is read only
        // without one.
        if (auto f = booleano_origem(l, {"EstadoDocsTotal", "Anulado", "CanceladoStatus"}))
            anulado = *f;
        else if (auto e = coluna_origem(l, {"Estado", "Status", "StatusDocumento"})) {
            const std::string m = maiusculas_unicode(*e);
            // A single "A" or a word starting with "ANUL" means cancelled. Testing just the first
            // letter would also take "Activo" as cancelled.
            anulado = m == "A" || m.starts_with("ANUL");
        }
        const char* estado = anulado ? "A" : "N";

        int64_t pendente = 0;
        // A balance counts only for a type with a current account and a document that is not
        // cancelled. A negative balance becomes 0, so the outstanding value is never below zero.
        if (tipo_local.conta_corrente && !anulado)
            if (auto it = pendentes.find(cab.numero_doc); it != pendentes.end())
                pendente = std::max<int64_t>(0, it->second);

        // Into a history without documents, only this run's own rows can hold the number.
        std::optional<int64_t> importado;
        // After this, empty means the number is free, 1 means an imported document has it and 0
        // means it belongs to one issued here. Looking in `escritos` when the table began empty
        // saves a query for each row.
        if (!sem_documentos)
            importado =
                c.tx->valor<int64_t>("SELECT importado FROM documentos WHERE numero_doc = ?", cab.numero_doc);
        else if (escritos.contains(cab.numero_doc))
            importado = 1;
        // A source row counts as checked when an imported document holds its number, so a repeated
        // number counts once per row, just as it does in `numerados`.
        if (importado == 1) ++conferidos;
        if (importado) {
            if (*importado != 0) {
                // The conditions after `importado = 1` let the update touch a row only when
                // something differs, so `corrigidos` counts real changes. An unknown entity keeps
                // the stored one. The outstanding value is left alone once a receipt is linked to
                // the document, because it may have changed since the import. Net, tax and total
                // are not updated here.
                corrigidos += c.tx->executar(
                    "UPDATE documentos SET estado = ?1, total_bruto = ?2, total_desconto = ?3, "
                    "entidade_id = COALESCE(?4, entidade_id), valor_pendente = CASE WHEN EXISTS (SELECT 1 "
                    "FROM "
                    "recibo_documentos r WHERE r.documento_id = documentos.id) THEN valor_pendente ELSE ?5 "
                    "END "
                    "WHERE numero_doc = ?6 AND importado = 1 AND (estado <> ?1 OR total_bruto <> ?2 OR "
                    "total_desconto <> ?3 OR IFNULL(entidade_id, 0) <> IFNULL(COALESCE(?4, entidade_id), 0) "
                    "OR "
                    "(valor_pendente <> ?5 AND NOT EXISTS (SELECT 1 FROM recibo_documentos r WHERE "
                    "r.documento_id = documentos.id)))",
                    estado, total_bruto, total_desconto, entidade, pendente, cab.numero_doc);
            } else {
                // The number belongs to a document issued here, which the import leaves untouched.
                // The row is not counted in `conferidos`, so the difference shows in the
                // verification as well as in the warning.
                conflitos.push_back(cab.numero_doc);
            }
            return;
        }

        // A row without a number of its own is numbered once every explicit number is known; until then it
        // holds a provisional negative one, which no real document has.
        const int64_t numero = cab.numero ? *cab.numero : -static_cast<int64_t>(por_numerar.size() + 1);
        std::optional<int64_t> armazem;
        if (auto a = inteiro_origem(l, {"IdArmazem", "ArmazemOrigem"}))
            if (auto it = c.mapas.armazens.find(*a); it != c.mapas.armazens.end()) armazem = it->second;
        // `importado` 1 and origin 'I' mark the row as history. The source's hash is stored as it
        // came, and thanks to that mark `ProtecaoAdiada` does not take it for a document signed
        // here.
        c.tx->executar(
            "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
            "data_vencimento, entidade_id, entidade_nome, entidade_nif, entidade_endereco, utilizador_id, "
            "armazem_id, estado, total_bruto, total_desconto, total_liquido, total_iva, total, "
            "valor_entregue, "
            "troco, valor_pendente, hash, hash_controlo, observacoes, motivo, referencia, importado, origem) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, "
            "'I')",
            cab.tipo, cab.serie, numero, cab.numero_doc, data_emissao, data_hora,
            data_origem(l, {"DataVencimento"}), entidade,
            coluna_origem(l, {"Nome", "NomeEntidade", "EntidadeNome"}).value_or("Consumidor Final"),
            coluna_origem(l, {"NIF", "Contribuinte"}).value_or("999999999"),
            coluna_origem(l, {"Endereco", "Morada"}), utilizador_de(c, l), armazem, estado, total_bruto,
            total_desconto, total_liquido, total_iva, total, centimos(l, {"ValEntregue"}),
            centimos(l, {"ValTroco"}), pendente,
            coluna_origem(l, {"Hash", "HashDocumento", "Assinatura"}).value_or(""),
            coluna_origem(l, {"AssinaturaCurta", "HashControlo"}).value_or(""),
            coluna_origem(l, {"Obs", "Observacao", "Observacoes"}),
            coluna_origem(l, {"MotivoEmissao", "Motivo"}), coluna_origem(l, {"RefObra", "Referencia"}));
        // Must be read before any other insertion on the connection, since it gives the id of the
        // latest one. The id goes into `por_numerar` and `escritos`, which the later steps depend
        // on.
        const int64_t id = c.tx->ultimo_id();
        if (pendente >= 1) ++com_divida;
        if (!cab.numero) por_numerar.push_back({id, cab.tipo, cab.serie});
        escritos.emplace(cab.numero_doc, Escrito{id});
        ++inseridos;
        ++conferidos;
    };

    // The documents in the source's order, then the numbers of those written without one.
    IndicesAdiados indices(c.tx, sem_documentos);
    // Like the indexes above, this has to be in place before the walk, whose first row may already
    // insert a document.
    ProtecaoAdiada protecao(c.tx);
    int64_t lidos = 0, numerados = 0;
    c.conjuntos.percorrer("documentos", [&](const LinhaOrigem& l) {
        ++lidos;
        if (auto cab = cabecalho(l)) {
            ++numerados;
            escrever(*cab, l);
        } else if (coluna_origem(l, {"RefDocumento", "NumDocumento"})) {
            sem_tipo = true;
        }
    });
    // The counts can be used only when no numbered row had an unknown type, because such rows are
    // missing from `numerados` although the source has them. `conferir_documentos` then counts
    // again. With no documents at all, the result is valid with two zeros.
    c.mapas.conferencia_documentos = {!sem_tipo, numerados, conferidos};
    // Leaving early still has to bring back the triggers and indexes that were dropped before the
    // source was known to be empty.
    if (lidos == 0) {
        protecao.repor();
        indices.repor();
        return;
    }
    // Has to wait until the walk is over, when each explicit number is registered. If the highest
    // number of the series is 15, "FT 2023/X1" first holds a negative number and here receives 16;
    // its `numero_doc` stays as the source wrote it.
    for (const auto& p : por_numerar)
        c.tx->executar("UPDATE documentos SET numero = ? WHERE id = ?",
                       numeracao.proximo(c.tx, p.tipo, p.serie), p.id);

    // Lines and payments in the source's order, numbered within their document.
    c.conjuntos.percorrer("linhas", [&](const LinhaOrigem& l) {
        // The counter goes up before it is used, so the first line of each document is 1, even
        // when lines of several documents alternate in the source.
        if (auto n = coluna_origem(l, {"RefDocumento", "Documento"}))
            if (auto it = escritos.find(*n); it != escritos.end())
                inserir_linha_documento(c.tx, c.mapas, l, it->second.id, ++it->second.linhas);
    });
    c.conjuntos.percorrer("pagamentos", [&](const LinhaOrigem& p) {
        const auto n = coluna_origem(p, {"RefDocumento", "Documento"});
        if (!n) return;
        auto it = escritos.find(*n);
        if (it == escritos.end()) return;
        const int64_t valor = centimos(p, {"Valor"});
        if (valor <= 0) return;
        const auto modo = inteiro_origem(p, {"IdModopagamento", "IdModoPagamento", "Modo"}).value_or(0);
        // The source's mode is a number here, unlike the text that receipts carry. Modes 3 and 4
        // both become "TB", and a missing or other number becomes "OU".
        const char* codigo = modo == 1 ? "NU" : modo == 2 ? "MB" : (modo == 3 || modo == 4) ? "TB" : "OU";
        c.tx->executar("INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) VALUES (?, ?, ?)",
                       it->second.id, codigo, valor);
    });
    protecao.repor();
    indices.repor();

    contar_importados(c.rel.contagens, "Documentos (histórico)", inseridos);
    if (corrigidos >= 1)
        contar_importados(c.rel.contagens, "Documentos já importados corrigidos", corrigidos);
    if (com_divida >= 1) contar_importados(c.rel.contagens, "Documentos com valor em dívida", com_divida);
    // The warning gives the full count but at most five numbers as examples, so its length stays
    // bounded.
    if (!conflitos.empty()) {
        std::string exemplos;
        for (size_t i = 0; i < conflitos.size() && i < 5; ++i)
            exemplos += (i ? ", " : "") + conflitos[i];
        c.rel.avisos.push_back(
            std::to_string(conflitos.size()) +
            " documento(s) do SARDUP têm o mesmo número que documentos já emitidos no Vormali e "
            "não foram importados (ex.: " +
            exemplos + ").");
    }
    if (!desconhecidos.empty()) {
        std::string palavras;
        for (const auto& p : desconhecidos)
            palavras += (palavras.empty() ? "" : ", ") + p;
        c.rel.avisos.push_back("Documentos ignorados por tipo desconhecido: " + palavras);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Receipts, withholdings, costs.

namespace {

// Any one of three signs is enough: the kind of entity starting with "f", a number whose first
// word starts with "V", or a document type that mentions a supplier. The answer chooses both the
// receipt's type and the map in which its entity is looked up.
bool pagamento_fornecedor(const LinhaOrigem& l, const std::string& numero_doc) {
    if (auto k = coluna_origem(l, {"TipoCliente", "TipoEntidade"});
        k && minusculas_unicode(*k).starts_with("f"))
        return true;
    if (maiusculas_unicode(primeira_palavra(numero_doc)).starts_with("V")) return true;
    if (auto k = coluna_origem(l, {"TipoDocumento"}); k && contem(minusculas_unicode(*k), "fornec"))
        return true;
    return false;
}

}  // namespace

// Receipts are linked by looking their settled documents up in the database, so the documents must
// have been imported before this runs. Inside, the receipts come first, then their numbers, links
// and payments, because the later rows find their receipt through what the first walk noted.
void importar_recibos(ContextoEtapa& c) {
    // The receipts written by this run, in the source's order, and their place by number.
    struct Escrito {
        int64_t id;
        int64_t total;
        int64_t retido;
        std::optional<std::string> modo;
        bool com_pagamentos = false;  // the source lists payments of its own for it
    };
    std::vector<Escrito> escritos;
    // Holds positions instead of pointers, because `escritos` grows during the walk and may move
    // its elements.
    std::unordered_map<std::string, size_t> por_numero;
    struct PorNumerar {
        int64_t id;
        std::string tipo;
        std::string serie;
    };
    std::vector<PorNumerar> por_numerar;
    Numeracao numeracao;

    int64_t lidos = 0, inseridos = 0, em_falta = 0;
    c.conjuntos.percorrer("recibos", [&](const LinhaOrigem& l) {
        ++lidos;
        const auto numero_doc = coluna_origem(l, {"NumeroRecibo", "RefDocumento", "NumDocumento"});
        if (!numero_doc) return;
        const bool fornecedor = pagamento_fornecedor(l, *numero_doc);
        const std::string tipo = fornecedor ? "VRC" : "RC";
        auto [serie, numero] = serie_numero_origem(*numero_doc);
        // Registered before the check for an existing receipt, so the number of a receipt that is
        // skipped still counts when new numbers are given out.
        if (numero) numeracao.registar(tipo, serie, *numero);
        // A number that is already taken is skipped, also when it repeats within the source. The
        // receipt gets no entry in `por_numero`, so its links and payments from the source are not
        // added to the existing one.
        if (id_documento(c.tx, *numero_doc)) return;
        const auto entidade = entidade_origem(
            c.tx, c.mapas, coluna_origem(l, {"EntidadeId", "IdEntidade", "IdCliente", "IdFornecedor"}),
            fornecedor);
        // With a known entity, the name and tax number come from the database; the row's own
        // values are used only when no entity was found.
        Entidade dados;
        if (entidade)
            dados = ler_entidade(c.tx, *entidade);
        else
            dados = {coluna_origem(l, {"Nome", "EntidadeNome"}).value_or("Consumidor Final"),
                     coluna_origem(l, {"NIF"}).value_or("999999999")};
        const std::string data_emissao = data_origem(l, {"Data", "DataEmissao"}).value_or(hoje_iso());
        const std::string data_hora = data_hora_origem(l, {"Data_Hora_Emissao", "DataHoraEmissao"})
                                          .value_or(data_emissao + "T00:00:00");
        const int64_t total = centimos(l, {"Total", "ValorTotal", "ValTotal"});
        const int64_t retido = centimos(l, {"TotalRetencao"});
        // Comparing with `true` makes a missing flag count as not cancelled. The state text is
        // then still consulted, even after an explicit false, which differs from the rule for
        // documents.
        bool anulado = booleano_origem(l, {"CanceladoStatus", "Anulado"}) == true;
        if (!anulado)
            if (auto e = coluna_origem(l, {"Estado", "Status"}))
                anulado = maiusculas_unicode(*e).starts_with("A");
        // Without a number of its own: a provisional negative one until every explicit number is known.
        const int64_t n = numero ? *numero : -static_cast<int64_t>(por_numerar.size() + 1);

        // A receipt has no tax or discount split here, so the same amount fills gross, net and
        // total. The withholding goes to its own column and is not taken from the total, and
        // nothing is left outstanding.
        c.tx->executar(
            "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
            "entidade_id, "
            "entidade_nome, entidade_nif, utilizador_id, estado, total_bruto, total_desconto, total_liquido, "
            "total_iva, total, total_retencao, valor_pendente, hash, hash_controlo, motivo, importado, "
            "origem) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, ?, ?, 0, '', '', ?, 1, 'I')",
            tipo, serie, n, *numero_doc, data_emissao, data_hora, entidade, dados.nome, dados.nif,
            utilizador_de(c, l), anulado ? "A" : "N", total, total, total, retido,
            coluna_origem(l, {"MotivoAlteracao"}));
        const int64_t id = c.tx->ultimo_id();
        if (!numero) por_numerar.push_back({id, tipo, serie});
        // The size before the insertion below is the position the new receipt will have, so these
        // two lines must keep their order.
        por_numero.emplace(*numero_doc, escritos.size());
        escritos.push_back({id, total, retido, coluna_origem(l, {"MeioPagto", "ModoPagto"})});
        ++inseridos;
    });
    if (lidos == 0) return;
    // As with documents, final numbers are given out after the whole walk, starting above the
    // highest one known for each type and series.
    for (const auto& p : por_numerar)
        c.tx->executar("UPDATE documentos SET numero = ? WHERE id = ?",
                       numeracao.proximo(c.tx, p.tipo, p.serie), p.id);

    // Gives a null pointer for a row without a number or for a receipt this run did not write. The
    // pointer stays valid because nothing is added to `escritos` from here on.
    const auto escrito = [&](const LinhaOrigem& l, NomesColuna nomes) -> std::pair<Escrito*, std::string> {
        auto n = coluna_origem(l, nomes);
        if (!n) return {nullptr, {}};
        auto it = por_numero.find(*n);
        if (it == por_numero.end()) return {nullptr, {}};
        return {&escritos[it->second], std::move(*n)};
    };
    c.conjuntos.percorrer("recibo_linhas", [&](const LinhaOrigem& p) {
        const auto [recibo, numero_doc] =
            escrito(p, {"DocumentoReferencia", "RefRecibo", "NumeroRecibo", "RefDocumento"});
        if (!recibo) return;
        const auto liquidado =
            coluna_origem(p, {"DocumentoOrigem", "RefFactura", "DocumentoLiquidado", "Documento"});
        // A row that names the receipt itself as the settled document makes no link, which would
        // tie the receipt to itself.
        if (!liquidado || *liquidado == numero_doc) return;
        // Without a single value, the amount is the part before tax plus the tax: 10000 and 1400
        // give 11400.
        int64_t valor;
        if (auto v = centimos_opcional(p, {"ValorLiquido", "Valor", "ValorPago"}))
            valor = *v;
        else
            valor = centimos(p, {"TotalsemTaxa"}) + centimos(p, {"TotalTaxa"});
        auto documento = id_documento(c.tx, *liquidado);
        // Tested before the amount, so a missing document is reported even when the row's value is
        // zero. The receipt itself stays, without that link.
        if (!documento) {
            ++em_falta;
            return;
        }
        if (valor >= 1)
            c.tx->executar("INSERT INTO recibo_documentos (recibo_id, documento_id, valor) VALUES (?, ?, ?)",
                           recibo->id, *documento, valor);
    });
    c.conjuntos.percorrer("recibo_pagamentos", [&](const LinhaOrigem& p) {
        Escrito* recibo = escrito(p, {"RefDocumento", "NumeroRecibo"}).first;
        if (!recibo) return;
        // Set before the amount is checked. A receipt whose listed payment is zero or unreadable
        // still counts as having payments and gets no assumed one below.
        recibo->com_pagamentos = true;
        auto valor = centimos_opcional(p, {"Valor", "ValorTotal"});
        if (!valor || *valor < 1) return;
        const auto modo = coluna_origem(p, {"ModoPagto", "Descricao"});
        // A listed payment without a mode becomes "OU", while the assumed payment of a receipt
        // without listed ones takes the receipt's own mode or "NU".
        c.tx->executar("INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) VALUES (?, ?, ?)",
                       recibo->id, modo ? modo_pagamento_texto(*modo) : "OU", *valor);
    });
    // A receipt the source lists no payment for was paid its total less the withholding.
    for (const auto& r : escritos)
        if (!r.com_pagamentos && r.total >= 1)
            c.tx->executar(
                "INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) VALUES (?, ?, ?)", r.id,
                r.modo ? modo_pagamento_texto(*r.modo) : "NU", r.total - r.retido);

    contar_importados(c.rel.contagens, "Recibos (histórico)", inseridos);
    if (em_falta >= 1)
        c.rel.avisos.push_back(
            std::to_string(em_falta) +
            " linha(s) de recibo referem documentos que não foram encontrados; o recibo foi "
            "importado sem essa ligação.");
}

void importar_retencoes(ContextoEtapa& c) {
    const auto& retencoes = c.conjuntos["retencoes"];
    if (retencoes.empty()) return;
    int64_t contador = 0;
    for (const auto& l : retencoes) {
        const auto numero_doc = coluna_origem(l, {"RefDocumento", "Documento"});
        auto codigo = coluna_origem(l, {"Codigo", "Tipo"});
        if (!numero_doc || !codigo) continue;
        *codigo = maiusculas_unicode(aparar(*codigo));
        const auto valor = centimos_opcional(l, {"Valor", "ValorRetencao"});
        if (!valor || *valor <= 0) continue;
        // Restricted to imported documents, so the withholding total of a document issued here is
        // not changed.
        auto documento = c.tx->valor<int64_t>(
            "SELECT id FROM documentos WHERE numero_doc = ? AND importado = 1", *numero_doc);
        if (!documento) continue;
        // A document takes one withholding per code. This keeps a repeated import from adding the
        // same amount to the document's total again; a second row with the same code in one source
        // is skipped as well.
        if (c.tx->valor<int64_t>(
                    "SELECT COUNT(*) FROM documento_retencoes WHERE documento_id = ? AND codigo = ?",
                    *documento, *codigo)
                .value_or(0) > 0)
            continue;
        const double taxa = numero_origem(l, {"Percentagem", "Taxa"}).value_or(0.0);
        // The source gives the amount and the rate, and the base is worked back from them: 650 at
        // 6.5 percent gives 10000. A rate of zero would divide by zero, so the base is then stored
        // as 0.
        const int64_t base = taxa > 0 ? arredondar(static_cast<double>(*valor) * 100.0 / taxa) : 0;
        c.tx->executar(
            "INSERT INTO documento_retencoes (documento_id, codigo, descricao, percentagem, base, valor) "
            "VALUES (?, "
            "?, ?, ?, ?, ?)",
            *documento, *codigo, coluna_origem(l, {"Motivo", "Descricao"}).value_or(*codigo), taxa, base,
            *valor);
        // Belongs together with the insertion above: the document's total grows by exactly the
        // amount of the new row, and rows skipped earlier do not reach this point.
        c.tx->executar("UPDATE documentos SET total_retencao = total_retencao + ? WHERE id = ?", *valor,
                       *documento);
        ++contador;
    }
    contar_importados(c.rel.contagens, "Retenções na fonte", contador);
}

void importar_custos(ContextoEtapa& c) {
    const auto& custos = c.conjuntos["custos"];
    if (custos.empty()) return;
    std::unordered_map<std::string, std::string> tipos;
    for (const auto& l : c.conjuntos["tipos_custo"]) {
        auto codigo = coluna_origem(l, {"Codigo", "Id"});
        auto descricao = coluna_origem(l, {"Designacao", "Descricao", "Descritivo"});
        if (codigo && descricao) tipos[*codigo] = *descricao;
    }
    int64_t contador = 0, sem_compra = 0;
    for (const auto& l : custos) {
        const auto numero_doc = coluna_origem(l, {"RefDocumento", "Documento"});
        if (!numero_doc) continue;
        // The converted amount is preferred, and the plain value is used when that is missing or
        // zero. A cost that is still not positive is skipped.
        int64_t valor = centimos(l, {"Contravalor", "ContraValor"});
        if (valor == 0) valor = centimos(l, {"Valor"});
        if (valor <= 0) continue;
        auto documento = c.tx->valor<int64_t>(
            "SELECT id FROM documentos WHERE numero_doc = ? AND importado = 1", *numero_doc);
        if (!documento) {
            ++sem_compra;
            continue;
        }
        const auto codigo = coluna_origem(l, {"Cod_TipoCusto", "CodTipoCusto", "TipoCusto"});
        std::string descricao;
        // The description comes from the table of cost types, then from the row itself, then from
        // the bare code, and last from a fixed text, so it is always set. The test on `codigo`
        // keeps the lookup from reading an empty optional.
        if (auto it = codigo ? tipos.find(*codigo) : tipos.end(); it != tipos.end())
            descricao = it->second;
        else if (auto d = coluna_origem(l, {"Designacao", "Descricao"}))
            descricao = *d;
        else if (codigo)
            descricao = *codigo;
        else
            descricao = "Custo adicional";
        const std::string d = minusculas_unicode(descricao);
        // The first matching word decides, so "Frete e seguro" is stored as "FRETE". Parts of
        // words are used to cover several forms, such as "alfand" or "aduan" for customs.
        const char* tipo = contem(d, "frete")                          ? "FRETE"
                           : contem(d, "seguro")                       ? "SEGURO"
                           : contem(d, "alfand") || contem(d, "aduan") ? "DESALF"
                           : contem(d, "despach")                      ? "DESPACHO"
                           : contem(d, "transp")                       ? "TRANSP"
                                                                       : "OUTROS";
        // A cost has no id of its own here, so document, description and value together identify
        // it. Importing again adds nothing, and two costs of one document that agree in both
        // description and value are written once.
        if (c.tx->valor<int64_t>("SELECT COUNT(*) FROM documento_custos WHERE documento_id = ? AND descricao "
                                 "= ? AND valor = ?",
                                 *documento, descricao, valor)
                .value_or(0) > 0)
            continue;
        c.tx->executar(
            "INSERT INTO documento_custos (documento_id, tipo, descricao, valor) VALUES (?, ?, ?, ?)",
            *documento, tipo, descricao, valor);
        ++contador;
    }
    contar_importados(c.rel.contagens, "Custos de importação", contador);
    if (sem_compra >= 1)
        c.rel.avisos.push_back(std::to_string(sem_compra) +
                               " custo(s) adicional(is) referem compras que não foram importadas.");
}

// ---------------------------------------------------------------------------------------------------------
// Proformas.

namespace {

// Both passes of `importar_proformas` use this, so a number is registered under the same type it
// is later looked up with. A first word that maps to another type, such as "FT", still gives "PP".
std::string tipo_proforma(const std::string& numero_doc) {
    auto t = mapear_tipo_documento(primeira_palavra(numero_doc), std::nullopt, std::nullopt);
    if (t && (*t == "PP" || *t == "OR" || *t == "NE")) return *t;
    return "PP";
}

}  // namespace

void importar_proformas(ContextoEtapa& c) {
    const auto& proformas = c.conjuntos["proformas"];
    if (proformas.empty()) return;
    // The groups point into the set's rows, which must stay loaded and unchanged until the last
    // proforma has been written.
    const Grupos linhas = agrupar(c.conjuntos["proforma_linhas"], {"RefDocumento", "NumDocumento"});
    Numeracao numeracao;
    // A first pass registers each explicit number before anything is written. A proforma without
    // one can then take its final number at once in the second pass, with no provisional negative
    // number as in the other routines.
    for (const auto& l : proformas)
        if (auto n = coluna_origem(l, {"RefDocumento", "RefLong", "NumDocumento"})) {
            auto [serie, numero] = serie_numero_origem(*n);
            if (numero) numeracao.registar(tipo_proforma(*n), serie, *numero);
        }

    int64_t inseridos = 0;
    for (const auto& l : proformas) {
        const auto numero_doc = coluna_origem(l, {"RefDocumento", "RefLong", "NumDocumento"});
        if (!numero_doc) continue;
        // An existing number is left as it is, and its lines are not written again. This also
        // skips a number that repeats within the source.
        if (id_documento(c.tx, *numero_doc)) continue;
        const std::string tipo = tipo_proforma(*numero_doc);
        const auto& grupo = grupo_de(linhas, *numero_doc);
        int64_t total = centimos(l, {"ValTotal", "Total", "ValorTotal"});
        // A header without a total takes the sum of its lines: 5000 and 6400 give 11400. The tax
        // below is handled in the same way but separately, so one may come from the header and the
        // other from the lines.
        if (total == 0) total = somar_coluna_linhas(grupo, {"ValorTotal"});
        int64_t total_iva = centimos(l, {"ValTaxa", "ValorTaxa", "TotalImposto"});
        if (total_iva == 0) total_iva = somar_coluna_linhas(grupo, {"ValorTaxa"});
        const int64_t entidade =
            entidade_origem(c.tx, c.mapas, coluna_origem(l, {"IdEntidade", "IdCliente"}), false).value_or(1);
        const Entidade dados = ler_entidade(c.tx, entidade);
        const std::string data_emissao = data_origem(l, {"DataEmissao", "Data"}).value_or(hoje_iso());
        const std::string data_hora =
            data_hora_origem(l, {"DataHoraEmissao"}).value_or(data_emissao + "T00:00:00");
        auto [serie, numero] = serie_numero_origem(*numero_doc);
        const int64_t n = numero ? *numero : numeracao.proximo(c.tx, tipo, serie);
        // Gross and net are both the total less the tax, with a discount of 0: a total of 11400
        // with 1400 of tax gives 10000 for each. The state is 'N' and nothing is outstanding.
        c.tx->executar(
            "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
            "data_vencimento, entidade_id, entidade_nome, entidade_nif, utilizador_id, estado, total_bruto, "
            "total_desconto, total_liquido, total_iva, total, valor_pendente, hash, hash_controlo, "
            "importado, origem) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N', ?, 0, ?, ?, ?, 0, '', '', 1, 'I')",
            tipo, serie, n, *numero_doc, data_emissao, data_hora,
            data_origem(l, {"Validade", "DataValidade", "DataVencimento"}), entidade,
            coluna_origem(l, {"Nome", "NomeCliente"}).value_or(dados.nome),
            coluna_origem(l, {"NIF"}).value_or(dados.nif), utilizador_de(c, l), total - total_iva,
            total - total_iva, total_iva, total);
        // The id is read as an argument, before the call inserts its first line. Read any later,
        // it would be the id of a line.
        inserir_linhas_documento(c.tx, c.mapas, grupo, c.tx->ultimo_id());
        ++inseridos;
    }
    contar_importados(c.rel.contagens, "Proformas e orçamentos (histórico)", inseridos);
}

// ---------------------------------------------------------------------------------------------------------
// Verification lines 5 and 6.

std::optional<json> conferir_documentos(Transacao& tx, const Opcoes& o, const MapasImportacao& m,
                                        const ConjuntosLidos& cj) {
    // An empty result means there is nothing to compare, because documents were not chosen or the
    // source has none.
    if (!o.documentos.valor || cj.vazio("documentos")) return std::nullopt;
    // The counts taken during the import avoid walking the source a second time with one query per
    // row.
    if (const auto& contagem = m.conferencia_documentos; contagem.contados)
        return linha_conferencia("Documentos", "n", contagem.origem, contagem.importados);
    // The slower count takes each numbered row, including those of unknown type. With ten numbered
    // rows of which one was ignored for its type and the rest imported, it compares 10 with 9.
    int64_t origem = 0, novo = 0;
    cj.percorrer("documentos", [&](const LinhaOrigem& l) {
        if (auto n = coluna_origem(l, {"RefDocumento", "NumDocumento"})) {
            ++origem;
            if (tx->valor<int64_t>("SELECT 1 FROM documentos WHERE numero_doc = ? AND importado = 1", *n))
                ++novo;
        }
    });
    return linha_conferencia("Documentos", "n", origem, novo);
}

std::optional<json> conferir_divida(Transacao& tx, const Opcoes& o, const MapasImportacao&,
                                    const ConjuntosLidos& cj) {
    // Needs both sets: without current account rows there is no source figure to hold against the
    // database.
    if (!o.documentos.valor || cj.vazio("documentos") || cj.vazio("conta_corrente")) return std::nullopt;
    int64_t soma = 0;
    cj.percorrer("conta_corrente", [&](const LinhaOrigem& l) {
        const int64_t v = centimos(l, {"ValorFalta", "Pendente", "Saldo"});
        // Negative balances are left out because the import stores them as 0. A positive balance
        // of a document that was not imported, or that is cancelled, is still in this sum but not
        // in the database's, so it shows as a difference.
        if (v > 0) soma = somar_saturado(soma, v);
    });
    return linha_conferencia(
        "Valores em dívida (conta corrente)", "kz", soma,
        consulta_inteira(tx, "SELECT SUM(valor_pendente) FROM documentos WHERE importado = 1"));
}

}  // namespace vormali
