// Two-step verification: TOTP codes (RFC 6238 over HOTP of RFC 4226, HMAC-SHA1, 30-second steps, 6 digits)
// with a replay guard, the Base32 text of secrets, the eight single-use recovery codes and their digests, and
// the two checks other modules call: `verificar_dois_passos` (a code against one account) and
// `exigir_dois_passos_internet` (whether a login whose password was accepted may go on).
//
// Per-user state lives in `utilizadores`: `totp_segredo` (Base32 secret, enciphered like a secret setting),
// `totp_ultimo` (the step of the last accepted code) and `totp_recuperacao` (JSON array of digests).
//
// Thread-safety: stateless. The replay guard and the use of a recovery code are conditional updates inside a
// write transaction, so two parallel uses of one code cannot both pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

enum class ResultadoDoisPassos { Errado, Aceite, Desligado };
enum class ExigenciaDoisPassos { Passa, PedeCodigo, CodigoErrado };

// floor(Unix seconds / 30) from the program's clock.
int64_t passo_totp();
// The ASCII digits of a text, in order.
std::string so_digitos(std::string_view texto);
// RFC 4648 Base32, upper case, no padding.
std::string base32_codificar(const Bytes& dados);
// Decodes Base32, skipping white space, "-" and "="; lower case accepted; any other character gives none.
std::optional<Bytes> base32_descodificar(std::string_view texto);
// Whether the six digits are the HOTP value of `passo` (always no for a step at or before `ultimo`).
bool codigo_hotp_confere(const Bytes& segredo, std::string_view seis_digitos, std::optional<int64_t> ultimo,
                         int64_t passo);
// The step (t-1, t or t+1, first match) whose code the typed text is, or none. Only the text's digits count;
// exactly six must remain.
std::optional<int64_t> verificar_codigo_totp(const Bytes& segredo, std::string_view codigo,
                                             std::optional<int64_t> ultimo, int64_t passo_atual);
// Eight new codes "xxxx-xxxx" from "abcdefghjkmnpqrstuvwxyz23456789".
std::vector<std::string> gerar_codigos_recuperacao();
// 64 lower-case hex digits: SHA-256 of a fixed prefix and the code reduced to its letters and digits,
// lowered.
std::string resumo_codigo_recuperacao(std::string_view codigo);
// The digests of `totp_recuperacao`; empty for none or text that is not a JSON array of texts.
std::vector<std::string> ler_codigos_recuperacao(const std::optional<std::string>& texto);
// The secret of a full `utilizadores` row; none when two-step is off. Throws Erro Msg when it cannot be
// deciphered on this installation or is not Base32.
std::optional<Bytes> segredo_totp(const json& linha);

// Checks a typed code against the account of the full row: as a TOTP code (raising `totp_ultimo`), then as a
// recovery code (removing its digest and writing the audit row "<rotulo> com um código de recuperação (restam
// N)"). Runs on the caller's open write transaction `tx`, so what the code unlocks can commit with it.
// Throws Erro (secret unreadable, Db).
ResultadoDoisPassos verificar_dois_passos(Conexao& tx, const json& linha, std::string_view codigo,
                                          std::string_view rotulo);
// The same in a write transaction of its own.
ResultadoDoisPassos verificar_dois_passos(Pool& pool, const json& linha, std::string_view codigo,
                                          std::string_view rotulo);

// For an account whose password was accepted: with a secret, no code gives PedeCodigo, an accepted code
// Passa, any other CodigoErrado; without a secret Passa, except over the Internet while the policy demands
// two-step verification, which throws Erro Msg "Para entrar pela Internet, esta conta precisa da verificação
// em dois passos. ...". Runs its writes on the caller's open write transaction `tx`.
ExigenciaDoisPassos exigir_dois_passos_internet(Conexao& tx, const json& linha,
                                                const std::optional<std::string>& codigo);

// One audit row 'DOIS_PASSOS'. Throws Erro Db.
void auditar_dois_passos(Conexao& c, int64_t utilizador_id, std::string_view detalhe);

}  // namespace vormali
