// The exports folder's rule: the desktop's download folder from the XDG user-dirs setting, else ~/Downloads,
// else the data folder; and its making.
#include "core/pasta_exportacoes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "apoio/apoio.hpp"
#include "core/erro_sistema.hpp"
#include "substitutos/ambiente.hpp"

using namespace vormali;
namespace fs = std::filesystem;

namespace {

// On a desktop whose user folders are in Portuguese every export failed for want of ~/Downloads: the folder
// is the one "user-dirs.dirs" names, read as the shell reads it.
TEST(PastaExportacoes, APastaDeTransferenciasQueOAmbienteDeTrabalhoNomeia) {
    teste::PastaTemporaria p;
    const fs::path casa = p / "ana";
    const fs::path dados = p / "dados";
    struct Caso {
        const char* nome;
        const char* ficheiro;  // user-dirs.dirs in ~/.config; null: no such file
        fs::path esperada;
    };
    const std::vector<Caso> casos = {
        {"sem o ficheiro", nullptr, casa / "Downloads"},
        {"em português",
         "# Gerado por xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Área de Trabalho\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Transferências\"\n",
         casa / "Transferências"},
        {"caminho absoluto", "XDG_DOWNLOAD_DIR=\"/srv/partilha/descargas/\"\n", "/srv/partilha/descargas"},
        {"aspas e barras escapadas", "XDG_DOWNLOAD_DIR=\"$HOME/As \\\"minhas\\\" descargas\"",
         casa / "As \"minhas\" descargas"},
        {"a última que vale", "XDG_DOWNLOAD_DIR=\"$HOME/Uma\"\n  XDG_DOWNLOAD_DIR = \"$HOME/Outra\"\n",
         casa / "Outra"},
        {"comentada", "#XDG_DOWNLOAD_DIR=\"$HOME/Transferências\"\n", casa / "Downloads"},
        {"relativa, que não é uma", "XDG_DOWNLOAD_DIR=\"Transferências\"\n", casa / "Downloads"},
        {"$HOME colado a outro nome", "XDG_DOWNLOAD_DIR=\"$HOMEX/t\"\n", casa / "Downloads"},
        {"sem a aspa final", "XDG_DOWNLOAD_DIR=\"$HOME/Transferências\n", casa / "Downloads"},
        {"a própria pasta pessoal", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", casa},
    };
    for (const Caso& c : casos) {
        fs::remove_all(casa);
        fs::create_directories(casa / ".config");
        if (c.ficheiro) teste::escrever_ficheiro(casa / ".config" / "user-dirs.dirs", c.ficheiro);
        EXPECT_EQ(pasta_exportacoes_de(casa.string(), "", dados), c.esperada) << c.nome;
    }

    // The configuration folder XDG_CONFIG_HOME names (when absolute); no home folder: the data folder.
    fs::remove(casa / ".config" / "user-dirs.dirs");
    fs::create_directories(p / "config");
    teste::escrever_ficheiro(p / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
    EXPECT_EQ(pasta_exportacoes_de(casa.string(), (p / "config").string(), dados), casa / "Descargas");
    EXPECT_EQ(pasta_exportacoes_de(casa.string(), "config", dados), casa / "Downloads");
    EXPECT_EQ(pasta_exportacoes_de("", (p / "config").string(), dados), dados);

    // The program's state takes it from its environment.
    teste::Ambiente ambiente({"HOME", "XDG_CONFIG_HOME"});
    ambiente.definir("HOME", casa.string());
    ambiente.definir("XDG_CONFIG_HOME", (p / "config").string());
    EXPECT_EQ(pasta_exportacoes_padrao(dados), casa / "Descargas");
    ambiente.apagar("HOME");
    EXPECT_EQ(pasta_exportacoes_padrao(dados), dados);
}

// The folder is made with those above it; a file in its place is the system's "não é uma pasta".
TEST(PastaExportacoes, FeitaQuandoFaltaEUmFicheiroNoSeuLugarDito) {
    teste::PastaTemporaria p;
    criar_pasta_exportacoes(p / "ana" / "Transferências");
    EXPECT_TRUE(fs::is_directory(p / "ana" / "Transferências"));
    criar_pasta_exportacoes(p / "ana" / "Transferências");  // already there

    teste::escrever_ficheiro(p / "ficheiro", "x");
    for (const fs::path& pasta : {p / "ficheiro", p / "ficheiro" / "sub"}) {
        try {
            criar_pasta_exportacoes(pasta);
            ADD_FAILURE() << pasta << " feita";
        } catch (const std::system_error& e) {
            EXPECT_EQ(texto_erro_sistema(e.code()), "não é uma pasta") << pasta;
        }
    }
}

}  // namespace
