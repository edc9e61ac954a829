// The SMTP client against the stand-in mail server (plain, STARTTLS and implicit TLS with the test
// authority): the dialogue, the choice of authentication, every refusal text, and the message format
// (headers, parts, Base64 lines, encoded words, the date, dot-stuffing), with the address rules.
#include "smtp/smtp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <thread>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "substitutos/servidor_smtp.hpp"

namespace vormali {
namespace {

using teste::ServidorSmtp;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Returns the text of the Erro that the send throws. A send that succeeds is recorded as a failure
// and gives an empty text; an exception of another type passes through and fails the test.
std::string erro_de(const MensagemEmail& m) {
    try {
        smtp_enviar(m);
    } catch (const Erro& e) {
        return e.texto();
    }
    ADD_FAILURE() << "o envio não falhou";
    return "";
}

// A message that is valid as it stands. It has no user, so no authentication takes place, and no
// HTML, so it has a single part; each test changes only what it is about.
MensagemEmail mensagem(uint16_t porta, Seguranca seguranca, std::string servidor = "127.0.0.1") {
    MensagemEmail m;
    m.servidor = std::move(servidor);
    m.porta = porta;
    m.seguranca = seguranca;
    m.remetente = "loja@kianda.ao";
    m.nome = "Kianda";
    m.para = {"cliente@exemplo.ao"};
    m.assunto = "Olá";
    m.texto = "Corpo";
    return m;
}

// The message data a server received, with the Base64 of its first text part decoded.
std::string corpo_texto(const std::string& dados) {
    // The search for the blank line starts at the first text/plain header, so in a message with
    // several parts the outer headers are passed over.
    const auto inicio = dados.find("\r\n\r\n", dados.find("Content-Type: text/plain"));
    // A message with a single part has no boundary after the body. The search then finds nothing
    // and the rest of the data is taken.
    const auto fim = dados.find("\r\n--", inicio);
    std::string b64 =
        dados.substr(inicio + 4, fim == std::string::npos ? std::string::npos : fim - inicio - 4);
    // The strict decoder gets one unbroken run, so the line breaks are removed first, both those
    // between the Base64 lines and the last one. Text that still does not decode gives an empty
    // result.
    b64 = std::regex_replace(b64, std::regex("\r\n"), "");
    auto d = base64_decodificar_estrito(b64);
    return d ? std::string(como_texto(*d)) : "";
}

// --- against the stand-in server
// ----------------------------------------------------------------------------

TEST(SmtpEnvio, SslEntregaComAutoridadeConfiadaERecusaSemEla) {
    // The authority is not trusted yet; confiar is called only after the first attempt, so the
    // same server and message are seen to fail and then to pass.
    teste::AutoridadeTeste ac;
    ServidorSmtp srv({.modo = ServidorSmtp::Modo::Ssl, .ac = &ac});
    MensagemEmail m = mensagem(srv.porta(), Seguranca::SSL, "localhost");
    m.utilizador = "loja@kianda.ao";
    m.senha = "segredo";
    // A copy recipient is hidden: it must appear as a RCPT TO in the dialogue but nowhere in the
    // message data.
    m.copia = {"arquivo@kianda.ao"};

    // Not trusted: the handshake fails, nothing is said.
    EXPECT_THAT(erro_de(m), StartsWith("Ligação segura ao servidor de email localhost falhou: "));
    EXPECT_TRUE(srv.comandos().empty());

    ac.confiar();
    // The result is the text of the server's reply to the finished message, without the reply
    // code.
    EXPECT_EQ(smtp_enviar(m), "2.0.0 Ok: guardada como A1B2C3");
    // Two connections have reached this server by now, the refused handshake and the delivery,
    // hence the 2. The commands are read only after the wait because the server runs beside the
    // test.
    srv.esperar_fim(2);
    // PLAIN carries an empty identity, the user and the password, separated by zero bytes. They
    // are appended one by one because a literal would end at the first zero.
    std::string plain;
    plain += '\0';
    plain += "loja@kianda.ao";
    plain += '\0';
    plain += "segredo";
    // The order is part of the check: login before the sender, the recipients of para before those
    // of copia, and a QUIT after a successful delivery.
    EXPECT_THAT(srv.comandos(), ElementsAre("EHLO vormali.local", "AUTH PLAIN " + base64_codificar(plain),
                                            "MAIL FROM:<loja@kianda.ao>", "RCPT TO:<cliente@exemplo.ao>",
                                            "RCPT TO:<arquivo@kianda.ao>", "DATA", "QUIT"));
    for (const auto& c : srv.comandos_com_tls())
        EXPECT_TRUE(c.seguro) << c.linha;
    EXPECT_THAT(srv.nomes_sni(), ElementsAre("localhost"));
    ASSERT_EQ(srv.mensagens().size(), 1u);
    const std::string dados = srv.mensagens()[0];
    EXPECT_THAT(dados, HasSubstr("To: cliente@exemplo.ao\r\n"));
    EXPECT_THAT(dados, Not(HasSubstr("arquivo@kianda.ao")));
    EXPECT_EQ(corpo_texto(dados), "Corpo");
}

TEST(SmtpEnvio, CertificadoDeOutroNomeERecusado) {
    teste::AutoridadeTeste ac({"outro.exemplo.ao"});
    // The authority is trusted here, so the only thing left to refuse is the name: the certificate
    // is for outro.exemplo.ao and the connection is to localhost.
    ac.confiar();
    ServidorSmtp srv({.modo = ServidorSmtp::Modo::Ssl, .ac = &ac});
    EXPECT_THAT(erro_de(mensagem(srv.porta(), Seguranca::SSL, "localhost")),
                StartsWith("Ligação segura ao servidor de email localhost falhou: "));
}

TEST(SmtpEnvio, StarttlsOferecidoEmMinusculasSobeAntesDeAutenticar) {
    teste::AutoridadeTeste ac;
    ac.confiar();
    // The extension is offered in lower case with stray spaces, and must still be recognised.
    ServidorSmtp srv({.ac = &ac, .extensoes = {"  starttls ", "AUTH LOGIN"}});
    MensagemEmail m = mensagem(srv.porta(), Seguranca::STARTTLS, "localhost");
    m.utilizador = "ana";
    m.senha = "s3nha";
    smtp_enviar(m);
    srv.esperar_fim();
    const auto c = srv.comandos_com_tls();
    ASSERT_GE(c.size(), 5u);
    // The first two commands travel in clear because the upgrade has not happened yet. Neither of
    // them carries the user or the password.
    EXPECT_EQ(c[0].linha, "EHLO vormali.local");
    EXPECT_FALSE(c[0].seguro);
    EXPECT_EQ(c[1].linha, "STARTTLS");
    EXPECT_FALSE(c[1].seguro);
    // After the upgrade: EHLO again, then the login over TLS only.
    EXPECT_EQ(c[2].linha, "EHLO vormali.local");
    EXPECT_EQ(c[3].linha, "AUTH LOGIN");
    EXPECT_EQ(c[4].linha, base64_codificar(std::string("ana")));
    EXPECT_EQ(c[5].linha, base64_codificar(std::string("s3nha")));
    // Starts at 2, the first command after STARTTLS, and covers everything up to the end of the
    // session.
    for (size_t i = 2; i < c.size(); ++i)
        EXPECT_TRUE(c[i].seguro) << c[i].linha;
    EXPECT_THAT(srv.nomes_sni(), ElementsAre("localhost"));
}

TEST(SmtpEnvio, StarttlsNaoOferecidoParaSemMaisNada) {
    teste::AutoridadeTeste ac;
    ac.confiar();
    // STARTTLSX only begins like the real name, so the offer has to be compared as a whole word
    // and not by prefix.
    ServidorSmtp srv({.ac = &ac, .extensoes = {"AUTH PLAIN", "STARTTLSX"}});
    EXPECT_EQ(erro_de(mensagem(srv.porta(), Seguranca::STARTTLS, "localhost")),
              "O servidor de email não aceita STARTTLS: escolha SSL/TLS (porta 465).");
    srv.esperar_fim();
    // The session ends after the EHLO. There is no falling back to a delivery in clear when the
    // upgrade was asked for.
    EXPECT_THAT(srv.comandos(), ElementsAre("EHLO vormali.local"));
}

TEST(SmtpEnvio, SemSegurancaEntregaEmClaroSemExaminarAOferta) {
    // The server offers the upgrade, but with NENHUMA the client neither takes it nor objects to
    // its presence.
    ServidorSmtp srv({.extensoes = {"STARTTLS"}});
    smtp_enviar(mensagem(srv.porta(), Seguranca::NENHUMA));
    srv.esperar_fim();
    EXPECT_THAT(srv.comandos(), ElementsAre("EHLO vormali.local", "MAIL FROM:<loja@kianda.ao>",
                                            "RCPT TO:<cliente@exemplo.ao>", "DATA", "QUIT"));
    EXPECT_EQ(srv.mensagens().size(), 1u);
}

TEST(SmtpEnvio, SenhaEmClaroSoParaEsteComputador) {
    MensagemEmail fora = mensagem(25, Seguranca::NENHUMA, "mail.exemplo.ao");
    fora.utilizador = "ana";
    fora.senha = "s";
    // The refusal comes before the name is looked up. Otherwise the error would be about the
    // lookup or the connection.
    EXPECT_EQ(erro_de(fora), kSenhaSemSeguranca);

    ServidorSmtp srv({});
    MensagemEmail local = mensagem(srv.porta(), Seguranca::NENHUMA);
    // Only the user is set and the password stays empty. The login is still attempted, so it is
    // the user that decides.
    local.utilizador = "ana";
    smtp_enviar(local);
    EXPECT_THAT(srv.comandos()[1], StartsWith("AUTH PLAIN "));

    // Every form of this computer counts, in either letter case: the name, addresses that begin
    // with 127 and the IPv6 loopback with or without brackets.
    for (const char* s : {"localhost", "LOCALHOST", "127.0.0.1", "127.3.4.5", "::1", "[::1]"})
        EXPECT_TRUE(servidor_local(s)) << s;
    // The name must match whole, since localhost.exemplo.ao belongs to another machine, and an
    // empty server is not local.
    for (const char* s : {"mail.exemplo.ao", "10.0.0.1", "localhost.exemplo.ao", "128.0.0.1", ""})
        EXPECT_FALSE(servidor_local(s)) << s;
}

TEST(SmtpEnvio, EscolhaDaAutenticacao) {
    struct Caso {
        std::vector<std::string> extensoes;
        std::string utilizador;
        std::string primeiro;  // the command after EHLO
    };
    // PLAIN wins whenever it is offered, whatever the order in the list, and it is also the choice
    // when no AUTH line or no known method is offered. LOGIN is used only when the offer has it
    // and lacks PLAIN. An empty user skips the login altogether.
    const Caso casos[] = {
        {{"AUTH LOGIN PLAIN"}, "ana", "AUTH PLAIN "},
        {{"auth login"}, "ana", "AUTH LOGIN"},
        {{"8BITMIME"}, "ana", "AUTH PLAIN "},
        {{"AUTH CRAM-MD5"}, "ana", "AUTH PLAIN "},
        {{"AUTH=LOGIN", "AUTH LOGIN"}, "ana", "AUTH PLAIN "},  // the first AUTH line decides
        {{"AUTH LOGIN PLAIN"}, "", "MAIL FROM:"},
    };
    for (const auto& c : casos) {
        ServidorSmtp srv({.extensoes = c.extensoes});
        MensagemEmail m = mensagem(srv.porta(), Seguranca::NENHUMA);
        m.utilizador = c.utilizador;
        smtp_enviar(m);
        ASSERT_GE(srv.comandos().size(), 2u);
        // The space at the end of "AUTH PLAIN " shows that the credentials go on the same line,
        // whereas LOGIN sends them in later lines.
        EXPECT_THAT(srv.comandos()[1], StartsWith(c.primeiro)) << testing::PrintToString(c.extensoes);
    }
}

TEST(SmtpEnvio, RespostasRecusadasComOTextoDaEtapa) {
    // The advice on passwords follows a 535 only. The 504 in the table, for a method the server
    // does not know, is reported without it.
    const std::string conselho =
        ". Confirme o utilizador e a senha (no Gmail e no Outlook use uma «senha de aplicação»).";
    struct Caso {
        std::vector<std::string> extensoes;
        std::string comando;  // the command that gets the scripted reply
        std::string resposta;
        std::string erro;
    };
    // Each error names the step, then the code and the text. A reply of several lines shows its
    // code once, with the texts joined by a line break: "502-Nada" and "502 disso" give "502 Nada"
    // and "disso". The command "." stands for the end of the message data. The last two rows are
    // not valid replies, for lack of a three-digit code, and are quoted without naming a step.
    const Caso casos[] = {
        {{"AUTH PLAIN"},
         "AUTH PLAIN",
         "535 5.7.8 Credenciais\r\n",
         "Autenticação: o servidor de email respondeu 535 5.7.8 Credenciais" + conselho},
        {{"AUTH LOGIN"},
         "c2VncmVkbw==",
         "535 Senha errada\r\n",
         "Autenticação: o servidor de email respondeu 535 Senha errada" + conselho},
        {{"AUTH LOGIN"}, "AUTH LOGIN", "504 Não\r\n", "Autenticação: o servidor de email respondeu 504 Não"},
        {{},
         "EHLO",
         "502-Nada\r\n502 disso\r\n",
         "Apresentação (EHLO): o servidor de email respondeu 502 Nada\ndisso"},
        {{},
         "MAIL FROM",
         "553 Remetente recusado\r\n",
         "Remetente: o servidor de email respondeu 553 Remetente recusado"},
        {{}, "DATA", "451 Mais tarde\r\n", "Envio da mensagem: o servidor de email respondeu 451 Mais tarde"},
        {{},
         ".",
         "552 Grande demais\r\n",
         "Envio da mensagem: o servidor de email respondeu 552 Grande demais"},
        {{}, "MAIL FROM", "ola\r\n", "Resposta inválida do servidor de email: ola"},
        {{}, "MAIL FROM", "25\r\n", "Resposta inválida do servidor de email: 25"},
    };
    for (const auto& c : casos) {
        ServidorSmtp srv(
            {.extensoes = c.extensoes, .responder = [&](const std::string& l) -> std::optional<std::string> {
                 // Matches by the beginning of the command, so "MAIL FROM" is enough. With nullopt
                 // the server gives its usual reply.
                 if (l.starts_with(c.comando)) return c.resposta;
                 return std::nullopt;
             }});
        MensagemEmail m = mensagem(srv.porta(), Seguranca::NENHUMA);
        // Only rows that offer AUTH log in. With a user set, the others would send an AUTH before
        // reaching the command they are about.
        if (!c.extensoes.empty()) {
            m.utilizador = "ana";
            m.senha = "segredo";
        }
        EXPECT_EQ(erro_de(m), c.erro) << c.comando;
        srv.esperar_fim();
        // After a refusal the client leaves without a QUIT, at whatever step it happened.
        EXPECT_THAT(srv.comandos(), Not(testing::Contains("QUIT"))) << c.comando;
    }
}

TEST(SmtpEnvio, DestinatariosPorOrdemCom251AceiteE550Fatal) {
    // The 251 means the server will forward the mail, so it counts as accepted and the list goes
    // on; the 550 ends the send.
    ServidorSmtp srv({.responder = [](const std::string& l) -> std::optional<std::string> {
        if (l == "RCPT TO:<b@exemplo.ao>") return "251 Reencaminhado\r\n";
        if (l == "RCPT TO:<c@exemplo.ao>") return "550 5.1.1 Não existe\r\n";
        return std::nullopt;
    }});
    MensagemEmail m = mensagem(srv.porta(), Seguranca::NENHUMA);
    m.para = {"a@exemplo.ao", "b@exemplo.ao"};
    m.copia = {"c@exemplo.ao", "d@exemplo.ao"};
    EXPECT_EQ(erro_de(m), "Destinatário c@exemplo.ao: o servidor de email respondeu 550 5.1.1 Não existe");
    srv.esperar_fim();
    // The recipient after the refused one is never tried and DATA is never sent, so one bad
    // address means that nobody receives the message, not even those already accepted.
    EXPECT_THAT(srv.comandos(),
                ElementsAre("EHLO vormali.local", "MAIL FROM:<loja@kianda.ao>", "RCPT TO:<a@exemplo.ao>",
                            "RCPT TO:<b@exemplo.ao>", "RCPT TO:<c@exemplo.ao>"));
}

TEST(SmtpEnvio, FalhasDeLigacaoESaudacao) {
    // Nothing listens on this port, so the connection is refused at once and the message must give
    // the address, the port and the cause.
    const uint16_t fechada = teste::porta_fechada();
    EXPECT_EQ(erro_de(mensagem(fechada, Seguranca::NENHUMA)),
              "Sem ligação ao servidor de email 127.0.0.1:" + std::to_string(fechada) + ": ligação recusada");
    // The name cannot be found, so the failure comes from the lookup, before any connection, and
    // has its own text.
    EXPECT_EQ(erro_de(mensagem(587, Seguranca::STARTTLS, "smtp.vormali-teste")),
              "Não foi possível encontrar o servidor de email smtp.vormali-teste: o nome não foi encontrado");
    {
        // A greeting other than 220 is a refusal to talk, reported with the server's own words.
        ServidorSmtp srv({.saudacao = "554 Vá-se embora\r\n"});
        EXPECT_EQ(erro_de(mensagem(srv.porta(), Seguranca::NENHUMA)),
                  "O servidor de email recusou a ligação: 554 Vá-se embora");
    }
    {
        // Here the greeting is good and the connection ends before the EHLO is answered, which has
        // a different text from a wait that runs out.
        ServidorSmtp srv({.fechar_apos_saudacao = true});
        EXPECT_EQ(erro_de(mensagem(srv.porta(), Seguranca::NENHUMA)),
                  "O servidor de email 127.0.0.1 fechou a ligação.");
    }
    {
        // The byte e1 followed by CR is not valid UTF-8. The reply is treated as a failed read
        // instead of being put into a message.
        ServidorSmtp srv({.saudacao = "220 ol\xe1\r\n"});
        EXPECT_THAT(erro_de(mensagem(srv.porta(), Seguranca::NENHUMA)),
                    StartsWith("O servidor de email 127.0.0.1 não respondeu: "));
    }
}

// A server slow to accept the message it has all of is waited for, longer than for any other reply, as the
// mail standard lets it be (minutes: 5 for a reply, 10 for the end of the message); only past that wait is
// the send a failure. Here the waits are shortened to seconds.
TEST(SmtpEnvio, OFimDaMensagemEsperaMaisDoQueUmaResposta) {
    using namespace std::chrono_literals;
    EXPECT_GE(LimitesSmtp{}.leitura, std::chrono::minutes(5));
    EXPECT_GE(LimitesSmtp{}.fim_dados, std::chrono::minutes(10));
    EXPECT_GE(LimitesSmtp{}.escrita, std::chrono::minutes(3));
    // The bound on the whole session has to leave room for the longest wait and one more reply. If
    // it were smaller, it would cut a send that the single waits still allow.
    EXPECT_GT(LimitesSmtp{}.conversa, LimitesSmtp{}.fim_dados + LimitesSmtp{}.leitura);

    // With 1 s for a reply and 6 s for the end of the message, a delay of 2.5 s passes only if the
    // longer limit is the one applied, and a delay of 8 s exceeds both. The other limits keep
    // their defaults.
    LimitesSmtp limites;
    limites.leitura = 1s;
    limites.fim_dados = 6s;
    struct Caso {
        std::chrono::milliseconds demora;
        bool aceite;
    };
    for (const Caso c : {Caso{2500ms, true}, Caso{8000ms, false}}) {
        SCOPED_TRACE(c.demora.count());
        ServidorSmtp srv({.responder = [c](const std::string& comando) -> std::optional<std::string> {
            // Only the reply to the final dot is late; the earlier commands are answered at once
            // and stay within the 1 s.
            if (comando == ".") std::this_thread::sleep_for(c.demora);
            return std::nullopt;
        }});
        try {
            EXPECT_EQ(smtp_enviar(mensagem(srv.porta(), Seguranca::NENHUMA), limites),
                      "2.0.0 Ok: guardada como A1B2C3");
            // Each outcome checks the expectation from its own side, so a delay that should fail
            // but passes is caught here, and the opposite is caught in the handler.
            EXPECT_TRUE(c.aceite);
        } catch (const Erro& e) {
            EXPECT_FALSE(c.aceite) << e.texto();
            EXPECT_THAT(e.texto(), StartsWith("O servidor de email 127.0.0.1 não respondeu: "));
        }
        // The server holds the message in both cases. A wait that runs out therefore does not
        // prove that nothing was delivered, and sending again may deliver it twice.
        EXPECT_EQ(srv.mensagens().size(), 1u);
    }
}

TEST(SmtpEnvio, VerificacoesAntesDeQualquerLigacao) {
    ServidorSmtp srv({});
    MensagemEmail m = mensagem(srv.porta(), Seguranca::NENHUMA);
    m.para.clear();
    EXPECT_EQ(erro_de(m), "Indique o endereço de email do destinatário.");
    // The message is built anew, since the previous check emptied its recipients and would hide
    // the error about the sender.
    m = mensagem(srv.porta(), Seguranca::NENHUMA);
    m.remetente = "loja@kianda";
    EXPECT_EQ(erro_de(m), "Configure o email do remetente (Configurações › Email).");
    // Both refusals were decided from the message alone, without a single connection to the
    // server.
    EXPECT_EQ(srv.ligacoes(), 0);
}

// --- hostile servers
// ---------------------------------------------------------------------------------------------

using teste::ConexaoBruta;
using teste::ServidorBruto;
using namespace std::chrono_literals;

// Servers that never finish what they send, before any encryption (as anyone on the path of a STARTTLS
// session could): one endless line, endless continuation lines, lines within the line limit that together
// pass the reply's bytes, the same in the EHLO reply, and lines dripped so slowly that each wait is short
// but the session never ends. Each is cut with its message, reading a bounded amount. The servers' loops are
// bounded in bytes and time.
TEST(SmtpHostil, RespostasSemFimSaoCortadas) {
    // Writes up to 1024 blocks of 64 KiB, 64 MiB in all, and stops as soon as a write fails
    // because the client has gone.
    const auto linha_sem_fim = [](ConexaoBruta& c) {
        if (!c.escrever("220 ")) return;
        const std::string bloco(65536, 'a');
        for (int i = 0; i < 1024 && !c.a_parar() && c.escrever(bloco); ++i) {
        }
    };
    // Returns a handler that may send an opening line, read the answer to it, and then repeat one
    // line. The captures are copies because the handler runs after this call has ended.
    const auto repetir = [](std::string inicio, std::string linha, int vezes) {
        return [=](ConexaoBruta& c) {
            if (!inicio.empty()) {
                if (!c.escrever(inicio)) return;
                // The client's EHLO is read first, so the endless lines count as the reply to it
                // and not as part of the greeting.
                c.ler(4096, 2s);  // the EHLO
            }
            for (int i = 0; i < vezes && !c.a_parar() && c.escrever(linha); ++i) {
            }
        };
    };
    // One line every 150 ms for at most 100 lines, about 15 s. After the 1 s allowed to the
    // session only some seven lines have been sent, far from the limit on lines, so it must be the
    // time that cuts it.
    const auto gota_a_gota = [](ConexaoBruta& c) {
        for (int i = 0; i < 100 && !c.a_parar() && c.escrever("220-ainda a pensar\r\n"); ++i)
            c.pausa(150ms);
    };
    struct Caso {
        std::string nome;
        ServidorBruto::Tratador tratador;
        Seguranca seguranca;
        std::string erro;
        // The whole session's bound: short only where the session itself is what is cut, so that a loaded
        // machine does not reach it before the bounded read that each other case is about.
        std::chrono::seconds conversa = 60s;
    };
    const std::string longa =
        "O servidor de email 127.0.0.1 enviou uma linha de resposta com mais de 4096 bytes.";
    const std::string grande =
        "O servidor de email 127.0.0.1 enviou uma resposta com mais de 100 linhas ou 64 KiB.";
    // Each row reaches a different limit. A line of "220-ola" is 9 bytes, so 100 lines come long
    // before 64 KiB. The long lines have 4006 bytes each, under the 4096 of a line, and the 17th
    // takes the reply to 68102 bytes, past 65536, long before 100 lines.
    const std::vector<Caso> casos = {
        {"linha sem fim", linha_sem_fim, Seguranca::NENHUMA, longa},
        {"continuações sem fim", repetir("", "220-ola\r\n", 1'000'000), Seguranca::NENHUMA, grande},
        {"linhas longas", repetir("", "220-" + std::string(4000, 'b') + "\r\n", 1000), Seguranca::NENHUMA,
         grande},
        {"EHLO sem fim antes do STARTTLS", repetir("220 ola\r\n", "250-STARTTLS\r\n", 1'000'000),
         Seguranca::STARTTLS, grande},
        {"gota a gota", gota_a_gota, Seguranca::NENHUMA,
         "O servidor de email 127.0.0.1 não concluiu o envio em 1 s.", 1s},
    };
    LimitesSmtp limites;
    for (const auto& c : casos) {
        // Set again on every turn because limites is shared by the cases; the 1 s of one must not
        // remain for the next.
        limites.conversa = c.conversa;
        ServidorBruto srv(c.tratador);
        try {
            smtp_enviar(mensagem(srv.porta(), c.seguranca), limites);
            ADD_FAILURE() << c.nome << ": o envio não falhou";
        } catch (const Erro& e) {
            EXPECT_EQ(e.texto(), c.erro) << c.nome;
        }
    }
}

// --- message format
// ---------------------------------------------------------------------------------------------

// The local time zone for the length of a test.
class FusoHorario {
  public:
    // Changes the zone of the whole process, so objects of this type have to be nested or follow
    // one another. The old value is copied before setenv, which may make the pointer from getenv
    // invalid, and tzset makes the time functions read the new one.
    explicit FusoHorario(const std::string& tz) {
        if (const char* v = std::getenv("TZ")) antes_ = v;
        ::setenv("TZ", tz.c_str(), 1);
        tzset();
    }
    ~FusoHorario() {
        if (antes_)
            ::setenv("TZ", antes_->c_str(), 1);
        else
            ::unsetenv("TZ");
        tzset();
    }

  private:
    // Empty when TZ was not set at all. The destructor then removes the variable, since an empty
    // TZ is not the same as none.
    std::optional<std::string> antes_;
};

// A CR LF ends a line and does not start another: "a" with one gives a single element, with two it
// gives "a" and an empty one. A last line without an ending is kept.
std::vector<std::string> linhas_crlf(const std::string& s) {
    std::vector<std::string> r;
    size_t i = 0;
    while (i < s.size()) {
        size_t f = s.find("\r\n", i);
        r.push_back(s.substr(i, f - i));
        if (f == std::string::npos) break;
        i = f + 2;
    }
    return r;
}

TEST(SmtpMensagem, CabecalhosEParteUnica) {
    // The instant is 08:05:07 UTC, from which the zones below derive their local times.
    const Instante quando = std::chrono::sys_days{std::chrono::March / 1 / 2026} + std::chrono::hours(8) +
                            std::chrono::minutes(5) + std::chrono::seconds(7);
    MensagemEmail m = mensagem(25, Seguranca::SSL);
    m.para = {"a@exemplo.ao", "b@exemplo.ao"};
    m.copia = {"oculto@exemplo.ao"};
    m.nome = "Kianda & Filhos";
    m.assunto = "Factura\r\nFR 1";
    m.texto = std::string(57, 'x');  // 76 characters of Base64
    std::string msg;
    {
        // In TZ the sign is reversed: WAT-1 lies one hour ahead of UTC, so 08:05:07 becomes
        // 09:05:07 +0100.
        FusoHorario fuso("WAT-1");
        msg = smtp_mensagem(m, quando);
        EXPECT_EQ(data_rfc2822(quando), "Sun, 1 Mar 2026 09:05:07 +0100");
    }
    {
        // Behind UTC and with half an hour: 08:05:07 less 3:30 is 04:35:07, and the minutes of the
        // offset must appear in -0330. The day has no leading zero.
        FusoHorario fuso("NST+3:30");
        EXPECT_EQ(data_rfc2822(quando), "Sun, 1 Mar 2026 04:35:07 -0330");
    }
    const auto l = linhas_crlf(msg);
    // Nine headers, the empty line and one line of Base64, since 57 bytes fill exactly one line.
    ASSERT_EQ(l.size(), 11u) << msg;
    EXPECT_EQ(l[0], "From: Kianda & Filhos <loja@kianda.ao>");
    EXPECT_EQ(l[1], "To: a@exemplo.ao, b@exemplo.ao");
    // CR and LF are removed and nothing takes their place, so the two words join. A subject
    // therefore cannot begin a header of its own.
    EXPECT_EQ(l[2], "Subject: FacturaFR 1");
    EXPECT_EQ(l[3], "Date: Sun, 1 Mar 2026 09:05:07 +0100");
    // The first number is the instant in seconds since 1970, the same as in the Date header. After
    // it come one to eight hexadecimal digits without a leading zero, which vary, and then the
    // sender's domain.
    EXPECT_TRUE(
        std::regex_match(l[4], std::regex("Message-ID: <1772352307\\.[1-9a-f][0-9a-f]{0,7}@kianda\\.ao>")))
        << l[4];
    EXPECT_EQ(l[5], "MIME-Version: 1.0");
    EXPECT_EQ(l[6], "X-Mailer: Vormali");
    EXPECT_EQ(l[7], "Content-Type: text/plain; charset=UTF-8");
    EXPECT_EQ(l[8], "Content-Transfer-Encoding: base64");
    EXPECT_EQ(l[9], "");
    EXPECT_EQ(l[10], base64_codificar(m.texto));
    EXPECT_THAT(msg,
                testing::EndsWith("\r\n\r\n" + base64_codificar(m.texto) + "\r\n"));  // one CR LF after it
    EXPECT_THAT(msg, Not(HasSubstr("oculto")));
    // No HTML was set, so the text is the body itself and not a part of a multipart message.
    EXPECT_THAT(msg, Not(HasSubstr("boundary")));

    // Without a domain in the sender, the local host name stands in; an empty name leaves " <...>".
    m.remetente = "loja";
    m.nome = "";
    EXPECT_THAT(smtp_mensagem(m, quando), HasSubstr("@vormali.local>\r\n"));
    EXPECT_THAT(smtp_mensagem(m, quando), StartsWith("From:  <loja>\r\n"));
}

TEST(SmtpMensagem, AlternativaDeTextoEHtml) {
    MensagemEmail m = mensagem(25, Seguranca::SSL);
    m.texto = "Olá";
    m.html = "<p>Olá</p>";
    const std::string msg = smtp_mensagem(m);
    std::smatch f;
    // The boundary differs between messages, so it is captured here and used to rebuild the rest
    // of the message exactly.
    ASSERT_TRUE(std::regex_search(
        msg, f,
        std::regex(
            "Content-Type: multipart/alternative; boundary=\"(vormali-[1-9a-f][0-9a-f]{0,15})\"\r\n\r\n--")));
    const std::string b = f[1];
    // The plain text comes before the HTML because mail readers prefer the last alternative they
    // can show. Each body is followed by CR LF before the next delimiter, and the last delimiter
    // ends in two more hyphens.
    const std::string esperado =
        "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n\r\n--" + b +
        "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        base64_codificar(std::string("Olá")) + "\r\n--" + b +
        "\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        base64_codificar(std::string("<p>Olá</p>")) + "\r\n--" + b + "--\r\n";
    EXPECT_THAT(msg, testing::EndsWith(esperado));
    // An empty HTML body is still an alternative.
    m.html = "";
    EXPECT_THAT(smtp_mensagem(m), HasSubstr("multipart/alternative"));
}

TEST(SmtpMensagem, CabecalhoMimeEBase64) {
    // Line breaks are dropped first, then the value is left as it is if only printable ASCII
    // remains. One other character, even a tab, makes the whole value a single encoded word.
    const std::pair<std::string, std::string> cabecalhos[] = {
        {"Factura FR 1", "Factura FR 1"},
        {"Linha\r\npartida", "Linhapartida"},
        {"Factura — Kianda", "=?UTF-8?B?" + base64_codificar(std::string("Factura — Kianda")) + "?="},
        {"Tab\tdentro", "=?UTF-8?B?" + base64_codificar(std::string("Tab\tdentro")) + "?="},
        {"", ""},
    };
    for (const auto& [valor, esperado] : cabecalhos)
        EXPECT_EQ(cabecalho_mime(valor), esperado) << valor;
    // A long value stays one encoded word.
    const std::string longo(200, 'a');
    // The single character at the end forces the encoding of all 201, with neither folding nor
    // splitting.
    EXPECT_EQ(cabecalho_mime(longo + "ç"), "=?UTF-8?B?" + base64_codificar(longo + "ç") + "?=");

    EXPECT_EQ(base64_mime(""), "");
    EXPECT_EQ(base64_mime(std::string(57, 'x')).size(), 76u);
    // The first 57 bytes give 76 characters, the break takes positions 76 and 77, and the one byte
    // left over starts at 78 as "eA==".
    const std::string dois = base64_mime(std::string(58, 'x'));
    EXPECT_EQ(dois.find("\r\n"), 76u);
    EXPECT_EQ(dois.substr(78), "eA==");
    // 114 is twice 57. The search starts after the first break and finds no other, so there is
    // none after a full last line.
    EXPECT_EQ(base64_mime(std::string(114, 'x')).find("\r\n", 78), std::string::npos);  // exactly two lines
}

TEST(SmtpMensagem, DadosComPontosDuplicados) {
    // A dot is doubled at the start of the data or after CR LF, because a line with a dot alone
    // would end the message early. Line breaks at the end are reduced to one, or one is added if
    // missing, and then comes the closing dot. Its own CR LF is not part of the result.
    const std::pair<std::string, std::string> casos[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n."},
        {".a\r\nb\r\n", "..a\r\nb\r\n."},
        {"a\r\n.\r\n..b\r\n", "a\r\n..\r\n...b\r\n."},
        {"a\r\n\r\n\r\n", "a\r\n."},
        {"a. b\r\n", "a. b\r\n."},
        {"a\n.b", "a\n.b\r\n."},  // only CR LF ends a line
    };
    for (const auto& [mensagem, dados] : casos)
        EXPECT_EQ(dados_smtp(mensagem), dados) << mensagem;
}

// --- addresses
// ---------------------------------------------------------------------------------------------------

TEST(SmtpEnderecos, EmailValido) {
    const std::string local(64, 'a');
    // 64 bytes, the @, 186 bytes and ".ao" make 254, the longest accepted. The same address with
    // one more letter in front is refused below.
    const std::string longo = local + "@" + std::string(186, 'b') + ".ao";  // 254 bytes
    ASSERT_EQ(longo.size(), 254u);
    // Spaces and tabs around the address are ignored but refused inside it. There must be exactly
    // one @ with something before it, and a domain with a dot that is neither its first nor its
    // last character. Repeated dots before the @ are allowed; letters outside ASCII, angle
    // brackets, semicolons and square brackets are not.
    const std::pair<std::string, bool> casos[] = {
        {"ana@kianda.ao", true},
        {"  ana.costa+loja@kianda.co.ao\t", true},
        {"a..b.@x.y", true},
        {longo, true},
        {"a" + longo, false},
        {"ana@kianda", false},
        {"ana@.kianda.ao", false},
        {"ana@kianda.ao.", false},
        {"@kianda.ao", false},
        {"ana@x@kianda.ao", false},
        {"ana", false},
        {"joão@kianda.ao", false},
        {"ana\t@kianda.ao", false},
        {"ana maria@kianda.ao", false},
        {"<ana@kianda.ao>", false},
        {"ana;b@kianda.ao", false},
        {"ana[1]@kianda.ao", false},
        {"", false},
    };
    for (const auto& [texto, valido] : casos)
        EXPECT_EQ(email_valido(texto), valido) << texto;
}

TEST(SmtpEnderecos, ListaEmails) {
    // Semicolons, commas and spaces separate, in any number, so a text made only of them gives an
    // empty list and no error. Order and repetitions are kept, so a caller that wants each address
    // once has to remove the others.
    const std::pair<std::string, std::vector<std::string>> boas[] = {
        {"a@x.ao; b@x.ao", {"a@x.ao", "b@x.ao"}},
        {"a@x.ao b@x.ao", {"a@x.ao", "b@x.ao"}},
        {"a@x.ao , b@x.ao", {"a@x.ao", "b@x.ao"}},
        {"a@x.ao,a@x.ao", {"a@x.ao", "a@x.ao"}},
        {" ;, ; ", {}},
        {"", {}},
        {"\ta@x.ao\t", {"a@x.ao"}},
    };
    for (const auto& [texto, lista] : boas)
        EXPECT_EQ(lista_emails(texto), lista) << texto;
    // The error names the first item that fails. Since spaces separate, a name before the address
    // is taken as an address itself, hence "Ana". A tab does not separate: it is trimmed from the
    // ends of an item but stays inside it, so the last one is still a single item.
    const std::pair<std::string, std::string> mas[] = {
        {"Ana Costa <ana@x.ao>", "Endereço de email inválido: Ana"},
        {"a@x.ao; b@x", "Endereço de email inválido: b@x"},
        {"a@x.ao;\tb\t@x.ao", "Endereço de email inválido: b\t@x.ao"},
    };
    for (const auto& [texto, erro] : mas) {
        try {
            lista_emails(texto);
            ADD_FAILURE() << texto;
        } catch (const Erro& e) {
            EXPECT_EQ(e.texto(), erro);
        }
    }
}

}  // namespace
}  // namespace vormali
