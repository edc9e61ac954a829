#include "apoio/apoio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "apoio/caminhos.hpp"
#include "core/db.hpp"
#include "core/pasta_dados.hpp"
#include "core/segredos.hpp"
#include "shell/arranque.hpp"

namespace vormali::teste {

namespace {

// A new folder of the owner's only under the system's temporary folder, its name `prefixo` and six letters.
std::filesystem::path pasta_nova(const std::string& prefixo) {
    std::string modelo = (std::filesystem::temp_directory_path() / (prefixo + "XXXXXX")).string();
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou");
    return modelo;
}

}  // namespace

PastaTemporaria::PastaTemporaria() : caminho_(pasta_nova("vormali-teste-")) {}

PastaTemporaria::~PastaTemporaria() {
    std::error_code ec;
    std::filesystem::remove_all(caminho_, ec);
}

std::string ler_ficheiro(const std::filesystem::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void escrever_ficheiro(const std::filesystem::path& caminho, std::string_view texto) {
    std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
    f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
}

std::vector<std::string> nomes_na_pasta(const std::filesystem::path& pasta) {
    std::vector<std::string> r;
    for (const auto& f : std::filesystem::directory_iterator(pasta))
        r.push_back(f.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

std::vector<std::string> pendentes(const std::filesystem::path& pasta_dados) {
    std::vector<std::string> r;
    if (!std::filesystem::exists(pasta_dados / "copias")) return r;
    for (const auto& n : nomes_na_pasta(pasta_dados / "copias"))
        if (n.starts_with("restauro-pendente")) r.push_back(n);
    return r;
}

int correr_caso_filho(const std::string& filtro) {
    // Everything the child needs is made before the fork: the child of a process with threads may not
    // allocate.
    std::vector<std::string> argumentos = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                           "--gtest_filter=" + filtro};
    std::vector<char*> argv;
    for (auto& a : argumentos)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nulo = ::open("/dev/null", O_RDWR);
        ::dup2(nulo, 0);
        ::dup2(nulo, 1);
        ::dup2(nulo, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    return estado;
}

void sem_chave_instalacao() {
    PastaTemporaria p;
    std::filesystem::create_directory(p / kFicheiroChave);  // a folder in its place cannot be read
    try {
        carregar_chave_instalacao(p.caminho());
    } catch (const Erro&) {
    }
    if (chave_mestra_carregada()) throw std::runtime_error("a chave da instalação continua carregada");
}

namespace {

// The database file a first start makes, made once per test process by the real migrations (under the
// sanitizers, running every migration is most of a small test's time). Each installation starts from a
// copy of the file alone: no key file beside it, so the start-up still makes a new installation key and
// does everything else a first start does.
class BaseMigrada {
  public:
    BaseMigrada()
        : dono_(::getpid()), pasta_(pasta_nova("vormali-base-")), ficheiro_(pasta_ / kFicheiroBase) {
        auto pool = abrir_base_dados(ficheiro_);
        // The pool's clean end, not just its release: it waits for a background checkpoint of the file still
        // running and starts none after it, so that no checkpoint writes pages into the file while it is
        // copied (a copy taken in the middle of one held a migration's trigger without its record).
        pool->fechar();
        pool.reset();
        // As a first start leaves it (the program's files are the owner's only).
        std::filesystem::permissions(
            ficheiro_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // Removed by the process that made it only: a forked child that ends through exit() leaves it.
    ~BaseMigrada() {
        if (::getpid() != dono_) return;
        std::error_code ec;
        std::filesystem::remove_all(pasta_, ec);
    }
    const std::filesystem::path& ficheiro() const { return ficheiro_; }

  private:
    pid_t dono_;
    std::filesystem::path pasta_, ficheiro_;
};

const std::filesystem::path& base_migrada() {
    static const BaseMigrada base;
    return base.ficheiro();
}

// The program about to start for the first time in a data folder (an empty folder after "--dados") finds
// there a copy of the migrated database, as an Instalacao does.
void semear_pasta_dados(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0] != VORMALI_BIN) return;
    for (size_t i = 1; i + 1 < argv.size(); ++i) {
        if (argv[i] != "--dados") continue;
        std::error_code ec;
        if (std::filesystem::is_empty(argv[i + 1], ec) && !ec)
            std::filesystem::copy_file(base_migrada(), std::filesystem::path(argv[i + 1]) / kFicheiroBase);
        return;
    }
}

}  // namespace

Instalacao::Instalacao() {
    std::filesystem::copy_file(base_migrada(), pasta_ / kFicheiroBase);
    // Started without the backup a first opening makes: the tests of the areas look at their own rows and
    // files; the backup tests call the routine themselves.
    Ganchos g;
    g.copia_devida = [](Estado&, bool) { return false; };
    estado_ = arrancar(OpcoesArranque{.pasta_dados = pasta_.caminho(), .ganchos = g});
}

std::vector<std::string> ResultadoProcesso::linhas() const {
    std::vector<std::string> r;
    std::istringstream in(saida);
    for (std::string l; std::getline(in, l);)
        r.push_back(l);
    return r;
}

ResultadoProcesso correr_vormali(const std::vector<std::string>& argumentos, const std::string& entrada) {
    std::vector<std::string> argv{VORMALI_BIN};
    argv.insert(argv.end(), argumentos.begin(), argumentos.end());
    return correr_programa(argv, entrada);
}

ResultadoProcesso correr_programa(const std::vector<std::string>& argv_programa, const std::string& entrada) {
    semear_pasta_dados(argv_programa);
    // Made before the fork: the child of a process with threads may not allocate (another thread may have
    // held the allocator's lock at the fork, and the child would wait for it forever).
    std::vector<std::string> copia = argv_programa;
    std::vector<char*> argv;
    for (auto& a : copia)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe falhou");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork falhou");
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ResultadoProcesso r;
    size_t enviado = 0;
    if (entrada.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    bool out_aberto = true, err_aberto = true;
    while (out_aberto || err_aberto) {
        pollfd fds[3];
        int n = 0;
        int i_out = -1, i_err = -1, i_in = -1;
        if (out_aberto) fds[i_out = n++] = {out[0], POLLIN, 0};
        if (err_aberto) fds[i_err = n++] = {err[0], POLLIN, 0};
        if (in[1] >= 0) fds[i_in = n++] = {in[1], POLLOUT, 0};
        if (::poll(fds, n, -1) < 0) continue;
        char buf[4096];
        if (i_out >= 0 && fds[i_out].revents) {
            ssize_t k = ::read(out[0], buf, sizeof buf);
            if (k <= 0)
                out_aberto = false;
            else
                r.saida.append(buf, k);
        }
        if (i_err >= 0 && fds[i_err].revents) {
            ssize_t k = ::read(err[0], buf, sizeof buf);
            if (k <= 0)
                err_aberto = false;
            else
                r.erros.append(buf, k);
        }
        if (i_in >= 0 && fds[i_in].revents) {
            ssize_t k = ::write(in[1], entrada.data() + enviado, entrada.size() - enviado);
            if (k > 0) enviado += k;
            if (k <= 0 || enviado == entrada.size()) {
                ::close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    r.codigo_saida = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
    return r;
}

ProgramaEmFundo::ProgramaEmFundo(const std::vector<std::string>& argv_programa,
                                 const std::optional<std::vector<std::string>>& ambiente) {
    semear_pasta_dados(argv_programa);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe falhou");
    std::vector<std::string> copia = argv_programa;
    std::vector<char*> argv;
    for (auto& a : copia)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> copia_env = ambiente.value_or(std::vector<std::string>{});
    std::vector<char*> envp;
    for (auto& a : copia_env)
        envp.push_back(a.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork falhou");
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (ambiente)
            ::execvpe(argv[0], argv.data(), envp.data());
        else
            ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    entrada_ = in[1];
    saida_ = out[0];
    erros_ = err[0];
}

ProgramaEmFundo::~ProgramaEmFundo() {
    for (int fd : {entrada_, saida_, erros_})
        if (fd >= 0) ::close(fd);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ProgramaEmFundo::escrever(const std::string& texto) {
    for (size_t feito = 0; feito < texto.size();) {
        ssize_t k = ::write(entrada_, texto.data() + feito, texto.size() - feito);
        if (k <= 0) throw std::runtime_error("escrita falhou");
        feito += k;
    }
}

template <class Pronto>
bool ProgramaEmFundo::ler_ate(Pronto pronto) {
    using clock = std::chrono::steady_clock;
    const auto limite = clock::now() + std::chrono::seconds(300);
    while (!pronto()) {
        pollfd fds[2];
        int n = 0;
        if (saida_ >= 0) fds[n++] = {saida_, POLLIN, 0};
        if (erros_ >= 0) fds[n++] = {erros_, POLLIN, 0};
        if (n == 0) return false;
        auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - clock::now()).count();
        if (resta <= 0) return false;
        if (::poll(fds, n, static_cast<int>(resta)) <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            char buf[4096];
            ssize_t k = ::read(fds[i].fd, buf, sizeof buf);
            const bool e_saida = fds[i].fd == saida_;
            if (k <= 0) {
                ::close(fds[i].fd);
                (e_saida ? saida_ : erros_) = -1;
            } else {
                (e_saida ? r_.saida : r_.erros).append(buf, k);
            }
        }
    }
    return true;
}

bool ProgramaEmFundo::esperar_linhas(size_t n) {
    return ler_ate(
        [&] { return static_cast<size_t>(std::count(r_.saida.begin(), r_.saida.end(), '\n')) >= n; });
}

bool ProgramaEmFundo::esperar_erros(const std::string& texto) {
    return ler_ate([&] { return r_.erros.find(texto) != std::string::npos; });
}

void ProgramaEmFundo::sinal(int numero) {
    ::kill(pid_, numero);
}

ResultadoProcesso ProgramaEmFundo::terminar() {
    if (entrada_ >= 0) ::close(entrada_);
    entrada_ = -1;
    ler_ate([] { return false; });
    if (saida_ >= 0 || erros_ >= 0) ::kill(pid_, SIGKILL);  // the wait gave up
    int estado = 0;
    if (::waitpid(pid_, &estado, 0) == pid_)
        r_.codigo_saida = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
    pid_ = -1;
    return r_;
}

json pedido(const std::string& metodo, json params) {
    return json{{"method", metodo}, {"params", std::move(params)}};
}

json pedido_login(const std::string& login, const std::string& senha) {
    return pedido("auth.login", {{"login", login}, {"senha", senha}});
}

std::vector<json> chamadas_consola(const std::filesystem::path& dados, const std::vector<json>& pedidos) {
    std::string entrada;
    for (const auto& p : pedidos)
        entrada += p.dump() + "\n";
    auto r = correr_vormali({"--consola", "--dados", dados.string()}, entrada);
    std::vector<json> respostas;
    for (const auto& l : r.linhas())
        respostas.push_back(json::parse(l));
    return respostas;
}

std::string escrever_por_fora(const std::filesystem::path& dados, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dados / "sardup.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string erro = db ? sqlite3_errmsg(db) : "sem memória";
        sqlite3_close(db);
        return erro;
    }
    sqlite3_busy_timeout(db, 10000);
    char* erro = nullptr;
    std::string r;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) r = erro ? erro : "?";
    sqlite3_free(erro);
    sqlite3_close(db);
    return r;
}

std::vector<std::string> consultar_copia_da_base(const std::filesystem::path& dados,
                                                 const std::filesystem::path& destino,
                                                 const std::string& consulta) {
    std::filesystem::create_directories(destino);
    std::filesystem::copy_file(dados / "sardup.db", destino / "sardup.db");
    std::vector<std::string> r;
    sqlite3* db = nullptr;
    sqlite3_open((destino / "sardup.db").c_str(), &db);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, consulta.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        r.push_back(std::string("erro: ") + sqlite3_errmsg(db));
    } else {
        while (sqlite3_step(s) == SQLITE_ROW)
            r.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return r;
}

}  // namespace vormali::teste
