// Delivery of receipt jobs by its three routes, against real files, loopback sockets and stand-in "lp"
// programs, with the exact failure texts. No route may raise SIGPIPE: these tests run with its default action
// (which ends the process) and would crash if one did.
#include "apoio/erros.hpp"
#include "services/impressao/entrega.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "apoio/apoio.hpp"
#include "core/erro.hpp"
#include "services/impressao/apoio_impressao.hpp"
#include "substitutos/servidores.hpp"

namespace vormali {
namespace {

namespace fs = std::filesystem;
using teste_impressao::EscutaImpressora;
using teste_impressao::FilaSubstituta;
using teste_impressao::ler_ficheiro;

std::string erro_de(const ConfigEscpos& c, std::string_view trabalho) {
    return teste::texto_erro([&] { enviar_para_impressora(c, trabalho); }, "(sucesso)");
}

ConfigEscpos config(std::string ligacao, std::string destino) {
    ConfigEscpos c;
    c.ativo = true;
    c.ligacao = std::move(ligacao);
    c.destino = std::move(destino);
    return c;
}

// A job with every byte value, larger than any pipe or socket buffer when `tamanho` is large.
std::string trabalho(size_t tamanho) {
    std::string s(tamanho, '\0');
    for (size_t i = 0; i < tamanho; ++i)
        s[i] = static_cast<char>(i * 7 + i / 256);
    return s;
}

class EntregaTeste : public ::testing::Test {
  protected:
    void SetUp() override { anterior_ = ::signal(SIGPIPE, SIG_DFL); }
    void TearDown() override { ::signal(SIGPIPE, anterior_); }

  private:
    sighandler_t anterior_ = SIG_DFL;
};

TEST_F(EntregaTeste, FicheiroCriadoComModo0644EDepoisAcrescentado) {
    teste::PastaTemporaria p;
    const fs::path spool = p / "spool";
    const mode_t mascara = ::umask(0);  // whatever the process mask, a new file is never world-writable
    const std::string um = trabalho(3000), dois = "\x1b\x40segundo\n";
    enviar_para_impressora(config("ficheiro", spool.string()), um);
    ::umask(mascara);
    struct stat st {};
    ASSERT_EQ(::stat(spool.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    enviar_para_impressora(config("ficheiro", spool.string()), dois);
    EXPECT_EQ(ler_ficheiro(spool), um + dois);
}

TEST_F(EntregaTeste, FicheiroFalhas) {
    EXPECT_EQ(erro_de(config("ficheiro", "/nao/existe/lp0"), "x"),
              "Não foi possível abrir /nao/existe/lp0: o ficheiro ou a pasta não existe");
    EXPECT_EQ(erro_de(config("ficheiro", "/dev/full"), "x"),
              "Falha a escrever em /dev/full: o disco está cheio");
    teste::PastaTemporaria p;
    EXPECT_EQ(erro_de(config("ficheiro", p.caminho().string()), "x"),
              "Não foi possível abrir " + p.caminho().string() + ": é uma pasta");
}

TEST_F(EntregaTeste, FicheiroNuncaNaPastaDeDados) {
    teste::PastaTemporaria p;
    const fs::path dados = p / "dados";
    fs::create_directories(dados);
    teste::escrever_ficheiro(dados / "sardup.db", "SQLite format 3");
    fs::create_symlink(dados / "sardup.db", p / "impressora");
    fs::create_symlink(dados, p / "atalho");
    ConfigEscpos base = config("ficheiro", "");
    base.pasta_dados = dados;
    for (const fs::path& destino :
         {dados / "sardup.db", dados / "sardup.db-wal", dados / "vormali.chave", dados / "novo.bin",
          p / "impressora", p / "atalho" / "sardup.db", p / "outra" / ".." / "dados" / "sardup.db", dados}) {
        ConfigEscpos c = base;
        c.destino = destino.string();
        EXPECT_EQ(erro_de(c, "talão"),
                  "Não foi possível abrir " + c.destino + ": o destino fica na pasta de dados do programa.");
    }
    EXPECT_EQ(ler_ficheiro(dados / "sardup.db"), "SQLite format 3");
    EXPECT_FALSE(fs::exists(dados / "sardup.db-wal"));
    EXPECT_FALSE(fs::exists(dados / "novo.bin"));
    // A sibling folder whose name merely begins like the data folder's is not inside it.
    ConfigEscpos c = base;
    c.destino = (p / "dados2").string();
    EXPECT_EQ(erro_de(c, "ok"), "(sucesso)");
}

TEST_F(EntregaTeste, RedeEntregaOTrabalhoInteiro) {
    EscutaImpressora impressora;
    const std::string grande = trabalho(3 << 20);
    enviar_para_impressora(config("rede", "127.0.0.1:" + std::to_string(impressora.porta())), grande);
    enviar_para_impressora(config("rede", " 127.0.0.1:" + std::to_string(impressora.porta())), "segundo");
    auto recebidos = impressora.trabalhos(2);
    ASSERT_EQ(recebidos.size(), 2u);
    EXPECT_TRUE(recebidos[0] == grande);
    EXPECT_EQ(recebidos[1], "segundo");
}

TEST_F(EntregaTeste, RedeCompletaComAPorta9100) {
    EXPECT_EQ(endereco_impressora("10.0.0.5"), "10.0.0.5:9100");
    EXPECT_EQ(endereco_impressora("10.0.0.5:9101"), "10.0.0.5:9101");
    EXPECT_EQ(endereco_impressora(" impressora.loja "), "impressora.loja:9100");
    EXPECT_EQ(endereco_impressora("fe80::1"), "[fe80::1]:9100");
    EXPECT_EQ(endereco_impressora("[::1]"), "[::1]:9100");
    EXPECT_EQ(endereco_impressora("[::1]:9200"), "[::1]:9200");
    // With port 9100 of this computer free, a destination without a port reaches it there.
    std::optional<EscutaImpressora> porta_9100;
    try {
        porta_9100.emplace(kPortaImpressora);
    } catch (const std::exception&) {
        GTEST_SKIP() << "a porta 9100 está ocupada neste computador";
    }
    enviar_para_impressora(config("rede", "127.0.0.1"), "na 9100");
    EXPECT_EQ(porta_9100->trabalhos(1), std::vector<std::string>{"na 9100"});
}

// What the shop reads when the printer cannot be reached, in Portuguese with the address: switched off
// (nothing takes the connection), a name that is not found, a printer that never answers the connection.
TEST_F(EntregaTeste, RedeFalhas) {
    const std::string fechada = "127.0.0.1:" + std::to_string(teste::porta_fechada());
    teste::EscutaCheia cheia;
    const std::string muda = "127.0.0.1:" + std::to_string(cheia.porta());
    const struct {
        std::string destino;
        std::string erro;
    } casos[] = {
        {fechada, "Sem resposta da impressora em " + fechada + ": ligação recusada"},
        {"talao.vormali-teste",
         "Endereço de impressora inválido (talao.vormali-teste:9100): o nome não foi encontrado"},
        {muda, "Sem resposta da impressora em " + muda + ": o tempo de espera esgotou-se"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(erro_de(config("rede", c.destino), "x"), c.erro) << c.destino;
    const std::string e = erro_de(config("rede", "127.0.0.1:abc"), "x");
    EXPECT_EQ(e.rfind("Endereço de impressora inválido (127.0.0.1:abc): ", 0), 0u) << e;
}

// A printer that takes the connection and then reads nothing: the send time-out (5 s) ends the job.
TEST_F(EntregaTeste, RedeImpressoraQueNaoLe) {
    int escuta = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(escuta, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(escuta, 4), 0);
    socklen_t n = sizeof a;
    ::getsockname(escuta, reinterpret_cast<sockaddr*>(&a), &n);
    const std::string destino = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    // The connection waits in the accept queue; nothing ever reads it.
    EXPECT_EQ(erro_de(config("rede", destino), trabalho(32 << 20)),
              "Falha a enviar para " + destino + ": o tempo de espera esgotou-se");
    ::close(escuta);
}

TEST_F(EntregaTeste, FilaCorreLpComOVectorDeArgumentos) {
    FilaSubstituta fila;
    const std::string job = trabalho(200000);
    enviar_para_impressora(config("fila", "Caixa_1"), job);
    EXPECT_EQ(fila.argumentos(), "-d\nCaixa_1\n-o\nraw\n");
    EXPECT_TRUE(fila.entrada() == job);
    // A queue name that looks like an option, or holds shell characters, stays one argument after "-d".
    enviar_para_impressora(config("qualquer", "-h; touch /tmp/x $(id) *"), "y");
    EXPECT_EQ(fila.argumentos(), "-d\n-h; touch /tmp/x $(id) *\n-o\nraw\n");
    EXPECT_EQ(fila.entrada(), "y");
    // "Rede" or "rede " is not the network route.
    enviar_para_impressora(config("Rede", "10.0.0.5"), "z");
    EXPECT_EQ(fila.argumentos(), "-d\n10.0.0.5\n-o\nraw\n");
}

TEST_F(EntregaTeste, FilaRecusaComMensagem) {
    FilaSubstituta fila("recusar", "  lp: Erro \xff na fila  \n");
    EXPECT_EQ(erro_de(config("fila", "X"), "talão"), "A fila «X» recusou o talão. lp: Erro \uFFFD na fila");
    EXPECT_EQ(fila.entrada(), "talão");
    FilaSubstituta calada("recusar", "");
    EXPECT_EQ(erro_de(config("fila", "X"), "talão"), "A fila «X» recusou o talão. ");
}

TEST_F(EntregaTeste, FilaQueSaiSemLer) {
    FilaSubstituta fila("sair");
    // Larger than the pipe: the write can only end when the child is gone.
    EXPECT_EQ(erro_de(config("fila", "X"), trabalho(4 << 20)),
              "Falha a enviar o talão: o outro lado fechou a ligação");
    EXPECT_EQ(fila.argumentos(), "-d\nX\n-o\nraw\n");
}

TEST_F(EntregaTeste, SemLp) {
    FilaSubstituta fila("aceitar", "", "", /*com_lp=*/false);
    EXPECT_EQ(erro_de(config("fila", "X"), "x"),
              "Não foi possível executar o «lp»: o ficheiro ou a pasta não existe");
}

}  // namespace
}  // namespace vormali
