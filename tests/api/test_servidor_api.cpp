// The integration API's server seen from outside: raw HTTP on loopback, the refusals of the connection
// handler, the request log and its number, the client address on the API's listeners and on the tunnel's
// entrance, the connection limit, the start, restart and stop.
#include "api/servidor.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "api/apoio_chaves.hpp"
#include "api/cliente_api.hpp"
#include "apoio/caminhos.hpp"
#include "apoio/erros.hpp"
#include "apoio/linhas.hpp"
#include "core/config.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "services/api/controlo.hpp"
#include "services/api/registo.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

uint16_t porta() {
    return servidor_api_teste().porta;
}

json ultimo_registo() {
    esvaziar_registo_api(servidor_api_teste().e());
    auto c = servidor_api_teste().inst.pool().obter();
    return c->linha("SELECT * FROM api_pedidos ORDER BY id DESC LIMIT 1").value_or(json());
}

int64_t registos() {
    esvaziar_registo_api(servidor_api_teste().e());
    return servidor_api_teste().inst.pool().valor<int64_t>("SELECT COUNT(*) FROM api_pedidos").value_or(0);
}

// A port of 127.0.0.1 another program listens on.
class EscutaOcupada {
  public:
    EscutaOcupada() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
    }
    ~EscutaOcupada() { ::close(fd_); }
    uint16_t porta() const { return porta_; }

  private:
    int fd_;
    uint16_t porta_;
};

// The header line of a key of the test server's installation (made once): a request's body is read only
// once its key is accepted. The key lacks "artigos.criar": a POST of an article that got through its reading
// ends in 403.
std::string com_chave() {
    static const std::string linha = [] {
        ServidorApiTeste& s = servidor_api_teste();
        criar_utilizadores_api(s.inst.pool());
        const json k = criar_chave(s.e(), {{"nome", "Leitura"},
                                           {"utilizador_id", 1},
                                           {"permissoes", {"vendas.fatura"}},
                                           {"limite_minuto", 0}});
        return "X-API-Key: " + k["chave"].get<std::string>() + "\r\n";
    }();
    return linha;
}

const std::string kCabecaFixa =
    "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Vormali-API: v1\r\nConnection: "
    "close\r\n";

}  // namespace

TEST(ServidorApi, SaudeNosDoisEnderecosDeLoopbackSemRegisto) {
    const int64_t antes = registos();
    for (const char* endereco : {"127.0.0.1", "::1"}) {
        for (const char* alvo : {"/api/v1/saude", "/api/v1/saude//"}) {
            RespostaBruta r = get_api(porta(), alvo, "", endereco);
            EXPECT_EQ(r.bruta,
                      "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                      "Content-Length: 22\r\n" +
                          kCabecaFixa + "\r\n{\"api\":\"v1\",\"ok\":true}")
                << endereco << alvo;
        }
    }
    EXPECT_EQ(registos(), antes);
    // Any other method on the health path is logged, and needs a key.
    RespostaBruta post =
        trocar_api(porta(), "POST /api/v1/saude HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(post.status, 401);
    EXPECT_EQ(registos(), antes + 1);
}

TEST(ServidorApi, RotasDesconhecidasENumeroDoPedido) {
    struct Caso {
        std::string alvo;
        int status;
        std::string mensagem;
    };
    const Caso casos[] = {
        {"/api/v10", 404, "Caminho desconhecido. A API está em /api/v1."},
        {"/API/v1/saude", 404, "Caminho desconhecido. A API está em /api/v1."},
        {"/api/v1/Artigos", 404, "Rota desconhecida: GET /api/v1/Artigos."},
        {"/api/v1/artigos/codigo/ABC/12", 404, "Rota desconhecida: GET /api/v1/artigos/codigo/ABC/12."},
        {"/api/v1/artigos/codigo/ABC%2F12", 401,
         "Falta a chave de API: envie «Authorization: Bearer qx_…» ou «X-API-Key: qx_…»."},
        {"/api/v1", 401, "Falta a chave de API: envie «Authorization: Bearer qx_…» ou «X-API-Key: qx_…»."},
    };
    for (const Caso& c : casos) {
        nova_origem_api();
        RespostaBruta r = get_api(porta(), c.alvo);
        EXPECT_EQ(r.status, c.status) << c.alvo;
        json linha = ultimo_registo();
        const int64_t id = linha["id"].get<int64_t>();
        EXPECT_EQ(r.cabecalho("X-Vormali-Pedido"), std::to_string(id)) << c.alvo;
        // "pedido" follows "codigo" and "mensagem".
        const json esperado = {{"erro",
                                {{"codigo", c.status == 404 ? "nao_encontrado" : "nao_autenticado"},
                                 {"mensagem", c.mensagem},
                                 {"pedido", id}}}};
        EXPECT_EQ(r.corpo, esperado.dump()) << c.alvo;
        EXPECT_EQ(linha["caminho"], c.alvo);
        EXPECT_EQ(linha["metodo"], "GET");
        EXPECT_EQ(linha["estado"], c.status);
        EXPECT_EQ(linha["erro"], c.mensagem);
        EXPECT_EQ(linha["ip"], origem_api());
        EXPECT_TRUE(linha["chave_id"].is_null());
    }
    EXPECT_EQ(get_api(porta(), "/api/v1/artigos", "").cabecalho("WWW-Authenticate"),
              "Bearer realm=\"Vormali\"");
}

// Every refusal of the connection handler, with the bytes that cause it. All are logged with "?" as method
// and path.
TEST(ServidorApi, RecusasDaLeitura) {
    std::string chunk_grande =
        "200a00\r\n" + std::string(0x200a00, 'y') + "\r\n0\r\n\r\n";  // 2,099,712 bytes
    struct Caso {
        std::string nome;
        std::string bytes;
        bool fechar_envio;
        int status;
        std::string codigo;
        std::string mensagem;
    };
    const Caso casos[] = {
        {"cabeça sem fim", "GET /api/v1/saude HTTP/1.1\r\nHost: x\r\nX: " + std::string(70000, 'a'), false,
         431, "cabecalho_grande", "Cabeçalhos do pedido demasiado grandes."},
        {"fecho antes do fim da cabeça", "GET /api/v1/saude HTTP/1.1\r\nHost: x\r\n", true, 400,
         "pedido_invalido", "Pedido incompleto."},
        {"duas palavras", "GET /api/v1/saude\r\n\r\n", false, 400, "pedido_invalido",
         "Linha de pedido HTTP inválida."},
        {"HTTP/2.0", "GET /api/v1/saude HTTP/2.0\r\n\r\n", false, 400, "pedido_invalido",
         "Só se aceita HTTP/1.x."},
        {"minúsculas", "GET /api/v1/saude http/1.1\r\n\r\n", false, 400, "pedido_invalido",
         "Só se aceita HTTP/1.x."},
        {"comprimento de letras num chunked",
         "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: "
         "abc\r\n\r\n0\r\n\r\n",
         false, 400, "pedido_invalido", "Content-Length inválido."},
        {"comprimento negativo", "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n",
         false, 400, "pedido_invalido", "Content-Length inválido."},
        {"comprimento acima de 2 MB",
         "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\nContent-Length: 2097153\r\n\r\n", false, 413,
         "pedido_grande", "O corpo do pedido excede 2 MB."},
        {"chunked codificado acima do limite",
         "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n" + com_chave() + "Transfer-Encoding: chunked\r\n\r\n" +
             std::string("300000\r\n") + std::string(2200000, 'x'),
         false, 413, "pedido_grande", "O corpo do pedido excede 2 MB."},
        {"chunked descodificado acima de 2 MB",
         "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n" + com_chave() + "Transfer-Encoding: chunked\r\n\r\n" +
             chunk_grande,
         false, 413, "pedido_grande", "O corpo do pedido excede 2 MB."},
        {"corpo curto",
         "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n" + com_chave() + "Content-Length: 10\r\n\r\nabc", true,
         400, "pedido_invalido", "Corpo do pedido incompleto."},
        {"chunked sem fim",
         "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n" + com_chave() +
             "Transfer-Encoding: chunked\r\n\r\n5\r\nab",
         true, 400, "pedido_invalido", "Corpo do pedido incompleto."},
        {"tamanho de pedaço que não é hexadecimal",
         "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n" + com_chave() +
             "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
         false, 400, "pedido_invalido", "Corpo «chunked» inválido."},
        // A bad chunk size, or a head whose lines end in a bare line feed, is answered at once (it held the
        // connection 20-30 s).
        {"tamanho de pedaço inválido, sem mais nada",
         "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n" + com_chave() +
             "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         false, 400, "pedido_invalido", "Corpo «chunked» inválido."},
        {"linhas acabadas só em LF", "GET /api/v1/saude HTTP/1.1\nHost: x\n\n", false, 400, "pedido_invalido",
         "Cabeçalhos do pedido inválidos: cada linha acaba em CR LF."},
    };
    for (const Caso& c : casos) {
        nova_origem_api();
        RespostaBruta r = trocar_api(porta(), c.bytes, c.fechar_envio);
        ASSERT_EQ(r.status, c.status) << c.nome << ": " << r.bruta.substr(0, 300);
        json linha = ultimo_registo();
        EXPECT_EQ(r.j(),
                  (json{{"erro", {{"codigo", c.codigo}, {"mensagem", c.mensagem}, {"pedido", linha["id"]}}}}))
            << c.nome;
        EXPECT_EQ(linha["metodo"], "?") << c.nome;
        EXPECT_EQ(linha["caminho"], "?") << c.nome;
        EXPECT_EQ(linha["erro"], c.mensagem) << c.nome;
    }
}

TEST(ServidorApi, FormasDePedidoAceites) {
    struct Caso {
        std::string nome;
        std::string bytes;
        std::string caminho_registado;
    };
    const Caso casos[] = {
        // Extra tokens after the version, a lower-case method, a name repeated with the same length.
        {"palavras a mais",
         "get /api/v1/tabelas HTTP/1.0 extra\r\nHost: x\r\nContent-Length: 0\r\ncontent-length: 0\r\n\r\n",
         "/api/v1/tabelas"},
        // A POST without length or chunked coding reaches the pipeline with an empty body.
        {"post sem corpo anunciado", "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n\r\n{\"x\":1}",
         "/api/v1/artigos"},
        {"gzip e Chunked",
         "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, "
         "Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "/api/v1/artigos"},
        {"consulta", "GET /api/v1/artigos?limite=5 HTTP/1.1\r\nHost: x\r\n\r\n", "/api/v1/artigos?limite=5"},
    };
    for (const Caso& c : casos) {
        nova_origem_api();
        RespostaBruta r = trocar_api(porta(), c.bytes);
        EXPECT_EQ(r.status, 401) << c.nome << r.bruta;
        EXPECT_EQ(ultimo_registo()["caminho"], c.caminho_registado) << c.nome;
    }
    // The logged path keeps the first 300 characters of the target.
    const std::string longo = "/api/v1/artigos?q=" + std::string(400, 'z');
    nova_origem_api();
    get_api(porta(), longo);
    EXPECT_EQ(ultimo_registo()["caminho"], longo.substr(0, 300));
}

TEST(ServidorApi, CemContinueSoQuandoOCorpoFalta) {
    const std::string cabeca = "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n" + com_chave() +
                               "Content-Length: 10\r\nExpect: 100-Continue\r\n\r\n";
    int s = ligar_api("127.0.0.1", porta());
    ASSERT_GE(s, 0);
    enviar_bytes(s, cabeca);
    char b[64] = {};
    ASSERT_EQ(::recv(s, b, 25, MSG_WAITALL), 25);
    EXPECT_EQ(std::string(b, 25), "HTTP/1.1 100 Continue\r\n\r\n");
    enviar_bytes(s, "0123456789");
    EXPECT_EQ(analisar_resposta(ler_ate_fechar(s)).status, 403);
    ::close(s);

    RespostaBruta junto = trocar_api(porta(), cabeca + "0123456789");
    EXPECT_EQ(junto.bruta.find("100 Continue"), std::string::npos);
    EXPECT_EQ(junto.status, 403);
}

// A chunk whose data ends in "0\r\n\r\n" at the end of a read is not the last chunk: the body goes on.
TEST(ServidorApi, ChunkedCujosDadosAcabamEmZeroNaoECortado) {
    int s = ligar_api("127.0.0.1", porta());
    ASSERT_GE(s, 0);
    enviar_bytes(s, "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n" + com_chave() +
                        "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n7\r\nxx0\r\n\r\n");
    char b[64] = {};
    ASSERT_EQ(::recv(s, b, 25, MSG_WAITALL), 25);  // the server is reading the body
    enviar_bytes(s, "\r\n3\r\nabc\r\n0\r\n\r\n");
    RespostaBruta r = analisar_resposta(ler_ate_fechar(s));
    ::close(s);
    EXPECT_EQ(r.status, 403) << r.bruta;  // reached the route
}

TEST(ServidorApi, PedidoQueDemoraMaisDeTrintaSegundos) {
    std::atomic<int64_t> avanco{0};
    definir_relogio([&] { return std::chrono::system_clock::now() + std::chrono::seconds(avanco.load()); });
    int s = ligar_api("127.0.0.1", porta());
    ASSERT_GE(s, 0);
    enviar_bytes(s, "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n" + com_chave() +
                        "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    char b[64] = {};
    ASSERT_EQ(::recv(s, b, 25, MSG_WAITALL), 25);  // reading began: its window is open
    avanco = 31;
    enviar_bytes(s, "12");
    RespostaBruta r = analisar_resposta(ler_ate_fechar(s));
    ::close(s);
    definir_relogio(nullptr);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.j()["erro"]["mensagem"], "O pedido demorou demasiado a chegar.");
}

TEST(ServidorApi, EnderecoDoClienteSoPeloTunel) {
    const std::string extra = "X-Forwarded-For: 203.0.113.9, 10.0.0.1\r\n";
    get_api(porta(), "/api/v1/artigos", extra);
    EXPECT_EQ(ultimo_registo()["ip"], origem_api());
    get_api(porta(), "/api/v1/artigos", extra, "::1");
    EXPECT_EQ(ultimo_registo()["ip"], "::1");

    const uint16_t tunel = servidor_api_teste().porta_tunel();
    get_api(tunel, "/api/v1/artigos", extra);
    EXPECT_EQ(ultimo_registo()["ip"], "203.0.113.9");
    // An "x-real-ip" that is not an address falls through to "x-forwarded-for"; "cf-connecting-ip" comes
    // first.
    get_api(tunel, "/api/v1/artigos", "X-Real-IP: lixo\r\n" + extra);
    EXPECT_EQ(ultimo_registo()["ip"], "203.0.113.9");
    get_api(tunel, "/api/v1/artigos", "CF-Connecting-IP: ::ffff:198.51.100.4\r\nX-Real-IP: 2001:db8::1\r\n");
    EXPECT_EQ(ultimo_registo()["ip"], "198.51.100.4");
    get_api(tunel, "/api/v1/artigos", "X-Real-IP: 2001:db8:0:0::1\r\n");
    EXPECT_EQ(ultimo_registo()["ip"], "2001:db8::1");
    // A refusal while reading never consults the headers.
    trocar_api(tunel, "GET /api/v1/artigos HTTP/2\r\nX-Real-IP: 203.0.113.9\r\n\r\n");
    EXPECT_EQ(ultimo_registo()["ip"], origem_api());
}

// A connection to the test server's port from the loopback address `origem`, or -1.
int ligar_de(const std::string& origem) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval t{60, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, origem.c_str(), &local.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// A connection to the test server's tunnel entrance from this test's address, or -1.
int ligar_tunel() {
    return ligar_api("127.0.0.1", servidor_api_teste().porta_tunel());
}

// Places: an address without an accepted key has 8, all such addresses together 16; an address whose key was
// accepted has 16, never every place; 8 are kept for such addresses, each while it holds fewer than 4, so
// that however many of them hold many, another client with a key is served (two holding 16 each left every
// other client unanswered); the tunnel's entrance has 8 of its own (60 idle connections there, or from one
// address with a key, left every other client unanswered). A connection refused for want of room gets 503
// "ocupado" at once, without its request being read, and is not logged; each abandoned connection is counted
// in the log.
TEST(ServidorApi, LugaresPorEnderecoEOsGuardadosParaQuemTemChave) {
    ServidorApiTeste& s = servidor_api_teste();
    ASSERT_TRUE(esperar_fios_api(std::chrono::seconds(30)));
    criar_utilizadores_api(s.inst.pool());
    const std::string chave = criar_chave(
        s.e(), {{"nome", "Lugares"}, {"utilizador_id", 1}, {"permissoes", {"vendas.fatura"}}})["chave"];
    ASSERT_EQ(get_com_chave("/api/v1/tabelas", chave).status, 200);  // this test's address has a key now
    auto contados = [&] {
        esvaziar_registo_api(s.e());
        return s.inst.pool().valor<int64_t>("SELECT COALESCE(SUM(vezes), 0) FROM api_pedidos").value_or(0);
    };
    const int64_t antes = contados();
    std::vector<int> abertas;
    auto abrir = [&](const std::string& origem, int n) {
        for (int i = 0; i < n; ++i) {
            abertas.push_back(origem.empty() ? ligar_tunel() : ligar_de(origem));
            ASSERT_GE(abertas.back(), 0);
        }
    };
    auto fechar = [&] {
        for (int f : abertas)
            ::close(f);
        abertas.clear();
        ASSERT_TRUE(esperar_fios_api(std::chrono::seconds(30)));
    };
    auto abertas_ate = [&](int n) {
        for (int i = 0; i < 1000 && ligacoes_api_abertas(s.e()) < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ligacoes_api_abertas(s.e()) == n;
    };
    auto saude = [&](const std::string& origem) {
        int f = origem.empty() ? ligar_tunel() : ligar_de(origem);
        enviar_bytes(f, "GET /api/v1/saude HTTP/1.1\r\nHost: x\r\n\r\n");
        RespostaBruta r = analisar_resposta(ler_ate_fechar(f));
        ::close(f);
        return r;
    };

    // The address with the key: 16 places and no more; another address is served meanwhile.
    abrir(origem_api(), kLigacoesApiPorEnderecoComChave + 4);
    ASSERT_TRUE(abertas_ate(kLigacoesApiPorEnderecoComChave));
    RespostaBruta r = saude(origem_api());
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.cabecalho("Retry-After"), "2");
    EXPECT_EQ(
        r.j(),
        (json{{"erro",
               {{"codigo", "ocupado"},
                {"mensagem", "Demasiados pedidos em simultâneo. Tente de novo dentro de momentos."}}}}));
    EXPECT_FALSE(r.cabecalho("X-Vormali-Pedido"));
    EXPECT_EQ(saude("127.2.0.9").status, 200);
    fechar();

    // Two more addresses with the key: together all but the kept places; a third takes 4 of those, and still
    // another client with a key is served.
    for (const char* origem : {"127.2.1.1", "127.2.1.2", "127.2.1.3"}) {
        int f = ligar_de(origem);
        enviar_bytes(f, "GET /api/v1/tabelas HTTP/1.1\r\nHost: x\r\nX-API-Key: " + chave + "\r\n\r\n");
        ASSERT_EQ(analisar_resposta(ler_ate_fechar(f)).status, 200) << origem;
        ::close(f);
    }
    abrir("127.2.1.1", kLigacoesApiPorEnderecoComChave + 4);
    abrir("127.2.1.2", kLigacoesApiPorEnderecoComChave + 4);
    const int sem_guardadas = kLigacoesApiMaximas - kLigacoesApiReservadas;
    ASSERT_TRUE(abertas_ate(sem_guardadas));
    EXPECT_EQ(saude("127.2.1.1").status, 503);
    EXPECT_EQ(saude("127.2.1.2").status, 503);
    EXPECT_EQ(get_com_chave("/api/v1/tabelas", chave).status, 200);
    abrir("127.2.1.3", kLigacoesApiReservadasPorEndereco);
    ASSERT_TRUE(abertas_ate(sem_guardadas + kLigacoesApiReservadasPorEndereco));
    EXPECT_EQ(saude("127.2.1.3").status, 503);
    EXPECT_EQ(get_com_chave("/api/v1/tabelas", chave).status, 200);
    EXPECT_EQ(saude("127.2.0.9").status, 200);
    fechar();

    // Strangers: 8 each, 16 in all; the address with the key still finds room.
    abrir("127.2.0.1", kLigacoesApiPorEndereco);
    ASSERT_TRUE(abertas_ate(kLigacoesApiPorEndereco));
    EXPECT_EQ(saude("127.2.0.1").status, 503);
    abrir("127.2.0.2", kLigacoesApiPorEndereco);
    const int estranhos = kLigacoesApiMaximas - kLigacoesApiReservadas - kLigacoesApiTunel;
    ASSERT_TRUE(abertas_ate(estranhos));
    EXPECT_EQ(saude("127.2.0.3").status, 503);  // the strangers' share is full
    EXPECT_EQ(get_com_chave("/api/v1/tabelas", chave).status, 200);
    // The tunnel's entrance: its own 8 places, taken beside the strangers', and no more: the next connection
    // there is not accepted (its request is not read) until one of them frees.
    abrir("", kLigacoesApiTunel);
    ASSERT_TRUE(abertas_ate(estranhos + kLigacoesApiTunel));
    int espera = ligar_tunel();
    enviar_bytes(espera, "GET /api/v1/saude HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(get_com_chave("/api/v1/tabelas", chave).status, 200);
    char b;
    EXPECT_EQ(::recv(espera, &b, 1, MSG_DONTWAIT), -1);
    ::close(abertas.back());
    abertas.pop_back();
    EXPECT_EQ(analisar_resposta(ler_ate_fechar(espera)).status, 200);
    ::close(espera);
    abrir("", 1);
    ASSERT_TRUE(abertas_ate(estranhos + kLigacoesApiTunel));
    // Places taken by the address with the key, 8 of them: its 33rd connection is busy (the tunnel's places
    // waiting for a head are beside the others).
    abrir(origem_api(), kLigacoesApiReservadas);
    ASSERT_TRUE(abertas_ate(kLigacoesApiMaximas));
    EXPECT_EQ(get_api(porta(), "/api/v1/saude").status, 503);
    fechar();

    // Each abandoned connection is counted in the log (and the key's seven requests); the busy replies are
    // not.
    EXPECT_EQ(contados(), antes + kLigacoesApiPorEnderecoComChave + sem_guardadas +
                              kLigacoesApiReservadasPorEndereco + estranhos + kLigacoesApiTunel + 1 +
                              kLigacoesApiReservadas + 7);
    EXPECT_EQ(get_api(porta(), "/api/v1/saude").status, 200);
}

// Through the tunnel, the caller it names holds 4 requests at most once their heads have come: the next one
// of that caller is busy at once, another caller is served. Connections waiting for their head hold none of
// the 8 places of the requests whose caller is named (4 requests of a caller and 4 such connections left no
// place for anyone else); with those 8 taken, another caller's request waits its turn and is served once one
// frees. A caller is counted by its /64.
TEST(ServidorApi, PedidosPorChamadorDoTunel) {
    ASSERT_TRUE(esperar_fios_api(std::chrono::seconds(30)));
    Estado& e = servidor_api_teste().e();
    auto post = [](const std::string& ip) {
        return "POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\n" + com_chave() + "CF-Connecting-IP: " + ip +
               "\r\nContent-Length: 10\r\n\r\n";
    };
    std::vector<int> paradas;
    // n requests of `ip` whose body never comes (`ip` empty: connections that send nothing).
    auto parar = [&](const std::string& ip, int n) {
        for (int i = 0; i < n; ++i) {
            paradas.push_back(ligar_tunel());
            ASSERT_GE(paradas.back(), 0);
            if (!ip.empty()) enviar_bytes(paradas.back(), post(ip));
        }
    };
    auto abertas_ate = [&](int n) {
        for (int i = 0; i < 1000 && ligacoes_api_abertas(e) < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // their heads have been read
        return ligacoes_api_abertas(e) == n;
    };
    auto ocupado = [&](const std::string& ip) {
        int f = ligar_tunel();
        timeval t{5, 0};
        ::setsockopt(f, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        enviar_bytes(f, post(ip));
        RespostaBruta r = analisar_resposta(ler_ate_fechar(f));
        ::close(f);
        return r.status == 503 && r.j()["erro"]["codigo"] == "ocupado";
    };
    auto fechar = [&] {
        for (int p : paradas)
            ::close(p);
        paradas.clear();
        ASSERT_TRUE(esperar_fios_api(std::chrono::seconds(30)));
    };

    parar("203.0.113.61", kLigacoesApiPorChamadorDoTunel);
    ASSERT_TRUE(abertas_ate(kLigacoesApiPorChamadorDoTunel));
    EXPECT_TRUE(ocupado("203.0.113.61"));
    EXPECT_EQ(ultimo_registo()["ip"], "203.0.113.61");
    RespostaBruta outro = trocar_api(servidor_api_teste().porta_tunel(), post("203.0.113.62") + "0123456789");
    EXPECT_EQ(outro.status, 403);  // reached the route (the key lacks "artigos.criar")
    parar("", kLigacoesApiTunel - kLigacoesApiPorChamadorDoTunel);
    parar("203.0.113.63", kLigacoesApiPorChamadorDoTunel);
    EXPECT_TRUE(abertas_ate(kLigacoesApiTunel + kLigacoesApiPorChamadorDoTunel));
    EXPECT_TRUE(ocupado("203.0.113.61"));
    auto pedido = std::async(std::launch::async, [&] {
        return trocar_api(servidor_api_teste().porta_tunel(), post("203.0.113.64") + "0123456789").status;
    });
    EXPECT_EQ(pedido.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    ::close(paradas.back());  // one of 203.0.113.63's
    paradas.pop_back();
    EXPECT_EQ(pedido.get(), 403);
    fechar();

    for (int i = 1; i <= kLigacoesApiPorChamadorDoTunel; ++i)
        parar("2001:db8:5:6::" + std::to_string(i), 1);
    ASSERT_TRUE(abertas_ate(kLigacoesApiPorChamadorDoTunel));
    EXPECT_TRUE(ocupado("2001:db8:5:6:ffff::9"));
    EXPECT_EQ(trocar_api(servidor_api_teste().porta_tunel(), post("2001:db8:5:7::1") + "0123456789").status,
              403);
    fechar();
}

// A request's body is read only once its key is accepted: a wrong key is answered from the head, while the
// announced body has not come.
TEST(ServidorApi, CorpoSoDepoisDaChaveAceite) {
    int f = ligar_api("127.0.0.1", porta());
    ASSERT_GE(f, 0);
    enviar_bytes(f, "POST /api/v1/documentos HTTP/1.1\r\nHost: x\r\nX-API-Key: qx_" + std::string(48, 'a') +
                        "\r\nContent-Length: 2000000\r\n\r\n");
    RespostaBruta r = analisar_resposta(ler_ate_fechar(f));
    ::close(f);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.j()["erro"]["codigo"], "chave_invalida");
    EXPECT_EQ(ultimo_registo()["caminho"], "/api/v1/documentos");
}

TEST(ServidorApi, ArrancarMudarDePortaEParar) {
    ServidorApiTeste& s = servidor_api_teste();
    // The same port and flag leave the sockets as they are: a connection made before still gets its reply.
    int antes = ligar_api("127.0.0.1", s.porta);
    ASSERT_GE(antes, 0);
    EXPECT_EQ(arrancar_servidor_api(s.e(), s.porta, false), s.porta);
    enviar_bytes(antes, "GET /api/v1/saude HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(analisar_resposta(ler_ate_fechar(antes)).status, 200);
    ::close(antes);

    // A new port closes the old one.
    const uint16_t outra = portas_livres();
    EXPECT_EQ(arrancar_servidor_api(s.e(), outra, false), outra);
    EXPECT_EQ(porta_servidor_api(s.e()), outra);
    EXPECT_EQ(get_api(outra, "/api/v1/saude").status, 200);
    EXPECT_EQ(ligar_api("127.0.0.1", s.porta), -1);

    // A port another program holds: the API ends stopped, the error kept.
    EscutaOcupada ocupada;
    const std::string erro = texto_erro([&] { arrancar_servidor_api(s.e(), ocupada.porta(), false); });
    EXPECT_EQ(
        erro.rfind("Não foi possível abrir a porta " + std::to_string(ocupada.porta()) + " da API: ", 0), 0u)
        << erro;
    EXPECT_NE(erro.find(". Escolha outra porta ou autorize o Vormali na firewall."), std::string::npos);
    EXPECT_FALSE(porta_servidor_api(s.e()));
    EXPECT_EQ(ligar_api("127.0.0.1", outra), -1);

    parar_servidor_api(s.e());  // nothing runs: nothing happens
    EXPECT_EQ(arrancar_servidor_api(s.e(), s.porta, false), s.porta);
    EXPECT_EQ(get_api(s.porta, "/api/v1/saude").status, 200);
}

TEST(ServidorApi, ArranqueDoProgramaLeAsDefinicoes) {
    Instalacao inst;
    const uint16_t p = portas_livres();
    config_guardar(inst.pool(), "api.ativo", "1");
    config_guardar(inst.pool(), "api.rede", "0");
    config_guardar(inst.pool(), "api.porta", " " + std::to_string(p) + " ");
    iniciar_servidor_api(inst.estado());
    EXPECT_EQ(porta_servidor_api(inst.estado()), p);
    EXPECT_EQ(porta_api_servida(inst.estado()), p);  // the controls the API's methods use
    for (const char* endereco : {"127.0.0.1", "::1"})
        EXPECT_EQ(get_api(p, "/api/v1/saude", "", endereco).corpo, "{\"api\":\"v1\",\"ok\":true}")
            << endereco;
    parar_servidor_api(inst.estado());
    ASSERT_TRUE(esperar_fios_api(std::chrono::seconds(30)));
}

TEST(ServidorApi, PortaOcupadaNoArranqueDoProgramaPelaConsola) {
    PastaTemporaria dados;
    EscutaOcupada ocupada;
    {
        auto r = chamadas_consola(dados.caminho(), {pedido("auth.sessao")});  // makes the installation
        ASSERT_EQ(r.size(), 1u);
    }
    auto pool = Pool::criar(ConfigPool{dados / "sardup.db"});
    config_guardar(*pool, "api.ativo", "1");
    config_guardar(*pool, "api.rede", "0");
    config_guardar(*pool, "api.porta", std::to_string(ocupada.porta()));
    pool->fechar();
    ResultadoProcesso r = correr_vormali({"--consola", "--dados", dados.caminho().string()},
                                         pedido("auth.sessao").dump() + "\n");
    EXPECT_EQ(r.codigo_saida, 0) << r.erros;
    EXPECT_NE(r.erros.find("API não arrancou: Não foi possível abrir a porta " +
                           std::to_string(ocupada.porta()) + " da API: "),
              std::string::npos)
        << r.erros;
    ASSERT_EQ(r.linhas().size(), 1u);
    EXPECT_TRUE(json::parse(r.linhas()[0]).contains("ok"));
}

// The log is written by one writer a moment after the reply; a clean end right after a request still leaves
// its row, with the number the reply gave.
TEST(RegistoApi, PedidoRegistadoMesmoQuandoOProgramaAcabaLogoDepois) {
    PastaTemporaria dados;
    {
        auto r = chamadas_consola(dados.caminho(), {pedido("auth.sessao")});  // makes the installation
        ASSERT_EQ(r.size(), 1u);
    }
    const uint16_t p = portas_livres();
    {
        auto pool = Pool::criar(ConfigPool{dados / "sardup.db"});
        config_guardar(*pool, "api.ativo", "1");
        config_guardar(*pool, "api.rede", "0");
        config_guardar(*pool, "api.porta", std::to_string(p));
        pool->fechar();
    }
    ProgramaEmFundo programa({VORMALI_BIN, "--sem-janela", "--dados", dados.caminho().string()});
    ASSERT_TRUE(programa.esperar_erros("sem janela"));
    RespostaBruta r = get_api(p, "/api/v1/artigos");
    ASSERT_EQ(r.status, 401);
    const auto numero = r.cabecalho("X-Vormali-Pedido");
    ASSERT_TRUE(numero);
    programa.sinal(SIGTERM);
    programa.terminar();
    auto pool = Pool::criar(ConfigPool{dados / "sardup.db"});
    EXPECT_EQ(pool->valor<std::string>("SELECT caminho FROM api_pedidos WHERE id = ?", std::stoll(*numero)),
              "/api/v1/artigos");
    pool->fechar();
}

TEST(RegistoApi, LimpezaDeHoraEmHora) {
    Instalacao inst;
    auto c = inst.pool().obter();
    std::atomic<int64_t> avanco{0};
    // A clock that stands still but for the test's steps: "within the hour" must not depend on how long a
    // busy machine takes between two calls.
    const auto inicio = std::chrono::system_clock::now();
    definir_relogio([&] { return inicio + std::chrono::seconds(avanco.load()); });
    auto inserir = [&](int64_t segundos_atras) {
        const std::string data = data_hora_iso(agora() - std::chrono::seconds(segundos_atras));
        c->executar("INSERT INTO api_pedidos (data_hora, metodo, caminho, estado) VALUES (?, 'GET', ?, 200)",
                    data, std::to_string(segundos_atras));
    };
    inserir(7776000 + 3600);             // 90 days and an hour
    inserir(89 * 86400);                 // 89 days
    limpar_registos_api(inst.estado());  // the first call after start runs
    EXPECT_EQ(linhas_texto(*c, "SELECT caminho FROM api_pedidos"), std::vector<std::string>{"7689600"});
    inserir(7776000 + 3600);
    avanco = 3599;
    limpar_registos_api(inst.estado());  // within the hour
    EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(*) FROM api_pedidos"), 2);
    avanco = 3600;
    limpar_registos_api(inst.estado());
    EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(*) FROM api_pedidos"), 1);
    definir_relogio(nullptr);
}

TEST(RegistoApi, TextoDoErroCortadoEUsoDaChave) {
    Instalacao inst;
    auto c = inst.pool().obter();
    c->executar("INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'A', 'a', 'x')");
    c->executar(
        "INSERT INTO api_chaves (id, nome, prefixo, hash, utilizador_id, pedidos) VALUES (7, 'k', "
        "'qx_abcdefgh', "
        "'h', 1, 3)");
    RegistoPedidoApi r;
    r.estado = 422;
    r.erro = std::string(600, 'e');
    r.chave_id = 7;
    r.ip = *ler_endereco_ip("2001:db8::5");
    r.metodo = "GET";
    r.caminho = "/api/v1/";
    auto id = registar_pedido_api(inst.estado(), r);  // not accepted: usage untouched
    ASSERT_TRUE(id);
    esvaziar_registo_api(inst.estado());
    EXPECT_EQ(c->valor<std::string>("SELECT erro FROM api_pedidos WHERE id = ?", *id), std::string(500, 'e'));
    EXPECT_EQ(c->valor<int64_t>("SELECT pedidos FROM api_chaves WHERE id = 7"), 3);
    r.chave_aceite = true;
    id = registar_pedido_api(inst.estado(), r);
    esvaziar_registo_api(inst.estado());
    EXPECT_EQ(c->valor<int64_t>("SELECT pedidos FROM api_chaves WHERE id = 7"), 4);
    EXPECT_EQ(c->valor<std::string>("SELECT ultimo_uso FROM api_chaves WHERE id = 7"),
              c->valor<std::string>("SELECT data_hora FROM api_pedidos WHERE id = ?", *id));
    EXPECT_EQ(c->valor<std::string>("SELECT ultimo_ip FROM api_chaves WHERE id = 7"), "2001:db8::5");
}

// Requests without an accepted key fill no table (60,000 of them, answered 429 in 28 s, wrote 60,000 rows and
// 94.6 MB): of those alike (address, method, path, status, key row, error), the first of each minute gets a
// row and the others are counted in it, answered with its number; a request with an accepted key keeps a row
// of its own.
TEST(RegistoApi, PedidosSemChaveAceiteContadosPorMinuto) {
    ServidorApiTeste& s = servidor_api_teste();
    const auto inicio =
        std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now()) + std::chrono::seconds(5);
    std::atomic<int64_t> avanco{0};
    definir_relogio([&] { return inicio + std::chrono::seconds(avanco.load()); });
    struct Restaurar {
        ~Restaurar() { definir_relogio(nullptr); }
    } restaurar;
    nova_origem_api();
    auto linhas = [&] {
        esvaziar_registo_api(s.e());
        std::vector<std::string> r;
        for (const json& l : s.inst.pool().linhas("SELECT estado || '|' || vezes || '|' || caminho AS t FROM "
                                                  "api_pedidos WHERE ip = ? ORDER BY id",
                                                  origem_api()))
            r.push_back(l["t"]);
        return r;
    };
    const int64_t antes = registos();
    std::map<int, std::set<std::string>> numeros;
    for (int i = 0; i < 60; ++i) {
        RespostaBruta r = get_api(porta(), i % 2 ? "/api/v1/artigos" : "/api/v1/clientes");
        numeros[r.status].insert(r.cabecalho("X-Vormali-Pedido").value_or("?"));
        if (r.status == 429) EXPECT_EQ(r.j()["erro"]["pedido"], std::stoll(*r.cabecalho("X-Vormali-Pedido")));
    }
    // Twenty refused for want of a key, then the address is locked out; each path keeps its own rows.
    EXPECT_EQ(linhas(), (std::vector<std::string>{"401|10|/api/v1/clientes", "401|10|/api/v1/artigos",
                                                  "429|20|/api/v1/clientes", "429|20|/api/v1/artigos"}));
    EXPECT_EQ(registos(), antes + 4);
    EXPECT_EQ(numeros[401].size(), 2u);
    EXPECT_EQ(numeros[429].size(), 2u);

    // The next minute, a row again.
    avanco = 60;
    EXPECT_EQ(get_api(porta(), "/api/v1/artigos").status, 429);
    EXPECT_EQ(linhas().back(), "429|1|/api/v1/artigos");

    // An accepted key: one row per request.
    nova_origem_api();
    criar_utilizadores_api(s.inst.pool());
    const std::string chave = criar_chave(s.e(), {{"nome", "Contados"},
                                                  {"utilizador_id", 1},
                                                  {"permissoes", {"vendas.fatura"}},
                                                  {"limite_minuto", 0}})["chave"];
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(get_com_chave("/api/v1/tabelas", chave).status, 200);
    EXPECT_EQ(linhas(), (std::vector<std::string>{"200|1|/api/v1/tabelas", "200|1|/api/v1/tabelas",
                                                  "200|1|/api/v1/tabelas"}));
}
