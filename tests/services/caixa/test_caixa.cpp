// Cash sessions of the point of sale: opening, the summary and its blind mask, the vouchers and the Z close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/ganchos.hpp"
#include "core/papel_rede.hpp"
#include "core/permissoes.hpp"
#include "services/sistema/copias.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

// One payment of a test document. `valor` is always in cêntimos of kwanza. The three foreign
// fields go together: 100.00 USD at 900 is valor_moeda 10000, cambio 900 and valor 9000000. Left
// out, they are stored as NULL.
struct Pagamento {
    std::string modo;
    int64_t valor;
    std::optional<std::string> moeda = std::nullopt;
    std::optional<int64_t> valor_moeda = std::nullopt;
    std::optional<double> cambio = std::nullopt;
};

// An installation with Ana (every store) signed in on station 1, station 2 beside it, and backups that
// succeed doing nothing.
class Caixa : public ::testing::Test {
  protected:
    void SetUp() override {
        i.pool().executar(
            "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', "
            "'ADMIN'), (2, 'Rui', 'rui', 'x', 'CAIXA')");
        i.pool().executar(
            "INSERT OR REPLACE INTO postos (id, descricao, armazem_id) VALUES (2, 'Caixa 2', 1)");
        // The hook only notes the reason it was called with, so a test can tell whether a close
        // asked for a backup without one being made.
        ganchos(e()).fazer_copia_seguranca = [this](Estado&, const std::string& motivo) {
            copias.push_back(motivo);
        };
        teste::entrar(e(), teste::sessao_administrador(1));
    }
    Estado& e() { return i.estado(); }

    // Runs `f` as a call forwarded from station `posto` (with its options) by the user of session `s`.
    void no_posto(int64_t posto, const Sessao& s, const std::function<void()>& f, json opcoes = nullptr) {
        // The call gets its own context with its own session, so the sign-in made in SetUp is not
        // used or changed. The context holds only while `escopo` lives, which is until `f`
        // returns.
        ContextoPedido ctx;
        ctx.posto = carregar_posto(e(), posto);
        // Options given here replace the station's stored ones for this call alone; the row in
        // postos is not touched.
        if (!opcoes.is_null()) ctx.posto.opcoes = opcoes;
        ctx.sessao->sessao = s;
        EscopoContexto escopo(ctx);
        f();
    }

    // A document of the session as issue leaves it: its total, its lines and its payments.
    int64_t venda(int64_t sessao, std::vector<Pagamento> pagamentos, std::string tipo = "FR",
                  std::string estado = "N") {
        // One connection serves the whole method, because the id of the last insert belongs to the
        // connection that made it.
        auto c = i.pool().obter();
        // The next number is taken from the highest id, so documents of different types also get
        // different numbers, such as "FR T/1" and then "NC T/2".
        const int64_t n = c->valor<int64_t>("SELECT COALESCE(MAX(id), 0) + 1 FROM documentos").value_or(1);
        // The total is the sum of the payments, so a document made here is always fully paid.
        int64_t total = 0;
        for (const auto& p : pagamentos)
            total += p.valor;
        c->executar(
            "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
            "entidade_nome, "
            "entidade_nif, utilizador_id, estado, total, caixa_sessao_id) VALUES (?, 'T', ?, ?, "
            "'2026-03-10', "
            "'2026-03-10T10:00:00', 'Cliente', '999999999', 1, ?, ?, ?)",
            tipo, n, tipo + " T/" + std::to_string(n), estado, total, sessao);
        // Read before the inserts that follow, which would change the last id.
        const int64_t id = c->ultimo_id();
        // One line of 2 units at half the total, with no tax. The halving is a whole-number
        // division, so an even total keeps price and total in agreement.
        c->executar(
            "INSERT INTO documento_linhas (documento_id, linha, referencia, descricao, quantidade, "
            "preco_unitario, "
            "valor_liquido, valor_iva, total) VALUES (?, 1, 'R1', 'Serviço', 2, ?, ?, 0, ?)",
            id, total / 2, total, total);
        for (const auto& p : pagamentos)
            c->executar(
                "INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor, moeda, valor_moeda, "
                "cambio) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                id, p.modo, p.valor, p.moeda, p.valor_moeda, p.cambio);
        return id;
    }
    int64_t abrir(int64_t valor_inicial) {
        return chamar(e(), "caixa.abrir", {{"valor_inicial", valor_inicial}})
            .at("sessao")
            .at("id")
            .get<int64_t>();
    }
    // A mode missing from the summary is recorded as a failure; -1 is returned so that the
    // comparison in the caller fails too.
    static int64_t total_modo(const json& resumo, const std::string& codigo) {
        for (const auto& m : resumo.at("por_modo"))
            if (m.at("codigo") == codigo) return m.at("total").get<int64_t>();
        ADD_FAILURE() << "sem modo " << codigo;
        return -1;
    }
    // Returns nullptr when the mode was left out of the count check. The pointer leads into
    // `resumo`, so it is good only while that object lives.
    static const json* conferencia(const json& resumo, const std::string& codigo) {
        for (const auto& m : resumo.at("conferencia"))
            if (m.at("codigo") == codigo) return &m;
        return nullptr;
    }

    teste::Instalacao i;
    std::vector<std::string> copias;
};

TEST_F(Caixa, AbreUmaSessaoPorPostoComOFundoESemNadaDentro) {
    EXPECT_TRUE(chamar(e(), "caixa.estado").is_null());
    // The parameter is passed by position here and by name elsewhere; both forms are read. A
    // negative opening fund is not refused but taken as 0.
    const json r = chamar(e(), "caixa.abrir", json::array({-500}));
    EXPECT_EQ(r.at("sessao").at("valor_inicial"), 0);
    EXPECT_EQ(r.at("sessao").at("estado"), "ABERTA");
    EXPECT_EQ(r.at("sessao").at("utilizador"), "Ana");
    EXPECT_EQ(r.at("sessao").at("posto"), "Posto#1");
    EXPECT_EQ(r.at("documentos"), 0);
    EXPECT_EQ(r.at("total_vendido"), 0);
    EXPECT_EQ(r.at("numerario_esperado"), 0);
    // The comparison of counted and expected amounts stays empty while the session is open.
    EXPECT_EQ(r.at("conferencia"), json::array());
    EXPECT_EQ(r.at("cego"), false);
    // Every payment mode gets an entry, with total 0 if nothing was paid by it, so a reader of the
    // summary need not handle absent modes.
    EXPECT_EQ(r.at("por_modo").size(), *i.pool().valor<int64_t>("SELECT COUNT(*) FROM modos_pagamento"));
    for (const auto& m : r.at("por_modo"))
        EXPECT_EQ(m.at("total"), 0);

    EXPECT_EQ(erro_de(e(), "caixa.abrir", {{"valor_inicial", 100}}),
              "Já existe um caixa aberto neste posto.");
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM caixa_sessoes"), 1);
    no_posto(2, teste::sessao_administrador(1), [&] { abrir(5000); });
    // Opening station 2 does not change what station 1 sees: the state is that of the caller's own
    // station.
    EXPECT_EQ(chamar(e(), "caixa.estado").at("sessao").at("id"), r.at("sessao").at("id"));
    EXPECT_EQ(chamar(e(), "caixa.sessoes").size(), 2u);
    EXPECT_EQ(erro_de(e(), "caixa.obter", {{"id", 99}}), "Registo não encontrado.");
    // The opening fund has no default: leaving it out is an error.
    EXPECT_NE(erro_de(e(), "caixa.abrir", json::object()), "");
}

// Two stations open at once: each check and insert are one transaction, so no station gets two sessions.
TEST_F(Caixa, DuasAberturasSimultaneasDeUmPostoDaoUmaSoSessao) {
    std::atomic<int> abertas{0};
    std::vector<std::thread> t;
    for (int k = 0; k < 4; ++k)
        t.emplace_back([&] {
            no_posto(2, teste::sessao_administrador(1), [&] {
                // Three of the four threads are expected to be refused. The error must be caught
                // here, because an exception that leaves a thread's function ends the whole test
                // program.
                try {
                    chamar(e(), "caixa.abrir", {{"valor_inicial", 0}});
                    ++abertas;
                } catch (const Erro&) {
                }
            });
        });
    for (auto& x : t)
        x.join();
    EXPECT_EQ(abertas.load(), 1);
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM caixa_sessoes WHERE posto_id = 2"), 1);
}

TEST_F(Caixa, OResumoContaPagamentosValesEMoedaEstrangeira) {
    const int64_t s = abrir(100000);
    venda(s, {{"NU", 1000000}, {"MB", 500000}});
    chamar(e(), "caixa.movimento", {{"tipo", "ENTRADA"}, {"valor", 200000}, {"descricao", "Reforço"}});
    // This cash-out is by mode TB, not cash: it shows among the movements but adds nothing to
    // `saidas` and takes nothing from the drawer.
    chamar(e(), "caixa.movimento",
           {{"tipo", "SAIDA"}, {"valor", 50000}, {"descricao", "Fornecedor"}, {"modo", "TB"}});
    json r = chamar(e(), "caixa.estado");
    EXPECT_EQ(total_modo(r, "NU"), 1000000);
    EXPECT_EQ(total_modo(r, "MB"), 500000);
    EXPECT_EQ(r.at("entradas"), 200000);
    EXPECT_EQ(r.at("saidas"), 0);
    EXPECT_EQ(r.at("movimentos").size(), 2u);
    EXPECT_EQ(r.at("movimentos")[1].at("modo_codigo"), "TB");
    // Fund 100000 + cash sale 1000000 + cash-in 200000. The 500000 paid by MB and the 50000 that
    // left by TB do not touch the drawer.
    EXPECT_EQ(r.at("numerario_esperado"), 1300000);
    EXPECT_EQ(r.at("documentos"), 1);
    EXPECT_EQ(r.at("total_vendido"), 1500000);
    ASSERT_EQ(r.at("artigos").size(), 1u);
    EXPECT_EQ(
        r.at("artigos")[0],
        (json{{"referencia", "R1"}, {"descricao", "Serviço"}, {"quantidade", 2.0}, {"total", 1500000}}));

    // 100.00 USD at 900: its kwanzas are in the NU total, but the notes lie in the drawer as dollars.
    venda(s, {{"NU", 9000000, "USD", 10000, 900.0}});
    r = chamar(e(), "caixa.estado");
    EXPECT_EQ(r.at("moedas_estrangeiras"),
              json::array({{{"moeda", "USD"}, {"valor", 10000}, {"kz", 9000000}}}));
    EXPECT_EQ(total_modo(r, "NU"), 10000000);
    // The total by mode rose by the dollars' worth in kwanzas, but the cash expected did not.
    // Counting them here would show a shortage at each close that holds foreign notes.
    EXPECT_EQ(r.at("numerario_esperado"), 1300000);

    // A credit note's payments count by mode but not as a sale; a cancelled document counts nowhere.
    venda(s, {{"NU", 30000}}, "NC");
    venda(s, {{"NU", 777700}}, "FR", "A");
    r = chamar(e(), "caixa.estado");
    // 10000000 + 30000 from the credit note; the 777700 of the cancelled document are absent. The
    // value sold is 1500000 + 9000000, from two documents.
    EXPECT_EQ(total_modo(r, "NU"), 10030000);
    EXPECT_EQ(r.at("documentos"), 2);
    EXPECT_EQ(r.at("total_vendido"), 10500000);
}

TEST_F(Caixa, ValesComLinhasERecusasAntesDeGravar) {
    abrir(0);
    // A valid line, repeated to reach the limit on lines and set beside a bad one to show that a
    // single bad line refuses the whole voucher.
    const json linha{{"descricao", "Água"}, {"valor", 100}};
    struct Caso {
        json params;
        std::string erro;
    };
    // The type must match in capitals. Without lines, the value and the description are both
    // required; with lines, each one needs its own, and a description made of spaces counts as
    // missing.
    const std::vector<Caso> casos{
        {{{"tipo", "saida"}, {"valor", 100}, {"descricao", "x"}}, "Tipo de movimento inválido."},
        {{{"tipo", "SAIDA"}, {"linhas", json(std::vector<json>(31, linha))}},
         "No máximo 30 linhas por vale."},
        {{{"tipo", "SAIDA"}, {"linhas", {linha, {{"descricao", "Gás"}, {"valor", 0}}}}},
         "Cada linha precisa de uma descrição e de um valor."},
        {{{"tipo", "SAIDA"}, {"linhas", {linha, {{"descricao", "   "}, {"valor", 5}}}}},
         "Cada linha precisa de uma descrição e de um valor."},
        {{{"tipo", "SAIDA"}, {"valor", 0}, {"descricao", "Gás"}}, "Indique o valor e a descrição."},
        {{{"tipo", "SAIDA"}, {"valor", 10}, {"descricao", "  "}}, "Indique o valor e a descrição."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(erro_de(e(), "caixa.movimento", c.params), c.erro) << c.params.dump();
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM caixa_movimentos"), 0);

    // Thirty lines is the last accepted number. They add 30 x 100 = 3000 to the cash out, which is
    // counted again further down.
    chamar(e(), "caixa.movimento", {{"tipo", "SAIDA"}, {"linhas", json(std::vector<json>(30, linha))}});
    // With lines present the voucher's value is their sum, 500000 + 150000 = 650000, and the 999
    // sent beside them is ignored. The description is made from the first line and the number of
    // the others.
    const json r = chamar(e(), "caixa.movimento",
                          {{"tipo", "SAIDA"},
                           {"valor", 999},
                           {"beneficiario", "  Sr. João "},
                           {"linhas",
                            {{{"descricao", " Combustível "}, {"rubrica", "Viagens"}, {"valor", 500000}},
                             {{"descricao", "Água"}, {"rubrica", " Viagens"}, {"valor", 150000}}}}});
    const int64_t id = r.at("movimento_id").get<int64_t>();
    const json m = chamar(e(), "caixa.movimentoObter", {{"id", id}});
    EXPECT_EQ(m.at("valor"), 650000);
    EXPECT_EQ(m.at("descricao"), "Combustível e mais 1");
    // Both lines give the same heading once the spaces are trimmed, so the voucher takes it as its
    // own.
    EXPECT_EQ(m.at("rubrica"), "Viagens");
    EXPECT_EQ(m.at("beneficiario"), "Sr. João");
    // No mode was sent, so the voucher counts as cash.
    EXPECT_EQ(m.at("modo_codigo"), "NU");
    EXPECT_EQ(m.at("modo"), "Numerário");
    EXPECT_EQ(m.at("utilizador"), "Ana");
    EXPECT_EQ(m.at("posto"), "Posto#1");
    EXPECT_EQ(m.at("linhas"),
              json::array({{{"descricao", "Combustível"}, {"rubrica", "Viagens"}, {"valor", 500000}},
                           {{"descricao", "Água"}, {"rubrica", "Viagens"}, {"valor", 150000}}}));
    EXPECT_EQ(r.at("saidas"), 650000 + 3000);

    // Headings that differ leave the voucher without one; a cash-in by card is listed but is not cash.
    const int64_t sem_rubrica =
        chamar(e(), "caixa.movimento",
               {{"tipo", "ENTRADA"},
                {"modo", "MB"},
                {"linhas",
                 {{{"descricao", "A"}, {"rubrica", "X"}, {"valor", 5}}, {{"descricao", "B"}, {"valor", 5}}}}})
            .at("movimento_id")
            .get<int64_t>();
    const json s = chamar(e(), "caixa.estado");
    EXPECT_EQ(s.at("entradas"), 0);
    EXPECT_TRUE(chamar(e(), "caixa.movimentoObter", {{"id", sem_rubrica}}).at("rubrica").is_null());

    // A refund written by document issue has no user: the session's opener is shown.
    i.pool().executar(
        "INSERT INTO caixa_movimentos (sessao_id, data_hora, tipo, valor, descricao) VALUES (1, "
        "'2026-03-10T10:00:00', 'SAIDA', 100, 'Devolução')");
    const json devolucao =
        chamar(e(), "caixa.movimentoObter",
               {{"id", i.pool().valor<int64_t>("SELECT MAX(id) FROM caixa_movimentos").value()}});
    EXPECT_EQ(devolucao.at("utilizador"), "Ana");
    // The row was inserted without a mode and reads as cash.
    EXPECT_EQ(devolucao.at("modo"), "Numerário");
    EXPECT_EQ(devolucao.at("linhas"), json::array());
    EXPECT_EQ(erro_de(e(), "caixa.movimentoObter", {{"id", 999}}), "Registo não encontrado.");
}

TEST_F(Caixa, FechoContaNotasEModosNumeraPorPostoEAudita) {
    const int64_t s = abrir(0);
    venda(s, {{"MB", 100000}});
    // The notes decide: 3 x 5000 + 2 x 1000 = 17000 Kz, or 1700000 cêntimos, and the 1 in
    // valor_contado is ignored. Among the modes, NU is dropped because cash comes from the notes,
    // and the negative TB is dropped, while a counted 0 for CH is kept.
    const json r = chamar(e(), "caixa.fechar",
                          {{"contagem", {{"5000", 3}, {"1000", 2}, {"50", 0}}},
                           {"valor_contado", 1},
                           {"contado_modos", {{"NU", 5}, {"MB", 120000}, {"TB", -3}, {"CH", 0}}},
                           {"observacoes", "  fim do dia "}});
    const json& sessao = r.at("sessao");
    EXPECT_EQ(sessao.at("valor_contado"), 1700000);
    EXPECT_EQ(sessao.at("contagem"), (json{{"1000", 2}, {"5000", 3}}));
    EXPECT_EQ(sessao.at("contado_modos"), (json{{"CH", 0}, {"MB", 120000}}));
    EXPECT_EQ(sessao.at("numero_z"), 1);
    EXPECT_EQ(sessao.at("estado"), "FECHADA");
    EXPECT_EQ(sessao.at("observacoes"), "fim do dia");
    // Denominations counted as zero are not stored, and the keys are in text order, so the same
    // count always gives the same text.
    EXPECT_EQ(*i.pool().valor<std::string>("SELECT contagem FROM caixa_sessoes WHERE id = ?", s),
              "{\"1000\":2,\"5000\":3}");
    // The session opened with no fund and sold nothing for cash, so the whole 17000.00 counted is
    // also the difference.
    EXPECT_EQ(*i.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'FECHO_CAIXA'"),
              "Z n.º 1 (sessão " + std::to_string(s) + "): contado 17000.00, diferença 17000.00");

    // The count check: cash always, a mode with payments or a counted value, the rest left out.
    const json* nu = conferencia(r, "NU");
    ASSERT_NE(nu, nullptr);
    EXPECT_EQ(nu->at("esperado"), 0);
    EXPECT_EQ(nu->at("diferenca"), 1700000);
    ASSERT_NE(conferencia(r, "MB"), nullptr);
    // Counted 120000 less the 100000 sold by MB.
    EXPECT_EQ(conferencia(r, "MB")->at("diferenca"), 20000);
    ASSERT_NE(conferencia(r, "CH"), nullptr);
    EXPECT_EQ(conferencia(r, "CH")->at("diferenca"), 0);
    EXPECT_EQ(conferencia(r, "TB"), nullptr);
    EXPECT_EQ(copias, std::vector<std::string>{"Cópia no fecho de caixa"});

    // Nothing open: refused, no Z number taken. The station's next close is 2, another station's first is 1.
    EXPECT_EQ(erro_de(e(), "caixa.fechar", {{"valor_contado", 0}}), "Não há caixa aberto.");
    // Z numbers belong to the station and follow on from its last close. The refused close in
    // between left no gap.
    abrir(0);
    EXPECT_EQ(chamar(e(), "caixa.fechar", {{"valor_contado", 0}}).at("sessao").at("numero_z"), 2);
    no_posto(2, teste::sessao_administrador(1), [&] {
        abrir(0);
        EXPECT_EQ(chamar(e(), "caixa.fechar", {{"valor_contado", 0}}).at("sessao").at("numero_z"), 1);
    });
}

TEST_F(Caixa, ContagensRecusadasNaoFechamNada) {
    abrir(0);
    struct Caso {
        json params;
        std::string erro;
    };
    // An empty count is no count, and neither is `centimos` 0 by itself: both ask for the amount
    // instead of closing at zero. A space inside a number is refused, and negative cêntimos are
    // refused even next to valid notes.
    const std::vector<Caso> casos{
        {{{"contagem", {{"300", 1}}}}, "Não há notas nem moedas de 300 Kz."},
        {{{"contagem", {{"mil", 1}}}}, "Nota ou moeda inválida: mil"},
        {{{"contagem", {{"5 00", 1}}}}, "Nota ou moeda inválida: 5 00"},
        {{{"contagem", {{"1000", -1}}}}, "As quantidades contadas não podem ser negativas."},
        {{{"contagem", json::object()}}, "Indique o numerário contado (por notas e moedas ou o total)."},
        {json::object(), "Indique o numerário contado (por notas e moedas ou o total)."},
        {{{"valor_contado", -1}}, "O valor contado não pode ser negativo."},
        {{{"centimos", -1}, {"contagem", {{"1000", 1}}}}, "O valor contado não pode ser negativo."},
        {{{"centimos", 0}}, "Indique o numerário contado (por notas e moedas ou o total)."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(erro_de(e(), "caixa.fechar", c.params), c.erro) << c.params.dump();
    // After all the refusals the session is still open, so the close below can use it.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM caixa_sessoes WHERE estado = 'ABERTA'"), 1);

    // Spaces and a sign around a denomination are read; the count by notes wins over the total.
    const json r =
        chamar(e(), "caixa.fechar", {{"contagem", {{" 500 ", 2}, {"+5000", 3}}}, {"valor_contado", 1}});
    // 2 x 500 Kz is 100000 cêntimos and 3 x 5000 Kz is 1500000. The keys are stored in plain form,
    // without the space or the sign.
    EXPECT_EQ(r.at("sessao").at("valor_contado"), 100000 + 1500000);
    EXPECT_EQ(r.at("sessao").at("contagem"), (json{{"500", 2}, {"5000", 3}}));
}

TEST_F(Caixa, OsCentimosDaGavetaEntramNaContagemEAcertamComOEsperado) {
    // A cash sale of 1 326,60 Kz paid with 2 000: the drawer holds the sale's cêntimos.
    const int64_t s = abrir(0);
    venda(s, {{"NU", 132660}});
    // 1000 + 200 + 100 + 20 + 5 + 1 is 1326 Kz, or 132600 cêntimos, and the loose 60 make it
    // 132660, exactly the sale.
    const json r =
        chamar(e(), "caixa.fechar",
               {{"contagem", {{"1000", 1}, {"200", 1}, {"100", 1}, {"20", 1}, {"5", 1}, {"1", 1}, {"2", 0}}},
                {"centimos", 60},
                {"valor_contado", 1}});
    EXPECT_EQ(r.at("sessao").at("valor_contado"), 132660);
    // Loose cêntimos are kept in the same object as the notes, as 60 pieces of 0.01, so the stored
    // count adds up to the whole amount by itself.
    EXPECT_EQ(*i.pool().valor<std::string>("SELECT contagem FROM caixa_sessoes WHERE id = ?", s),
              R"({"0.01":60,"1":1,"100":1,"1000":1,"20":1,"200":1,"5":1})");
    ASSERT_NE(conferencia(r, "NU"), nullptr);
    EXPECT_EQ(conferencia(r, "NU")->at("diferenca"), 0);

    // Cêntimos alone are a count: the total typed beside them is not taken.
    abrir(0);
    const json so = chamar(e(), "caixa.fechar", {{"centimos", 40}, {"valor_contado", 999}});
    EXPECT_EQ(so.at("sessao").at("valor_contado"), 40);
    EXPECT_EQ(so.at("sessao").at("contagem"), (json{{"0.01", 40}}));
}

TEST_F(Caixa, DoisFechosSimultaneosDeUmaSessaoFechamUmaVez) {
    // Which thread wins depends on timing, so the race is run three times, each on a newly opened
    // session.
    for (int volta = 0; volta < 3; ++volta) {
        abrir(0);
        std::atomic<int> fechados{0}, sem_caixa{0};
        std::vector<std::thread> t;
        for (int k = 0; k < 2; ++k)
            t.emplace_back([&] {
                no_posto(1, teste::sessao_administrador(1), [&] {
                    try {
                        chamar(e(), "caixa.fechar", {{"valor_contado", 0}});
                        ++fechados;
                    } catch (const Erro& x) {
                        // Only this message counts as the expected refusal. Any other error, such
                        // as a locked database, leaves the counter at 0 and fails the test.
                        if (x.texto() == "Não há caixa aberto.") ++sem_caixa;
                    }
                });
            });
        for (auto& x : t)
            x.join();
        EXPECT_EQ(fechados.load(), 1);
        EXPECT_EQ(sem_caixa.load(), 1);
    }
    // Three rounds end at Z number 3: the losing close took no number and wrote no audit entry.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT MAX(numero_z) FROM caixa_sessoes"), 3);
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'FECHO_CAIXA'"), 3);
}

TEST_F(Caixa, PostoDeFechoCegoEscondeOsTotaisAteAoFecho) {
    const json cego{{"fecho_cego", true}};
    // A cashier with the rights to close and to make movements but not to see totals. The mask
    // applies to this user; a blind station alone does not hide anything from one who has
    // caixa.ver_totais.
    Sessao caixa = teste::sessao_teste({"pos.fecho_caixa", "caixa.movimentos"}, 2);
    int64_t s = 0;
    no_posto(
        2, caixa, [&] { s = abrir(100000); }, cego);
    // The second payment is 10.00 USD at 900, or 900000 cêntimos. The manager further down
    // therefore sees 1400000 sold but only 100000 + 500000 = 600000 expected in the drawer.
    venda(s, {{"NU", 500000}, {"NU", 900000, "USD", 1000, 900.0}});

    json r, lista;
    no_posto(
        2, caixa,
        [&] {
            r = chamar(e(), "caixa.estado");
            lista = chamar(e(), "caixa.sessoes");
        },
        cego);
    EXPECT_EQ(r.at("cego"), true);
    // Hidden amounts come as null and not as 0, which could be read as a real total. The lists of
    // articles and foreign currencies, which would give the sum away, come empty.
    EXPECT_TRUE(r.at("numerario_esperado").is_null());
    EXPECT_TRUE(r.at("total_vendido").is_null());
    EXPECT_EQ(r.at("artigos"), json::array());
    EXPECT_EQ(r.at("moedas_estrangeiras"), json::array());
    for (const auto& m : r.at("por_modo"))
        EXPECT_TRUE(m.at("total").is_null());
    // The number of documents is not masked.
    EXPECT_EQ(r.at("documentos"), 1);
    EXPECT_TRUE(lista.at(0).at("total_vendido").is_null());

    // The option is "true" only as the JSON boolean; a manager with the right sees everything.
    no_posto(
        2, caixa, [&] { EXPECT_EQ(chamar(e(), "caixa.estado").at("cego"), false); },
        json{{"fecho_cego", "sim"}});
    // The same cashier with one right more, so that right alone explains the difference in what is
    // shown.
    Sessao gerente = caixa;
    gerente.permissoes.push_back("caixa.ver_totais");
    no_posto(
        2, gerente,
        [&] {
            EXPECT_EQ(chamar(e(), "caixa.estado").at("numerario_esperado"), 600000);
            EXPECT_EQ(chamar(e(), "caixa.sessoes").at(0).at("total_vendido"), 1400000);
        },
        cego);

    // The mask follows the caller's station: another station's open session read from a blind station.
    no_posto(
        1, caixa,
        [&] {
            EXPECT_EQ(chamar(e(), "caixa.obter", {{"id", s}}).at("cego"), true);
        },
        cego);
    // And the session's own station: a blind station's open session read from a station that is not blind,
    // in the summary and in the list of sessions.
    i.pool().executar("UPDATE postos SET opcoes = '{\"fecho_cego\": true}' WHERE id = 2");
    no_posto(1, caixa, [&] {
        const json r1 = chamar(e(), "caixa.obter", {{"id", s}});
        EXPECT_EQ(r1.at("cego"), true);
        EXPECT_TRUE(r1.at("numerario_esperado").is_null());
        EXPECT_TRUE(chamar(e(), "caixa.sessoes").at(0).at("total_vendido").is_null());
    });
    no_posto(1, gerente, [&] {
        EXPECT_EQ(chamar(e(), "caixa.obter", {{"id", s}}).at("numerario_esperado"), 600000);
    });

    json fecho;
    no_posto(
        2, caixa,
        [&] {
            fecho = chamar(e(), "caixa.fechar", {{"valor_contado", 600000}});
        },
        cego);
    // Closing lifts the mask: the count is already given, so the expected cash and the comparison
    // can be shown to the same cashier. The session itself keeps the mark that it was counted
    // blind, as the number 1.
    EXPECT_EQ(fecho.at("cego"), false);
    EXPECT_FALSE(fecho.at("numerario_esperado").is_null());
    EXPECT_EQ(fecho.at("sessao").at("cego"), 1);
    EXPECT_FALSE(fecho.at("conferencia").empty());
}

// A backup that fails on the file system says why in Portuguese, never in the system's English ("Not a
// directory"): here, where the copies' folder should be there is a file.
TEST_F(Caixa, ACopiaFalhadaDizOMotivoDoSistemaEmPortugues) {
    // Puts the real backup in place of the recorder from SetUp, since the message under test comes
    // from it.
    ganchos(e()).fazer_copia_seguranca = [](Estado& est, const std::string& motivo) {
        fazer_copia_seguranca(est, motivo);
    };
    const auto copias = i.pasta() / "copias";
    std::filesystem::remove_all(copias);
    // A plain file now holds the name of the copies' folder, so the folder cannot be created.
    teste::escrever_ficheiro(copias, "não é uma pasta");
    abrir(0);
    // The failed backup also writes to the error output. It is captured and dropped here, as the
    // next test checks that text.
    testing::internal::CaptureStderr();
    const json r = chamar(e(), "caixa.fechar", {{"valor_contado", 0}});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.at("sessao").at("estado"), "FECHADA");
    EXPECT_EQ(r.at("aviso"),
              "O fecho de caixa foi guardado, mas a cópia de segurança falhou: a pasta das cópias " +
                  copias.string() + " não pôde ser criada: não é uma pasta");
}

// The backup of a close copies the close: it begins once the close is committed (seen from another
// connection), and its failure does not undo it: the close is answered, with a warning that says what failed.
TEST_F(Caixa, UmaCopiaFalhadaNaoDesfazOFechoENumPostoClienteNaoHaCopia) {
    std::optional<std::string> na_copia;
    ganchos(e()).fazer_copia_seguranca = [&](Estado&, const std::string&) {
        // A second connection sees only committed data. Reading FECHADA through it from within the
        // hook proves that the close was committed before the backup began.
        teste::LigacaoAvulsa fora(i.pasta() / "sardup.db");
        na_copia = fora->valor<std::string>("SELECT estado FROM caixa_sessoes ORDER BY id DESC LIMIT 1");
        // Thrown after the read, so this one hook shows both the order of the steps and what a
        // failure leads to.
        throw erro_msg("disco cheio");
    };
    abrir(0);
    testing::internal::CaptureStderr();
    const json r = chamar(e(), "caixa.fechar", {{"valor_contado", 0}});
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("Cópia de segurança (Cópia no fecho de caixa) falhou: disco cheio\n"));
    EXPECT_EQ(r.at("sessao").at("estado"), "FECHADA");
    EXPECT_EQ(r.at("aviso"), "O fecho de caixa foi guardado, mas a cópia de segurança falhou: disco cheio");
    EXPECT_EQ(na_copia, "FECHADA");

    Config cliente;
    // From here on the installation acts as a client station, which closes its session but makes
    // no backup.
    cliente.modo = "cliente";
    cliente.servidor = "192.168.1.10";
    definir_config_rede(e(), cliente);
    // The recorder is put back because the hook above always fails. The list is still empty at
    // this point, so any entry would come from the close below.
    ganchos(e()).fazer_copia_seguranca = [this](Estado&, const std::string& motivo) {
        copias.push_back(motivo);
    };
    abrir(0);
    chamar(e(), "caixa.fechar", {{"valor_contado", 0}});
    EXPECT_TRUE(copias.empty());
}

}  // namespace
