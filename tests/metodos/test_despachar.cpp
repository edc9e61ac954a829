// The dispatcher through the whole method layer: lock checks and exempt names, unknown names, prefix routes,
// reading errors and auth.sessao; and the console entrance going through the same layer.
#include <gtest/gtest.h>

#include <set>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "metodos/despachar.hpp"
#include "metodos/tabela.hpp"

using namespace vormali;

namespace {

// Compared by equality with the dispatcher's refusal, so a change of one accent or full stop in
// the text breaks these tests.
const std::string kBloqueada = "A sessão está bloqueada. Introduza a sua senha ou PIN para continuar.";
const std::string kMudarSenha = "Mude a sua senha provisória antes de continuar.";

}  // namespace

// No session is entered here, so an unknown name is reported ahead of any session error. The name
// comes back untouched: matching is case-sensitive, nothing is trimmed, and an empty name leaves
// the message ending after the colon and space.
TEST(Despachar, NomesDesconhecidosComoEnviados) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    // The last five names start with a routed prefix. A prefix match alone is not enough: an
    // unknown remainder, or none as in "tv.", must give the same message as a name with no route.
    for (std::string nome : {"x.y", "", "Auditoria.verificar", " auditoria.verificar", "auditoria.verificar ",
                             "tv.", "avencas.nada", "fotos.", "modo.obterX", "escola.x"})
        EXPECT_EQ(teste::erro_de(e, nome), "Método desconhecido: " + nome);
}

// Without a session the dispatcher lets the call through, and the refusal comes from the method
// itself. auth.sessao is the exception, answering null instead of an error.
TEST(Despachar, SemSessaoPassaEOCorpoRecusa) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    EXPECT_EQ(teste::erro_de(e, "auditoria.verificar"), "Sessão inválida. Inicie sessão novamente.");
    EXPECT_TRUE(teste::chamar(e, "auth.sessao").is_null());
    teste::entrar(e, teste::sessao_teste({"vendas.emitir"}));
    EXPECT_EQ(teste::erro_de(e, "auditoria.opcoes"), "Sem permissão para esta operação.");
}

TEST(Despachar, VerificacoesDoBloqueio) {
    struct Caso {
        bool bloqueada;
        bool mudar_senha;
        std::string esperado;
    };
    // The third row fixes the precedence: with both flags set, the lock message wins over the
    // password change.
    const Caso casos[] = {{true, false, kBloqueada}, {false, true, kMudarSenha}, {true, true, kBloqueada}};
    for (const auto& c : casos) {
        // Each case gets a fresh installation, since the exempt calls at the end of the previous
        // pass may have changed the session.
        teste::Instalacao inst;
        auto& e = inst.estado();
        auto s = teste::sessao_administrador();
        s.bloqueada = c.bloqueada;
        s.mudar_senha = c.mudar_senha;
        teste::entrar(e, s);
        // Not exempt: refused before the name, the prefix route or the params are looked at.
        EXPECT_EQ(teste::erro_de(e, "auditoria.opcoes"), c.esperado);
        EXPECT_EQ(teste::erro_de(e, "nao.existe"), c.esperado);
        EXPECT_EQ(teste::erro_de(e, "tv.painel"), c.esperado);
        // Outside the lock, 5 gives an "invalid type" error for this method, so getting the lock
        // message shows that params were not read yet.
        EXPECT_EQ(teste::erro_de(e, "auditoria.historico", 5), c.esperado);
        // Exempt: auth.sessao answers with the session; other exempt names reach the table.
        json sessao = teste::chamar(e, "auth.sessao", 5);
        EXPECT_EQ(sessao["bloqueada"], c.bloqueada);
        EXPECT_EQ(sessao["mudar_senha"], c.mudar_senha);
        for (std::string nome : {"auth.login", "auth.logout", "auth.desbloquear", "auth.alterarSenha",
                                 "seguranca.politica", "setup.estado", "setup.inicializar", "setup.restaurar",
                                 "auth.loginPin", "auth.recuperarConcluir", "auth.recuperarVerificar"}) {
            // Success and failure both count here. With empty params many of these methods may
            // throw, and the only outcome ruled out is the lock refusal.
            try {
                teste::chamar(e, nome, json::object());
            } catch (const Erro& erro) {
                EXPECT_NE(erro.texto(), c.esperado) << nome;
            }
        }
    }
}

TEST(Despachar, AuthSessaoDevolveOsOnzeCampos) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    auto s = teste::sessao_teste({"sistema.auditoria"}, 4);
    s.perfil_descricao = "Administrador";
    s.armazem_id = 2;
    s.limite_desconto = 12.5;
    teste::entrar(e, s);
    json r = teste::chamar(e, "auth.sessao");
    // The whole object is compared, so a field added to or dropped from the reply fails the test.
    // The 4 passed to the helper returns as id, and 12.5 is exact in binary, so equality on it is
    // reliable.
    EXPECT_EQ(r, (json{{"id", 4},
                       {"nome", "Utilizador de teste"},
                       {"login", "teste"},
                       {"perfil", "ADMIN"},
                       {"permissoes", {"sistema.auditoria"}},
                       {"limite_desconto", 12.5},
                       {"nivel", 3},
                       {"mudar_senha", false},
                       {"bloqueada", false},
                       {"perfil_descricao", "Administrador"},
                       {"armazem_id", 2}}));
}

// The session is an administrator's, so neither permission nor lock errors can hide the reading
// errors. Missing fields are reported one at a time, entidade before registo_id.
TEST(Despachar, ParamsLidosPeloRegistoDoMetodo) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    teste::entrar(e, teste::sessao_administrador());
    const std::string p = "Parâmetros inválidos: ";
    EXPECT_EQ(teste::erro_de(e, "auditoria.historico"), p + "missing field `entidade`");
    EXPECT_EQ(teste::erro_de(e, "auditoria.historico", {{"entidade", "artigos"}}),
              p + "missing field `registo_id`");
    EXPECT_EQ(teste::erro_de(e, "auditoria.historico", 5),
              p + "invalid type: integer `5`, expected struct HistoricoIn");
    EXPECT_EQ(teste::erro_de(e, "auditoria.listar", {{"de", "2025-01-01"}}), p + "missing field `ate`");
    // An array fills the fields by position: entidade is "artigos" and registo_id is null. An
    // explicit null is accepted there, while leaving the key out of an object is an error.
    EXPECT_EQ(teste::chamar(e, "auditoria.historico", {"artigos", nullptr}), json::array());
    // A method without input takes any params.
    EXPECT_NO_THROW(teste::chamar(e, "auditoria.opcoes", 5));
    EXPECT_NO_THROW(teste::chamar(e, "auditoria.opcoes", "qualquer"));
}

TEST(Despachar, TabelaSemNomesRepetidosNemNomesDeFamilias) {
    const auto& t = tabela_metodos();
    EXPECT_TRUE(t.contains("auditoria.verificar"));
    EXPECT_FALSE(t.contains("auth.sessao"));
    for (const auto& [nome, corpo] : t) {
        EXPECT_NE(corpo, nullptr) << nome;
        // A table name under a routed prefix would have two possible handlers, so the two sets
        // must stay disjoint.
        for (const auto& r : rotas_prefixo())
            EXPECT_FALSE(nome.starts_with(r.prefixo)) << nome;
    }
    std::set<std::string_view> prefixos;
    for (const auto& r : rotas_prefixo())
        prefixos.insert(r.prefixo);
    // The trailing dot belongs to the prefix: it keeps "tv." from claiming a name such as "tvx.y".
    EXPECT_EQ(prefixos, (std::set<std::string_view>{"avencas.", "escola.", "fotos.", "modo.", "tv."}));
}

// One batch of seven requests gives seven replies in request order, each wrapped as "ok" or
// "erro". An error does not stop the requests after it.
TEST(Despachar, ConsolaPassaPelaCamadaInteira) {
    teste::PastaTemporaria pasta;
    auto r = teste::chamadas_consola(
        pasta.caminho(),
        {
            {{"method", "nao.existe"}},
            {{"method", "auditoria.historico"}, {"params", nullptr}},
            {{"method", "auditoria.historico"}, {"params", {"artigos"}}},
            {{"method", "auditoria.historico"}, {"params", {{"entidade", 5}, {"registo_id", 1}}}},
            {{"method", "auditoria.listar"},
             {"params", {{"de", ""}, {"ate", ""}, {"utilizador_id", 9223372036854775807ULL + 1}}}},
            {{"method", "auditoria.historico"}, {"params", {{"entidade", "a"}, {"registo_id", 1}}}},
            {{"method", "auth.sessao"}},
        });
    // Fatal on purpose, because the indexing below would read past the end of a shorter result.
    ASSERT_EQ(r.size(), 7u);
    const std::string p = "Parâmetros inválidos: ";
    EXPECT_EQ(r[0], (json{{"erro", "Método desconhecido: nao.existe"}}));
    // Null params read as an object with no fields, hence a missing field and not a wrong type.
    EXPECT_EQ(r[1], (json{{"erro", p + "missing field `entidade`"}}));
    EXPECT_EQ(r[2], (json{{"erro", p + "invalid length 1, expected struct HistoricoIn with 2 elements"}}));
    EXPECT_EQ(r[3], (json{{"erro", p + "invalid type: integer `5`, expected a string"}}));
    // The value sent is the largest i64 plus one, built as unsigned so the addition itself does
    // not overflow. It must be refused, not wrapped to a negative id.
    EXPECT_EQ(r[4], (json{{"erro", p + "invalid value: integer `9223372036854775808`, expected i64"}}));
    // These params are valid, so reading succeeds and the missing session surfaces. The four
    // replies before it show that reading errors come first.
    EXPECT_EQ(r[5], (json{{"erro", "Sessão inválida. Inicie sessão novamente."}}));
    EXPECT_EQ(r[6], (json{{"ok", nullptr}}));
}
