// What an audited call costs in transactions, and how long a sale that a supervisor's PIN authorises holds
// the documents' lock.
//
// BM_GravacaoAuditada: one audited save through the whole method layer, for bodies that write in different
// ways (their own transaction, a row changed in autocommit, a setting with a plain audit row of its own, a
// setting alone); "commits_por_chamada" is the pool's count of committed write transactions per call
// (target: 1).
//
// BM_VendaAutorizadaPorPin: an invoice-receipt whose discount is beyond the cashier's rights, authorised by a
// supervisor's PIN, on an installation with 5 active users holding a PIN (the supervisor's is the last one
// tried). Another thread takes the documents' lock over and over and records how long it waits:
// "bloqueio_ms" is the mean over the sales of the longest wait during each, "bloqueio_max_ms" the longest of
// all (target: under 2 ms); the time per sale includes the PIN's hashing.
//
// BM_VerificacaoPinCincoUtilizadores: the PIN's verification alone on the same installation (five Argon2
// verifications), the work a sale used to do while it held the documents' lock: the anchor of the figure
// above.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"
#include "services/auth/autorizar.hpp"
#include "services/auth/senhas.hpp"

namespace {

using vormali::json;

struct InstalacaoGravacoes : vormali::bench::InstalacaoAdmin {
    int64_t conta = 0;
    InstalacaoGravacoes() : InstalacaoAdmin("gravacoes") {
        conta = vormali::executar_com_auditoria(*estado, "tesouraria.contaGuardar",
                                                {{"descricao", "Cofre"}, {"tipo", "CAIXA"}})["id"];
    }
};

InstalacaoGravacoes& gravacoes() {
    static InstalacaoGravacoes i;
    return i;
}

struct Gravacao {
    const char* metodo;
    json (*params)(int64_t i, int64_t conta);
};

const Gravacao kGravacoes[] = {
    {"posto.guardar",
     [](int64_t i, int64_t) {
         return json{{"descricao", "Posto " + std::to_string(i)}, {"armazem_id", 1}};
     }},
    {"tesouraria.contaGuardar",
     [](int64_t i, int64_t conta) {
         return json{{"id", conta}, {"descricao", "Conta " + std::to_string(i)}, {"tipo", "CAIXA"}};
     }},
    {"ramo.definir",
     [](int64_t i, int64_t) {
         return json{{"ramo", i % 2 ? "comercio" : "livraria"}};
     }},
    {"relatorios.irtCGuardar",
     [](int64_t i, int64_t) {
         return json{{"taxa", 1 + i % 40}};
     }},
};

void BM_GravacaoAuditada(benchmark::State& s) {
    auto& inst = gravacoes();
    const Gravacao& g = kGravacoes[s.range(0)];
    s.SetLabel(g.metodo);
    int64_t i = 0;
    const uint64_t antes = inst.estado->pool->confirmacoes();
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(*inst.estado, g.metodo, g.params(++i, inst.conta));
        benchmark::DoNotOptimize(r);
    }
    s.counters["commits_por_chamada"] = benchmark::Counter(
        static_cast<double>(inst.estado->pool->confirmacoes() - antes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GravacaoAuditada)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

struct InstalacaoVenda : vormali::bench::InstalacaoAdmin {
    json venda;

    InstalacaoVenda() : InstalacaoAdmin("venda-pin") {
        auto tx = vormali::iniciar_transacao(*estado->pool);
        tx->executar_lote(R"sql(
INSERT INTO empresa (id, nome, nif) VALUES (1, 'Empresa', '5000000000');
INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', 'CAIXA');
INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, preco1, permite_negativo)
VALUES (1, 'R1', 'Artigo', 1, 1000, 1);
)sql");
        // Four cashiers with PINs of their own, then the supervisor: his PIN is the fifth verified.
        for (int i = 0; i < 5; ++i) {
            const bool supervisor = i == 4;
            tx->executar(
                "INSERT INTO utilizadores (nome, login, senha_hash, perfil, pin_hash, limite_desconto) "
                "VALUES "
                "(?, ?, 'x', ?, ?, ?)",
                "Utilizador " + std::to_string(i), "u" + std::to_string(i), supervisor ? "GESTOR" : "CAIXA",
                vormali::hash_senha(supervisor ? "4321" : "100" + std::to_string(i)),
                supervisor ? 50.0 : 0.0);
        }
        tx.confirmar();
        venda = {{"tipo", "FR"},
                 {"linhas", {{{"artigo_id", 1}, {"quantidade", 1}, {"desconto_pct", 10}}}},
                 {"pagamentos", {{{"modo", "NU"}, {"valor", 2000}}}},
                 {"autorizacao_pin", "4321"}};
        vormali::executar_com_auditoria(*estado, "documentos.emitir", venda);  // key made, series created
        // From now on the cashier sells: every permission but the discount's.
        vormali::Sessao s = *vormali::sessao_opcional(*estado);
        std::erase(s.permissoes, "pos.desconto");
        s.perfil = "CAIXA";
        vormali::definir_sessao(*estado, s);
    }
};

InstalacaoVenda& venda() {
    static InstalacaoVenda i;
    return i;
}

void BM_VendaAutorizadaPorPin(benchmark::State& s) {
    auto& inst = venda();
    vormali::Estado& e = *inst.estado;
    std::atomic<bool> parar{false};
    std::atomic<int64_t> maior_ns{0};
    std::thread vigia([&] {
        while (!parar.load()) {
            const auto t0 = std::chrono::steady_clock::now();
            { std::lock_guard<std::mutex> l(e.bloqueio_documentos); }
            const int64_t ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                    .count();
            int64_t atual = maior_ns.load();
            while (ns > atual && !maior_ns.compare_exchange_weak(atual, ns)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    double soma_ms = 0, maximo_ms = 0;
    for (auto _ : s) {
        maior_ns = 0;
        auto r = vormali::executar_com_auditoria(e, "documentos.emitir", inst.venda);
        const double ms = static_cast<double>(maior_ns.load()) / 1e6;
        soma_ms += ms;
        maximo_ms = std::max(maximo_ms, ms);
        if (r["documento"]["autorizado_por"].is_null()) s.SkipWithError("sale not authorised");
    }
    parar = true;
    vigia.join();
    s.counters["bloqueio_ms"] = benchmark::Counter(soma_ms, benchmark::Counter::kAvgIterations);
    s.counters["bloqueio_max_ms"] = maximo_ms;
}
BENCHMARK(BM_VendaAutorizadaPorPin)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_VerificacaoPinCincoUtilizadores(benchmark::State& s) {
    auto& inst = venda();
    const std::optional<std::string> pin = "4321";
    for (auto _ : s) {
        auto v = vormali::verificar_pin_antes(*inst.estado, pin);
        if (!v || !v->utilizador) s.SkipWithError("PIN not verified");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_VerificacaoPinCincoUtilizadores)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace
