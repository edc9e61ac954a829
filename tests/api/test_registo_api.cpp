// The request log's writer as the API screen and the entrance meet it: a call that shows the log does not
// wait for the writer, a batch the database refuses is written later, the rows of refused requests stay
// bounded a minute whatever their addresses, and a locked-out request with a key of the right form keeps its
// own row.
#include "services/api/registo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/apoio_chaves.hpp"
#include "api/cliente_api.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/relogio.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

// A clock standing at the 5th second of a calendar minute to come, moved by hand: the log's minute, and the
// lock-out's window, are then the test's alone.
struct RelogioDoRegisto {
    std::shared_ptr<std::atomic<int64_t>> s;
    RelogioDoRegisto() {
        const int64_t agora_s = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
        s = std::make_shared<std::atomic<int64_t>>((agora_s / 60 + 2) * 60 + 5);
        definir_relogio([v = s] { return std::chrono::system_clock::from_time_t(v->load()); });
    }
    ~RelogioDoRegisto() { definir_relogio(nullptr); }
    void proximo_minuto() { *s += 60; }
};

RegistoPedidoApi pedido_sem_chave(const std::string& ip, std::string caminho = "/api/v1/artigos") {
    RegistoPedidoApi r;
    r.ip = *ler_endereco_ip(ip);
    r.metodo = "GET";
    r.caminho = std::move(caminho);
    r.estado = 401;
    r.erro = "Falta a chave de API.";
    return r;
}

RegistoPedidoApi pedido_aceite(int64_t chave_id, const std::string& ip) {
    RegistoPedidoApi r = pedido_sem_chave(ip);
    r.chave_id = chave_id;
    r.chave_aceite = true;
    r.estado = 200;
    r.erro.reset();
    return r;
}

int64_t contar_linhas_registo(Pool& pool, const std::string& sql) {
    return pool.valor<int64_t>(sql).value_or(-1);
}

}  // namespace

// "api.guardar" with a request logged a moment before: the call holds the write lock the log's writer needs,
// so it must not wait for that writer (it waited its busy time-out, 10 s, and the row was lost). The writer
// is held here; the call answers all the same, shows the request in the key's use and in the list, and the
// row is written once the writer goes on, counted once.
TEST(RegistoApi, GuardarNaoEsperaPeloEscritorDoRegisto) {
    Instalacao inst;
    Estado& e = inst.estado();
    criar_utilizadores_api(inst.pool());
    const json k = criar_chave(e, {{"nome", "Loja"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    const int64_t chave_id = k["id"];
    entrar(e, sessao_administrador(1));

    reter_registo_api(e, true);
    const auto id = registar_pedido_api(e, pedido_aceite(chave_id, "2001:db8::7"));
    ASSERT_TRUE(id);

    // Should the call wait for the writer, the writer is let go after a minute and the call ends after it.
    std::mutex m;
    std::condition_variable cv;
    bool respondeu = false;
    bool solto_pela_vigia = false;
    std::thread vigia([&] {
        std::unique_lock l(m);
        if (!cv.wait_for(l, std::chrono::seconds(60), [&] { return respondeu; })) {
            solto_pela_vigia = true;
            reter_registo_api(e, false);
        }
    });
    json estado;
    try {
        estado = chamar(e, "api.guardar", {{"ativo", false}});
    } catch (const std::exception& x) {
        ADD_FAILURE() << x.what();
    }
    {
        std::lock_guard l(m);
        respondeu = true;
    }
    cv.notify_all();
    vigia.join();
    EXPECT_FALSE(solto_pela_vigia) << "api.guardar esperou pelo escritor do registo";

    auto uso_da_chave = [&](const json& r) {
        for (const json& c : r["chaves"])
            if (c["id"] == chave_id) return c;
        return json();
    };
    const json antes = uso_da_chave(estado);
    EXPECT_EQ(antes["pedidos"], 1);
    EXPECT_EQ(antes["ultimo_ip"], "2001:db8::7");
    EXPECT_TRUE(antes["ultimo_uso"].is_string());
    const json lista = chamar(e, "api.pedidos");
    ASSERT_FALSE(lista.empty());
    EXPECT_EQ(lista[0]["id"], *id);
    EXPECT_EQ(lista[0]["chave"], "Loja");
    EXPECT_EQ(lista[0]["caminho"], "/api/v1/artigos");
    EXPECT_EQ(lista[0]["vezes"], 1);
    EXPECT_EQ(contar_linhas_registo(inst.pool(), "SELECT COUNT(*) FROM api_pedidos"), 0);

    reter_registo_api(e, false);
    esvaziar_registo_api(e);
    EXPECT_EQ(inst.pool().valor<std::string>("SELECT caminho FROM api_pedidos WHERE id = ?", *id),
              "/api/v1/artigos");
    const json depois = uso_da_chave(chamar(e, "api.estado"));
    EXPECT_EQ(depois["pedidos"], 1);
    EXPECT_EQ(depois["ultimo_uso"], antes["ultimo_uso"]);
    EXPECT_EQ(chamar(e, "api.pedidos").size(), 1u);
}

// A batch the database does not take (here a trigger refuses it, as a full disk would) is kept, shown, and
// written later under the same numbers, with its counts and its key's use; while too many rows wait, a new
// request gets no number, and standard error says so and how many went without a row.
TEST(RegistoApi, LoteRecusadoFicaParaDepoisComLimite) {
    Instalacao inst;
    Estado& e = inst.estado();
    Pool& pool = inst.pool();
    pool.executar("INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'A', 'a', 'x')");
    pool.executar(
        "INSERT INTO api_chaves (id, nome, prefixo, hash, utilizador_id, pedidos) VALUES (7, 'k', "
        "'qx_abcdefgh', "
        "'h', 1, 3)");
    const std::string recusar =
        "CREATE TRIGGER sem_espaco BEFORE INSERT ON api_pedidos BEGIN SELECT RAISE(ABORT, 'disco cheio'); "
        "END";
    pool.executar(recusar);

    const auto a = registar_pedido_api(e, pedido_aceite(7, "10.0.0.1"));
    const auto b = registar_pedido_api(e, pedido_aceite(7, "10.0.0.2"));
    const auto recusado = registar_pedido_api(e, pedido_sem_chave("10.0.0.3"));
    ASSERT_TRUE(a && b && recusado);
    esvaziar_registo_api(e);  // refused: kept
    EXPECT_EQ(registar_pedido_api(e, pedido_sem_chave("10.0.0.3")), recusado);
    EXPECT_EQ(registar_pedido_api(e, pedido_sem_chave("10.0.0.3")), recusado);
    esvaziar_registo_api(e);
    EXPECT_EQ(contar_linhas_registo(pool, "SELECT COUNT(*) FROM api_pedidos"), 0);
    RegistoApiPorEscrever espera = registo_api_por_escrever(e);
    ASSERT_EQ(espera.linhas.size(), 3u);
    EXPECT_EQ(espera.linhas[0].id, *a);
    EXPECT_EQ(espera.linhas[2].id, *recusado);
    EXPECT_EQ(espera.vezes[*recusado], 3);

    pool.executar("DROP TRIGGER sem_espaco");
    esvaziar_registo_api(e);
    EXPECT_EQ(pool.valor<std::string>("SELECT group_concat(id || ':' || ip || ':' || vezes, ' ') FROM "
                                      "(SELECT * FROM api_pedidos ORDER BY id)"),
              std::to_string(*a) + ":10.0.0.1:1 " + std::to_string(*b) + ":10.0.0.2:1 " +
                  std::to_string(*recusado) + ":10.0.0.3:3");
    EXPECT_EQ(contar_linhas_registo(pool, "SELECT pedidos FROM api_chaves WHERE id = 7"), 5);
    EXPECT_TRUE(registo_api_por_escrever(e).linhas.empty());

    // The bound: past it, no number; the count comes out once the log is written again.
    pool.executar(recusar);
    testing::internal::CaptureStderr();
    int sem_numero = 0;
    for (size_t i = 0; i < kRegistoApiPorEscreverMaximo + 5; ++i)
        if (!registar_pedido_api(e, pedido_aceite(7, "10.0.0.4"))) ++sem_numero;
    esvaziar_registo_api(e);
    EXPECT_EQ(registo_api_por_escrever(e).linhas.size(), kRegistoApiPorEscreverMaximo);
    pool.executar("DROP TRIGGER sem_espaco");
    esvaziar_registo_api(e);
    const std::string erros = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sem_numero, 5);
    EXPECT_EQ(contar_linhas_registo(pool, "SELECT COUNT(*) FROM api_pedidos WHERE ip = '10.0.0.4'"),
              static_cast<int64_t>(kRegistoApiPorEscreverMaximo));
    EXPECT_NE(
        erros.find("Registo de pedidos da API: a base de dados não aceita a escrita; com 10000 pedidos por "
                   "registar, os seguintes ficam sem registo até que aceite."),
        std::string::npos)
        << erros;
    EXPECT_NE(
        erros.find("Registo de pedidos da API: 5 pedidos ficaram sem registo enquanto a base de dados não "
                   "aceitava a escrita."),
        std::string::npos)
        << erros;
}

// Refused requests from many addresses: an IPv6 caller counts by its /64, and over all callers at most
// kRegistoApiRecusadosPorMinuto rows are written a minute, the rest counted in one shared row (12,000 keyless
// requests from rotating IPv6 addresses wrote 9,992 rows).
TEST(RegistoApi, PedidosRecusadosLimitadosPorMinutoSejaQualForOEndereco) {
    Instalacao inst;
    Estado& e = inst.estado();
    Pool& pool = inst.pool();
    RelogioDoRegisto relogio;
    auto hex = [](int i) {
        char b[8];
        std::snprintf(b, sizeof b, "%x", i);
        return std::string(b);
    };
    struct Caso {
        const char* nome;
        std::function<std::string(int)> endereco;
        int64_t linhas;  // rows written, the shared one included
    };
    const Caso casos[] = {
        {"endereços variados de uma /64", [&](int i) { return "2001:db8:1:2:" + hex(i) + "::" + hex(i + 1); },
         1},
        {"uma /64 por pedido", [&](int i) { return "2001:db8:" + hex(i) + ":" + hex(i % 7) + "::1"; },
         static_cast<int64_t>(kRegistoApiRecusadosPorMinuto) + 1},
        {"um IPv4 por pedido",
         [&](int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250); },
         static_cast<int64_t>(kRegistoApiRecusadosPorMinuto) + 1},
    };
    constexpr int kPedidos = 2000;
    for (const Caso& c : casos) {
        relogio.proximo_minuto();
        const int64_t antes = contar_linhas_registo(pool, "SELECT COALESCE(MAX(id), 0) FROM api_pedidos");
        for (int i = 0; i < kPedidos; ++i)
            ASSERT_TRUE(registar_pedido_api(e, pedido_sem_chave(c.endereco(i)))) << c.nome;
        esvaziar_registo_api(e);
        const std::string desde = " FROM api_pedidos WHERE id > " + std::to_string(antes);
        EXPECT_EQ(contar_linhas_registo(pool, "SELECT COUNT(*)" + desde), c.linhas) << c.nome;
        EXPECT_EQ(contar_linhas_registo(pool, "SELECT SUM(vezes)" + desde), kPedidos) << c.nome;
        if (c.linhas > 1) {
            EXPECT_EQ(
                contar_linhas_registo(pool, "SELECT vezes" + desde + " AND erro LIKE 'Linha partilhada%'"),
                kPedidos - static_cast<int64_t>(kRegistoApiRecusadosPorMinuto))
                << c.nome;
        }
    }
    // The next minute, rows of their own again; a request with an accepted key always has one.
    relogio.proximo_minuto();
    const auto novo = registar_pedido_api(e, pedido_sem_chave("2001:db8:ffff::1"));
    const auto com_chave = registar_pedido_api(e, pedido_aceite(1, "2001:db8:ffff::1"));
    esvaziar_registo_api(e);
    EXPECT_EQ(pool.valor<int64_t>("SELECT vezes FROM api_pedidos WHERE id = ?", *novo), 1);
    EXPECT_NE(novo, com_chave);
    EXPECT_EQ(pool.valor<int64_t>("SELECT COUNT(*) FROM api_pedidos WHERE id = ?", *com_chave), 1);
}

// Requests alike only in their caller, status and key row are not one row: the method, the path and the
// error (a key of the right form from a locked-out address leaves its prefix there) each make another.
TEST(RegistoApi, LinhaPropriaPorMetodoCaminhoEChaveApresentada) {
    ServidorApiTeste& s = servidor_api_teste();
    RelogioDoRegisto relogio;
    nova_origem_api();
    criar_utilizadores_api(s.inst.pool());
    const json k =
        criar_chave(s.e(), {{"nome", "Bloqueada"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    const std::string chave = k["chave"];
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(get_api(s.porta, "/api/v1/artigos").status, 401);
    EXPECT_EQ(get_api(s.porta, "/api/v1/artigos").status, 429);
    EXPECT_EQ(get_com_chave("/api/v1/artigos", chave).status, 429);  // the address is locked out
    EXPECT_EQ(pedir_com_chave("POST", "/api/v1/artigos", chave).status, 429);
    EXPECT_EQ(get_com_chave("/api/v1/documentos", chave).status, 429);
    EXPECT_EQ(get_com_chave("/api/v1/artigos", chave).status, 429);
    EXPECT_EQ(get_api(s.porta, "/api/v1/artigos").status, 429);
    esvaziar_registo_api(s.e());
    std::vector<std::string> linhas;
    for (const json& l : s.inst.pool().linhas("SELECT estado || ' ' || metodo || ' ' || caminho || ' ' || "
                                              "vezes || ' ' || COALESCE(erro, '') AS t "
                                              "FROM api_pedidos WHERE ip = ? ORDER BY id",
                                              origem_api()))
        linhas.push_back(l["t"]);
    const std::string falta =
        "Falta a chave de API: envie «Authorization: Bearer qx_…» ou «X-API-Key: qx_…».";
    const std::string bloqueado = "Demasiadas chaves inválidas deste endereço. Tente daqui a 10 min.";
    const std::string rasto = bloqueado + " Chave " + chave.substr(0, 11) + "… não verificada.";
    EXPECT_EQ(linhas, (std::vector<std::string>{
                          "401 GET /api/v1/artigos 20 " + falta,
                          "429 GET /api/v1/artigos 2 " + bloqueado,
                          "429 GET /api/v1/artigos 2 " + rasto,
                          "429 POST /api/v1/artigos 1 " + rasto,
                          "429 GET /api/v1/documentos 1 " + rasto,
                      }));
}

// The lock-out of bad keys counts an IPv6 caller by its /64: twenty keyless requests from twenty addresses of
// one /64, through the tunnel, lock out a twenty-first of that /64, not one of the next /64.
TEST(PipelineApi, BloqueioPorRedeIpv6) {
    ServidorApiTeste& s = servidor_api_teste();
    RelogioDoRegisto relogio;
    auto de = [&](const std::string& ip) {
        return get_api(s.porta_tunel(), "/api/v1/artigos", "CF-Connecting-IP: " + ip + "\r\n").status;
    };
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(de("2001:db8:77:1:" + std::to_string(i) + "::1"), 401);
    EXPECT_EQ(de("2001:db8:77:1:ffff:ffff:ffff:ffff"), 429);
    EXPECT_EQ(de("2001:db8:77:2::1"), 401);
    EXPECT_EQ(de("10.77.1.1"), 401);
}
