// Password and PIN hashes: the one form this program writes (Argon2id in the PHC string format) and the forms
// it accepts when verifying (any Argon2 PHC string, and the older "pbkdf2-sha256$" form). Passwords and PINs
// go through the same functions; the secret is taken as its UTF-8 bytes exactly as given.
//
// Thread-safety: stateless, safe from any thread. Each Argon2 computation holds about 19 MiB for its
// duration, so callers on the request path use the `_bloqueante` forms, which run it on the runtime's
// blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vormali {

// A new "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" string (97 characters) with a fresh 16-byte salt.
// Throws Erro Msg with the primitive's own text when Argon2 refuses to compute.
std::string hash_senha(std::string_view segredo);

// Whether the secret matches the stored hash. Never fails: a stored value that cannot be read is a plain no,
// and so is one whose parameters ask more than this program spends on a verification (an Argon2 string
// above 256 MiB, 16 passes, 16 lanes or 1 GiB of memory passes in all; a PBKDF2 key above 64 bytes), given
// without computing anything.
bool verificar_senha(std::string_view segredo, std::string_view guardado);

// Whether the stored value is a hash of a form verificar_senha reads, with parameters it computes: a value
// for which some secret may verify. Reads only, computes nothing.
bool hash_legivel(std::string_view guardado);

// No stored value gives no; otherwise verificar_senha. For columns that may be NULL (the PIN).
bool confere_hash_opcional(const std::optional<std::string>& guardado, std::string_view segredo);

// The same three, run as blocking work off the runtime's worker threads; the calling thread waits.
std::string hash_senha_bloqueante(std::string_view segredo);
bool verificar_senha_bloqueante(std::string_view segredo, std::string_view guardado);
bool confere_hash_opcional_bloqueante(const std::optional<std::string>& guardado, std::string_view segredo);

// A fixed Argon2id string of the same cost as hash_senha's, which no secret a user can type verifies. A login
// that matches no account is verified against it, so the reply time does not tell which accounts exist.
std::string_view hash_fantasma();

}  // namespace vormali
