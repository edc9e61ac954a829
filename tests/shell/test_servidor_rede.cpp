// The station server seen from outside: raw HTTP from a test client on loopback, every reply of the station
// protocol with its status and text, the tunnel's entrance, the connection limit and a bounded load.
#include "apoio/caminhos.hpp"
#include "shell/servidor_rede.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "api/apoio_chaves.hpp"
#include "api/cliente_api.hpp"
#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "core/relogio.hpp"
#include "metodos/tabela.hpp"
#include "rede/desfechos.hpp"
#include "rede/protocolo.hpp"
#include "rede/rede_json.hpp"
#include "rede/registo_sessoes.hpp"
#include "services/auth/apoio_auth.hpp"
#include "shell/chamada_rede.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;

namespace {

// The server runs until the process ends, each connection on a thread of its own: before the test program
// ends (and the leak check looks at what is still allocated), every connection thread must have finished.
class FiosDeLigacaoTerminados : public ::testing::Environment {
  public:
    void TearDown() override { EXPECT_TRUE(esperar_fios_ligacao_rede(std::chrono::seconds(30))); }
};
const auto* const kFiosTerminados = ::testing::AddGlobalTestEnvironment(new FiosDeLigacaoTerminados);

constexpr const char* kChave = "chave-da-loja-1";

// One server per test process (a process serves one port for its whole life).
struct Servidor {
    teste::Instalacao inst;
    uint16_t porta = 0;
    Estado& e() { return inst.estado(); }
};

Servidor* g_servidor = nullptr;

// Before the test program ends (and the leak check looks), the server goes with its installation: stopped,
// its connections and then its threads ended (with what OpenSSL kept for them).
class ServidorParado : public ::testing::Environment {
  public:
    void TearDown() override {
        delete g_servidor;
        g_servidor = nullptr;
    }
};
const auto* const kParado = ::testing::AddGlobalTestEnvironment(new ServidorParado);

Servidor& servidor() {
    static Servidor* s = [] {
        auto* novo = new Servidor;
        g_servidor = novo;
        Config c;
        c.modo = "servidor";
        c.porta = teste::portas_livres();
        c.chave = std::string("  ") + kChave + " ";
        novo->porta = abrir_servidor_rede(novo->e(), c);
        return novo;
    }();
    return *s;
}

int ligar(uint16_t porta) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval t{60, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// A socket connected to the port from a loopback address of its own (`origem`, as "127.0.0.21"): another
// host, as the server counts them. -1 when it cannot connect.
int ligar_de(const char* origem, uint16_t porta) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval t{60, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, origem, &local.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void enviar(int s, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::string ler_tudo(int s) {
    std::string r;
    char b[8192];
    for (;;) {
        ssize_t n = ::recv(s, b, sizeof b, 0);
        if (n <= 0) break;
        r.append(b, static_cast<size_t>(n));
    }
    return r;
}

struct RespostaHttp {
    std::string bruta;
    int status = 0;
    std::string cabeca;  // status line and headers, each line ending in CR LF
    std::string corpo;
    json j() const { return json::parse(corpo); }
    std::optional<std::string> cabecalho(std::string nome) const {
        auto p = cabeca.find("\r\n" + nome + ": ");
        if (p == std::string::npos) return std::nullopt;
        p += nome.size() + 4;
        return cabeca.substr(p, cabeca.find("\r\n", p) - p);
    }
};

RespostaHttp analisar(std::string bruta) {
    RespostaHttp r;
    r.bruta = std::move(bruta);
    auto fim = r.bruta.find("\r\n\r\n");
    if (fim == std::string::npos) return r;
    r.cabeca = r.bruta.substr(0, fim + 2);
    r.corpo = r.bruta.substr(fim + 4);
    if (r.cabeca.size() > 12) r.status = std::stoi(r.cabeca.substr(9, 3));
    return r;
}

// Sends the bytes (then closes the sending side when asked) and reads the reply to its end; from `origem`
// (a loopback address of its own) when given.
RespostaHttp trocar(std::string_view bytes, uint16_t porta = 0, bool fechar_envio = false,
                    const char* origem = nullptr) {
    if (porta == 0) porta = servidor().porta;
    int s = origem ? ligar_de(origem, porta) : ligar(porta);
    EXPECT_GE(s, 0);
    enviar(s, bytes);
    if (fechar_envio) ::shutdown(s, SHUT_WR);
    auto r = analisar(ler_tudo(s));
    ::close(s);
    return r;
}

std::string post(const std::string& corpo, const std::string& extra = "") {
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(corpo.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" + corpo;
}

Bytes chave_actual() {
    Config c = config_rede_actual(servidor().e());
    return derivar_chave_rede(servidor().e(), c.chave, c.sal);
}

Pedido pedido(std::string metodo, json params = nullptr, std::string token = "token-de-teste-1") {
    Pedido p;
    p.token = std::move(token);
    p.metodo = std::move(metodo);
    p.params = std::move(params);
    p.t = agora_ms();
    p.id = novo_id_pedido();
    p.descricao_posto = "Posto#1";
    return p;
}

struct Chamada {
    RespostaHttp http;
    json resposta;  // the opened reply, or the plain body
};

Chamada enviar_texto(const std::string& claro, const Bytes& chave, const std::string& extra = "",
                     uint16_t porta = 0, const char* origem = nullptr) {
    Chamada c;
    c.http = trocar(post(selar_envelope(chave, rotulo_pedido, claro).dump(), extra), porta, false, origem);
    json corpo = c.http.j();
    if (corpo.contains("c")) {
        auto claro_resposta = abrir_envelope(chave, rotulo_resposta, corpo);
        EXPECT_TRUE(claro_resposta);
        c.resposta = json::parse(claro_resposta.value_or("null"));
    } else {
        c.resposta = corpo;
    }
    return c;
}

Chamada chamar(const Pedido& p, const std::string& extra = "", uint16_t porta = 0,
               const char* origem = nullptr) {
    return enviar_texto(texto_pedido(p), chave_actual(), extra, porta, origem);
}

std::string cabeca_json(size_t n, const char* status = "200 OK") {
    return std::string("HTTP/1.1 ") + status +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(n) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
}

}  // namespace

TEST(ServidorRede, DocumentoDeInformacao) {
    Servidor& s = servidor();
    const Config c = config_rede_actual(s.e());
    ASSERT_EQ(c.sal.size(), 24u);
    EXPECT_TRUE(base64_decodificar_estrito(c.sal));
    EXPECT_EQ(ler_rede_json(s.e().pasta_dados).sal, c.sal);  // saved
    const std::string corpo =
        R"({"ok":true,"app":"sardup","versao":")" VORMALI_VERSAO R"(","protocolo":2,"sal":")" + c.sal +
        R"(","web":true,"so_no_servidor":)" + json(metodos_recusados_no_navegador()).dump() + "}";
    for (const char* pedido :
         {"GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n", "get /rede/info?x=1 HTTP/1.1\r\nHost: x\r\n\r\n",
          "HEAD /rede/info HTTP/1.1\r\nHost: x\r\n\r\n",
          "GET / HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n"}) {
        RespostaHttp r = trocar(pedido);
        EXPECT_EQ(r.cabeca, cabeca_json(corpo.size())) << pedido;
        EXPECT_EQ(json::parse(r.corpo), json::parse(corpo)) << pedido;
    }
    // The key never travels, nor anything a stranger could derive it from without the key itself.
    EXPECT_EQ(trocar("GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n").bruta.find(kChave), std::string::npos);

    // Opening again on the same port gives the port; another port is refused while this one serves.
    Config outra = c;
    EXPECT_EQ(abrir_servidor_rede(s.e(), outra), s.porta);
    outra.porta = static_cast<uint16_t>(s.porta + 1);
    EXPECT_EQ(teste::texto_erro([&] { abrir_servidor_rede(s.e(), outra); }),
              "O servidor já está a servir na porta " + std::to_string(s.porta) +
                  ". Feche e reabra a aplicação para mudar de porta.");
    outra.chave = " 12345 ";
    EXPECT_EQ(teste::texto_erro([&] { abrir_servidor_rede(s.e(), outra); }),
              "Defina uma chave de rede com pelo menos 6 caracteres antes de abrir o servidor.");

    // The served port is this installation's: another one in the same process serves nothing.
    EXPECT_EQ(porta_servida(s.e()), s.porta);
    teste::Instalacao vizinha;
    EXPECT_EQ(porta_servida(vizinha.estado()), 0);
}

TEST(ServidorRede, RespostasSimples) {
    servidor();
    const std::string grande(70000, 'a');
    const std::string envelope_antigo = R"({"chave":"x","n":"ZGVmZ2hpamtsbW5v","c":""})";
    struct Caso {
        std::string nome;
        std::string pedido;
        int status;
        std::string erro;  // the start of "erro"
        bool fechar_envio = false;
    };
    const std::vector<Caso> casos = {
        {"cabeçalho sem fim", "GET / HTTP/1.1\r\nHost: x\r\nX: " + grande, 400,
         "Cabeçalho demasiado grande."},
        {"ligação fechada a meio do cabeçalho", "GET / HTTP/1.1\r\nHost:", 400, "Pedido vazio.", true},
        {"nada", "", 400, "Pedido vazio.", true},
        {"corpo demasiado grande", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 33554433\r\n\r\n", 400,
         "Pedido demasiado grande."},
        // A body the peer's close cut short is refused, never run; a length that is not a number is refused.
        {"corpo mais curto que o anunciado",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n{\"n\":", 400,
         "Leitura interrompida: a ligação fechou antes do fim do pedido", true},
        {"Content-Length que não é número",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n{\"chave\":1}", 400,
         "Pedido inválido: Content-Length inválido."},
        {"linhas acabadas só em LF", "GET /rede/info HTTP/1.1\nHost: x\n\n", 400, "Pedido inválido."},
        {"PUT", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 400, "Pedido inválido."},
        {"POST /rede/info", "POST /rede/info HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 400,
         "Pedido inválido."},
        {"corpo que não é JSON", post("{x"), 400, "Pedido inválido: o pedido não é JSON válido"},
        {"protocolo antigo", post(envelope_antigo), 400,
         "Este posto tem uma versão antiga do Vormali. Actualize-o para a versão " VORMALI_VERSAO
         " (a do servidor) para voltar a trabalhar em rede."},
        {"chave errada",
         post(selar_envelope(
                  derivar_chave_rede(servidor().e(), "outra-chave", config_rede_actual(servidor().e()).sal),
                  rotulo_pedido, texto_pedido(pedido("auth.sessao")))
                  .dump()),
         401, "Chave de rede inválida."},
        {"envelope com nonce de 16 bytes",
         post(R"({"n":"AAAAAAAAAAAAAAAAAAAAAA==","c":"AAAAAAAAAAAAAAAAAAAAAA=="})"), 401,
         "Chave de rede inválida."},
    };
    for (const auto& c : casos) {
        RespostaHttp r = trocar(c.pedido, 0, c.fechar_envio);
        ASSERT_FALSE(r.corpo.empty()) << c.nome;
        const char* linha = c.status == 401 ? "401 Unauthorized" : "400 Bad Request";
        EXPECT_EQ(r.cabeca, cabeca_json(r.corpo.size(), linha)) << c.nome;
        json j = r.j();
        EXPECT_EQ(j["ok"], false) << c.nome;
        EXPECT_TRUE(j["erro"].get<std::string>().starts_with(c.erro)) << c.nome << ": " << j["erro"];
        EXPECT_EQ(r.bruta.find(kChave), std::string::npos) << c.nome;
    }
}

TEST(ServidorRede, CabecalhoDeExactamente65536BytesELido) {
    servidor();
    std::string cabeca = "GET /rede/info HTTP/1.1\r\nHost: x\r\nX: ";
    const std::string fim = "\r\n\r\n";
    cabeca += std::string(65536 - cabeca.size() - fim.size(), 'a') + fim;
    ASSERT_EQ(cabeca.size(), 65536u);
    EXPECT_EQ(trocar(cabeca).status, 200);
    cabeca.insert(30, "a");
    EXPECT_EQ(trocar(cabeca).j()["erro"], "Cabeçalho demasiado grande.");
    // The body does not count: a large call sent in one piece with its head is served.
    Pedido p = pedido("auth.sessao", {{"texto", std::string(200000, 'x')}});
    EXPECT_EQ(chamar(p).resposta["ok"], true);
}

TEST(ServidorRede, RespostasSeladas) {
    servidor();
    const Bytes chave = chave_actual();

    // A plaintext that is not a Pedido: sealed, without id.
    Chamada vazio = enviar_texto("", chave);
    EXPECT_EQ(vazio.http.status, 200);
    EXPECT_EQ(vazio.resposta["ok"], false);
    EXPECT_TRUE(vazio.resposta["erro"].get<std::string>().starts_with("Pedido inválido: "));
    EXPECT_FALSE(vazio.resposta.contains("id"));
    Pedido sem_t = pedido("auth.sessao");
    json sem_t_json = json::parse(texto_pedido(sem_t));
    sem_t_json.erase("t");
    EXPECT_EQ(enviar_texto(sem_t_json.dump(), chave).resposta["erro"], "Pedido inválido: missing field `t`");

    // The method ran.
    Pedido p = pedido("auth.sessao");
    Chamada r = chamar(p);
    EXPECT_EQ(r.http.status, 200);
    EXPECT_EQ(r.http.cabeca, cabeca_json(r.http.corpo.size()));
    EXPECT_EQ(r.resposta, (json{{"ok", true}, {"dados", nullptr}, {"id", p.id}}));
    EXPECT_EQ(chamar(pedido("nada.disto")).resposta["erro"], "Método desconhecido: nada.disto");

    // The same envelope twice: the second is a replay. A new id with the same content runs.
    const std::string envelope = post(selar_envelope(chave, rotulo_pedido, texto_pedido(p)).dump());
    json repetido = json::parse(*abrir_envelope(chave, rotulo_resposta, trocar(envelope).j()));
    EXPECT_EQ(repetido, (json{{"ok", false}, {"erro", "Pedido repetido recusado."}, {"id", p.id}}));
    p.id = novo_id_pedido();
    EXPECT_EQ(chamar(p).resposta["ok"], true);

    // Clock: 900000 ms either way pass, 900001 ms is refused in whole minutes.
    const int64_t agora = 1'900'000'000'000;
    definir_relogio(
        [agora] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(agora)); });
    for (int64_t desvio : {900000, -900000}) {
        Pedido q = pedido("auth.sessao");
        q.t = agora + desvio;
        EXPECT_EQ(chamar(q).resposta["ok"], true) << desvio;
    }
    for (int64_t desvio : {900001, -900001}) {
        Pedido q = pedido("auth.sessao");
        q.t = agora + desvio;
        EXPECT_EQ(
            chamar(q).resposta,
            (json{{"ok", false},
                  {"erro",
                   "O relógio deste posto difere do servidor em 15 minutos. Acerte a data e a hora (nos dois "
                   "computadores) e tente de novo."},
                  {"id", q.id}}));
    }
    definir_relogio(nullptr);

    // Methods of this computer only.
    for (const char* m : {"rede.estado", "sistema.exportar", "sistema.exportarBinario",
                          "internet.diagnostico", "web.estado", "atualizacao.verificar", "partilha.abrir"})
        EXPECT_EQ(
            chamar(pedido(m)).resposta["erro"],
            "Esta função só se usa no próprio computador (na aplicação Vormali instalada), não a partir de "
            "outro posto.")
            << m;
    EXPECT_EQ(chamar(pedido("ficheiros.descarregar", {{"ficheiro", "/etc/hostname"}})).resposta["erro"],
              "Ficheiro indisponível: gere-o de novo neste posto.");
}

// A key saved after the server opened (as "rede.guardar" does) works from the next request on.
TEST(ServidorRede, ChaveDasConfiguracoesActuais) {
    Servidor& s = servidor();
    const Config antes = config_rede_actual(s.e());
    Config nova = antes;
    nova.chave = "chave-nova-guardada";
    guardar_rede_json(s.e().pasta_dados, nova);
    definir_config_rede(s.e(), nova);
    EXPECT_EQ(chamar(pedido("auth.sessao")).resposta["ok"], true);
    EXPECT_EQ(
        enviar_texto(texto_pedido(pedido("auth.sessao")), derivar_chave_rede(s.e(), antes.chave, antes.sal))
            .http.status,
        401);
    // The information document gives the salt of the same settings.
    EXPECT_EQ(trocar("GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n").j()["sal"], nova.sal);
    guardar_rede_json(s.e().pasta_dados, antes);
    definir_config_rede(s.e(), antes);
}

// Seen ids do not survive a restart: a request stamped before the server opened could be a replay. Refused
// before anything is done, the same request with a new stamp runs.
TEST(ServidorRede, PedidoAnteriorAoArranque) {
    Servidor& s = servidor();
    definir_arranque_servidor(s.e(), agora_ms());
    Pedido p = pedido("auth.sessao");
    p.t = agora_ms() - 2000;
    EXPECT_EQ(
        chamar(p).resposta,
        (json{{"ok", false},
              {"erro",
               "O servidor acabou de reiniciar e não fez este pedido. Tente de novo dentro de momentos; "
               "se esta mensagem voltar, acerte a data e a hora deste posto."},
              {"id", p.id}}));
    p.t = agora_ms();
    EXPECT_EQ(chamar(p).resposta["ok"], true);
}

// A request made the moment the server's port opens (its stamp taken once the port accepts it) is never
// taken for one made before the server started.
TEST(ServidorRede, PedidoNoMomentoEmQueAPortaAbre) {
    teste::Instalacao inst;
    Config c;
    c.modo = "servidor";
    c.porta = teste::portas_livres();
    c.chave = kChave;
    c.sal = "c2FsLWRlLXVtLWFycmFucXVl";
    const Bytes chave = derivar_chave_rede_sem_cache(kChave, c.sal);
    auto primeira = std::async(std::launch::async, [&]() -> json {
        for (const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < limite;) {
            const int f = ligar(c.porta);
            if (f < 0) continue;
            const Pedido p = pedido("auth.sessao");
            enviar(f, post(selar_envelope(chave, rotulo_pedido, texto_pedido(p)).dump()));
            const RespostaHttp r = analisar(ler_tudo(f));
            ::close(f);
            return json::parse(abrir_envelope(chave, rotulo_resposta, r.j()).value_or("null"));
        }
        return nullptr;
    });
    EXPECT_EQ(abrir_servidor_rede(inst.estado(), c), c.porta);
    const json r = primeira.get();
    EXPECT_EQ(r["ok"], true) << r.dump();
}

// A request is carried out at most once under its id. Sent again with a new stamp (its reply lost), it is
// answered from the record its call left with its change, in its transaction, the reply kept enciphered; the
// same envelope, an older copy, and the id from another device or with another method are refused. A call
// that only reads leaves no record and runs again; neither does a call whose COMMIT fails, and its request
// sent again is carried out then.
TEST(ServidorRede, PedidoFeitoUmaSoVezSobOSeuId) {
    Servidor& s = servidor();
    const std::string token = "tok-uma-vez";
    auto entrada = registo_sessoes(s.e()).registar_chamada(token, ChamadaAparelho{});
    {
        std::lock_guard l(entrada.sessao->m);
        entrada.sessao->sessao = teste::sessao_administrador();
    }
    Pool& pool = s.inst.pool();
    auto clientes = [&](const char* nome) {
        return pool.valor<int64_t>("SELECT COUNT(*) FROM entidades WHERE nome = ?", std::string(nome));
    };
    auto registo = [&](const Pedido& p) {
        // The reply is kept enciphered: its text is nowhere in the record.
        return pool.linha(
            "SELECT aparelho, metodo, typeof(desfecho) AS forma, instr(desfecho, CAST('Cliente' AS BLOB)) AS "
            "claro FROM pedidos_rede WHERE id = ?",
            p.id);
    };

    Pedido p = pedido("entidades.guardar", {{"nome", "Cliente de uma vez"}}, token);
    const json primeira = chamar(p).resposta;
    ASSERT_EQ(primeira["ok"], true) << primeira.dump();
    Pedido de_novo = p;
    de_novo.t += 1;
    EXPECT_EQ(chamar(de_novo).resposta, primeira);
    EXPECT_EQ(clientes("Cliente de uma vez"), 1);
    const auto linha = registo(p);
    ASSERT_TRUE(linha);
    EXPECT_EQ((*linha)["aparelho"], id_publico_sessao(token));
    EXPECT_EQ((*linha)["metodo"], "entidades.guardar");
    EXPECT_EQ((*linha)["forma"], "blob");
    EXPECT_EQ((*linha)["claro"], 0);

    Pedido de_outro = p;
    de_outro.token = "tok-de-outro";
    de_outro.t += 2;
    Pedido outro_metodo = p;
    outro_metodo.metodo = "entidades.listar";
    outro_metodo.t += 3;
    const std::pair<const char*, Pedido> recusados[] = {{"o mesmo envelope", de_novo},
                                                        {"uma cópia mais antiga", p},
                                                        {"outro aparelho", de_outro},
                                                        {"outro método", outro_metodo}};
    for (const auto& [nome, q] : recusados)
        EXPECT_EQ(chamar(q).resposta,
                  (json{{"ok", false}, {"erro", "Pedido repetido recusado."}, {"id", p.id}}))
            << nome;
    EXPECT_EQ(clientes("Cliente de uma vez"), 1);

    Pedido leitura = pedido("auth.sessao", nullptr, token);
    const json lida = chamar(leitura).resposta;
    leitura.t += 1;
    EXPECT_EQ(chamar(leitura).resposta, lida);
    EXPECT_FALSE(registo(leitura));

    // Every COMMIT of a transaction that creates this customer fails: the deferred key is checked only there.
    pool.obter()->executar_lote(
        "CREATE TABLE sabotagem_alvo (id INTEGER PRIMARY KEY);"
        "CREATE TABLE sabotagem (alvo INTEGER REFERENCES sabotagem_alvo (id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER sabotar_cliente AFTER INSERT ON entidades WHEN NEW.nome = 'Cliente do commit' "
        "BEGIN INSERT INTO sabotagem VALUES (1); END;");
    Pedido q = pedido("entidades.guardar", {{"nome", "Cliente do commit"}}, token);
    EXPECT_EQ(chamar(q).resposta["erro"], "Erro de base de dados: FOREIGN KEY constraint failed");
    EXPECT_FALSE(registo(q));
    pool.obter()->executar_lote(
        "DROP TRIGGER sabotar_cliente; DROP TABLE sabotagem; DROP TABLE sabotagem_alvo;");
    q.t += 1;
    EXPECT_EQ(chamar(q).resposta["ok"], true);
    EXPECT_EQ(clientes("Cliente do commit"), 1);
    EXPECT_TRUE(registo(q));
}

// What became of a request, asked by the device that made it without carrying the request out: a request
// carried out gives its reply; one never seen is recorded as not made at that moment, so that a late copy of
// it is answered from that record and never carried out; a copy still being answered is waited for. Only the
// device that made the request may ask (its lasting identity when it gives one: a client station started
// again has a new token).
TEST(ServidorRede, DesfechoDeUmPedidoSemOFazer) {
    Servidor& s = servidor();
    const std::string token = "tok-desfecho";
    auto entrada = registo_sessoes(s.e()).registar_chamada(token, ChamadaAparelho{});
    {
        std::lock_guard l(entrada.sessao->m);
        entrada.sessao->sessao = teste::sessao_administrador();
    }
    Pool& pool = s.inst.pool();
    auto clientes = [&](const char* nome) {
        return pool.valor<int64_t>("SELECT COUNT(*) FROM entidades WHERE nome = ?", std::string(nome));
    };
    auto desfecho = [&](const std::string& id, const std::string& quem = "tok-desfecho",
                        std::optional<std::string> aparelho = std::nullopt) {
        Pedido q = pedido("pedidos.desfecho", {{"id", id}, {"metodo", "entidades.guardar"}}, quem);
        q.aparelho = std::move(aparelho);
        return chamar(q).resposta;
    };
    auto dados = [](json r) {
        EXPECT_EQ(r["ok"], true) << r.dump();
        return r["dados"];
    };

    // Carried out: its reply.
    Pedido feito = pedido("entidades.guardar", {{"nome", "Cliente feito"}}, token);
    const json resposta = chamar(feito).resposta;
    ASSERT_EQ(resposta["ok"], true) << resposta.dump();
    EXPECT_EQ(dados(desfecho(feito.id)), (json{{"feito", true}, {"dados", resposta["dados"]}}));

    // Never seen: not made, and a copy that comes later is answered so, also after the question was asked
    // again, and never carried out.
    Pedido tarde = pedido("entidades.guardar", {{"nome", "Cliente tardio"}}, token);
    const json nao_feito = {{"feito", false}, {"erro", "Este pedido não chegou a ser feito."}};
    EXPECT_EQ(dados(desfecho(tarde.id)), nao_feito);
    EXPECT_EQ(dados(desfecho(tarde.id)), nao_feito);
    EXPECT_EQ(chamar(tarde).resposta,
              (json{{"ok", false}, {"erro", "Este pedido não chegou a ser feito."}, {"id", tarde.id}}));
    EXPECT_EQ(clientes("Cliente tardio"), 0);

    // Another device may not ask, nor make a record under another's id; the question needs both texts.
    EXPECT_EQ(desfecho(feito.id, "tok-de-outro")["erro"], "Pedido repetido recusado.");
    for (const json& params : {json(nullptr), json{{"id", feito.id}}, json{{"metodo", "entidades.guardar"}},
                               json{{"id", 5}, {"metodo", "entidades.guardar"}}}) {
        const json r = chamar(pedido("pedidos.desfecho", params, token)).resposta;
        EXPECT_EQ(r["erro"], "Pedido inválido: indique o id e o método do pedido.") << params.dump();
    }

    // A client station names its lasting identity: started again, with a new token, it may still ask.
    const std::string aparelho = "aparelhoduradourodoposto";
    {
        auto antes = registo_sessoes(s.e()).registar_chamada("tok-antes-de-reiniciar", ChamadaAparelho{});
        std::lock_guard l(antes.sessao->m);
        antes.sessao->sessao = teste::sessao_administrador();
    }
    Pedido do_posto = pedido("entidades.guardar", {{"nome", "Cliente do posto"}}, "tok-antes-de-reiniciar");
    do_posto.aparelho = aparelho;
    const json feito_no_posto = chamar(do_posto).resposta;
    ASSERT_EQ(feito_no_posto["ok"], true) << feito_no_posto.dump();
    EXPECT_EQ(dados(desfecho(do_posto.id, "tok-depois-de-reiniciar", aparelho))["feito"], true);
    EXPECT_EQ(desfecho(do_posto.id, "tok-depois-de-reiniciar")["erro"], "Pedido repetido recusado.");
    EXPECT_EQ(clientes("Cliente do posto"), 1);

    // A copy still being answered (it holds the request's turn) is waited for, not said not made.
    const std::string em_curso = novo_id_pedido();
    std::optional<VezPedido> vez = tomar_vez_pedido(s.e(), em_curso, agora_ms(), agora_ms());
    ASSERT_TRUE(vez);
    auto pergunta = std::async(std::launch::async, [&] { return desfecho(em_curso); });
    EXPECT_EQ(pergunta.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    {
        auto tx = iniciar_transacao(pool);
        registar_desfecho(s.e(), tx.conexao(), em_curso, id_publico_sessao(token), "entidades.guardar",
                          {{"ok", true}, {"dados", 7}});
        tx.confirmar();
    }
    vez.reset();
    EXPECT_EQ(dados(pergunta.get()), (json{{"feito", true}, {"dados", 7}}));
}

// A refused sign-in keeps its record of the attempt, and its refusal is recorded with it: the request sent
// again is answered with the same refusal, and the attempt is counted once.
TEST(ServidorRede, EntradaRecusadaContadaUmaVez) {
    Servidor& s = servidor();
    teste::criar_conta(s.inst.pool(), {.login = "rita-uma-vez", .senha = "Certa-2026"});
    Pedido p = pedido("auth.login", {{"login", "rita-uma-vez"}, {"senha", "errada"}}, "tok-rita");
    const json recusa = chamar(p).resposta;
    EXPECT_EQ(recusa["ok"], false);
    p.t += 1;
    EXPECT_EQ(chamar(p).resposta, recusa);
    EXPECT_EQ(s.inst.pool().valor<int64_t>(
                  "SELECT COUNT(*) FROM acessos WHERE login = 'rita-uma-vez' AND evento = 'FALHA'"),
              1);
}

// Ten wrong keys from one address lock it out, the right key included; counted per caller address, which
// through the tunnel is the one the tunnel names.
TEST(ServidorRede, BloqueioPorChaveErrada) {
    servidor();
    const uint16_t tunel = porta_tunel_rede(servidor().porta);
    const Bytes errada =
        derivar_chave_rede(servidor().e(), "chave-errada", config_rede_actual(servidor().e()).sal);
    const std::string de_a = "cf-connecting-ip: 203.0.113.7\r\n";
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(enviar_texto(texto_pedido(pedido("auth.sessao")), errada, de_a, tunel).http.status, 401);
    EXPECT_EQ(chamar(pedido("auth.sessao"), de_a, tunel).resposta["ok"], true);  // nine: still served
    EXPECT_EQ(enviar_texto(texto_pedido(pedido("auth.sessao")), errada, de_a, tunel).http.status, 401);
    Chamada bloqueada = chamar(pedido("auth.sessao"), de_a, tunel);
    EXPECT_EQ(bloqueada.http.status, 429);
    EXPECT_EQ(bloqueada.http.cabeca, cabeca_json(bloqueada.http.corpo.size(), "429 Too Many Requests"));
    EXPECT_EQ(bloqueada.resposta,
              (json{{"ok", false},
                    {"erro",
                     "Demasiadas tentativas com a chave de rede errada a partir deste posto. "
                     "Aguarde 10 minutos."}}));
    // Another Internet caller, and the local network, are not locked out.
    EXPECT_EQ(chamar(pedido("auth.sessao"), "cf-connecting-ip: 203.0.113.8\r\n", tunel).resposta["ok"], true);
    EXPECT_EQ(chamar(pedido("auth.sessao"), de_a).resposta["ok"], true);
}

// The tunnel's header is believed only on the tunnel's entrance; there every caller is from the Internet.
TEST(ServidorRede, EntradaDoTunel) {
    Servidor& s = servidor();
    const uint16_t tunel = porta_tunel_rede(s.porta);
    struct Caso {
        const char* token;
        std::string extra;
        uint16_t porta;
        const char* endereco;
        const char* local;
        bool internet;
    };
    const std::vector<Caso> casos = {
        {"tok-a", "cf-connecting-ip: 198.51.100.4\r\n", s.porta, "127.0.0.1", "Rede da loja", false},
        {"tok-b",
         "cf-connecting-ip: 198.51.100.4\r\ncf-ipcity: Luanda\r\ncf-ipcountry: AO\r\ncf-region: XX\r\n",
         tunel, "198.51.100.4", "Luanda, AO", true},
        {"tok-c", "cf-connecting-ip: 2001:db8::5\r\n", tunel, "2001:db8::5", "Internet", true},
        {"tok-d", "cf-connecting-ip: nao-e-endereco\r\n", tunel, "127.0.0.1", "Internet", true},
        {"tok-e", "", tunel, "127.0.0.1", "Internet", true},
    };
    for (const auto& c : casos) {
        // Signed in directly, so that the registry lists the device with its origin.
        Pedido p = pedido("auth.sessao", nullptr, c.token);
        auto entrada = registo_sessoes(s.e()).registar_chamada(c.token, ChamadaAparelho{});
        {
            std::lock_guard l(entrada.sessao->m);
            Sessao sessao;
            sessao.id = 1;
            sessao.nome = "Ana";
            entrada.sessao->sessao = sessao;
        }
        Chamada r = chamar(p, c.extra, c.porta);
        EXPECT_EQ(r.resposta["dados"]["nome"], "Ana") << c.token;
        bool visto = false;
        for (const auto& sessao : registo_sessoes(s.e()).sessoes_registadas()) {
            if (sessao.id != id_publico_sessao(c.token)) continue;
            visto = true;
            EXPECT_EQ(sessao.endereco, c.endereco) << c.token;
            EXPECT_EQ(sessao.local, c.local) << c.token;
            EXPECT_EQ(sessao.pela_internet, c.internet) << c.token;
        }
        EXPECT_TRUE(visto) << c.token;
    }
}

// A device whose session is tied to a store works only as a station of that store.
TEST(ServidorRede, PostoDeOutraLoja) {
    Servidor& s = servidor();
    s.inst.pool().executar("INSERT OR IGNORE INTO armazens (id, nome) VALUES (2, 'Loja 2')");
    s.inst.pool().executar(
        "INSERT OR IGNORE INTO postos (id, descricao, armazem_id) VALUES (2, 'Caixa 2', 2)");
    const std::string token = "tok-loja-2";
    auto entrada = registo_sessoes(s.e()).registar_chamada(token, ChamadaAparelho{});
    {
        std::lock_guard l(entrada.sessao->m);
        Sessao sessao;
        sessao.id = 1;
        sessao.nome = "Ana";
        sessao.armazem_id = 2;
        entrada.sessao->sessao = sessao;
    }
    auto chamada = [&](const char* metodo, json params, int64_t posto) {
        Pedido p = pedido(metodo, std::move(params), token);
        p.posto.valor = posto;
        return chamar(p).resposta;
    };
    const std::string outra = "O posto «Posto#1» é de outra loja: escolha um posto da sua loja.";
    EXPECT_EQ(chamada("artigos.listar", nullptr, 1)["erro"], outra);
    EXPECT_EQ(chamada("posto.selecionar", {{"id", 1}}, 2)["erro"], outra);
    EXPECT_EQ(chamada("auth.sessao", nullptr, 1)["ok"], true);
    EXPECT_EQ(chamada("posto.obter", nullptr, 1)["ok"], true);
    // Choosing a station of its store, and working as one, pass the check (the method judges the rest).
    EXPECT_NE(chamada("posto.selecionar", {{"id", 2}}, 1)["erro"], outra);
    EXPECT_NE(chamada("artigos.listar", nullptr, 2)["erro"], outra);
}

// Waits (10 s at most) until the server counts `n` open connections.
bool abertas_ate(Estado& e, int n) {
    for (int i = 0; i < 1000 && ligacoes_rede_abertas(e) != n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ligacoes_rede_abertas(e) == n;
}

// Places: an address that has not sealed a request with the network key has 8, all such addresses together
// 24; an address that has, 24, never every place (60 idle connections from one left every other station
// unanswered); 12 are kept for such addresses, each while it holds fewer than 6, so that however many of them
// hold many, another one is served (two holding 24 each left every other station unanswered); the tunnel's
// entrance has 12 of its own (60 idle connections there left the shop's network unanswered). A refused
// connection is closed without a word; once one ends, a new one is served.
TEST(ServidorRede, LugaresPorEnderecoEOsGuardadosParaQuemTemAChave) {
    Servidor& s = servidor();
    const uint16_t tunel = porta_tunel_rede(s.porta);
    ASSERT_TRUE(abertas_ate(s.e(), 0));
    ASSERT_EQ(chamar(pedido("auth.sessao")).resposta["ok"], true);         // 127.0.0.1 has the key
    for (const char* origem : {"127.0.0.26", "127.0.0.28", "127.0.0.29"})  // and these
        ASSERT_EQ(chamar(pedido("auth.sessao"), "", 0, origem).resposta["ok"], true) << origem;
    std::vector<int> abertas;
    // n connections from `origem` (127.0.0.1 when null; "tunel": to the tunnel's entrance).
    auto abrir = [&](const char* origem, int n) {
        for (int i = 0; i < n; ++i) {
            const bool t = origem && std::string_view(origem) == "tunel";
            abertas.push_back(t ? ligar(tunel) : origem ? ligar_de(origem, s.porta) : ligar(s.porta));
            ASSERT_GE(abertas.back(), 0);
        }
    };
    auto fechar = [&] {
        for (int f : abertas)
            ::close(f);
        abertas.clear();
        ASSERT_TRUE(abertas_ate(s.e(), 0));
    };
    auto recusada = [&](const char* origem) {
        int f = ligar_de(origem, s.porta);
        enviar(f, "GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n");
        const std::string r = ler_tudo(f);
        ::close(f);
        return r.empty();
    };
    auto atendidos = [&] {
        // A station with the key, and a browser that has none yet.
        return chamar(pedido("auth.sessao")).resposta["ok"] == true &&
               trocar("GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n", 0, false, "127.0.0.27").status == 200;
    };

    // One address with the key: 24 places and no more; the other stations are served meanwhile.
    abrir("127.0.0.26", kLigacoesRedePorEnderecoComChave + 6);
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedePorEnderecoComChave));
    EXPECT_TRUE(recusada("127.0.0.26"));
    EXPECT_TRUE(atendidos());
    fechar();

    // Two of them: together all but the kept places; a third takes 6 of those (as a browser may), and still
    // another station with the key is served.
    abrir("127.0.0.26", kLigacoesRedePorEnderecoComChave + 6);
    abrir("127.0.0.28", kLigacoesRedePorEnderecoComChave + 6);
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedeMaximas - kLigacoesRedeReservadas));
    EXPECT_TRUE(recusada("127.0.0.26"));
    EXPECT_TRUE(recusada("127.0.0.28"));
    EXPECT_TRUE(atendidos());
    abrir("127.0.0.29", kLigacoesRedeReservadasPorEndereco);
    ASSERT_TRUE(abertas_ate(
        s.e(), kLigacoesRedeMaximas - kLigacoesRedeReservadas + kLigacoesRedeReservadasPorEndereco));
    EXPECT_TRUE(recusada("127.0.0.29"));
    EXPECT_TRUE(atendidos());
    fechar();

    // The tunnel's entrance: 12 places of its own, and no more; the shop's network is served meanwhile. The
    // next connection there is not accepted (its request is not read) until one of them frees.
    abrir("tunel", kLigacoesRedeTunel);
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedeTunel));
    int espera = ligar(tunel);
    enviar(espera, "GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(atendidos());
    char b;
    EXPECT_EQ(::recv(espera, &b, 1, MSG_DONTWAIT), -1);
    ::close(abertas.back());
    abertas.pop_back();
    EXPECT_EQ(analisar(ler_tudo(espera)).status, 200);
    ::close(espera);
    abrir("tunel", 1);

    // Strangers: 8 each, 24 in all, beside the tunnel's.
    abrir("127.0.0.21", kLigacoesRedePorEndereco);
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedeTunel + 8));
    EXPECT_TRUE(recusada("127.0.0.21"));
    for (const char* origem : {"127.0.0.22", "127.0.0.23"})
        abrir(origem, kLigacoesRedePorEndereco);
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedeMaximas - kLigacoesRedeReservadas));
    EXPECT_TRUE(recusada("127.0.0.24"));  // the strangers' share is full
    EXPECT_EQ(chamar(pedido("auth.sessao")).resposta["ok"], true);
    // Places taken by an address with the key, 12 of them, whose 49th connection is closed without a word
    // (the tunnel's places waiting for a head are beside the others).
    abrir(nullptr, kLigacoesRedeReservadas);
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedeMaximas));
    EXPECT_EQ(trocar("GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n").bruta, "");

    // One of them sends its request and gets its reply: from then on there is room again.
    enviar(abertas.back(), "GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(analisar(ler_tudo(abertas.back())).status, 200);
    EXPECT_EQ(trocar("GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    fechar();
}

// Through the tunnel, the caller it names holds 6 requests at most once their heads have come: the next one
// of that caller is answered busy at once, another caller is served. Connections waiting for their head hold
// none of the 12 places of the requests whose caller is named (they did: 6 requests of a caller and 6 such
// connections left no place for anyone else); with those 12 taken, another caller's request waits its turn
// and is served once one frees. A caller is counted by its /64 (each address of one counted apart took 6
// places).
TEST(ServidorRede, PedidosPorChamadorDoTunel) {
    Servidor& s = servidor();
    const uint16_t tunel = porta_tunel_rede(s.porta);
    ASSERT_TRUE(abertas_ate(s.e(), 0));
    auto cabeca = [](const std::string& ip) {
        return "POST / HTTP/1.1\r\nHost: x\r\ncf-connecting-ip: " + ip + "\r\nContent-Length: 100\r\n\r\n";
    };
    std::vector<int> paradas;
    // n requests of `ip` whose body never comes (`ip` empty: connections that send nothing).
    auto parar = [&](const std::string& ip, int n) {
        for (int i = 0; i < n; ++i) {
            paradas.push_back(ligar(tunel));
            if (!ip.empty()) enviar(paradas.back(), cabeca(ip));
        }
    };
    auto ocupado = [&](const std::string& ip) {
        int f = ligar(tunel);
        timeval t{5, 0};
        ::setsockopt(f, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        enviar(f, cabeca(ip));
        RespostaHttp r = analisar(ler_tudo(f));
        ::close(f);
        return r.status == 503 &&
               r.j()["erro"] == "O servidor está ocupado. Tente de novo dentro de momentos.";
    };
    auto sem_resposta = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // their heads have been read
        char b;
        for (int p : paradas)
            if (::recv(p, &b, 1, MSG_DONTWAIT) != -1) return false;
        return true;
    };
    auto fechar = [&] {
        for (int p : paradas)
            ::close(p);
        paradas.clear();
        ASSERT_TRUE(abertas_ate(s.e(), 0));
    };

    parar("203.0.113.80", kLigacoesRedePorChamadorDoTunel);
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedePorChamadorDoTunel));
    EXPECT_TRUE(sem_resposta());
    EXPECT_TRUE(ocupado("203.0.113.80"));
    EXPECT_EQ(chamar(pedido("auth.sessao"), "cf-connecting-ip: 203.0.113.81\r\n", tunel).resposta["ok"],
              true);
    parar("", kLigacoesRedeTunel - kLigacoesRedePorChamadorDoTunel);
    parar("203.0.113.82", kLigacoesRedePorChamadorDoTunel);
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedeTunel + kLigacoesRedePorChamadorDoTunel));
    EXPECT_TRUE(sem_resposta());
    EXPECT_TRUE(ocupado("203.0.113.80"));
    auto chamada = std::async(std::launch::async, [&] {
        return chamar(pedido("auth.sessao"), "cf-connecting-ip: 203.0.113.83\r\n", tunel).resposta["ok"] ==
               true;
    });
    EXPECT_EQ(chamada.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    ::close(paradas.back());  // one of 203.0.113.82's
    paradas.pop_back();
    EXPECT_TRUE(chamada.get());
    fechar();
    EXPECT_EQ(chamar(pedido("auth.sessao"), "cf-connecting-ip: 203.0.113.80\r\n", tunel).resposta["ok"],
              true);

    for (int i = 1; i <= kLigacoesRedePorChamadorDoTunel; ++i)
        parar("2001:db8:5:6::" + std::to_string(i), 1);
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedePorChamadorDoTunel));
    EXPECT_TRUE(sem_resposta());
    EXPECT_TRUE(ocupado("2001:db8:5:6:ffff::9"));
    EXPECT_EQ(chamar(pedido("auth.sessao"), "cf-connecting-ip: 2001:db8:5:7::1\r\n", tunel).resposta["ok"],
              true);
    fechar();
}

// The program's clock moved on by `avanco` seconds while it lives: a request's minimum pace is judged on it,
// so a test need not wait for it.
struct RelogioAdiantado {
    std::atomic<int64_t> avanco{0};
    RelogioAdiantado() {
        definir_relogio(
            [this] { return std::chrono::system_clock::now() + std::chrono::seconds(avanco.load()); });
    }
    ~RelogioAdiantado() { definir_relogio({}); }
};

// Two callers through the tunnel, each with its 6 requests sending their bodies a byte at a time, held the
// tunnel's whole share for as long as they liked (each read came within its 30 s): every other caller there
// waited its 10 s for a place and was answered busy. A request must come at the minimum pace on average once
// 10 s have passed from its acceptance: the slow ones are refused and give their places back, and the callers
// waiting for one get their answers.
TEST(ServidorRede, CorposLentosPeloTunelDevolvemOsLugares) {
    Servidor& s = servidor();
    const uint16_t tunel = porta_tunel_rede(s.porta);
    ASSERT_TRUE(abertas_ate(s.e(), 0));
    RelogioAdiantado relogio;
    std::vector<int> lentas;
    for (const char* ip : {"198.51.100.21", "198.51.100.22"})
        for (int i = 0; i < kLigacoesRedePorChamadorDoTunel; ++i) {
            lentas.push_back(ligar(tunel));
            ASSERT_GE(lentas.back(), 0);
            enviar(lentas.back(), std::string("POST / HTTP/1.1\r\nHost: x\r\ncf-connecting-ip: ") + ip +
                                      "\r\nContent-Length: 100000\r\n\r\n{");
        }
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedeTunel));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // their heads have been judged
    // Each slow caller's heads have been judged and hold their places: one request more is over its share.
    for (const char* ip : {"198.51.100.21", "198.51.100.22"}) {
        int f = ligar(tunel);
        timeval t{5, 0};
        ::setsockopt(f, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        enviar(f, std::string("POST / HTTP/1.1\r\nHost: x\r\ncf-connecting-ip: ") + ip +
                      "\r\nContent-Length: 2\r\n\r\n{}");
        RespostaHttp r = analisar(ler_tudo(f));
        ::close(f);
        ASSERT_EQ(r.status, 503) << r.bruta;
        ASSERT_EQ(r.j()["erro"], "O servidor está ocupado. Tente de novo dentro de momentos.");
    }
    ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedeTunel));
    std::atomic<bool> parar{false};
    std::jthread gotas([&] {
        while (!parar) {
            for (int f : lentas)
                enviar(f, "a");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // Other callers through the tunnel find the share full and wait for a place.
    std::vector<std::future<json>> outros;
    for (int i = 0; i < 3; ++i)
        outros.push_back(std::async(std::launch::async, [&, i] {
            const std::string de = "cf-connecting-ip: 203.0.113." + std::to_string(90 + i) + "\r\n";
            return chamar(pedido("auth.sessao", nullptr, "tok-lento-" + std::to_string(i)), de, tunel)
                .resposta;
        }));
    for (auto& o : outros)
        EXPECT_EQ(o.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);

    relogio.avanco = 120;  // the slow requests have had their 10 s, and far more than 100 bytes' worth
    for (auto& o : outros)
        EXPECT_EQ(o.get()["ok"], true);
    parar = true;
    gotas.join();
    for (int f : lentas) {
        RespostaHttp r = analisar(ler_tudo(f));
        ::close(f);
        EXPECT_EQ(r.status, 400) << r.bruta;
        if (r.status == 400)
            EXPECT_EQ(r.j()["erro"], "Leitura interrompida: o pedido chegou demasiado devagar");
    }
    ASSERT_TRUE(abertas_ate(s.e(), 0));
}

// How a slow sender sends its request: the body it announces, the bytes of it sent with the head, and those
// sent every 100 ms after.
struct RitmoRemetente {
    size_t anunciado = 100000;
    size_t com_a_cabeca = 1;
    size_t por_gota = 1;
};

// Slow senders through the tunnel: each caller keeps its connections sending a request's body (a byte every
// 100 ms unless told otherwise), and opens a new one at once whenever the server answers or closes one.
class RemetentesLentos {
  public:
    RemetentesLentos(uint16_t porta, const std::vector<std::pair<std::string, int>>& chamadores,
                     RitmoRemetente ritmo = {})
        : porta_(porta), ritmo_(ritmo) {
        for (const auto& [ip, n] : chamadores)
            for (int i = 0; i < n; ++i)
                ligacoes_.push_back({.ip = ip});
        fio_ = std::jthread([this](std::stop_token fim) { correr(fim); });
    }
    ~RemetentesLentos() {
        fio_.request_stop();
        fio_.join();
        for (const Ligacao& l : ligacoes_)
            if (l.fd >= 0) ::close(l.fd);
    }

    // Connections opened so far: a mark for `respondidas_antes`.
    uint64_t abertas() {
        std::lock_guard l(m_);
        return abertas_;
    }
    // Every connection opened before the mark has been answered (or closed).
    bool respondidas_antes(uint64_t marca) {
        std::lock_guard l(m_);
        return std::ranges::all_of(ligacoes_, [&](const Ligacao& c) {
            return c.fd < 0 || c.numero >= marca || !c.resposta.empty();
        });
    }
    // Connections open and unanswered for at least `idade`: requests the server holds.
    int presas(std::chrono::milliseconds idade) {
        std::lock_guard l(m_);
        const auto agora_r = std::chrono::steady_clock::now();
        return static_cast<int>(std::ranges::count_if(ligacoes_, [&](const Ligacao& c) {
            return c.fd >= 0 && c.resposta.empty() && agora_r - c.desde >= idade;
        }));
    }

  private:
    struct Ligacao {
        std::string ip;
        int fd = -1;
        uint64_t numero = 0;
        std::chrono::steady_clock::time_point desde{};
        std::string resposta;
    };

    // REQUIRES: m_ held.
    void abrir(Ligacao& c) {
        c.fd = ligar(porta_);
        c.numero = abertas_++;
        c.desde = std::chrono::steady_clock::now();
        c.resposta.clear();
        if (c.fd >= 0)
            enviar(c.fd, "POST / HTTP/1.1\r\nHost: x\r\ncf-connecting-ip: " + c.ip +
                             "\r\nContent-Length: " + std::to_string(ritmo_.anunciado) + "\r\n\r\n" +
                             std::string(ritmo_.com_a_cabeca, '{'));
    }

    void correr(std::stop_token fim) {
        auto gota = std::chrono::steady_clock::now();
        while (!fim.stop_requested()) {
            std::vector<pollfd> p;
            {
                std::lock_guard l(m_);
                for (Ligacao& c : ligacoes_) {
                    if (c.fd < 0) abrir(c);
                    p.push_back({c.fd, POLLIN, 0});
                }
            }
            ::poll(p.data(), p.size(), 20);
            std::lock_guard l(m_);
            for (size_t i = 0; i < p.size(); ++i) {
                Ligacao& c = ligacoes_[i];
                if (p[i].revents == 0 || c.fd < 0) continue;
                char b[4096];
                const ssize_t n = ::recv(c.fd, b, sizeof b, MSG_DONTWAIT);
                if (n > 0) c.resposta.append(b, static_cast<size_t>(n));
                if (n > 0 || (n < 0 && errno == EAGAIN)) continue;
                ::close(c.fd);  // answered and closed: a new one at once
                c.fd = -1;
            }
            if (std::chrono::steady_clock::now() - gota >= std::chrono::milliseconds(100)) {
                gota = std::chrono::steady_clock::now();
                const std::string bytes(ritmo_.por_gota, 'a');
                for (const Ligacao& c : ligacoes_)
                    if (c.fd >= 0 && c.resposta.empty())
                        ::send(c.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            }
        }
    }

    uint16_t porta_;
    RitmoRemetente ritmo_;
    std::mutex m_;
    std::vector<Ligacao> ligacoes_;  // GUARDED_BY(m_)
    uint64_t abertas_ = 0;           // GUARDED_BY(m_)
    std::jthread fio_;
};

// Refused for their pace, slow senders through the tunnel reconnected at once and took each place back: two
// callers with 6 connections (or 12 with one) kept the tunnel's share full but for moments, and the other
// callers there were answered in bursts (43 % in 5 s). A caller refused for its pace holds one request there
// for a while, and all such callers together 3: round after round, whatever they hold is cut, they come back
// at once, and the other callers are answered at once. The 12 callers refused only once, then busy at every
// try, stay held a minute later. Two callers that never showed the key, sending bodies of 1,000,000 bytes
// above the pace (1,200 bytes a second), held the share for minutes: none of 50 requests of other callers was
// answered. Their requests are cut when not whole 30 s after their acceptance, and they are then held as the
// slow ones are.
TEST(ServidorRede, LentosQueVoltamNaoEnchemOTunel) {
    Servidor& s = servidor();
    const uint16_t tunel = porta_tunel_rede(s.porta);
    ASSERT_TRUE(abertas_ate(s.e(), 0));
    RelogioAdiantado relogio;
    std::vector<std::pair<std::string, int>> doze;
    for (int i = 0; i < kLigacoesRedeTunel; ++i)
        doze.emplace_back("198.51.100." + std::to_string(60 + i), 1);
    struct Caso {
        const char* nome;
        std::vector<std::pair<std::string, int>> lentos;
        int presas;  // slow requests held at most once they have been refused
        RitmoRemetente ritmo = {};
        int64_t avanco = 25;  // seconds each round moves the clock on: what they hold is then cut
    };
    const std::vector<Caso> casos = {
        {"dois chamadores de 6 ligações", {{"198.51.100.41", 6}, {"198.51.100.42", 6}}, 2},
        {"12 chamadores de uma ligação", doze, kLigacoesRedeTunelLentos},
        // 40,000 bytes at once keep each request above the pace however far the clock moves in a round.
        {"dois chamadores de 6 ligações acima do ritmo",
         {{"198.51.100.43", 6}, {"198.51.100.44", 6}},
         2,
         {.anunciado = 1000000, .com_a_cabeca = 40000, .por_gota = 120},
         31},
    };
    for (const Caso& c : casos) {
        {
            RemetentesLentos lentos(tunel, c.lentos, c.ritmo);
            ASSERT_TRUE(abertas_ate(s.e(), kLigacoesRedeTunel)) << c.nome;  // the share is theirs
            for (int volta = 1; volta <= 4; ++volta) {
                // What they hold has had its 10 s and far more than its bytes' worth, or its 30 s: cut at its
                // next byte.
                const uint64_t marca = lentos.abertas();
                relogio.avanco += c.avanco;
                // One the server took up only after that move (a loaded machine) counts its times from there:
                // the clock moves on once more a moment later.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                relogio.avanco += c.avanco;
                for (int i = 0; i < 1000 && !lentos.respondidas_antes(marca); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ASSERT_TRUE(lentos.respondidas_antes(marca)) << c.nome << ", volta " << volta;
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(500));  // they came back and were judged
                EXPECT_LE(lentos.presas(std::chrono::milliseconds(300)), c.presas)
                    << c.nome << ", volta " << volta;

                std::vector<std::future<json>> outros;
                for (int i = 0; i < 3; ++i)
                    outros.push_back(std::async(std::launch::async, [&, i] {
                        const std::string de =
                            "cf-connecting-ip: 203.0.113." + std::to_string(100 + i) + "\r\n";
                        return chamar(pedido("auth.sessao", nullptr, "tok-volta-" + std::to_string(i)), de,
                                      tunel)
                            .resposta;
                    }));
                // Answered at once, not once a slow request's 10 s are over.
                for (auto& o : outros) {
                    ASSERT_EQ(o.wait_for(std::chrono::seconds(5)), std::future_status::ready)
                        << c.nome << ", volta " << volta;
                    EXPECT_EQ(o.get()["ok"], true) << c.nome << ", volta " << volta;
                }
            }
        }
        ASSERT_TRUE(abertas_ate(s.e(), 0));
    }
}

// The bounds of a caller through the tunnel refused for its pace: one request of it (a second is answered
// busy at once, as one over its 6), 3 of all such callers together, and none while the share is full (busy
// at once rather than waiting); 60 s after its last refusal, its 6 again. A request that ends otherwise (its
// connection closed before its body, or refused from its head) marks no one, and a slow request on the
// shop's network leaves its address its places.
TEST(ServidorRede, ChamadorLentoPeloTunelFicaComUmPedido) {
    Servidor& s = servidor();
    const uint16_t tunel = porta_tunel_rede(s.porta);
    ASSERT_TRUE(abertas_ate(s.e(), 0));
    RelogioAdiantado relogio;
    const std::string cabeca = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n";
    auto do_tunel = [&](const std::string& ip) { return cabeca + "cf-connecting-ip: " + ip + "\r\n\r\n{"; };
    std::vector<int> paradas;
    // One request per entry (of `ip` through the tunnel, or from 127.0.0.91 on the shop's network when
    // "posto") whose body does not come: how many the server holds. The others must be answered busy.
    auto parar = [&](const std::vector<std::string>& ips) {
        std::vector<int> fs;
        for (const std::string& ip : ips) {
            const bool posto = ip == "posto";
            fs.push_back(posto ? ligar_de("127.0.0.91", s.porta) : ligar(tunel));
            enviar(fs.back(), posto ? cabeca + "\r\n{" : do_tunel(ip));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // their heads have been judged
        int presas = 0;
        for (int f : fs) {
            pollfd p{f, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0) {
                ++presas;
                paradas.push_back(f);
                continue;
            }
            RespostaHttp r = analisar(ler_tudo(f));
            ::close(f);
            EXPECT_EQ(r.status, 503) << r.bruta;
            if (r.status == 503)
                EXPECT_EQ(r.j()["erro"], "O servidor está ocupado. Tente de novo dentro de momentos.");
        }
        return presas;
    };
    auto fechar = [&] {
        for (int f : paradas)
            ::close(f);
        paradas.clear();
        ASSERT_TRUE(abertas_ate(s.e(), 0));
    };
    // One request per entry, refused for its pace: the clock moves past its 10 s, then a byte comes.
    auto cortar = [&](const std::vector<std::string>& ips) {
        ASSERT_EQ(parar(ips), static_cast<int>(ips.size()));
        relogio.avanco += 11;
        for (int f : paradas)
            enviar(f, "a");
        for (int f : paradas) {
            RespostaHttp r = analisar(ler_tudo(f));
            EXPECT_EQ(r.status, 400) << r.bruta;
            if (r.status == 400)
                EXPECT_EQ(r.j()["erro"], "Leitura interrompida: o pedido chegou demasiado devagar");
        }
        fechar();
    };
    auto vezes = [](const std::string& ip, int n) { return std::vector<std::string>(n, ip); };

    // Marks no one: a connection closed before its body, a request over the caller's 6.
    const std::string a = "198.51.100.81";
    int f = ligar(tunel);
    enviar(f, do_tunel(a));
    ::shutdown(f, SHUT_WR);
    EXPECT_EQ(analisar(ler_tudo(f)).j()["erro"],
              "Leitura interrompida: a ligação fechou antes do fim do pedido");
    ::close(f);
    EXPECT_EQ(parar(vezes(a, kLigacoesRedePorChamadorDoTunel + 1)), kLigacoesRedePorChamadorDoTunel);
    fechar();
    EXPECT_EQ(parar(vezes(a, kLigacoesRedePorChamadorDoTunel)), kLigacoesRedePorChamadorDoTunel);
    fechar();

    // Refused for its pace: one request of it, the second busy at once; the shop's network untouched.
    const std::string b = "198.51.100.82";
    cortar({b, "posto"});
    EXPECT_EQ(parar(vezes(b, 2)), kLigacoesRedePorChamadorLento);
    EXPECT_EQ(parar(vezes("posto", 2)), 2);
    fechar();

    // All of them together: 3.
    const std::vector<std::string> c = {"198.51.100.83", "198.51.100.84", "2001:db8:83::1", "198.51.100.86"};
    cortar(c);
    EXPECT_EQ(parar({c[0], c[1], "2001:db8:83::2", c[3], b}), kLigacoesRedeTunelLentos);  // by its /64
    fechar();

    // With the share full, busy at once (an unmarked caller's request waits for a place).
    EXPECT_EQ(parar(vezes("198.51.100.87", 6)), 6);
    EXPECT_EQ(parar(vezes("198.51.100.88", 6)), 6);
    EXPECT_EQ(parar({b}), 0);
    fechar();

    // The mark lapses 60 s after the caller's last refusal.
    relogio.avanco += 61;
    EXPECT_EQ(parar(vezes(b, kLigacoesRedePorChamadorDoTunel)), kLigacoesRedePorChamadorDoTunel);
    fechar();
}

// A sealed "auth.sessao" padded to `tamanho` bytes, sent on a connection `ligar_a` opens with the program's
// clock where it is (with `extra` head lines): its first `antes`
// bytes, then the program's clock moved on by `avanco` seconds, then a byte (read after the move), then the
// rest, which must take more than one of the server's reads (2 KiB), so that the server looks at its clock
// again however late it reads. The reply's status, and "ok" for a call answered (its reply opened) or else
// the refusal's text.
std::pair<int, std::string> enviar_com_o_relogio_adiantado(const std::function<int()>& ligar_a,
                                                           size_t tamanho, size_t antes,
                                                           RelogioAdiantado& relogio, int64_t avanco,
                                                           const std::string& extra = "") {
    relogio.avanco = 0;  // before the connection: its times count from there
    const int f = ligar_a();
    if (f < 0) return {-1, "sem ligação"};
    Pedido p = pedido("auth.sessao", nullptr, "tok-ritmo");
    std::string corpo = selar_envelope(chave_actual(), rotulo_pedido, texto_pedido(p)).dump();
    corpo.resize(tamanho, ' ');
    const std::string bytes = post(corpo, extra);
    enviar(f, std::string_view(bytes).substr(0, antes));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // read by the server
    relogio.avanco = avanco;
    enviar(f, std::string_view(bytes).substr(antes, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    enviar(f, std::string_view(bytes).substr(antes + 1));
    ::shutdown(f, SHUT_WR);
    RespostaHttp r = analisar(ler_tudo(f));
    ::close(f);
    if (r.status != 200) return {r.status, r.status == 0 ? r.bruta : r.j().value("erro", r.corpo)};
    auto claro = abrir_envelope(chave_actual(), rotulo_resposta, r.j());
    return {r.status, claro && json::parse(*claro)["ok"] == true ? "ok" : r.corpo};
}

// On the shop's network the pace counts from a request's first byte (a browser opens a connection ahead of
// its request), and each byte buys about two milliseconds, so a large body on a slow link passes however long
// it takes, one sent at 8 kbit/s (1,000 bytes a second) included: at 1 KiB a second such a body was cut after
// about 417 KB. Only a request slower than 512 bytes a second on average, once its 10 s have passed, is
// refused.
TEST(ServidorRede, RitmoMinimoDoPedido) {
    Servidor& s = servidor();
    ASSERT_EQ(chamar(pedido("auth.sessao")).resposta["ok"], true);
    RelogioAdiantado relogio;
    struct Caso {
        const char* nome;
        size_t antes;    // bytes sent before the clock moves on
        int64_t avanco;  // seconds it moves on
        bool passa;
    };
    const std::vector<Caso> casos = {
        {"ligação aberta antes do pedido", 0, 25, true},
        {"dentro da folga", 300, 9, true},
        {"30000 bytes em 65 s", 30000, 65, true},  // 10 s + 30000 / 512 s = 68.6 s earned
        {"30000 bytes em 72 s", 30000, 72, false},
        {"mais devagar depois da folga", 300, 11, false},
        {"a 8 kbit/s, 450000 bytes em 450 s", 450000, 450, true},
    };
    for (const Caso& c : casos) {
        const auto [status, resultado] = enviar_com_o_relogio_adiantado(
            [&] { return ligar(s.porta); }, std::max<size_t>(40000, c.antes + 10000), c.antes, relogio,
            c.avanco);
        if (c.passa)
            EXPECT_EQ(std::pair(status, resultado), std::pair(200, std::string("ok"))) << c.nome;
        else
            EXPECT_EQ(std::pair(status, resultado),
                      std::pair(400, std::string("Leitura interrompida: o pedido chegou demasiado devagar")))
                << c.nome;
    }
}

// A caller through the tunnel that has not sealed a request with the network key sends its whole request
// within 30 s of its acceptance, whatever its pace (two such callers sending large bodies a little above the
// pace held the tunnel's share for minutes); one that has, and the shop's network, are held to the pace
// alone.
TEST(ServidorRede, PedidoInteiroEm30sPeloTunelSemAChave) {
    Servidor& s = servidor();
    const uint16_t tunel = porta_tunel_rede(s.porta);
    ASSERT_TRUE(abertas_ate(s.e(), 0));
    ASSERT_EQ(chamar(pedido("auth.sessao"), "cf-connecting-ip: 203.0.113.111\r\n", tunel).resposta["ok"],
              true);
    RelogioAdiantado relogio;
    struct Caso {
        const char* nome;
        const char* de;  // the caller the tunnel names; none: 127.0.0.95 on the shop's network
        int64_t avanco;  // seconds the clock moves on before the last bytes
        bool passa;
    };
    const std::vector<Caso> casos = {
        {"sem a chave, inteiro em 25 s", "203.0.113.110", 25, true},
        {"sem a chave, por acabar aos 31 s", "203.0.113.112", 31, false},
        {"com a chave, 100 s ao ritmo", "203.0.113.111", 100, true},
        {"rede da loja sem a chave, 100 s ao ritmo", nullptr, 100, true},
    };
    for (const Caso& c : casos) {
        // 55000 bytes before the clock moves: 10 s + 55000 / 512 s = 117 s earned at the pace; what is left
        // takes more than one read of the server's (2 KiB), so that the server looks at its clock again.
        const auto [status, resultado] = enviar_com_o_relogio_adiantado(
            [&] { return c.de ? ligar(tunel) : ligar_de("127.0.0.95", s.porta); }, 60000, 55000, relogio,
            c.avanco, c.de ? std::string("cf-connecting-ip: ") + c.de + "\r\n" : "");
        if (c.passa)
            EXPECT_EQ(std::pair(status, resultado), std::pair(200, std::string("ok"))) << c.nome;
        else
            EXPECT_EQ(std::pair(status, resultado),
                      std::pair(400, std::string("Leitura interrompida: o pedido não chegou em 30 s")))
                << c.nome;
    }
    ASSERT_TRUE(abertas_ate(s.e(), 0));
}

// What the head tells is judged before the body is read: a locked-out address gets 429 at once, and callers
// that never sealed a request with the key announcing large bodies are refused once such bodies being read
// reach 64 MiB (48 x 32 MiB took 1.7 GB), on the shop's network and through the tunnel alike.
TEST(ServidorRede, CorpoSoDepoisDoQueACabecaDecide) {
    Servidor& s = servidor();
    ASSERT_TRUE(abertas_ate(s.e(), 0));  // the places of earlier tests are free
    const std::string cabeca =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 33554432\r\n\r\n";
    std::vector<int> grandes;
    for (int i = 0; i < 2; ++i) {
        grandes.push_back(ligar_de("127.0.0.31", s.porta));
        enviar(grandes.back(), cabeca);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto antes = std::chrono::steady_clock::now();
    int f = ligar_de("127.0.0.32", s.porta);
    enviar(f, cabeca);
    RespostaHttp terceira = analisar(ler_tudo(f));
    ::close(f);
    EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(5));
    EXPECT_EQ(terceira.status, 503);
    EXPECT_EQ(terceira.j()["erro"], "O servidor está ocupado. Tente de novo dentro de momentos.");
    // The address with the key is not held to that budget: its head is followed by its body. It shows the key
    // first, whatever the tests before this one did.
    chamar(pedido("auth.sessao"));
    int k = ligar(s.porta);
    enviar(k, cabeca);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char b;
    EXPECT_EQ(::recv(k, &b, 1, MSG_DONTWAIT), -1);  // waiting for the body, no reply yet
    ::close(k);

    // Through the tunnel the same, for the caller it names: one that never opened an envelope is refused
    // while the budget is spent (48 such bodies took 1.86 GB); one that did is followed by its body.
    const uint16_t tunel = porta_tunel_rede(s.porta);
    const auto antes_tunel = std::chrono::steady_clock::now();
    int estranho = ligar(tunel);
    timeval cinco{5, 0};
    ::setsockopt(estranho, SOL_SOCKET, SO_RCVTIMEO, &cinco, sizeof cinco);
    enviar(estranho, "POST / HTTP/1.1\r\ncf-connecting-ip: 203.0.113.71\r\n" + cabeca.substr(17));
    RespostaHttp pelo_tunel = analisar(ler_tudo(estranho));
    ::close(estranho);
    EXPECT_LT(std::chrono::steady_clock::now() - antes_tunel, std::chrono::seconds(5));
    EXPECT_EQ(pelo_tunel.status, 503);
    if (pelo_tunel.status == 503)
        EXPECT_EQ(pelo_tunel.j()["erro"], "O servidor está ocupado. Tente de novo dentro de momentos.");
    ASSERT_EQ(chamar(pedido("auth.sessao"), "cf-connecting-ip: 203.0.113.72\r\n", tunel).resposta["ok"],
              true);
    int conhecido = ligar(tunel);
    enviar(conhecido, "POST / HTTP/1.1\r\ncf-connecting-ip: 203.0.113.72\r\n" + cabeca.substr(17));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(::recv(conhecido, &b, 1, MSG_DONTWAIT), -1);  // waiting for the body
    ::close(conhecido);
    for (int g : grandes)
        ::close(g);

    // Ten wrong keys through the tunnel lock 203.0.113.70 out: its next head gets 429 without its body.
    const std::string de = "cf-connecting-ip: 203.0.113.70\r\n";
    const Bytes errada = derivar_chave_rede(s.e(), "chave-errada", config_rede_actual(s.e()).sal);
    for (int i = 0; i < kChavesErradasAteBloquear; ++i)
        enviar_texto(texto_pedido(pedido("auth.sessao")), errada, de, tunel);
    int t = ligar(tunel);
    enviar(t, "POST / HTTP/1.1\r\nHost: x\r\n" + de + "Content-Length: 1000\r\n\r\n");
    RespostaHttp bloqueada = analisar(ler_tudo(t));
    ::close(t);
    EXPECT_EQ(bloqueada.status, 429);
}

// A body shorter than its Content-Length, whose sender closed its side, is refused: 400 "Leitura
// interrompida: ...", the call not run and no wrong key counted, whatever the bytes that came hold (here a
// whole envelope, which was opened and counted as a wrong key).
TEST(ServidorRede, CorpoMaisCurtoQueOAnunciadoNaoCorre) {
    Servidor& s = servidor();
    const char* origem = "127.0.0.34";
    auto cortado = [&](const Bytes& chave, const Pedido& p) {
        const std::string envelope = selar_envelope(chave, rotulo_pedido, texto_pedido(p)).dump();
        EXPECT_LT(envelope.size(), 500u);
        return trocar(
            "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n" +
                envelope,
            0, true, origem);
    };
    const Bytes errada = derivar_chave_rede(s.e(), "chave-errada", config_rede_actual(s.e()).sal);
    for (int i = 0; i <= kChavesErradasAteBloquear; ++i) {
        RespostaHttp r = cortado(errada, pedido("auth.sessao"));
        ASSERT_EQ(r.status, 400) << i << ": " << r.bruta;
        EXPECT_EQ(r.j()["erro"], "Leitura interrompida: a ligação fechou antes do fim do pedido");
    }
    RespostaHttp certa = cortado(chave_actual(), pedido("auth.sessao", nullptr, "token-cortado"));
    EXPECT_EQ(certa.status, 400);
    for (const EstadoAparelho& a : registo_sessoes(s.e()).aparelhos())
        EXPECT_NE(a.endereco, origem);  // the call did not run
    // Not locked out: the address's whole call runs.
    EXPECT_EQ(chamar(pedido("auth.sessao"), "", 0, origem).resposta["ok"], true);
}

// A call names the station it runs as: an id of no station is refused, not run as station 1.
TEST(ServidorRede, PostoQueNaoExisteERecusado) {
    servidor();
    for (int64_t id : {999, 0, -1}) {
        Pedido p = pedido("auth.sessao");
        p.posto.valor = id;
        EXPECT_EQ(chamar(p).resposta["erro"], "O posto " + std::to_string(id) + " não existe neste servidor.")
            << id;
    }
    Pedido p = pedido("auth.sessao");
    p.posto.valor = 1;
    EXPECT_EQ(chamar(p).resposta["ok"], true);
}

// A record's history reaches a device as the text the audit writes from its statement: a stored value the
// program did not write itself goes out as it was stored (the value's own text would be "1.5"), and the
// whole reply reads as the value the method gives in the process.
TEST(ServidorRede, HistoricoServidoComoTexto) {
    Servidor& s = servidor();
    const std::string token = "tok-auditoria";
    auto entrada = registo_sessoes(s.e()).registar_chamada(token, ChamadaAparelho{});
    {
        std::lock_guard l(entrada.sessao->m);
        entrada.sessao->sessao = teste::sessao_teste({"sistema.auditoria"});
    }
    const std::string guardado = R"({ "nome": "a\/b", "preco": 1.50 })";
    s.inst.pool().executar(
        "INSERT INTO auditoria (acao, detalhe, entidade, registo_id, antes, depois, posto_id) VALUES "
        "('ALTERAR', 'd', 'artigos', 'texto-1', ?, '{\"preco\":2}', 1)",
        guardado);
    const json params = {{"entidade", "artigos"}, {"registo_id", "texto-1"}};

    const Pedido p = pedido("auditoria.historico", params, token);
    const Bytes chave = chave_actual();
    RespostaHttp http = trocar(post(selar_envelope(chave, rotulo_pedido, texto_pedido(p)).dump()));
    ASSERT_EQ(http.status, 200);
    const std::optional<std::string> claro = abrir_envelope(chave, rotulo_resposta, http.j());
    ASSERT_TRUE(claro);
    EXPECT_NE(claro->find("\"antes\":" + guardado + ","), std::string::npos) << *claro;
    const json resposta = json::parse(*claro);
    EXPECT_EQ(resposta["ok"], true);
    EXPECT_EQ(resposta["id"], p.id);

    teste::entrar(s.e(), teste::sessao_teste({"sistema.auditoria"}));
    const json valor = teste::chamar(s.e(), "auditoria.historico", params);
    teste::sair(s.e());
    ASSERT_EQ(valor.size(), 1u);
    EXPECT_EQ(valor[0]["antes"], (json{{"nome", "a/b"}, {"preco", 1.5}}));
    EXPECT_EQ(resposta["dados"].dump(), valor.dump());
}

// A bounded load on loopback: 8 stations of 1,000 sealed calls each, 6 in flight per station (48
// connections).
TEST(ServidorRede, Carga) {
    servidor();
    const Bytes chave = chave_actual();
    // 48 at once: only addresses that have shown the key may hold them all.
    std::vector<std::string> origens;
    for (int cliente = 0; cliente < 8; ++cliente) {
        origens.push_back("127.0.0." + std::to_string(61 + cliente));
        ASSERT_EQ(chamar(pedido("auth.sessao"), "", 0, origens.back().c_str()).resposta["ok"], true);
    }
    std::atomic<int> erros{0};
    std::vector<std::thread> fios;
    for (int cliente = 0; cliente < 8; ++cliente) {
        auto restantes = std::make_shared<std::atomic<int>>(1000);
        for (int k = 0; k < 6; ++k) {
            fios.emplace_back([&, cliente, restantes] {
                while (restantes->fetch_sub(1) > 0) {
                    Pedido p = pedido("auth.sessao", nullptr, "carga-" + std::to_string(cliente));
                    RespostaHttp r =
                        trocar(post(selar_envelope(chave, rotulo_pedido, texto_pedido(p)).dump()), 0, false,
                               origens[static_cast<size_t>(cliente)].c_str());
                    std::optional<std::string> claro;
                    if (r.status == 200) claro = abrir_envelope(chave, rotulo_resposta, r.j());
                    if (!claro || json::parse(*claro) != json{{"ok", true}, {"dados", nullptr}, {"id", p.id}})
                        erros.fetch_add(1);
                }
            });
        }
    }
    for (auto& f : fios)
        f.join();
    EXPECT_EQ(erros.load(), 0);
}

// Browsers get the front end on the same port, unless browser access is off.
TEST(ServidorRede, FrenteParaBrowsers) {
    servidor();
    teste::PastaTemporaria web;
    std::filesystem::create_directories(web / "assets");
    teste::escrever_ficheiro(web / "index.html", "<!doctype html><title>Vormali</title>");
    std::string script(3000, ';');
    teste::escrever_ficheiro(web / "assets/teste-app.js", script);
    ::setenv("VORMALI_WEB_DIR", web.caminho().c_str(), 1);

    RespostaHttp pagina =
        trocar("GET / HTTP/1.1\r\nHost: x\r\nAccept: text/html,application/xhtml+xml\r\n\r\n");
    EXPECT_EQ(pagina.status, 200);
    EXPECT_EQ(pagina.cabecalho("Cache-Control"), "no-cache");
    EXPECT_TRUE(pagina.cabecalho("Content-Security-Policy")
                    .value_or("")
                    .starts_with("default-src 'self'; script-src 'self' "));
    RespostaHttp js =
        trocar("GET /assets/teste-app.js HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, br\r\n\r\n");
    EXPECT_EQ(js.cabecalho("Content-Encoding"), "gzip");
    EXPECT_EQ(js.cabecalho("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_LT(js.corpo.size(), script.size());
    RespostaHttp fora = trocar("GET /a/../x.js HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(fora.status, 400);
    EXPECT_NE(fora.corpo.find("Pedido inválido"), std::string::npos);

    const Config antes = config_rede_actual(servidor().e());
    Config sem_web = antes;
    sem_web.web = false;
    definir_config_rede(servidor().e(), sem_web);
    RespostaHttp desligado = trocar("GET / HTTP/1.1\r\nHost: x\r\nAccept: text/html\r\n\r\n");
    EXPECT_EQ(desligado.status, 404);
    EXPECT_NE(desligado.corpo.find("Acesso pelo browser desligado"), std::string::npos);
    EXPECT_EQ(trocar("GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n").j()["web"], false);
    definir_config_rede(servidor().e(), antes);
    ::unsetenv("VORMALI_WEB_DIR");
}

// The program's own start-up: a server station opens its server; the key of an older file is enciphered.
TEST(ServidorRede, ArranqueDoPrograma) {
    teste::PastaTemporaria dados;
    const uint16_t porta = teste::portas_livres();
    teste::escrever_ficheiro(dados / "rede.json", R"({"modo":"servidor","porta":)" + std::to_string(porta) +
                                                      R"(,"chave":"chave-antiga-9"})");
    teste::ProgramaEmFundo programa({VORMALI_BIN, "--sem-janela", "--dados", dados.caminho().string()});
    ASSERT_TRUE(programa.esperar_erros("sem janela"));
    RespostaHttp info = trocar("GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n", porta);
    EXPECT_EQ(info.status, 200);
    const std::string rede = teste::ler_ficheiro(dados / "rede.json");
    EXPECT_EQ(rede.find("chave-antiga-9"), std::string::npos);
    EXPECT_NE(rede.find("\"chave\": \"qxs1:"), std::string::npos);
    EXPECT_EQ(json::parse(rede)["sal"], info.j()["sal"]);
    programa.sinal(SIGTERM);
    programa.terminar();
}

namespace {

// How long a reply took and what it said.
struct Recusa {
    RespostaHttp r;
    std::chrono::milliseconds demora{};
};

// Connects (from `origem`, or the API's test address when `api`), sends `bytes`, then one byte of `gota`
// every 2 s while waiting (none when empty), and reads the reply until the server closes (60 s at most).
Recusa enviar_e_esperar(bool api, uint16_t porta, const std::string& bytes, const std::string& gota) {
    int f = api ? teste::ligar_api("127.0.0.1", porta) : ligar(porta);
    EXPECT_GE(f, 0);
    const auto inicio = std::chrono::steady_clock::now();
    enviar(f, bytes);
    std::string bruta;
    char b[8192];
    size_t i = 0;
    for (int voltas = 0; voltas < 600; ++voltas) {
        pollfd p{f, POLLIN, 0};
        if (::poll(&p, 1, 2000) == 0) {
            if (i < gota.size()) enviar(f, gota.substr(i++, 1));
            continue;
        }
        ssize_t n = ::recv(f, b, sizeof b, 0);
        if (n <= 0) break;
        bruta.append(b, static_cast<size_t>(n));
    }
    ::close(f);
    return {analisar(std::move(bruta)),
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio)};
}

std::string cabeca_de(size_t tamanho, const std::string& linha, bool com_fim) {
    std::string c = linha + "X: ";
    const std::string fim = "\r\n\r\n";
    c += std::string(tamanho - c.size() - fim.size(), 'a');
    return com_fim ? c + fim : c + "aaaa";
}

}  // namespace

// The one reader of both entrances, each with its own limits and replies: heads at and just over 64 KiB,
// lines ending in a bare line feed, a chunk size that is not a number, a head that never ends, a peer that
// sends nothing and one that stops in the middle of its body. Refusals that need no waiting come at once; the
// others after their time, with the entrance's reply written (not a bare close). On the tunnel's entrance,
// the head's deadline counts from the connection's acceptance (a connection that sent nothing there held its
// place for the whole read time-out). The station server holds a request to a minimum pace once 10 s have
// passed: a body that stops, or comes a byte every 2 s (which each read's 30 s let run for as long as its
// sender liked), is refused then. The rows run side by side.
TEST(LeitorHttp, RecusasDasDuasEntradas) {
    Servidor& s = servidor();
    ASSERT_EQ(chamar(pedido("auth.sessao")).resposta["ok"], true);
    teste::ServidorApiTeste& api = teste::servidor_api_teste();
    teste::criar_utilizadores_api(api.inst.pool());
    const std::string chave = teste::criar_chave(
        api.e(), {{"nome", "Leitor"}, {"utilizador_id", 1}, {"permissoes", {"vendas.fatura"}}})["chave"];
    const std::string post_api = "POST /api/v1/documentos HTTP/1.1\r\nHost: x\r\nX-API-Key: " + chave +
                                 "\r\nTransfer-Encoding: chunked\r\n\r\n";
    using std::chrono::seconds;
    struct Caso {
        const char* nome;
        bool api;
        std::string bytes;
        std::string gota;
        int status;
        std::string mensagem;  // "erro" of the station, "erro"."mensagem" of the API
        seconds depois;        // at least this long (0: at once, under 5 s)
        bool tunel = false;    // to the tunnel's entrance
    };
    const std::vector<Caso> casos = {
        {"posto: cabeça de 65536", false, cabeca_de(65536, "GET /rede/info HTTP/1.1\r\nHost: x\r\n", true),
         "", 200, "", seconds(0)},
        {"posto: 65537 sem fim", false, cabeca_de(65537, "GET /rede/info HTTP/1.1\r\nHost: x\r\n", false), "",
         400, "Cabeçalho demasiado grande.", seconds(0)},
        {"posto: cabeça de 65537", false, cabeca_de(65537, "GET /rede/info HTTP/1.1\r\nHost: x\r\n", true),
         "", 400, "Cabeçalho demasiado grande.", seconds(0)},
        {"posto: só LF", false, "GET /rede/info HTTP/1.1\nHost: x\n\n", "", 400, "Pedido inválido.",
         seconds(0)},
        {"posto: cabeça que não acaba", false, "GET /rede/info HTTP/1.1\r\nHost: x\r\nX-", "aaaaaaaaaaaaaaa",
         400, "Leitura interrompida: o cabeçalho não chegou em 10 s", seconds(9)},
        {"posto: nada", false, "", "", 400, "Leitura interrompida: tempo de espera esgotado (30 s)",
         seconds(29)},
        {"posto: corpo parado", false, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"n\":", "",
         400, "Leitura interrompida: o pedido chegou demasiado devagar", seconds(9)},
        {"posto: corpo gota a gota", false,
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"n\":",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 400,
         "Leitura interrompida: o pedido chegou demasiado devagar", seconds(9)},
        {"API: cabeça de 65536", true, cabeca_de(65536, "GET /api/v1/saude HTTP/1.1\r\nHost: x\r\n", true),
         "", 200, "", seconds(0)},
        {"API: 65537 sem fim", true, cabeca_de(65537, "GET /api/v1/saude HTTP/1.1\r\nHost: x\r\n", false), "",
         431, "Cabeçalhos do pedido demasiado grandes.", seconds(0)},
        {"API: só LF", true, "GET /api/v1/saude HTTP/1.1\nHost: x\n\n", "", 400,
         "Cabeçalhos do pedido inválidos: cada linha acaba em CR LF.", seconds(0)},
        {"API: tamanho de pedaço inválido", true, post_api + "zz\r\nab", "", 400, "Corpo «chunked» inválido.",
         seconds(0)},
        {"API: cabeça que não acaba", true, "GET /api/v1/saude HTTP/1.1\r\nHost: x\r\nX-", "aaaaaaaaaaaaaaa",
         400, "O pedido demorou demasiado a chegar.", seconds(9)},
        {"API: nada", true, "", "", 400, "Pedido interrompido.", seconds(19)},
        {"posto, túnel: nada", false, "", "", 400, "Leitura interrompida: o cabeçalho não chegou em 10 s",
         seconds(9), true},
        {"API, túnel: nada", true, "", "", 400, "O pedido demorou demasiado a chegar.", seconds(9), true},
        {"API: corpo parado", true, post_api + "5\r\nab", "", 400, "Pedido interrompido.", seconds(19)},
    };
    std::vector<Recusa> r(casos.size());
    {
        std::vector<std::jthread> fios;
        for (size_t i = 0; i < casos.size(); ++i)
            fios.emplace_back([&, i] {
                const Caso& c = casos[i];
                const uint16_t porta = c.tunel ? (c.api ? api.porta_tunel() : porta_tunel_rede(s.porta))
                                               : (c.api ? api.porta : s.porta);
                r[i] = enviar_e_esperar(c.api, porta, c.bytes, c.gota);
            });
    }
    for (size_t i = 0; i < casos.size(); ++i) {
        const Caso& c = casos[i];
        EXPECT_EQ(r[i].r.status, c.status) << c.nome << ": " << r[i].r.bruta.substr(0, 200);
        if (!c.mensagem.empty() && r[i].r.status != 0) {
            const json j = r[i].r.j();
            EXPECT_EQ(c.api ? j["erro"]["mensagem"] : j["erro"], c.mensagem) << c.nome;
        }
        if (c.depois == seconds(0))
            EXPECT_LT(r[i].demora, seconds(5)) << c.nome;
        else
            EXPECT_GE(r[i].demora, c.depois) << c.nome;
        EXPECT_LT(r[i].demora, c.depois + seconds(15)) << c.nome;
    }
}

// One strict reader of heads for both entrances, each wording its own refusals: a version other than
// HTTP/1.0 and 1.1, a request line without a version, a control byte (NUL, a lone CR, DEL) in a header, a
// header line without ":", a folded line, a blank before the ":", two different lengths, a length with a
// transfer coding, a length that is not a number. The station server read a missing version and a line
// without ":" as fine and counted a bad length as 0; the API took HTTP/1.9 and lines without ":".
// The framing and the host as RFC 9112 has them: a length of digits alone ("+2" was read as 2), a transfer
// coding whose last coding is chunked (the API took any value holding "chunked" as chunked, "xchunked" and
// "chunked, gzip" included, and read "gzip" alone as no body at all), 501 for a coding not known here, and
// one Host line (HTTP/1.1 without one, or two in any version, were served). The station server, which reads
// no chunked body, asks for the length (411) rather than take the chunks for the body.
TEST(LeitorHttp, CabecasEstritasNasDuasEntradas) {
    servidor();
    teste::ServidorApiTeste& api = teste::servidor_api_teste();
    struct Caso {
        const char* nome;
        std::string linha;  // the request line's version part, as " HTTP/1.1" (empty: none)
        std::string cabecalhos;
        std::string corpo;
        int status;
        std::string posto;   // the station's "erro"
        std::string na_api;  // the API's "erro"."mensagem"
        int status_api = 0;  // when it differs from the station's
    };
    const std::string controlo = "Pedido inválido: caracteres de controlo no cabeçalho.";
    const std::string controlo_api = "Cabeçalhos do pedido inválidos: caracteres de controlo.";
    const std::string te_final = "Pedido inválido: Transfer-Encoding sem «chunked» no fim.";
    const std::string te_final_api =
        "Cabeçalhos do pedido inválidos: Transfer-Encoding sem «chunked» no fim.";
    const std::string anfitriao = "Pedido inválido: o cabeçalho Host tem de vir uma vez.";
    const std::string anfitriao_api = "Cabeçalhos do pedido inválidos: o cabeçalho Host tem de vir uma vez.";
    const std::vector<Caso> casos = {
        {"HTTP/2.0", " HTTP/2.0", "", "", 400, "Pedido inválido: só se aceita HTTP/1.0 ou HTTP/1.1.",
         "Só se aceita HTTP/1.x."},
        {"HTTP/1.9", " HTTP/1.9", "", "", 400, "Pedido inválido: só se aceita HTTP/1.0 ou HTTP/1.1.",
         "Só se aceita HTTP/1.x."},
        {"sem versão", "", "", "", 400, "Pedido inválido: linha de pedido HTTP inválida.",
         "Linha de pedido HTTP inválida."},
        {"NUL", " HTTP/1.1", std::string("X-A: a") + '\0' + "b\r\n", "", 400, controlo, controlo_api},
        {"CR sozinho", " HTTP/1.1", "X-A: a\rb\r\n", "", 400, controlo, controlo_api},
        {"DEL", " HTTP/1.1", "X-A: a\x7f\r\n", "", 400, controlo, controlo_api},
        {"linha sem dois pontos", " HTTP/1.1", "Host: x\r\nSemDoisPontos\r\n", "", 400,
         "Pedido inválido: uma linha do cabeçalho sem «:».",
         "Cabeçalhos do pedido inválidos: uma linha sem «:»."},
        {"linha dobrada", " HTTP/1.1", "X-A: a\r\n b\r\n", "", 400,
         "Pedido inválido: uma linha do cabeçalho começada por espaço.",
         "Cabeçalhos do pedido inválidos: uma linha começada por espaço."},
        {"espaço antes dos dois pontos", " HTTP/1.1", "Content-Length : 2\r\n", "{}", 400,
         "Pedido inválido: nome de cabeçalho inválido.",
         "Cabeçalhos do pedido inválidos: nome de cabeçalho inválido."},
        {"dois comprimentos", " HTTP/1.1", "Content-Length: 2\r\nContent-Length: 3\r\n", "{}x", 400,
         "Pedido inválido: dois Content-Length diferentes.",
         "Cabeçalhos do pedido inválidos: dois Content-Length diferentes."},
        {"comprimento e chunked", " HTTP/1.1", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", "{}",
         400, "Pedido inválido: Content-Length com Transfer-Encoding.",
         "Cabeçalhos do pedido inválidos: Content-Length com Transfer-Encoding."},
        {"comprimento que não é número", " HTTP/1.1", "Content-Length: 1e3\r\n", "{}", 400,
         "Pedido inválido: Content-Length inválido.", "Content-Length inválido."},
        {"comprimento com sinal", " HTTP/1.1", "Host: x\r\nContent-Length: +2\r\n", "{}", 400,
         "Pedido inválido: Content-Length inválido.", "Content-Length inválido."},
        {"xchunked", " HTTP/1.1", "Host: x\r\nTransfer-Encoding: xchunked\r\n", "0\r\n\r\n", 400, te_final,
         te_final_api},
        {"chunked e depois gzip", " HTTP/1.1", "Host: x\r\nTransfer-Encoding: chunked, gzip\r\n", "0\r\n\r\n",
         400, te_final, te_final_api},
        {"gzip sozinho", " HTTP/1.1", "Host: x\r\nTransfer-Encoding: gzip\r\n", "abc", 400, te_final,
         te_final_api},
        {"chunked duas vezes", " HTTP/1.1",
         "Host: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n", 400,
         te_final, te_final_api},
        {"codificação vazia", " HTTP/1.1", "Host: x\r\nTransfer-Encoding: ,\r\n", "", 400, te_final,
         te_final_api},
        {"codificação desconhecida", " HTTP/1.1", "Host: x\r\nTransfer-Encoding: br, chunked\r\n",
         "0\r\n\r\n", 501, "Pedido inválido: Transfer-Encoding desconhecido.",
         "Cabeçalhos do pedido inválidos: Transfer-Encoding desconhecido."},
        {"HTTP/1.1 sem Host", " HTTP/1.1", "X-A: a\r\n", "", 400, anfitriao, anfitriao_api},
        {"dois Host", " HTTP/1.1", "Host: x\r\nhost: x\r\n", "", 400, anfitriao, anfitriao_api},
        {"dois Host em HTTP/1.0", " HTTP/1.0", "Host: x\r\nHost: y\r\n", "", 400, anfitriao, anfitriao_api},
        // Read as ever: HTTP/1.0 without Host, one length given twice, blanks and tabs around values.
        {"aceite", " HTTP/1.0", "Content-Length: 0\r\ncontent-length: 0\r\nX-A:\t valor \t\r\n", "", 200, "",
         ""},
        // Codings before the last chunked, in any case: the API reads the chunks; the station server asks
        // for a length.
        {"gzip e Chunked", " HTTP/1.1", "Host: x\r\nTransfer-Encoding: gzip, Chunked\r\n", "0\r\n\r\n", 411,
         "Pedido inválido: o corpo tem de vir com Content-Length.", "", 200},
    };
    for (const Caso& c : casos) {
        const std::string resto = c.linha + "\r\n" + c.cabecalhos + "\r\n" + c.corpo;
        RespostaHttp p = trocar("GET /rede/info" + resto);
        EXPECT_EQ(p.status, c.status) << c.nome << ": " << p.bruta.substr(0, 200);
        if (!c.posto.empty() && p.status == c.status) {
            const std::string razao = c.status == 400   ? "400 Bad Request"
                                      : c.status == 411 ? "411 Length Required"
                                                        : "501 Not Implemented";
            EXPECT_EQ(p.cabeca, cabeca_json(p.corpo.size(), razao.c_str())) << c.nome;
            EXPECT_EQ(p.j()["erro"], c.posto) << c.nome;
        }
        const int status_api = c.status_api ? c.status_api : c.status;
        teste::RespostaBruta a = teste::trocar_api(api.porta, "GET /api/v1/saude" + resto);
        EXPECT_EQ(a.status, status_api) << c.nome << ": " << a.bruta.substr(0, 200);
        if (!c.na_api.empty() && a.status == status_api) {
            EXPECT_EQ(a.j()["erro"]["codigo"], "pedido_invalido") << c.nome;
            EXPECT_EQ(a.j()["erro"]["mensagem"], c.na_api) << c.nome;
        }
    }
}

namespace {

// A hostile peer: `n` connections to the port from the given loopback addresses, each with a head that never
// ends (a byte every 5 s); whatever the server closes is opened again at once. Bounded by its owner's life.
class InundacaoParada {
  public:
    InundacaoParada(uint16_t porta, int n, std::vector<std::string> origens)
        : porta_(porta), fds_(static_cast<size_t>(n), -1), origens_(std::move(origens)) {
        fio_ = std::jthread([this](std::stop_token fim) { correr(fim); });
    }
    ~InundacaoParada() {
        fio_.request_stop();
        fio_.join();
        for (int f : fds_)
            if (f >= 0) ::close(f);
    }
    int reaberturas() const { return reaberturas_.load(); }

  private:
    void correr(std::stop_token fim) {
        auto ultima_gota = std::chrono::steady_clock::now();
        while (!fim.stop_requested()) {
            const bool gota = std::chrono::steady_clock::now() - ultima_gota > std::chrono::seconds(5);
            if (gota) ultima_gota = std::chrono::steady_clock::now();
            for (size_t i = 0; i < fds_.size(); ++i) {
                int& f = fds_[i];
                if (f >= 0) {
                    char b[512];
                    ssize_t n = ::recv(f, b, sizeof b, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || n > 0) {
                        ::close(f);
                        f = -1;
                        reaberturas_.fetch_add(1);
                    } else if (gota) {
                        enviar(f, "a");
                    }
                }
                if (f < 0) {
                    f = ligar_de(origens_[i % origens_.size()].c_str(), porta_);
                    if (f >= 0) enviar(f, "GET / HTTP/1.1\r\nHost: x\r\nX-Lento: ");
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    uint16_t porta_;
    std::vector<int> fds_;
    std::vector<std::string> origens_;
    std::atomic<int> reaberturas_{0};
    std::jthread fio_;
};

}  // namespace

// 8 clients of the station server and 8 of the API call for 60 s while 60 idle connections from hosts
// without a key hold each server's places (an incomplete head, opened again whenever closed): every call is
// answered. Before, 0 of 180 station calls and 0 of 119 API calls were.
TEST(EntradasSobInundacao, ClientesAtendidosComSessentaLigacoesParadas) {
    Servidor& s = servidor();
    teste::ServidorApiTeste& api = teste::servidor_api_teste();
    teste::criar_utilizadores_api(api.inst.pool());
    const std::string chave = teste::criar_chave(api.e(), {{"nome", "Inundacao"},
                                                           {"utilizador_id", 1},
                                                           {"permissoes", {"vendas.fatura"}},
                                                           {"limite_minuto", 0}})["chave"];
    // The clients have worked before the flood: their addresses have shown a valid key.
    ASSERT_EQ(chamar(pedido("auth.sessao")).resposta["ok"], true);
    ASSERT_EQ(teste::get_com_chave("/api/v1/tabelas", chave).status, 200);

    const std::vector<std::string> hostis = {"127.0.0.40", "127.0.0.41", "127.0.0.42", "127.0.0.43",
                                             "127.0.0.44", "127.0.0.45", "127.0.0.46", "127.0.0.47"};
    InundacaoParada no_posto(s.porta, 60, hostis);
    InundacaoParada na_api(api.porta, 60, hostis);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the places are held

    const Bytes k = chave_actual();
    std::atomic<int> feitas{0};
    std::atomic<int> falhadas{0};
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    {
        std::vector<std::jthread> clientes;
        for (int c = 0; c < 8; ++c) {
            clientes.emplace_back([&, c] {
                while (std::chrono::steady_clock::now() < fim) {
                    Pedido p = pedido("auth.sessao", nullptr, "inundacao-" + std::to_string(c));
                    RespostaHttp r = trocar(post(selar_envelope(k, rotulo_pedido, texto_pedido(p)).dump()));
                    std::optional<std::string> claro;
                    if (r.status == 200) claro = abrir_envelope(k, rotulo_resposta, r.j());
                    (claro && json::parse(*claro)["ok"] == true ? feitas : falhadas).fetch_add(1);
                }
            });
            clientes.emplace_back([&] {
                while (std::chrono::steady_clock::now() < fim)
                    (teste::get_com_chave("/api/v1/tabelas", chave).status == 200 ? feitas : falhadas)
                        .fetch_add(1);
            });
        }
    }
    EXPECT_EQ(falhadas.load(), 0);
    EXPECT_GT(feitas.load(), 16);
    EXPECT_GT(no_posto.reaberturas() + na_api.reaberturas(), 0);  // the flood kept coming back
}
