// The Internet connection methods: "internet.estado" (the station's proxy settings and the proxy in effect),
// "internet.guardar" (changes them at once, without a restart) and "internet.diagnostico" (tests, at the same
// time, the maker's web site and web service, the update origin, the tax authority's e-invoicing service
// when it is on and the mail server when one is set). They run on the calling station itself.
//
// A proxy text written with "user:password@" is split when saved: the user goes to "utilizador", the
// password is enciphered into "senha", and neither is kept in the proxy text, the audit row or a reply.
//
// Thread-safety: any worker thread; the diagnosis runs its tests on threads of its own inside one piece of
// blocking work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct InternetGuardarIn {
    std::optional<std::string> proxy;
    std::optional<std::string> utilizador;
    std::optional<std::string> senha;  // absent or null: keep the stored password; "": remove it
    std::optional<std::string> excepcoes;
    std::optional<bool> do_sistema;  // absent: true
    static constexpr std::string_view nome_registo = "GuardarIn";
    static constexpr auto campos() {
        return std::tuple{
            campo("proxy", &InternetGuardarIn::proxy), campo("utilizador", &InternetGuardarIn::utilizador),
            campo("senha", &InternetGuardarIn::senha), campo("excepcoes", &InternetGuardarIn::excepcoes),
            campo("do_sistema", &InternetGuardarIn::do_sistema)};
    }
};

// A session; the stored settings (never the password), the proxy in effect and the built-in update origin.
json internet_estado(Estado& e);
// "sistema.configuracoes"; checks the proxy text, prepares the new "internet.json" beside the old one,
// records the change (audit "INTERNET") and, once that is committed, puts the file in place and the settings
// in use: an error answered before the commit means nothing changed. Replies as "internet.estado".
json internet_guardar(Estado& e, const InternetGuardarIn& in);
// A session; {"resultados", "internet", "todos", "proxy"}. A failed test is reported in its result.
json internet_diagnostico(Estado& e);

}  // namespace vormali
