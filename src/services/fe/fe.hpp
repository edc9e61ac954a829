// Electronic invoicing with the tax authority (AGT): the settings of one moment (`ConfigFe`), the two RSA
// keys, the HTTPS client of the authority's service with its envelopes and compact JWS signatures, and the
// JSON object of one stored document as the service expects it.
//
// The settings are never cached: every e-invoicing operation loads a fresh `ConfigFe` when it starts and
// keeps it unchanged until it ends. An operation is made thus: `carregar_config_fe`, `chaves_fe`, one of the
// `envelope_*` builders, then `chamar_agt` with the operation's name.
//
// Every JSON object built here has its members in ascending byte order of their names (the program's `json`
// does that); the signed payloads, whose member order is fixed, are composed as text.
//
// Thread-safety: no shared state. `ConfigFe` and `ChavesFe` are plain values that may be copied to other
// threads; `chamar_agt` blocks the calling thread while the exchange runs on the blocking pool.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agt/chave.hpp"
#include "core/db.hpp"
#include "core/json.hpp"
#include "core/ligacao.hpp"

namespace vormali {

// ---- Settings and keys ----------------------------------------------------------------------------------

// The standard endpoints of the service (build constants); `fe.endereco`, when set, replaces them.
inline constexpr const char* kEnderecoFeProducao = "https://sifp.minfin.gov.ao/sigt/fe/v1";
inline constexpr const char* kEnderecoFeHomologacao = "https://sifphml.minfin.gov.ao/sigt/fe/v1";

// The program version sent to the service and shown by "fe.estado".
inline constexpr const char* kVersaoFe = VORMALI_VERSAO;

// The e-invoicing settings of one moment, with every default applied. Secrets are deciphered.
struct ConfigFe {
    std::string nif;  // `nif` of the company row; empty without one
    bool ativo = false;
    std::string ambiente = "HML";  // "PROD" or "HML"
    std::string desde;
    std::string utilizador;
    std::string senha;
    std::string numero_validacao;
    std::string produto = "Vormali";
    std::string estabelecimento = "SEDE";
    std::optional<std::string> chave_software;      // PEM
    std::optional<std::string> chave_contribuinte;  // PEM
    std::string endereco;                           // replaces the standard endpoint when not empty
};

// Reads the settings key by key (no transaction). Throws Erro Db, or the secret reader's Erro Msg when a
// secret was enciphered on another installation.
ConfigFe carregar_config_fe(Pool& pool);

// An RSA private key from PEM text (trimmed), PKCS#8 first, then PKCS#1, never asking for a passphrase; the
// modulus must be at least 2048 bits. Throws Erro Msg "Chave privada inválida (PEM PKCS#8 ou PKCS#1)." or "A
// chave RSA tem de ter pelo menos 2048 bits.".
ChaveRsa ler_chave_rsa_pem(std::string_view pem);

// The software producer's key (signs every `jwsSoftwareSignature`) and the taxpayer's key (signs the
// documents and the request-level `jwsSignature`).
struct ChavesFe {
    ChaveRsa software;
    ChaveRsa contribuinte;
};

// Refuses (Erro Msg, the text of `aviso_nif_empresa`) a stored company NIF that breaks the NIF rule: every
// request to the service names the taxpayer by it, and documents must not be registered under a bad one.
void exigir_nif_empresa_fe(const ConfigFe& cfg);

// Both keys of the settings, producer's first. Throws Erro Msg (a missing key, or `ler_chave_rsa_pem`'s).
ChavesFe chaves_fe(const ConfigFe& cfg);

// ---- The service client ---------------------------------------------------------------------------------

// The base address of the operations: `fe.endereco` without its trailing "/" when set, else the standard
// endpoint of the environment ("PROD" production, anything else homologation).
std::string endereco_base_fe(const ConfigFe& cfg);
// The standard endpoint of the environment, whatever `fe.endereco` holds.
std::string endereco_padrao_fe(std::string_view ambiente);

// The document types communicated to the service, quoted for an SQL IN list, in this order.
inline constexpr std::array<std::string_view, 6> tipos_fe() {
    return {"'FT'", "'FR'", "'NC'", "'ND'", "'AF'", "'RC'"};
}

// The JSON string literal of a text ("\"\"" when the text cannot be written, as invalid UTF-8).
std::string json_compacto_fe(std::string_view texto);

// A value as the service receives it: compact, members in byte order, strings escaped as
// `json_compacto_fe` does and real numbers in their shortest round-trip form with an exponent only below
// 0.00001 ("1e-6"). Throws Erro Json when a string is not valid UTF-8.
std::string json_texto_fe(const json& valor);

// Compact JWS (RS256) of the payload: Base64url without padding of `{"typ":"JOSE","alg":"RS256"}`, of the
// payload and of the RSASSA-PKCS1-v1_5 SHA-256 signature of the first two parts joined by ".". Throws Erro
// Msg only when OpenSSL fails.
std::string assinar_jws(const ChaveRsa& chave, std::string_view payload);

// A random version-4 UUID, lower-case, from the secure random source.
std::string novo_uuid();
// The current time (the program's clock) in UTC, "%Y-%m-%dT%H:%M:%SZ".
std::string agora_utc();

// The `softwareInfo` object, its `jwsSoftwareSignature` signed with the producer's key.
json software_info(const ConfigFe& cfg, const ChaveRsa& chave_software);

// The envelopes of the four operations.
json envelope_registar_factura(const ConfigFe& cfg, const ChavesFe& chaves, json documentos);
json envelope_obter_estado(const ConfigFe& cfg, const ChavesFe& chaves, std::string_view request_id);
json envelope_listar_series(const ConfigFe& cfg, const ChavesFe& chaves);
json envelope_solicitar_serie(const ConfigFe& cfg, const ChavesFe& chaves, std::string_view tipo, int64_t ano,
                              bool contingencia);

struct RespostaAgt {
    int status = 0;
    // The body read as JSON, or {"text": its first 500 characters} when it is not JSON.
    json valor;
};

// POSTs the envelope to the base address + "/" + `operacao` (Basic credentials, JSON, 60 s read time-out),
// through the proxy the installation's Internet settings `internet` choose, as one task of the blocking
// pool, and waits for it. Every status code is returned. Throws Erro Msg
// "Faltam as credenciais da AGT para a Facturação Electrónica." (no user name) or the address message (not
// https) before anything is sent, Erro Json when the envelope cannot be written, or the HTTP client's Erro.
RespostaAgt chamar_agt(const ConfigInternet& internet, const ConfigFe& cfg, std::string_view operacao,
                       const json& envelope);

// One entry of the service's error lists.
struct ErroAgt {
    std::optional<std::string> documento;  // `documentNo`, when the entry names one
    std::string texto;                     // code and description, trimmed
};

// The entries of "errorList" and then "requestErrorList" of a reply.
std::vector<ErroAgt> erros_agt(const json& resposta);

// ---- The document payload -------------------------------------------------------------------------------

// Cêntimos as the service writes money: 1500 -> "15", 1550 -> "15.5", -5 -> "-0.05".
std::string centimos_decimal(int64_t centimos);
// The JSON number of `centimos_decimal`.
json valor_fe(int64_t centimos);
// A quantity rounded to six decimals as a JSON number (2 -> 2, 1/3 -> 0.333333).
json quantidade_fe(double quantidade);

// A payload that cannot be built from the stored document itself: the document is gone, or a column holds a
// value of another type (shown as the database error it is). The failure is the document's own, so its queue
// row is closed; any other failure (the database, the key) is not about the document and passes.
class ErroPayloadFe : public Erro {
  public:
    explicit ErroPayloadFe(Erro erro) : Erro(std::move(erro)) {}
};

// The e-invoice object of a stored document, `jwsDocumentSignature` signed with the taxpayer's key;
// `rejeitado` is the number of the rejected document it corrects. Returns (`numero_doc`, object). Throws
// ErroPayloadFe for the document's own faults, Erro for the others (Db, a signing failure).
std::pair<std::string, json> documento_fe(Pool& pool, const ConfigFe& cfg, const ChavesFe& chaves,
                                          int64_t documento_id, const std::optional<std::string>& rejeitado);

}  // namespace vormali
