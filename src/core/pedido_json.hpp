// The one reader of request JSON: the console, the window and every later entrance (station network, API)
// read a request's text through it, so every entrance has the same limits. Thread-safe: a pure function.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/json.hpp"

namespace vormali {

// The deepest nesting of arrays and objects a request may have. Values are copied, compared and written out
// recursively, so a deeper one could exhaust the stack; no call of the program comes near it.
inline constexpr int kProfundidadeJsonMaxima = 64;
// The largest request text, in bytes. The largest legitimate call is the company record with its logo (a data
// URL of up to 1,400,000 bytes, which a client may write with every "/" escaped); 4 MiB takes it whole.
inline constexpr size_t kTamanhoPedidoMaximo = 4 * 1024 * 1024;

// What a key written twice in one object does. A request refuses it: of two values for one member, the one a
// check looked at might not be the one that is used. Files and the replies of other programs keep the last
// value, as the JSON reader always did for them.
enum class ChavesRepetidas { recusar, ultima };

// Reads the JSON text of one request from outside. `nome` names the text in the messages ("a linha", "o
// pedido"). Throws Erro Json: "o pedido tem mais de 4 MiB", nome + " contém um byte nulo" (refused whole, not
// read up to the NUL), nome + " não é JSON válido (posição N)" (N from 1: the last byte read), nome + " tem
// um número fora do intervalo", "o pedido tem mais de 64 níveis de listas e objectos", and, unless
// `repetidas` is `ultima`, "duplicate field `K`" for the first key K written twice in one object (at any
// depth; the input reader's wording, so that it reads as that reader's other messages).
json ler_json_pedido(std::string_view texto, std::string_view nome = "o pedido",
                     ChavesRepetidas repetidas = ChavesRepetidas::recusar);

}  // namespace vormali
