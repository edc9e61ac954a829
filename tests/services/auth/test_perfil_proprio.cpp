// The own password change and the own profile, through the method layer.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "services/auth/senhas.hpp"
#include "services/utilizadores/apoio_utilizadores.hpp"

using namespace vormali;
using teste::Aparelho;

namespace {

// Each test gets its own installation with one account, "ana", password "antiga1", already signed
// in as the caller. Tests call methods by name through the helpers, then check both what comes
// back and what was left in utilizadores and acessos. The account has to be created first, because
// the session is built from its id.
class PerfilProprio : public ::testing::Test {
  protected:
    void SetUp() override {
        ana = teste::criar_utilizador(e(), {.login = "ana", .perfil = "CAIXA", .senha = "antiga1"});
        teste::entrar(e(), teste::sessao_de(e(), ana));
    }
    Estado& e() { return inst.estado(); }
    // The column name is spliced into the SQL because a placeholder can bind only a value, so pass
    // nothing but literals here. The alias gives every query the same key, hence the ["v"] at the
    // callers. The result is dereferenced unchecked: the account's row must exist.
    json coluna(const char* c) {
        return *e().pool->linha(std::string("SELECT ") + c + " AS v FROM utilizadores WHERE id = ?", ana);
    }
    // Ordering by id puts the newest row last, which the tests rely on when they read back().
    json acessos() { return e().pool->linhas("SELECT evento, detalhe FROM acessos ORDER BY id"); }

    teste::Instalacao inst;
    int64_t ana = 0;
};

// n counts copies, not bytes: eighty copies of "á" are 80 characters but 160 bytes in UTF-8, which
// is what tells a character limit from a byte limit.
std::string repetir(std::string_view s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i)
        r += s;
    return r;
}

}  // namespace

TEST_F(PerfilProprio, AlterarSenhaVerificaPelaOrdem) {
    // Both values are bad here, and the complaint about the current password wins: it is checked
    // before the new one is looked at.
    EXPECT_EQ(teste::erro_de(e(), "auth.alterarSenha", {{"atual", "errada"}, {"nova", "x"}}),
              "A senha actual está incorrecta.");
    EXPECT_EQ(teste::erro_de(e(), "auth.alterarSenha", {{"atual", "antiga1"}, {"nova", "curta"}}),
              "A senha deve ter pelo menos 6 caracteres.");
    // "antiga1" has 7 characters, so it gets past the length rule and reaches the comparison with
    // the current password.
    EXPECT_EQ(teste::erro_de(e(), "auth.alterarSenha", {{"atual", "antiga1"}, {"nova", "antiga1"}}),
              "A nova senha tem de ser diferente da actual.");
    EXPECT_NE(teste::erro_de(e(), "auth.alterarSenha", {{"atual", "antiga1"}}).find("nova"),
              std::string::npos);
    // The wrong current password counted as a failed password of the account.
    EXPECT_EQ(coluna("tentativas")["v"], 1);
    // Comparing the whole log also proves that the three later refusals wrote no row.
    EXPECT_EQ(acessos(),
              json::parse(R"([{"evento":"FALHA","detalhe":"alteração da senha: senha actual errada"}])"));
}

TEST_F(PerfilProprio, SenhaProvisoriaAteSerAlterada) {
    e().pool->executar("UPDATE utilizadores SET mudar_senha = 1 WHERE id = ?", ana);
    // The session made in SetUp predates the flag, so the caller signs in again to carry it.
    teste::entrar(e(), teste::sessao_de(e(), ana));
    Aparelho outro("token-outro");
    outro.entrar(e(), teste::sessao_de(e(), ana));
    EXPECT_EQ(teste::erro_de(e(), "auth.perfil"), "Mude a sua senha provisória antes de continuar.");

    // This call must pass while auth.perfil is refused, or a user with a provisional password
    // could never get out of that state.
    json s = teste::chamar(e(), "auth.alterarSenha", {{"atual", "antiga1"}, {"nova", " nova senha "}});
    EXPECT_EQ(s["mudar_senha"], false);
    EXPECT_EQ(s["login"], "ana");
    // No new sign-in happens in between: the change has to clear the flag in the caller's live
    // session as well as in the table.
    EXPECT_EQ(teste::chamar(e(), "auth.perfil")["login"], "ana");
    EXPECT_EQ(coluna("mudar_senha")["v"], 0);
    EXPECT_TRUE(coluna("senha_alterada_em")["v"].is_string());
    // Nothing trimmed: the spaces are part of the password.
    std::string hash = coluna("senha_hash")["v"].get<std::string>();
    EXPECT_TRUE(verificar_senha(" nova senha ", hash));
    EXPECT_FALSE(verificar_senha("nova senha", hash));
    // The other device's session ended; the caller's stays.
    EXPECT_FALSE(outro.sessao());
    // The count covers only the sessions that were ended, here the one of "outro"; the caller's
    // own is not included.
    EXPECT_EQ(acessos().back(),
              json({{"evento", "SENHA"},
                    {"detalhe", "alterada pelo próprio; 1 outra(s) sessão(ões) terminada(s)"}}));
}

TEST_F(PerfilProprio, SenhaActualErradaBloqueiaETerminaASessao) {
    // Four failures stay one below the default limit of 5, so each still gets the plain message.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(teste::erro_de(e(), "auth.alterarSenha", {{"atual", "errada"}, {"nova", "outra-senha"}}),
                  "A senha actual está incorrecta.");
    // Works on a locked session too (the method is exempt), so the fifth failure locks the account out.
    auto s = teste::sessao_de(e(), ana);
    s.bloqueada = true;
    teste::entrar(e(), s);
    std::string erro =
        teste::erro_de(e(), "auth.alterarSenha", {{"atual", "errada"}, {"nova", "outra-senha"}});
    // rfind with position 0 is a prefix test; whatever follows the first sentence is left
    // unchecked.
    EXPECT_EQ(erro.rfind("Conta bloqueada por 5 tentativas falhadas.", 0), 0u) << erro;
    // Locking the account also ends the session that made the attempt.
    EXPECT_FALSE(sessao_opcional(e()));
    EXPECT_TRUE(coluna("bloqueado_ate")["v"].is_string());
}

TEST_F(PerfilProprio, GuardarPerfilValida) {
    const std::string a80 = repetir("á", 80);
    // Pairs on either side of each limit. E-mail: 119 letters plus "@" make 120 characters and
    // pass, 121 fail. Telephone: 30 pass, 31 fail. Photograph: the prefix
    // "data:image/jpeg;base64," is 23 characters, so the texts are 400000 and 400001 long; the
    // limit applies to the encoded text, roughly 300 KB once decoded. The upper-case prefix shows
    // that its case matters.
    struct Caso {
        json params;
        const char* erro;  // nullptr: accepted
    } casos[] = {
        {{{"nome", a80}}, nullptr},
        {{{"nome", a80 + "á"}}, "Escreva o seu nome (até 80 caracteres)."},
        {{{"nome", "   "}}, "Escreva o seu nome (até 80 caracteres)."},
        {{{"nome", "Ana"}, {"email", repetir("a", 119) + "@"}}, nullptr},
        {{{"nome", "Ana"}, {"email", repetir("a", 120) + "@"}}, "O email não parece certo."},
        {{{"nome", "Ana"}, {"email", "ana.exemplo.ao"}}, "O email não parece certo."},
        {{{"nome", "Ana"}, {"email", "ana @exemplo.ao"}}, "O email não parece certo."},
        {{{"nome", "Ana"}, {"telefone", repetir("9", 30)}}, nullptr},
        {{{"nome", "Ana"}, {"telefone", repetir("9", 31)}}, "O telefone é demasiado comprido."},
        {{{"nome", "Ana"}, {"foto", "data:image/gif;base64,R0lG"}},
         "A fotografia deve ser JPEG, PNG ou WebP e pequena (até 300 KB)."},
        {{{"nome", "Ana"}, {"foto", "DATA:IMAGE/JPEG;BASE64,AAAA"}},
         "A fotografia deve ser JPEG, PNG ou WebP e pequena (até 300 KB)."},
        {{{"nome", "Ana"}, {"foto", "data:image/jpeg;base64," + repetir("A", 400000 - 23)}}, nullptr},
        {{{"nome", "Ana"}, {"foto", "data:image/jpeg;base64," + repetir("A", 400001 - 23)}},
         "A fotografia deve ser JPEG, PNG ou WebP e pequena (até 300 KB)."},
    };
    for (const auto& c : casos) {
        // The printed parameters are cut to 80 because a photograph case would otherwise fill the
        // output with 400000 characters.
        if (c.erro)
            EXPECT_EQ(teste::erro_de(e(), "auth.guardarPerfil", c.params), c.erro)
                << c.params.dump().substr(0, 80);
        else
            EXPECT_NO_THROW(teste::chamar(e(), "auth.guardarPerfil", c.params))
                << c.params.dump().substr(0, 80);
    }
    // null is not an absent e-mail.
    EXPECT_NE(teste::erro_de(e(), "auth.guardarPerfil", {{"nome", "Ana"}, {"email", nullptr}}), "");
}

TEST_F(PerfilProprio, GuardarELerOPerfil) {
    json s = teste::chamar(e(), "auth.guardarPerfil",
                           {{"nome", " Ana Maria "},
                            {"email", " ana@exemplo.ao "},
                            {"telefone", "923"},
                            {"foto", "data:image/png;base64,iVBO"}});
    EXPECT_EQ(s["nome"], "Ana Maria");
    // The live session takes the new name at once, without another sign-in.
    EXPECT_EQ(sessao_opcional(e())->nome, "Ana Maria");
    // The whole object is compared, so a field added to the answer fails here too.
    EXPECT_EQ(teste::chamar(e(), "auth.perfil"), json({{"nome", "Ana Maria"},
                                                       {"login", "ana"},
                                                       {"email", "ana@exemplo.ao"},
                                                       {"telefone", "923"},
                                                       {"foto", "data:image/png;base64,iVBO"},
                                                       {"perfil", "CAIXA"}}));
    // Contacts and photograph changed as well, but a change of name takes over the detail text.
    EXPECT_EQ(acessos().back()["detalhe"], "nome: «ana» → «Ana Maria»");

    // Without a photograph it stays; the empty text removes it; empty contacts are stored as NULL.
    teste::chamar(e(), "auth.guardarPerfil", {{"nome", "Ana Maria"}});
    EXPECT_EQ(acessos().back()["detalhe"], "contactos ou fotografia");
    json p = teste::chamar(e(), "auth.perfil");
    // Stored as NULL yet read back as empty text, whereas a removed photograph is read back as
    // null.
    EXPECT_EQ(p["email"], "");
    EXPECT_EQ(p["foto"], "data:image/png;base64,iVBO");
    EXPECT_TRUE(coluna("email")["v"].is_null());
    teste::chamar(e(), "auth.guardarPerfil", {{"nome", "Ana Maria"}, {"foto", ""}});
    EXPECT_TRUE(teste::chamar(e(), "auth.perfil")["foto"].is_null());
}
