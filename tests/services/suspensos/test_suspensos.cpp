// Parked sales of the till: what a cart needs to be parked, the list per station, opening once, deleting,
// and the store a tied user is kept to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/permissoes.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

// The same text is expected for a sale already opened and for one of another store, so a user
// cannot tell the two apart.
constexpr const char* kNaoEncontrado =
    "Documento suspenso não encontrado (pode já ter sido aberto noutro posto).";

// An installation with two users (Ana, of every store; Rui, tied to store 1) and station 2 in store 2.
class Suspensos : public ::testing::Test {
  protected:
    // The password hashes are mere filler, as the tests set sessions directly and never log in
    // with these users.
    void SetUp() override {
        i.pool().executar(
            "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', "
            "'ADMIN'), "
            "(2, 'Rui', 'rui', 'x', 'CAIXA')");
        i.pool().executar("INSERT OR IGNORE INTO armazens (id, nome) VALUES (2, 'Loja 2')");
        // Replaces a station 2 that may already exist, so that it surely belongs to store 2.
        i.pool().executar(
            "INSERT OR REPLACE INTO postos (id, descricao, armazem_id) VALUES (2, 'Caixa 2', 2)");
        teste::entrar(e(), teste::sessao_administrador(1));
    }
    Estado& e() { return i.estado(); }

    // Runs `f` as a call forwarded from station `posto` by the user of session `s`.
    void no_posto(int64_t posto, const Sessao& s, const std::function<void()>& f) {
        // The station and the session have to be in the context before the scope is entered. The
        // context is declared first and so outlives the scope that refers to it, and both end when
        // f returns.
        ContextoPedido ctx;
        ctx.posto = carregar_posto(e(), posto);
        ctx.sessao->sessao = s;
        EscopoContexto escopo(ctx);
        f();
    }

    // The notes and the discount are there to show that the cart comes back whole, including
    // fields besides the lines.
    static json carrinho(json linhas = json::array({{{"artigo_id", 7}, {"quantidade", 2}}})) {
        return json{{"linhas", std::move(linhas)}, {"notas", "mesa 4"}, {"desconto", 1.5}};
    }
    // Keys in extra replace those of the same name, so a test can add fields or override the
    // total. Returns the id of the parked sale.
    int64_t guardar(json extra = json::object()) {
        json p{{"total", 11400}, {"dados", carrinho()}};
        p.update(extra);
        return chamar(e(), "suspensos.guardar", p).at("id").get<int64_t>();
    }
    int64_t linhas_guardadas() { return *i.pool().valor<int64_t>("SELECT COUNT(*) FROM vendas_suspensas"); }

    teste::Instalacao i;
};

TEST_F(Suspensos, SoSeSuspendeUmCarrinhoComLinhas) {
    // The lines must be a non-empty array under the key linhas of an object. The cases are an
    // empty array, another key, a string, a non-empty object, a cart wrapped in an array, and
    // null.
    const std::vector<json> recusados{
        json{{"linhas", json::array()}},
        json{{"itens", json::array({1})}},
        json{{"linhas", "1 linha"}},
        json{{"linhas", json::object({{"a", 1}})}},
        json::array({json{{"linhas", json::array({1})}}}),
        nullptr,
    };
    for (const auto& dados : recusados)
        EXPECT_EQ(erro_de(e(), "suspensos.guardar", {{"total", 1}, {"dados", dados}}),
                  "Não há linhas para suspender.")
            << dados.dump();
    EXPECT_EQ(linhas_guardadas(), 0);

    // One element of any kind is a line for the back end: the cart belongs to the front end.
    for (const json& linha : {json(nullptr), json("x"), json::object()})
        chamar(e(), "suspensos.guardar", {{"total", 0}, {"dados", {{"linhas", json::array({linha})}}}});
    EXPECT_EQ(linhas_guardadas(), 3);

    // A missing parameter is reported by name, which sets it apart from the message for a cart
    // without lines.
    EXPECT_THAT(erro_de(e(), "suspensos.guardar", {{"dados", carrinho()}}), testing::HasSubstr("total"));
    EXPECT_THAT(erro_de(e(), "suspensos.guardar", {{"total", 1}}), testing::HasSubstr("dados"));

    // Being allowed to create sales does not include parking them.
    teste::entrar(e(), teste::sessao_teste({"vendas.criar"}, 2));
    // The refusals are compared with each other and not with a fixed text: the three methods must
    // refuse in the same way.
    EXPECT_EQ(erro_de(e(), "suspensos.guardar", {{"total", 1}, {"dados", carrinho()}}),
              erro_de(e(), "suspensos.abrir", {{"id", 1}}));
    EXPECT_EQ(erro_de(e(), "suspensos.eliminar", {{"id", 1}}), erro_de(e(), "suspensos.abrir", {{"id", 1}}));
    // The three sales parked above are still there, so the refused calls neither added nor removed
    // a row.
    EXPECT_EQ(linhas_guardadas(), 3);
    teste::sair(e());
    EXPECT_NE(erro_de(e(), "suspensos.listar"), "");
}

TEST_F(Suspensos, GuardaONomeEANotaEDevolveOCarrinhoTalComoVeioUmaSoVez) {
    const int64_t id =
        guardar({{"entidade_id", 12}, {"entidade_nome", "Maria"}, {"descricao", "  volta já  "}});
    // A note of spaces is empty once trimmed and is stored as NULL, not as an empty string.
    const int64_t sem_nota = guardar({{"descricao", "   "}});
    EXPECT_EQ(*i.pool().valor<std::string>("SELECT descricao FROM vendas_suspensas WHERE id = ?", id),
              "volta já");
    EXPECT_EQ(
        *i.pool().valor<int64_t>("SELECT descricao IS NULL FROM vendas_suspensas WHERE id = ?", sem_nota), 1);

    const json aberto = chamar(e(), "suspensos.abrir", {{"id", id}});
    // The whole answer is compared, so the cart must come back equal to what was parked and no
    // extra field may appear.
    EXPECT_EQ(aberto, (json{{"id", id},
                            {"entidade_id", 12},
                            {"entidade_nome", "Maria"},
                            {"descricao", "volta já"},
                            {"total", 11400},
                            {"dados", carrinho()}}));
    // Opening takes the sale out of the table, which is why the second attempt below fails.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM vendas_suspensas WHERE id = ?", id), 0);
    EXPECT_EQ(erro_de(e(), "suspensos.abrir", {{"id", id}}), kNaoEncontrado);

    // Fields without a value are present as null; at would throw if the key were missing.
    const json so_nulos = chamar(e(), "suspensos.abrir", {{"id", sem_nota}});
    EXPECT_TRUE(so_nulos.at("entidade_id").is_null());
    EXPECT_TRUE(so_nulos.at("descricao").is_null());

    // Deleting succeeds for a sale that is there and for one that is gone.
    const int64_t outro = guardar();
    EXPECT_TRUE(chamar(e(), "suspensos.eliminar", {{"id", outro}}).is_null());
    EXPECT_TRUE(chamar(e(), "suspensos.eliminar", {{"id", outro}}).is_null());
    EXPECT_EQ(linhas_guardadas(), 0);
}

// The sales are parked in the order a, c, b across two stations, so station 1 must show b before
// a, without c in between.
TEST_F(Suspensos, CadaPostoListaOsSeusDoMaisRecenteParaOMaisAntigo) {
    const Sessao ana = teste::sessao_administrador(1);
    int64_t a = 0, b = 0, c = 0;
    no_posto(1, ana, [&] { a = guardar({{"descricao", "primeira"}}); });
    no_posto(2, ana, [&] { c = guardar(); });
    no_posto(1, ana, [&] { b = guardar(); });
    // A sale without a station must show up in neither list; the sizes 2 and 1 below confirm it.
    i.pool().executar(
        "INSERT INTO vendas_suspensas (posto_id, utilizador_id, total, dados) VALUES (NULL, 1, 0, '{}')");

    json posto1, posto2;
    no_posto(1, ana, [&] { posto1 = chamar(e(), "suspensos.listar"); });
    no_posto(2, ana, [&] { posto2 = chamar(e(), "suspensos.listar"); });
    ASSERT_EQ(posto1.size(), 2u);
    EXPECT_EQ(posto1[0].at("id"), b);
    EXPECT_EQ(posto1[1].at("id"), a);
    EXPECT_EQ(posto1[1].at("descricao"), "primeira");
    EXPECT_EQ(posto1[1].at("utilizador"), "Ana");
    EXPECT_EQ(posto1[1].at("posto_id"), 1);
    EXPECT_EQ(posto1[1].at("total"), 11400);
    EXPECT_FALSE(posto1[1].at("criado_em").get<std::string>().empty());
    ASSERT_EQ(posto2.size(), 1u);
    EXPECT_EQ(posto2[0].at("id"), c);

    // Another station takes a sale back by its id, whoever parked it.
    no_posto(2, ana, [&] { EXPECT_EQ(chamar(e(), "suspensos.abrir", {{"id", a}}).at("id"), a); });
}

// A user tied to a store reaches only the sales parked at his store's stations; the others are as if gone.
TEST_F(Suspensos, UmUtilizadorDeUmaLojaSoAbreEApagaOsDaSuaLoja) {
    Sessao rui = teste::sessao_teste({"pos.suspenso"}, 2);
    // The tie to store 1 is set on the session and not in the users table, and the session is what
    // the methods go by here.
    rui.armazem_id = 1;
    int64_t na_loja2 = 0, na_loja1 = 0;
    no_posto(2, teste::sessao_administrador(1), [&] { na_loja2 = guardar(); });
    no_posto(1, rui, [&] { na_loja1 = guardar(); });

    no_posto(1, rui, [&] {
        EXPECT_EQ(erro_de(e(), "suspensos.abrir", {{"id", na_loja2}}), kNaoEncontrado);
        // Deleting a sale of the other store answers just as if it had worked, so the count below
        // is needed to show that the row is still there.
        EXPECT_TRUE(chamar(e(), "suspensos.eliminar", {{"id", na_loja2}}).is_null());
    });
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM vendas_suspensas WHERE id = ?", na_loja2), 1);

    // Rui now stands at a station of store 2 and still reaches the sale parked in store 1: his own
    // store decides, not that of the station he is using.
    no_posto(2, rui, [&] {
        EXPECT_EQ(chamar(e(), "suspensos.abrir", {{"id", na_loja1}}).at("id"), na_loja1);
    });
    // A user of every store reaches it.
    EXPECT_EQ(chamar(e(), "suspensos.abrir", {{"id", na_loja2}}).at("id"), na_loja2);
}

// Two threads compete for one sale, and exactly one may receive it. Reading and deleting must
// therefore act as a single step, otherwise both could sell the same cart.
TEST_F(Suspensos, DoisPostosQueAbremAMesmaVendaRecebemNaUmaSoVez) {
    // Repeated because a single round may happen to run the two threads one after the other.
    for (int volta = 0; volta < 5; ++volta) {
        const int64_t id = guardar();
        // Both threads increment these counters, so they have to be atomic.
        std::atomic<int> abertos{0}, recusados{0};
        std::vector<std::thread> postos;
        for (int p = 1; p <= 2; ++p)
            postos.emplace_back([&, p] {
                // The context is entered inside the thread, so each call runs as its own station.
                no_posto(p, teste::sessao_administrador(1), [&] {
                    try {
                        chamar(e(), "suspensos.abrir", {{"id", id}});
                        ++abertos;
                    } catch (const Erro& erro) {
                        // Just the expected message counts. Another error, such as a busy
                        // database, would leave the counter at 0 and fail the test.
                        if (erro.texto() == kNaoEncontrado) ++recusados;
                    }
                });
            });
        // Joining comes before the counters are read, and before the variables captured by
        // reference go out of scope.
        for (auto& t : postos)
            t.join();
        EXPECT_EQ(abertos.load(), 1);
        EXPECT_EQ(recusados.load(), 1);
    }
}

// The stored text is not valid JSON, so opening must fail before the deletion takes effect;
// otherwise the row would be gone without anyone having received the cart.
TEST_F(Suspensos, UmCarrinhoIlegivelNaoSeAbreNemSePerde) {
    i.pool().executar(
        "INSERT INTO vendas_suspensas (id, posto_id, utilizador_id, total, dados) VALUES (50, 1, 1, 0, "
        "'{linhas')");
    EXPECT_NE(erro_de(e(), "suspensos.abrir", {{"id", 50}}), "");
    EXPECT_EQ(linhas_guardadas(), 1);
}

}  // namespace
