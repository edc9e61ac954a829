// One forwarded read call, client to server to reply over loopback (a new connection, seal, the server's call
// path and method layer, the sealed reply opened), beside the same call run on the station itself. The
// target: forwarding adds under 1 ms.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "apoio_bench.hpp"
#include "metodos/executar.hpp"
#include "rede/cliente.hpp"
#include "shell/servidor_rede.hpp"

namespace {

using namespace vormali;

constexpr const char* kChave = "chave-de-bench-rede";

// A port free for the server and for its tunnel's entrance two above it.
uint16_t porta_livre() {
    for (;;) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        uint16_t p = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            p = ntohs(a.sin_port);
        ::close(s);
        int t = ::socket(AF_INET, SOCK_STREAM, 0);
        a.sin_port = htons(static_cast<uint16_t>(p + 2));
        const bool livre = p != 0 && p <= 65533 && ::bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(t);
        if (livre) return p;
    }
}

// The server station, open until the process ends (its connection threads use the state to the last).
struct Estacao {
    bench::InstalacaoAdmin* inst = new bench::InstalacaoAdmin("encaminhar");
    Config cliente;
    Estacao() {
        Config c;
        c.modo = "servidor";
        c.porta = porta_livre();
        c.chave = kChave;
        abrir_servidor_rede(*inst->estado, c);
        cliente.modo = "cliente";
        cliente.servidor = "127.0.0.1";
        cliente.porta = c.porta;
        cliente.chave = kChave;
        static std::filesystem::path pasta = inst->pasta;
        std::atexit([] { std::filesystem::remove_all(pasta); });
    }
};

Estacao& estacao() {
    static Estacao* e = new Estacao;
    return *e;
}

void BM_ChamadaLocal(benchmark::State& s) {
    Estado& e = *estacao().inst->estado;
    for (auto _ : s)
        benchmark::DoNotOptimize(executar_com_auditoria(e, "auth.sessao", nullptr));
}
BENCHMARK(BM_ChamadaLocal)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Every connection leaves one socket waiting out its close on loopback: a fixed number of calls keeps the
// local ports far from running out.
void BM_ChamadaEncaminhada(benchmark::State& s) {
    const Config& c = estacao().cliente;
    Estado& e = *estacao().inst->estado;
    benchmark::DoNotOptimize(encaminhar_chamada(e, c, "auth.sessao", nullptr, 1, "Posto#1"));  // the salt
    for (auto _ : s)
        benchmark::DoNotOptimize(encaminhar_chamada(e, c, "auth.sessao", nullptr, 1, "Posto#1"));
}
BENCHMARK(BM_ChamadaEncaminhada)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
