// The tunnel client: installation from the release service, the worker thread and each installation's state.
#include "rede/tunel.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/estado.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/fio.hpp"
#include "core/http.hpp"
#include "core/ligacao.hpp"
#include "core/pausa.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"

extern char** environ;

namespace vormali {

namespace {

using namespace std::chrono_literals;

constexpr size_t kLinhasGuardadas = 40;
constexpr size_t kCaracteresPorLinha = 300;
constexpr size_t kLinhasMostradas = 12;
// A line longer than this is kept up to here; the rest, up to its end, is dropped.
constexpr size_t kBytesPorLinhaLida = 65536;
constexpr size_t kBufferPipe = 8192;
constexpr std::chrono::seconds kPausaInicial{5};
constexpr std::chrono::seconds kPausaMaxima{60};
constexpr std::string_view kLigacaoRegistada = "Registered tunnel connection";
constexpr std::string_view kMarcaErro = " ERR ";
constexpr const char* kVariavelToken = "TUNNEL_TOKEN";

// The SHA-256 of each release file of the pinned version, as the publisher lists it. They are entered when a
// version is pinned; without one nothing is installed.
const std::map<std::string, std::string>& resumos_fixos() {
    static const std::map<std::string, std::string> t = {
        {"cloudflared-linux-amd64", ""},
        {"cloudflared-linux-arm64", ""},
    };
    return t;
}

// A started client. The pid is reaped once; a kill never reaches a pid reaped (and so perhaps reused).
class Processo {
  public:
    explicit Processo(pid_t pid) : pid_(pid) {}
    void matar() {
        std::lock_guard l(m_);
        if (!recolhido_) ::kill(pid_, SIGKILL);
    }
    // Waits for the end without reaping (the pid stays taken meanwhile), then reaps it under the lock.
    void esperar() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        std::lock_guard l(m_);
        if (recolhido_) return;
        int estado = 0;
        while (::waitpid(pid_, &estado, 0) < 0 && errno == EINTR) {
        }
        recolhido_ = true;
    }

  private:
    const pid_t pid_;
    std::mutex m_;
    bool recolhido_ = false;  // GUARDED_BY(m_)
};

// One installation's tunnel, shared by the installation and its workers.
struct EstadoTunel {
    std::mutex m;
    std::condition_variable mudou;
    std::deque<std::string> linhas;      // GUARDED_BY(m)
    std::optional<std::string> erro;     // GUARDED_BY(m)
    std::shared_ptr<Processo> processo;  // GUARDED_BY(m)
    uint64_t geracao = 0;                // GUARDED_BY(m)
    bool a_correr = false;               // GUARDED_BY(m)
    bool ligado = false;                 // GUARDED_BY(m)
};

// Ends the current generation and kills the client, waiting for it.
void parar(EstadoTunel& t) {
    std::lock_guard l(t.m);
    ++t.geracao;
    t.a_correr = false;
    t.ligado = false;
    if (t.processo) {
        std::shared_ptr<Processo> p = std::move(t.processo);
        t.processo.reset();
        p->matar();
        p->esperar();
    }
    t.mudou.notify_all();
}

// The installation's part: when its Estado ends, its tunnel stops, and the workers still holding the state
// end at their next check.
struct TunelDaInstalacao {
    std::shared_ptr<EstadoTunel> estado = std::make_shared<EstadoTunel>();
    TunelDaInstalacao() = default;
    TunelDaInstalacao(const TunelDaInstalacao&) = delete;
    TunelDaInstalacao& operator=(const TunelDaInstalacao&) = delete;
    ~TunelDaInstalacao() { parar(*estado); }
};

std::shared_ptr<EstadoTunel> tunel_de(Estado& e) {
    return e.parte<TunelDaInstalacao>().estado;
}

// The tests' table of pinned digests, for the whole process. Never destroyed: a worker may still read it
// while the process exits.
struct ResumosDeTeste {
    std::mutex m;
    std::optional<std::map<std::string, std::string>> tabela;  // GUARDED_BY(m)
};
ResumosDeTeste& resumos_de_teste() {
    static ResumosDeTeste* r = new ResumosDeTeste;
    return *r;
}

// The worker threads alive in the process. Never destroyed: a worker may still be ending while the process
// exits.
struct Trabalhadores {
    std::mutex m;
    std::condition_variable mudou;
    size_t vivos = 0;  // GUARDED_BY(m)
};
Trabalhadores& trabalhadores() {
    static Trabalhadores* t = new Trabalhadores;
    return *t;
}

json instantaneo(const EstadoTunel& t) {
    json linhas = json::array();
    for (auto it = t.linhas.rbegin(); it != t.linhas.rend() && linhas.size() < kLinhasMostradas; ++it)
        linhas.push_back(*it);
    return json{{"a_correr", t.a_correr},
                {"ligado", t.ligado},
                {"erro", t.erro ? json(*t.erro) : json(nullptr)},
                {"linhas", std::move(linhas)}};
}

std::string base_de(const char* variavel, const char* omissao) {
    std::string base = omissao;
    const char* v = std::getenv(variavel);
    if (v != nullptr && utf8_valido(v) && !aparar(v).empty()) base = aparar(v);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string resumo_fixo(const std::string& activo) {
    ResumosDeTeste& r = resumos_de_teste();
    std::lock_guard l(r.m);
    const auto& tabela = r.tabela ? *r.tabela : resumos_fixos();
    auto it = tabela.find(activo);
    return it == tabela.end() ? std::string() : minusculas_ascii(it->second);
}

// A line of the client's output, under the lock, only while the generation is current.
void registar_linha(EstadoTunel& t, uint64_t geracao, std::string_view linha) {
    std::lock_guard l(t.m);
    if (t.geracao != geracao) return;
    if (linha.find(kLigacaoRegistada) != std::string_view::npos) {
        t.ligado = true;
        t.erro.reset();
    } else if (auto i = linha.find(kMarcaErro); i != std::string_view::npos) {
        std::string_view resto = linha.substr(i + kMarcaErro.size());
        resto = resto.substr(0, resto.find(kMarcaErro));
        t.erro = aparar(resto);
    }
    t.linhas.emplace_back(primeiros_caracteres(linha, kCaracteresPorLinha));
    while (t.linhas.size() > kLinhasGuardadas)
        t.linhas.pop_front();
    t.mudou.notify_all();
}

// Whether the file is a regular file (not a link) whose content has the digest.
enum class Instalado { Nao, Confere, NaoConfere };
Instalado verificar_instalado(const std::filesystem::path& programa, const std::string& resumo) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(programa, ec)))
        return Instalado::Nao;
    std::ifstream f(programa, std::ios::binary);
    std::ostringstream conteudo;
    conteudo << f.rdbuf();
    if (!f && !f.eof()) return Instalado::NaoConfere;
    return !resumo.empty() && sha256_hex(conteudo.str()) == resumo ? Instalado::Confere
                                                                   : Instalado::NaoConfere;
}

// Fetches, checks and installs the client, through the proxy of the settings in use at each request.
// Returns the failure text, or none.
std::optional<std::string> instalar(const DefinicoesInternet& internet,
                                    const std::filesystem::path& pasta_dados, const std::string& activo,
                                    const std::string& fixo) {
    const std::string versao = kVersaoCloudflared;
    const std::string sem_ficheiro =
        "A release " + versao + " do cloudflared não tem o ficheiro " + activo + " com resumo.";

    RespostaHttp release;
    try {
        release = pedido_http(internet.actual(), "GET",
                              base_de(kVariavelApiReleases, kApiReleasesOmissao) +
                                  "/repos/cloudflare/cloudflared/releases/tags/" + versao,
                              {{"Accept", "application/vnd.github+json"}}, std::nullopt, 30);
    } catch (const Erro& e) {
        return "Não foi possível obter o cloudflared (sem ligação ao GitHub?): " + e.texto();
    }
    json doc;
    try {
        doc = json::parse(release.corpo);
    } catch (const json::exception&) {
        return "Resposta inesperada do GitHub ao procurar o cloudflared.";
    }
    if (!doc.is_object() || !doc.contains("assets") || !doc["assets"].is_array()) return sem_ficheiro;
    const json* escolhido = nullptr;
    for (const json& a : doc["assets"])
        if (a.is_object() && a.contains("name") && a["name"] == activo) {
            escolhido = &a;
            break;
        }
    if (escolhido == nullptr) return sem_ficheiro;
    const json* resumo = escolhido->contains("digest") ? &(*escolhido)["digest"] : nullptr;
    const json* url =
        escolhido->contains("browser_download_url") ? &(*escolhido)["browser_download_url"] : nullptr;
    const std::string prefixo_resumo = "sha256:";
    if (resumo == nullptr || !resumo->is_string() || url == nullptr || !url->is_string()) return sem_ficheiro;
    const std::string texto_resumo = resumo->get<std::string>();
    if (texto_resumo.rfind(prefixo_resumo, 0) != 0 || texto_resumo.size() != prefixo_resumo.size() + 64)
        return sem_ficheiro;
    const std::string publicado = minusculas_ascii(texto_resumo.substr(prefixo_resumo.size()));
    const std::string endereco = url->get<std::string>();
    const std::string prefixo_url = base_de(kVariavelDescargasReleases, kDescargasReleasesOmissao) +
                                    "/cloudflare/cloudflared/releases/download/";
    if (prefixo_url.rfind("https://", 0) != 0 || endereco.rfind(prefixo_url, 0) != 0) return sem_ficheiro;

    RespostaHttp descarga;
    try {
        descarga = pedido_http(internet.actual(), "GET", endereco, {}, std::nullopt, 600);
    } catch (const Erro& e) {
        return "A transferência do cloudflared falhou: " + e.texto();
    }
    if (descarga.status != 200) return std::string(kCloudflaredNaoConfere);
    const std::string obtido = sha256_hex(descarga.corpo);
    if (obtido != publicado || obtido != fixo) return std::string(kCloudflaredNaoConfere);

    try {
        const auto pasta = pasta_dados / kPastaCloudflared;
        std::filesystem::create_directories(pasta);
        std::filesystem::permissions(pasta, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // Whole or not at all: a worker that ended and the current one may install at the same time, and
        // each puts a complete, checked file in place.
        escrever_ficheiro_atomico(programa_cloudflared(pasta_dados), descarga.corpo, 0755, true);
    } catch (const std::filesystem::filesystem_error& e) {
        return texto_erro_sistema(e.code());
    } catch (const std::system_error& e) {
        return texto_erro_sistema(e.code());
    }
    return std::nullopt;
}

struct Descritor {
    int fd = -1;
    ~Descritor() {
        if (fd >= 0) ::close(fd);
    }
    void fechar() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Starts the client with its standard error on a pipe. Returns the process and the pipe's read end, or the
// system's error text.
struct Arranque {
    std::shared_ptr<Processo> processo;
    int leitura = -1;
    std::string erro;
};

Arranque arrancar_cliente(const std::filesystem::path& programa, const std::string& token) {
    Arranque r;
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        r.erro = texto_erro_sistema(errno);
        return r;
    }
    Descritor leitura{tubo[0]}, escrita{tubo[1]};

    posix_spawn_file_actions_t accoes;
    posix_spawn_file_actions_init(&accoes);
    posix_spawn_file_actions_addopen(&accoes, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&accoes, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&accoes, escrita.fd, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The client keeps nothing of ours open (the station server's sockets, the database).
    posix_spawn_file_actions_addclosefrom_np(&accoes, 3);
#endif
    // The signals this process blocks or handles are not the client's.
    posix_spawnattr_t atributos;
    posix_spawnattr_init(&atributos);
    sigset_t vazio, todos;
    sigemptyset(&vazio);
    sigfillset(&todos);
    posix_spawnattr_setsigmask(&atributos, &vazio);
    posix_spawnattr_setsigdefault(&atributos, &todos);
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string caminho = programa.string();
    std::vector<std::string> argumentos = {caminho, "tunnel", "--no-autoupdate", "run"};
    std::vector<char*> argv;
    for (auto& a : argumentos)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The token only in the child's environment, never on its command line.
    const std::string prefixo = std::string(kVariavelToken) + "=";
    std::vector<std::string> ambiente;
    for (char** v = environ; v != nullptr && *v != nullptr; ++v)
        if (std::string_view(*v).rfind(prefixo, 0) != 0) ambiente.emplace_back(*v);
    ambiente.push_back(prefixo + token);
    std::vector<char*> envp;
    for (auto& a : ambiente)
        envp.push_back(a.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, caminho.c_str(), &accoes, &atributos, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&accoes);
    posix_spawnattr_destroy(&atributos);
    if (rc != 0) {
        r.erro = texto_erro_sistema(rc);
        return r;
    }
    r.processo = std::make_shared<Processo>(pid);
    r.leitura = leitura.fd;
    leitura.fd = -1;
    return r;
}

enum class Fim { Correu, Falhou, Terminou };
struct Tentativa {
    Fim fim;
    std::string erro;
};

bool corrente(EstadoTunel& t, uint64_t geracao) {
    std::lock_guard l(t.m);
    return t.geracao == geracao;
}

// The client installed and checked, fetched through the proxy of the settings in use at each request: the
// failure's text, or none.
std::optional<std::string> preparar(const DefinicoesInternet& internet,
                                    const std::filesystem::path& pasta_dados) {
    const std::string activo(activo_cloudflared());
    if (activo.empty()) return "O cloudflared não existe para o processador deste computador.";
    const std::string fixo = resumo_fixo(activo);
    if (fixo.empty())
        return "Esta versão do Vormali não tem o resumo do cloudflared " + std::string(kVersaoCloudflared) +
               " para " + activo + ": não foi instalado.";

    const auto programa = programa_cloudflared(pasta_dados);
    switch (verificar_instalado(programa, fixo)) {
        case Instalado::Confere:
            break;
        case Instalado::NaoConfere: {
            // Changed since it was installed: removed, and installed again from the release.
            std::error_code ec;
            std::filesystem::remove(programa, ec);
            [[fallthrough]];
        }
        case Instalado::Nao:
            if (auto falha = instalar(internet, pasta_dados, activo, fixo)) return falha;
            break;
    }
    return std::nullopt;
}

Tentativa tentar(EstadoTunel& t, const DefinicoesInternet& internet, const std::filesystem::path& pasta_dados,
                 const std::string& token, uint64_t geracao) {
    if (auto falha = preparar(internet, pasta_dados)) return {Fim::Falhou, *falha};
    const auto programa = programa_cloudflared(pasta_dados);

    Arranque a = arrancar_cliente(programa, token);
    if (!a.processo) return {Fim::Falhou, "Não foi possível abrir o cloudflared: " + a.erro};
    Descritor tubo{a.leitura};
    {
        std::lock_guard l(t.m);
        if (t.geracao != geracao) {
            a.processo->matar();
        } else {
            t.processo = a.processo;
            t.mudou.notify_all();
        }
    }
    if (!corrente(t, geracao)) {
        tubo.fechar();
        a.processo->esperar();
        return {Fim::Terminou, {}};
    }

    // One line at a time, through an 8 KiB buffer.
    char buffer[kBufferPipe];
    std::string linha;
    bool cortada = false;  // the line went past kBytesPorLinhaLida
    bool interrompida = false;
    auto acabar_linha = [&]() -> bool {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (cortada)
            while (!linha.empty() && (static_cast<unsigned char>(linha.back()) & 0x80) != 0 &&
                   !utf8_valido(linha))
                linha.pop_back();
        if (!utf8_valido(linha)) return false;
        registar_linha(t, geracao, linha);
        linha.clear();
        cortada = false;
        return true;
    };
    for (;;) {
        const ssize_t n = ::read(tubo.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            interrompida = n < 0;
            if (n == 0 && !linha.empty() && !acabar_linha()) interrompida = true;
            break;
        }
        for (ssize_t i = 0; i < n && !interrompida; ++i) {
            if (buffer[i] == '\n') {
                if (!acabar_linha()) interrompida = true;
            } else if (linha.size() < kBytesPorLinhaLida) {
                linha.push_back(buffer[i]);
            } else {
                cortada = true;
            }
        }
        if (interrompida) break;
    }
    tubo.fechar();
    // A client whose output is no longer read would block on a full pipe for ever.
    if (interrompida) a.processo->matar();
    {
        std::lock_guard l(t.m);
        if (t.geracao == geracao && t.processo == a.processo) t.processo.reset();
    }
    a.processo->esperar();
    return {Fim::Correu, {}};
}

// Counted among the live workers from before its thread starts until it ends.
struct Contagem {
    Contagem() {
        std::lock_guard l(trabalhadores().m);
        ++trabalhadores().vivos;
    }
    ~Contagem() {
        std::lock_guard l(trabalhadores().m);
        --trabalhadores().vivos;
        trabalhadores().mudou.notify_all();
    }
    Contagem(const Contagem&) = delete;
    Contagem& operator=(const Contagem&) = delete;
};

// The worker owns a share of its installation's tunnel state and Internet settings: it may outlive the
// installation, and then ends at its next check.
void trabalhador_tunel([[maybe_unused]] std::unique_ptr<Contagem> contagem,
                       std::shared_ptr<EstadoTunel> tunel, std::shared_ptr<const DefinicoesInternet> internet,
                       std::filesystem::path pasta_dados, std::string token, uint64_t geracao) {
    EstadoTunel& t = *tunel;
    std::chrono::seconds proxima = kPausaInicial;
    for (;;) {
        if (!corrente(t, geracao)) return;
        Tentativa r;
        try {
            r = tentar(t, *internet, pasta_dados, token, geracao);
        } catch (const std::exception& e) {
            r = {Fim::Falhou, e.what()};
        }
        std::chrono::seconds pausa = kPausaInicial;
        {
            std::lock_guard l(t.m);
            if (t.geracao != geracao) return;
            if (r.fim == Fim::Falhou) {
                t.erro = r.erro;
                pausa = proxima;
            }
            t.ligado = false;
            t.mudou.notify_all();
        }
        dormir(pausa);
        proxima = std::min(pausa * 2, std::chrono::seconds(kPausaMaxima));
    }
}

}  // namespace

std::string_view activo_cloudflared() {
#if defined(__x86_64__)
    return "cloudflared-linux-amd64";
#elif defined(__aarch64__)
    return "cloudflared-linux-arm64";
#else
    return "";
#endif
}

std::filesystem::path programa_cloudflared(const std::filesystem::path& pasta_dados) {
    return pasta_dados / kPastaCloudflared / (std::string("cloudflared-") + kVersaoCloudflared);
}

std::optional<std::string> preparar_cloudflared(Estado& e) {
    try {
        return preparar(*definicoes_internet(e), e.pasta_dados);
    } catch (const std::exception& x) {
        return std::string(x.what());
    }
}

void iniciar_tunel(Estado& e, const std::string& token) {
    std::shared_ptr<EstadoTunel> tunel = tunel_de(e);
    EstadoTunel& t = *tunel;
    uint64_t geracao;
    {
        std::lock_guard l(t.m);
        if (t.processo) {
            t.processo->matar();  // reaped by its own worker
            t.processo.reset();
        }
        geracao = ++t.geracao;
        t.a_correr = true;
        t.ligado = false;
        t.erro.reset();
        t.mudou.notify_all();
    }
    try {
        iniciar_fio("vormali-tunel", [contagem = std::make_unique<Contagem>(), tunel,
                                      internet = definicoes_internet(e), pasta = e.pasta_dados, token,
                                      geracao]() mutable {
            trabalhador_tunel(std::move(contagem), std::move(tunel), std::move(internet), std::move(pasta),
                              std::move(token), geracao);
        }).detach();
    } catch (const std::system_error& x) {
        std::lock_guard l(t.m);
        if (t.geracao == geracao) t.erro = std::string("Não foi possível iniciar o túnel: ") + x.what();
        t.mudou.notify_all();
    }
}

void parar_tunel(Estado& e) {
    parar(*tunel_de(e));
}

json estado_tunel(Estado& e) {
    std::shared_ptr<EstadoTunel> t = tunel_de(e);
    std::lock_guard l(t->m);
    return instantaneo(*t);
}

std::string sha256_hex(std::string_view bytes) {
    return hex_minusculo(sha256(bytes));
}

void definir_resumos_cloudflared(std::optional<std::map<std::string, std::string>> resumos) {
    ResumosDeTeste& r = resumos_de_teste();
    std::lock_guard l(r.m);
    r.tabela = std::move(resumos);
}

bool esperar_tunel(Estado& e, const std::function<bool(const json&)>& condicao,
                   std::chrono::milliseconds limite) {
    std::shared_ptr<EstadoTunel> t = tunel_de(e);
    std::unique_lock l(t->m);
    return t->mudou.wait_for(l, limite, [&] { return condicao(instantaneo(*t)); });
}

bool esperar_trabalhadores_tunel(size_t n, std::chrono::milliseconds limite) {
    Trabalhadores& t = trabalhadores();
    std::unique_lock l(t.m);
    return t.mudou.wait_for(l, limite, [&] { return t.vivos <= n; });
}

std::vector<std::string> linhas_tunel(Estado& e) {
    std::shared_ptr<EstadoTunel> t = tunel_de(e);
    std::lock_guard l(t->m);
    return {t->linhas.begin(), t->linhas.end()};
}

}  // namespace vormali
