#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "apoio/apoio.hpp"
#include "core/estado.hpp"
#include "core/relogio.hpp"
#include "shell/arranque.hpp"

using namespace vormali;
using teste::Instalacao;

namespace {
Sessao de(int64_t id, std::optional<int64_t> armazem = std::nullopt) {
    Sessao s;
    s.id = id;
    s.armazem_id = armazem;
    return s;
}
std::optional<std::string> inicio(Estado& e) {
    std::lock_guard<std::mutex> l(e.mutex_sessao_inicio);
    return e.sessao_inicio;
}
}  // namespace

TEST(Estado, SessaoEHoraDeInicio) {
    Instalacao inst;
    auto& e = inst.estado();
    EXPECT_FALSE(sessao_opcional(e));
    EXPECT_FALSE(armazem_da_sessao(e));
    EXPECT_EQ(posto_atual(e).descricao, "Posto#1");
    EXPECT_EQ(posto_atual(e).armazem_id, 1);

    definir_relogio([] { return std::chrono::system_clock::from_time_t(1'800'000'000); });
    definir_sessao(e, de(5, 3));
    auto t1 = inicio(e);
    ASSERT_TRUE(t1);
    EXPECT_EQ(armazem_da_sessao(e), 3);
    definir_relogio([] { return std::chrono::system_clock::from_time_t(1'800'000'600); });
    definir_sessao(e, de(5));  // same user again: keeps the start
    EXPECT_EQ(inicio(e), t1);
    EXPECT_FALSE(armazem_da_sessao(e));
    definir_sessao(e, de(7));
    EXPECT_NE(inicio(e), t1);
    definir_sessao(e, std::nullopt);
    EXPECT_FALSE(inicio(e));
    definir_relogio({});
}

TEST(Estado, ContextoDeOutroPostoNaoTocaNoEstado) {
    Instalacao inst;
    auto& e = inst.estado();
    e.pool->executar(
        "INSERT INTO postos (id, descricao, armazem_id, serie_prefixo, opcoes) VALUES "
        "(7, 'Balcão', 1, 'B', '{\"vias\":2}'), (8, 'Mau', 1, '', 'não json')");
    definir_sessao(e, de(1));
    ContextoPedido ctx;
    ctx.posto = carregar_posto(e, 7);
    ctx.id_publico = "a1b2c3d4e5f6";
    {
        EscopoContexto escopo(ctx);
        EXPECT_FALSE(sessao_opcional(e));  // never falls back on the window's session
        EXPECT_EQ(posto_atual(e).id, 7);
        EXPECT_EQ(origem_pedido(), "rede");
        definir_sessao(e, de(9));
        EXPECT_EQ(sessao_opcional(e)->id, 9);
        EXPECT_EQ(recarregar_posto(e, 8).id, 8);
    }
    EXPECT_EQ(origem_pedido(), "local");
    EXPECT_EQ(sessao_opcional(e)->id, 1);
    EXPECT_EQ(ctx.sessao->sessao->id, 9);  // the device's cell keeps its session
    EXPECT_EQ(posto_atual(e).id, 1);       // the server's own station is untouched

    // The context is per thread: another thread sees none.
    {
        EscopoContexto escopo(ctx);
        std::thread([&] { EXPECT_FALSE(contexto_pedido()); }).join();
    }

    EXPECT_EQ(carregar_posto(e, 7).opcoes, json::parse(R"({"vias":2})"));
    EXPECT_TRUE(carregar_posto(e, 8).opcoes.is_null());
    EXPECT_EQ(carregar_posto(e, 9).id, 1);
    e.pool->executar("DELETE FROM postos WHERE id IN (1, 9)");
    EXPECT_THROW(carregar_posto(e, 9), Erro);
    EXPECT_EQ(carregar_posto(e, 7).serie_prefixo, "B");
}

TEST(Estado, OrigemDoContexto) {
    ContextoPedido c;
    EXPECT_EQ(c.origem(), "rede");
    EXPECT_EQ(c.chave_dispositivo(), "local");
    c.pela_internet = true;
    EXPECT_EQ(c.origem(), "internet");
    c.api_chave_id = 3;
    EXPECT_EQ(c.origem(), "api");
}

TEST(Arranque, PostoJson) {
    teste::PastaTemporaria p;
    auto escreve = [&](const std::string& t) { std::ofstream(p / "posto.json") << t; };
    EXPECT_EQ(ler_posto_json(p.caminho()), 1);
    std::pair<const char*, int64_t> casos[] = {{R"({"posto_id":7})", 7},
                                               {R"({"posto_id":"7"})", 1},
                                               {R"({"posto_id":7.5})", 1},
                                               {R"({"posto_id":18446744073709551615})", 1},
                                               {"lixo", 1}};
    for (auto [t, id] : casos) {
        escreve(t);
        EXPECT_EQ(ler_posto_json(p.caminho()), id) << t;
    }
}
