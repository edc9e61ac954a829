// "impressao.estado": the station's printer settings and the print queues that a stand-in "lpstat" lists.
#include "services/impressao/metodos.hpp"

#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/erro.hpp"
#include "services/impressao/apoio_impressao.hpp"

namespace vormali {
namespace {

using teste_impressao::FilaSubstituta;

const char* kLpstat =
    "Caixa_1 accepting requests since Fri 07 Mar 2025 09:00:00 WAT\n"
    "\n"
    "   \n"
    "Cozinha\taccepting requests since Fri 07 Mar 2025 09:00:00 WAT\n"
    "Escritório accepting requests since Fri 07 Mar 2025 09:00:00 WAT";

TEST(ImpressaoEstado, FilasDoLpstat) {
    EXPECT_EQ(filas_de_lpstat(kLpstat), (std::vector<std::string>{"Caixa_1", "Cozinha", "Escritório"}));
    EXPECT_EQ(filas_de_lpstat("  A b\r\n\nB"), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(filas_de_lpstat("").empty());
    EXPECT_TRUE(filas_de_lpstat("\n \n\t\n").empty());
}

TEST(ImpressaoEstado, ConfiguracaoEFilasDoPosto) {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    try {
        impressao_estado(e);
        ADD_FAILURE() << "sem sessão";
    } catch (const Erro& x) {
        EXPECT_EQ(x.texto(), "Sessão inválida. Inicie sessão novamente.");
    }
    teste::entrar(e, teste::sessao_teste({}));  // a session without any permission code is enough

    Posto p = posto_atual(e);
    p.opcoes = {{"fecho_cego", true},
                {"escpos",
                 {{"ativo", true},
                  {"ligacao", "rede"},
                  {"destino", " 10.0.0.5 "},
                  {"colunas", 80},
                  {"cortar", false},
                  {"pino", 5},
                  {"logo_ativo", true},
                  {"logo", {{"bytes_linha", 1}, {"altura", 1}, {"dados", "AA=="}}}}}};
    definir_posto(e, p);
    {
        FilaSubstituta fila("aceitar", "", kLpstat);
        const json r = impressao_estado(e);
        EXPECT_EQ(r, json({{"config",
                            {{"ativo", true},
                             {"ligacao", "rede"},
                             {"destino", "10.0.0.5"},
                             {"colunas", 64},
                             {"cortar", false},
                             {"acentos", true},
                             {"gaveta", "numerario"},
                             {"pino", 5}}},
                           {"impressoras", {"Caixa_1", "Cozinha", "Escritório"}},
                           {"sistema", "linux"}}));
        EXPECT_EQ(fila.argumentos_lpstat(), "-a\n");
    }
    {
        // No "lpstat" on this computer: no queues, and no failure.
        FilaSubstituta sem("aceitar", "", "", true, /*com_lpstat=*/false);
        const json r = impressao_estado(e);
        EXPECT_EQ(r["impressoras"], json::array());
        EXPECT_EQ(r["config"]["destino"], "10.0.0.5");
    }
}

}  // namespace
}  // namespace vormali
