// The single method entry: a method name and its JSON parameters give the body's JSON value, or an Erro.
//
// The road of one call: rotear_chamada (metodos/rotear.hpp) -> executar_com_auditoria (metodos/executar.hpp)
// -> despachar -> the command body of the method table (metodos/tabela.hpp).
// Thread-safe: many calls run at the same time; each shares only the Estado.
#pragma once

#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "metodos/resposta.hpp"

namespace vormali {

// Runs one method call: the session-lock check (except for the exempt names), the prefix routes, the exact
// names of the table (params read into the body's input record), `auth.sessao`. Throws Erro: the lock
// messages, "Método desconhecido: " + name, the reader's Json error, or the body's own error.
// Called only by executar_com_auditoria; everything else goes through that.
json despachar(Estado& e, std::string_view metodo, json params);
// The same, with the reply of a method that has a text body written by that body as text; every other
// method's reply is despachar's value. The same checks and errors.
Resposta despachar_resposta(Estado& e, std::string_view metodo, json params);

}  // namespace vormali
