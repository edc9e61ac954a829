// Webhook deliveries: 1,000 due deliveries of "ping" notices to a receiver on loopback, sent by passes of the
// task run back to back (25 per pass: 40 passes). Each delivery is one signed POST on a new connection and
// its outcome recorded. The target: the 1,000 in under 5 s.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "core/segredos.hpp"
#include "services/webhooks/webhooks.hpp"

namespace {

using namespace vormali;

// A receiver on 127.0.0.1 that reads each request whole and answers "204 No Content", until the process
// ends.
class Receptor {
  public:
    Receptor() {
        escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        // The port stays zero from the value-initialisation, so the kernel picks a free one at
        // bind and getsockname must read it back before url() can be used.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(escuta_, 64);
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
        // Started last, once the socket listens and both fields are set. The detached thread keeps
        // using this object, which must therefore outlive it.
        std::thread([this] { servir(); }).detach();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/avisos"; }

  private:
    // Serves one connection at a time; others wait in the listen backlog until the current one is
    // closed.
    void servir() {
        for (;;) {
            int c = ::accept(escuta_, nullptr, nullptr);
            if (c < 0) continue;
            std::string buf;
            char bloco[8192];
            size_t fim = std::string::npos;
            size_t comprimento = 0;
            for (;;) {
                ssize_t r = ::recv(c, bloco, sizeof bloco, 0);
                // A closed or failed connection ends the reading early, and the answer is still
                // attempted; MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
                if (r <= 0) break;
                buf.append(bloco, static_cast<size_t>(r));
                if (fim == std::string::npos && (fim = buf.find("\r\n\r\n")) != std::string::npos) {
                    auto p = buf.find("Content-Length: ");
                    // The length counts only when found inside the headers; otherwise the body is
                    // taken as empty. The 16 skips "Content-Length: ".
                    if (p != std::string::npos && p < fim) comprimento = std::stoul(buf.substr(p + 16));
                }
                // With the blank line found at offset 200 and a length of 50, the request is whole
                // at 254 bytes.
                if (fim != std::string::npos && buf.size() >= fim + 4 + comprimento) break;
            }
            const char resposta[] = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
            (void)::send(c, resposta, sizeof resposta - 1, MSG_NOSIGNAL);
            ::close(c);
        }
    }
    int escuta_ = -1;
    uint16_t porta_ = 0;
};

void BM_MilEntregasEmPassagens(benchmark::State& s) {
    // Never deleted, because the detached thread runs on it; static, so a repeated call reuses the
    // same receiver and port.
    static Receptor* receptor = new Receptor;
    bench::InstalacaoAdmin inst("webhooks");
    Pool& pool = *inst.estado->pool;
    pool.executar("INSERT INTO config (chave, valor) VALUES ('webhooks.enderecos_locais', '1')");
    pool.executar("INSERT INTO api_webhooks (nome, url, eventos, segredo) VALUES ('Bench', ?, '[]', ?)",
                  receptor->url(), cifrar("vmwhk_0123456789012345678901234567890123456789"));
    for (auto _ : s) {
        s.PauseTiming();
        pool.executar("DELETE FROM api_eventos");
        pool.executar(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
            "INSERT INTO api_eventos (tipo, objecto_id, distribuido) SELECT 'ping', NULL, 1 FROM n");
        // One delivery per event, 1,000 in all, for webhook 1, the row inserted above.
        pool.executar("INSERT INTO api_entregas (webhook_id, evento_id) SELECT 1, id FROM api_eventos");
        s.ResumeTiming();
        // The query gives no value once no row is 'PENDENTE', which ends the loop; these checks
        // are part of the measured time.
        while (pool.valor<int64_t>("SELECT 1 FROM api_entregas WHERE estado = 'PENDENTE' LIMIT 1"))
            passagem_avisos_webhooks(*inst.estado);
    }
    s.counters["entregues"] = static_cast<double>(
        *pool.valor<int64_t>("SELECT COUNT(*) FROM api_entregas WHERE estado = 'ENTREGUE'"));
}
BENCHMARK(BM_MilEntregasEmPassagens)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
