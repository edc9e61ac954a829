// Test support: the display text of the Erro a piece of work throws.
#pragma once

#include <string>

#include "core/erro.hpp"

namespace vormali::teste {

// The display text of the Erro that `f` throws, or `sem_erro` when it throws none.
//   EXPECT_EQ(teste::texto_erro([&] { ler_entrada<XIn>(params); }), "Parâmetros inválidos: ...");
template <class F>
std::string texto_erro(F&& f, std::string sem_erro = "") {
    try {
        f();
    } catch (const Erro& e) {
        return e.texto();
    }
    return sem_erro;
}

}  // namespace vormali::teste
