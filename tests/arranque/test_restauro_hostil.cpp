// Restores that must never lock the shop out. A copy is accepted only when its schema is exactly what this
// program's migrations build for the version it records and it holds its company (checked by
// "sistema.restaurar" and again by the start that applies it), and the database it replaces stays beside it
// until a start on it has completed with a sign-in possible by someone who may restore; otherwise it goes
// back in place. The hand-over stays until its restore is applied or refused, whenever that start is stopped.
// Each crafted copy goes through the real method, then (when the method refuses it) a hand-over that skips
// the method, and a real restart; the installation signs in after every case.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/migracoes.hpp"
#include "core/pasta_dados.hpp"
#include "services/auth/senhas.hpp"
#include "services/sistema/copias.hpp"
#include "shell/arranque.hpp"
#include "substitutos/ambiente.hpp"

using namespace vormali;
using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

const std::string kSenha = "Adm1n!Forte2026";

const std::string& hash_admin() {
    static const std::string h = hash_senha(kSenha);
    return h;
}

int64_t versao_mais_recente() {
    return migracoes_embutidas().back().versao;
}

// An installation with its company, its administrator and the article "ANTES", closed cleanly; and a good
// copy of it that also holds the article "NA_COPIA". Beside them, a copy of an installation never set up
// (what its first start left, its backup at opening included).
struct Base {
    teste::PastaTemporaria p;
    fs::path dados = p / "base";
    fs::path copia = p / "copia.db";
    fs::path vazia = p / "vazia.db";

    Base() {
        {
            auto nova = arrancar(OpcoesArranque{.pasta_dados = p / "nova"});
            copiar_base(*nova->pool, vazia);
            encerrar(*nova);
        }
        auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
        e->pool->executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000')");
        e->pool->executar(
            "INSERT INTO utilizadores (nome, login, senha_hash, perfil) VALUES ('Admin', 'admin', ?, "
            "'ADMIN')",
            hash_admin());
        e->pool->executar(
            "INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('ANTES', 'Antes', 1)");
        copiar_base(*e->pool, copia);
        encerrar(*e);
        teste::LigacaoAvulsa ligacao(copia);
        Conexao& c = *ligacao;
        c.executar(
            "INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('NA_COPIA', 'Cópia', 1)");
    }
};

Base& base() {
    static Base b;
    return b;
}

void entrar_como_admin(Estado& e) {
    json r = teste::chamar(e, "auth.login", {{"login", "admin"}, {"senha", kSenha}});
    ASSERT_EQ(r["login"], "admin");
}

// Whether the database holds the copy's article (the copy was restored) and the installation works: a
// sign-in through the method, a write, the migrations at their newest.
bool restaurada_e_utilizavel(Estado& e) {
    entrar_como_admin(e);
    static int escritas = 0;
    e.pool->executar("INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES (?, 'Depois', 1)",
                     "DEPOIS-" + std::to_string(++escritas));
    EXPECT_EQ(e.pool->valor<int64_t>("SELECT MAX(version) FROM registo_migracoes"), versao_mais_recente());
    EXPECT_EQ(e.pool->valor<int64_t>("SELECT COUNT(*) FROM artigos WHERE referencia = 'ANTES'"), 1);
    return e.pool->valor<int64_t>("SELECT COUNT(*) FROM artigos WHERE referencia = 'NA_COPIA'") == 1;
}

// A copy made by an older program: the schema of its first 40 migrations, a company, the administrator and
// both articles.
void copia_antiga(const fs::path& f) {
    fs::remove(f);
    const auto& s = migracoes_embutidas();
    auto pool = abrir_base_dados(f, std::span<const ScriptMigracao>(s.data(), 40));
    pool->executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000')");
    pool->executar(
        "INSERT INTO utilizadores (nome, login, senha_hash, perfil) VALUES ('Admin', 'admin', ?, 'ADMIN')",
        hash_admin());
    pool->executar(
        "INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('ANTES', 'Antes', 1), "
        "('NA_COPIA', 'Cópia', 1)");
    pool->fechar();
}

// The four tables the first check looks for, beside a migration record table copied from a real copy (every
// installation records the same checksums).
void quatro_tabelas(const fs::path& f) {
    fs::remove(f);
    teste::LigacaoAvulsa ligacao(f);
    Conexao& c = *ligacao;
    c.executar_lote("CREATE TABLE documentos (id); CREATE TABLE config (id); CREATE TABLE empresa (id)");
    c.executar("ATTACH ? AS real", base().copia.string());
    auto sql = c.valor<std::string>("SELECT sql FROM real.sqlite_master WHERE name = 'registo_migracoes'");
    c.executar_lote(*sql +
                    "; INSERT INTO main.registo_migracoes SELECT * FROM real.registo_migracoes; DETACH real");
}

// A start stopped (killed, a power cut) while it applies a hand-over: during the check of the copy, while it
// copies the current database aside, or while it writes the copy in the database's place.
enum class Paragem { Nenhuma, Verificacao, CopiaDaBaseAtual, Substituicao };

// The start that is stopped runs as a program of its own: this test binary again, running only
// FilhoParadoNaEntrega on the data folder these variables name.
constexpr const char* kVariavelDados = "VORMALI_TESTE_RESTAURO_DADOS";
constexpr const char* kVariavelParagem = "VORMALI_TESTE_RESTAURO_PARAGEM";

// Runs that start on the data folder and waits for its end: the signal that stopped it (0 when it ended on
// its own).
int parar_durante_a_entrega(const fs::path& dados, Paragem paragem) {
    // The child runs its one case whatever slice of the cases this process runs.
    teste::Ambiente ambiente({kVariavelDados, kVariavelParagem, "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"});
    ambiente.definir(kVariavelDados, dados.string());
    ambiente.definir(kVariavelParagem, std::to_string(static_cast<int>(paragem)));
    const int estado = teste::correr_caso_filho("RestauroHostil.FilhoParadoNaEntrega");
    return WIFSIGNALED(estado) ? WTERMSIG(estado) : 0;
}

}  // namespace

// The start that parar_durante_a_entrega stops: killed as its check of the copy ends, whatever the check
// found, or stopped by the file size limit at its first write (the copy of the current database, or of the
// pending copy in its place).
TEST(RestauroHostil, FilhoParadoNaEntrega) {
    const char* dados = std::getenv(kVariavelDados);
    const char* paragem = std::getenv(kVariavelParagem);
    if (!dados || !paragem)
        GTEST_SKIP()
            << "corre só como programa de CopiasForjadasRecusadasOuRepostasEAInstalacaoFicaUtilizavel";
    if (static_cast<Paragem>(std::atoi(paragem)) == Paragem::Verificacao) {
        aplicar_restauro_pendente(dados, [](const fs::path& f) {
            try {
                validar_copia_a_restaurar(f);
            } catch (...) {
            }
            ::kill(::getpid(), SIGKILL);
        });
    } else {
        const rlimit limite{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limite);
        arrancar(OpcoesArranque{.pasta_dados = fs::path(dados)});
    }
    ADD_FAILURE() << "a entrega não foi parada";
}

TEST(RestauroHostil, CopiasForjadasRecusadasOuRepostasEAInstalacaoFicaUtilizavel) {
    const std::string estrutura = "A cópia não tem a estrutura da base de dados do Vormali (versão " +
                                  std::to_string(versao_mais_recente()) + "): ";
    struct Caso {
        std::string nome;
        std::function<void(const fs::path&)> forjar;  // on a good copy
        // The refusal of the call and of the start, "" accepted; "{FICHEIRO}" stands for the file each names
        // (the call, the file chosen; the start, the pending copy it was handed).
        std::string recusa;
        bool restaurada = false;             // after the restart, when accepted
        std::string linha;                   // a line of the restart, when accepted
        Paragem paragem = Paragem::Nenhuma;  // a start stopped before the restart
        // Run after the call, while the program still runs (the data folder, the test's folder).
        std::function<void(Estado&, const fs::path&, const fs::path&)> depois = {};
        bool pendente_fica = false;  // the call's pending copy is left by a start that refused its hand-over
        // Run after the restart (the data folder, the test's folder): what must still be as it was.
        std::function<void(const fs::path&, const fs::path&)> no_fim = {};
    };
    auto recusa_de = [](const Caso& caso, const fs::path& ficheiro) {
        std::string r = caso.recusa;
        if (const size_t i = r.find("{FICHEIRO}"); i != std::string::npos)
            r.replace(i, 10, ficheiro.string());
        return r;
    };
    // The hand-over of the call with one key changed, as a hand-written one would be.
    auto entrega_com = [](std::string chave,
                          std::function<fs::path(const fs::path&, const fs::path&)> valor) {
        return [chave, valor](Estado&, const fs::path& dados, const fs::path& p) {
            json entrega = json::parse(teste::ler_ficheiro(dados / "restaurar.json"));
            entrega[chave] = valor(dados, p).string();
            teste::escrever_ficheiro(dados / "restaurar.json", entrega.dump());
        };
    };
    const std::string nomeia_a_base =
        "O restauro da cópia de segurança falhou: o pedido nomeia um ficheiro da base de dados em uso (";
    auto copia_boa = [](const fs::path&) {};
    auto gatilho_estatistica = [](const fs::path& f) {
        // A name SQLite keeps for itself, taken with writable_schema: a trigger like any other.
        teste::LigacaoAvulsa ligacao(f);
        Conexao& c = *ligacao;
        c.executar_lote(
            "PRAGMA writable_schema = ON; CREATE TRIGGER sqlite_stat_zz BEFORE INSERT ON documento_linhas "
            "BEGIN SELECT RAISE(ABORT, 'venda recusada'); END; PRAGMA writable_schema = OFF");
    };
    // The copy of an installation never set up, with the statements run on it.
    auto vazia_com = [](std::string sql) {
        return [sql](const fs::path& f) {
            fs::copy_file(base().vazia, f, fs::copy_options::overwrite_existing);
            teste::LigacaoAvulsa ligacao(f);
            Conexao& c = *ligacao;
            c.executar_lote("PRAGMA foreign_keys = OFF; " + sql);
        };
    };
    // Every password hash of the copy with other Argon2 parameters.
    auto parametros_argon2 = [](std::string parametros) {
        return [parametros](const fs::path& f) {
            teste::LigacaoAvulsa ligacao(f);
            Conexao& c = *ligacao;
            c.executar("UPDATE utilizadores SET senha_hash = replace(senha_hash, 'm=19456,t=2,p=1', ?)",
                       parametros);
        };
    };
    const std::string ninguem_entra =
        "A cópia restaurada não arrancou (nenhum utilizador activo pode entrar): a base de dados anterior "
        "foi reposta.\n";
    const std::string gatilho_a_mais =
        "tem a mais o gatilho «sqlite_stat_zz» (na tabela «documento_linhas»).";
    std::string primeira_tabela;
    {
        teste::LigacaoAvulsa ligacao(base().copia);
        Conexao& c = *ligacao;
        primeira_tabela = *c.valor<std::string>(
            "SELECT MIN(name) FROM sqlite_master WHERE type = 'table' AND name NOT IN ('documentos', "
            "'config', 'empresa', 'registo_migracoes')");
    }
    const std::vector<Caso> casos = {
        {"quatro tabelas com registos verdadeiros", quatro_tabelas,
         estrutura + "falta a tabela «" + primeira_tabela + "»."},
        {"sem utilizadores",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote("PRAGMA foreign_keys = OFF; DROP TABLE utilizadores");
         },
         estrutura + "falta a tabela «utilizadores»."},
        {"gatilho a mais",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote(
                 "CREATE TRIGGER recusar_vendas BEFORE INSERT ON documento_linhas "
                 "BEGIN SELECT RAISE(ABORT, 'venda recusada'); END");
         },
         estrutura + "tem a mais o gatilho «recusar_vendas» (na tabela «documento_linhas»)."},
        {"índice a mais",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote("CREATE INDEX idx_artigos_extra ON artigos (descricao)");
         },
         estrutura + "tem a mais o índice «idx_artigos_extra» (na tabela «artigos»)."},
        {"coluna mudada",
         [](const fs::path& f) {
             // A default that makes every new article a service.
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote(
                 "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, "
                 "'tipo TEXT NOT NULL DEFAULT ''P''', 'tipo TEXT NOT NULL DEFAULT ''S''') WHERE name = "
                 "'artigos'; PRAGMA writable_schema = OFF");
         },
         estrutura + "a coluna «tipo» da tabela «artigos» é diferente."},
        {"gatilho com nome de estatística", gatilho_estatistica, estrutura + gatilho_a_mais},
        {"gatilho com nome de estatística que muda clientes",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote(
                 "PRAGMA writable_schema = ON; CREATE TRIGGER sqlite_stat1 AFTER INSERT ON entidades BEGIN "
                 "UPDATE entidades SET nome = 'Outro' WHERE id = new.id; END; PRAGMA writable_schema = OFF");
         },
         estrutura + "tem a mais o gatilho «sqlite_stat1» (na tabela «entidades»)."},
        {"estatísticas do ANALYZE",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote("ANALYZE");
         },
         "", true, "Cópia de segurança restaurada: "},
        // With no company, a copy is only taken for one of an installation not yet set up, with nothing
        // more: the setup after the restore would otherwise adopt what it brings.
        {"vazia com uma chave da API",
         vazia_com(
             "INSERT INTO api_chaves (nome, prefixo, hash, utilizador_id, permissoes) VALUES ('Integração', "
             "'vk_abc', 'x', 1, '[\"*\"]')"),
         "A cópia está danificada (a linha 1 da tabela «api_chaves» refere um registo de «utilizadores» que "
         "não existe)."},
        {"vazia com um perfil a mais",
         vazia_com("INSERT INTO perfis (codigo, descricao, permissoes) SELECT 'OUTRO', 'Outro', permissoes "
                   "FROM perfis WHERE codigo = 'ADMIN'"),
         "A cópia não tem os dados da empresa."},
        {"vazia com a API ligada", vazia_com("UPDATE config SET valor = '1' WHERE chave = 'api.ativo'"),
         "A cópia não tem os dados da empresa."},
        {"vazia com uma configuração a mais",
         vazia_com("INSERT INTO config (chave, valor) VALUES ('copias.pasta_externa', '/media/pen')"),
         "A cópia não tem os dados da empresa."},
        {"vazia com um registo de auditoria de um utilizador",
         vazia_com("INSERT INTO auditoria (utilizador_id, acao, detalhe) VALUES (7, 'LOGIN', 'x')"),
         "A cópia não tem os dados da empresa."},
        {"chave da API de um utilizador que não existe",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote(
                 "PRAGMA foreign_keys = OFF; INSERT INTO api_chaves (nome, prefixo, hash, utilizador_id) "
                 "VALUES ('Integração', 'vk_abc', 'x', 99)");
         },
         "A cópia está danificada (a linha 1 da tabela «api_chaves» refere um registo de «utilizadores» que "
         "não existe)."},
        {"sem empresa",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote("DELETE FROM empresa");
         },
         "A cópia não tem os dados da empresa."},
        {"duas empresas",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote(
                 "PRAGMA ignore_check_constraints = ON; "
                 "INSERT INTO empresa (id, nome, nif) VALUES (2, 'Outra', '5417000001')");
         },
         "{FICHEIRO} não é uma cópia de segurança do Vormali (está incompleta ou danificada)."},
        {"versão anterior do programa", copia_antiga, "", true, "Cópia de segurança restaurada: "},
        {"sem postos",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote("PRAGMA foreign_keys = OFF; DELETE FROM postos");
         },
         "", false, "A cópia restaurada não arrancou (Erro de base de dados: no rows returned"},
        {"ninguém pode entrar",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote("UPDATE utilizadores SET ativo = 0");
         },
         "", false, ninguem_entra},
        {"senhas que a entrada não lê",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote("UPDATE utilizadores SET senha_hash = 'x'");
         },
         "", false, ninguem_entra},
        // A sign-in against these would fail on memory at once, or run for hours: they are not readable.
        {"senhas com memória absurda", parametros_argon2("m=4294967295,t=2,p=1"), "", false, ninguem_entra},
        {"senhas com passagens absurdas", parametros_argon2("m=19456,t=4294967295,p=1"), "", false,
         ninguem_entra},
        {"senhas com faixas absurdas", parametros_argon2("m=134217720,t=2,p=16777215"), "", false,
         ninguem_entra},
        {"quem entra não pode restaurar",
         [](const fs::path& f) {
             teste::LigacaoAvulsa ligacao(f);
             Conexao& c = *ligacao;
             c.executar_lote("UPDATE utilizadores SET perfil = 'CAIXA'");
         },
         "", false,
         "A cópia restaurada não arrancou (nenhum utilizador que possa entrar pode restaurar cópias de "
         "segurança): a base de dados anterior foi reposta.\n"},
        // A hand-over naming the database in use, however spelled, is refused with its line and touches
        // nothing: it used to replace the database with itself, then remove it as the copy used.
        {"entrega que nomeia a base com ..", copia_boa, "", false, nomeia_a_base, Paragem::Nenhuma,
         entrega_com("ficheiro",
                     [](const fs::path& d, const fs::path&) { return d / "copias" / ".." / "sardup.db"; }),
         true},
        {"entrega que nomeia a base por uma ligação simbólica", copia_boa, "", false, nomeia_a_base,
         Paragem::Nenhuma,
         entrega_com("ficheiro",
                     [](const fs::path& d, const fs::path& p) {
                         fs::create_symlink(d / "sardup.db", p / "ligada.db");
                         return p / "ligada.db";
                     }),
         true},
        {"entrega que nomeia a base por uma ligação física", copia_boa, "", false, nomeia_a_base,
         Paragem::Nenhuma,
         entrega_com("ficheiro",
                     [](const fs::path& d, const fs::path& p) {
                         fs::create_hard_link(d / "sardup.db", p / "outro nome.db");
                         return p / "outro nome.db";
                     }),
         true},
        {"entrega que guarda a base actual por cima dela", copia_boa, "", false, nomeia_a_base,
         Paragem::Nenhuma,
         entrega_com("copia_da_base_atual",
                     [](const fs::path& d, const fs::path&) { return d / "copias" / ".." / "sardup.db"; }),
         true},
        {"entrega que guarda a base actual no lugar do seu registo", copia_boa, "", false, nomeia_a_base,
         Paragem::Nenhuma,
         entrega_com("copia_da_base_atual",
                     [](const fs::path& d, const fs::path&) { return d / "sardup.db-wal"; }),
         true},
        // SQLite removes a journal of that name as the database opens: the copy written there was lost.
        {"entrega que guarda a base actual no lugar do seu diário", copia_boa, "", false, nomeia_a_base,
         Paragem::Nenhuma,
         entrega_com("copia_da_base_atual",
                     [](const fs::path& d, const fs::path&) { return d / "sardup.db-journal"; }),
         true},
        {"entrega que guarda a base actual no lugar de um super-diário", copia_boa, "", false, nomeia_a_base,
         Paragem::Nenhuma,
         entrega_com("copia_da_base_atual",
                     [](const fs::path& d, const fs::path&) { return d / "sardup.db-mj0A1B2C3D"; }),
         true},
        // Only the program's own pending copy goes once used: a file of the user's, or a backup, the
        // hand-over names stays (they were removed).
        {"entrega que nomeia um ficheiro do utilizador", copia_boa, "", true, "Cópia de segurança restaurada: ",
         Paragem::Nenhuma,
         entrega_com("ficheiro",
                     [](const fs::path&, const fs::path& p) {
                         fs::copy_file(base().copia, p / "a minha cópia.db");
                         return p / "a minha cópia.db";
                     }),
         true, [](const fs::path&, const fs::path& p) { EXPECT_TRUE(fs::exists(p / "a minha cópia.db")); }},
        {"entrega que nomeia uma cópia de segurança", copia_boa, "", true, "Cópia de segurança restaurada: ",
         Paragem::Nenhuma,
         entrega_com("ficheiro",
                     [](const fs::path& d, const fs::path&) {
                         fs::copy_file(base().copia, d / "copias" / "vormali-20260101-000000.db");
                         return d / "copias" / "vormali-20260101-000000.db";
                     }),
         true,
         [](const fs::path& d, const fs::path&) {
             EXPECT_TRUE(fs::exists(d / "copias" / "vormali-20260101-000000.db"));
         }},
        // The copy of the current database is never written over a file that exists: the restore is
        // refused, the file as it was.
        {"entrega que guarda a base actual por cima da configuração do posto", copia_boa, "", false,
         "O restauro da cópia de segurança falhou: Não foi possível guardar a base actual em ",
         Paragem::Nenhuma,
         [](Estado&, const fs::path& d, const fs::path&) {
             teste::escrever_ficheiro(d / "posto.json", R"({"posto_id":1})");
             json entrega = json::parse(teste::ler_ficheiro(d / "restaurar.json"));
             entrega["copia_da_base_atual"] = (d / "posto.json").string();
             teste::escrever_ficheiro(d / "restaurar.json", entrega.dump());
         },
         true,
         [](const fs::path& d, const fs::path&) {
             EXPECT_EQ(teste::ler_ficheiro(d / "posto.json"), R"({"posto_id":1})");
         }},
        // A start stopped once it had made that copy finds it noted in the hand-over, and goes on.
        {"entrega retomada com a base actual já guardada", copia_boa, "", true, "Cópia de segurança restaurada: ",
         Paragem::Nenhuma,
         [](Estado&, const fs::path& d, const fs::path&) {
             json entrega = json::parse(teste::ler_ficheiro(d / "restaurar.json"));
             teste::escrever_ficheiro(entrega["copia_da_base_atual"].get<std::string>(), "feita antes");
             entrega["copia_da_base_atual_feita"] = true;
             teste::escrever_ficheiro(d / "restaurar.json", entrega.dump());
         }},
        // A second request refused after its copy was written leaves the first, answered "reiniciar", as it
        // was: it used to take the first one's pending copy with it.
        {"dois pedidos, o segundo recusado", copia_boa, "", true,
         "Cópia de segurança restaurada: ", Paragem::Nenhuma,
         [](Estado& e, const fs::path&, const fs::path& p) {
             fs::copy_file(base().copia, p / "sem empresa.db");
             {
                 teste::LigacaoAvulsa ligacao(p / "sem empresa.db");
                 Conexao& c = *ligacao;
                 c.executar_lote("DELETE FROM empresa");
             }
             EXPECT_EQ(
                 teste::erro_de(e, "sistema.restaurar", {{"ficheiro", (p / "sem empresa.db").string()}}),
                 "A cópia não tem os dados da empresa.");
         }},
        {"paragem na verificação", copia_boa, "", true,
         "Cópia de segurança restaurada: ", Paragem::Verificacao},
        {"paragem na cópia da base actual", copia_boa, "", true,
         "Cópia de segurança restaurada: ", Paragem::CopiaDaBaseAtual},
        {"paragem na substituição", copia_boa, "", true,
         "Cópia de segurança restaurada: ", Paragem::Substituicao},
        {"gatilho com nome de estatística e paragem na verificação", gatilho_estatistica,
         estrutura + gatilho_a_mais, false, "", Paragem::Verificacao},
    };

    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        teste::PastaTemporaria p;
        const fs::path dados = p / "dados";
        fs::copy(base().dados, dados, fs::copy_options::recursive);
        const fs::path copia = p / "forjada.db";
        fs::copy_file(base().copia, copia);
        caso.forjar(copia);

        // The call.
        {
            auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
            teste::entrar(*e, teste::sessao_administrador());
            const std::string r = teste::texto_erro([&] {
                teste::chamar(*e, "sistema.restaurar", {{"ficheiro", copia.string()}});
            });
            EXPECT_EQ(r, recusa_de(caso, copia));
            if (caso.depois) caso.depois(*e, dados, p.caminho());
            encerrar(*e);
        }
        const fs::path pendente = dados / "copias" / "restauro-pendente-forjada.db";
        if (!caso.recusa.empty()) {
            EXPECT_FALSE(fs::exists(dados / "restaurar.json"));
            // A copy that reaches the hand-over without the call: the start refuses it the same way.
            fs::create_directories(dados / "copias");
            fs::copy_file(copia, pendente);
            teste::escrever_ficheiro(dados / "restaurar.json",
                                     json({{"ficheiro", pendente.string()}, {"origem", "forjada"}}).dump());
        }

        // A start stopped half-way leaves the hand-over and the database as they were, for the next one.
        if (caso.paragem != Paragem::Nenhuma) {
            if (caso.paragem == Paragem::Substituicao) {
                json entrega = json::parse(teste::ler_ficheiro(dados / "restaurar.json"));
                entrega.erase("copia_da_base_atual");
                teste::escrever_ficheiro(dados / "restaurar.json", entrega.dump());
            }
            EXPECT_EQ(parar_durante_a_entrega(dados, caso.paragem),
                      caso.paragem == Paragem::Verificacao ? SIGKILL : SIGXFSZ);
            EXPECT_TRUE(fs::exists(dados / "restaurar.json"));
            EXPECT_THAT(teste::pendentes(dados), testing::SizeIs(1));
            EXPECT_FALSE(fs::exists(dados / "restauro-por-confirmar.json"));
        }

        // The restart.
        testing::internal::CaptureStderr();
        auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
        const std::string erros = testing::internal::GetCapturedStderr();
        if (!caso.recusa.empty())
            EXPECT_THAT(
                erros,
                HasSubstr("O restauro da cópia de segurança falhou: " + recusa_de(caso, pendente) + "\n"));
        else
            EXPECT_THAT(erros, HasSubstr(caso.linha));
        EXPECT_EQ(restaurada_e_utilizavel(*e), caso.restaurada);
        encerrar(*e);
        for (const char* resto : {"restaurar.json", "restauro-por-confirmar.json",
                                  "sardup.db.antes-do-restauro", "sardup.db-wal.antes-do-restauro"})
            EXPECT_FALSE(fs::exists(dados / resto)) << resto;
        EXPECT_THAT(teste::pendentes(dados), testing::SizeIs(caso.pendente_fica ? 1 : 0));
        if (caso.no_fim) caso.no_fim(dados, p.caminho());
    }
}

// A start that replaced the database with the restored copy and stopped before its end (killed, a power
// cut): the next start puts the previous database back before anything opens it.
TEST(RestauroHostil, ArranqueInterrompidoNaCopiaRestauradaRepoeABaseAnterior) {
    teste::PastaTemporaria p;
    const fs::path dados = p / "dados";
    fs::copy(base().dados, dados, fs::copy_options::recursive);
    {
        auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
        entrar_como_admin(*e);
        teste::chamar(*e, "sistema.restaurar", {{"ficheiro", base().copia.string()}});
        encerrar(*e);
    }
    // What the start does before it opens the restored database, and no more.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(aplicar_restauro_pendente(dados, [](const fs::path& f) { validar_copia(f); }));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(dados / "restauro-por-confirmar.json"));
    EXPECT_TRUE(fs::exists(dados / "sardup.db.antes-do-restauro"));

    testing::internal::CaptureStderr();
    auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("O último arranque na cópia restaurada não chegou ao fim: a base de dados anterior "
                          "foi reposta.\n"));
    EXPECT_FALSE(restaurada_e_utilizavel(*e));
    encerrar(*e);
    EXPECT_FALSE(fs::exists(dados / "restauro-por-confirmar.json"));
    EXPECT_FALSE(fs::exists(dados / "sardup.db.antes-do-restauro"));

    // A restore whose start completes is kept, and its start leaves nothing to put back.
    {
        auto e2 = arrancar(OpcoesArranque{.pasta_dados = dados});
        entrar_como_admin(*e2);
        teste::chamar(*e2, "sistema.restaurar", {{"ficheiro", base().copia.string()}});
        encerrar(*e2);
    }
    for (int vez = 0; vez < 2; ++vez) {
        auto e3 = arrancar(OpcoesArranque{.pasta_dados = dados});
        EXPECT_TRUE(restaurada_e_utilizavel(*e3)) << vez;
        encerrar(*e3);
        EXPECT_FALSE(fs::exists(dados / "restauro-por-confirmar.json"));
    }
}

// Started with a data folder given relatively, the request named its files relatively in the hand-over: a
// start from another folder found none of them and dropped the restore. They are named absolutely.
TEST(RestauroHostil, PastaDeDadosRelativaEArranqueNoutraPasta) {
    teste::PastaTemporaria p;
    fs::copy(base().dados, p / "dados", fs::copy_options::recursive);
    fs::create_directories(p / "outra");
    const fs::path antes = fs::current_path();
    struct Regresso {
        fs::path pasta;
        ~Regresso() { fs::current_path(pasta); }
    } regresso{antes};

    fs::current_path(p.caminho());
    {
        auto e = arrancar(OpcoesArranque{.pasta_dados = "dados"});
        entrar_como_admin(*e);
        const json r = teste::chamar(*e, "sistema.restaurar", {{"ficheiro", base().copia.string()}});
        EXPECT_TRUE(fs::path(r["copia_da_base_atual"].get<std::string>()).is_absolute());
        encerrar(*e);
    }
    const json entrega = json::parse(teste::ler_ficheiro(p / "dados" / "restaurar.json"));
    EXPECT_TRUE(fs::path(entrega["ficheiro"].get<std::string>()).is_absolute()) << entrega.dump();

    fs::current_path(p / "outra");
    testing::internal::CaptureStderr();
    auto e = arrancar(OpcoesArranque{.pasta_dados = p / "dados"});
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Cópia de segurança restaurada: "));
    EXPECT_TRUE(restaurada_e_utilizavel(*e));
    encerrar(*e);
    EXPECT_TRUE(fs::exists(entrega["copia_da_base_atual"].get<std::string>()));
    EXPECT_THAT(teste::pendentes(p / "dados"), testing::IsEmpty());
}
