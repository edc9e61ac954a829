// Test support: the display text of the Erro a piece of work throws.
#pragma once

#include <string>

#include "core/erro.hpp"

namespace vormali::teste {

// The display text of the Erro that `f` throws, or "" when it throws none.
//   EXPECT_EQ(teste::texto_erro([&] { ler_entrada<XIn>(params); }), "Parâmetros inválidos: ...");
template <class F>
std::string texto_erro(F&& f) {
    try {
        f();
    } catch (const Erro& e) {
        return e.texto();
    }
    return "";
}

}  // namespace vormali::teste
