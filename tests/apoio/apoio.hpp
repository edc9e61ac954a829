// Test support: temporary data folders, a started installation, and driving the program's console entrance.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali::teste {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class PastaTemporaria {
  public:
    PastaTemporaria();
    ~PastaTemporaria();
    const std::filesystem::path& caminho() const { return caminho_; }
    std::filesystem::path operator/(const std::string& nome) const { return caminho_ / nome; }

  private:
    std::filesystem::path caminho_;
};

// The whole content of a file, "" when it cannot be read.
std::string ler_ficheiro(const std::filesystem::path& caminho);
// Creates or replaces a file holding exactly the text.
void escrever_ficheiro(const std::filesystem::path& caminho, std::string_view texto);
// The names of a folder's entries, sorted.
std::vector<std::string> nomes_na_pasta(const std::filesystem::path& pasta);
// The names of the pending restore copies (and their writers' temporary files) in the "copias" folder of a
// data folder, sorted; none when the folder does not exist.
std::vector<std::string> pendentes(const std::filesystem::path& pasta_dados);

// Runs this test program again in a child process, its output silenced, for the cases of the gtest filter
// `filtro` (the environment, such as the slice of the cases this process runs, is the caller's to set).
// Returns the child's status as waitpid gives it.
int correr_caso_filho(const std::string& filtro);

// Leaves the process without an installation key, as a failed load of a data folder's key does.
void sem_chave_instalacao();

// Runs the statements on the data folder's database through a connection of its own, as another program
// would (a database editor: foreign keys off, a busy wait of 10 s), also while the program has it open.
// Returns "" when they all ran, else SQLite's error text.
std::string escrever_por_fora(const std::filesystem::path& dados, const std::string& sql);

// Copies the data folder's database file alone (without its -wal and -shm) into the folder `destino` and
// answers the first column of each row of `consulta` on the copy, or "erro: <text>": what a copy of sardup.db
// alone holds.
std::vector<std::string> consultar_copia_da_base(const std::filesystem::path& dados,
                                                 const std::filesystem::path& destino,
                                                 const std::string& consulta);

// A connection of its own on a database file, as another program (or a tool on a copy) opens it: a pool of
// its own, outside every call, with the program's connection settings.
class LigacaoAvulsa {
  public:
    explicit LigacaoAvulsa(const std::filesystem::path& ficheiro)
        : pool_(Pool::criar(ConfigPool{.ficheiro = ficheiro})), e_(pool_->obter()) {}
    Conexao* operator->() const { return &*e_; }
    Conexao& operator*() const { return *e_; }

  private:
    std::shared_ptr<Pool> pool_;
    Emprestimo e_;
};

// A new installation in a fresh data folder, started by the real start-up without the backup a first
// opening makes. The database file is a copy of one the migrations made once for the whole test process.
class Instalacao {
  public:
    Instalacao();
    Estado& estado() { return *estado_; }
    Pool& pool() { return *estado_->pool; }
    const std::filesystem::path& pasta() const { return pasta_.caminho(); }

  private:
    PastaTemporaria pasta_;
    std::unique_ptr<Estado> estado_;
};

struct ResultadoProcesso {
    int codigo_saida = -1;
    std::string saida;
    std::string erros;
    // The standard output split into lines.
    std::vector<std::string> linhas() const;
};

// Runs the program with the arguments, feeding `entrada` to its standard input.
ResultadoProcesso correr_vormali(const std::vector<std::string>& argumentos, const std::string& entrada = {});
// Runs another program (argv[0] looked up in PATH) with an argument vector, never through a shell.
ResultadoProcesso correr_programa(const std::vector<std::string>& argv, const std::string& entrada = {});

// A program started in the background with pipes on its three standard streams, for tests that watch it run
// and stop it with a signal. Waits give up after 300 s (a loaded machine running sanitized builds is slow).
class ProgramaEmFundo {
  public:
    // argv[0] looked up in PATH; `ambiente` replaces the environment when given.
    explicit ProgramaEmFundo(const std::vector<std::string>& argv,
                             const std::optional<std::vector<std::string>>& ambiente = std::nullopt);
    ~ProgramaEmFundo();  // kills and reaps a program still running
    ProgramaEmFundo(const ProgramaEmFundo&) = delete;
    ProgramaEmFundo& operator=(const ProgramaEmFundo&) = delete;

    void escrever(const std::string& texto);
    // Reads until standard output holds `n` lines; false when it ended or the wait gave up first.
    bool esperar_linhas(size_t n);
    // Reads until standard error holds `texto`; false when it ended or the wait gave up first.
    bool esperar_erros(const std::string& texto);
    void sinal(int numero);
    pid_t pid() const { return pid_; }
    // Closes standard input, reads both outputs to their end and reaps the program.
    ResultadoProcesso terminar();

  private:
    template <class Pronto>
    bool ler_ate(Pronto pronto);
    pid_t pid_ = -1;
    int entrada_ = -1, saida_ = -1, erros_ = -1;
    ResultadoProcesso r_;
};

// One call as the console reads it: {"method": metodo, "params": params}.
json pedido(const std::string& metodo, json params = nullptr);
// The call of "auth.login" with a login and a password.
json pedido_login(const std::string& login, const std::string& senha);

// Sends each call to `vormali --consola --dados DIR` and returns one parsed reply per call.
std::vector<json> chamadas_consola(const std::filesystem::path& dados, const std::vector<json>& pedidos);

}  // namespace vormali::teste
