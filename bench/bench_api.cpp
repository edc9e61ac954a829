// The integration API under load: 8 client threads on loopback send a fixed number of GET /api/v1/saude
// requests, each on its own connection as the API speaks (one request per connection). The target is 2,000
// requests per second or more with every request answered 200; the counters report the rate, the requests
// answered and the errors.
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

#include "api/servidor.hpp"
#include "apoio_bench.hpp"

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

// One request: true when the reply is a 200 with the health body.
bool saude(uint16_t porta) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return false;
    }
    static const std::string kPedido = "GET /api/v1/saude HTTP/1.1\r\nHost: bench\r\n\r\n";
    if (::send(s, kPedido.data(), kPedido.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kPedido.size())) {
        ::close(s);
        return false;
    }
    std::string r;
    char b[1024];
    for (;;) {
        ssize_t n = ::recv(s, b, sizeof b, 0);
        if (n <= 0) break;
        r.append(b, static_cast<size_t>(n));
    }
    ::close(s);
    return r.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && r.ends_with("{\"api\":\"v1\",\"ok\":true}");
}

void BM_ApiSaude8Clientes(benchmark::State& s) {
    static bench::InstalacaoAdmin inst("api");
    static const uint16_t porta = arrancar_servidor_api(*inst.estado, porta_livre(), false);
    int64_t respondidos = 0, erros = 0;
    double segundos = 0;
    for (auto _ : s) {
        std::atomic<int64_t> ok{0}, falhas{0};
        const auto inicio = std::chrono::steady_clock::now();
        std::vector<std::thread> clientes;
        for (int c = 0; c < kClientes; ++c)
            clientes.emplace_back([&] {
                for (int i = 0; i < kPedidosPorCliente; ++i)
                    (saude(porta) ? ok : falhas).fetch_add(1);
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
BENCHMARK(BM_ApiSaude8Clientes)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
