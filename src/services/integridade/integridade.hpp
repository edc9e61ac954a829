// The on-demand verification of the signed documents ("agt.verificarIntegridade"): every signed series is
// walked by number, each document's signature recomputed over the signed text
// (services/documentos/assinatura) against the known public keys, its control characters, numbering and
// totals checked, the series head compared with the last document, and the protection triggers of signed data
// looked up by name. Problems found are data: the call succeeds with "ok" false.
//
// Thread-safety: a walk (`PercursoCadeia`, `verificar_cadeia`) touches no database and no shared state (each
// signature check has its own OpenSSL context; keys are only read), so it runs as blocking work; the body
// reads on pooled connections.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

struct evp_pkey_st;

namespace vormali {

struct Estado;

// The known public keys, in the order they are tried, without two of equal modulus and exponent.
using ChavesConhecidas = std::vector<std::shared_ptr<evp_pkey_st>>;

// Appends the key unless an equal one (same modulus and exponent) is already in the list.
void juntar_chave(ChavesConhecidas& chaves, std::shared_ptr<evp_pkey_st> chave);
// Reads the first PEM block of `pem` when its label is exactly "PUBLIC KEY" and its content an RSA
// SubjectPublicKeyInfo; null otherwise.
std::shared_ptr<evp_pkey_st> ler_chave_publica_rsa(std::string_view pem);

// One document of a series as the verification sees it.
struct DocumentoCadeia {
    int64_t numero = 0;
    std::string numero_doc;
    std::string data_emissao;
    std::string data_hora;
    int64_t total = 0;
    int64_t total_liquido = 0;
    int64_t total_iva = 0;
    std::string hash;  // as stored
    std::string hash_controlo;
    bool importado = false;
    int64_t soma_total = 0;
    int64_t soma_liquido = 0;
    int64_t soma_iva = 0;
    bool verificar_totais = false;  // it has lines and is not a receipt, payment or advance receipt
};

// The head of a series row: its last number and last signature ("" for NULL).
struct CabecaSerie {
    int64_t ultimo_numero = 0;
    std::string ultimo_hash;
};

// The outcome of one series.
struct ResultadoCadeia {
    json erros = json::array();  // {"documento", "problema"}, at most 50, in the order found
    int64_t total_erros = 0;     // every problem found
    int64_t verificados = 0;     // documents not imported
};

// Counts the problem and lists it while fewer than 50 are listed.
void registar_problema(ResultadoCadeia& r, std::string_view numero_doc, std::string problema);

// The walk of one series, one document at a time in ascending numbers, holding only the document before:
// numbering, signature, control characters and totals of each document not imported, then the head when
// there is one. An imported document is not verified (the next one is chained on it), but in a series of
// this installation (`com_proprios`: one that holds documents not imported, or whose head is past 0) each
// imported one is itself a problem. Not thread-safe: one thread at a time walks it.
class PercursoCadeia {
  public:
    // `chaves` must outlive the walk.
    PercursoCadeia(const ChavesConhecidas& chaves, bool com_proprios);

    // The next document of the series.
    void seguinte(DocumentoCadeia d);
    // The number of the last document walked, if any.
    std::optional<int64_t> ultimo_numero() const;
    // The numbers of the first and last documents not imported, if any.
    const std::optional<std::string>& primeiro_proprio() const { return primeiro_proprio_; }
    const std::optional<std::string>& ultimo_proprio() const { return ultimo_proprio_; }
    // The head (when there is one) against the last document walked, and the outcome of the walk.
    ResultadoCadeia concluir(const CabecaSerie* cabeca);

  private:
    const ChavesConhecidas& chaves_;
    bool com_proprios_;
    std::optional<DocumentoCadeia> anterior_;
    std::optional<std::string> primeiro_proprio_;
    std::optional<std::string> ultimo_proprio_;
    ResultadoCadeia r_;
};

// The walk of a whole series given in ascending numbers (PercursoCadeia). Pure.
ResultadoCadeia verificar_cadeia(const ChavesConhecidas& chaves,
                                 const std::vector<DocumentoCadeia>& documentos, const CabecaSerie* cabeca);

// The names of the triggers that protect signed data, in the order they are reported.
const std::vector<std::string>& gatilhos_protecao();

// The body of "agt.verificarIntegridade". Each series is read in pages of its numbers and walked as it is
// read, so that the memory it takes does not grow with the series; its head is compared with the last
// document as one read finds both. The series walked are those of every type the SAF-T invoicing file
// lists (and any other type marked signed) that hold a document not imported or that this installation has
// numbered (a `series` head past 0), so that a series whose documents all carry the import mark is still
// reported. The known keys are the installation's own: the current signing key,
// then every public key of `agt_chaves` (the keys generated or imported here, and those they replaced),
// newest first. The program carries no producer key of its maker, so that source of the list stays empty and
// a document signed with a key this installation never held does not verify. Throws Erro NaoAutenticado,
// SemPermissao (neither "sistema.certificacao" nor "sistema.auditoria"), Db, or Msg when the verification of
// a series fails.
json verificar_integridade(Estado& e);

}  // namespace vormali
