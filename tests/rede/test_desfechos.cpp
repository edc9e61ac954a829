// The records of the station server's requests: a sale's record is small, enciphered, and gives back the very
// reply the sale gave, also read by another connection as after a restart; a long text in many replies (a
// company's logo) is kept once; the records written apart from the call's transaction (an outcome replaced
// once its effect happened, a request found not made) take the same form; records kept before replies were
// compressed are still read; and the records past their age go in one batch from the oldest.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "apoio/apoio.hpp"
#include "core/relogio.hpp"
#include "core/segredos.hpp"
#include "rede/desfechos.hpp"
#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;

namespace {

class Desfechos : public teste::EmissaoTeste {
  protected:
    void TearDown() override { definir_relogio({}); }

    // A sale of five lines, issued through the method layer: its reply as a station gets it.
    json venda() {
        json linhas = json::array();
        int64_t total = 0;
        for (int i = 1; i <= 5; ++i) {
            const std::string nome = "Artigo " + std::to_string(++artigos_);
            const int64_t artigo = teste::criar_artigo(
                pool(), {.referencia = nome, .descricao = nome, .permite_negativo = 1, .preco1 = 700 * i});
            linhas.push_back(linha(artigo, i));
            total += arredondar(700.0 * i * i * 1.14);
        }
        return {{"ok", true}, {"dados", emitir(fr(linhas, total))}};
    }

    int artigos_ = 0;

    void registar(const std::string& id, const json& resposta) {
        auto tx = iniciar_transacao(pool());
        registar_desfecho(tx.conexao(), id, "aparelho-1", "documentos.emitir", resposta);
        tx.confirmar();
    }

    // The record as another connection reads it (as a restarted server would).
    std::optional<DesfechoPedido> ler_de_fora(const std::string& id) {
        auto outro = Pool::criar(ConfigPool{.ficheiro = inst.pasta() / "sardup.db"});
        auto r = ler_desfecho(*outro, id);
        outro->fechar();
        return r;
    }

    int64_t bytes_do_registo(const std::string& id) {
        return *pool().valor<int64_t>(
            "SELECT length(id) + length(aparelho) + length(metodo) + length(desfecho) + 8 FROM pedidos_rede "
            "WHERE id = ?",
            id);
    }

    std::vector<std::string> ids() {
        std::vector<std::string> r;
        for (const json& l : pool().linhas("SELECT id FROM pedidos_rede ORDER BY n"))
            r.push_back(l["id"]);
        return r;
    }
};

}  // namespace

// The record of a 5-line sale holds a few hundred bytes, none of the reply's text in the clear, and gives
// back the reply the sale gave, the same JSON to the byte.
TEST_F(Desfechos, VendaGuardadaEmPoucoEDevolvidaIgual) {
    const json resposta = venda();
    registar("pedido-1", resposta);
    EXPECT_LT(bytes_do_registo("pedido-1"), 1024);
    const auto guardado =
        pool().valor<std::string>("SELECT CAST(desfecho AS TEXT) FROM pedidos_rede WHERE id = 'pedido-1'");
    ASSERT_TRUE(guardado);
    EXPECT_EQ(guardado->find(resposta["dados"]["documento"]["numero_doc"].get<std::string>()),
              std::string::npos);

    const auto lido = ler_de_fora("pedido-1");
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->aparelho, "aparelho-1");
    EXPECT_EQ(lido->metodo, "documentos.emitir");
    EXPECT_EQ(lido->resposta.dump(), resposta.dump());
    EXPECT_FALSE(ler_de_fora("outro-pedido"));

    // A refusal is kept the same way.
    const json recusa = {{"ok", false}, {"erro", "Sem permissão para esta operação."}};
    registar("pedido-2", recusa);
    EXPECT_EQ(ler_de_fora("pedido-2")->resposta, recusa);
}

// A company's logo rides in every document's reply: it is kept once for all the records that hold it, and
// each record still gives its reply back whole.
TEST_F(Desfechos, TextoLongoGuardadoUmaVez) {
    const std::string logo = "data:image/png;base64," + std::string(60000, 'A') + "Zm9v";
    json respostas[2];
    for (json& r : respostas) {
        r = venda();
        r["dados"]["empresa"]["logo"] = logo;
    }
    respostas[1]["dados"]["linhas"][0]["descricao"] = logo + "!";  // another long text, in a list
    registar("com-logo-1", respostas[0]);
    registar("com-logo-2", respostas[1]);
    EXPECT_EQ(pool().valor<int64_t>("SELECT count(*) FROM pedidos_rede_textos"), 2);
    EXPECT_LT(bytes_do_registo("com-logo-1"), 1024);
    EXPECT_LT(pool().valor<int64_t>("SELECT coalesce(sum(length(texto)), 0) FROM pedidos_rede_textos"),
              2 * 10000);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ler_de_fora("com-logo-" + std::to_string(i + 1))->resposta.dump(), respostas[i].dump())
            << i;
}

// The records written apart from the call's own transaction take the same form as the others: the outcome
// of a call whose effect reaches outside the database, replacing the record its transaction wrote (a logo
// in it kept apart too), and the record that a request asked about was never made. Each is one sealed blob
// with none of its text in the clear, and reads back exactly, also from another connection.
TEST_F(Desfechos, RegistosEscritosAParteGuardadosDaMesmaForma) {
    json com_logo = venda();
    com_logo["dados"]["empresa"]["logo"] = "data:image/png;base64," + std::string(20000, 'B');
    const json falhou = {{"ok", false},
                         {"erro", "Não foi possível enviar: o servidor de correio não responde."}};
    struct Caso {
        const char* id;
        json antes;  // what the call's transaction recorded, or null
        json depois;
    } casos[] = {
        {"fora-feito", venda(), com_logo},
        {"fora-falhou", {{"ok", true}, {"dados", {{"enviado", false}}}}, falhou},
    };
    for (const Caso& k : casos) {
        registar(k.id, k.antes);
        auto tx = iniciar_transacao(pool());
        substituir_desfecho(tx.conexao(), k.id, "aparelho-1", "documentos.emitir", k.depois);
        tx.confirmar();
    }
    const DesfechoPedido nao_feito =
        desfecho_sem_executar(pool(), "nunca-visto", "aparelho-2", "caixa.abrir");
    const json esperado_nao_feito = {{"ok", false}, {"erro", kPedidoNaoFeito}};
    EXPECT_EQ(nao_feito.resposta, esperado_nao_feito);

    EXPECT_EQ(ids(), (std::vector<std::string>{"fora-feito", "fora-falhou", "nunca-visto"}));
    for (const json& l :
         pool().linhas("SELECT id, typeof(desfecho) AS forma, instr(desfecho, CAST('\"ok\"' AS "
                       "BLOB)) AS claro FROM pedidos_rede")) {
        EXPECT_EQ(l["forma"], "blob") << l.dump();
        EXPECT_EQ(l["claro"], 0) << l.dump();
        EXPECT_LT(bytes_do_registo(l["id"]), 1024) << l.dump();
    }
    for (const Caso& k : casos)
        EXPECT_EQ(ler_de_fora(k.id)->resposta.dump(), k.depois.dump()) << k.id;
    const auto lido = ler_de_fora("nunca-visto");
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->aparelho, "aparelho-2");
    EXPECT_EQ(lido->metodo, "caixa.abrir");
    EXPECT_EQ(lido->resposta, esperado_nao_feito);
    // Asked again, the record is what answers, and another device's asking is refused.
    EXPECT_EQ(desfecho_sem_executar(pool(), "nunca-visto", "aparelho-2", "caixa.abrir").resposta,
              esperado_nao_feito);
    EXPECT_THROW(desfecho_sem_executar(pool(), "fora-feito", "aparelho-2", "documentos.emitir"), Erro);
}

// A record written as the program kept them before, the reply's text enciphered, is read as it was.
TEST_F(Desfechos, RegistoAntigoLido) {
    const json resposta = {{"ok", true}, {"dados", {{"id", 7}, {"segredo", "dado uma vez"}}}};
    pool().executar(
        "INSERT INTO pedidos_rede (id, aparelho, metodo, desfecho, quando) VALUES ('antigo', 'a', 'm', ?, ?)",
        cifrar(resposta.dump()), int64_t{1});
    EXPECT_EQ(ler_de_fora("antigo")->resposta, resposta);
}

// Records stay two days at least; once the oldest is a day past that, every record past two days goes in
// one batch, from the oldest, and a long text goes once no record left can name it.
TEST_F(Desfechos, RegistosAntigosSaemNumLote) {
    using std::chrono::hours;
    using std::chrono::seconds;
    const Instante t0 = agora();
    auto em = [&](auto depois) { definir_relogio([t = t0 + depois] { return t; }); };
    const json simples = {{"ok", true}, {"dados", nullptr}};
    json com_logo = simples;
    com_logo["dados"] = std::string(5000, 'L');

    em(seconds(0));
    registar("a", com_logo);
    em(hours(1));
    registar("b", simples);
    em(hours(72) - seconds(1));
    registar("c", simples);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    em(hours(72) + seconds(1));
    registar("d", simples);
    EXPECT_EQ(ids(), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(pool().valor<int64_t>("SELECT count(*) FROM pedidos_rede_textos"), 1);
    em(hours(200));
    registar("e", simples);
    EXPECT_EQ(ids(), (std::vector<std::string>{"e"}));
    EXPECT_EQ(pool().valor<int64_t>("SELECT count(*) FROM pedidos_rede_textos"), 0);
}
