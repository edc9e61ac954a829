// The integrity verification: the known keys, the walk of each signed series, the protection triggers, the
// summary and the VERIFICAR_INTEGRIDADE row.
#include "services/integridade/integridade.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <exception>
#include <future>
#include <limits>
#include <optional>
#include <set>

#include "agt/chave.hpp"
#include "auditoria/selo.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/execucao.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "services/documentos/assinatura.hpp"
#include "services/documentos/tipos.hpp"

namespace vormali {

namespace {

// Limits the list of each series, not the count: a series with 70 problems lists 50 of them and
// still reports 70 in total_erros.
constexpr std::size_t kMaxProblemasListados = 50;

// Takes over one reference to the key, which the last copy of the pointer releases. A key that
// something else also frees needs EVP_PKEY_up_ref before it comes here.
std::shared_ptr<evp_pkey_st> partilhar(EVP_PKEY* k) {
    return std::shared_ptr<evp_pkey_st>(k, EVP_PKEY_free);
}

// RSA PKCS#1 v1.5 with SHA-1 over the text's bytes.
bool assinatura_confere(EVP_PKEY* chave, std::string_view texto, const Bytes& assinatura) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, chave) != 1) return false;
    // OpenSSL answers 1 for a match, 0 for a mismatch and a negative number for an error, so the
    // comparison with 1 counts an error as no match.
    return EVP_DigestVerify(ctx.get(), assinatura.data(), assinatura.size(),
                            reinterpret_cast<const unsigned char*>(texto.data()), texto.size()) == 1;
}

// Net plus VAT must give the total, and each of the three must equal the sum of the lines: 1000 +
// 140 = 1140 needs lines adding up to 1000, 140 and 1140. A sum that overflows counts as a
// mismatch.
bool totais_conferem(const DocumentoCadeia& d) {
    int64_t soma = 0;
    if (__builtin_add_overflow(d.total_liquido, d.total_iva, &soma) || soma != d.total) return false;
    return d.soma_total == d.total && d.soma_liquido == d.total_liquido && d.soma_iva == d.total_iva;
}

// Words the gap between two numbers: 5 then 7 gives "o n.º 6", 5 then 9 gives "os n.ºs 6 a 8".
// Expects `numero` above anterior + 1, which an ascending walk with a gap gives.
std::string lacuna(int64_t anterior, int64_t numero) {
    if (numero == anterior + 2) return "o n.º " + std::to_string(anterior + 1);
    return "os n.ºs " + std::to_string(anterior + 1) + " a " + std::to_string(numero - 1);
}

// Gathers the keys a signature is tried against, the current one first and then the stored public
// keys from the newest row to the oldest. The walk stops at the first key that verifies, so this
// order puts the likeliest first; a key present in both places enters once.
ChavesConhecidas chaves_conhecidas(Estado& e) {
    ChavesConhecidas chaves;
    // The program carries no producer key of its own: the current signing key comes first.
    try {
        if (auto pem = ler_segredo(*e.pool, kAgtChavePrivada))
            if (auto chave = ler_pem_pkcs8(*pem)) {
                // partilhar will release a reference, so one is added for it first; without that
                // the key would be released twice, here and by `chave`.
                EVP_PKEY* k = chave->bruta();
                if (EVP_PKEY_up_ref(k) == 1) juntar_chave(chaves, partilhar(k));
            }
    } catch (const Erro&) {
        // An unreadable setting adds no key.
    }
    // Documents signed with an earlier key still verify as long as its public half has a row here.
    // A row whose text is not an RSA public key is skipped.
    for (const json& linha : e.pool->linhas("SELECT chave_publica FROM agt_chaves ORDER BY id DESC"))
        if (linha["chave_publica"].is_string())
            if (auto k = ler_chave_publica_rsa(linha["chave_publica"].get<std::string>()))
                juntar_chave(chaves, std::move(k));
    return chaves;
}

// Documents of a series read per page, each page at most this long: what a series' walk holds at once.
constexpr int64_t kPaginaSerie = 2048;

// The documents of the series numbered after `apos`, in ascending numbers, at most kPaginaSerie of them,
// each with the sums of its lines. Read through the index of the series' numbers, which gives them in order,
// so nothing is sorted.
std::vector<DocumentoCadeia> pagina_da_serie(Pool& pool, const std::string& tipo, const std::string& serie,
                                             int64_t apos) {
    std::vector<DocumentoCadeia> docs;
    docs.reserve(kPaginaSerie);
    auto c = pool.obter();
    // The join repeats a document for each of its lines and the grouping by number folds them back
    // into one row, which relies on a number being unique within type and series. A document
    // without lines stays, with a count and sums of 0.
    auto st = c->preparar(
        "SELECT d.numero, d.numero_doc, d.data_emissao, d.data_hora, d.total, d.total_liquido, d.total_iva, "
        "d.hash, d.hash_controlo, d.importado, t.classe, COUNT(l.id), COALESCE(SUM(l.total), 0), "
        "COALESCE(SUM(l.valor_liquido), 0), COALESCE(SUM(l.valor_iva), 0) FROM documentos d LEFT JOIN "
        "tipos_documento t ON t.codigo = d.tipo_codigo LEFT JOIN documento_linhas l ON l.documento_id = d.id "
        "WHERE d.tipo_codigo = ? AND d.serie = ? AND d.numero > ? GROUP BY d.numero ORDER BY d.numero "
        "LIMIT ?");
    // `apos` itself is excluded, so passing the last number of one page reads the next without
    // repeating or skipping a document.
    st.ligar_todos(tipo, serie, apos, kPaginaSerie);
    while (st.passo()) {
        DocumentoCadeia d;
        d.numero = st.inteiro(0);
        d.numero_doc = st.texto(1);
        d.data_emissao = st.texto(2);
        d.data_hora = st.texto(3);
        d.total = st.inteiro(4);
        d.total_liquido = st.inteiro(5);
        d.total_iva = st.inteiro(6);
        d.hash = st.texto(7);
        d.hash_controlo = st.texto(8);
        d.importado = !st.nulo(9) && st.inteiro(9) == 1;
        const std::string classe = st.texto(10);
        d.soma_total = st.inteiro(12);
        d.soma_liquido = st.inteiro(13);
        d.soma_iva = st.inteiro(14);
        // Column 11 is the number of lines: without lines the sums are 0 and would contradict any
        // other total, so such a document is left out of the comparison, as are the three classes
        // named here.
        d.verificar_totais =
            st.inteiro(11) > 0 && classe != "RECIBO" && classe != "PAGAMENTO" && classe != "ADIANTAMENTO";
        docs.push_back(std::move(d));
    }
    return docs;
}

// The head of the series (none without a series row) and the number of its last document, as one read finds
// both: a document issued while the series was walked moves both together.
struct FimSerie {
    std::optional<CabecaSerie> cabeca;
    // None when the series has no document, since MAX over no rows is NULL.
    std::optional<int64_t> ultimo_numero;
};

FimSerie fim_da_serie(Pool& pool, const std::string& tipo, const std::string& serie) {
    auto c = pool.obter();
    // The one-row table x makes the statement return a row even when `series` has none, so the
    // last number still arrives. Reading both in a single statement keeps a document issued in
    // between from showing up in one and not in the other.
    auto st = c->preparar(
        "SELECT s.id, s.ultimo_numero, s.ultimo_hash, (SELECT MAX(numero) FROM documentos WHERE tipo_codigo "
        "= "
        "?1 AND serie = ?2) FROM (SELECT 1) x LEFT JOIN series s ON s.tipo_codigo = ?1 AND s.serie = ?2");
    st.ligar_todos(tipo, serie);
    FimSerie f;
    if (st.passo()) {
        // A missing series row, or one without a last number, leaves no head, and concluir then
        // compares nothing.
        if (!st.nulo(0) && !st.nulo(1))
            f.cabeca = CabecaSerie{st.inteiro(1), st.texto_opcional(2).value_or("")};
        f.ultimo_numero = st.inteiro_opcional(3);
    }
    return f;
}

// This installation numbers its series from 1 (under a prefix of its own once history is imported), so an
// imported row beside its documents, or in a series it has numbered (its head is past 0, and the history
// import writes no series), is one of them taken out of the check and of the SAF-T files.
bool serie_deste_sistema(const CabecaSerie* cabeca, bool com_documentos_proprios) {
    // A head at 7 is enough by itself, even if every row left in the series is marked as imported.
    return (cabeca && cabeca->ultimo_numero > 0) || com_documentos_proprios;
}

// Waits for a page's walk on the blocking thread; an error there becomes the call's.
void esperar(std::future<void>& f) {
    // get() also leaves the future invalid, which is why the callers' valid() tests do not wait
    // twice for the same walk. An Erro goes on unchanged; other standard exceptions are turned
    // into one with their text.
    try {
        f.get();
    } catch (const Erro&) {
        throw;
    } catch (const std::exception& ex) {
        throw erro_msg(ex.what());
    }
}

}  // namespace

// The comparison looks at the public part, so the current private key and its own public row count
// as the same key. Only an answer of 1 means equal; keys of different types give a negative number
// and are both kept.
void juntar_chave(ChavesConhecidas& chaves, std::shared_ptr<evp_pkey_st> chave) {
    if (!chave) return;
    for (const auto& k : chaves)
        if (EVP_PKEY_eq(k.get(), chave.get()) == 1) return;
    chaves.push_back(std::move(chave));
}

// Reads the first PEM block and accepts it only under the label "PUBLIC KEY" with an RSA key
// inside; anything else, including "RSA PUBLIC KEY" and certificates, gives null.
std::shared_ptr<evp_pkey_st> ler_chave_publica_rsa(std::string_view pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    if (!bio) return nullptr;
    char* nome = nullptr;
    char* cabecalho = nullptr;
    unsigned char* dados = nullptr;
    long tamanho = 0;
    if (PEM_read_bio(bio.get(), &nome, &cabecalho, &dados, &tamanho) != 1) return nullptr;
    EVP_PKEY* k = nullptr;
    if (std::string_view(nome) == "PUBLIC KEY") {
        // d2i_PUBKEY moves the pointer it is given past what it read, so it gets a copy and
        // `dados` still points at the start when it is freed.
        const unsigned char* p = dados;
        k = d2i_PUBKEY(nullptr, &p, tamanho);
        if (k && EVP_PKEY_get_base_id(k) != EVP_PKEY_RSA) {
            EVP_PKEY_free(k);
            k = nullptr;
        }
    }
    OPENSSL_free(nome);
    OPENSSL_free(cabecalho);
    OPENSSL_free(dados);
    return k ? partilhar(k) : nullptr;
}

void registar_problema(ResultadoCadeia& r, std::string_view numero_doc, std::string problema) {
    ++r.total_erros;
    if (r.erros.size() < kMaxProblemasListados)
        r.erros.push_back(json{{"documento", numero_doc}, {"problema", std::move(problema)}});
}

PercursoCadeia::PercursoCadeia(const ChavesConhecidas& chaves, bool com_proprios)
    : chaves_(chaves), com_proprios_(com_proprios) {}

// Counts imported documents too. The walk changes this state on another thread, so it may be read
// only once that walk has been waited for.
std::optional<int64_t> PercursoCadeia::ultimo_numero() const {
    return anterior_ ? std::optional<int64_t>(anterior_->numero) : std::nullopt;
}

// Checks one document against the one before it, so documents must come in ascending numbers and
// one at a time. The tests for numbering, signature, control characters and totals each add their
// own problem, and one document can therefore have several.
void PercursoCadeia::seguinte(DocumentoCadeia d) {
    ResultadoCadeia& r = r_;
    // An imported row is neither counted nor checked, but it does become the previous document: an
    // own number 13 after an imported 12 shows no gap and is verified over the hash of 12.
    if (d.importado) {
        if (com_proprios_)
            registar_problema(r, d.numero_doc,
                              "Documento marcado como importado numa série com documentos emitidos neste "
                              "sistema: fica fora da verificação e dos ficheiros SAF-T.");
        anterior_ = std::move(d);
        return;
    }
    ++r.verificados;
    if (!primeiro_proprio_) primeiro_proprio_ = d.numero_doc;
    ultimo_proprio_ = d.numero_doc;
    const DocumentoCadeia* anterior = anterior_ ? &*anterior_ : nullptr;
    // Only an own document with nothing before it must be number 1; after an imported row the test
    // is the gap from that row.
    if (anterior) {
        if (d.numero != anterior->numero + 1)
            registar_problema(r, d.numero_doc,
                              "Numeração com salto: falta " + lacuna(anterior->numero, d.numero) +
                                  " (documentos apagados?).");
    } else if (d.numero != 1) {
        registar_problema(r, d.numero_doc,
                          "A série começa no n.º " + std::to_string(d.numero) + " em vez do n.º 1.");
    }

    // A hash of blanks alone counts as no signature, and then the control characters are not
    // compared either.
    const std::string hash = aparar(d.hash);
    if (hash.empty()) {
        registar_problema(r, d.numero_doc, "Documento sem assinatura.");
    } else {
        // The previous document's hash is part of the signed text, empty for the first, and this
        // links the series: altering a stored hash breaks that document's signature and also the
        // next one's.
        const std::string texto = mensagem_a_assinar(d.data_emissao, d.data_hora, d.numero_doc, d.total,
                                                     anterior ? std::string_view(anterior->hash) : "");
        // Text that is not strict base64 leaves this false and is reported like a wrong signature,
        // and so is every signed document when no key is known.
        bool confere = false;
        if (const std::optional<Bytes> assinatura = base64_decodificar_estrito(hash))
            for (const auto& k : chaves_)
                if (assinatura_confere(k.get(), texto, *assinatura)) {
                    confere = true;
                    break;
                }
        if (!confere)
            registar_problema(r, d.numero_doc,
                              "A assinatura não confere: os dados do documento foram alterados, a cadeia "
                              "foi quebrada ou foi assinado com uma chave desconhecida.");
        if (caracteres_controlo(d.hash) != d.hash_controlo)
            registar_problema(r, d.numero_doc, "Os 4 caracteres de controlo não correspondem à assinatura.");
    }

    if (d.verificar_totais && !totais_conferem(d))
        registar_problema(r, d.numero_doc,
                          "Os totais não correspondem às linhas (documento " + formatar_centimos(d.total) +
                              ", linhas " + formatar_centimos(d.soma_total) + ").");
    // Comes last because `anterior` points into anterior_. A document with problems takes the
    // place as well, so the next one is checked against what is really stored.
    anterior_ = std::move(d);
}

// Finds what the walk cannot see, a missing end: a head at 12 with 11 as the last document is
// reported here, as no later document shows the gap. The hashes are compared only when the numbers
// agree. The result is moved out, so this is called once, after the last document.
ResultadoCadeia PercursoCadeia::concluir(const CabecaSerie* cabeca) {
    ResultadoCadeia& r = r_;
    if (anterior_ && cabeca) {
        const DocumentoCadeia& ultimo = *anterior_;
        if (cabeca->ultimo_numero != ultimo.numero)
            registar_problema(r, ultimo.numero_doc,
                              "A série indica o n.º " + std::to_string(cabeca->ultimo_numero) +
                                  " como último documento, mas o último existente é o n.º " +
                                  std::to_string(ultimo.numero) + ".");
        else if (!ultimo.hash.empty() && ultimo.hash != cabeca->ultimo_hash)
            registar_problema(r, ultimo.numero_doc,
                              "A assinatura guardada na série não é a do último documento.");
    }
    return std::move(r_);
}

// The same walk over a list already in memory, which must be in ascending numbers.
ResultadoCadeia verificar_cadeia(const ChavesConhecidas& chaves,
                                 const std::vector<DocumentoCadeia>& documentos, const CabecaSerie* cabeca) {
    // Whether the series has own documents must be known before the first one is walked, since
    // imported rows at the start depend on it.
    PercursoCadeia p(chaves, serie_deste_sistema(
                                 cabeca, std::any_of(documentos.begin(), documentos.end(),
                                                     [](const DocumentoCadeia& d) { return !d.importado; })));
    for (const DocumentoCadeia& d : documentos)
        p.seguinte(d);
    return p.concluir(cabeca);
}

// The names are matched exactly against the database's triggers, so one renamed or dropped in the
// schema must change here too or it is reported as missing.
const std::vector<std::string>& gatilhos_protecao() {
    // The nine of the first protection, then those added since, in the order they came (the key
    // version's last, though older).
    static const std::vector<std::string> nomes = {
        "trg_doc_assinado_upd",         "trg_doc_anulado",          "trg_doc_assinado_del",
        "trg_linha_assinada_upd",       "trg_linha_assinada_del",   "trg_pagamento_assinado_upd",
        "trg_pagamento_assinado_del",   "trg_serie_recuar",         "trg_serie_del",
        "trg_doc_anulacao_fixa",        "trg_doc_importado_fixo",   "trg_doc_anulacao_completa",
        "trg_doc_entidade_estado_fixo", "trg_doc_substituir_ins",   "trg_doc_substituir_upd",
        "trg_linha_substituir_ins",     "trg_linha_substituir_upd", "trg_pagamento_substituir_ins",
        "trg_pagamento_substituir_upd", "trg_doc_assinado_ids",     "trg_tipo_assinado_fixo",
        "trg_tipo_assinado_substituir", "trg_doc_hash_versao"};
    return nomes;
}

// Either permission is enough. Problems found in the documents do not make the call fail; they go
// into the reply and the audit summary.
json verificar_integridade(Estado& e) {
    const Sessao s = sessao_atual(e);
    if (!tem_permissao(s.permissoes, "sistema.certificacao") &&
        !tem_permissao(s.permissoes, "sistema.auditoria"))
        throw Erro::sem_permissao();

    const ChavesConhecidas chaves = chaves_conhecidas(e);
    // Takes the series with own documents and those with a head past 0, each once, and keeps the
    // types that are signed. A series holding nothing but imported history, with no head past 0,
    // stays out.
    const json series = e.pool->linhas(
        "SELECT x.tipo_codigo, x.serie, s.ultimo_numero, s.ultimo_hash FROM (SELECT tipo_codigo, serie FROM "
        "documentos WHERE importado = 0 UNION SELECT tipo_codigo, serie FROM series WHERE ultimo_numero > 0) "
        "x LEFT JOIN series s ON s.tipo_codigo = x.tipo_codigo AND s.serie = x.serie WHERE x.tipo_codigo IN "
        "(" +
        lista_sql_tipos_sempre_assinados() +
        ") OR x.tipo_codigo IN (SELECT codigo FROM tipos_documento WHERE assinado = 1) ORDER BY "
        "x.tipo_codigo, x.serie");

    int64_t verificados = 0;
    int64_t com_problemas = 0;
    json relatorio = json::array();
    for (const json& serie : series) {
        const std::string tipo = serie["tipo_codigo"];
        const std::string codigo = serie["serie"];
        // This head only helps to decide com_proprios. The closing comparison uses the one
        // fim_da_serie reads after the walk, as this one may be out of date by then.
        std::optional<CabecaSerie> cabeca;
        if (serie["ultimo_numero"].is_number_integer())
            cabeca =
                CabecaSerie{serie["ultimo_numero"].get<int64_t>(),
                            serie["ultimo_hash"].is_string() ? serie["ultimo_hash"].get<std::string>() : ""};
        const bool com_proprios = serie_deste_sistema(
            cabeca ? &*cabeca : nullptr,
            e.pool
                ->valor<int64_t>(
                    "SELECT 1 FROM documentos WHERE tipo_codigo = ? AND serie = ? AND importado = 0 LIMIT 1",
                    tipo, codigo)
                .has_value());

        // Each page is walked on a blocking thread while the next one is read; the walk's thread is waited
        // for before the walk's state goes, however this ends.
        PercursoCadeia percurso(chaves, com_proprios);
        std::future<void> em_curso;
        // Declared after the walk and its future, so it is destroyed before them, also when
        // reading a page throws. wait() does not rethrow the walk's error, so the destructor does
        // not throw it either.
        struct Aguardar {
            std::future<void>& f;
            ~Aguardar() {
                if (f.valid()) f.wait();
            }
        } aguardar{em_curso};
        // Starts from the lowest value so that a document numbered 0 or below is read and
        // reported, not passed over.
        int64_t apos = std::numeric_limits<int64_t>::min();
        std::vector<DocumentoCadeia> pagina = pagina_da_serie(*e.pool, tipo, codigo, apos);
        FimSerie fim;
        // A series of 5000 documents is read as pages of 2048, 2048 and 904, then an empty one
        // that leads to the closing check. At most two pages are held at once, the one being
        // walked and the one just read.
        for (;;) {
            if (pagina.empty()) {
                if (em_curso.valid()) esperar(em_curso);
                // The documents issued while the series was walked are walked too, up to the last one the
                // head was read with.
                fim = fim_da_serie(*e.pool, tipo, codigo);
                const auto percorrido = percurso.ultimo_numero();
                // Ends when the walk has reached the last number the head was read with. If it
                // stands at 120 and the series now ends at 122, the next page brings 121 and 122
                // and the head is read again afterwards.
                if (!fim.ultimo_numero || (percorrido && *fim.ultimo_numero <= *percorrido)) break;
                pagina = pagina_da_serie(*e.pool, tipo, codigo, apos);
                // Nothing left to read although a higher number was just seen: stopping here keeps
                // the loop from repeating without progress.
                if (pagina.empty()) break;
                continue;
            }
            // Must be taken before the page is moved into the walk below.
            apos = pagina.back().numero;
            // One walk at a time keeps the documents in order and the walk's state on a single
            // thread; an error of the previous page also surfaces here.
            if (em_curso.valid()) esperar(em_curso);
            em_curso = execucao().em_bloqueio([&percurso, docs = std::move(pagina)]() mutable {
                for (DocumentoCadeia& d : docs)
                    percurso.seguinte(std::move(d));
            });
            pagina = pagina_da_serie(*e.pool, tipo, codigo, apos);
        }
        ResultadoCadeia r = percurso.concluir(fim.cabeca ? &*fim.cabeca : nullptr);
        verificados += r.verificados;
        if (r.total_erros != 0) ++com_problemas;

        // concluir moved out only the result, so the first and last own documents can still be
        // read; both are null in the reply when the series has none.
        const auto& primeiro = percurso.primeiro_proprio();
        const auto& ultimo = percurso.ultimo_proprio();
        relatorio.push_back(json{{"tipo", tipo},
                                 {"serie", codigo},
                                 {"documentos", r.verificados},
                                 {"primeiro", primeiro ? json(*primeiro) : json(nullptr)},
                                 {"ultimo", ultimo ? json(*ultimo) : json(nullptr)},
                                 {"erros", std::move(r.erros)},
                                 {"total_erros", r.total_erros}});
    }

    std::set<std::string> existentes;
    for (const json& g : e.pool->linhas("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
        existentes.insert(g["name"].get<std::string>());
    json em_falta = json::array();
    for (const std::string& nome : gatilhos_protecao())
        if (!existentes.count(nome)) em_falta.push_back(nome);

    // Without a key nothing can be verified, so an installation with no key is not ok even with no
    // documents, no problems and no missing trigger.
    const bool ok = com_problemas == 0 && em_falta.empty() && !chaves.empty();
    const std::string resumo =
        ok ? std::to_string(verificados) + " documentos verificados: cadeia íntegra."
           : std::to_string(verificados) + " documentos verificados: " + std::to_string(com_problemas) +
                 " série(s) com problemas; " + std::to_string(em_falta.size()) + " protecção(ões) em falta.";

    {
        // The row is written after the walks, so this transaction is not open while they run. If
        // writing it fails, the call fails and no report is returned.
        auto tx = iniciar_transacao(*e.pool);
        registar_auditoria_simples(tx.conexao(), s.id, "VERIFICAR_INTEGRIDADE", resumo);
        tx.confirmar();
    }

    // Braced values are evaluated from left to right, so "ativa" is read before the list of
    // missing triggers is moved; swapping the two would read a moved-from list.
    return json{{"ok", ok},
                {"resumo", resumo},
                {"verificados", verificados},
                {"series", std::move(relatorio)},
                {"chaves", static_cast<int64_t>(chaves.size())},
                {"protecao", json{{"ativa", em_falta.empty()}, {"em_falta", std::move(em_falta)}}},
                {"data", agora_iso()}};
}

}  // namespace vormali
