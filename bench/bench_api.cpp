// The integration API under load: 8 client threads on loopback send a fixed number of requests, each on its
// own connection as the API speaks (one request per connection): GET /api/v1/saude (no key), and the read of
// one article by id with a key (the whole pipeline: key row, hash, permissions, station, the article query
// and the request log). The target is 2,000 requests per second or more with every request answered 200;
// the counters report the rate, the requests answered and the errors. Beside them, the count of one bad key
// while many other callers have failed lately.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/pipeline.hpp"
#include "api/servidor.hpp"
#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"

namespace {

using namespace vormali;

constexpr int kClientes = 8;
constexpr int kPedidosPorCliente = 500;

// A port the system chooses, free when asked.
uint16_t porta_livre() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// One request: true when the reply is a 200 whose body ends with `fim`.
bool pedir(uint16_t porta, const std::string& pedido, std::string_view fim) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return false;
    }
    if (::send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pedido.size())) {
        ::close(s);
        return false;
    }
    std::string r;
    char b[4096];
    for (;;) {
        ssize_t n = ::recv(s, b, sizeof b, 0);
        if (n <= 0) break;
        r.append(b, static_cast<size_t>(n));
    }
    ::close(s);
    return r.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && r.ends_with(fim);
}

bench::InstalacaoAdmin& instalacao() {
    static bench::InstalacaoAdmin inst("api");
    return inst;
}

uint16_t porta_api() {
    static const uint16_t porta = arrancar_servidor_api(*instalacao().estado, porta_livre(), false);
    return porta;
}

// Runs the clients, each sending its share of the request, and reports the counters.
void carga(benchmark::State& s, const std::string& pedido, std::string_view fim) {
    const uint16_t porta = porta_api();
    int64_t respondidos = 0, erros = 0;
    double segundos = 0;
    for (auto _ : s) {
        std::atomic<int64_t> ok{0}, falhas{0};
        const auto inicio = std::chrono::steady_clock::now();
        std::vector<std::thread> clientes;
        for (int c = 0; c < kClientes; ++c)
            clientes.emplace_back([&] {
                for (int i = 0; i < kPedidosPorCliente; ++i)
                    (pedir(porta, pedido, fim) ? ok : falhas).fetch_add(1);
            });
        for (auto& t : clientes)
            t.join();
        segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        respondidos += ok.load();
        erros += falhas.load();
    }
    s.counters["pedidos_por_segundo"] = benchmark::Counter(static_cast<double>(respondidos) / segundos);
    s.counters["respondidos"] = benchmark::Counter(static_cast<double>(respondidos));
    s.counters["erros"] = benchmark::Counter(static_cast<double>(erros));
    esperar_fios_api(std::chrono::seconds(30));
}

void BM_ApiSaude8Clientes(benchmark::State& s) {
    carga(s, "GET /api/v1/saude HTTP/1.1\r\nHost: bench\r\n\r\n", "{\"api\":\"v1\",\"ok\":true}");
}
BENCHMARK(BM_ApiSaude8Clientes)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApiArtigoPorId8Clientes(benchmark::State& s) {
    Estado& e = *instalacao().estado;
    e.pool->executar(
        "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil, ativo) VALUES (1, 'Admin', "
        "'admin', 'x', 'ADMIN', 1)");
    e.pool->executar(
        "INSERT OR IGNORE INTO artigos (id, referencia, descricao, taxa_iva_id, preco1) VALUES (1, 'BENCH', "
        "'Artigo de carga', 1, 10000)");
    const json chave = executar_com_auditoria(
        e, "api.chaveCriar",
        json{{"nome", "Carga"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}, {"limite_minuto", 0}});
    carga(s,
          "GET /api/v1/artigos/1 HTTP/1.1\r\nHost: bench\r\nX-API-Key: " + chave["chave"].get<std::string>() +
              "\r\n\r\n",
          "\"unidade_id\":null}");
}
BENCHMARK(BM_ApiArtigoPorId8Clientes)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One bad key from a new caller while the argument's number of other callers have failed within the last 10
// minutes (a flood of callers with bad keys): the count of failures of the lock-out, in the state's table.
void BM_FalhaDeChaveComMuitosChamadores(benchmark::State& s) {
    bench::InstalacaoAdmin inst("falhas");
    auto endereco = [](uint32_t i) {
        EnderecoIp a;
        a.bytes = {10, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        return a;
    };
    uint32_t i = 0;
    for (; i < static_cast<uint32_t>(s.range(0)); ++i)
        registar_falha_chave(*inst.estado, endereco(i));
    for (auto _ : s)
        registar_falha_chave(*inst.estado, endereco(i++));
}
BENCHMARK(BM_FalhaDeChaveComMuitosChamadores)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
