// The signed text of a document and the per-series signature chain.
//
// A document of a signed type is sealed when it is issued: its date, its system date-time, its number, its
// total and the signature of the previous document of its series are joined into one short text, signed
// with the company's key (RSA PKCS#1 v1.5 with SHA-1, in Base64), and the series head (`ultimo_numero`,
// `ultimo_hash`, `data_ultimo` of `series`) moves on to it. Every signature therefore covers the one before
// it, and the integrity verification can walk a series and recompute each link.
//
// Thread-safety: the text functions are pure; `numerar_e_assinar` runs on the connection it is given, which
// must hold the emission's write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vormali {

class ChaveRsa;
class Conexao;
struct TipoDocumento;

// "data_emissao;data_hora;numero_doc;total;hash_anterior", the total as formatar_centimos writes it and
// every field exactly as given (untrimmed). Pure.
std::string mensagem_a_assinar(std::string_view data_emissao, std::string_view data_hora,
                               std::string_view numero_doc, int64_t total, std::string_view hash_anterior);

// Base64 of the RSA SHA-1 PKCS#1 v1.5 signature of the text's UTF-8 bytes. Throws Erro Msg when the key
// cannot sign.
std::string assinar_texto(const ChaveRsa& chave, std::string_view texto);

// The characters at positions 0, 10, 20 and 30 of the signature, those beyond its end left out. Pure.
std::string caracteres_controlo(std::string_view assinatura);

// What the signing step gives the document row.
struct DocumentoNumerado {
    int64_t numero = 0;
    std::string numero_doc;                  // "<tipo> <serie>/<numero>"
    std::string hash;                        // "" for an unsigned type
    std::string hash_controlo;               // "" for an unsigned type
    std::optional<std::string> hash_versao;  // the key version for a signed type, none otherwise
};

// What the signing step needs of the document.
struct PedidoAssinatura {
    const TipoDocumento& tipo;
    std::string_view serie;         // an existing series of the type
    std::string_view data_emissao;  // "%Y-%m-%d"
    std::string_view data_hora;     // "%Y-%m-%dT%H:%M:%S", the text that is signed and stored
    int64_t total = 0;              // cêntimos
    const ChaveRsa& chave;          // the signing key, read inside the transaction (chave_e_versao)
    std::string_view versao_chave;  // its version, read with it
};

// The numbering and signing step of the emission. Reads the head of the series, refuses a document date
// earlier than its `data_ultimo` ("A data do documento (...) é anterior à do último documento da série ...
// (...).", then how to go on issuing), numbers the document, refuses a number that a stored document
// (imported history) already holds (`verificar_numero_livre`), signs it when the type is signed, and moves
// the head for every document (an unsigned type keeps the head's `ultimo_hash`). Runs on the caller's
// connection inside the caller's write transaction; opens or commits nothing, so a rollback of the caller
// leaves the head as it was. Throws Erro Msg (date, signing) or Erro Db (no such series, or a database
// failure).
DocumentoNumerado numerar_e_assinar(Conexao& tx, const PedidoAssinatura& pedido);

}  // namespace vormali
