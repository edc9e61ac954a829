#include <gtest/gtest.h>

#include "apoio/erros.hpp"
#include "core/pedido_json.hpp"

using namespace vormali;

namespace {

std::string aninhado(int niveis, char abre, char fecha, const std::string& miolo = "") {
    return std::string(niveis, abre) + miolo + std::string(niveis, fecha);
}

}  // namespace

// Every failure of the parser is an Erro Json in Portuguese, never the parser's own exception.
TEST(JsonPedido, NumeroForaDoIntervaloRecusadoEmPortugues) {
    for (const char* texto : {R"({"id":92233720368547758e308})", "[-1e400]"})
        EXPECT_EQ(teste::texto_erro([&] { ler_json_pedido(texto); }),
                  "Parâmetros inválidos: o pedido tem um número fora do intervalo")
            << texto;
    EXPECT_EQ(ler_json_pedido("[1e308]")[0].get<double>(), 1e308);
}

TEST(JsonPedido, ProfundidadeNoLimiteLidaAlemDeleRecusada) {
    EXPECT_EQ(ler_json_pedido(aninhado(kProfundidadeJsonMaxima, '[', ']', "1")).dump(),
              aninhado(kProfundidadeJsonMaxima, '[', ']', "1"));
    std::string objectos;
    for (int i = 0; i < kProfundidadeJsonMaxima; ++i)
        objectos += "{\"a\":";
    objectos += "null" + std::string(kProfundidadeJsonMaxima, '}');
    EXPECT_NO_THROW(ler_json_pedido(objectos));

    for (const std::string& texto :
         {aninhado(kProfundidadeJsonMaxima + 1, '[', ']'), "{\"a\":" + objectos + "}",
          // refused at the first container past the limit, before the end is read
          std::string(kProfundidadeJsonMaxima + 1, '[')}) {
        EXPECT_EQ(teste::texto_erro([&] { ler_json_pedido(texto); }),
                  "Parâmetros inválidos: o pedido tem mais de 64 níveis de listas e objectos")
            << texto;
    }
}
