// The desktop window under a virtual X server: the page comes from the embedded table under the policy, a
// call of the page through "rpc" comes back, the customer window opens, and a screenshot is written.
#include <fcntl.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "core/db.hpp"
#include "core/json.hpp"
#include "core/migracoes.hpp"
#include "core/papel_rede.hpp"
#include "entrada_x.hpp"
#include "fechar_janela.hpp"
#include "metodos/rotear.hpp"
#include "rede/cliente.hpp"
#include "shell/arranque.hpp"
#include "shell/configuracao.hpp"
#include "shell/gtk/concha.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;

namespace {

// The state reachable by the window's calls for as long as it lives: it goes first (declared after the
// state), and takes the state back from the window once the page's calls in flight have ended, so that a call
// the page makes as a test ends never meets a state already gone.
class EstadoNaJanela {
  public:
    EstadoNaJanela(Concha& concha, Estado& e) : concha_(concha) { concha_.registar_estado(e); }
    ~EstadoNaJanela() { concha_.largar_estado(); }
    EstadoNaJanela(const EstadoNaJanela&) = delete;
    EstadoNaJanela& operator=(const EstadoNaJanela&) = delete;

  private:
    Concha& concha_;
};

std::string procurar_programa(const std::string& nome) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find(':', i);
        if (j == std::string::npos) j = p.size();
        auto c = std::filesystem::path(p.substr(i, j - i)) / nome;
        if (::access(c.c_str(), X_OK) == 0) return c.string();
        i = j + 1;
    }
    return {};
}

// One Xvfb for the test process; DISPLAY points at it.
class ServidorX {
  public:
    static ServidorX* obter() {
        static ServidorX* unico = [] {
            auto* s = new ServidorX();
            if (!s->iniciar()) {
                delete s;
                return static_cast<ServidorX*>(nullptr);
            }
            return s;
        }();
        return unico;
    }

  private:
    bool iniciar() {
        std::string bin = procurar_programa("Xvfb");
        if (bin.empty()) return false;
        int fd[2];
        if (::pipe(fd) != 0) return false;
        const std::string dfd = std::to_string(fd[1]);  // before the fork: the child does not allocate
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fd[0]);
            int nulo = ::open("/dev/null", O_WRONLY);
            ::dup2(nulo, 1);
            ::dup2(nulo, 2);
            ::execl(bin.c_str(), bin.c_str(), "-displayfd", dfd.c_str(), "-screen", "0", "1600x1000x24",
                    "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fd[1]);
        std::string numero;
        char c;
        while (::read(fd[0], &c, 1) == 1 && c != '\n')
            numero += c;
        ::close(fd[0]);
        if (numero.empty()) return false;
        ::setenv("DISPLAY", (":" + numero).c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        std::atexit([] {
            if (auto* s = unico_vivo) ::kill(s->pid_, SIGTERM);
        });
        unico_vivo = this;
        return true;
    }
    static inline ServidorX* unico_vivo = nullptr;
    pid_t pid_ = -1;
};

gboolean desistir(gpointer c) {
    static_cast<Concha*>(c)->sair();
    return G_SOURCE_REMOVE;
}

}  // namespace

TEST(Janela, PaginaEmbutidaSobAPoliticaChamadaRpcECaptura) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    Concha concha({"vormali", "--dados", dados.caminho().string()});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = dados.caminho()});
    const EstadoNaJanela na_janela(concha, *estado);

    EXPECT_EQ(concha.titulo("main"), "Vormali");
    auto png = std::filesystem::path(VORMALI_CAPTURAS) / "janela-principal.png";
    std::filesystem::create_directories(png.parent_path());
    std::filesystem::remove(png);

    std::string valor, erro_js, erro_captura = "não chegou";
    concha.ao_carregar("main", [&] {
        concha.executar_js("main", R"JS(
            const esperar = async (teste) => {
              for (let i = 0; i < 400 && !teste(); i++) await new Promise((r) => setTimeout(r, 50));
              return teste();
            };
            const violacoes = [];
            document.addEventListener("securitypolicyviolation", (e) => violacoes.push(e.violatedDirective));
            const s = document.createElement("script");
            s.textContent = "window.__injectado = 1";
            document.head.appendChild(s);
            // The front end draws into #root once its script has run; wait until it settles.
            const raiz = document.getElementById("root");
            await esperar(() => raiz.childElementCount > 0);
            let antes = "";
            await esperar(() => { const agora = raiz.innerHTML; const igual = agora === antes; antes = agora; return igual; });
            let rpc = null;
            try { rpc = { valor: await window.__VORMALI__.invocar("rpc", { method: "x.y" }) }; }
            catch (e) { rpc = { erro: e.message }; }
            let semMetodo = null;
            try { await window.__VORMALI__.invocar("rpc", { params: {} }); } catch (e) { semMetodo = e.message; }
            let outro = null;
            try { await window.__VORMALI__.invocar("abrir", {}); } catch (e) { outro = e.message; }
            return {
              origem: location.origin + location.pathname,
              script: [...document.scripts].map((x) => x.getAttribute("src")).filter(Boolean),
              desenhado: raiz.childElementCount > 0,
              injectado: window.__injectado === 1,
              violacoes, rpc, semMetodo, outro,
            };
        )JS",
                           [&](const std::string& v, const std::string& e) {
                               valor = v;
                               erro_js = e;
                               concha.captura("main", png, [&](const std::string& e2) {
                                   erro_captura = e2;
                                   concha.sair();
                               });
                           });
    });
    guint guarda = g_timeout_add_seconds(90, desistir, &concha);
    concha.correr();
    g_source_remove(guarda);

    ASSERT_EQ(erro_js, "");
    json r = json::parse(valor);
    EXPECT_EQ(r["origem"], "vormali://app/index.html");
    ASSERT_EQ(r["script"].size(), 1u) << r.dump();
    EXPECT_TRUE(r["script"][0].get<std::string>().starts_with("/assets/index-")) << r.dump();
    EXPECT_TRUE(r["desenhado"].get<bool>()) << r.dump();
    // The policy forbids inline scripts.
    EXPECT_FALSE(r["injectado"].get<bool>());
    EXPECT_THAT(r["violacoes"].dump(), testing::HasSubstr("script-src")) << r.dump();
    EXPECT_EQ(r["rpc"], json({{"erro", "Método desconhecido: x.y"}}));
    EXPECT_EQ(r["semMetodo"], "O comando rpc precisa do argumento \"method\" (texto).");
    EXPECT_EQ(r["outro"], "Comando desconhecido: abrir");

    EXPECT_EQ(erro_captura, "");
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

TEST(Janela, VisorAbreComoSegundaJanelaDaMesmaPagina) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = dados.caminho()});
    const EstadoNaJanela na_janela(concha, *estado);

    std::string valor, erro_js;
    concha.ao_carregar("main", [&] {
        concha.executar_js("main", R"JS(
            const j = window.__VORMALI__.janela;
            const resultados = {};
            resultados.antes = await j("existe", { rotulo: "visor" });
            await j("criar", { rotulo: "visor", url: "index.html#/visor-cliente", titulo: "Vormali — Ecrã do cliente",
                               largura: 800, altura: 600, decoracoes: true, barraTarefas: true, foco: false });
            resultados.depois = await j("existe", { rotulo: "visor" });
            try { await j("criar", { rotulo: "outra", url: "index.html" }); } catch (e) { resultados.outra = e.message; }
            await j("criar", { rotulo: "painel", url: "index.html#/tv", titulo: "Vormali — Painel de vendas",
                               largura: 1024, altura: 640 });
            resultados.painel = await j("existe", { rotulo: "painel" });
            try { await j("criar", { rotulo: "visor", url: "https://exemplo.ao/" }); } catch (e) { resultados.remoto = e.message; }
            resultados.monitores = (await j("monitores")).length;
            return resultados;
        )JS",
                           [&](const std::string& v, const std::string& e) {
                               valor = v;
                               erro_js = e;
                               concha.ao_carregar("visor", [&] { concha.sair(); });
                           });
    });
    guint guarda = g_timeout_add_seconds(90, desistir, &concha);
    concha.correr();
    g_source_remove(guarda);

    ASSERT_EQ(erro_js, "");
    json r = json::parse(valor);
    EXPECT_EQ(r["antes"], false);
    EXPECT_EQ(r["depois"], true);
    EXPECT_EQ(r["outra"], "Janela não permitida: outra");
    EXPECT_EQ(r["painel"], true);
    EXPECT_EQ(concha.titulo("painel"), "Vormali — Painel de vendas");
    EXPECT_EQ(r["remoto"], "Endereço não permitido: https://exemplo.ao/");
    EXPECT_EQ(r["monitores"], 1);
    EXPECT_TRUE(concha.existe("visor"));
    EXPECT_EQ(concha.titulo("visor"), "Vormali — Ecrã do cliente");
    EXPECT_EQ(concha.tamanho("visor"), std::make_pair(800, 600));
    EXPECT_EQ(concha.tamanho("main"), std::make_pair(kLarguraPrincipal, kAlturaPrincipal));
}

// The right-click menu: none over the page (WebKit's "Reload" would lose an open sale), the editing actions
// in Portuguese over a field, "Copiar" over a selection.
TEST(Janela, MenuDeContextoDoProprioPrograma) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    Concha concha({"vormali"});
    concha.abrir_principal();
    EXPECT_EQ(concha.menu_contexto("main", false, false), std::nullopt);
    EXPECT_EQ(concha.menu_contexto("main", true, false),
              (std::vector<std::string>{"Cortar", "Copiar", "Colar", "Seleccionar tudo"}));
    EXPECT_EQ(concha.menu_contexto("main", true, true),
              (std::vector<std::string>{"Cortar", "Copiar", "Colar", "Seleccionar tudo"}));
    EXPECT_EQ(concha.menu_contexto("main", false, true), (std::vector<std::string>{"Copiar"}));
}

// The whole program with its window: closing the window as its close button does ends the program cleanly,
// and the database file alone then holds what the start wrote (the write-ahead log went into it).
TEST(Janela, FecharAJanelaDeixaABaseCompletaNoFicheiro) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria p;
    auto dados = p / "dados";
    teste::ProgramaEmFundo programa({VORMALI_BIN, "--dados", dados.string()});
    ASSERT_TRUE(teste::fechar_janela_do_processo(programa.pid(), "Vormali", 120));
    auto r = programa.terminar();
    EXPECT_EQ(r.codigo_saida, 0) << r.erros;
    EXPECT_FALSE(std::filesystem::exists(dados / "sardup.db-wal"));
    EXPECT_EQ(
        teste::consultar_copia_da_base(dados, p / "copia", "SELECT count(*) > 0 FROM registo_migracoes"),
        std::vector<std::string>{"1"});
}

// The first start after an update, in the window: while the database is brought up to date (held here by
// another program's write lock until the window has said so), the window shows the step over a page not yet
// loaded, its loop running; once the start-up ends, the state is registered, the notice goes and the page
// loads.
TEST(Janela, ActualizacaoDaBaseMostradaNaJanela) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    const auto& scripts = migracoes_embutidas();
    abrir_base_dados(dados / "sardup.db", std::span<const ScriptMigracao>(scripts.data(), scripts.size() - 3))
        ->fechar();
    sqlite3* outro = nullptr;
    ASSERT_EQ(sqlite3_open((dados / "sardup.db").c_str(), &outro), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(outro, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto largar_base = [&outro] {
        if (!outro) return;
        sqlite3_exec(outro, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(outro);
        outro = nullptr;
    };

    Concha concha({"vormali"});
    concha.abrir_principal();
    std::unique_ptr<Estado> estado;
    std::string erro;
    bool feito = false, pagina = false;
    concha.arrancar_em_fundo({.pasta_dados = dados.caminho()},
                             [&](std::unique_ptr<Estado> e, const std::string& t) {
                                 feito = true;
                                 erro = t;
                                 estado = std::move(e);
                                 if (!estado) {
                                     concha.sair();
                                     return;
                                 }
                                 concha.registar_estado(*estado);
                                 concha.ao_carregar("main", [&] {
                                     pagina = true;
                                     concha.sair();
                                 });
                             });
    struct Olhar {
        Concha& concha;
        std::function<void()> largar_base;
        std::optional<std::string> visto;
        static gboolean olhar(gpointer p) {
            auto* o = static_cast<Olhar*>(p);
            if (!o->visto && (o->visto = o->concha.aviso())) o->largar_base();
            return G_SOURCE_CONTINUE;
        }
    } olhar{concha, largar_base, std::nullopt};
    const guint olhos = g_timeout_add(20, Olhar::olhar, &olhar);
    guint guarda = g_timeout_add_seconds(150, desistir, &concha);
    concha.correr();
    g_source_remove(guarda);
    g_source_remove(olhos);
    largar_base();
    concha.esperar_arranque();

    EXPECT_EQ(olhar.visto, "A actualizar a base de dados… (passo 1 de 3)");
    EXPECT_TRUE(feito);
    EXPECT_EQ(erro, "");
    ASSERT_TRUE(estado);
    EXPECT_EQ(estado->pool->valor<int64_t>("SELECT max(version) FROM registo_migracoes"),
              scripts.back().versao);
    EXPECT_EQ(concha.aviso(), std::nullopt);
    EXPECT_TRUE(pagina);
    concha.largar_estado();
}

// Closed from its title bar while the start-up still brings the database up to date (held here by another
// program's write lock), the window goes at once: it has no page yet to ask whether work would be lost. The
// start-up then ends on its own.
TEST(Janela, FechadaDuranteAActualizacaoDaBaseVaiLogo) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    const auto& scripts = migracoes_embutidas();
    abrir_base_dados(dados / "sardup.db", std::span<const ScriptMigracao>(scripts.data(), scripts.size() - 3))
        ->fechar();
    sqlite3* outro = nullptr;
    ASSERT_EQ(sqlite3_open((dados / "sardup.db").c_str(), &outro), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(outro, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    Concha concha({"vormali"});
    concha.abrir_principal();
    std::unique_ptr<Estado> estado;
    bool feito = false;
    concha.arrancar_em_fundo({.pasta_dados = dados.caminho()},
                             [&](std::unique_ptr<Estado> e, const std::string&) {
                                 feito = true;
                                 estado = std::move(e);
                             });
    struct Olhar {
        Concha& concha;
        std::thread mao;
        std::atomic<bool> pedido{false};
        bool desistiu = false;
        static gboolean olhar(gpointer p) {
            auto* o = static_cast<Olhar*>(p);
            if (!o->mao.joinable() && o->concha.aviso())
                o->mao = std::thread(
                    [o] { o->pedido = teste::fechar_janela_do_processo(::getpid(), "Vormali", 30); });
            return G_SOURCE_CONTINUE;
        }
        static gboolean desistir(gpointer p) {
            auto* o = static_cast<Olhar*>(p);
            o->desistiu = true;
            o->concha.sair();
            return G_SOURCE_REMOVE;
        }
    } olhar{concha};
    const guint olhos = g_timeout_add(20, Olhar::olhar, &olhar);
    const guint guarda = g_timeout_add_seconds(120, Olhar::desistir, &olhar);
    concha.correr();
    if (!olhar.desistiu) g_source_remove(guarda);
    g_source_remove(olhos);
    if (olhar.mao.joinable()) olhar.mao.join();
    // The start-up had not ended when the window went: the lock is only now let go.
    const bool durante = !feito;
    sqlite3_exec(outro, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(outro);
    concha.esperar_arranque();
    while (!feito)
        g_main_context_iteration(nullptr, TRUE);

    EXPECT_TRUE(olhar.pedido);
    EXPECT_FALSE(olhar.desistiu) << "a janela não fechou";
    EXPECT_TRUE(durante);
    ASSERT_TRUE(estado);
    EXPECT_EQ(estado->pool->valor<int64_t>("SELECT max(version) FROM registo_migracoes"),
              scripts.back().versao);
}

namespace {

// Waits in the page (up to 60 s) for a condition on the till, then answers what the test checks.
constexpr const char* kEsperarNoPdv = R"JS(
    const esperar = async (teste) => {
      for (let i = 0; i < 1200 && !teste(); i++) await new Promise((r) => setTimeout(r, 50));
      return teste();
    };
    const linhas = () =>
      [...document.querySelectorAll('table[aria-label="Linhas da venda"] tbody tr td:first-child')].map(
        (t) => t.textContent);
    const aviso = () => [...document.querySelectorAll('.aviso')].map((a) => a.textContent).join(' | ');
    // The till ready for a scan: its article box has the focus. When it does not come, what the window shows
    // instead is in the error.
    const naCaixaDoArtigo = async () => {
      const pronta = () => document.activeElement?.labels?.[0]?.textContent === 'Artigo (código, leitura ou descrição)';
      if (await esperar(pronta)) return true;
      const foco = document.activeElement;
      throw new Error(`a caixa do artigo não ficou pronta (${location.hash}; foco em ${foco?.tagName ?? '-'} ` +
        `"${(foco?.textContent ?? '').trim().slice(0, 40)}"): ${(document.getElementById('conteudo') ?? document.body).innerText.replace(/\s+/g, ' ').slice(0, 400)}`);
    };
)JS";

// A scanner's pauses between keys, 0 to 20 ms, the same at every run.
const std::vector<unsigned> kPausas{3, 17, 0, 9, 20, 5, 12, 1, 14, 7, 19, 2, 11};

// A shop with `n` articles "Artigo 1" ... whose references are the codes given back, its administrator
// signed in and the cash session open.
std::vector<std::string> loja_com_caixa_aberto(Estado& estado, int n) {
    std::vector<std::string> codigos;
    json artigos = json::array();
    for (int i = 0; i < n; ++i) {
        codigos.push_back(std::to_string(5601234000000LL + i * 1013));
        artigos.push_back({{"referencia", codigos.back()},
                           {"descricao", "Artigo " + std::to_string(i + 1)},
                           {"preco", 10000},
                           {"tipo", "S"}});
    }
    rotear_chamada(estado, "setup.inicializar",
                   {{"empresa", {{"nome", "Papelaria Mutamba, Lda"}, {"nif", "5417000000"}}},
                    {"admin", {{"nome", "Ana Gestora"}, {"login", "ana"}, {"senha", "Gestao-2026"}}},
                    {"ramo", "servicos"},
                    {"modo", "loja"},
                    {"base", {{"artigos", artigos}}}});
    rotear_chamada(estado, "auth.login", {{"login", "ana"}, {"senha", "Gestao-2026"}});
    rotear_chamada(estado, "caixa.abrir", {{"valor_inicial", 0}});
    return codigos;
}

}  // namespace

// The till in the window, driven through the X server as a scanner and a mouse drive it, each code's keys 0
// to 20 ms apart: a sale parked by F7; then, after a click on the total, on a line, a right-click on the list
// and a click on the customer display's button (twice: it opens that window, then shows it again), each next
// code lands; twenty codes follow back to back with no time between them, each one line, in order, the newest
// in view; F8 and Enter over the sale on screen park it before taking back the other. The hand clicks once
// the last code's line shows and scans once the click has landed, and presses Enter once the list of parked
// sales shows, as a cashier does: the web engine queues keys and mouse events apart, so a key sent a few ms
// after a click can reach the page before it when the machine is busy.
TEST(Janela, PontoDeVendaNaoPerdeLeiturasNemVendas) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = dados.caminho()});
    const EstadoNaJanela na_janela(concha, *estado);

    const auto codigos = loja_com_caixa_aberto(*estado, 26);

    const auto png = std::filesystem::path(VORMALI_CAPTURAS) / "janela-ponto-de-venda.png";
    std::filesystem::create_directories(png.parent_path());
    const auto juntar = [](std::vector<teste::Gesto>& a, const std::vector<teste::Gesto>& b) {
        a.insert(a.end(), b.begin(), b.end());
    };
    std::vector<std::thread> maos;
    std::string erro_js, estacionada, lidas, retomada;
    std::vector<std::string> nao_chegou;
    bool gestos_ok = true;
    // Each step sends its gestures from a thread of its own while the window runs, then waits in the page;
    // only the first gives the window the focus: later ones type where the clicks left it.
    struct Passo {
        std::vector<teste::Gesto> gestos;
        std::string espera;
        std::function<void(const std::string&)> depois;
    };
    std::vector<Passo> passos;
    std::function<void(size_t)> dar_passo = [&](size_t i) {
        if (i == passos.size()) {
            concha.captura("main", png, [&](const std::string&) { concha.sair(); });
            return;
        }
        maos.emplace_back([&gestos_ok, gestos = passos[i].gestos, focar = i == 0] {
            if (!teste::enviar_gestos(::getpid(), "Vormali", gestos, focar)) gestos_ok = false;
        });
        concha.executar_js("main", std::string(kEsperarNoPdv) + passos[i].espera,
                           [&, i](const std::string& v, const std::string& e) {
                               if (!e.empty()) {
                                   erro_js = e;
                                   concha.sair();
                                   return;
                               }
                               passos[i].depois(v);
                               dar_passo(i + 1);
                           });
    };

    concha.ao_carregar("main", [&] {
        concha.executar_js(
            "main", std::string(kEsperarNoPdv) + R"JS(
            window.cliques = 0;
            window.addEventListener('mousedown', () => window.cliques++, true);
            // The keys other than a code's characters, with the lines on screen when each came.
            window.teclas = [];
            window.addEventListener('keydown', (e) => e.key.length > 1 && window.teclas.push(`${e.key}@${linhas().length}`), true);
            location.hash = '#/pos';
            await naCaixaDoArtigo();
            const centro = (el) => { const b = el.getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)]; };
            const lista = document.querySelector('.pos-linhas').getBoundingClientRect();
            const cabeca = document.querySelector('.pos-linhas thead').getBoundingClientRect().height;
            return {
              total: centro(document.querySelector('[data-total-venda]')),
              visor: centro([...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Ecrã do cliente')),
              linha: [Math.round(lista.left + 60), Math.round(lista.top + cabeca + 20)],
              lista: [Math.round(lista.left + lista.width / 2), Math.round(lista.bottom - 30)],
            };
        )JS",
            [&](const std::string& v, const std::string& e) {
                if (!e.empty()) {
                    erro_js = e;
                    concha.sair();
                    return;
                }
                const json pontos = json::parse(v);
                std::vector<teste::Gesto> f7 = teste::leitura(codigos[0], kPausas);
                f7.push_back({.tecla = "F7", .atraso_ms = 30});
                passos.push_back({f7, R"JS(
                    await esperar(() => aviso().includes('Venda suspensa.') && linhas().length === 0);
                    return { aviso: aviso(), linhas: linhas(), teclas: window.teclas,
                             erros: [...document.querySelectorAll('.pos-principal [role=alert]')].map((e) => e.textContent) };
                )JS",
                                  [&](const std::string& v1) { estacionada = v1; }});
                const std::pair<const char*, teste::Gesto::Tipo> cliques[] = {
                    {"total", teste::Gesto::Clique},
                    {"linha", teste::Gesto::Clique},
                    {"lista", teste::Gesto::CliqueDireito},
                    {"visor", teste::Gesto::Clique},
                    {"visor", teste::Gesto::Clique}};
                for (size_t i = 0; i < 5; ++i) {
                    const char* onde = cliques[i].first;
                    passos.push_back(
                        {{{.tipo = cliques[i].second,
                           .x = pontos[onde][0],
                           .y = pontos[onde][1],
                           .atraso_ms = 30}},
                         "return await esperar(() => window.cliques >= " + std::to_string(i + 1) + ");",
                         [&, onde](const std::string& chegou) {
                             if (chegou != "true") nao_chegou.push_back(onde);
                         }});
                    passos.push_back(
                        {teste::leitura(codigos[1 + i], kPausas),
                         "await esperar(() => linhas().length === " + std::to_string(i + 1) + ");",
                         [](const std::string&) {}});
                }
                std::vector<teste::Gesto> vinte;
                for (size_t i = 6; i < 26; ++i)
                    juntar(vinte, teste::leitura(codigos[i], kPausas));
                passos.push_back({vinte, R"JS(
                    await esperar(() => linhas().length >= 25);
                    await new Promise((r) => setTimeout(r, 300));
                    const lista = document.querySelector('.pos-linhas').getBoundingClientRect();
                    const nova = document.querySelector('.pos-linhas tr.seleccionada')?.getBoundingClientRect();
                    return { linhas: linhas(), aVista: !!nova && nova.bottom <= lista.bottom + 1 && nova.top >= lista.top,
                             ultima: document.querySelector('.pos-linhas tbody tr:last-child')?.getAttribute('aria-selected'),
                             erros: [...document.querySelectorAll('.pos-principal [role=alert]')].map((e) => e.textContent) };
                )JS",
                                  [&](const std::string& v2) { lidas = v2; }});
                passos.push_back(
                    {{{.tecla = "F8", .atraso_ms = 30}},
                     "return await esperar(() => !!document.activeElement?.closest('[data-suspensa]'));",
                     [&](const std::string& chegou) {
                         if (chegou != "true") nao_chegou.push_back("F8");
                     }});
                passos.push_back({{{.tecla = "Return", .atraso_ms = 30}},
                                  R"JS(
                    await esperar(() => aviso().includes('A venda que estava no ecrã ficou suspensa.') && linhas().length === 1);
                    return { linhas: linhas(), aviso: aviso() };
                )JS",
                                  [&](const std::string& v3) { retomada = v3; }});
                dar_passo(0);
            });
    });
    guint guarda = g_timeout_add_seconds(150, desistir, &concha);
    concha.correr();
    g_source_remove(guarda);
    for (auto& m : maos)
        m.join();

    ASSERT_EQ(erro_js, "");
    ASSERT_TRUE(gestos_ok) << "sem XTEST ou sem a janela";
    EXPECT_EQ(nao_chegou, std::vector<std::string>{});
    EXPECT_THAT(estacionada, testing::HasSubstr("Venda suspensa.")) << estacionada;
    ASSERT_FALSE(lidas.empty());
    const json r = json::parse(lidas);
    std::vector<std::string> esperadas;
    for (int i = 2; i <= 26; ++i)
        esperadas.push_back("Artigo " + std::to_string(i));
    EXPECT_EQ(r["linhas"], json(esperadas)) << r["erros"].dump();
    EXPECT_EQ(r["aVista"], true);
    EXPECT_EQ(r["ultima"], "true");
    ASSERT_FALSE(retomada.empty());
    EXPECT_EQ(json::parse(retomada)["linhas"], json({"Artigo 1"})) << retomada;
}

namespace {

// Steps of a hand at the window: each sends its gestures from a thread of its own while the window runs
// (only the first gives the window the focus), then waits in the page for what it checks and keeps the
// answer. The window's loop ends after the last step, or at the first error of the page's script.
class Percurso {
  public:
    // A step's gestures made from the answers of the steps before it (a click where an earlier step found
    // a field).
    using Gestos = std::function<std::vector<teste::Gesto>(const std::vector<std::string>& respostas)>;

    explicit Percurso(Concha& concha) : concha_(concha) {}
    ~Percurso() {
        for (auto& m : maos_)
            m.join();
    }

    // `espera`: the body of an async function run after kEsperarNoPdv; its value is kept as JSON text.
    void passo(std::vector<teste::Gesto> gestos, std::string espera) {
        passo_calculado([g = std::move(gestos)](const std::vector<std::string>&) { return g; },
                        std::move(espera));
    }
    void passo_calculado(Gestos gestos, std::string espera) {
        passos_.push_back({std::move(gestos), std::move(espera)});
    }
    void comecar() { dar(0); }

    // Once the page has loaded, opens the till and, with its article box ready, gives the steps; runs the
    // window's loop until the last step, an error, or 150 s. The error of the opening, empty when the till
    // was ready.
    std::string correr_no_pdv() {
        std::string erro_inicio;
        concha_.ao_carregar("main", [this, &erro_inicio] {
            concha_.executar_js("main", std::string(kEsperarNoPdv) + R"JS(
                location.hash = '#/pos';
                return await naCaixaDoArtigo();
            )JS",
                                [this, &erro_inicio](const std::string& v, const std::string& e) {
                                    if (!e.empty() || v != "true") {
                                        erro_inicio = e.empty() ? "a caixa do artigo não ficou pronta" : e;
                                        concha_.sair();
                                        return;
                                    }
                                    comecar();
                                });
        });
        guint guarda = g_timeout_add_seconds(150, desistir, &concha_);
        concha_.correr();
        g_source_remove(guarda);
        return erro_inicio;
    }

    const std::vector<std::string>& respostas() const { return respostas_; }
    const std::string& erro_js() const { return erro_js_; }
    bool gestos_ok() const { return gestos_ok_; }

  private:
    void dar(size_t i) {
        if (i == passos_.size()) {
            concha_.sair();
            return;
        }
        maos_.emplace_back([this, gestos = passos_[i].first(respostas_), focar = i == 0] {
            if (!teste::enviar_gestos(::getpid(), "Vormali", gestos, focar)) gestos_ok_ = false;
        });
        concha_.executar_js("main", std::string(kEsperarNoPdv) + passos_[i].second,
                            [this, i](const std::string& v, const std::string& e) {
                                if (!e.empty()) {
                                    erro_js_ = e;
                                    concha_.sair();
                                    return;
                                }
                                respostas_.push_back(v);
                                dar(i + 1);
                            });
    }

    Concha& concha_;
    std::vector<std::pair<Gestos, std::string>> passos_;
    std::vector<std::thread> maos_;
    std::vector<std::string> respostas_;
    std::string erro_js_;
    std::atomic<bool> gestos_ok_{true};
};

}  // namespace

// The till in the window after a code that names no article: the next code lands whether it comes at once,
// 500 ms or 2 s later, and the unknown code stays in view beside the empty box. A right-click in the article
// box opens no menu (the engine's would take the keys), so the code scanned after it lands, also over a text
// brought back into the box, which the scan replaces. Escape empties the box and leaves the unknown code.
TEST(Janela, PontoDeVendaLeDepoisDeUmCodigoDesconhecidoEDeUmCliqueDireito) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = dados.caminho()});
    const EstadoNaJanela na_janela(concha, *estado);
    const auto codigos = loja_com_caixa_aberto(*estado, 5);
    const std::string estranho = "5609999999994";
    constexpr const char* kEstado = R"JS(
        const caixa = [...document.querySelectorAll('input')].find(
          (i) => i.labels?.[0]?.textContent === 'Artigo (código, leitura ou descrição)');
        return { linhas: linhas(), caixa: caixa?.value ?? null,
                 desconhecido: document.querySelector('[data-codigo-desconhecido]')?.dataset.codigoDesconhecido ?? null,
                 menus: window.menus };
    )JS";
    const auto depois_de = [&](const std::string& codigo, unsigned pausa) {
        auto g = teste::leitura(estranho, kPausas);
        auto seguinte = teste::leitura(codigo, kPausas);
        seguinte.front().atraso_ms = pausa;
        g.insert(g.end(), seguinte.begin(), seguinte.end());
        return g;
    };

    Percurso percurso(concha);
    std::string erro_inicio;
    concha.ao_carregar("main", [&] {
        concha.executar_js(
            "main", std::string(kEsperarNoPdv) + R"JS(
            window.cliques = 0;
            window.menus = 0;
            window.escapes = 0;
            window.addEventListener('mousedown', () => window.cliques++, true);
            window.addEventListener('contextmenu', (e) => e.defaultPrevented || window.menus++);
            window.addEventListener('keydown', (e) => e.key === 'Escape' && window.escapes++, true);
            location.hash = '#/pos';
            await naCaixaDoArtigo();
            const b = document.activeElement.getBoundingClientRect();
            return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];
        )JS",
            [&](const std::string& v, const std::string& e) {
                if (!e.empty()) {
                    erro_inicio = e;
                    concha.sair();
                    return;
                }
                const json caixa = json::parse(v);
                const teste::Gesto clique_direito{
                    .tipo = teste::Gesto::CliqueDireito, .x = caixa[0], .y = caixa[1], .atraso_ms = 30};
                const unsigned intervalos[] = {0, 500, 2000};
                for (int i = 0; i < 3; ++i)
                    percurso.passo(
                        depois_de(codigos[i], intervalos[i]),
                        "await esperar(() => linhas().length === " + std::to_string(i + 1) + ");" + kEstado);
                percurso.passo({clique_direito}, "return await esperar(() => window.cliques >= 1);");
                percurso.passo(teste::leitura(codigos[3], kPausas),
                               std::string("await esperar(() => linhas().length === 4);") + kEstado);
                // A text naming several articles comes back into the box, all chosen.
                percurso.passo(teste::leitura("artigo", kPausas),
                               "return await esperar(() => document.activeElement?.value === "
                               "'artigo');");
                percurso.passo({clique_direito}, "return await esperar(() => window.cliques >= 2);");
                percurso.passo(teste::leitura(codigos[4], kPausas),
                               std::string("await esperar(() => linhas().length === 5);") + kEstado);
                percurso.passo(
                    {{.tecla = "1"}, {.tecla = "2", .atraso_ms = 5}, {.tecla = "Escape", .atraso_ms = 5}},
                    std::string("await esperar(() => window.escapes >= 1);"
                                "await new Promise((r) => setTimeout(r, 200));") +
                        kEstado);
                percurso.comecar();
            });
    });
    guint guarda = g_timeout_add_seconds(150, desistir, &concha);
    concha.correr();
    g_source_remove(guarda);

    ASSERT_EQ(erro_inicio, "");
    ASSERT_EQ(percurso.erro_js(), "");
    ASSERT_TRUE(percurso.gestos_ok()) << "sem XTEST ou sem a janela";
    const auto& r = percurso.respostas();
    EXPECT_EQ(r.size(), 9u) << json(r).dump();
    // A step that never answered (the window gave up) reads as an empty answer (not const: its missing keys
    // read as null).
    const auto resposta = [&](size_t i) { return i < r.size() ? json::parse(r[i]) : json::object(); };
    for (size_t i = 0; i < 3; ++i) {
        json e = resposta(i);
        EXPECT_EQ(e["linhas"].size(), i + 1) << "depois de um código desconhecido: " << e.dump();
        EXPECT_EQ(e["caixa"], "") << e.dump();
        EXPECT_EQ(e["desconhecido"], estranho) << e.dump();
    }
    json apos_clique = resposta(4);
    EXPECT_EQ(apos_clique["linhas"], json({"Artigo 1", "Artigo 2", "Artigo 3", "Artigo 4"}))
        << apos_clique.dump();
    EXPECT_EQ(apos_clique["menus"], 0) << apos_clique.dump();
    json sobre_texto = resposta(7);
    EXPECT_EQ(sobre_texto["linhas"], json({"Artigo 1", "Artigo 2", "Artigo 3", "Artigo 4", "Artigo 5"}))
        << sobre_texto.dump();
    EXPECT_EQ(sobre_texto["caixa"], "") << sobre_texto.dump();
    json apos_escape = resposta(8);
    EXPECT_EQ(apos_escape["caixa"], "") << apos_escape.dump();
    EXPECT_EQ(apos_escape["desconhecido"], estranho) << apos_escape.dump();
}

// The till in the window with a dialog open on a number field: one more article scanned while the payment is
// open on "Entregue" (all of it chosen), then while the quantity and the price of the newest line are, joins
// the sale; each dialog closes changing nothing, and no document is issued.
TEST(Janela, PontoDeVendaLeituraComUmDialogoAbertoVaiParaAVenda) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = dados.caminho()});
    const EstadoNaJanela na_janela(concha, *estado);
    const auto codigos = loja_com_caixa_aberto(*estado, 4);
    // The focus in a dialog's field by its label; the sale once it has `n` lines and no dialog is open.
    const auto no_campo = [](const std::string& rotulo) {
        return "return await esperar(() => document.activeElement?.labels?.[0]?.textContent === '" + rotulo +
               "');";
    };
    const auto na_venda = [](size_t n) {
        return "await esperar(() => linhas().length === " + std::to_string(n) +
               " && !document.querySelector('[role=dialog]'));" + R"JS(
            const coluna = (n) => [...document.querySelectorAll(`.pos-linhas tbody tr td:nth-child(${n})`)].map((t) => t.textContent);
            return { linhas: linhas(), quantidades: coluna(2), precos: coluna(3),
                     dialogos: document.querySelectorAll('[role=dialog]').length,
                     naCaixa: document.activeElement?.labels?.[0]?.textContent === 'Artigo (código, leitura ou descrição)' };
        )JS";
    };

    Percurso percurso(concha);
    percurso.passo(teste::leitura(codigos[0], kPausas), na_venda(1));
    const std::pair<const char*, const char*> dialogos[] = {
        {"F9", "Entregue (Kz)"}, {"F2", "Quantidade"}, {"F3", "Preço (Kz)"}};
    for (size_t i = 0; i < 3; ++i) {
        percurso.passo({{.tecla = dialogos[i].first, .atraso_ms = 30}}, no_campo(dialogos[i].second));
        percurso.passo(teste::leitura(codigos[i + 1], kPausas), na_venda(i + 2));
    }
    const std::string erro_inicio = percurso.correr_no_pdv();

    ASSERT_EQ(erro_inicio, "");
    ASSERT_EQ(percurso.erro_js(), "");
    ASSERT_TRUE(percurso.gestos_ok()) << "sem XTEST ou sem a janela";
    const auto& r = percurso.respostas();
    ASSERT_EQ(r.size(), 7u) << json(r).dump();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(r[1 + 2 * i], "true") << "o diálogo de " << dialogos[i].first << " não abriu no campo";
    const json fim = json::parse(r[6]);
    EXPECT_EQ(fim["linhas"], json({"Artigo 1", "Artigo 2", "Artigo 3", "Artigo 4"})) << r[6];
    EXPECT_EQ(fim["quantidades"], json({"1", "1", "1", "1"})) << r[6];
    // The till shows the unit price the customer pays (100,00 plus 14 % IVA); no dialog changed it.
    EXPECT_EQ(fim["precos"], json({"114,00 Kz", "114,00 Kz", "114,00 Kz", "114,00 Kz"})) << r[6];
    EXPECT_EQ(fim["dialogos"], 0) << r[6];
    EXPECT_EQ(fim["naCaixa"], true) << r[6];
    EXPECT_EQ(rotear_chamada(*estado, "documentos.listar", json::object()).size(), 0u);
}

// The payment in the window: Enter in "Cupão de desconto", after a click there and the code typed by hand,
// applies the coupon (the box stays open on the new total, which "Entregue" offers) and issues nothing; a
// scanner's code read into that field then joins the sale as in the box's other fields, and the box closes
// without issuing anything.
TEST(Janela, PontoDeVendaEnterNoCupaoAplicaONaoPaga) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = dados.caminho()});
    const EstadoNaJanela na_janela(concha, *estado);
    const auto codigos = loja_com_caixa_aberto(*estado, 2);
    rotear_chamada(*estado, "promocoes.cupaoGuardar", {{"codigo", "DESC10"}, {"tipo", "PCT"}, {"valor", 10}});
    constexpr const char* kPagamento = R"JS(
        const campo = (rotulo) => [...document.querySelectorAll('[role=dialog] input')].find((i) => i.labels?.[0]?.textContent === rotulo);
        const estado = () => ({
          linhas: linhas(),
          titulo: document.querySelector('[role=dialog] h2')?.textContent ?? null,
          entregue: campo('Entregue (Kz)')?.value ?? null,
          total: document.querySelector('[data-total-venda]')?.textContent ?? null,
          cupao: [...document.querySelectorAll('.pos-lado dt')].map((d) => d.textContent).find((t) => t.startsWith('Cupão')) ?? null,
          foco: document.activeElement?.labels?.[0]?.textContent ?? null,
        });
    )JS";
    // The code typed by a person, a key every 120 ms, then Enter.
    std::vector<teste::Gesto> a_mao;
    for (const char* t : {"d", "e", "s", "c", "1", "0", "Return"})
        a_mao.push_back({.tecla = t, .atraso_ms = 120});

    Percurso percurso(concha);
    percurso.passo(teste::leitura(codigos[0], kPausas), "return await esperar(() => linhas().length === 1);");
    percurso.passo({{.tecla = "F9", .atraso_ms = 30}}, std::string(kPagamento) + R"JS(
        await esperar(() => document.activeElement?.labels?.[0]?.textContent === 'Entregue (Kz)');
        const b = campo('Cupão de desconto').getBoundingClientRect();
        return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];
    )JS");
    percurso.passo_calculado(
        [](const std::vector<std::string>& r) {
            const json ponto = r.size() > 1 ? json::parse(r[1]) : json::array({0, 0});
            return std::vector<teste::Gesto>{
                {.tipo = teste::Gesto::Clique, .x = ponto[0], .y = ponto[1], .atraso_ms = 30}};
        },
        "return await esperar(() => document.activeElement?.labels?.[0]?.textContent === 'Cupão de "
        "desconto');");
    percurso.passo(a_mao, std::string(kPagamento) + R"JS(
        await esperar(() => estado().cupao !== null);
        await new Promise((r) => setTimeout(r, 500));
        return estado();
    )JS");
    percurso.passo(teste::leitura(codigos[1], kPausas), std::string(kPagamento) + R"JS(
        await esperar(() => linhas().length === 2 && !document.querySelector('[role=dialog]'));
        return { ...estado(), dialogos: document.querySelectorAll('[role=dialog]').length, aviso: aviso() };
    )JS");
    const std::string erro_inicio = percurso.correr_no_pdv();

    ASSERT_EQ(erro_inicio, "");
    ASSERT_EQ(percurso.erro_js(), "");
    ASSERT_TRUE(percurso.gestos_ok()) << "sem XTEST ou sem a janela";
    const auto& r = percurso.respostas();
    ASSERT_EQ(r.size(), 5u) << json(r).dump();
    EXPECT_EQ(r[2], "true") << "o clique não pôs o foco no cupão";
    // 100,00 Kz and 14 % of VAT, less 10 %.
    const json aplicado = json::parse(r[3]);
    EXPECT_EQ(aplicado["cupao"], "Cupão DESC10") << r[3];
    EXPECT_EQ(aplicado["total"], "102,60 Kz") << r[3];
    EXPECT_EQ(aplicado["titulo"], "Pagamento de 102,60 Kz") << r[3];
    EXPECT_EQ(aplicado["entregue"], "102,60") << r[3];
    EXPECT_EQ(aplicado["foco"], "Cupão de desconto") << r[3];
    const json lido = json::parse(r[4]);
    EXPECT_EQ(lido["linhas"], json({"Artigo 1", "Artigo 2"})) << r[4];
    EXPECT_EQ(lido["dialogos"], 0) << r[4];
    EXPECT_EQ(rotear_chamada(*estado, "documentos.listar", json::object()).size(), 0u);
}

// The amount handed over in the window, driven through X as a cashier drives it: F9 opens the payment with
// "Entregue" holding the amount due and the focus, so a click in its left part only places the caret there;
// 5000 typed by hand then replaces the amount offered, and the sale is issued with 5 000,00 Kz handed over
// and 5 000,00 Kz less the total as change.
TEST(Janela, PontoDeVendaUmCliqueNoEntregueEOValorEscritoSubstituiOOferecido) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = dados.caminho()});
    const EstadoNaJanela na_janela(concha, *estado);
    const auto codigos = loja_com_caixa_aberto(*estado, 1);
    constexpr const char* kEntregue = R"JS(
        const entregue = () => [...document.querySelectorAll('[role=dialog] input')].find((i) => i.labels?.[0]?.textContent === 'Entregue (Kz)');
    )JS";
    std::vector<teste::Gesto> a_mao;
    for (const char* t : {"5", "0", "0", "0"})
        a_mao.push_back({.tecla = t, .atraso_ms = 120});

    Percurso percurso(concha);
    percurso.passo(teste::leitura(codigos[0], kPausas), "return await esperar(() => linhas().length === 1);");
    percurso.passo({{.tecla = "F9", .atraso_ms = 30}}, std::string(kEntregue) + R"JS(
        await esperar(() => !!entregue() && document.activeElement === entregue());
        window.cliques = 0;
        entregue().addEventListener('mouseup', () => window.cliques++);
        const b = entregue().getBoundingClientRect();
        return { valor: entregue().value, ponto: [Math.round(b.left + 8), Math.round(b.top + b.height / 2)] };
    )JS");
    percurso.passo_calculado(
        [](const std::vector<std::string>& r) {
            const json ponto = r.size() > 1 ? json::parse(r[1])["ponto"] : json::array({0, 0});
            return std::vector<teste::Gesto>{
                {.tipo = teste::Gesto::Clique, .x = ponto[0], .y = ponto[1], .atraso_ms = 30}};
        },
        "return await esperar(() => window.cliques === 1);");
    percurso.passo(a_mao, std::string(kEntregue) + R"JS(
        await esperar(() => entregue()?.value === '5000');
        return { valor: entregue()?.value ?? null, troco: document.querySelector('[data-troco]')?.textContent ?? null };
    )JS");
    percurso.passo({{.tecla = "Return", .atraso_ms = 30}}, R"JS(
        await esperar(() => !!document.querySelector('[data-troco-final]'));
        return document.querySelector('[data-troco-final]')?.textContent ?? null;
    )JS");
    const std::string erro_inicio = percurso.correr_no_pdv();

    ASSERT_EQ(erro_inicio, "");
    ASSERT_EQ(percurso.erro_js(), "");
    ASSERT_TRUE(percurso.gestos_ok()) << "sem XTEST ou sem a janela";
    const auto& r = percurso.respostas();
    ASSERT_EQ(r.size(), 5u) << json(r).dump();
    // 100,00 Kz and 14 % of VAT, offered whole.
    EXPECT_EQ(json::parse(r[1])["valor"], "114,00") << r[1];
    EXPECT_EQ(r[2], "true") << "o clique não chegou ao «Entregue»";
    const json escrito = json::parse(r[3]);
    EXPECT_EQ(escrito["valor"], "5000") << r[3];
    EXPECT_EQ(escrito["troco"], "4 886,00 Kz") << r[3];
    EXPECT_EQ(r[4], "\"4 886,00 Kz\"");
    const json lista = rotear_chamada(*estado, "documentos.listar", json::object());
    ASSERT_EQ(lista.size(), 1u) << lista.dump();
    const json documento = rotear_chamada(*estado, "documentos.obter", {{"id", lista[0]["id"]}})["documento"];
    EXPECT_EQ(documento["valor_entregue"], 500000) << documento.dump();
    EXPECT_EQ(documento["troco"], 500000 - 11400) << documento.dump();
}

namespace {

// The dialogs of GTK that open over the window (the print dialog): each is counted, and closed once it has
// been up for three seconds, so that a test it would hold can end.
struct VigiaDialogos {
    std::map<GtkWidget*, gint64> vistos;
    int contados = 0;

    static gboolean olhar(gpointer p) {
        auto* v = static_cast<VigiaDialogos*>(p);
        GList* janelas = gtk_window_list_toplevels();
        for (GList* i = janelas; i; i = i->next) {
            auto* w = static_cast<GtkWidget*>(i->data);
            if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(w)) continue;
            auto [it, novo] = v->vistos.emplace(w, g_get_monotonic_time());
            if (novo) ++v->contados;
            if (g_get_monotonic_time() - it->second > 3 * G_USEC_PER_SEC)
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        }
        g_list_free(janelas);
        return G_SOURCE_CONTINUE;
    }
};

}  // namespace

// A sale paid in the window on a station without a thermal printer (printing off, as a new station is): no
// print dialog opens by itself over the sale done, which says how to print the 80 mm page, and the next
// customer's first scan starts the next sale.
TEST(Janela, PontoDeVendaSemImpressoraALeituraDepoisDaVendaChega) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = dados.caminho()});
    const EstadoNaJanela na_janela(concha, *estado);
    const auto codigos = loja_com_caixa_aberto(*estado, 2);

    Percurso percurso(concha);
    percurso.passo(teste::leitura(codigos[0], kPausas), "return await esperar(() => linhas().length === 1);");
    percurso.passo({{.tecla = "F9", .atraso_ms = 30}},
                   "return await esperar(() => document.activeElement?.labels?.[0]?.textContent === "
                   "'Entregue (Kz)');");
    // Paid with Enter; a print dialog that would open by itself has its time to come.
    percurso.passo({{.tecla = "Return", .atraso_ms = 30}}, R"JS(
        const feita = () => /^Factura\/Recibo/.test(document.querySelector('h1')?.textContent ?? '');
        await esperar(feita);
        await new Promise((r) => setTimeout(r, 1500));
        return { feita: feita(), comoImprimir: document.querySelector('[data-como-imprimir]')?.textContent ?? null };
    )JS");
    percurso.passo(teste::leitura(codigos[1], kPausas), R"JS(
        await esperar(() => linhas().length === 1);
        return { linhas: linhas(), titulo: document.querySelector('h1')?.textContent ?? null };
    )JS");
    VigiaDialogos vigia;
    const guint olhos = g_timeout_add(100, VigiaDialogos::olhar, &vigia);
    const std::string erro_inicio = percurso.correr_no_pdv();
    g_source_remove(olhos);

    ASSERT_EQ(erro_inicio, "");
    ASSERT_EQ(percurso.erro_js(), "");
    ASSERT_TRUE(percurso.gestos_ok()) << "sem XTEST ou sem a janela";
    EXPECT_EQ(vigia.contados, 0) << "um diálogo abriu sobre a venda feita";
    const auto& r = percurso.respostas();
    ASSERT_EQ(r.size(), 4u) << json(r).dump();
    const json paga = json::parse(r[2]);
    EXPECT_EQ(paga["feita"], true) << r[2];
    EXPECT_EQ(paga["comoImprimir"],
              "Para imprimir o talão em página de 80 mm, prima Ctrl+P ou «Imprimir o talão».")
        << r[2];
    const json seguinte = json::parse(r[3]);
    EXPECT_EQ(seguinte["linhas"], json({"Artigo 2"})) << r[3];
    EXPECT_EQ(rotear_chamada(*estado, "documentos.listar", json::object()).size(), 1u);
}

namespace {

// The page's helpers for the sign-in and the user's menu: a field by its label filled as typing fills it, a
// button by its text.
constexpr const char* kFormularios = R"JS(
    const campo = (rotulo) => [...document.querySelectorAll('input')].find((i) => i.labels?.[0]?.textContent === rotulo);
    const escrever = (rotulo, v) => {
      const i = campo(rotulo);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, v);
      i.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const botao = (t) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === t);
    const menuDoUtilizador = async (entrada) => {
      document.querySelector('.menu-utilizador-botao').click();
      await esperar(() => [...document.querySelectorAll('[role=menuitem]')].some((m) => m.textContent === entrada));
      [...document.querySelectorAll('[role=menuitem]')].find((m) => m.textContent === entrada).click();
    };
    const entrar = async (login, senha) => {
      await esperar(() => !!campo('Utilizador') && !!botao('Entrar'));
      escrever('Utilizador', login);
      escrever('Senha', senha);
      botao('Entrar').click();
      await esperar(() => !!document.querySelector('nav[aria-label="Menu principal"]'));
      location.hash = '#/pos';
      await naCaixaDoArtigo();
    };
    const guardadas = () => Object.fromEntries(Object.keys(sessionStorage).filter((k) => k.startsWith('vormali.pos'))
      .map((k) => [k, JSON.parse(sessionStorage.getItem(k)).linhas.length]));
)JS";

}  // namespace

// One window taken in turn by two users: signing out with a sale on the till parks it under its maker and the
// next user finds the till empty; a sale left behind a lock ended by another account is not that account's.
TEST(Janela, PontoDeVendaVendaDeUmUtilizadorNaoPassaAOutro) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = dados.caminho()});
    const EstadoNaJanela na_janela(concha, *estado);
    const auto codigos = loja_com_caixa_aberto(*estado, 2);
    rotear_chamada(*estado, "utilizadores.guardar",
                   {{"id", nullptr},
                    {"nome", "Bruno Caixa"},
                    {"login", "bruno"},
                    {"senha", "Caixa-2026"},
                    {"perfil", "CAIXA"},
                    {"ativo", true},
                    {"pin", nullptr},
                    {"permissoes", {"vendas.fatura_recibo", "pos.suspenso"}},
                    {"limite_desconto", 0},
                    {"mudar_senha", false},
                    {"armazem_id", nullptr}});
    auto duas = teste::leitura(codigos[0], kPausas);
    const auto segunda = teste::leitura(codigos[1], kPausas);
    duas.insert(duas.end(), segunda.begin(), segunda.end());

    Percurso percurso(concha);
    percurso.passo(duas, std::string(kFormularios) + R"JS(
        await esperar(() => linhas().length === 2);
        return { linhas: linhas(), guardadas: guardadas() };
    )JS");
    percurso.passo({}, std::string(kFormularios) + R"JS(
        await menuDoUtilizador('Sair');
        await esperar(() => !!botao('Entrar') && aviso().includes('A venda que estava no ecrã ficou suspensa.'));
        const r = { aviso: aviso(), guardadas: guardadas() };
        await entrar('bruno', 'Caixa-2026');
        await new Promise((r) => setTimeout(r, 300));
        return { ...r, linhas: linhas() };
    )JS");
    percurso.passo(teste::leitura(codigos[1], kPausas), std::string(kFormularios) + R"JS(
        await esperar(() => linhas().length === 1);
        await menuDoUtilizador('Bloquear a sessão');
        await esperar(() => !!botao('Entrar com outra conta'));
        botao('Entrar com outra conta').click();
        await entrar('ana', 'Gestao-2026');
        await new Promise((r) => setTimeout(r, 300));
        return { linhas: linhas(), guardadas: guardadas() };
    )JS");
    const std::string erro_inicio = percurso.correr_no_pdv();

    ASSERT_EQ(erro_inicio, "");
    ASSERT_EQ(percurso.erro_js(), "");
    ASSERT_TRUE(percurso.gestos_ok()) << "sem XTEST ou sem a janela";
    const auto& r = percurso.respostas();
    ASSERT_EQ(r.size(), 3u) << json(r).dump();
    const json vendida = json::parse(r[0]);
    EXPECT_EQ(vendida["linhas"], json({"Artigo 1", "Artigo 2"})) << r[0];
    const std::string chave_ana = "vormali.pos.venda." + std::to_string(1);
    EXPECT_EQ(vendida["guardadas"], json({{chave_ana, 2}})) << r[0];
    // Signed out: the sale parked and forgotten here; the next user's till is empty.
    const json saida = json::parse(r[1]);
    EXPECT_EQ(saida["guardadas"], json::object()) << r[1];
    EXPECT_EQ(saida["linhas"], json::array()) << r[1];
    const json listadas = rotear_chamada(*estado, "suspensos.listar", nullptr);
    ASSERT_EQ(listadas.size(), 1u) << listadas.dump();
    EXPECT_EQ(listadas[0]["utilizador"], "Ana Gestora");
    EXPECT_EQ(listadas[0]["descricao"], "2 artigos: Artigo 1");
    // A lock ended by another account: that account's till is empty, the sale kept for its maker only.
    const json bloqueio = json::parse(r[2]);
    EXPECT_EQ(bloqueio["linhas"], json::array()) << r[2];
    EXPECT_EQ(bloqueio["guardadas"].size(), 1u) << r[2];
    EXPECT_FALSE(bloqueio["guardadas"].contains(chave_ana)) << r[2];
}

namespace {

constexpr const char* kChaveRede = "chave-da-loja-9";

// The server station of a shop whose till is the window, as a client station: a program of its own on a data
// folder with the shop of `loja_com_caixa_aberto` (its station printing receipts to a file), reached through
// a relay on loopback, as the shop's network. Armed, the relay loses the reply of the call that leaves one
// more signed document in the database: the server is killed once it has committed the sale, as by a power
// cut, and started again, without the sessions it held, before the client asks again.
class ServidorDaLoja {
  public:
    explicit ServidorDaLoja(const std::filesystem::path& recibos) {
        {
            auto e = arrancar({.pasta_dados = dados_});
            codigos_ = loja_com_caixa_aberto(*e, 1);
            json posto = rotear_chamada(*e, "posto.obter", nullptr)["atual"];
            posto["opcoes"]["escpos"] = {
                {"ativo", true}, {"ligacao", "ficheiro"}, {"destino", recibos.string()}};
            rotear_chamada(*e, "posto.guardar", posto);
            encerrar(*e);
        }
        teste::escrever_ficheiro(dados_ / "rede.json", R"({"modo":"servidor","porta":)" +
                                                           std::to_string(porta_) + R"(,"chave":")" +
                                                           kChaveRede + R"("})");
        arrancar_programa();
    }

    const std::vector<std::string>& codigos() const { return codigos_; }
    uint16_t porta_do_rele() const { return rele_.porta(); }
    void perder_a_venda() { perder_ = true; }
    // While on, the reply of every call is lost once the server has given it.
    void cortar_respostas(bool sim) { cortar_ = sim; }
    bool reiniciado() const { return reiniciado_; }
    // The numbers of the signed documents in the server's database.
    json documentos() const {
        teste::LigacaoAvulsa c(dados_ / "sardup.db");
        return c->linhas("SELECT numero_doc FROM documentos WHERE hash <> '' ORDER BY id");
    }

  private:
    void arrancar_programa() {
        programa_.emplace(std::vector<std::string>{VORMALI_BIN, "--sem-janela", "--dados", dados_.string()});
        ASSERT_TRUE(programa_->esperar_erros("sem janela"));
    }

    teste::Resposta passar(const teste::PedidoRecebido& p) {
        const bool armado = p.metodo == "POST" && perder_;
        const size_t antes = armado ? documentos().size() : 0;
        auto r = teste::reencaminhar(porta_, p.cabeca + "\r\n\r\n" + p.corpo);
        // No server there: the connection closes without a reply, as the server's own would.
        if (!r) return {};
        if (p.metodo == "POST" && cortar_) return {{}, teste::Resposta::Fim::Reiniciar};
        if (armado && documentos().size() > antes && perder_.exchange(false)) {
            programa_->sinal(SIGKILL);
            programa_->terminar();
            arrancar_programa();
            reiniciado_ = true;
            return {{}, teste::Resposta::Fim::Reiniciar};
        }
        return {*r};
    }

    teste::PastaTemporaria pasta_;
    std::filesystem::path dados_ = pasta_.caminho() / "servidor";
    uint16_t porta_ = teste::portas_livres();
    std::vector<std::string> codigos_;
    std::optional<teste::ProgramaEmFundo> programa_;
    std::atomic<bool> perder_{false};
    std::atomic<bool> reiniciado_{false};
    std::atomic<bool> cortar_{false};
    teste::ServidorHttp rele_{[this](const teste::PedidoRecebido& p) { return passar(p); }};
};

}  // namespace

// The till of a client station whose server is killed once it has committed the sale and before its reply,
// then started again without the sessions it held: the sale comes from the server's record, and the
// receipt's reading of it finds the session gone. The sign-in that follows names the sale; once signed in,
// the till shows it, with why its receipt was not printed, and the next sale starts empty; the server holds
// that one document.
TEST(Janela, PostoClienteMostraAVendaQueOServidorGravouAntesDeParar) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria pasta;
    ServidorDaLoja servidor(pasta.caminho() / "talao.bin");
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = pasta.caminho() / "posto"});
    Config c;
    c.modo = "cliente";
    c.servidor = "127.0.0.1";
    c.porta = servidor.porta_do_rele();
    c.chave = kChaveRede;
    definir_config_rede(*estado, c);
    // The read wait shortened; the client insists for longer than a restart of the server takes.
    definir_esperas_cliente(*estado,
                            {.leitura = std::chrono::seconds(3), .insistir = std::chrono::seconds(120)});
    rotear_chamada(*estado, "auth.login", {{"login", "ana"}, {"senha", "Gestao-2026"}});
    const EstadoNaJanela na_janela(concha, *estado);

    Percurso percurso(concha);
    percurso.passo(teste::leitura(servidor.codigos()[0], kPausas),
                   "return await esperar(() => linhas().length === 1);");
    percurso.passo({{.tecla = "F9", .atraso_ms = 30}},
                   "return await esperar(() => document.activeElement?.labels?.[0]?.textContent === "
                   "'Entregue (Kz)');");
    percurso.passo_calculado(
        [&](const std::vector<std::string>&) {
            servidor.perder_a_venda();
            return std::vector<teste::Gesto>{{.tecla = "Return", .atraso_ms = 30}};
        },
        std::string(kFormularios) + R"JS(
        const nota = () => document.querySelector('[data-venda-emitida]')?.textContent ?? null;
        await esperar(() => !!botao('Entrar') && nota() !== null);
        const r = { nota: nota() };
        if (r.nota === null) return r;
        escrever('Utilizador', 'ana');
        escrever('Senha', 'Gestao-2026');
        botao('Entrar').click();
        const titulo = () => document.querySelector('h1')?.textContent ?? '';
        if (!(await esperar(() => /^Factura\/Recibo/.test(titulo())))) return { ...r, titulo: titulo() };
        const feita = { ...r, titulo: titulo(), impressao: document.querySelector('[data-impressao]')?.textContent ?? null };
        // The next sale starts empty, once the till has read its cash session (no call is left on its way).
        botao('Nova venda').click();
        await naCaixaDoArtigo();
        await new Promise((r) => setTimeout(r, 300));
        return { ...feita, linhas: linhas() };
    )JS");
    const std::string erro_inicio = percurso.correr_no_pdv();

    ASSERT_EQ(erro_inicio, "");
    ASSERT_EQ(percurso.erro_js(), "");
    ASSERT_TRUE(percurso.gestos_ok()) << "sem XTEST ou sem a janela";
    EXPECT_TRUE(servidor.reiniciado());
    const auto& r = percurso.respostas();
    ASSERT_EQ(r.size(), 3u) << json(r).dump();
    const json documentos = servidor.documentos();
    ASSERT_EQ(documentos.size(), 1u) << documentos.dump();
    const std::string numero = documentos[0]["numero_doc"];
    const json depois = json::parse(r[2]);
    EXPECT_THAT(depois["nota"].dump(), testing::HasSubstr(numero)) << r[2];
    EXPECT_THAT(depois["titulo"].dump(), testing::HasSubstr(numero)) << r[2];
    EXPECT_EQ(depois["impressao"], "O talão não foi impresso porque a sessão foi interrompida.") << r[2];
    EXPECT_EQ(depois["linhas"], json::array()) << r[2];
}

// The till of a client station follows the sale's own key: a sale whose answer never came is said so with
// words of a sale; the cashier who drops it and rings the next customer's sale with the same article gets a
// document of that new sale, not the first one's (which the server made once).
TEST(Janela, PostoClienteDaAVendaSeguinteIgualUmDocumentoProprio) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria pasta;
    ServidorDaLoja servidor(pasta.caminho() / "talao.bin");
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = pasta.caminho() / "posto"});
    Config c;
    c.modo = "cliente";
    c.servidor = "127.0.0.1";
    c.porta = servidor.porta_do_rele();
    c.chave = kChaveRede;
    definir_config_rede(*estado, c);
    definir_esperas_cliente(*estado,
                            {.leitura = std::chrono::seconds(3), .insistir = std::chrono::seconds(3)});
    rotear_chamada(*estado, "auth.login", {{"login", "ana"}, {"senha", "Gestao-2026"}});
    const EstadoNaJanela na_janela(concha, *estado);

    const std::string codigo = servidor.codigos()[0];
    Percurso percurso(concha);
    percurso.passo(teste::leitura(codigo, kPausas), "return await esperar(() => linhas().length === 1);");
    percurso.passo({{.tecla = "F9", .atraso_ms = 30}},
                   "return await esperar(() => document.activeElement?.labels?.[0]?.textContent === "
                   "'Entregue (Kz)');");
    percurso.passo_calculado(
        [&](const std::vector<std::string>&) {
            servidor.cortar_respostas(true);
            return std::vector<teste::Gesto>{{.tecla = "Return", .atraso_ms = 30}};
        },
        std::string(kFormularios) + R"JS(
        const texto = () => document.querySelector('[role="dialog"]')?.textContent ?? '';
        await esperar(() => texto().includes('Sem resposta do servidor'));
        return texto();
    )JS");
    // The cashier puts the sale away and rings the next customer's, with the same article.
    percurso.passo_calculado(
        [&](const std::vector<std::string>&) {
            servidor.cortar_respostas(false);
            return std::vector<teste::Gesto>{{.tecla = "Escape", .atraso_ms = 30}};
        },
        "return await esperar(() => !document.querySelector('[role=\"dialog\"]'));");
    percurso.passo({{.tecla = "Delete", .atraso_ms = 30}},
                   "return await esperar(() => linhas().length === 0);");
    percurso.passo(teste::leitura(codigo, kPausas), "return await esperar(() => linhas().length === 1);");
    percurso.passo({{.tecla = "F9", .atraso_ms = 30}},
                   "return await esperar(() => document.activeElement?.labels?.[0]?.textContent === "
                   "'Entregue (Kz)');");
    percurso.passo({{.tecla = "Return", .atraso_ms = 30}}, R"JS(
        const titulo = () => document.querySelector('h1')?.textContent ?? '';
        await esperar(() => /^Factura\/Recibo/.test(titulo()));
        return titulo();
    )JS");
    const std::string erro_inicio = percurso.correr_no_pdv();

    ASSERT_EQ(erro_inicio, "");
    ASSERT_EQ(percurso.erro_js(), "");
    ASSERT_TRUE(percurso.gestos_ok()) << "sem XTEST ou sem a janela";
    const auto& r = percurso.respostas();
    ASSERT_EQ(r.size(), 8u) << json(r).dump();
    EXPECT_THAT(r[2], testing::HasSubstr(kSemRespostaVenda));
    const json documentos = servidor.documentos();
    ASSERT_EQ(documentos.size(), 2u) << documentos.dump();
    EXPECT_THAT(r[7], testing::HasSubstr(documentos[1]["numero_doc"].get<std::string>()));
}

namespace {

// Runs `f` on the main thread, where the window and its page live, from a thread of the test.
void no_fio_principal(std::function<void()> f) {
    auto* p = new std::function<void()>(std::move(f));
    g_main_context_invoke(
        nullptr,
        [](gpointer d) -> gboolean {
            std::unique_ptr<std::function<void()>> g(static_cast<std::function<void()>*>(d));
            (*g)();
            return G_SOURCE_REMOVE;
        },
        p);
}

}  // namespace

// A document typed in the editor: the window closed from its title bar asks first, in the program's words,
// and answered by staying (Escape), it keeps the window and what was typed. Without anything typed, the other
// test of closing shows that it closes at once.
TEST(Janela, FecharComUmDocumentoPorEmitirPerguntaAntes) {
    if (!ServidorX::obter()) GTEST_SKIP() << "Xvfb não está instalado";
    teste::PastaTemporaria dados;
    Concha concha({"vormali"});
    concha.abrir_principal();
    auto estado = arrancar(OpcoesArranque{.pasta_dados = dados.caminho()});
    const EstadoNaJanela na_janela(concha, *estado);
    loja_com_caixa_aberto(*estado, 1);

    constexpr const char* kCampo = R"JS(
        const campo = () => [...document.querySelectorAll('input')].find(
          (i) => i.labels?.[0]?.textContent === 'Observações');
    )JS";
    std::string erro, ficou;
    bool gestos_ok = true, pedido = false, existia = false;
    std::vector<std::thread> maos;
    concha.ao_carregar("main", [&] {
        concha.executar_js(
            "main", std::string(kEsperarNoPdv) + kCampo + R"JS(
            location.hash = '#/emitir';
            if (!(await esperar(() => campo()))) throw new Error('o editor não abriu');
            // The editor's lists arrive after it opens and move what is below them: the click waits until the
            // field has stayed put for a second, however slow the machine.
            let antes = '', iguais = 0;
            for (let i = 0; i < 200 && iguais < 3; i++) {
              campo().scrollIntoView({ block: 'center' });
              await new Promise((r) => setTimeout(r, 300));
              const b = campo().getBoundingClientRect();
              const agora = [b.left, b.top, b.width, b.height].join();
              iguais = agora === antes ? iguais + 1 : 0;
              antes = agora;
            }
            const b = campo().getBoundingClientRect();
            return [Math.round(b.left + 30), Math.round(b.top + b.height / 2)];
        )JS",
            [&](const std::string& v, const std::string& e) {
                if (!e.empty()) {
                    erro = e;
                    concha.sair();
                    return;
                }
                const json ponto = json::parse(v);
                maos.emplace_back([&, x = ponto[0].get<int>(), y = ponto[1].get<int>()] {
                    if (!teste::enviar_gestos(::getpid(), "Vormali",
                                              {{.tipo = teste::Gesto::Clique, .x = x, .y = y},
                                               {.tecla = "a", .atraso_ms = 100},
                                               {.tecla = "b", .atraso_ms = 20}}))
                        gestos_ok = false;
                });
                concha.executar_js(
                    "main",
                    std::string(kEsperarNoPdv) + kCampo +
                        "if (await esperar(() => campo()?.value === 'ab')) return true;"
                        "const f = document.activeElement;"
                        "return `foco em ${f?.labels?.[0]?.textContent ?? f?.tagName ?? '-'}, "
                        "campo com «${campo()?.value}»`;",
                    [&](const std::string& v2, const std::string& e2) {
                        if (!e2.empty() || v2 != "true") {
                            erro = !e2.empty() ? e2 : "o texto não chegou ao campo (" + v2 + ")";
                            concha.sair();
                            return;
                        }
                        // Closed from the title bar; the question shows and Escape answers it.
                        maos.emplace_back([&] {
                            pedido = teste::fechar_janela_do_processo(::getpid(), "Vormali", 10);
                            if (!teste::enviar_gestos(::getpid(), "Fechar o Vormali?",
                                                      {{.tecla = "Escape", .atraso_ms = 300}}))
                                gestos_ok = false;
                            std::this_thread::sleep_for(std::chrono::milliseconds(500));
                            no_fio_principal([&] {
                                existia = concha.existe("main");
                                concha.executar_js(
                                    "main",
                                    std::string(kCampo) + "return [location.hash, campo()?.value ?? null];",
                                    [&](const std::string& v3, const std::string& e3) {
                                        ficou = e3.empty() ? v3 : e3;
                                        concha.sair();
                                    });
                            });
                        });
                    });
            });
    });
    guint guarda = g_timeout_add_seconds(150, desistir, &concha);
    concha.correr();
    g_source_remove(guarda);
    for (auto& m : maos)
        m.join();

    ASSERT_EQ(erro, "");
    ASSERT_TRUE(pedido) << "a janela não se encontrou";
    ASSERT_TRUE(gestos_ok) << "sem XTEST, ou a pergunta não apareceu";
    EXPECT_TRUE(existia);
    EXPECT_EQ(ficou, R"(["#/emitir","ab"])");
}
