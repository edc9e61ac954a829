// The Angolan tax number (NIF) of customers and suppliers: how a typed number is reduced to its stored form
// and the rule an Angolan record's number must satisfy. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vormali {

// The NIF "999999999" stands for a party without a tax number; any number of records may share it.
inline constexpr std::string_view kNifConsumidor = "999999999";

// The stored form of a typed NIF: every white-space character (Unicode property), hyphen and full stop
// removed, then the rest mapped to upper case (full Unicode mapping). " 001234567-la041 " gives
// "001234567LA041"; a text of blanks, hyphens and stops only gives "".
std::string normalizar_nif(std::string_view texto);

// True when the NIF (surrounding white space ignored) is "999999999", ten digits (companies), or the number
// of an identity card: nine digits, two capital letters A-Z and three digits. Every other form is false.
bool nif_valido(std::string_view nif);

// The refusal of a NIF that breaks the rule: "NIF inválido (" + nif + "). Em Angola o NIF tem 10 algarismos
// (empresas) ou é o n.º do BI: ...".
std::string mensagem_nif_invalido(std::string_view nif);

}  // namespace vormali
