// The network settings methods on one station: the role and key rules, the port, the server opened through
// the start-up's entry point (played here, so that no test takes the real default port) and the notice when
// it stays open, the state a user without the settings right sees, and the refusals that need no network.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/ganchos.hpp"
#include "rede/rede_json.hpp"
#include "services/rede/metodos.hpp"
#include "shell/arranque.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

struct Estacao {
    teste::Instalacao inst;
    std::vector<Config> aberturas;  // the settings each opening of the server saw
    Estacao() {
        teste::entrar(e(), teste::sessao_administrador());
        guardar_estado_rede(e());  // as the program's start-up does
        ganchos(e()).abrir_servidor_rede = [this](Estado& e) {
            aberturas.push_back(config_rede_actual(e));
            definir_porta_servida(e, config_rede_actual(e).porta);
        };
    }
    Estado& e() { return inst.estado(); }
    std::string ficheiro() { return teste::ler_ficheiro(inst.pasta() / kFicheiroRede); }
};

// Another program listening on a port, on every IPv4 address.
class PortaDeOutroPrograma {
  public:
    explicit PortaDeOutroPrograma(uint16_t porta) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(porta);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0)
            ADD_FAILURE() << "a porta " << porta << " não ficou tomada";
    }
    ~PortaDeOutroPrograma() { fechar(); }
    void fechar() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

}  // namespace

TEST(RedeMetodos, ServidorEDepoisLocal) {
    Estacao s;
    EXPECT_EQ(erro_de(s.e(), "rede.guardar", {{"modo", "Servidor"}, {"chave", "chave-com-12"}}),
              "Modo de rede inválido.");

    json r = chamar(s.e(), "rede.guardar", {{"modo", "servidor"}, {"porta", 0}, {"chave", " chave-com-12 "}});
    EXPECT_EQ(r["aviso"], nullptr);
    const json& estado = r["estado"];
    EXPECT_EQ(estado["modo"], "servidor");
    EXPECT_EQ(estado["porta"], 7799);
    EXPECT_EQ(estado["servidor_activo"], 7799);
    EXPECT_EQ(estado["protocolo"], 2);
    EXPECT_EQ(estado["chave"], "chave-com-12");
    EXPECT_EQ(estado["chave_curta"], false);
    EXPECT_EQ(estado["web"], true);
    EXPECT_EQ(estado["ligados"], json::array());
    EXPECT_EQ(estado["posto"]["id"], 1);
    ASSERT_EQ(s.aberturas.size(), 1u);
    EXPECT_EQ(s.aberturas[0].porta, 7799);
    EXPECT_EQ(ler_texto_rede(s.ficheiro()).config, config_rede_actual(s.e()));

    // Back to stand-alone: the server stays open until the next start, and says so.
    r = chamar(s.e(), "rede.guardar", {{"modo", "local"}, {"web", false}});
    EXPECT_EQ(r["aviso"], "O servidor continua aberto até fechar e reabrir a aplicação.");
    EXPECT_EQ(r["estado"]["servidor_activo"], 7799);
    EXPECT_EQ(r["estado"]["chave"], "");  // no key rule for "local": the empty key is saved
    EXPECT_EQ(r["estado"]["chave_curta"], false);
    EXPECT_EQ(r["estado"]["web"], false);
    EXPECT_EQ(s.aberturas.size(), 1u);
}

// "servidor" on a port another program holds: the server does not open, the error says why, and the station
// keeps the settings it had, in memory and in its file (it is not a server on that port, now nor at the next
// start). Once the port is free, the same choice opens the server and is saved.
TEST(RedeMetodos, PortaOcupadaMantemADefinicaoAnterior) {
    Estacao s;
    ganchos(s.e()).abrir_servidor_rede = ganchos_do_programa().abrir_servidor_rede;
    chamar(s.e(), "rede.guardar", {{"modo", "local"}, {"porta", 8080}});
    const std::string ficheiro = s.ficheiro();
    const Config antes = config_rede_actual(s.e());

    const uint16_t porta = teste::portas_livres();
    PortaDeOutroPrograma outro(porta);
    const json pedido = {{"modo", "servidor"}, {"porta", porta}, {"chave", "chave-com-12"}};
    EXPECT_EQ(erro_de(s.e(), "rede.guardar", pedido),
              "Não foi possível abrir a porta " + std::to_string(porta) +
                  ": a porta já está a ser usada por outro programa. Escolha outra porta ou autorize a "
                  "aplicação na firewall.");
    EXPECT_EQ(s.ficheiro(), ficheiro);
    EXPECT_EQ(config_rede_actual(s.e()), antes);
    const json estado = chamar(s.e(), "rede.estado");
    EXPECT_EQ(estado["modo"], "local");
    EXPECT_EQ(estado["porta"], 8080);
    EXPECT_EQ(estado["servidor_activo"], nullptr);

    outro.fechar();
    const json r = chamar(s.e(), "rede.guardar", pedido);
    EXPECT_EQ(r["aviso"], nullptr);
    EXPECT_EQ(r["estado"]["modo"], "servidor");
    EXPECT_EQ(r["estado"]["servidor_activo"], porta);
    const Config guardada = ler_texto_rede(s.ficheiro()).config;
    EXPECT_EQ(guardada, config_rede_actual(s.e()));
    EXPECT_EQ(guardada.porta, porta);
    EXPECT_FALSE(guardada.sal.empty());  // the salt the server made is saved with the rest
}

// A new key needs 12 characters (not bytes); the key already saved still works from 6, so that the stations
// of a shop keep talking until it is changed.
TEST(RedeMetodos, RegraDaChave) {
    Estacao s;
    const std::string curta =
        "A chave de rede tem de ter pelo menos 12 caracteres e ser igual em todos os postos. Use «Gerar "
        "chave».";
    struct Caso {
        const char* modo;
        const char* chave;
        bool aceite;
    };
    const Caso casos[] = {
        {"servidor", "abcdefghijk", false},  // 11
        {"servidor", "", false},             // an empty field never keeps the saved key
        {"servidor", "abcdefghijkl", true},  // 12
        {"servidor", "áéíóúçãõâêôà", true},  // 12 accented letters, 24 bytes
        {"servidor", "áéíóúçãõâêô", false},  // 11 of them, 22 bytes
    };
    for (const Caso& c : casos) {
        json params = {{"modo", c.modo}, {"chave", c.chave}};
        if (c.aceite)
            EXPECT_EQ(chamar(s.e(), "rede.guardar", params)["estado"]["chave"], c.chave);
        else
            EXPECT_EQ(erro_de(s.e(), "rede.guardar", params), curta) << c.chave;
    }

    // A short key saved before the rule: kept unchanged it is accepted and reported short.
    Config antiga = config_rede_actual(s.e());
    antiga.chave = "seis66";
    definir_config_rede(s.e(), antiga);
    EXPECT_EQ(
        chamar(s.e(), "rede.guardar", {{"modo", "servidor"}, {"chave", "seis66"}})["estado"]["chave_curta"],
        true);
    antiga.chave = "cinco";
    definir_config_rede(s.e(), antiga);
    EXPECT_EQ(erro_de(s.e(), "rede.guardar", {{"modo", "servidor"}, {"chave", "cinco"}}), curta);

    // Without the settings right the key is hidden, but its shortness is not.
    teste::entrar(s.e(), teste::sessao_teste({"pos.vender"}));
    json estado = chamar(s.e(), "rede.estado");
    EXPECT_EQ(estado["chave"], "");
    EXPECT_EQ(estado["chave_curta"], true);
    EXPECT_EQ(erro_de(s.e(), "rede.guardar", {{"modo", "local"}}), "Sem permissão para esta operação.");
    teste::sair(s.e());
    for (const char* m : {"rede.estado", "rede.testar"})
        EXPECT_EQ(erro_de(s.e(), m), "Sessão inválida. Inicie sessão novamente.") << m;
}

TEST(RedeMetodos, PortaEBrowsers) {
    Estacao s;
    EXPECT_EQ(chamar(s.e(), "rede.guardar", {{"modo", "local"}, {"porta", 8080}})["estado"]["porta"], 8080);
    EXPECT_EQ(chamar(s.e(), "rede.guardar", {{"modo", "local"}})["estado"]["porta"], 7799);
    EXPECT_EQ(erro_de(s.e(), "rede.guardar", {{"modo", "local"}, {"porta", 70000}}),
              "Parâmetros inválidos: invalid value: integer `70000`, expected u16");
    EXPECT_EQ(erro_de(s.e(), "rede.guardar", {{"porta", 1}}), "Parâmetros inválidos: missing field `modo`");
    chamar(s.e(), "rede.guardar", {{"modo", "local"}, {"web", false}});
    EXPECT_EQ(chamar(s.e(), "rede.guardar", {{"modo", "local"}, {"web", nullptr}})["estado"]["web"], false);
}

// The station server keeps clear of the integration API: neither its port nor its tunnel's entrance (the
// port plus two) may be the API's port or the API's tunnel entrance, while the API runs or its settings make
// it active. Nothing is saved when refused.
TEST(RedeMetodos, PortaDaApiRecusada) {
    Estacao s;
    s.inst.pool().executar(
        "INSERT INTO config (chave, valor) VALUES ('api.ativo', '1'), ('api.porta', '7900') "
        "ON CONFLICT(chave) DO UPDATE SET valor = excluded.valor");
    chamar(s.e(), "rede.guardar", {{"modo", "local"}, {"porta", 8080}});
    const std::string ficheiro = s.ficheiro();
    for (int porta : {7900, 7898, 7902}) {
        EXPECT_EQ(erro_de(s.e(), "rede.guardar",
                          {{"modo", "servidor"}, {"porta", porta}, {"chave", "chave-com-12"}}),
                  "A porta " + std::to_string(porta) +
                      " é a da API. Escolha outra para os postos em rede (ex.: 7799).")
            << porta;
        EXPECT_EQ(s.ficheiro(), ficheiro);
    }
    EXPECT_TRUE(s.aberturas.empty());
    // Next to it, and the same port for a station that serves nothing, are accepted.
    EXPECT_EQ(chamar(s.e(), "rede.guardar", {{"modo", "local"}, {"porta", 7900}})["estado"]["porta"], 7900);
    EXPECT_EQ(
        chamar(
            s.e(), "rede.guardar",
            {{"modo", "servidor"}, {"porta", 7901}, {"chave", "chave-com-12"}})["estado"]["servidor_activo"],
        7901);

    // With the API switched off its port is free.
    Estacao outra;
    chamar(outra.e(), "rede.guardar", {{"modo", "servidor"}, {"porta", 7800}, {"chave", "chave-com-12"}});
    ASSERT_EQ(outra.aberturas.size(), 1u);
    EXPECT_EQ(outra.aberturas[0].porta, 7800);
}

// The server opens only for the state the start-up stored as the program's; another one is told to reopen.
TEST(RedeMetodos, SemOEstadoDoArranqueNaoAbre) {
    Estacao s;
    teste::Instalacao outra;
    guardar_estado_rede(outra.estado());
    json r = chamar(s.e(), "rede.guardar", {{"modo", "servidor"}, {"chave", "chave-com-12"}});
    EXPECT_EQ(r["aviso"], "Feche e reabra a aplicação para abrir o servidor.");
    EXPECT_EQ(r["estado"]["modo"], "servidor");
    EXPECT_EQ(r["estado"]["servidor_activo"], nullptr);
    EXPECT_TRUE(s.aberturas.empty());
    EXPECT_EQ(ler_texto_rede(s.ficheiro()).config.modo, "servidor");
}

// A client role is saved only after its server answered: unreachable, nothing changes on disk or in memory.
TEST(RedeMetodos, ClienteSemServidor) {
    Estacao s;
    chamar(s.e(), "rede.guardar", {{"modo", "local"}, {"porta", 8080}});
    const std::string ficheiro = s.ficheiro();
    const Config antes = config_rede_actual(s.e());
    EXPECT_EQ(
        erro_de(s.e(), "rede.guardar", {{"modo", "cliente"}, {"chave", "chave-com-12"}, {"servidor", "  "}}),
        "Indique o endereço do servidor (ex.: 192.168.1.10).");
    const std::string porta = std::to_string(teste::porta_fechada());
    EXPECT_EQ(erro_de(s.e(), "rede.guardar",
                      {{"modo", "cliente"}, {"chave", "chave-com-12"}, {"servidor", "127.0.0.1:" + porta}}),
              "Sem ligação ao servidor 127.0.0.1:" + porta + ": ligação recusada");
    EXPECT_EQ(s.ficheiro(), ficheiro);
    EXPECT_EQ(config_rede_actual(s.e()), antes);
    EXPECT_EQ(erro_de(s.e(), "rede.testar"), "Esta máquina não está configurada como posto cliente.");
}
