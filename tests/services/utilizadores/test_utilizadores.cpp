// User administration through the method layer: saving users, the list, unlocking and temporary passwords.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "services/auth/senhas.hpp"
#include "services/utilizadores/apoio_utilizadores.hpp"
#include "services/utilizadores/utilizadores.hpp"

using namespace vormali;
using teste::Aparelho;

namespace {

const std::string kLimite = "O limite de desconto tem de estar entre 0 e 100 %.";

// Each test gets its own installation with one administrator logged in. He is inserted directly
// and not through the method, so he leaves no UTILIZADOR audit row and the tests can count from
// zero.
class Utilizadores : public ::testing::Test {
  protected:
    void SetUp() override {
        admin = teste::criar_utilizador(e(), {.login = "admin", .perfil = "ADMIN"});
        teste::entrar(e(), teste::sessao_de(e(), admin));
    }
    Estado& e() { return inst.estado(); }
    // The id must exist: the optional row is dereferenced unchecked.
    json linha(int64_t id) { return *e().pool->linha("SELECT * FROM utilizadores WHERE id = ?", id); }
    // Saves through the method and returns the id, for a change as well as for a new user. A
    // refusal throws and fails the test, so expected refusals go through erro().
    int64_t guardar(json p) { return teste::chamar(e(), "utilizadores.guardar", p)["id"].get<int64_t>(); }
    std::string erro(json p) { return teste::erro_de(e(), "utilizadores.guardar", p); }
    // A complete, valid request, so that a test can break or add one field at a time with com().
    json base(std::string login, std::string perfil = "CAIXA") {
        return {{"nome", login}, {"login", login}, {"perfil", perfil}, {"senha", "senha-boa"}};
    }
    // Works on a copy, so the base request can be reused. Keys in mais replace those of p as a
    // whole: com(base("ana"), {{"senha", nullptr}}) keeps the name and profile but sends no
    // password.
    json com(json p, const json& mais) {
        p.update(mais);
        return p;
    }
    int64_t contar(const char* sql) { return *e().pool->valor<int64_t>(sql); }

    teste::Instalacao inst;
    int64_t admin = 0;
};

}  // namespace

TEST_F(Utilizadores, CriarEAlterar) {
    EXPECT_EQ(erro({{"nome", "Ana"}, {"login", "ana"}, {"perfil", "CAIXA"}}),
              "A senha deve ter pelo menos 6 caracteres.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM utilizadores"), 1);

    // The login and name are sent with blanks around them and are stored trimmed; 100 is the
    // highest discount limit accepted.
    int64_t ana =
        guardar(com(base("ana"), {{"login", "  ana  "}, {"nome", " Ana "}, {"limite_desconto", 100}}));
    json l = linha(ana);
    EXPECT_EQ(l["login"], "ana");
    EXPECT_EQ(l["nome"], "Ana");
    // Not asked for in the request: a user created with a password has to change it unless the
    // caller says otherwise.
    EXPECT_EQ(l["mudar_senha"], 1);
    EXPECT_EQ(l["limite_desconto"], 100.0);
    // No list in the request is stored as NULL, meaning that the profile's permissions apply.
    EXPECT_TRUE(l["permissoes"].is_null());
    EXPECT_TRUE(verificar_senha("senha-boa", l["senha_hash"].get<std::string>()));
    EXPECT_EQ(e().pool->valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'UTILIZADOR'"),
              "Criado ana (CAIXA)");

    // Logins are compared without regard to case, so ANA collides with ana.
    EXPECT_EQ(erro(base("ANA")), "Já existe um utilizador com este nome de acesso.");

    // A change replaces the record as a whole; an empty password keeps it, mudar_senha only when given.
    guardar({{"id", ana},
             {"nome", "Ana"},
             {"login", "ana"},
             {"perfil", "CAIXA"},
             {"senha", ""},
             {"permissoes", json::array()},
             {"limite_desconto", 7.5},
             {"mudar_senha", false}});
    l = linha(ana);
    // An empty list is an own list that grants nothing and is stored as such, not as NULL.
    EXPECT_EQ(l["permissoes"], "[]");
    EXPECT_EQ(l["limite_desconto"], 7.5);
    EXPECT_EQ(l["mudar_senha"], 0);
    EXPECT_TRUE(verificar_senha("senha-boa", l["senha_hash"].get<std::string>()));
    // Leaving fields out resets them: the own list goes back to NULL, and a new password without
    // mudar_senha sets the flag again.
    guardar({{"id", ana}, {"nome", "Ana"}, {"login", "ana"}, {"perfil", "CAIXA"}, {"senha", "outra-senha"}});
    l = linha(ana);
    EXPECT_EQ(l["mudar_senha"], 1);
    EXPECT_TRUE(l["permissoes"].is_null());

    // Each case spoils a valid request. Profile and permission names are matched with their case,
    // so "admin" and "Clientes" are refused, and an administrator's store is first checked for
    // existence and then refused for being set.
    struct Caso {
        json params;
        std::string erro;
    } casos[] = {
        {com(base("x"), {{"perfil", "admin"}}), "Perfil inválido."},
        {com(base("x"), {{"nome", "  "}}), "Nome e utilizador são obrigatórios."},
        {com(base("x"), {{"permissoes", {"clientes", "Clientes"}}}), "Permissão desconhecida: Clientes"},
        {com(base("x"), {{"armazem_id", 99}}), "Loja (armazém) inválida."},
        {com(base("x", "ADMIN"), {{"armazem_id", 99}}), "Loja (armazém) inválida."},
        {com(base("x", "ADMIN"), {{"armazem_id", 1}}),
         "Um administrador vê todas as lojas: deixe a loja vazia."},
        {com(base("x"), {{"senha", "aaaaaaa"}}), "Escolha uma senha menos previsível."},
        {com(base("x"), {{"id", 999}}), "Registo não encontrado."},
        // A discount limit outside the percentages is refused, not cut to 100 or to 0 ("no limit").
        {com(base("x"), {{"limite_desconto", 150}}), kLimite},
        {com(base("x"), {{"limite_desconto", 100.01}}), kLimite},
        {com(base("x"), {{"limite_desconto", -5}}), kLimite},
        {com(base("ana"), {{"id", ana}, {"limite_desconto", 1e300}}), kLimite},
    };
    // Counted before the loop, so the check after it shows that refused saves write no audit row.
    int64_t auditoria = contar("SELECT COUNT(*) FROM auditoria WHERE acao = 'UTILIZADOR'");
    for (const auto& c : casos)
        EXPECT_EQ(erro(c.params), c.erro) << c.params.dump();
    // The administrator and ana: none of the refused requests created a user.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM utilizadores"), 2);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria WHERE acao = 'UTILIZADOR'"), auditoria);
    // ativo has to be a boolean; the number 1 is refused. The check does not fix the message.
    EXPECT_NE(erro({{"nome", "x"}, {"login", "x"}, {"perfil", "CAIXA"}, {"ativo", 1}}), "");

    EXPECT_EQ(linha(guardar(com(base("loja"), {{"armazem_id", 1}})))["armazem_id"], 1);
}

TEST_F(Utilizadores, Pins) {
    int64_t ana = guardar(com(base("ana"), {{"pin", " 1234 "}}));
    EXPECT_TRUE(verificar_senha("1234", linha(ana)["pin_hash"].get<std::string>()));
    // Too short at 3, too long at 9, a letter among the digits, and full-width digits, which look
    // like four digits but are not ASCII ones.
    for (const char* mau : {"123", "123456789", "12a4", "１２３４"})
        EXPECT_EQ(erro(com(base("x"), {{"pin", mau}})), "O PIN deve ter entre 4 e 8 dígitos.") << mau;
    // The PINs are stored as hashes, yet a PIN in use by another active user is still recognised.
    EXPECT_EQ(erro(com(base("x"), {{"pin", "1234"}})),
              "Este PIN já é usado por outro utilizador. Escolha outro.");

    // A null password keeps the stored one, so this request can be saved repeatedly with one field
    // changed. It has no ativo, which counts as active.
    json ana_p = com(base("ana"), {{"id", ana}, {"senha", nullptr}});
    guardar(com(ana_p, {{"pin", "1234"}}));  // his own PIN again
    guardar(com(ana_p, {{"pin", "  "}}));    // blank keeps it
    EXPECT_FALSE(linha(ana)["pin_hash"].is_null());

    // A failure inside the save leaves everything as it was, the PIN included.
    EXPECT_EQ(erro(com(ana_p, {{"pin", "5678"}, {"senha", "curta"}})),
              "A senha deve ter pelo menos 6 caracteres.");
    // The new PIN 5678 was valid, but the password "curta" has 5 characters and the minimum is 6,
    // so the PIN was not stored either.
    EXPECT_TRUE(verificar_senha("1234", linha(ana)["pin_hash"].get<std::string>()));

    // A deactivated user's PIN is not compared; re-activating him needs a new PIN, which is compared.
    guardar(com(ana_p, {{"ativo", false}}));
    // Rui can take 1234 while ana is inactive, which is why her old PIN cannot simply come back
    // with her.
    int64_t rui = guardar(com(base("rui"), {{"pin", "1234"}}));
    // Saving without ativo asks for re-activation. Comparing rfind from position 0 with 0 tests
    // that the message begins with this text.
    EXPECT_EQ(erro(ana_p).rfind("Para reactivar este utilizador indique-lhe um PIN novo", 0), 0u);
    EXPECT_EQ(linha(ana)["ativo"], 0);
    EXPECT_EQ(erro(com(ana_p, {{"pin", "1234"}})),
              "Este PIN já é usado por outro utilizador. Escolha outro.");
    guardar(com(ana_p, {{"pin", "4321"}}));
    EXPECT_EQ(linha(ana)["ativo"], 1);

    // A dash removes the PIN, unlike a blank, which keeps it.
    guardar(com(base("rui"), {{"id", rui}, {"pin", "-"}}));
    EXPECT_TRUE(linha(rui)["pin_hash"].is_null());
}

// At least one active administrator has to remain, whether access would be lost by a change of
// profile or by deactivation.
TEST_F(Utilizadores, UltimoAdministrador) {
    json admin_p = com(base("admin", "ADMIN"), {{"id", admin}, {"senha", nullptr}});
    const std::string unico =
        "Este é o único administrador activo: crie ou active outro antes de lhe retirar o acesso.";
    EXPECT_EQ(erro(com(admin_p, {{"perfil", "GESTOR"}})), unico);
    EXPECT_EQ(erro(com(admin_p, {{"ativo", false}})), unico);

    // An inactive second administrator does not count until he is re-activated.
    int64_t outro = guardar(com(base("outro", "ADMIN"), {{"ativo", false}, {"mudar_senha", false}}));
    // There are two administrators now, but the second is inactive, so the first is still the only
    // one that counts.
    EXPECT_EQ(erro(com(admin_p, {{"ativo", false}})), unico);
    // Without ativo the save re-activates him, and from here the first administrator can give up
    // his profile.
    guardar(com(base("outro", "ADMIN"), {{"id", outro}, {"senha", nullptr}}));
    guardar(com(admin_p, {{"perfil", "GESTOR"}}));
    // His profile changed: his own session ended with the others.
    EXPECT_FALSE(sessao_opcional(e()));
    // The save above ended the session, so someone has to be logged in again. The second
    // administrator is now the only one and meets the same refusal.
    teste::entrar(e(), teste::sessao_de(e(), outro));
    EXPECT_EQ(erro(com(base("outro", "ADMIN"), {{"id", outro}, {"ativo", false}})), unico);
}

// Sessions carry rights copied from the user's row at login, so a change of those rights has to
// end them; other changes leave them alone.
TEST_F(Utilizadores, AlterarDireitosTerminaAsSessoes) {
    int64_t ana = guardar(base("ana"));
    json ana_p = com(base("ana"), {{"id", ana}, {"senha", nullptr}});
    Aparelho a("token-ana");
    // Builds the session anew from the current row, because each case below ends the previous one.
    auto ligar = [&] { a.entrar(e(), teste::sessao_de(e(), ana)); };

    ligar();
    // A new name and discount limit do not end the session.
    guardar(com(ana_p, {{"nome", "Ana Maria"}, {"limite_desconto", 5}}));
    EXPECT_TRUE(a.sessao());

    struct Caso {
        const char* o_que;
        json mudanca;
    } casos[] = {
        {"perfil", {{"perfil", "GESTOR"}}},
        {"permissões", {{"permissoes", {"clientes"}}}},
        {"loja", {{"armazem_id", 1}}},
        {"desactivação", {{"ativo", false}}},
    };
    for (const auto& c : casos) {
        ligar();
        guardar(com(ana_p, c.mudanca));
        EXPECT_FALSE(a.sessao()) << c.o_que;
        // Saving the plain request restores profile, permissions, store and active state, so that
        // the next case changes one thing only. Ana has no PIN, so re-activating her needs no new
        // one.
        guardar(ana_p);
    }
}

TEST_F(Utilizadores, Lista) {
    int64_t ana = guardar(com(base("ana"), {{"pin", "1234"}, {"permissoes", {"clientes"}}}));
    int64_t zeca = guardar(base("Zeca"));
    // States that saving would not produce are written directly: a lock that has already run out
    // and a profile that does not exist.
    e().pool->executar(
        "UPDATE utilizadores SET bloqueado_ate = '2000-01-01T00:00:00', tentativas = 2, totp_segredo = '', "
        "perfil = 'SEM_PERFIL', foto = 'data:image/png;base64,AA' WHERE id = ?",
        zeca);
    e().pool->executar(
        "UPDATE utilizadores SET bloqueado_ate = '2999-01-01T00:00:00', id_origem = 'X1' WHERE id = ?", ana);
    json l = teste::chamar(e(), "utilizadores.listar");
    ASSERT_EQ(l.size(), 3u);
    // Portuguese order: a capital letter among its own.
    EXPECT_EQ(l[0]["login"], "admin");
    EXPECT_EQ(l[1]["login"], "ana");
    // In plain byte order Zeca would come first, since capital letters sort before small ones.
    EXPECT_EQ(l[2]["login"], "Zeca");
    // He has no own list, so these are the permissions his profile gives; the number has to follow
    // any change to that set.
    EXPECT_EQ(l[0]["permissoes"].size(), 50u);
    EXPECT_EQ(l[0]["permissoes_proprias"], false);

    const json& z = l[2];
    // The lock date lies in the past, so the list shows no lock although the column still holds
    // it; the count of attempts is shown as stored.
    EXPECT_TRUE(z["bloqueado_ate"].is_null());
    EXPECT_EQ(z["tentativas"], 2);
    EXPECT_EQ(z["dois_passos"], false);
    // An unknown profile leaves the description null and keeps the user in the list.
    EXPECT_TRUE(z["perfil_descricao"].is_null());
    EXPECT_EQ(z["foto"], "data:image/png;base64,AA");
    EXPECT_EQ(z["ativo"], 1);

    const json& a = l[1];
    EXPECT_EQ(a["bloqueado_ate"], "2999-01-01T00:00:00");
    EXPECT_EQ(a["tem_pin"], true);
    // An own list takes the place of the profile's permissions and is not added to them.
    EXPECT_EQ(a["permissoes"], json({"clientes"}));
    EXPECT_EQ(a["permissoes_proprias"], true);
    EXPECT_EQ(a["perfil_descricao"], "Caixa (POS)");
    // Derived from id_origem, which was filled in above.
    EXPECT_EQ(a["importado"], true);
    EXPECT_EQ(a["mudar_senha"], true);
    EXPECT_TRUE(a["armazem_id"].is_null());
    // The keys must be absent altogether; a null value would also fail.
    for (const char* segredo :
         {"senha_hash", "pin_hash", "totp_segredo", "email", "telefone", "senha_alterada_em"})
        EXPECT_FALSE(a.contains(segredo)) << segredo;
}

TEST_F(Utilizadores, DesbloquearERedefinirSenha) {
    int64_t ana = guardar(base("ana"));
    e().pool->executar(
        "UPDATE utilizadores SET tentativas = 3, bloqueado_ate = '2999-01-01T00:00:00' WHERE id = ?", ana);
    EXPECT_EQ(teste::erro_de(e(), "utilizadores.desbloquear", {{"id", 999}}), "Utilizador não encontrado.");
    EXPECT_TRUE(teste::chamar(e(), "utilizadores.desbloquear", {{"id", ana}}).is_null());
    EXPECT_EQ(linha(ana)["tentativas"], 0);
    EXPECT_TRUE(linha(ana)["bloqueado_ate"].is_null());
    // The access log names the administrator who was logged in, not the user unlocked.
    EXPECT_EQ(*e().pool->valor<std::string>("SELECT detalhe FROM acessos WHERE evento = 'DESBLOQUEIO'"),
              "por admin");

    // Generated: max(senha_min, 8) characters of the alphabet.
    e().pool->executar(
        "UPDATE utilizadores SET tentativas = 3, bloqueado_ate = '2999-01-01T00:00:00' WHERE id = ?", ana);
    // Gives the reset one open session of ana's to end, which is the 1 in the log text below.
    Aparelho a("token-ana");
    a.entrar(e(), teste::sessao_de(e(), ana));
    // A password of blanks counts as none given, so one is generated and returned in the reply.
    json r = teste::chamar(e(), "utilizadores.redefinirSenha", {{"id", ana}, {"senha", "   "}});
    std::string senha = r["senha"];
    EXPECT_EQ(r["login"], "ana");
    // The minimum is 6 here, so max(6, 8) gives 8; with the minimum raised to 10 further down,
    // max(10, 8) gives 10.
    EXPECT_EQ(senha.size(), 8u);
    EXPECT_EQ(senha.find_first_not_of(kAlfabetoSenhaProvisoria), std::string::npos);
    json l = linha(ana);
    EXPECT_TRUE(verificar_senha(senha, l["senha_hash"].get<std::string>()));
    EXPECT_EQ(l["mudar_senha"], 1);
    // A reset also lifts the lock, so the user can log in with the new password at once.
    EXPECT_EQ(l["tentativas"], 0);
    EXPECT_TRUE(l["bloqueado_ate"].is_null());
    EXPECT_FALSE(a.sessao());
    EXPECT_EQ(*e().pool->valor<std::string>("SELECT detalhe FROM acessos WHERE evento = 'SENHA_REDEFINIDA'"),
              "por admin; 1 sessão(ões) terminada(s)");

    e().pool->executar("UPDATE config SET valor = '10' WHERE chave = 'seguranca.senha_min'");
    EXPECT_EQ(
        teste::chamar(e(), "utilizadores.redefinirSenha", {{"id", ana}})["senha"].get<std::string>().size(),
        10u);
    EXPECT_EQ(teste::erro_de(e(), "utilizadores.redefinirSenha", {{"id", ana}, {"senha", "curta"}}),
              "A senha deve ter pelo menos 10 caracteres.");
    // A chosen password is trimmed before use; the 11 characters left satisfy the minimum of 10.
    EXPECT_EQ(teste::chamar(e(), "utilizadores.redefinirSenha",
                            {{"id", ana}, {"senha", "  escolhida-1  "}})["senha"],
              "escolhida-1");
    // The password is checked before the user is looked up, so an unknown id with a short password
    // reports the password. Without one, the unknown user is reported.
    EXPECT_EQ(teste::erro_de(e(), "utilizadores.redefinirSenha", {{"id", 999}, {"senha", "curta"}}),
              "A senha deve ter pelo menos 10 caracteres.");
    EXPECT_EQ(teste::erro_de(e(), "utilizadores.redefinirSenha", {{"id", 999}}),
              "Utilizador não encontrado.");

    // The administrator resetting his own password keeps his own session.
    teste::chamar(e(), "utilizadores.redefinirSenha", {{"id", admin}});
    EXPECT_TRUE(sessao_opcional(e()));
}

TEST(SenhaProvisoria, AlfabetoSemCaracteresAmbiguos) {
    // 55 is the 62 ASCII letters and digits less the seven characters that the search below
    // excludes.
    EXPECT_EQ(kAlfabetoSenhaProvisoria.size(), 55u);
    // With 5000 draws from 55 characters each would turn up about 90 times if drawn evenly, so a
    // stray character is very unlikely to be missed.
    std::string muitas = gerar_senha_provisoria(5000);
    EXPECT_EQ(muitas.size(), 5000u);
    EXPECT_EQ(muitas.find_first_of("IOilo01"), std::string::npos);
    EXPECT_EQ(muitas.find_first_not_of(kAlfabetoSenhaProvisoria), std::string::npos);
}
