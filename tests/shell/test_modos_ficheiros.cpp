#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"

using namespace vormali;

namespace {

unsigned modo(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// The folder and the database files are the owner's only from the first run on, whatever the umask of the
// caller; an installation made with looser modes is mended at its next start, saying so once.
TEST(ModosFicheiros, NovaInstalacaoSoDoDonoEAntigaCorrigida) {
    teste::PastaTemporaria p;
    auto dados = p / "v";
    mode_t anterior = ::umask(022);
    auto r =
        teste::correr_vormali({"--consola", "--dados", dados.string()}, "{\"method\":\"auth.sessao\"}\n");
    ::umask(anterior);
    ASSERT_EQ(r.codigo_saida, 0) << r.erros;
    EXPECT_EQ(r.erros.find("Permissões"), std::string::npos) << r.erros;
    EXPECT_EQ(modo(dados), 0700u);
    for (const char* f : {"sardup.db", "vormali.chave"})
        EXPECT_EQ(modo(dados / f), 0600u) << f;

    // -wal and -shm while the program runs.
    teste::ProgramaEmFundo prog({VORMALI_BIN, "--consola", "--dados", dados.string()});
    prog.escrever("{\"method\":\"auth.sessao\"}\n");
    ASSERT_TRUE(prog.esperar_linhas(1));
    for (const char* f : {"sardup.db-wal", "sardup.db-shm"})
        EXPECT_EQ(modo(dados / f), 0600u) << f;
    prog.terminar();

    ASSERT_EQ(::chmod(dados.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dados / "sardup.db").c_str(), 0644), 0);
    r = teste::correr_vormali({"--consola", "--dados", dados.string()}, "{\"method\":\"auth.sessao\"}\n");
    ASSERT_EQ(r.codigo_saida, 0) << r.erros;
    EXPECT_NE(r.erros.find("Permissões corrigidas para só o dono as ler e escrever: " + dados.string() +
                           ", sardup.db.\n"),
              std::string::npos)
        << r.erros;
    EXPECT_EQ(modo(dados), 0700u);
    EXPECT_EQ(modo(dados / "sardup.db"), 0600u);
    r = teste::correr_vormali({"--consola", "--dados", dados.string()}, "{\"method\":\"auth.sessao\"}\n");
    EXPECT_EQ(r.erros.find("Permissões"), std::string::npos) << r.erros;
}

// An empty database beside the key of an installation is damage, not a first run.
TEST(ModosFicheiros, BaseVaziaAoPeDaChaveRecusada) {
    teste::PastaTemporaria p;
    auto dados = p / "v";
    ASSERT_EQ(
        teste::correr_vormali({"--consola", "--dados", dados.string()}, "{\"method\":\"auth.sessao\"}\n")
            .codigo_saida,
        0);
    teste::escrever_ficheiro(dados / "sardup.db", "");
    auto r =
        teste::correr_vormali({"--consola", "--dados", dados.string()}, "{\"method\":\"auth.sessao\"}\n");
    EXPECT_NE(r.codigo_saida, 0);
    EXPECT_EQ(r.saida, "");
    EXPECT_NE(r.erros.find("A base de dados " + (dados / "sardup.db").string() +
                           " está vazia, mas esta pasta já tem a chave de uma instalação: o ficheiro está "
                           "danificado. Restaure uma cópia de segurança."),
              std::string::npos)
        << r.erros;
    EXPECT_EQ(teste::ler_ficheiro(dados / "sardup.db"), "");  // left as found

    // Without the key it is a first run.
    std::filesystem::remove(dados / "vormali.chave");
    r = teste::correr_vormali({"--consola", "--dados", dados.string()}, "{\"method\":\"auth.sessao\"}\n");
    EXPECT_EQ(r.codigo_saida, 0) << r.erros;
    EXPECT_EQ(r.saida, "{\"ok\":null}\n");
}
