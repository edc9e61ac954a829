// Two-step verification through the method layer: enrolment, login with codes and recovery codes, turning it
// off, the state, the administrator's reset and the Internet demand.
#include <gtest/gtest.h>

#include <thread>

#include "../auth/apoio_auth.hpp"
#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "apoio_dois_passos.hpp"
#include "core/db.hpp"
#include "core/segredos.hpp"
#include "metodos/executar.hpp"
#include "services/dois_passos/dois_passos.hpp"
#include "services/dois_passos/metodos.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

// 20 bytes, "JBSWY3DPEHPK3PXP..." style secret chosen by the test.
const Bytes kSegredo = como_bytes("segredo-de-vinte-b!!");

// Exercises the two-step methods against a fresh installation in which caixa1 is already signed in
// when a test body starts. The clock is fixed, so a code stays the same until a test advances it,
// and 30 seconds moves it by one step. Tests enrol through ligar(), which spends the current
// step's code; a later login therefore needs an advanced clock, the next step's code or a recovery
// code. Results are checked in the replies and also in the user row, the access log and the audit
// table.
struct DoisPassos : ::testing::Test {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    teste::RelogioFixo relogio{teste::instante_local(2026, 3, 10, 9, 0, 0)};
    int64_t id = teste::criar_conta(inst.pool(), {.login = "caixa1", .senha = "Segredo-1", .nome = "Ana"});

    DoisPassos() { chamar(e, "auth.login", login()); }
    json login(std::optional<std::string> codigo = std::nullopt) {
        json p = {{"login", "caixa1"}, {"senha", "Segredo-1"}};
        if (codigo) p["codigo"] = *codigo;
        return p;
    }
    // desvio counts steps from the clock's current one, so codigo(1) is the code that will be
    // shown 30 seconds later.
    std::string codigo(int desvio = 0) { return teste::codigo_totp(kSegredo, passo_totp() + desvio); }
    json ligar() {
        return chamar(
            e, "auth.doisPassosLigar",
            {{"segredo", base32_codificar(kSegredo)}, {"codigo", codigo()}, {"senha", "Segredo-1"}});
    }
    int64_t tentativas() {
        return *inst.pool().valor<int64_t>("SELECT tentativas FROM utilizadores WHERE id = ?", id);
    }
};

}  // namespace

TEST_F(DoisPassos, NovoSegredoEEnderecoDeProvisionamento) {
    json a = chamar(e, "auth.doisPassosNovo");
    json b = chamar(e, "auth.doisPassosNovo");
    EXPECT_NE(a["segredo"], b["segredo"]);
    // 32 base32 characters carry 5 bits each: 160 bits, or 20 bytes.
    EXPECT_EQ(a["segredo"].get<std::string>().size(), 32u);
    EXPECT_EQ(a["uri"], "otpauth://totp/Vormali:caixa1?secret=" + a["segredo"].get<std::string>() +
                            "&issuer=Vormali&algorithm=SHA1&digits=6&period=30");
    // The login is percent-encoded byte by byte: the space becomes %20, @ becomes %40 and ç its
    // two UTF-8 bytes, while the dot, underscore and hyphen stay as they are.
    EXPECT_EQ(endereco_provisionamento("ana maria@loja.ç_x-1", "S"),
              "otpauth://totp/"
              "Vormali:ana%20maria%40loja.%C3%A7_x-1?secret=S&issuer=Vormali&algorithm=SHA1&digits=6&"
              "period=30");
    // Asking for a secret stores nothing; the column stays NULL until a code confirms the
    // enrolment.
    EXPECT_EQ(inst.pool().valor<std::string>("SELECT totp_segredo FROM utilizadores WHERE id = ?", id),
              std::nullopt);
}

TEST_F(DoisPassos, LigarVerificaSenhaSegredoECodigoPorEstaOrdem) {
    // All three fields are wrong here, and the password's message is the one that comes back, so
    // the password is checked first.
    EXPECT_EQ(erro_de(e, "auth.doisPassosLigar", {{"segredo", "!!"}, {"codigo", "1"}, {"senha", "errada"}}),
              "A senha não está certa.");
    EXPECT_EQ(tentativas(), 1);  // a wrong password counts like a failed login
    // With the password right, a 15-byte secret is refused before the equally wrong code is looked
    // at. The next call passes with 16 bytes and gets as far as the code, which puts the minimum
    // at 16.
    EXPECT_EQ(erro_de(e, "auth.doisPassosLigar",
                      {{"segredo", base32_codificar(Bytes(15, 7))}, {"codigo", "1"}, {"senha", "Segredo-1"}}),
              "Segredo inválido: comece de novo.");
    EXPECT_EQ(
        erro_de(e, "auth.doisPassosLigar",
                {{"segredo", base32_codificar(Bytes(16, 7))}, {"codigo", "000000"}, {"senha", "Segredo-1"}}),
        "O código não confere. Confirme que a hora do telemóvel está certa e escreva o código que a "
        "aplicação "
        "mostra agora.");

    // The secret typed in lower case and in groups is stored as its canonical text, enciphered.
    std::string b32 = base32_codificar(kSegredo);
    std::string escrito;
    // The 32 characters become eight groups of four; testing i first avoids a leading space.
    for (size_t i = 0; i < b32.size(); ++i) {
        if (i && i % 4 == 0) escrito += ' ';
        escrito += static_cast<char>(std::tolower(b32[i]));
    }
    json r = chamar(e, "auth.doisPassosLigar",
                    {{"segredo", escrito}, {"codigo", codigo()}, {"senha", "Segredo-1"}});
    EXPECT_EQ(r["codigos"].size(), 8u);
    auto guardado = *inst.pool().valor<std::string>("SELECT totp_segredo FROM utilizadores WHERE id = ?", id);
    EXPECT_TRUE(esta_cifrado(guardado));
    EXPECT_EQ(decifrar(guardado).texto, b32);
    // The step of the confirming code is kept with the account, so enrolment already counts as a
    // use of that code.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT totp_ultimo FROM utilizadores WHERE id = ?", id),
              passo_totp());
    EXPECT_EQ(chamar(e, "auth.doisPassosEstado"),
              (json{{"activo", true}, {"codigos_restantes", 8}, {"exigido_internet", false}}));
    EXPECT_EQ(
        inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'DOIS_PASSOS' AND detalhe = "
                                   "'Verificação em dois passos ligada para caixa1'"),
        1);
}

TEST_F(DoisPassos, EntradaComCodigoUmaSoVez) {
    // Taken before ligar() under the fixed clock, so it is the very code that the enrolment sends.
    std::string usado = codigo();
    ligar();
    chamar(e, "auth.logout");
    EXPECT_EQ(chamar(e, "auth.login", login()), (json{{"dois_passos", true}}));
    // A code made only of blanks is treated as no code: the reply asks for one and the failure
    // counter stays at 0.
    EXPECT_EQ(chamar(e, "auth.login", login("   ")), (json{{"dois_passos", true}}));
    EXPECT_EQ(tentativas(), 0);
    // The code that confirmed the enrolment does not work again; a wrong code counts like a wrong password.
    EXPECT_EQ(erro_de(e, "auth.login", login(usado)), "Utilizador ou senha incorrectos.");
    EXPECT_EQ(tentativas(), 1);
    // The caller sees the same text as for a wrong password; only the access log tells that the
    // code was the cause.
    EXPECT_EQ(teste::acessos(inst.pool()).back()["detalhe"], "código de dois passos errado");

    relogio.avancar(std::chrono::seconds(30));
    std::string agora_ = codigo();
    EXPECT_EQ(chamar(e, "auth.login", login(agora_))["login"], "caixa1");
    EXPECT_EQ(erro_de(e, "auth.login", login(agora_)), "Utilizador ou senha incorrectos.");
    // A code one step ahead of the clock is accepted, and it is still unspent because the previous
    // login used the current step.
    EXPECT_EQ(chamar(e, "auth.login", login(codigo(1)))["login"], "caixa1");
}

TEST_F(DoisPassos, CodigoDeRecuperacaoServeUmaVez) {
    json codigos = ligar()["codigos"];
    std::string rec = codigos[3];
    // Retyped in capitals without hyphens, the code must still match, so the comparison cannot
    // depend on case or grouping.
    std::string maiusculas;
    for (char c : rec)
        if (c != '-') maiusculas += static_cast<char>(std::toupper(c));
    EXPECT_EQ(chamar(e, "auth.login", login(maiusculas))["login"], "caixa1");
    EXPECT_EQ(chamar(e, "auth.doisPassosEstado")["codigos_restantes"], 7);
    EXPECT_EQ(
        inst.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'DOIS_PASSOS' ORDER BY id "
                                       "DESC LIMIT 1"),
        "Entrada com um código de recuperação (restam 7)");
    // The original spelling is refused too, since both spellings stand for the one code already
    // spent.
    EXPECT_EQ(erro_de(e, "auth.login", login(rec)), "Utilizador ou senha incorrectos.");
}

TEST_F(DoisPassos, UsosParalelosDoMesmoCodigoSoUmPassa) {
    json codigos = ligar()["codigos"];
    // The row is read once and shared by all the threads, so it looks unspent to each of them.
    // Letting just one through therefore has to be settled when the use is recorded, not from this
    // copy.
    json linha = *inst.pool().linha("SELECT * FROM utilizadores WHERE id = ?", id);
    // Both kinds of code are raced. The step code is the next one because ligar() has already
    // spent the current step.
    for (const std::string& c : std::vector<std::string>{codigos[0].get<std::string>(), codigo(1)}) {
        std::atomic<int> aceites{0};
        std::vector<std::thread> fios;
        for (int i = 0; i < 6; ++i)
            fios.emplace_back([&] {
                if (verificar_dois_passos(inst.pool(), linha, c, "Entrada") == ResultadoDoisPassos::Aceite)
                    ++aceites;
            });
        // Joining comes before the count is read, and before the locals that the threads hold by
        // reference go out of scope.
        for (auto& f : fios)
            f.join();
        EXPECT_EQ(aceites, 1) << c;
    }
}

TEST_F(DoisPassos, DesligarEReporPeloAdministrador) {
    json codigos = ligar()["codigos"];
    // Moves past the step spent by ligar(), so that the codigo() sent below with a wrong password
    // is itself a good code and the password alone causes the refusal.
    relogio.avancar(std::chrono::seconds(30));
    EXPECT_EQ(erro_de(e, "auth.doisPassosDesligar", {{"senha", "Segredo-1"}, {"codigo", ""}}),
              "O código não confere.");
    // An empty code is refused without counting, unlike the wrong code and the wrong password that
    // follow, which take the counter to 1 and then 2.
    EXPECT_EQ(tentativas(), 0);
    EXPECT_EQ(erro_de(e, "auth.doisPassosDesligar", {{"senha", "Segredo-1"}, {"codigo", "000000"}}),
              "O código não confere.");
    EXPECT_EQ(tentativas(), 1);
    EXPECT_EQ(erro_de(e, "auth.doisPassosDesligar", {{"senha", "x"}, {"codigo", codigo()}}),
              "A senha não está certa.");
    EXPECT_EQ(tentativas(), 2);
    EXPECT_EQ(chamar(e, "auth.doisPassosEstado")["activo"], true);

    // A recovery code serves here in place of a step code. Turning the verification off also
    // discards the seven codes left over, hence 0.
    json r = chamar(e, "auth.doisPassosDesligar", {{"senha", "Segredo-1"}, {"codigo", codigos[0]}});
    EXPECT_EQ(r, (json{{"activo", false}, {"codigos_restantes", 0}, {"exigido_internet", false}}));
    EXPECT_EQ(chamar(e, "auth.login", login())["login"], "caixa1");

    // The administrator's reset.
    EXPECT_EQ(erro_de(e, "utilizadores.doisPassosRepor", {{"id", id}}), "Sem permissão para esta operação.");
    teste::entrar(e, teste::sessao_teste({"sistema.utilizadores"}, 99));
    // With the permission in the session the call gets as far as looking up the account, and an
    // unknown id is reported as such.
    EXPECT_EQ(erro_de(e, "utilizadores.doisPassosRepor", {{"id", 12345}}), "Registo não encontrado.");
    teste::sair(e);
    // The verification was turned off above, so caixa1 signs in and enrols again to give the reset
    // something to remove.
    chamar(e, "auth.login", login());
    ligar();
    teste::entrar(e, teste::sessao_teste({"sistema.utilizadores"}, 99));
    EXPECT_EQ(chamar(e, "utilizadores.doisPassosRepor", {{"id", id}}), (json{{"ok", true}}));
    // The audit row belongs to the administrator, user 99, while the affected account is named in
    // the text.
    EXPECT_EQ(inst.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'DOIS_PASSOS' AND "
                                             "utilizador_id = 99"),
              "Verificação em dois passos de caixa1 reposta pelo administrador");
    teste::sair(e);
    EXPECT_EQ(chamar(e, "auth.login", login())["login"], "caixa1");
}

TEST_F(DoisPassos, PoliticaExigeDoisPassosPelaInternet) {
    inst.pool().executar("UPDATE config SET valor = '1' WHERE chave = 'seguranca.dois_passos_internet'");
    const std::string msg =
        "Para entrar pela Internet, esta conta precisa da verificação em dois passos. Ligue-a no Vormali da "
        "loja "
        "(menu do utilizador → Verificação em dois passos).";
    try {
        // The password is right and the account has no second step, so the refusal can only come
        // from the policy. ADD_FAILURE catches the case where nothing is thrown.
        executar_com_contexto(teste::contexto_aparelho(e, "aaaaaaaaaaaa", true), e, "auth.login", login());
        ADD_FAILURE();
    } catch (const Erro& erro) {
        EXPECT_EQ(erro.texto(), msg);
    }
    // Locally, or from another station, the password alone still works.
    chamar(e, "auth.login", login());
    executar_com_contexto(teste::contexto_aparelho(e, "bbbbbbbbbbbb", false), e, "auth.login", login());
    EXPECT_EQ(chamar(e, "auth.doisPassosEstado")["exigido_internet"], true);
}
