// The search for export files: the roots (exports folder, the desktop's own folders as its user-dirs file
// names them, the home folder's six folders, the mounted volumes), the depth of one folder, the 500 entries
// per folder, hidden folders and links, one listing per file, and the order newest first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "apoio/apoio.hpp"
#include "apoio/linhas.hpp"
#include "services/importar/procura.hpp"

using namespace vormali;
namespace fs = std::filesystem;

namespace {

// Replaces an environment variable for the test's duration.
class Ambiente {
  public:
    Ambiente(const char* nome, const std::optional<std::string>& valor) : nome_(nome) {
        if (const char* v = std::getenv(nome)) antes_ = v;
        if (valor)
            ::setenv(nome, valor->c_str(), 1);
        else
            ::unsetenv(nome);
    }
    ~Ambiente() {
        if (antes_)
            ::setenv(nome_, antes_->c_str(), 1);
        else
            ::unsetenv(nome_);
    }

  private:
    const char* nome_;
    std::optional<std::string> antes_;
};

void ficheiro(const fs::path& p, const std::string& conteudo = "x",
              std::optional<time_t> quando = std::nullopt) {
    fs::create_directories(p.parent_path());
    teste::escrever_ficheiro(p, conteudo);
    if (quando) {
        timespec t[2] = {{*quando, 0}, {*quando, 0}};
        ::utimensat(AT_FDCWD, p.c_str(), t, 0);
    }
}

class ImportarProcura : public ::testing::Test {
  protected:
    fs::path casa() const { return pasta / "casa"; }
    fs::path exportacoes() const { return pasta / "exportacoes"; }
    json procurar(std::vector<fs::path> volumes = {}) { return procurar_exportacoes(exportacoes(), volumes); }
    teste::PastaTemporaria pasta;
    Ambiente perfil{"USERPROFILE", std::nullopt};
    Ambiente configuracao{"XDG_CONFIG_HOME", std::nullopt};
    std::optional<Ambiente> home;
    void SetUp() override {
        fs::create_directories(exportacoes());
        home.emplace("HOME", casa().string());
    }
};

}  // namespace

TEST(ImportarProcuraNomes, ExtensaoSardup) {
    const struct {
        const char* nome;
        bool esperado;
    } casos[] = {{"dados.sardup", true}, {"DADOS.SARDUP", true},     {"copia.tar.sardup", true},
                 {".sardup", false},     {"dados.sardup.gz", false}, {"dados.sardup1", false},
                 {"dados", false},       {"x.SarDup", true},         {"dados.sardúp", false}};
    for (const auto& c : casos)
        EXPECT_EQ(nome_exportacao(c.nome), c.esperado) << c.nome;
}

TEST_F(ImportarProcura, RaizesProfundidadeEPastasOcultas) {
    ficheiro(casa() / "Desktop/a.sardup", "abc", 1700000300);
    ficheiro(casa() / "Downloads/sub/b.sardup", "x", 1700000200);
    ficheiro(casa() / "Downloads/sub/mais/c.sardup");
    ficheiro(casa() / "Documents/.cache/d.sardup");
    ficheiro(casa() / "OneDrive/Ambiente de Trabalho/e.sardup", "x", 1700000100);
    ficheiro(casa() / "outra/f.sardup");
    ficheiro(exportacoes() / "g.SARDUP", "x", 1700000400);
    ficheiro(exportacoes() / "h.txt");
    ficheiro(pasta / "volumes/PEN/i.sardup", "x", 1700000000);
    ficheiro(pasta / "volumes/PEN/a/b/j.sardup");

    json r = procurar({pasta / "volumes", pasta / "nao-existe"});
    EXPECT_EQ(teste::coluna(r, "nome"),
              (std::vector<std::string>{"g.SARDUP", "a.sardup", "b.sardup", "e.sardup", "i.sardup"}));
    EXPECT_EQ(r[1]["caminho"], (casa() / "Desktop/a.sardup").string());
    EXPECT_EQ(r[1]["tamanho"], 3);
    EXPECT_EQ(r[1]["modificado"].get<std::string>().size(), 19u);

    // Without a home folder only the exports folder and the volumes are searched.
    Ambiente sem_casa("HOME", std::nullopt);
    EXPECT_EQ(teste::coluna(procurar({pasta / "volumes"}), "nome"),
              (std::vector<std::string>{"g.SARDUP", "i.sardup"}));
}

// A desktop in Portuguese: its user-dirs file names the desktop, download and documents folders, which are
// searched as the English ones are; the file of the configuration folder XDG_CONFIG_HOME names, when set.
TEST_F(ImportarProcura, PastasDeUmAmbienteDeTrabalhoEmPortugues) {
    ficheiro(casa() / ".config/user-dirs.dirs",
             "XDG_DESKTOP_DIR=\"$HOME/Área de Trabalho\"\nXDG_DOWNLOAD_DIR=\"$HOME/Transferências\"\n"
             "XDG_TEMPLATES_DIR=\"$HOME/Modelos\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
    ficheiro(casa() / "Área de Trabalho/a.sardup", "x", 1700000300);
    ficheiro(casa() / "Transferências/loja/b.sardup", "x", 1700000200);
    ficheiro(casa() / "Documentos/c.sardup", "x", 1700000100);
    ficheiro(casa() / "Modelos/d.sardup", "x", 1700000400);
    ficheiro(casa() / "Downloads/e.sardup", "x", 1700000000);
    EXPECT_EQ(teste::coluna(procurar(), "nome"),
              (std::vector<std::string>{"a.sardup", "b.sardup", "c.sardup", "e.sardup"}));
    {
        // An empty USERPROFILE names no folder: the home folder is HOME's.
        Ambiente vazio("USERPROFILE", "");
        EXPECT_EQ(teste::coluna(procurar(), "nome"),
                  (std::vector<std::string>{"a.sardup", "b.sardup", "c.sardup", "e.sardup"}));
    }

    ficheiro(pasta / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + (pasta / "arquivo").string() + "\"\n");
    ficheiro(pasta / "arquivo/f.sardup", "x", 1700000500);
    Ambiente outra("XDG_CONFIG_HOME", (pasta / "config").string());
    EXPECT_EQ(teste::coluna(procurar(), "nome"), (std::vector<std::string>{"f.sardup", "e.sardup"}));
}

TEST_F(ImportarProcura, UmaVezPorFicheiroEOrdem) {
    // The exports folder is also the Downloads folder: each file is listed once.
    ficheiro(casa() / "Downloads/a.sardup", "x", 1700000000);
    ficheiro(casa() / "Desktop/c.sardup", "x", 1700000000);
    ficheiro(casa() / "Documents/d.sardup", "x", 1700000500);
    ficheiro(casa() / "Documents/e.sardup", "x", 1600000000);
    // Equal times keep the order found: the exports folder is searched before the desktop.
    EXPECT_EQ(teste::coluna(procurar_exportacoes(casa() / "Downloads", {}), "nome"),
              (std::vector<std::string>{"d.sardup", "a.sardup", "c.sardup", "e.sardup"}));
}

TEST_F(ImportarProcura, LigacoesEQuinhentasEntradas) {
    ficheiro(pasta / "alvo/dentro.sardup");
    ficheiro(pasta / "grande.bin", std::string(1000, 'x'));
    fs::create_directories(exportacoes() / "muitos");
    for (int i = 0; i < 700; ++i)
        teste::escrever_ficheiro(exportacoes() / "muitos" / ("f" + std::to_string(i) + ".sardup"), "");
    fs::create_symlink(pasta / "grande.bin", exportacoes() / "ligacao.sardup");
    fs::create_directory_symlink(pasta / "alvo", exportacoes() / "pasta.sardup");
    fs::create_directory_symlink(pasta / "alvo", exportacoes() / "pasta");
    json r = procurar();
    ASSERT_EQ(r.size(), 502u);  // 500 of "muitos", the link to a file and the link to a folder by its name
    bool ligacao = false;
    for (const auto& f : r) {
        EXPECT_NE(f["nome"], "dentro.sardup");
        if (f["nome"] == "ligacao.sardup") {
            ligacao = true;
            EXPECT_LT(f["tamanho"].get<int64_t>(), 1000);  // the link's own size
        }
    }
    EXPECT_TRUE(ligacao);
}

TEST_F(ImportarProcura, NadaEncontrado) {
    EXPECT_EQ(procurar(), json::array());
}
