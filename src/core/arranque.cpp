// Start-up sequence.
#include "core/arranque.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/ganchos.hpp"
#include "core/ligacao.hpp"
#include "core/segredos.hpp"
#include "core/tarefas.hpp"

namespace vormali {

namespace {

// Brings the program from a data folder to a running state, and closes the database at the end.
// `arrancar` drives most of the rest: a pending restore swaps the database file before the pool is
// opened, and the pool then goes into the `Estado`, which the hooks, servers and background tasks
// receive by reference. The file helpers hand back failures as text or as an empty optional, and
// `restaurar_ficheiro` turns them into an `Erro`. Steps under `try` report one line and let the
// start go on; an exception from an unguarded step leaves `arrancar`.
void imprimir_linha(const std::string& linha) {
    std::string l = linha + "\n";
    std::fputs(l.c_str(), stderr);
}

std::string texto_erro(std::exception_ptr e) {
    return erro_de_excecao(e).texto();
}

// An empty file gives an empty text, not none: the failed insertion marks `ss`, while only a read
// error marks `f`. Callers take none to mean that there is no file to act on.
std::optional<std::string> ler_texto(const std::filesystem::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    if (f.bad()) return std::nullopt;
    return ss.str();
}

// Copies `origem` to `destino` (created or truncated) and syncs it to disk. Returns the file system's error,
// or an empty text on success; a failed copy removes what it wrote.
std::string copiar_sincronizado(const std::filesystem::path& origem, const std::filesystem::path& destino) {
    int de = ::open(origem.c_str(), O_RDONLY | O_CLOEXEC);
    if (de < 0) return std::strerror(errno);
    int para = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (para < 0) {
        // Kept before `close`, which may overwrite `errno`.
        std::string e = std::strerror(errno);
        ::close(de);
        return e;
    }
    std::string erro;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(de, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            erro = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        // `write` may take fewer bytes than offered: of 65536 read, a first call may write 40000,
        // and the next then offers the remaining 25536 from `buf + 40000`.
        for (ssize_t feito = 0; feito < n;) {
            ssize_t k = ::write(para, buf + feito, n - feito);
            if (k < 0) {
                if (errno == EINTR) continue;
                erro = std::strerror(errno);
                break;
            }
            feito += k;
        }
        // The `break` on a write error leaves only the inner loop, so the outer one has to be
        // ended here.
        if (!erro.empty()) break;
    }
    // The data must be on disk before the caller renames this file over the database; otherwise a
    // power cut could leave the new name on incomplete contents.
    if (erro.empty() && ::fsync(para) != 0) erro = std::strerror(errno);
    // `close` can report a write error too; the first error met is the one kept.
    if (::close(para) != 0 && erro.empty()) erro = std::strerror(errno);
    ::close(de);
    if (!erro.empty()) ::unlink(destino.c_str());
    return erro;
}

// Syncs the folder itself, because a rename is recorded in the directory and not in the file. Its
// failures are not reported: by then the rename has already been done.
void sincronizar_pasta(const std::filesystem::path& pasta) {
    int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void restaurar_ficheiro(const std::filesystem::path& pasta, const std::filesystem::path& preparado) {
    auto base = pasta / kFicheiroBase;
    // The copy sits in the same folder as the database, so the later `rename` stays within one
    // file system and replaces the old file in a single step.
    auto copia = pasta / (std::string(kFicheiroBase) + kSufixoRestauro);
    // The prepared copy is written and synced before anything of the live database is touched: a copy that
    // fails leaves the database and its write-ahead log as they were.
    std::string erro = copiar_sincronizado(preparado, copia);
    if (!erro.empty()) throw Erro::msg("Não foi possível restaurar a cópia: " + erro);
    std::error_code ec;
    // A write-ahead log left from the old database must not stand beside the restored file, where
    // SQLite could replay its pages. The error code is ignored because either file may well be
    // absent.
    std::filesystem::remove(pasta / (std::string(kFicheiroBase) + "-wal"), ec);
    std::filesystem::remove(pasta / (std::string(kFicheiroBase) + "-shm"), ec);
    if (::rename(copia.c_str(), base.c_str()) != 0) {
        std::string e = std::strerror(errno);
        ::unlink(copia.c_str());
        throw Erro::msg("Não foi possível restaurar a cópia: " + e);
    }
    sincronizar_pasta(pasta);
}

}  // namespace

std::filesystem::path pasta_dados_padrao() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty variable counts as unset, here and for HOME; a relative folder would result
    // otherwise.
    if (xdg && *xdg) return std::filesystem::path(xdg) / kIdentificador;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / kIdentificador;
    return std::filesystem::current_path() / kIdentificador;
}

int64_t ler_posto_json(const std::filesystem::path& pasta) {
    auto texto = ler_texto(pasta / kFicheiroPosto);
    if (!texto) return 1;
    // With exceptions off, malformed text gives a discarded value, so a damaged file falls back to
    // station 1 like a missing one.
    json j = json::parse(*texto, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return 1;
    auto it = j.find("posto_id");
    if (it == j.end() || !it->is_number_integer()) return 1;
    // The parser holds non-negative integers as unsigned, so 9223372036854775808 passes the
    // integer test but does not fit `int64_t`; it yields 1 instead of a negative id.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return 1;
    return it->get<int64_t>();
}

void aplicar_restauro_pendente(const std::filesystem::path& pasta) {
    auto ficheiro_pedido = pasta / kFicheiroRestauro;
    auto texto = ler_texto(ficheiro_pedido);
    if (!texto) return;
    json pedido = json::parse(*texto, nullptr, false);
    if (pedido.is_discarded()) pedido = nullptr;
    std::error_code ec;
    // Removed before the request is checked or carried out, so that a malformed request or a
    // failing copy is not taken up again at the next start.
    std::filesystem::remove(ficheiro_pedido, ec);

    if (!pedido.is_object()) return;
    auto f = pedido.find("ficheiro");
    if (f == pedido.end() || !f->is_string()) return;
    std::filesystem::path preparado = f->get<std::string>();
    if (!std::filesystem::exists(preparado, ec)) return;

    try {
        restaurar_ficheiro(pasta, preparado);
    } catch (...) {
        // The exception stops here, so the start goes on to open the database; the prepared copy
        // stays on disk, since only a successful restore removes it below.
        imprimir_linha("O restauro da cópia de segurança falhou: " + texto_erro(std::current_exception()));
        return;
    }
    std::filesystem::remove(preparado, ec);
    auto origem = pedido.find("origem");
    if (origem != pedido.end() && origem->is_string())
        imprimir_linha("Cópia de segurança restaurada: " + origem->get<std::string>());
}

std::unique_ptr<Estado> arrancar(const OpcoesArranque& opcoes) {
    // 1. Data folder.
    std::filesystem::path pasta = opcoes.pasta_dados ? *opcoes.pasta_dados : pasta_dados_padrao();
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
    if (ec)
        throw Erro::msg("Não foi possível criar a pasta de dados " + pasta.string() + ": " + ec.message());

    // 2. Installation key.
    carregar_chave_instalacao(pasta);

    // 3. Proxy settings.
    definir_internet_config(ler_internet_json(pasta));

    // 4. Pending restore.
    aplicar_restauro_pendente(pasta);

    // 5. Database.
    auto pool = abrir_base_dados(pasta / kFicheiroBase);

    // 6. Secret settings.
    try {
        migrar_segredos(*pool);
    } catch (...) {
        imprimir_linha("Não foi possível cifrar os segredos guardados: " +
                       texto_erro(std::current_exception()));
    }

    // 7. Application state.
    auto estado = std::make_unique<Estado>(pasta, pool);
    // This reference outlives the function: returning the `unique_ptr` moves the pointer, not the
    // object. The caller must keep the state alive for as long as queued work may use it.
    Estado& e = *estado;

    // 8. Station, and the backup at opening on every station.
    recarregar_posto(e, ler_posto_json(pasta));
    Ganchos& g = ganchos();
    try {
        if (g.copia_devida(e)) g.fazer_copia_seguranca(e, "Cópia automática ao abrir");
    } catch (...) {
        imprimir_linha("Cópia de segurança automática falhou: " + texto_erro(std::current_exception()));
    }

    // 9. Process-wide cells (the front-end file resolver is a constant of the program).
    g.guardar_estado_rede(e);
    g.guardar_estado_global(e);

    if (!opcoes.agendador) return estado;
    Agendador& ag = *opcoes.agendador;

    // 10. Network role.
    Config rede = g.ler_rede_json(pasta);
    if (rede.modo == "servidor") {
        try {
            g.abrir_servidor_rede(e);
        } catch (...) {
            imprimir_linha("Servidor de rede não arrancou: " + texto_erro(std::current_exception()));
        }
    }
    bool cliente = e_posto_cliente(config_rede_actual());
    if (cliente) {
        // Queued instead of called directly, so that the exchange with the server runs as a task
        // of the scheduler. The task catches its own exceptions and prints them.
        ag.depois(Duracao::zero(), [&e] {
            try {
                ganchos().posto_obter_local(e);
            } catch (...) {
                imprimir_linha("Sem ligação ao servidor: " + texto_erro(std::current_exception()));
            }
        });
    } else {
        try {
            g.iniciar_servidor_api(e);  // prints its own failures
        } catch (...) {
        }
    }

    // 11. Background tasks.
    iniciar_tarefas(e, ag);
    return estado;
}

// Lets no exception out, so every way of ending the program can call it; a state without a pool is
// left alone.
void encerrar(Estado& e) {
    if (!e.pool) return;
    try {
        e.pool->fechar();
    } catch (...) {
        imprimir_linha("Não foi possível fechar a base de dados: " + texto_erro(std::current_exception()));
    }
}

}  // namespace vormali
