// The atomic file writer: the destination is the old file or the whole new one, never a part, and no
// temporary file outlives a write, finished, failed or abandoned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "apoio/apoio.hpp"
#include "core/ficheiro_atomico.hpp"

using namespace vormali;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

unsigned modo(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// The errno of the std::system_error that `f` throws, or 0.
template <class F>
int erro_de(F&& f) {
    try {
        f();
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

// Sets the process's umask for one scope.
class EscopoUmask {
  public:
    explicit EscopoUmask(mode_t m) : antes_(::umask(m)) {}
    ~EscopoUmask() { ::umask(antes_); }

  private:
    mode_t antes_;
};

}  // namespace

TEST(FicheiroAtomico, EscreveESubstituiPorInteiro) {
    teste::PastaTemporaria p;
    escrever_ficheiro_atomico(p / "a.json", "primeiro");
    EXPECT_EQ(teste::ler_ficheiro(p / "a.json"), "primeiro");
    escrever_ficheiro_atomico(p / "a.json", "o segundo, mais comprido");
    EXPECT_EQ(teste::ler_ficheiro(p / "a.json"), "o segundo, mais comprido");
    escrever_ficheiro_atomico(p / "a.json", "");
    EXPECT_EQ(teste::ler_ficheiro(p / "a.json"), "");
    EXPECT_THAT(teste::nomes_na_pasta(p.caminho()), ElementsAre("a.json"));
}

TEST(FicheiroAtomico, ModoPedidoComASuaUmaskOuExacto) {
    teste::PastaTemporaria p;
    EscopoUmask u(0277);
    escrever_ficheiro_atomico(p / "comum", "x");
    EXPECT_EQ(modo(p / "comum"), 0400u);  // 0644 as the umask leaves it
    escrever_ficheiro_atomico(p / "chave", "x", 0600, true);
    EXPECT_EQ(modo(p / "chave"), 0600u);
}

TEST(FicheiroAtomico, SemSubstituirRecusaUmFicheiroQueJaExiste) {
    teste::PastaTemporaria p;
    teste::escrever_ficheiro(p / "chave", "a chave que já lá estava");
    EXPECT_EQ(erro_de([&] {
                  escrever_ficheiro_atomico(p / "chave", "outra", 0600, true, Colocacao::SoSeNaoExistir);
              }),
              EEXIST);
    EXPECT_EQ(teste::ler_ficheiro(p / "chave"), "a chave que já lá estava");
    escrever_ficheiro_atomico(p / "nova", "n", 0600, true, Colocacao::SoSeNaoExistir);
    EXPECT_EQ(teste::ler_ficheiro(p / "nova"), "n");
    EXPECT_THAT(teste::nomes_na_pasta(p.caminho()), UnorderedElementsAre("chave", "nova"));
}

// What goes wrong before the file takes its place leaves the destination as it was and no temporary file.
TEST(FicheiroAtomico, FalhaOuDesistenciaDeixaODestinoComoEstava) {
    teste::PastaTemporaria p;
    teste::escrever_ficheiro(p / "base", "viva");
    std::filesystem::create_directory(p / "pasta");

    EXPECT_EQ(erro_de([&] { escrever_ficheiro_atomico(p / "nao-existe" / "base", "x"); }), ENOENT);
    EXPECT_EQ(erro_de([&] {
                  EscritaAtomica f(p / "base");
                  f.escrever("meia cópia");
                  f.copiar(p / "pasta");  // a folder cannot be read as a file
              }),
              EISDIR);
    EXPECT_EQ(erro_de([&] {
                  EscritaAtomica f(p / "base");
                  f.copiar(p / "falta");
              }),
              ENOENT);
    {
        EscritaAtomica f(p / "base");
        f.escrever("abandonada antes de concluir");
        f.sincronizar();
        EXPECT_TRUE(std::filesystem::exists(f.temporario()));
    }
    EXPECT_EQ(teste::ler_ficheiro(p / "base"), "viva");
    EXPECT_THAT(teste::nomes_na_pasta(p.caminho()), UnorderedElementsAre("base", "pasta"));
}

// A copy synced first, then put in place after other work: the order the restore of a backup uses.
TEST(FicheiroAtomico, CopiaSincronizadaAntesDeTomarOLugar) {
    teste::PastaTemporaria p;
    teste::escrever_ficheiro(p / "base", "viva");
    std::string grande(200000, 'b');
    teste::escrever_ficheiro(p / "copia", grande);
    EscritaAtomica f(p / "base");
    f.copiar(p / "copia");
    f.sincronizar();
    EXPECT_EQ(teste::ler_ficheiro(f.temporario()), grande);
    EXPECT_EQ(teste::ler_ficheiro(p / "base"), "viva");
    f.concluir();
    EXPECT_EQ(teste::ler_ficheiro(p / "base"), grande);
    EXPECT_THAT(teste::nomes_na_pasta(p.caminho()), UnorderedElementsAre("base", "copia"));
}
