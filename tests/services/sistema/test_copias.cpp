// Backups: the settings as stored texts are read, the listing and retention of a folder, the check of a
// copy, the encrypted format, the due rule and the runs of the routine (local, external, encrypted, failed).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORMALI_TESTE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORMALI_TESTE_ASAN 1
#endif
#ifdef VORMALI_TESTE_ASAN
#include <sanitizer/allocator_interface.h>
#endif

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/migracoes.hpp"
#include "core/relogio.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "services/sistema/copias.hpp"
#include "shell/arranque.hpp"
#include "substitutos/ambiente.hpp"

using namespace vormali;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

void mudar_data(const fs::path& f, Instante t) {
    fs::last_write_time(f, fs::file_time_type::clock::from_sys(t));
}

Instante local(int ano, unsigned mes, unsigned dia, int hora, int minuto) {
    std::tm tm{};
    tm.tm_year = ano - 1900;
    tm.tm_mon = static_cast<int>(mes) - 1;
    tm.tm_mday = static_cast<int>(dia);
    tm.tm_hour = hora;
    tm.tm_min = minuto;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

struct RelogioFixo {
    explicit RelogioFixo(Instante t) {
        definir_relogio([t] { return t; });
    }
    ~RelogioFixo() { definir_relogio({}); }
};

std::vector<std::string> nomes(const std::vector<EntradaCopia>& l) {
    std::vector<std::string> r;
    for (const auto& c : l)
        r.push_back(c.caminho.filename().string());
    return r;
}

#ifdef VORMALI_TESTE_ASAN
// The highest the heap of the whole process (every thread) rose above where it stood when the count began,
// seen through the address sanitizer's allocation hooks. The hooks stay installed; they count only between
// comecar() and acabar().
class PicoDaMemoria {
  public:
    static void comecar() {
        static const bool instalados = __sanitizer_install_malloc_and_free_hooks(&alocado, &libertado) != 0;
        ASSERT_TRUE(instalados);
        atual_ = 0;
        pico_ = 0;
        a_contar_ = true;
    }
    static int64_t acabar() {
        a_contar_ = false;
        return pico_;
    }

  private:
    static void alocado(const volatile void*, size_t n) {
        if (!a_contar_) return;
        const int64_t agora = atual_ += static_cast<int64_t>(n);
        for (int64_t p = pico_; agora > p && !pico_.compare_exchange_weak(p, agora);) {
        }
    }
    static void libertado(const volatile void* p) {
        if (a_contar_) atual_ -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
    }
    static inline std::atomic<bool> a_contar_{false};
    static inline std::atomic<int64_t> atual_{0};
    static inline std::atomic<int64_t> pico_{0};
};
#endif

Bytes sequencia(uint8_t de, size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(de + i);
    return b;
}

}  // namespace

TEST(ConfigCopias, ValoresGuardadosSaoLidosComOsSeusLimites) {
    struct Caso {
        std::optional<std::string> valor;
        int64_t intervalo;
        int64_t manter;
    };
    const Caso casos[] = {
        {std::nullopt, 4, 30},
        {"-5", 0, 30},
        {"abc", 4, 30},
        {" 6", 4, 30},
        {"500", 168, 365},
        {"+7", 7, 7},
        {"1", 1, 3},
        {"-1", 0, 30},
        {"1000", 168, 365},
        {"", 4, 30},
        {"99999999999999999999999", 168, 365},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ler_intervalo_horas(c.valor), c.intervalo) << c.valor.value_or("<nada>");
        EXPECT_EQ(ler_manter(c.valor), c.manter) << c.valor.value_or("<nada>");
    }

    teste::Instalacao i;
    config_guardar(i.pool(), "copias.pasta_externa", " /mnt/pen ");
    config_guardar(i.pool(), "copias.cifrar_externa", "sim");
    ConfigCopias cfg = ler_config_copias(i.pool());
    EXPECT_EQ(cfg.pasta_externa, " /mnt/pen ");
    EXPECT_FALSE(cfg.cifrar_externa);
    config_guardar(i.pool(), "copias.cifrar_externa", "1");
    EXPECT_TRUE(ler_config_copias(i.pool()).cifrar_externa);
}

TEST(ListarCopias, OrdemPorDataEDepoisCaminhoERetencaoLevaAsMarcas) {
    teste::PastaTemporaria p;
    const Instante base = agora() - std::chrono::hours(10);
    const char* ficheiros[] = {"vormali-a.db", "vormali-b.qxc", "vormali-c.db", "vormali-d.db",
                               "vormali-e.db"};
    for (int k = 0; k < 5; ++k) {
        teste::escrever_ficheiro(p / ficheiros[k], "x");
        teste::escrever_ficheiro(marca_verificacao(p / ficheiros[k]), "2026-01-01T00:00:00");
        mudar_data(p / ficheiros[k], base + std::chrono::hours(k == 4 ? 0 : k + 1));
    }
    teste::escrever_ficheiro(p / "outro.db", "x");
    teste::escrever_ficheiro(p / "vormali-f.txt", "x");
    fs::create_directories(p / "vormali-pasta.db");
    // Same time: by path.
    mudar_data(p / "vormali-d.db", base + std::chrono::hours(3));

    EXPECT_THAT(nomes(listar_copias(p.caminho(), "vormali-")),
                ElementsAre("vormali-e.db", "vormali-a.db", "vormali-b.qxc", "vormali-c.db", "vormali-d.db"));
    EXPECT_TRUE(listar_copias(p / "nao-existe", "vormali-").empty());

    aplicar_retencao(p.caminho(), "vormali-", 3);
    EXPECT_THAT(teste::nomes_na_pasta(p.caminho()),
                ElementsAre("outro.db", "vormali-b.qxc", "vormali-b.verificada", "vormali-c.db",
                            "vormali-c.verificada", "vormali-d.db", "vormali-d.verificada", "vormali-f.txt",
                            "vormali-pasta.db"));
}

TEST(ListarCopias, CopiaDaRotinaSemMarcaNaoConta) {
    EXPECT_TRUE(copia_da_rotina("vormali-20261215-070000.db"));
    EXPECT_TRUE(copia_da_rotina("vormali-20261215-070000-2.db"));
    for (const char* n : {"vormali-antes-do-restauro-20261215-070000.db", "vormali-antes-de-1.5.0.db",
                          "vormali-20261215-070000.qxc", "vormali-20261215-07000.db",
                          "vormali-20261215-070000-.db", "vormali-5417000000-20261215-070000.db"})
        EXPECT_FALSE(copia_da_rotina(n)) << n;

    teste::PastaTemporaria p;
    const Instante base = agora() - std::chrono::hours(5);
    teste::escrever_ficheiro(p / "vormali-20261215-010000.db", "verificada");
    teste::escrever_ficheiro(p / "vormali-20261215-010000.verificada", "x");
    teste::escrever_ficheiro(p / "vormali-antes-do-restauro-20261215-020000.db", "segurança, sem marca");
    teste::escrever_ficheiro(p / "vormali-20261215-030000.db", "falhou a verificação");
    mudar_data(p / "vormali-20261215-010000.db", base);
    mudar_data(p / "vormali-antes-do-restauro-20261215-020000.db", base + std::chrono::hours(1));
    mudar_data(p / "vormali-20261215-030000.db", base + std::chrono::hours(2));
    EXPECT_THAT(nomes(copias_locais_validas(p.caminho())),
                ElementsAre("vormali-20261215-010000.db", "vormali-antes-do-restauro-20261215-020000.db"));
}

TEST(ValidarCopia, FicheirosQueNaoServemDaoASuaMensagem) {
    teste::PastaTemporaria p;
    teste::escrever_ficheiro(p / "texto.db",
                             "isto não é uma base de dados, apenas texto com algum tamanho....");
    EXPECT_THAT(
        teste::texto_erro([&] { validar_copia(p / "texto.db"); }),
        testing::StartsWith((p / "texto.db").string() + " não é uma cópia de segurança do Vormali ("));

    {
        teste::LigacaoAvulsa c(p / "outro.db");
        c->executar_lote(
            "CREATE TABLE documentos (id); CREATE TABLE config (id); CREATE TABLE registo_migracoes "
            "(version)");
    }
    EXPECT_EQ(teste::texto_erro([&] { validar_copia(p / "outro.db"); }),
              "O ficheiro não é uma cópia de segurança do Vormali.");

    teste::Instalacao i;
    copiar_base(i.pool(), p / "boa.db");
    EXPECT_EQ(teste::texto_erro([&] { validar_copia(p / "boa.db"); }), "");

    // The four tables' names are not enough: the migration records must be this program's, or the next
    // start would fail on the file ("no such column: version", a script run twice...).
    {
        teste::LigacaoAvulsa c(p / "nomes.db");
        c->executar_lote(
            "CREATE TABLE documentos (id); CREATE TABLE config (id); CREATE TABLE empresa (id); "
            "CREATE TABLE registo_migracoes (id)");
    }
    EXPECT_EQ(teste::texto_erro([&] { validar_copia(p / "nomes.db"); }),
              "O ficheiro não é uma cópia de segurança do Vormali.");
    const std::vector<std::pair<std::string, std::string>> registos_errados = {
        {"sem registos", "DELETE FROM registo_migracoes"},
        {"outro checksum", "UPDATE registo_migracoes SET checksum = x'00' WHERE version = 3"},
        {"checksum em texto", "UPDATE registo_migracoes SET checksum = 'abc' WHERE version = 3"},
        {"aplicada em parte", "UPDATE registo_migracoes SET success = 0 WHERE version = 5"},
        {"versão desconhecida", "UPDATE registo_migracoes SET version = 0 WHERE version = 1"},
        {"versão em texto", "UPDATE registo_migracoes SET version = 'um' WHERE version = 1"},
        {"registo em falta", "DELETE FROM registo_migracoes WHERE version = 5"},
    };
    for (const auto& [caso, sql] : registos_errados) {
        std::filesystem::remove(p / "errada.db");
        copiar_base(i.pool(), p / "errada.db");
        {
            teste::LigacaoAvulsa c(p / "errada.db");
            c->executar_lote(sql);
        }
        EXPECT_EQ(teste::texto_erro([&] { validar_copia(p / "errada.db"); }),
                  "O ficheiro não é uma cópia de segurança do Vormali.")
            << caso;
    }
    // An older program's copy has fewer records, all known, and the schema of its scripts.
    {
        const auto& s = migracoes_embutidas();
        abrir_base_dados(p / "antiga.db", std::span<const ScriptMigracao>(s.data(), 40))->fechar();
    }
    EXPECT_EQ(teste::texto_erro([&] { validar_copia(p / "antiga.db"); }), "");
    // The records alone do not make it one: this version's schema with fewer records is not what they build.
    {
        teste::LigacaoAvulsa c(p / "boa.db");
        c->executar_lote("DELETE FROM registo_migracoes WHERE version > 40");
    }
    EXPECT_THAT(teste::texto_erro([&] { validar_copia(p / "boa.db"); }),
                testing::StartsWith("A cópia não tem a estrutura da base de dados do Vormali (versão 40): "));

    copiar_base(i.pool(), p / "nova.db");  // replaces nothing: a new name
    {
        teste::LigacaoAvulsa c(p / "nova.db");
        c->executar(
            "INSERT INTO registo_migracoes (version, description, success, checksum, execution_time) "
            "VALUES ((SELECT MAX(version) + 1 FROM registo_migracoes), 'futura', 1, x'00', 0)");
    }
    EXPECT_EQ(
        teste::texto_erro([&] { validar_copia(p / "nova.db"); }),
        "A cópia é de uma versão mais recente do Vormali. Actualize este Vormali antes de a restaurar.");
    EXPECT_FALSE(fs::exists(p / "falta.db"));
    EXPECT_THAT(teste::texto_erro([&] { validar_copia(p / "falta.db"); }), HasSubstr("não é uma cópia"));
    EXPECT_FALSE(fs::exists(p / "falta.db"));  // not created by the check
}

TEST(CifrarCopia, FormatoConhecidoEIdaEVolta) {
    const std::string claro("SQLite format 3\0", 16);
    auto fonte = [](size_t n) { return n == 16 ? sequencia(0x00, 16) : sequencia(0x10, n); };
    Bytes f = cifrar_copia(claro, "segredo123", fonte);
    ASSERT_EQ(f.size(), claro.size() + 52);
    EXPECT_EQ(como_texto(f).substr(0, 8), "QXCOPIA1");
    EXPECT_EQ(hex_minusculo(como_texto(f).substr(8, 28)),
              "000102030405060708090a0b0c0d0e0f101112131415161718191a1b");
    EXPECT_EQ(hex_minusculo(como_texto(f).substr(f.size() - 16)), "c79be402e00fc722a43728c5aaa53160");

    // Deciphered through files: the first page of a database, and that page with one byte changed past the
    // first bytes, or in the tag. Nothing is left where the plain copy would go unless the tag holds.
    teste::PastaTemporaria p;
    std::string pagina(4096, '\0');
    pagina.replace(0, 16, claro);
    pagina[16] = 0x10;  // 4096-byte pages
    for (size_t i = 100; i < pagina.size(); ++i)
        pagina[i] = static_cast<char>(i * 7);
    const Bytes g = cifrar_copia(pagina, "segredo123");
    teste::escrever_ficheiro(p / "c.qxc", como_texto(g));
    decifrar_copia(p / "c.qxc", "segredo123", p / "volta.db");
    EXPECT_EQ(teste::ler_ficheiro(p / "volta.db"), pagina);
    auto decifrar = [&](const Bytes& b, std::string_view senha) {
        teste::escrever_ficheiro(p / "x.qxc", como_texto(b));
        return teste::texto_erro([&] { decifrar_copia(p / "x.qxc", senha, p / "x.db"); });
    };
    EXPECT_EQ(decifrar(g, "segredo124"), "Senha errada (ou cópia danificada).");
    for (size_t i : {size_t{36 + 2000}, g.size() - 1}) {
        Bytes mudado = g;
        mudado[i] ^= 1;
        EXPECT_EQ(decifrar(mudado, "segredo123"), "Senha errada (ou cópia danificada).") << i;
    }
    EXPECT_EQ(decifrar(Bytes(g.begin(), g.begin() + 51), "segredo123"),
              "O ficheiro não é uma cópia cifrada do Vormali.");
    EXPECT_THAT(teste::nomes_na_pasta(p.caminho()),
                testing::UnorderedElementsAre("c.qxc", "volta.db", "x.qxc"));

    // Fresh salt and nonce each time from the system's source.
    EXPECT_NE(cifrar_copia(claro, "segredo123"), cifrar_copia(claro, "segredo123"));
    EXPECT_EQ(teste::texto_erro([&] { cifrar_copia(claro, "x", [](size_t) { return Bytes{}; }); }),
              "Não foi possível preparar a cifra da cópia.");
}

TEST(CopiaDevida, RegraAoAbrirEPeriodica) {
    teste::Instalacao i;
    Estado& e = i.estado();
    const fs::path pasta = i.pasta() / "copias";
    const Instante ontem_2359 = local(2026, 3, 9, 23, 59);
    const Instante hoje_0001 = local(2026, 3, 10, 0, 1);

    config_guardar(i.pool(), "copias.intervalo_horas", "0");
    {
        // A new installation before its setup: none, at opening or later (restoring one sent the shop
        // back to its setup).
        RelogioFixo r(hoje_0001);
        EXPECT_FALSE(copia_devida(e, true));
        EXPECT_FALSE(copia_devida(e, false));
    }
    i.pool().executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000')");
    {
        RelogioFixo r(hoje_0001);
        EXPECT_TRUE(copia_devida(e, false));  // none at all, even with interval 0
    }
    fs::create_directories(pasta);
    teste::escrever_ficheiro(pasta / "vormali-20260309-235900.db", "x");
    teste::escrever_ficheiro(pasta / "vormali-20260309-235900.verificada", "x");
    mudar_data(pasta / "vormali-20260309-235900.db", ontem_2359);
    {
        RelogioFixo r(hoje_0001);
        EXPECT_TRUE(copia_devida(e, true));
        EXPECT_FALSE(copia_devida(e, false));
    }
    config_guardar(i.pool(), "copias.intervalo_horas", "4");
    {
        RelogioFixo r(hoje_0001);
        EXPECT_FALSE(copia_devida(e, false));
    }
    {
        RelogioFixo r(ontem_2359 + std::chrono::hours(4));
        EXPECT_TRUE(copia_devida(e, false));
    }
    // A newest copy in the future counts as made now.
    mudar_data(pasta / "vormali-20260309-235900.db", hoje_0001 + std::chrono::hours(48));
    {
        RelogioFixo r(hoje_0001);
        EXPECT_FALSE(copia_devida(e, false));
    }
    // A newer routine copy without its mark is not the newest.
    teste::escrever_ficheiro(pasta / "vormali-20260310-000000.db", "x");
    mudar_data(pasta / "vormali-20260309-235900.db", ontem_2359);
    mudar_data(pasta / "vormali-20260310-000000.db", hoje_0001);
    {
        RelogioFixo r(hoje_0001 + std::chrono::minutes(1));
        EXPECT_TRUE(copia_devida(e, true));
    }
}

TEST(FazerCopia, CopiaLocalVerificadaComRetencaoEAuditoria) {
    teste::Instalacao i;
    Estado& e = i.estado();
    const fs::path pasta = i.pasta() / "copias";
    fs::create_directories(pasta);
    config_guardar(i.pool(), "copias.manter", "3");
    const Instante base = agora() - std::chrono::hours(48);
    for (int k = 0; k < 4; ++k) {
        auto nome = "vormali-2026010" + std::to_string(k + 1) + "-100000";
        teste::escrever_ficheiro(pasta / (nome + ".db"), "velha");
        teste::escrever_ficheiro(pasta / (nome + ".verificada"), "x");
        mudar_data(pasta / (nome + ".db"), base + std::chrono::hours(k));
    }
    teste::escrever_ficheiro(pasta / "vormali-antes-do-restauro-20260105-100000.db", "segurança");
    mudar_data(pasta / "vormali-antes-do-restauro-20260105-100000.db", base + std::chrono::hours(5));
    // Left by a run whose check failed: no mark, never counted, removed by the next run.
    teste::escrever_ficheiro(pasta / "vormali-20260106-100000.db", "sem marca");
    mudar_data(pasta / "vormali-20260106-100000.db", base + std::chrono::hours(6));

    json r = fazer_copia_seguranca(e, "Cópia manual");
    const fs::path copia = r["ficheiro"].get<std::string>();
    EXPECT_EQ(r["externa"], nullptr);
    EXPECT_EQ(copia.parent_path(), pasta);
    EXPECT_TRUE(copia_da_rotina(copia.filename().string()));
    EXPECT_EQ(teste::texto_erro([&] { validar_copia(copia); }), "");
    const std::string marca = teste::ler_ficheiro(marca_verificacao(copia));
    EXPECT_TRUE(marca.size() == 19 && marca[10] == 'T') << marca;

    EXPECT_THAT(
        teste::nomes_na_pasta(pasta),
        testing::UnorderedElementsAre("vormali-20260104-100000.db", "vormali-20260104-100000.verificada",
                                      copia.filename().string(), marca_verificacao(copia).filename().string(),
                                      "vormali-antes-do-restauro-20260105-100000.db"));
    auto c = i.pool().obter();
    EXPECT_THAT(teste::linhas_texto(*c,
                                    "SELECT utilizador_id, acao, detalhe FROM auditoria WHERE acao = "
                                    "'COPIA_SEGURANCA'"),
                ElementsAre("<NULL>|COPIA_SEGURANCA|Cópia manual: " + copia.filename().string()));
    EXPECT_EQ(config_ler(*c, "copias.ultima").value_or("").size(), 19u);
    EXPECT_FALSE(config_ler(*c, "copias.erro_externa"));  // no external folder: untouched
}

// What the file system refuses is said in Portuguese, with the path: the copies' folder that cannot be made,
// a copy that cannot be created (SQLite alone would say "unable to open database file").
TEST(FazerCopia, FalhasDoSistemaDeFicheirosDizemOMotivoEmPortugues) {
    teste::Instalacao i;
    const fs::path copias = i.pasta() / "copias";
    fs::remove_all(copias);
    teste::escrever_ficheiro(copias, "não é uma pasta");
    EXPECT_EQ(teste::texto_erro([&] { fazer_copia_seguranca(i.estado(), "Cópia manual"); }),
              "a pasta das cópias " + copias.string() + " não pôde ser criada: não é uma pasta");

    teste::PastaTemporaria fora;
    const fs::path sem_pasta = fora / "falta" / "copia.db";
    EXPECT_EQ(teste::texto_erro([&] { copiar_base(i.pool(), sem_pasta); }),
              "Não foi possível gravar " + sem_pasta.string() + ": o ficheiro ou a pasta não existe");
    const fs::path num_ficheiro = copias / "copia.db";
    EXPECT_EQ(teste::texto_erro([&] { copiar_base(i.pool(), num_ficheiro); }),
              "Não foi possível gravar " + num_ficheiro.string() + ": não é uma pasta");

    // Where it can be made, the copy is whole (the empty file made first takes it).
    copiar_base(i.pool(), fora / "copia.db");
    EXPECT_EQ(teste::texto_erro([&] { validar_copia(fora / "copia.db"); }), "");
}

TEST(FazerCopia, NomeJaTomadoGanhaUmNumero) {
    teste::Instalacao i;
    RelogioFixo r(local(2026, 5, 2, 9, 30));
    json a = fazer_copia_seguranca(i.estado(), "Cópia manual");
    json b = fazer_copia_seguranca(i.estado(), "Cópia manual");
    json c = fazer_copia_seguranca(i.estado(), "Cópia manual");
    EXPECT_EQ(fs::path(a["ficheiro"].get<std::string>()).filename(), "vormali-20260502-093000.db");
    EXPECT_EQ(fs::path(b["ficheiro"].get<std::string>()).filename(), "vormali-20260502-093000-2.db");
    EXPECT_EQ(fs::path(c["ficheiro"].get<std::string>()).filename(), "vormali-20260502-093000-3.db");
    for (const auto& x : {a, b, c})
        EXPECT_TRUE(fs::exists(marca_verificacao(x["ficheiro"].get<std::string>())));
}

TEST(FazerCopia, CopiaExternaSimplesCifradaEFalhas) {
    teste::Instalacao i;
    Estado& e = i.estado();
    teste::PastaTemporaria pen;
    i.pool().executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', ' 5417/00 ')");
    auto c = i.pool().obter();
    auto erro_externa = [&] { return config_ler(*c, "copias.erro_externa").value_or("<nada>"); };

    // Not mounted: the local copy stands, the error is recorded.
    config_guardar(i.pool(), "copias.pasta_externa", (pen / "desligada").string());
    json r = fazer_copia_seguranca(e, "Cópia manual");
    EXPECT_EQ(r["externa"], nullptr);
    EXPECT_TRUE(fs::exists(r["ficheiro"].get<std::string>()));
    EXPECT_THAT(erro_externa(),
                testing::MatchesRegex("[0-9-]{10}T[0-9:]{8} — a pasta externa .*desligada não "
                                      "está acessível \\(pen desligada\\?\\)"));
    EXPECT_FALSE(config_ler(*c, "copias.ultima_externa"));

    // Plain external copy, then encrypted without a password, then with one.
    config_guardar(i.pool(), "copias.pasta_externa", " " + pen.caminho().string() + " ");
    r = fazer_copia_seguranca(e, "Cópia manual");
    const fs::path simples = r["externa"].get<std::string>();
    EXPECT_EQ(simples.parent_path(), pen.caminho());
    EXPECT_THAT(simples.filename().string(), testing::MatchesRegex("vormali-541700-[0-9]{8}-[0-9]{6}\\.db"));
    EXPECT_EQ(teste::ler_ficheiro(simples), teste::ler_ficheiro(r["ficheiro"].get<std::string>()));
    EXPECT_EQ(erro_externa(), "");
    EXPECT_EQ(config_ler(*c, "copias.ultima_externa").value_or("").size(), 19u);

    config_guardar(i.pool(), "copias.cifrar_externa", "1");
    r = fazer_copia_seguranca(e, "Cópia manual");
    EXPECT_EQ(r["externa"], nullptr);
    EXPECT_THAT(erro_externa(), testing::EndsWith(" — falta a senha das cópias cifradas"));

    guardar_segredo(i.pool(), "copias.senha", "segredo123");
    r = fazer_copia_seguranca(e, "Cópia manual");
    const fs::path cifrada = r["externa"].get<std::string>();
    EXPECT_EQ(cifrada.extension(), ".qxc");
    const std::string claro = teste::ler_ficheiro(r["ficheiro"].get<std::string>());
    const std::string conteudo = teste::ler_ficheiro(cifrada);
    EXPECT_EQ(conteudo.size(), claro.size() + 52);
    EXPECT_TRUE(conteudo.starts_with("QXCOPIA1"));
    teste::PastaTemporaria volta;
    decifrar_copia(cifrada, "segredo123", volta / "claro.db");
    EXPECT_EQ(teste::ler_ficheiro(volta / "claro.db"), claro);
    EXPECT_EQ(erro_externa(), "");
    // Nothing but the copies themselves is left in the external folder (no temporary file).
    for (const auto& n : teste::nomes_na_pasta(pen.caminho()))
        EXPECT_THAT(n, testing::MatchesRegex("vormali-541700-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.(db|qxc)"));
}

// The external copy, plain or encrypted, goes across from the local copy in pieces: the memory a run takes
// does not follow the database's size (a 64 MB database, against what the database's own caches take).
TEST(FazerCopia, CopiaExternaEmPedacosSemAMemoriaCrescerComABase) {
#ifndef VORMALI_TESTE_ASAN
    GTEST_SKIP() << "conta a memória pelos ganchos do AddressSanitizer";
#else
    teste::Instalacao i;
    Estado& e = i.estado();
    teste::PastaTemporaria pen;
    i.pool().executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000')");
    i.pool().executar(
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 640) "
        "INSERT INTO config (chave, valor) SELECT 'volume.' || k, hex(randomblob(50000)) FROM n");
    config_guardar(i.pool(), "copias.pasta_externa", pen.caminho().string());
    guardar_segredo(i.pool(), "copias.senha", "segredo123");
    for (const bool cifrar : {false, true}) {
        SCOPED_TRACE(cifrar ? "cifrada" : "simples");
        config_guardar(i.pool(), "copias.cifrar_externa", cifrar ? "1" : "0");
        PicoDaMemoria::comecar();
        const json r = fazer_copia_seguranca(e, "Cópia manual");
        const int64_t pico = PicoDaMemoria::acabar();
        ASSERT_TRUE(r["externa"].is_string()) << r.dump();
        const fs::path local = r["ficheiro"].get<std::string>();
        const fs::path externa = r["externa"].get<std::string>();
        const auto tamanho = static_cast<int64_t>(fs::file_size(local));
        ASSERT_GT(tamanho, 64'000'000);
        EXPECT_LT(pico, tamanho / 2) << "pico de " << pico / 1'000'000 << " MB";
        if (cifrar) {
            EXPECT_EQ(static_cast<int64_t>(fs::file_size(externa)), tamanho + 52);
            decifrar_copia(externa, "segredo123", pen / "volta.db");
            EXPECT_TRUE(teste::ler_ficheiro(pen / "volta.db") == teste::ler_ficheiro(local));
        } else {
            EXPECT_TRUE(teste::ler_ficheiro(externa) == teste::ler_ficheiro(local));
        }
    }
#endif
}

TEST(FazerCopia, CopiaQueFalhaAVerificacaoEApagada) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        // A schema that this program does not know.
        {"INSERT INTO registo_migracoes (version, description, success, checksum, execution_time) "
         "VALUES ((SELECT MAX(version) + 1 FROM registo_migracoes), 'futura', 1, x'00', 0)",
         "A cópia é de uma versão mais recente do Vormali. Actualize este Vormali antes de a restaurar."},
        // A trigger under a name SQLite keeps for its statistics: every backup would carry it.
        {"PRAGMA writable_schema = ON; CREATE TRIGGER sqlite_stat_zz BEFORE INSERT ON documento_linhas BEGIN "
         "SELECT RAISE(ABORT, 'venda recusada'); END; PRAGMA writable_schema = OFF",
         "tem a mais o gatilho «sqlite_stat_zz» (na tabela «documento_linhas»)."},
    };
    for (const auto& [sql, erro] : casos) {
        SCOPED_TRACE(sql);
        teste::Instalacao i;
        {
            teste::LigacaoAvulsa c(i.pasta() / "sardup.db");
            c->executar_lote(sql);
        }
        EXPECT_THAT(teste::texto_erro([&] { fazer_copia_seguranca(i.estado(), "Cópia manual"); }),
                    testing::EndsWith(erro));
        EXPECT_TRUE(teste::nomes_na_pasta(i.pasta() / "copias").empty());
        auto c = i.pool().obter();
        EXPECT_FALSE(config_ler(*c, "copias.ultima"));
        EXPECT_EQ(*c->valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'COPIA_SEGURANCA'"), 0);
    }
}

namespace {

// The run that CopiaCortadaAMeioNaoFicaComONomeDeUmaCopia cuts short runs as a program of its own: this test
// binary again, running only FilhoCortadoNaCopia on the data folder this variable names.
constexpr const char* kVariavelDadosCopia = "VORMALI_TESTE_COPIA_DADOS";

Ganchos sem_copia_ao_abrir() {
    Ganchos g;
    g.copia_devida = [](Estado&, bool) { return false; };
    return g;
}

}  // namespace

// A backup run stopped by the file size limit as soon as its copy grows past 64 KiB (as a full disk or a
// kill would stop it half-way).
TEST(FazerCopia, FilhoCortadoNaCopia) {
    const char* dados = std::getenv(kVariavelDadosCopia);
    if (!dados) GTEST_SKIP() << "corre só como programa de CopiaCortadaAMeioNaoFicaComONomeDeUmaCopia";
    auto e = arrancar(OpcoesArranque{.pasta_dados = fs::path(dados), .ganchos = sem_copia_ao_abrir()});
    const rlimit limite{64 << 10, 64 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limite);
    fazer_copia_seguranca(*e, "Cópia manual");
    ADD_FAILURE() << "a cópia não foi cortada";
}

// A run cut short while it copies leaves no half-made copy under a backup's name: the copy is made under a
// temporary name that nothing lists, and the next run clears it (and only the routine's own such names).
TEST(FazerCopia, CopiaCortadaAMeioNaoFicaComONomeDeUmaCopia) {
    teste::PastaTemporaria p;
    const fs::path dados = p / "dados";
    {
        auto e = arrancar(OpcoesArranque{.pasta_dados = dados, .ganchos = sem_copia_ao_abrir()});
        encerrar(*e);
    }
    {
        teste::Ambiente ambiente({kVariavelDadosCopia, "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"});
        ambiente.definir(kVariavelDadosCopia, dados.string());
        const int estado = teste::correr_caso_filho("FazerCopia.FilhoCortadoNaCopia");
        ASSERT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGXFSZ) << estado;
    }
    const fs::path pasta = dados / "copias";
    const auto restos = teste::nomes_na_pasta(pasta);
    // The copy under its temporary name, and SQLite's journal of it.
    ASSERT_THAT(restos, testing::Contains(
                            testing::MatchesRegex("vormali-[0-9]{8}-[0-9]{6}\\.db\\.tmp-[0-9a-f]{16}")));
    EXPECT_THAT(
        restos,
        testing::Each(testing::MatchesRegex("vormali-[0-9]{8}-[0-9]{6}\\.db\\.tmp-[0-9a-f]{16}(-journal)?")));
    // Names like the routine's own that are not: left alone.
    const std::vector<std::string> alheios = {
        "vormali-20260101-100000.db.tmp-0123456789ABCDEF", "vormali-20260101-100000.db.tmp-0123456789abcde",
        "vormali-antes-do-restauro-20260101-100000.db.tmp-0123456789abcdef",
        "restauro-pendente-20260101-100000.db.tmp-0123456789abcdef",
        "vormali-20260101-100000.txt.tmp-0123456789abcdef"};
    for (const auto& n : alheios)
        teste::escrever_ficheiro(pasta / n, "x");

    auto e = arrancar(OpcoesArranque{.pasta_dados = dados, .ganchos = sem_copia_ao_abrir()});
    teste::entrar(*e, teste::sessao_administrador());
    EXPECT_EQ(teste::chamar(*e, "sistema.copias")["copias"], json::array());
    EXPECT_EQ(teste::chamar(*e, "sistema.info")["ultima_copia"], nullptr);

    const fs::path copia = fazer_copia_seguranca(*e, "Cópia manual")["ficheiro"].get<std::string>();
    const json lista = teste::chamar(*e, "sistema.copias")["copias"];
    ASSERT_EQ(lista.size(), 1u) << lista.dump();
    EXPECT_EQ(lista[0]["nome"], copia.filename().string());
    EXPECT_EQ(lista[0]["verificada"], true);
    std::vector<std::string> esperados = alheios;
    esperados.push_back(copia.filename().string());
    esperados.push_back(marca_verificacao(copia).filename().string());
    EXPECT_THAT(teste::nomes_na_pasta(pasta), testing::UnorderedElementsAreArray(esperados));
    encerrar(*e);
}

// The external folder keeps what runs cut short left there (a pen pulled out, the program stopped) until a
// later run clears it: only this installation's temporary names, and only those nobody has written to for an
// hour (a folder shared with another installation may hold one being written).
TEST(FazerCopia, TemporariosExternosAbandonadosSoOsDaRotina) {
    teste::Instalacao i;
    teste::PastaTemporaria pen;
    i.pool().executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000')");
    config_guardar(i.pool(), "copias.pasta_externa", pen.caminho().string());
    const Instante ha_duas_horas = agora() - std::chrono::hours(2);
    const std::vector<std::string> abandonados = {
        "vormali-5417000000-20260101-100000.db.tmp-0123456789abcdef",
        "vormali-5417000000-20260101-100000-2.qxc.tmp-fedcba9876543210",
    };
    const std::vector<std::string> ficam = {
        "vormali-5417000001-20260101-100000.db.tmp-0123456789abcdef",  // another company's
        "vormali-5417000000-20260101-100000.db.tmp-0123456789ABCDEF",
        "vormali-5417000000-20260101-100000.txt.tmp-0123456789abcdef",
        "vormali-5417000000-copia.db.tmp-0123456789abcdef",
        "notas.tmp-0123456789abcdef",
        "vormali-5417000000-20260101-100000.db",  // a copy
    };
    for (const auto& n : abandonados) {
        teste::escrever_ficheiro(pen / n, "x");
        mudar_data(pen / n, ha_duas_horas);
    }
    for (const auto& n : ficam) {
        teste::escrever_ficheiro(pen / n, "x");
        mudar_data(pen / n, ha_duas_horas);
    }
    // One of this installation's names still being written.
    const std::string recente = "vormali-5417000000-20260101-110000.db.tmp-00112233445566aa";
    teste::escrever_ficheiro(pen / recente, "x");
    // And in the local folder, left by a run cut short.
    fs::create_directories(i.pasta() / "copias");
    teste::escrever_ficheiro(i.pasta() / "copias" / "vormali-20260101-100000-3.db.tmp-0123456789abcdef", "x");

    const json r = fazer_copia_seguranca(i.estado(), "Cópia manual");
    ASSERT_TRUE(r["externa"].is_string()) << r.dump();
    std::vector<std::string> esperados = ficam;
    esperados.push_back(recente);
    esperados.push_back(fs::path(r["externa"].get<std::string>()).filename().string());
    EXPECT_THAT(teste::nomes_na_pasta(pen.caminho()), testing::UnorderedElementsAreArray(esperados));
    const fs::path local = r["ficheiro"].get<std::string>();
    EXPECT_THAT(teste::nomes_na_pasta(i.pasta() / "copias"),
                testing::UnorderedElementsAre(local.filename().string(),
                                              marca_verificacao(local).filename().string()));
}
