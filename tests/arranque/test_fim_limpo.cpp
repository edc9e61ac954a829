// The clean end of the program, seen by running it: whichever way it ends (end of input, SIGTERM, Ctrl+C),
// the database file alone holds every committed row; and the line the window-less mode prints at start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"

using namespace vormali;

namespace {

const std::string kSetup =
    R"({"method":"setup.inicializar","params":{"empresa":{"nome":"Papelaria Kianda","nif":"5417000000"},)"
    R"("admin":{"nome":"Ana Admin","login":"ana","senha":"Segredo.2026"}}})"
    "\n";

}  // namespace

TEST(FimLimpo, ConsolaDeixaOsUtilizadoresNaBaseSo) {
    struct Caso {
        const char* nome;
        int sinal;  // 0: end of input
    };
    for (const Caso& caso : {Caso{"fim da entrada", 0}, Caso{"SIGTERM", SIGTERM}, Caso{"Ctrl+C", SIGINT}}) {
        SCOPED_TRACE(caso.nome);
        teste::PastaTemporaria p;
        auto dados = p / "dados";
        teste::ProgramaEmFundo programa({VORMALI_BIN, "--consola", "--dados", dados.string()});
        programa.escrever(kSetup);
        ASSERT_TRUE(programa.esperar_linhas(1));
        if (caso.sinal) programa.sinal(caso.sinal);
        auto r = programa.terminar();
        EXPECT_EQ(r.codigo_saida, 0) << r.erros;
        EXPECT_EQ(r.saida, "{\"ok\":null}\n");
        EXPECT_EQ(r.erros, "");
        // The write-ahead log went into the file and the last connection removed it.
        EXPECT_FALSE(std::filesystem::exists(dados / "sardup.db-wal"));
        EXPECT_EQ(teste::consultar_copia_da_base(dados, p / "copia", "SELECT login FROM utilizadores"),
                  std::vector<std::string>{"ana"});
    }
}

TEST(FimLimpo, SemJanelaDizOndeEstaEComoParar) {
    // The explicit option, and no display at all.
    const char* home = std::getenv("HOME");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    struct Caso {
        std::vector<std::string> opcoes;
        std::optional<std::vector<std::string>> ambiente;
        std::string inicio;
    };
    for (const Caso& caso :
         {Caso{{"--sem-janela"}, std::nullopt, ""},
          Caso{{},
               std::vector<std::string>{"PATH=" + path, std::string("HOME=") + (home ? home : "/tmp")},
               "Sem ecrã (DISPLAY, WAYLAND_DISPLAY): "}}) {
        SCOPED_TRACE(caso.inicio);
        teste::PastaTemporaria p;
        auto dados = p / "dados";
        std::vector<std::string> argv{VORMALI_BIN};
        argv.insert(argv.end(), caso.opcoes.begin(), caso.opcoes.end());
        argv.insert(argv.end(), {"--dados", dados.string()});
        teste::ProgramaEmFundo programa(argv, caso.ambiente);
        ASSERT_TRUE(programa.esperar_erros("\n"));
        const std::string linha = caso.inicio +
                                  "O Vormali está a correr sem janela; pasta de dados: " + dados.string() +
                                  ". Para parar: Ctrl+C ou kill " + std::to_string(programa.pid()) + ".\n";
        programa.sinal(SIGTERM);
        auto r = programa.terminar();
        EXPECT_EQ(r.codigo_saida, 0);
        EXPECT_EQ(r.saida, "");
        EXPECT_EQ(r.erros, linha);
        // What the first start wrote (the schema) is in the file alone.
        EXPECT_FALSE(std::filesystem::exists(dados / "sardup.db-wal"));
        EXPECT_EQ(
            teste::consultar_copia_da_base(dados, p / "copia", "SELECT count(*) > 0 FROM registo_migracoes"),
            std::vector<std::string>{"1"});
    }
}
