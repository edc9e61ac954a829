// The desktop window under a virtual X server: the page comes from the embedded table under the policy, a
// call of the page through "rpc" comes back, the customer window opens, and a screenshot is written.
#include <fcntl.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "apoio/apoio.hpp"
#include "core/json.hpp"
#include "fechar_janela.hpp"
#include "shell/arranque.hpp"
#include "shell/configuracao.hpp"
#include "shell/gtk/concha.hpp"

using namespace vormali;

namespace {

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
    concha.registar_estado(*estado);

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
    concha.registar_estado(*estado);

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
