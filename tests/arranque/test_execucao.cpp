// The runtime's threads: names, stack size, blocking pool, and the fallback on default threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <chrono>

#include <future>

#include "core/execucao.hpp"
#include "core/tarefas.hpp"

using namespace vormali;

namespace {

std::size_t pilha_do_fio() {
    pthread_attr_t a;
    pthread_getattr_np(pthread_self(), &a);
    std::size_t t = 0;
    pthread_attr_getstacksize(&a, &t);
    pthread_attr_destroy(&a);
    return t;
}

}  // namespace

TEST(Execucao, FiosComNomeEPilhaDe8MiB) {
    Execucao ex({.trabalhadores = 2, .bloqueantes = 2});
    EXPECT_TRUE(ex.proprio());
    std::promise<std::pair<std::string, std::size_t>> p;
    ex.lancar([&p] { p.set_value({nome_fio_atual(), pilha_do_fio()}); });
    auto [nome, pilha] = p.get_future().get();
    EXPECT_EQ(nome, "vormali-rt");
    EXPECT_EQ(pilha, 8u * 1024u * 1024u);

    auto b = ex.em_bloqueio([] { return nome_fio_atual(); });
    EXPECT_EQ(b.get(), "vormali-bloq");
    auto falha = ex.em_bloqueio([]() -> int { throw std::runtime_error("x"); });
    EXPECT_THROW(falha.get(), std::runtime_error);
}

// Work already on the blocking pool that asks the pool for more work runs it inline: with one blocking
// thread, waiting for a task queued behind itself would never end.
TEST(Execucao, TrabalhoBloqueantePedidoDeUmFioBloqueanteCorreAli) {
    Execucao ex({.trabalhadores = 1, .bloqueantes = 1});
    auto externo = ex.em_bloqueio([&] { return ex.em_bloqueio([] { return 7; }).get() + 1; });
    ASSERT_EQ(externo.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(externo.get(), 8);
}

TEST(Execucao, SemFiosPropriosUsaOsPorOmissaoEDizPorque) {
    testing::internal::CaptureStderr();
    auto ex = criar_execucao({.trabalhadores = 1, .bloqueantes = 1, .pilha = 1});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Runtime assíncrono por omissão (não foi possível criar o próprio: Invalid argument)\n");
    EXPECT_FALSE(ex->proprio());
    std::promise<int> p;
    ex->lancar([&p] { p.set_value(7); });
    EXPECT_EQ(p.get_future().get(), 7);
    EXPECT_EQ(ex->em_bloqueio([] { return 8; }).get(), 8);
}

TEST(Execucao, AgendadorCorreOTrabalhoNumFioBloqueante) {
    Execucao ex({.trabalhadores = 1, .bloqueantes = 1});
    AgendadorExecucao ag(ex);
    std::promise<std::string> p;
    ag.depois(std::chrono::milliseconds(1), [&p] { p.set_value(nome_fio_atual()); });
    EXPECT_EQ(p.get_future().get(), "vormali-bloq");
}
