// The methods of mail and sharing through the method layer, with the stand-in mail server: the e-mail
// settings (defaults, checks, the password kept and stored with the settings in one transaction, plain
// connections only to this machine), the test message, a document by e-mail (recipients, copies, subject,
// audit row, store rule, a failing audit row after the send), the share message and the link opener.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/cripto.hpp"
#include "core/segredos.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/partilha/documento.hpp"
#include "smtp/smtp.hpp"
#include "substitutos/ambiente.hpp"
#include "substitutos/servidor_smtp.hpp"

namespace vormali {
namespace {

namespace fs = std::filesystem;
using teste::ServidorSmtp;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr const char* kNaoConfigurado = "O envio por email não está configurado (Configurações › Email).";

class PartilhaMetodos : public teste::EmissaoTeste {
  protected:
    // Sending to the stand-in server on this machine, in plain text.
    void configurar(uint16_t porta, const std::string& copia = "") {
        // Written straight to `config`, so the checks of `email.configGuardar` do not run.
        // `utilizador` and `nome` are left out, and the sends below work without them.
        config_guardar(pool(), "email",
                       json{{"servidor", "127.0.0.1"},
                            {"porta", porta},
                            {"seguranca", "NENHUMA"},
                            {"remetente", "loja@kianda.ao"},
                            {"copia", copia}}
                           .dump());
    }
    // `nullopt` means there is no row at all, which the defaults returned by `email.config` cannot
    // show.
    std::optional<std::string> email_guardado() { return config_ler(pool(), "email"); }
    // `nullopt` stores NULL in that column. `MAX(id)` finds the new row because nothing else
    // inserts entities between the two statements.
    int64_t cliente_com(const std::optional<std::string>& telefone, const std::optional<std::string>& email) {
        pool().executar(
            "INSERT INTO entidades (tipo, nome, nif, telefone, email) VALUES ('C', 'Maria', "
            "'5417000001', ?, ?)",
            telefone, email);
        return *pool().valor<int64_t>("SELECT MAX(id) FROM entidades");
    }
};

// --- settings ----------------------------------------------------------------------------------------------

TEST_F(PartilhaMetodos, ConfiguracaoPorOmissaoETesteSemConfiguracao) {
    // `tem_senha` only says whether a password is stored; the reply has no field for the password
    // itself.
    EXPECT_EQ(teste::chamar(e(), "email.config"), (json{{"servidor", ""},
                                                        {"porta", 465},
                                                        {"seguranca", "SSL"},
                                                        {"utilizador", ""},
                                                        {"remetente", ""},
                                                        {"nome", ""},
                                                        {"copia", ""},
                                                        {"tem_senha", false}}));
    // The address is valid, so the refusal can only come from the missing settings.
    EXPECT_EQ(teste::erro_de(e(), "email.testar", {{"para", "a@x.ao"}}), kNaoConfigurado);
    // A stored value of the wrong shape reads as nothing stored.
    for (const char* guardado :
         {R"({"servidor":"smtp.x.ao","remetente":"a@x.ao","seguranca":"ssl"})",
          R"({"servidor":"smtp.x.ao","remetente":"a@x.ao","porta":70000})",
          R"({"servidor":"smtp.x.ao","remetente":"a@x.ao","nome":null})", "[]", "nada"}) {
        // The first three values each have a usable server and sender and just one bad field: a
        // lower-case mode, a port above 65535, a null name. The reply still shows an empty server,
        // so one bad field discards the whole row instead of being replaced by its default.
        config_guardar(pool(), "email", guardado);
        EXPECT_EQ(teste::chamar(e(), "email.config")["servidor"], "") << guardado;
        EXPECT_EQ(teste::erro_de(e(), "email.testar", {{"para", "a@x.ao"}}), kNaoConfigurado) << guardado;
    }
    // This replaces the administrator's session with one that holds a single permission; issuing
    // documents gives no access to the mail settings.
    teste::entrar(e(), teste::sessao_teste({"documentos.emitir"}));
    for (const char* m : {"email.config", "email.configGuardar", "email.testar"})
        EXPECT_EQ(teste::erro_de(e(), m, {{"para", "a@x.ao"}}), "Sem permissão para esta operação.") << m;
}

TEST_F(PartilhaMetodos, GuardarRecusaSemEscreverNada) {
    // These two fields are enough for a valid save, so each refusal below comes from the fields
    // its case adds or replaces.
    const json base = {{"servidor", "smtp.kianda.ao"}, {"remetente", "loja@kianda.ao"}};
    // Port 0 fits the parameter type and reaches the method's own check, while 65536 is one above
    // the u16 maximum and stops in the parameter reader, hence the different texts. The no-break
    // space in the third case counts as a space inside the server name. The `NENHUMA` case keeps
    // the remote server of `base`, and that is what makes its login unacceptable.
    const std::pair<json, std::string> casos[] = {
        {{{"servidor", "  "}}, "Indique o servidor de email (SMTP), ex.: smtp.gmail.com."},
        {{{"servidor", "smtp kianda.ao"}}, "Indique o servidor de email (SMTP), ex.: smtp.gmail.com."},
        {{{"servidor", "smtp\u00a0kianda.ao"}}, "Indique o servidor de email (SMTP), ex.: smtp.gmail.com."},
        {{{"porta", 0}}, "Indique a porta do servidor de email (465 para SSL/TLS, 587 para STARTTLS)."},
        {{{"remetente", "loja@kianda"}}, "Indique o email do remetente."},
        {{{"copia", "a@kianda.ao; b@kianda"}}, "Endereço de email inválido: b@kianda"},
        {{{"seguranca", "NENHUMA"}, {"utilizador", "loja"}, {"porta", 25}}, kSenhaSemSeguranca},
        {{{"seguranca", "ssl"}},
         "Parâmetros inválidos: unknown variant `ssl`, expected one of `SSL`, `STARTTLS`, `NENHUMA`"},
        {{{"porta", 65536}}, "Parâmetros inválidos: invalid value: integer `65536`, expected u16"},
    };
    for (const auto& [mudanca, erro] : casos) {
        // `update` overwrites matching keys and keeps the others: the port 0 case is sent with the
        // server and sender of `base` plus that port.
        json p = base;
        p.update(mudanca);
        // A password goes with every case, so the check that `email.senha` stays absent has
        // something to catch.
        p["senha"] = "segredo";
        EXPECT_EQ(teste::erro_de(e(), "email.configGuardar", p), erro) << p;
        EXPECT_EQ(email_guardado(), std::nullopt);
        EXPECT_EQ(config_ler(pool(), "email.senha"), std::nullopt);
    }
}

TEST_F(PartilhaMetodos, GuardarAparaGuardaESenhaFicaCifrada) {
    // `seguranca` is also accepted as a number: 1 is `STARTTLS`, counting from 0 in the order
    // `SSL`, `STARTTLS`, `NENHUMA`. The missing port becomes 465 even so, because the default does
    // not follow the chosen mode. Text fields are trimmed, but the spaces around the password are
    // part of it and must survive.
    json r = teste::chamar(e(), "email.configGuardar",
                           {{"servidor", " smtp.kianda.ao "},
                            {"seguranca", 1},
                            {"utilizador", " loja "},
                            {"remetente", " loja@kianda.ao "},
                            {"copia", " a@kianda.ao; b@kianda.ao "},
                            {"senha", " s3nha "}});
    EXPECT_EQ(r, (json{{"servidor", "smtp.kianda.ao"},
                       {"porta", 465},
                       {"seguranca", "STARTTLS"},
                       {"utilizador", "loja"},
                       {"remetente", "loja@kianda.ao"},
                       {"nome", ""},
                       {"copia", "a@kianda.ao; b@kianda.ao"},
                       {"tem_senha", true}}));
    // Compared as text, so the key order is fixed as well. Neither the password nor `tem_senha`
    // belongs in this row.
    EXPECT_EQ(email_guardado(),
              R"({"servidor":"smtp.kianda.ao","porta":465,"seguranca":"STARTTLS","utilizador":"loja",)"
              R"("remetente":"loja@kianda.ao","nome":"","copia":"a@kianda.ao; b@kianda.ao"})");
    // Only the prefix of the stored value is compared; reading it back through `ler_segredo`
    // proves that the password is whole, with both spaces.
    EXPECT_THAT(*config_ler(pool(), "email.senha"), StartsWith("qxs1:"));
    EXPECT_EQ(ler_segredo(pool(), "email.senha"), " s3nha ");
    // An empty password keeps the stored one; the audit row masks it.
    r = teste::chamar(
        e(), "email.configGuardar",
        {{"servidor", "smtp.kianda.ao"}, {"porta", 587}, {"remetente", "loja@kianda.ao"}, {"senha", ""}});
    // This save leaves out `utilizador` and `copia` and changes the port, yet the password from
    // the first call is still there.
    EXPECT_TRUE(r["tem_senha"]);
    EXPECT_EQ(ler_segredo(pool(), "email.senha"), " s3nha ");
    // A plain connection with a login is fine to this machine.
    r = teste::chamar(e(), "email.configGuardar",
                      {{"servidor", "localhost"},
                       {"porta", 25},
                       {"seguranca", "NENHUMA"},
                       {"utilizador", "loja"},
                       {"remetente", "loja@kianda.ao"}});
    // The same mode, port and user were refused for `smtp.kianda.ao` in the previous test; only
    // the server name differs.
    EXPECT_EQ(r["seguranca"], "NENHUMA");
    // The filter keeps the audit rows that mention the password's key. Without the assertion that
    // some exist, the loop could pass without checking anything.
    const auto auditoria = pool().linhas("SELECT depois FROM auditoria WHERE depois LIKE '%email.senha%'");
    ASSERT_FALSE(auditoria.empty());
    // The search text has no surrounding spaces, so it would find the password whether it was
    // logged trimmed or as typed.
    for (const auto& l : auditoria)
        EXPECT_THAT(l["depois"].get<std::string>(), Not(HasSubstr("s3nha")));
}

// A password written twice in one call: of the two, the one a check looked at might not be the one stored,
// so the call is refused by the reader and nothing is stored (the real program, through its console).
TEST(PartilhaConsola, SenhaEscritaDuasVezesNaoGuardaNada) {
    teste::PastaTemporaria p;
    const std::string dados = (p / "v").string();
    // The console reads one JSON request per line and answers each with one line. The third
    // request is raw text because a `json` object cannot hold the same key twice. The final
    // `email.config` runs in the same session, so it shows what the refused call left behind.
    const auto r = teste::correr_vormali(
        {"--consola", "--dados", dados},
        teste::pedido("setup.inicializar",
                      {{"empresa", {{"nome", "Loja"}, {"nif", "5417000000"}}},
                       {"admin", {{"nome", "Ana"}, {"login", "ana"}, {"senha", "Kianda.2026"}}}})
                .dump() +
            "\n" + teste::pedido_login("ana", "Kianda.2026").dump() + "\n" +
            R"({"method":"email.configGuardar","params":{"servidor":"smtp.kianda.ao",)"
            R"("remetente":"loja@kianda.ao","senha":"a-que-se-viu","senha":"a-que-ficaria"}})"
            "\n" +
            teste::pedido("email.config").dump() + "\n");
    // An assertion, not an expectation, because the lines below index the third and fourth
    // replies.
    ASSERT_EQ(r.linhas().size(), 4u) << r.saida << r.erros;
    EXPECT_EQ(r.linhas()[2], R"({"erro":"Parâmetros inválidos: duplicate field `senha`"})");
    const json config = json::parse(r.linhas()[3]);
    EXPECT_EQ(config["ok"]["servidor"], "");
    EXPECT_EQ(config["ok"]["tem_senha"], false);
}

TEST_F(PartilhaMetodos, SenhaQueNaoSeGuardaDesfazAConfiguracao) {
    // The trigger lets the `email` row through and aborts only the insert of `email.senha`, so the
    // save fails at the password.
    pool().executar(
        "CREATE TRIGGER teste_sem_senha BEFORE INSERT ON config WHEN NEW.chave = 'email.senha' BEGIN "
        "SELECT RAISE(ABORT, 'senha recusada'); END");
    EXPECT_FALSE(
        teste::erro_de(e(), "email.configGuardar",
                       {{"servidor", "smtp.kianda.ao"}, {"remetente", "loja@kianda.ao"}, {"senha", "x"}})
            .empty());
    // With two separate transactions the settings row could outlive the failed password.
    EXPECT_EQ(email_guardado(), std::nullopt);
}

TEST_F(PartilhaMetodos, TesteVaiAosDestinatariosSemAsCopias) {
    // `configurar` stores no sender name, so the trade name set here is what must appear in the
    // From header and in the body.
    pool().executar("UPDATE empresa SET designacao_comercial = 'Kianda Comércio' WHERE id = 1");
    ServidorSmtp srv({});
    configurar(srv.porta(), "arquivo@kianda.ao");
    // Separators and spaces alone count as no recipient. The refusal comes before any connection
    // is opened, as the count of zero shows.
    EXPECT_EQ(teste::erro_de(e(), "email.testar", {{"para", " ; "}}),
              "Indique o endereço de email do destinatário.");
    EXPECT_EQ(srv.ligacoes(), 0);
    EXPECT_EQ(teste::chamar(e(), "email.testar", {{"para", "a@exemplo.ao;b@exemplo.ao"}}),
              (json{{"resposta", "2.0.0 Ok: guardada como A1B2C3"}}));
    // The session must be over before its commands are read, otherwise the closing `QUIT` might
    // not be recorded yet.
    srv.esperar_fim();
    EXPECT_THAT(srv.comandos(),
                ElementsAre("EHLO vormali.local", "MAIL FROM:<loja@kianda.ao>", "RCPT TO:<a@exemplo.ao>",
                            "RCPT TO:<b@exemplo.ao>", "DATA", "QUIT"));
    const std::string dados = srv.mensagens().at(0);
    EXPECT_THAT(dados, HasSubstr("Subject: Teste de email do Vormali\r\n"));
    // The name has an accented letter, so it travels as a UTF-8 encoded word, while the address
    // beside it stays plain.
    EXPECT_THAT(dados, HasSubstr("From: =?UTF-8?B?" + base64_codificar(std::string("Kianda Comércio")) +
                                 "?= <loja@kianda.ao>\r\n"));
    EXPECT_THAT(
        dados,
        HasSubstr(base64_mime("O envio de documentos por email de Kianda Comércio está a funcionar.")));
}

// --- documents by e-mail
// ------------------------------------------------------------------------------------

TEST_F(PartilhaMetodos, DocumentoPorEmail) {
    // The server comes first because `configurar` needs its port. The copies are separated by a
    // comma here, where other tests use a semicolon.
    ServidorSmtp srv({});
    configurar(srv.porta(), "arquivo@kianda.ao, contas@kianda.ao");
    const int64_t arroz = produto("Arroz 5kg", 10000);
    teste::gravar_stock(pool(), arroz, 1, 10);
    // The 22800 is 2 × 10000 = 20000 plus 14%. Amounts are in hundredths, so it stands for 228,00
    // Kz.
    const json doc = emitir(fr(json::array({linha(arroz, 2)}), 22800));
    const int64_t id = doc["documento"]["id"];
    const std::string numero = doc["documento"]["numero_doc"];

    const json r = teste::chamar(e(), "documentos.enviarEmail", {{"id", id}, {"para", " maria@exemplo.ao "}});
    // The reply gives the trimmed recipient and leaves out the copies.
    EXPECT_EQ(r, (json{{"para", {"maria@exemplo.ao"}}, {"resposta", "2.0.0 Ok: guardada como A1B2C3"}}));
    srv.esperar_fim();
    // The copies are real recipients in the envelope, after the customer. The checks below make
    // sure that no header or readable text reveals them to the customer.
    EXPECT_THAT(srv.comandos(),
                ElementsAre("EHLO vormali.local", "MAIL FROM:<loja@kianda.ao>", "RCPT TO:<maria@exemplo.ao>",
                            "RCPT TO:<arquivo@kianda.ao>", "RCPT TO:<contas@kianda.ao>", "DATA", "QUIT"));
    const std::string dados = srv.mensagens().at(0);
    // The dash before the company name is not ASCII, so the whole subject is expected as one
    // encoded word.
    const std::string assunto =
        doc["documento"]["tipo_desc"].get<std::string>() + " " + numero + " — Empresa Teste";
    EXPECT_THAT(dados, HasSubstr("\r\nSubject: =?UTF-8?B?" + base64_codificar(assunto) + "?=\r\n"));
    EXPECT_THAT(dados, HasSubstr("\r\nTo: maria@exemplo.ao\r\n"));
    EXPECT_THAT(dados, Not(HasSubstr("Cc:")));
    EXPECT_THAT(dados, Not(HasSubstr("arquivo@")));
    EXPECT_THAT(dados, HasSubstr("Content-Type: text/html; charset=UTF-8"));

    // The row carries the signed-in user and a seal, and its detail names the customer's address
    // without the copies.
    const auto auditoria =
        pool().linhas("SELECT utilizador_id, detalhe, selo FROM auditoria WHERE acao = 'EMAIL'");
    ASSERT_EQ(auditoria.size(), 1u);
    EXPECT_EQ(auditoria[0]["utilizador_id"], 1);
    EXPECT_EQ(auditoria[0]["detalhe"], numero + " enviado para maria@exemplo.ao");
    EXPECT_FALSE(auditoria[0]["selo"].is_null());
}

TEST_F(PartilhaMetodos, DocumentoPorEmailRecusas) {
    ServidorSmtp srv({});
    // No settings are stored at this point, and the steps below rely on that to show which check
    // comes first.
    const int64_t anulado = teste::inserir_documento(pool(), {.estado = "A", .armazem_id = 1});
    // Checked before the document is read, and before the settings.
    EXPECT_EQ(teste::erro_de(e(), "documentos.enviarEmail", {{"id", 999}, {"para", " ;, "}}),
              "Indique o email do cliente.");
    // One bad address refuses the whole call, although the first one is valid, and the error names
    // only the bad one.
    EXPECT_EQ(teste::erro_de(e(), "documentos.enviarEmail", {{"id", anulado}, {"para", "a@x.ao; Maria"}}),
              "Endereço de email inválido: Maria");
    // With a valid recipient the same id 999 now reaches the lookup, and its error changes
    // accordingly.
    EXPECT_EQ(teste::erro_de(e(), "documentos.enviarEmail", {{"id", 999}, {"para", "a@x.ao"}}),
              "Registo não encontrado.");
    // The settings are still missing, so this answer shows that the document's state is checked
    // before them.
    EXPECT_EQ(teste::erro_de(e(), "documentos.enviarEmail", {{"id", anulado}, {"para", "a@x.ao"}}),
              "O documento está anulado.");
    const int64_t doc = teste::inserir_documento(pool(), {.armazem_id = 1});
    EXPECT_EQ(teste::erro_de(e(), "documentos.enviarEmail", {{"id", doc}, {"para", "a@x.ao"}}),
              kNaoConfigurado);

    // A user tied to another store sends none of this store's documents, and no one signed in sends any.
    configurar(srv.porta());
    // The session is still an administrator's, tied to store 2 while the document belongs to store
    // 1, so the role does not lift the store rule. Settings are in place by now and cannot be the
    // cause of the refusal.
    Sessao loja2 = teste::sessao_administrador();
    loja2.armazem_id = 2;
    teste::entrar(e(), loja2);
    EXPECT_EQ(teste::erro_de(e(), "documentos.enviarEmail", {{"id", doc}, {"para", "a@x.ao"}}),
              "Este documento é de outra loja.");
    EXPECT_EQ(teste::erro_de(e(), "documentos.mensagem", {{"id", doc}}), "Este documento é de outra loja.");
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "documentos.enviarEmail", {{"id", doc}, {"para", "a@x.ao"}}),
              "Sessão inválida. Inicie sessão novamente.");
    EXPECT_EQ(teste::erro_de(e(), "documentos.mensagem", {{"id", doc}}),
              "Sessão inválida. Inicie sessão novamente.");
    // This covers the whole test, including the calls made after the server was configured.
    EXPECT_EQ(srv.ligacoes(), 0);
}

TEST_F(PartilhaMetodos, AuditoriaQueFalhaDepoisDoEnvioNaoFalhaAChamada) {
    ServidorSmtp srv({});
    configurar(srv.porta());
    const int64_t doc = teste::inserir_documento(pool(), {.numero_doc = "FT T/9"});
    // Only audit rows with the action `EMAIL` are aborted, so the failure falls on the row written
    // for the message.
    pool().executar(
        "CREATE TRIGGER teste_sem_email BEFORE INSERT ON auditoria WHEN NEW.acao = 'EMAIL' BEGIN "
        "SELECT RAISE(ABORT, 'auditoria indisponível'); END");
    // The capture surrounds just this call, so the text compared below was written while it ran.
    testing::internal::CaptureStderr();
    const json r = teste::chamar(e(), "documentos.enviarEmail", {{"id", doc}, {"para", "a@x.ao"}});
    const std::string erros = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r["para"], json({"a@x.ao"}));
    // The message has already left and cannot be called back. An error here would suggest that it
    // had not gone and invite a second send.
    EXPECT_EQ(srv.mensagens().size(), 1u);
    EXPECT_THAT(erros, HasSubstr("Registo de auditoria do email de FT T/9 falhou: "));
}

// --- share message
// -------------------------------------------------------------------------------------------

TEST_F(PartilhaMetodos, MensagemETelefone) {
    // The spaces around the phone are deliberate: the reply returns the stored text unchanged in
    // `telefone` and the cleaned number in `numero`.
    const int64_t maria = cliente_com(" 923 456 789 ", "maria@exemplo.ao");
    const int64_t doc = teste::inserir_documento(pool(), {.entidade_id = maria, .total = 11400});
    teste::inserir_linha(pool(), doc, {.total = 11400, .descricao = "Mão de obra"});

    json r = teste::chamar(e(), "documentos.mensagem", {{"id", doc}});
    EXPECT_EQ(r["numero"], "244923456789");
    EXPECT_EQ(r["telefone"], " 923 456 789 ");
    EXPECT_EQ(r["email"], "maria@exemplo.ao");
    // The link is rebuilt from the reply's own text, so this checks the encoding and the number;
    // the wording is checked separately below.
    EXPECT_EQ(r["url"], "https://wa.me/244923456789?text=" + codificar_url(r["texto"].get<std::string>()));
    EXPECT_THAT(r["texto"].get<std::string>(),
                HasSubstr("1 × Mão de obra · 114,00 Kz\n\n*Total: 114,00 Kz*"));

    // Both fields are `json` so that a case can pass null as well as text.
    struct Caso {
        json telefone;
        json numero;
    };
    // Nine digits starting with 9 get the prefix 244. A leading + or 00 marks a number that
    // already has its country code: `00351 912 345 678` loses the 00 and keeps 351. Blank and null
    // fall back to the customer's stored phone.
    const Caso casos[] = {{"923 456 789", "244923456789"},
                          {"+244 923 456 789", "244923456789"},
                          {"00351 912 345 678", "351912345678"},
                          {"   ", "244923456789"},
                          {nullptr, "244923456789"}};
    for (const auto& c : casos)
        EXPECT_EQ(
            teste::chamar(e(), "documentos.mensagem", {{"id", doc}, {"telefone", c.telefone}})["numero"],
            c.numero)
            << c.telefone;
    const std::string invalido =
        "Telefone inválido para o WhatsApp: indique o número com 9 algarismos (ou com o indicativo do país).";
    // The + says that a country code is present, so 244 is not added and nine digits are too few.
    // The second has nine digits but starts with 8, and the third has 16 where an international
    // number has at most 15.
    for (const char* t : {"+923456789", "823 456 789", "1234567890123456"})
        EXPECT_EQ(teste::erro_de(e(), "documentos.mensagem", {{"id", doc}, {"telefone", t}}), invalido) << t;

    // A stored phone that fails the rule gives no number, without an error; the final consumer has none.
    pool().executar("UPDATE entidades SET telefone = '123', email = NULL WHERE id = ?", maria);
    // No phone is passed, so the stored `123` is used. The same failure in a phone given by the
    // caller is an error. The NULL e-mail comes back as an empty string.
    r = teste::chamar(e(), "documentos.mensagem", {{"id", doc}});
    EXPECT_EQ(r["numero"], nullptr);
    EXPECT_EQ(r["telefone"], "123");
    EXPECT_EQ(r["email"], "");
    const int64_t consumidor = teste::inserir_documento(pool(), {.entidade_id = 1});
    r = teste::chamar(e(), "documentos.mensagem", {{"id", consumidor}});
    EXPECT_EQ(r["numero"], nullptr);
    EXPECT_EQ(r["telefone"], "");
    // Without a number the link has no path after the host, only the text.
    EXPECT_THAT(r["url"].get<std::string>(), StartsWith("https://wa.me/?text="));
}

// --- link opener
// ---------------------------------------------------------------------------------------------

TEST_F(PartilhaMetodos, AbrirSoLigacoesDeConversaNestePosto) {
    // A stand-in xdg-open that writes its argument count and first argument into a pipe the test reads.
    teste::PastaTemporaria bin;
    // Opening a pipe for reading waits for a writer, so the read below waits for the script to
    // run. An ordinary file could be read before it was written.
    const fs::path recebido = bin / "recebido";
    ASSERT_EQ(::mkfifo(recebido.c_str(), 0600), 0);
    // `$#` comes first so that a link split into several arguments would show as a count other
    // than 1.
    teste::escrever_ficheiro(bin / "xdg-open",
                             "#!/bin/sh\nprintf '%s:%s' \"$#\" \"$1\" > '" + recebido.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    teste::Ambiente amb({});
    const char* path = std::getenv("PATH");
    amb.definir("PATH", bin.caminho().string() + ":" + (path ? path : "/usr/bin:/bin"));

    // The single quotes and percent signs must arrive unchanged, which would fail if the link
    // passed through a shell unquoted.
    const std::string boa = "https://wa.me/244923456789?text=Ol%C3%A1%20'Maria'";
    EXPECT_EQ(teste::chamar(e(), "partilha.abrir", {{"url", boa}}), nullptr);
    EXPECT_EQ(teste::ler_ficheiro(recebido), "1:" + boa);

    for (const char* m :
         {"HTTPS://WA.ME/?text=a", "https://wa.me/?text=a b", "https://wa.me/?text=a\u00a0b",
          "https://wa.me/?text=a\u3000b", "https://wa.me/?text=\"a\"", "https://wa.me/?text=a\tb",
          "https://wa.me/?text=a\x7f", "https://wa.me/?text=a\u0085", "http://wa.me/?text=a",
          "https://wa.me.exemplo.ao/?text=a", "file:///etc/passwd", ""})
        EXPECT_EQ(teste::erro_de(e(), "partilha.abrir", {{"url", m}}), "Endereço não permitido.") << m;

    // Another station, a browser or the API may not open a window on this computer.
    ContextoPedido ctx;
    // The context gets an administrator's session, so the refusal below comes from where the
    // request was made and not from missing rights.
    ctx.sessao->sessao = teste::sessao_administrador();
    {
        // The context applies only within these braces; the calls after them are again made from
        // this station.
        EscopoContexto escopo(ctx);
        EXPECT_EQ(teste::erro_de(e(), "partilha.abrir", {{"url", boa}}), "Sem permissão para esta operação.");
    }
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "partilha.abrir", {{"url", boa}}),
              "Sessão inválida. Inicie sessão novamente.");

    // Signed in again, because otherwise the session error would hide the one tested here.
    teste::entrar(e(), teste::sessao_administrador());
    teste::PastaTemporaria vazia;
    // The path now holds only an empty folder, so no `xdg-open` can be found and the same link
    // that opened earlier fails.
    amb.definir("PATH", vazia.caminho().string());
    EXPECT_EQ(teste::erro_de(e(), "partilha.abrir", {{"url", boa}}),
              "Não foi possível abrir o navegador: o ficheiro ou a pasta não existe");
}

}  // namespace
}  // namespace vormali
