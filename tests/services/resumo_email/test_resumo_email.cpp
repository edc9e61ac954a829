// The daily summary e-mail through the method layer and the summary task, with the stand-in mail server:
// the settings (defaults, reading of stored values, the save's checks and its reply), the send-now button
// (no copy addresses, `enviado` untouched), the summary built from the store, and the task walked through
// time with the test clock (one send a day from the hour, the hour's pause after a failure, a client station,
// a save made while a scheduled summary goes out).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/ganchos.hpp"
#include "core/manifesto.hpp"
#include "core/papel_rede.hpp"
#include "core/tarefas.hpp"
#include "core/texto.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/relatorios/apoio_relatorios.hpp"
#include "services/resumo_email/conteudo.hpp"
#include "services/resumo_email/resumo.hpp"
#include "substitutos/servidor_smtp.hpp"

namespace vormali {
namespace {

using namespace std::chrono_literals;
using teste::ServidorSmtp;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* kNaoConfigurado = "O envio por email não está configurado (Configurações › Email).";
constexpr const char* kSemPermissao = "Sem permissão para esta operação.";

class ResumoDiario : public testing::Test {
  protected:
    void SetUp() override {
        pool().executar(
            "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', "
            "'ana', 'x', 'ADMIN')");
        teste::entrar(e(), teste::sessao_administrador());
    }
    Estado& e() { return inst_.estado(); }
    Pool& pool() { return inst_.pool(); }

    // Sending to the stand-in server on this machine, in plain text, with a copy address the summary skips.
    void configurar_email(uint16_t porta) {
        config_guardar(pool(), "email",
                       json{{"servidor", "127.0.0.1"},
                            {"porta", porta},
                            {"seguranca", "NENHUMA"},
                            {"remetente", "loja@kianda.ao"},
                            {"copia", "arquivo@kianda.ao"}}
                           .dump());
    }
    std::optional<std::string> guardado() { return config_ler(pool(), kChaveResumoEmail); }

    teste::Instalacao inst_;
};

// --- settings and methods --------------------------------------------------------------------------------

TEST_F(ResumoDiario, PorOmissaoEPermissoes) {
    const json omissao = {
        {"ativo", false}, {"para", ""}, {"hora", 8}, {"enviado", nullptr}, {"email_configurado", false}};
    EXPECT_EQ(teste::chamar(e(), "inteligencia.resumoConfig"), omissao);
    configurar_email(25);
    EXPECT_TRUE(teste::chamar(e(), "inteligencia.resumoConfig")["email_configurado"]);

    teste::sair(e());
    for (const char* m :
         {"inteligencia.resumoConfig", "inteligencia.resumoGuardar", "inteligencia.resumoEnviar"})
        EXPECT_EQ(teste::erro_de(e(), m, {{"ativo", false}}), "Sessão inválida. Inicie sessão novamente.")
            << m;

    // Reading needs "relatorios.ver"; saving and sending "sistema.configuracoes".
    teste::entrar(e(), teste::sessao_teste({"relatorios.ver"}));
    EXPECT_EQ(teste::chamar(e(), "inteligencia.resumoConfig")["hora"], 8);
    EXPECT_EQ(teste::erro_de(e(), "inteligencia.resumoGuardar", {{"ativo", false}}), kSemPermissao);
    EXPECT_EQ(teste::erro_de(e(), "inteligencia.resumoEnviar"), kSemPermissao);
    EXPECT_EQ(guardado(), std::nullopt);

    // Whoever may save is told of the save, even without the permission to read the panel.
    teste::entrar(e(), teste::sessao_teste({"sistema.configuracoes"}));
    EXPECT_EQ(teste::erro_de(e(), "inteligencia.resumoConfig"), kSemPermissao);
    EXPECT_EQ(
        teste::chamar(e(), "inteligencia.resumoGuardar", {{"ativo", false}, {"para", "a@x.ao"}, {"hora", 6}}),
        (json{{"ativo", false},
              {"para", "a@x.ao"},
              {"hora", 6},
              {"enviado", nullptr},
              {"email_configurado", true}}));
    EXPECT_EQ(guardado(), R"({"ativo":false,"para":"a@x.ao","hora":6,"enviado":null})");
}

TEST_F(ResumoDiario, ValoresGuardadosQueNaoServemLemOsValoresPorOmissao) {
    const std::pair<const char*, ResumoCfg> casos[] = {
        {R"({"ativo":true,"para":"a@x.ao","hora":23,"enviado":"2026-03-10"})",
         {true, "a@x.ao", 23, "2026-03-10"}},
        {R"({"hora":9,"outro":[1]})", {false, "", 9, std::nullopt}},
        {R"({"ativo":true,"enviado":null})", {true, "", 8, std::nullopt}},
        {R"({"ativo":true,"hora":4294967295})", {true, "", 4294967295u, std::nullopt}},
        {R"({"ativo":true,"hora":4294967296})", {}},
        {R"({"ativo":true,"hora":-1})", {}},
        {R"({"ativo":true,"hora":8.5})", {}},
        {R"({"ativo":"sim"})", {}},
        {R"({"ativo":true,"para":null})", {}},
        {R"({"ativo":true,"enviado":20260310})", {}},
        {"[]", {}},
        {"nada", {}},
    };
    for (const auto& [valor, esperado] : casos) {
        const ResumoCfg c = resumo_cfg_de(std::string(valor));
        EXPECT_EQ(std::tie(c.ativo, c.para, c.hora, c.enviado),
                  std::tie(esperado.ativo, esperado.para, esperado.hora, esperado.enviado))
            << valor;
    }
}

TEST_F(ResumoDiario, GuardarRecusaSemMudarNada) {
    const std::string antes = R"({"ativo":false,"para":"velho@x.ao","hora":7,"enviado":"2026-01-05"})";
    config_guardar(pool(), kChaveResumoEmail, antes);
    const std::pair<json, std::string> casos[] = {
        {{{"ativo", false}, {"para", "a@x.ao; b@x"}}, "Endereço de email inválido: b@x"},
        {{{"ativo", true}, {"para", " ; "}}, "Indique o email para onde vai o resumo."},
        {{{"ativo", true}}, "Indique o email para onde vai o resumo."},
        {{{"ativo", true}, {"para", "a@x.ao"}}, kNaoConfigurado},
        {{{"ativo", false}, {"hora", 7.5}}, "Parâmetros inválidos: "},
        {{{"ativo", false}, {"hora", -1}}, "Parâmetros inválidos: "},
        {{{"ativo", false}, {"hora", 4294967296}}, "Parâmetros inválidos: "},
        {{{"para", "a@x.ao"}}, "Parâmetros inválidos: "},
    };
    for (const auto& [params, erro] : casos) {
        EXPECT_THAT(teste::erro_de(e(), "inteligencia.resumoGuardar", params), StartsWith(erro)) << params;
        EXPECT_EQ(guardado(), antes) << params;
    }
}

TEST_F(ResumoDiario, GuardarJuntaOsEnderecosLimitaAHoraEMantemOEnviado) {
    configurar_email(25);
    config_guardar(pool(), kChaveResumoEmail, R"({"ativo":false,"para":"","hora":7,"enviado":"2026-01-05"})");
    const json r = teste::chamar(e(), "inteligencia.resumoGuardar",
                                 {{"ativo", true}, {"para", " a@x.ao;b@y.ao "}, {"hora", 30}});
    EXPECT_EQ(r, (json{{"ativo", true},
                       {"para", "a@x.ao, b@y.ao"},
                       {"hora", 23},
                       {"enviado", "2026-01-05"},
                       {"email_configurado", true}}));
    EXPECT_EQ(guardado(), R"({"ativo":true,"para":"a@x.ao, b@y.ao","hora":23,"enviado":"2026-01-05"})");

    // Without an hour, or with null, the stored one stays; params may come as an array in field order.
    teste::chamar(e(), "inteligencia.resumoGuardar", {{"ativo", true}, {"para", "a@x.ao"}});
    EXPECT_EQ(teste::chamar(e(), "inteligencia.resumoConfig")["hora"], 23);
    teste::chamar(e(), "inteligencia.resumoGuardar",
                  {{"ativo", true}, {"para", "a@x.ao"}, {"hora", nullptr}});
    EXPECT_EQ(teste::chamar(e(), "inteligencia.resumoConfig")["hora"], 23);
    teste::chamar(e(), "inteligencia.resumoGuardar", json::array({false, "", 0}));
    EXPECT_EQ(guardado(), R"({"ativo":false,"para":"","hora":0,"enviado":"2026-01-05"})");
}

TEST_F(ResumoDiario, EnviarAgoraVaiSoAosEnderecosGuardados) {
    ServidorSmtp srv({});
    EXPECT_EQ(teste::erro_de(e(), "inteligencia.resumoEnviar"),
              "Indique primeiro o email para onde vai o resumo.");
    config_guardar(pool(), kChaveResumoEmail,
                   R"({"ativo":false,"para":"a@x.ao, b@y.ao","hora":23,"enviado":null})");
    EXPECT_EQ(teste::erro_de(e(), "inteligencia.resumoEnviar"), kNaoConfigurado);
    EXPECT_EQ(srv.ligacoes(), 0);

    configurar_email(srv.porta());
    // Off and before the hour: the button sends all the same, and leaves `enviado` alone.
    EXPECT_EQ(teste::chamar(e(), "inteligencia.resumoEnviar"),
              (json{{"ok", true}, {"mensagem", "Resumo enviado para a@x.ao, b@y.ao."}}));
    srv.esperar_fim();
    EXPECT_THAT(srv.comandos(), ElementsAre("EHLO vormali.local", "MAIL FROM:<loja@kianda.ao>",
                                            "RCPT TO:<a@x.ao>", "RCPT TO:<b@y.ao>", "DATA", "QUIT"));
    const std::string dados = srv.mensagens().at(0);
    EXPECT_THAT(dados, HasSubstr("\r\nTo: a@x.ao, b@y.ao\r\n"));
    EXPECT_THAT(dados, HasSubstr("Content-Type: text/html; charset=UTF-8"));
    EXPECT_EQ(guardado(), R"({"ativo":false,"para":"a@x.ao, b@y.ao","hora":23,"enviado":null})");

    // A stored address that is not one is refused before anything goes out.
    config_guardar(pool(), kChaveResumoEmail, R"({"para":"a@x.ao, nada"})");
    EXPECT_EQ(teste::erro_de(e(), "inteligencia.resumoEnviar"), "Endereço de email inválido: nada");
    EXPECT_EQ(srv.ligacoes(), 1);
}

TEST_F(ResumoDiario, ResumoConstruidoDaBase) {
    // No company record: the header names none; no sales yesterday.
    pool().executar("DELETE FROM empresa");
    ResumoEmail r = construir_resumo_diario(e());
    EXPECT_THAT(r.texto, StartsWith("A sua empresa: resumo diário do Vormali\n"));
    EXPECT_THAT(r.assunto, testing::EndsWith(", sem vendas"));

    // The trading name when there is one, else the name; yesterday's sales of every shop.
    pool().executar(
        "INSERT INTO empresa (id, nome, nif, designacao_comercial) VALUES (1, 'Kianda Lda', "
        "'5000000000', '')");
    pool().executar("INSERT OR IGNORE INTO armazens (id, nome) VALUES (2, 'Loja do Sul')");
    teste::inserir_venda(pool(), {.data = ontem_iso(), .total = 5000000, .armazem_id = 1});
    teste::inserir_venda(pool(), {.data = ontem_iso(), .total = 2500000, .armazem_id = 2});
    r = construir_resumo_diario(e());
    EXPECT_THAT(r.texto, StartsWith("Kianda Lda: resumo diário do Vormali\n"));
    EXPECT_EQ(r.assunto, "Vormali: resumo de ontem (" +
                             std::string(nome_dia_semana(*ler_data_iso(ontem_iso()))) + "), 75.000,00 Kz");
    EXPECT_THAT(r.texto, HasSubstr("\nVendeu 75.000,00 Kz em 2 documentos"));
    pool().executar("UPDATE empresa SET designacao_comercial = 'Kianda & Filhos' WHERE id = 1");
    r = construir_resumo_diario(e());
    EXPECT_THAT(r.texto, StartsWith("Kianda & Filhos: resumo diário do Vormali\n"));
    EXPECT_THAT(r.html, HasSubstr(">Kianda &amp; Filhos</div>"));
}

// --- the summary task -------------------------------------------------------------------------------------

// The summary task's interval, as its area declares it.
std::chrono::seconds intervalo_resumo() {
    for (const Manifesto* m : manifestos())
        for (const TarefaArea& t : m->tarefas)
            if (t.nome == "resumo") return std::chrono::seconds(t.intervalo_segundos);
    ADD_FAILURE() << "sem tarefa «resumo»";
    return 300s;
}
const std::chrono::seconds kIntervaloResumo = intervalo_resumo();

class TarefaResumo : public ResumoDiario {
  protected:
    void SetUp() override {
        ResumoDiario::SetUp();
        // Only the summary task does anything here.
        Ganchos& g = ganchos(e());
        g.tarefas["webhooks"] = [](Estado&) {};
        g.tarefas["facturacao"] = [](Estado&) {};
        g.copia_devida = [](Estado&, bool) { return false; };
        g.verificar_acesso_internet = [](Estado&) { return false; };
    }
    // Moves the program's clock and the tasks' scheduler together, one tick at a time.
    void passar(std::chrono::seconds s) {
        for (; s > 0s; s -= kIntervaloResumo) {
            relogio_.avancar(kIntervaloResumo);
            ag_.avancar(kIntervaloResumo);
        }
    }
    void ligar(const std::string& para = "a@x.ao, b@y.ao", int hora = 8) {
        config_guardar(pool(), kChaveResumoEmail,
                       resumo_cfg_json({.ativo = true, .para = para, .hora = static_cast<uint32_t>(hora)}));
    }
    // The first tick comes at 07:57:00 local time, then every 5 minutes.
    teste::RelogioFixo relogio_{teste::instante_local(2026, 3, 10, 7, 52, 0)};
    AgendadorManual ag_;
};

TEST_F(TarefaResumo, UmEnvioPorDiaAPartirDaHora) {
    ServidorSmtp srv({});
    configurar_email(srv.porta());
    ligar();
    iniciar_tarefas(e(), ag_);
    testing::internal::CaptureStderr();
    passar(300s);  // 07:57: before the hour
    EXPECT_EQ(srv.ligacoes(), 0);
    passar(300s);  // 08:02: one summary, to the stored addresses only
    srv.esperar_fim();
    EXPECT_EQ(srv.ligacoes(), 1);
    EXPECT_THAT(srv.comandos(), ElementsAre("EHLO vormali.local", "MAIL FROM:<loja@kianda.ao>",
                                            "RCPT TO:<a@x.ao>", "RCPT TO:<b@y.ao>", "DATA", "QUIT"));
    EXPECT_EQ(guardado(), R"({"ativo":true,"para":"a@x.ao, b@y.ao","hora":8,"enviado":"2026-03-10"})");
    passar(2h);  // the rest of the morning: nothing more, even with the hour moved
    teste::chamar(e(), "inteligencia.resumoGuardar",
                  {{"ativo", true}, {"para", "a@x.ao, b@y.ao"}, {"hora", 9}});
    passar(1h);
    EXPECT_EQ(srv.ligacoes(), 1);

    // The next day, from 09:00.
    relogio_.avancar(20h + 50min);  // 2026-03-11 07:52
    passar(3600s);                  // up to 08:52
    EXPECT_EQ(srv.ligacoes(), 1);
    passar(600s);  // 09:02
    srv.esperar_fim(2);
    EXPECT_EQ(srv.ligacoes(), 2);
    EXPECT_EQ(guardado(), R"({"ativo":true,"para":"a@x.ao, b@y.ao","hora":9,"enviado":"2026-03-11"})");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TarefaResumo, NadaAFazerSemImprimir) {
    ServidorSmtp srv({});
    configurar_email(srv.porta());
    iniciar_tarefas(e(), ag_);
    testing::internal::CaptureStderr();
    passar(1h);  // never saved
    ligar("");   // on, but nowhere to send
    passar(1h);
    config_guardar(pool(), kChaveResumoEmail, R"({"ativo":false,"para":"a@x.ao","hora":0,"enviado":null})");
    passar(1h);
    EXPECT_EQ(srv.ligacoes(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TarefaResumo, DepoisDeUmaFalhaEsperaUmaHora) {
    std::atomic<bool> recusar = true;
    ServidorSmtp srv({.responder = [&recusar](const std::string& l) -> std::optional<std::string> {
        if (recusar && l.starts_with("MAIL FROM:")) return "451 4.3.0 Tente mais tarde\r\n";
        return std::nullopt;
    }});
    configurar_email(srv.porta());
    ligar();
    iniciar_tarefas(e(), ag_);
    testing::internal::CaptureStderr();
    passar(600s);  // 08:02: refused
    srv.esperar_fim();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), StartsWith("Resumo diário por email: "));
    EXPECT_EQ(srv.ligacoes(), 1);
    EXPECT_THAT(guardado(), testing::Optional(HasSubstr("\"enviado\":null")));
    recusar = false;
    testing::internal::CaptureStderr();
    passar(3300s);  // up to 08:57: paused
    EXPECT_EQ(srv.ligacoes(), 1);
    passar(300s);  // 09:02, an hour after the failure
    srv.esperar_fim(2);
    EXPECT_EQ(srv.ligacoes(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_THAT(guardado(), testing::Optional(HasSubstr("\"enviado\":\"2026-03-10\"")));
}

TEST_F(TarefaResumo, PostoClienteNemEnviaNemImprime) {
    // Sending would fail loudly here (no mail settings), were the tick run.
    ligar();
    Config cliente;
    cliente.modo = "cliente";
    cliente.servidor = "servidor.loja:7799";
    definir_config_rede(e(), cliente);
    iniciar_tarefas(e(), ag_);
    testing::internal::CaptureStderr();
    passar(3h);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(guardado(), R"({"ativo":true,"para":"a@x.ao, b@y.ao","hora":8,"enviado":null})");
}

TEST_F(TarefaResumo, GuardarDuranteUmEnvioNaoSePerde) {
    // While the server holds its reply to the message (after the data's closing "."), the user saves new
    // settings.
    ServidorSmtp srv({.responder = [this](const std::string& l) -> std::optional<std::string> {
        if (l == ".")
            teste::chamar(e(), "inteligencia.resumoGuardar",
                          {{"ativo", true}, {"para", "c@z.ao;d@z.ao"}, {"hora", 10}});
        return std::nullopt;
    }});
    configurar_email(srv.porta());
    ligar();
    iniciar_tarefas(e(), ag_);
    passar(600s);
    srv.esperar_fim();
    EXPECT_EQ(srv.ligacoes(), 1);
    EXPECT_EQ(guardado(), R"({"ativo":true,"para":"c@z.ao, d@z.ao","hora":10,"enviado":"2026-03-10"})");
}

}  // namespace
}  // namespace vormali
