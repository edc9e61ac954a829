// Restore: preparing it (who may, plain and encrypted files, the check, the hand-over file and its audit
// row) and the next start that applies it, over two runs of the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/erros.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/papel_rede.hpp"
#include "core/segredos.hpp"
#include "services/auth/senhas.hpp"
#include "services/sistema/copias.hpp"
#include "shell/arranque.hpp"

using namespace vormali;
using teste::pedido;
using testing::ElementsAre;

namespace {

namespace fs = std::filesystem;

// An installation signed in as administrator, with a good plain copy of its database in `copia`.
struct Restauro : testing::Test {
    teste::Instalacao inst;
    teste::PastaTemporaria fora;
    fs::path copia;

    void SetUp() override {
        teste::entrar(inst.estado(), teste::sessao_administrador());
        copia = fora / "minha copia.db";
        copiar_base(inst.pool(), copia);
    }
    Estado& e() { return inst.estado(); }
    std::string entrega() { return teste::ler_ficheiro(inst.pasta() / "restaurar.json"); }
    // The pending copy the hand-over names.
    fs::path pendente() { return json::parse(entrega())["ficheiro"].get<std::string>(); }
    // The pending copies in "copias".
    std::vector<std::string> pendentes() { return teste::pendentes(inst.pasta()); }
    std::vector<std::string> pedidos_auditados() {
        auto c = inst.pool().obter();
        return teste::linhas_texto(
            *c, "SELECT utilizador_id, detalhe FROM auditoria WHERE acao = 'RESTAURO_PEDIDO'");
    }
};

}  // namespace

TEST_F(Restauro, PedidoBemFeitoDeixaAEntregaEOSeuRegisto) {
    json r = teste::chamar(e(), "sistema.restaurar", {{"ficheiro", "  " + copia.string() + " "}});
    EXPECT_EQ(r["reiniciar"], true);
    const std::string antes = r["copia_da_base_atual"].get<std::string>();
    EXPECT_THAT(fs::path(antes).filename().string(),
                testing::MatchesRegex("vormali-antes-do-restauro-[0-9]{8}-[0-9]{6}\\.db"));
    EXPECT_EQ(fs::path(antes).parent_path(), inst.pasta() / "copias");
    EXPECT_FALSE(fs::exists(antes));  // made by the next start, just before the replacement

    json j = json::parse(entrega());
    EXPECT_EQ(fs::path(j["ficheiro"].get<std::string>()).parent_path(), inst.pasta() / "copias");
    EXPECT_THAT(fs::path(j["ficheiro"].get<std::string>()).filename().string(),
                testing::MatchesRegex("restauro-pendente-[0-9]{8}-[0-9]{6}\\.db"));
    EXPECT_EQ(j["origem"], copia.string());
    EXPECT_EQ(j["copia_da_base_atual"], antes);
    EXPECT_EQ(j["pedido_em"].get<std::string>().size(), 19u);
    EXPECT_EQ(teste::ler_ficheiro(pendente()), teste::ler_ficheiro(copia));
    EXPECT_THAT(pedidos_auditados(), ElementsAre("1|Restauro de " + copia.string() + " ao reiniciar"));
}

// A file that is no good backup is refused naming the file the shop chose (never the pending copy made of
// it), with the reason in Portuguese: a text file, a copy cut in half, a copy with a page written over.
// Nothing is handed over and no pending copy stays.
TEST_F(Restauro, FicheiroQueNaoServeNomeadoComARazao) {
    const std::string bytes = teste::ler_ficheiro(copia);
    const size_t pagina =
        (static_cast<size_t>(static_cast<uint8_t>(bytes[16])) << 8) | static_cast<uint8_t>(bytes[17]);
    ASSERT_GT(bytes.size(), 8 * pagina);
    std::string pagina_estragada = bytes;
    pagina_estragada.replace(3 * pagina, 16, std::string(16, '\x7f'));
    const struct {
        std::string nome;
        std::string conteudo;
        std::string razao;
    } casos[] = {
        {"notas da loja.txt", "Lista de compras: arroz, feijão, óleo.\n", "não é uma base de dados"},
        {"copia cortada.db", bytes.substr(0, bytes.size() / 2), "está incompleta ou danificada"},
        {"copia estragada.db", pagina_estragada, "está incompleta ou danificada"},
    };
    for (const auto& c : casos) {
        const fs::path escolhido = fora / c.nome;
        teste::escrever_ficheiro(escolhido, c.conteudo);
        EXPECT_EQ(teste::erro_de(e(), "sistema.restaurar", {{"ficheiro", escolhido.string()}}),
                  escolhido.string() + " não é uma cópia de segurança do Vormali (" + c.razao + ").")
            << c.nome;
    }
    EXPECT_FALSE(fs::exists(inst.pasta() / "restaurar.json"));
    EXPECT_THAT(pendentes(), testing::IsEmpty());
}

// Each request writes its own pending copy: one refused, or one whose record cannot be committed, leaves the
// request before it (answered "reiniciar") and its hand-over as they were; one that passes takes their place,
// and the earlier pending copies go.
TEST_F(Restauro, PedidosSeguidosNaoDesfazemOAnterior) {
    teste::chamar(e(), "sistema.restaurar", {{"ficheiro", copia.string()}});
    const std::string primeira = entrega();
    const fs::path primeira_pendente = pendente();

    teste::escrever_ficheiro(fora / "texto.db", "isto não é uma base de dados");
    EXPECT_EQ(
        teste::erro_de(e(), "sistema.restaurar", {{"ficheiro", (fora / "texto.db").string()}}),
        (fora / "texto.db").string() + " não é uma cópia de segurança do Vormali (não é uma base de dados).");
    EXPECT_EQ(entrega(), primeira);
    EXPECT_EQ(teste::ler_ficheiro(primeira_pendente), teste::ler_ficheiro(copia));
    EXPECT_THAT(pendentes(), ElementsAre(primeira_pendente.filename().string()));

    // The request's record fails at its COMMIT (a deferred foreign key nothing satisfies).
    inst.pool().obter()->executar_lote(
        "CREATE TABLE sabotagem_alvo (id INTEGER PRIMARY KEY);"
        "CREATE TABLE sabotagem (alvo INTEGER REFERENCES sabotagem_alvo (id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER sabotar_auditoria AFTER INSERT ON auditoria BEGIN INSERT INTO sabotagem VALUES (1); "
        "END;");
    EXPECT_THAT(teste::erro_de(e(), "sistema.restaurar", {{"ficheiro", copia.string()}}),
                testing::HasSubstr("FOREIGN KEY"));
    EXPECT_EQ(entrega(), primeira);
    EXPECT_THAT(pendentes(), ElementsAre(primeira_pendente.filename().string()));
    inst.pool().obter()->executar_lote("DROP TRIGGER sabotar_auditoria");

    teste::chamar(e(), "sistema.restaurar", {{"ficheiro", copia.string()}});
    EXPECT_NE(pendente(), primeira_pendente);
    EXPECT_THAT(pendentes(), ElementsAre(pendente().filename().string()));
    EXPECT_THAT(pedidos_auditados(), testing::SizeIs(2));
}

TEST_F(Restauro, QuemNaoPodeOuDeOndeNaoPode) {
    teste::entrar(e(), teste::sessao_teste({"sistema.backup"}));
    EXPECT_EQ(teste::erro_de(e(), "sistema.restaurar", {{"ficheiro", copia.string()}}),
              "Sem permissão para esta operação.");
    teste::entrar(e(), teste::sessao_administrador());

    const std::string longe =
        "O restauro faz-se na máquina que guarda a base de dados (o servidor), não num posto em rede.";
    {
        ContextoPedido ctx;
        ctx.sessao->sessao = teste::sessao_administrador();
        EscopoContexto escopo(ctx);
        EXPECT_EQ(teste::erro_de(e(), "sistema.restaurar", {{"ficheiro", copia.string()}}), longe);
    }
    Config cliente;
    cliente.modo = "cliente";
    cliente.servidor = "192.168.1.5";
    definir_config_rede(e(), cliente);
    EXPECT_EQ(teste::erro_de(e(), "sistema.restaurar", {{"ficheiro", copia.string()}}), longe);
    definir_config_rede(e(), Config{});

    inst.pool().executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000')");
    EXPECT_EQ(teste::erro_de(e(), "setup.restaurar", {{"ficheiro", copia.string()}}),
              "Este Vormali já está configurado: restaure em Configurações → Sistema.");
    EXPECT_EQ(teste::erro_de(e(), "sistema.restaurar", {{"ficheiro", (fora / "nada.db").string()}}),
              "Não encontro o ficheiro " + (fora / "nada.db").string() + ".");
    EXPECT_FALSE(fs::exists(inst.pasta() / "restaurar.json"));
    EXPECT_TRUE(pedidos_auditados().empty());
}

TEST_F(Restauro, CopiasCifradasESenhas) {
    const std::string claro = teste::ler_ficheiro(copia);
    const Bytes cifrada = cifrar_copia(claro, "segredo-das-copias");
    teste::escrever_ficheiro(fora / "c.qxc", como_texto(cifrada));
    Bytes mudada = cifrada;
    mudada[100] ^= 0x01;
    teste::escrever_ficheiro(fora / "mudada.qxc", como_texto(mudada));
    teste::escrever_ficheiro(fora / "curta.qxc", "QXCOPIA1" + std::string(32, 'x'));
    auto restaurar = [&](const std::string& nome, std::optional<std::string> senha) {
        json p = {{"ficheiro", (fora / nome).string()}};
        if (senha) p["senha"] = *senha;
        return teste::texto_erro([&] { teste::chamar(e(), "sistema.restaurar", p); });
    };

    EXPECT_EQ(restaurar("c.qxc", std::nullopt), "Esta cópia está cifrada: indique a senha.");
    EXPECT_EQ(restaurar("c.qxc", "   "), "Esta cópia está cifrada: indique a senha.");
    EXPECT_EQ(restaurar("c.qxc", "outra-senha"), "Senha errada (ou cópia danificada).");
    EXPECT_EQ(restaurar("mudada.qxc", "segredo-das-copias"), "Senha errada (ou cópia danificada).");
    EXPECT_EQ(restaurar("curta.qxc", "segredo-das-copias"), "O ficheiro não é uma cópia cifrada do Vormali.");
    EXPECT_FALSE(fs::exists(inst.pasta() / "restaurar.json"));

    EXPECT_EQ(restaurar("c.qxc", "  segredo-das-copias "), "");
    EXPECT_EQ(teste::ler_ficheiro(pendente()), claro);

    // No password given: the stored one.
    fs::remove(inst.pasta() / "restaurar.json");
    guardar_segredo(inst.pool(), "copias.senha", "segredo-das-copias");
    EXPECT_EQ(restaurar("c.qxc", std::nullopt), "");
    EXPECT_TRUE(fs::exists(inst.pasta() / "restaurar.json"));
}

// An encrypted copy of 5 GiB (a sparse file: nothing is written): it used to be read whole into memory, then
// deciphered into as much again. It is deciphered a piece at a time into the pending copy, which exists only
// once the tag holds; and the first bytes, deciphered alone, must begin a database of the file's size, so
// that neither a file of anything else nor a copy made to look longer than its database is read through.
TEST_F(Restauro, CopiaCifradaEnormeRecusadaSemALer) {
    constexpr uintmax_t k5GiB = uintmax_t{5} << 30;
    const std::string senha = "segredo-das-copias";
    const Bytes cifrada = cifrar_copia(teste::ler_ficheiro(copia), senha);
    // Only the frame: no database in it.
    teste::escrever_ficheiro(fora / "zeros.qxc", como_texto(cifrada).substr(0, 36));
    fs::resize_file(fora / "zeros.qxc", k5GiB + 52);
    // The true start of an encrypted copy, made 5 GiB long.
    teste::escrever_ficheiro(fora / "esticada.qxc", como_texto(cifrada).substr(0, 4096));
    fs::resize_file(fora / "esticada.qxc", k5GiB + 52);
    for (const char* nome : {"zeros.qxc", "esticada.qxc"}) {
        EXPECT_EQ(teste::erro_de(e(), "sistema.restaurar",
                                 {{"ficheiro", (fora / nome).string()}, {"senha", senha}}),
                  "Senha errada (ou cópia danificada).")
            << nome;
        EXPECT_THAT(teste::nomes_na_pasta(inst.pasta() / "copias"), testing::IsEmpty()) << nome;
    }
    EXPECT_FALSE(fs::exists(inst.pasta() / "restaurar.json"));
}

TEST_F(Restauro, FicheiroQueNaoEUmaCopiaNaoDeixaNada) {
    {
        teste::LigacaoAvulsa c(fora / "outro programa.db");
        c->executar_lote("CREATE TABLE notas (texto TEXT); INSERT INTO notas VALUES ('x')");
    }
    EXPECT_EQ(teste::erro_de(e(), "sistema.restaurar", {{"ficheiro", (fora / "outro programa.db").string()}}),
              "O ficheiro não é uma cópia de segurança do Vormali.");
    EXPECT_THAT(pendentes(), testing::IsEmpty());

    {
        teste::LigacaoAvulsa c(copia);
        c->executar(
            "INSERT INTO registo_migracoes (version, description, success, checksum, execution_time) "
            "VALUES ((SELECT MAX(version) + 1 FROM registo_migracoes), 'futura', 1, x'00', 0)");
    }
    EXPECT_EQ(
        teste::erro_de(e(), "sistema.restaurar", {{"ficheiro", copia.string()}}),
        "A cópia é de uma versão mais recente do Vormali. Actualize este Vormali antes de a restaurar.");
    EXPECT_FALSE(fs::exists(inst.pasta() / "restaurar.json"));
    EXPECT_THAT(pendentes(), testing::IsEmpty());
}

TEST_F(Restauro, InstalacaoNovaEBaseDanificada) {
    teste::sair(e());
    json r = teste::chamar(e(), "setup.restaurar", {{"ficheiro", copia.string()}});
    EXPECT_EQ(r, json({{"reiniciar", true}, {"copia_da_base_atual", nullptr}}));
    EXPECT_FALSE(json::parse(entrega()).contains("copia_da_base_atual"));
    EXPECT_TRUE(pedidos_auditados().empty());

    // A database that takes no writes can still be restored, without the row.
    fs::remove(inst.pasta() / "restaurar.json");
    teste::entrar(e(), teste::sessao_administrador());
    inst.pool().marcar_danificada();
    r = teste::chamar(e(), "sistema.restaurar", {{"ficheiro", copia.string()}});
    EXPECT_TRUE(r["copia_da_base_atual"].is_string());
    EXPECT_TRUE(fs::exists(inst.pasta() / "restaurar.json"));
    EXPECT_TRUE(pedidos_auditados().empty());
}

// Two runs of the program: the restore asked for in the first is applied by the second start.
TEST(RestauroConsola, ArtigoCriadoDepoisDoPedidoSoFicaNaCopiaDeSeguranca) {
    teste::PastaTemporaria p;
    const auto dados = p / "dados";
    const std::string senha = "Adm1n!Forte2026";
    {
        auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
        e->pool->executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000')");
        e->pool->executar(
            "INSERT INTO utilizadores (nome, login, senha_hash, perfil) VALUES ('Admin', 'admin', ?, "
            "'ADMIN')",
            hash_senha(senha));
        encerrar(*e);
    }
    auto r =
        teste::chamadas_consola(dados, {teste::pedido_login("admin", senha), pedido("sistema.copiaAgora")});
    ASSERT_TRUE(r[1].contains("ok")) << r[1].dump();
    const std::string copia = r[1]["ok"]["ficheiro"];
    r = teste::chamadas_consola(
        dados, {teste::pedido_login("admin", senha), pedido("sistema.restaurar", {{"ficheiro", copia}})});
    ASSERT_TRUE(r[1].contains("ok")) << r[1].dump();
    const std::string antes = r[1]["ok"]["copia_da_base_atual"];
    {
        // After the request, before the restart.
        teste::LigacaoAvulsa c(dados / "sardup.db");
        c->executar(
            "INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('DEPOIS', 'Depois', 1)");
    }

    auto s =
        teste::correr_vormali({"--consola", "--dados", dados.string()}, pedido("sistema.info").dump() + "\n");
    EXPECT_EQ(s.codigo_saida, 0);
    EXPECT_THAT(s.erros, testing::HasSubstr("Cópia de segurança restaurada: " + copia + "\n"));
    EXPECT_EQ(teste::consultar_copia_da_base(dados, p / "base",
                                             "SELECT COUNT(*) FROM artigos WHERE referencia "
                                             "= 'DEPOIS'"),
              std::vector<std::string>{"0"});
    {
        teste::LigacaoAvulsa c(antes);
        EXPECT_EQ(*c->valor<int64_t>("SELECT COUNT(*) FROM artigos WHERE referencia = 'DEPOIS'"), 1);
    }
    EXPECT_FALSE(fs::exists(dados / "restaurar.json"));
    EXPECT_THAT(teste::pendentes(dados), testing::IsEmpty());
}

// The restore of the first-run setup asks for no session and keeps no copy of the database it replaces: it is
// refused on a database that holds a company, a user or a document.
TEST(RestauroInicial, SoNumaBaseSemEmpresaUtilizadoresNemDocumentos) {
    struct Caso {
        std::string nome;
        std::function<void(teste::Instalacao&)> preencher;
    };
    const std::vector<Caso> casos = {
        {"empresa",
         [](teste::Instalacao& i) {
             i.pool().executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000')");
         }},
        {"utilizador",
         [](teste::Instalacao& i) {
             i.pool().executar(
                 "INSERT INTO utilizadores (nome, login, senha_hash, perfil) VALUES ('Rui', 'rui', ?, "
                 "'CAIXA')",
                 hash_senha("Segredo-1"));
         }},
        {"documento",
         [](teste::Instalacao& i) {
             teste::inserir_documento(i.pool(), {.entidade_id = std::nullopt});
             teste::LigacaoAvulsa c(i.pasta() / "sardup.db");
             c->executar_lote("PRAGMA foreign_keys = OFF; DELETE FROM utilizadores");
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        teste::Instalacao i;
        teste::PastaTemporaria fora;
        copiar_base(i.pool(), fora / "vazia.db");
        caso.preencher(i);
        EXPECT_EQ(teste::erro_de(i.estado(), "setup.restaurar", {{"ficheiro", (fora / "vazia.db").string()}}),
                  "Este Vormali já está configurado: restaure em Configurações → Sistema.");
        EXPECT_FALSE(fs::exists(i.pasta() / "restaurar.json"));
        EXPECT_THAT(teste::pendentes(i.pasta()), testing::IsEmpty());
    }
}

// A backup of an installation never set up is what a new installation holds, plus what its starts wrote of
// themselves (the seal's bookmark): it is taken, and the next start puts it in place. One more row of
// anything (here a setting) and it is refused: it would be adopted by the setup that follows. Its starts make
// no backup of it (the oldest backup of every new shop was that installation, listed as checked, and
// restoring it sent the shop back to its setup).
TEST(RestauroInicial, CopiaDeUmaInstalacaoPorConfigurarSoComOQueEssaTem) {
    teste::PastaTemporaria p;
    const fs::path nova = p / "nova";
    for (int vez = 0; vez < 2; ++vez) {
        auto e = arrancar(OpcoesArranque{.pasta_dados = nova});
        if (vez == 1) {
            EXPECT_EQ(e->pool->valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE utilizador_id IS NULL"),
                      0);
            EXPECT_FALSE(fs::exists(nova / "copias"));
            copiar_base(*e->pool, p / "vazia.db");
        }
        encerrar(*e);
    }
    fs::copy_file(p / "vazia.db", p / "mais.db");
    {
        teste::LigacaoAvulsa c(p / "mais.db");
        c->executar("INSERT INTO config (chave, valor) VALUES ('email.servidor', 'smtp.exemplo.ao')");
    }

    const fs::path dados = p / "dados";
    {
        auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
        EXPECT_EQ(teste::erro_de(*e, "setup.restaurar", {{"ficheiro", (p / "mais.db").string()}}),
                  "A cópia não tem os dados da empresa.");
        EXPECT_FALSE(fs::exists(dados / "restaurar.json"));
        json r = teste::chamar(*e, "setup.restaurar", {{"ficheiro", (p / "vazia.db").string()}});
        EXPECT_EQ(r["reiniciar"], true);
        encerrar(*e);
    }
    testing::internal::CaptureStderr();
    auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
    const std::string erros = testing::internal::GetCapturedStderr();
    EXPECT_THAT(erros,
                testing::HasSubstr("Cópia de segurança restaurada: " + (p / "vazia.db").string() + "\n"));
    EXPECT_THAT(erros, testing::Not(testing::HasSubstr("não arrancou")));
    encerrar(*e);
}
