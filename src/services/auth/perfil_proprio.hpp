// The signed-in user's own password and profile: "auth.alterarSenha" (also the way out of a provisional
// password), "auth.perfil" and "auth.guardarPerfil" (name, e-mail, telephone, photograph). They need a
// session and no permission; the login, profile, permissions, store and PIN stay with the administrator.
//
// A wrong current password in "auth.alterarSenha" counts as a failed password of the account, like a wrong
// password at login: the method runs on a locked session too, and would otherwise let anyone at an unattended
// terminal try passwords without limit. When that failure locks the account, the caller is signed out.
//
// Thread-safety: safe from any thread; no state of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// A text field that may be left out (read as the empty text) but is never null.
struct TextoOmissivel {
    std::string valor;
};

namespace entrada_detalhe {
template <>
struct Leitor<TextoOmissivel> {
    static TextoOmissivel ler(const json& v) { return TextoOmissivel{ler_texto(v)}; }
};
template <>
inline constexpr bool e_opcional<TextoOmissivel> = true;
}  // namespace entrada_detalhe

struct SenhaIn {
    std::string atual;
    std::string nova;
    static constexpr std::string_view nome_registo = "SenhaIn";
    static constexpr auto campos() {
        return std::tuple{campo("atual", &SenhaIn::atual), campo("nova", &SenhaIn::nova)};
    }
};

struct MeuPerfilIn {
    std::string nome;
    TextoOmissivel email;
    TextoOmissivel telefone;
    std::optional<std::string> foto;  // absent or null: keep; "": remove
    static constexpr std::string_view nome_registo = "MeuPerfilIn";
    static constexpr auto campos() {
        return std::tuple{campo("nome", &MeuPerfilIn::nome), campo("email", &MeuPerfilIn::email),
                          campo("telefone", &MeuPerfilIn::telefone), campo("foto", &MeuPerfilIn::foto)};
    }
};

// "auth.alterarSenha": checks the current password, applies the password rule, stores the new hash, clears
// the provisional flag, ends the user's other sessions; the caller's session JSON.
json auth_alterar_senha(Estado& e, const SenhaIn& in);
// "auth.perfil": {nome, login, email, telefone, foto, perfil}.
json auth_perfil(Estado& e);
// "auth.guardarPerfil": stores name, contacts and (when given) photograph; the caller's session JSON.
json auth_guardar_perfil(Estado& e, const MeuPerfilIn& in);

}  // namespace vormali
