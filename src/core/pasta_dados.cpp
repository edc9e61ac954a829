// The data folder, the station file and the pending restore.
#include "core/pasta_dados.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/erro.hpp"
#include "core/json.hpp"

namespace vormali {

namespace {

void imprimir_linha(const std::string& linha) {
    std::string l = linha + "\n";
    std::fputs(l.c_str(), stderr);
}

std::string texto_erro(std::exception_ptr e) {
    return erro_de_excecao(e).texto();
}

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
        for (ssize_t feito = 0; feito < n;) {
            ssize_t k = ::write(para, buf + feito, n - feito);
            if (k < 0) {
                if (errno == EINTR) continue;
                erro = std::strerror(errno);
                break;
            }
            feito += k;
        }
        if (!erro.empty()) break;
    }
    if (erro.empty() && ::fsync(para) != 0) erro = std::strerror(errno);
    if (::close(para) != 0 && erro.empty()) erro = std::strerror(errno);
    ::close(de);
    if (!erro.empty()) ::unlink(destino.c_str());
    return erro;
}

void sincronizar_pasta(const std::filesystem::path& pasta) {
    int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void restaurar_ficheiro(const std::filesystem::path& pasta, const std::filesystem::path& preparado) {
    auto base = pasta / kFicheiroBase;
    auto copia = pasta / (std::string(kFicheiroBase) + kSufixoRestauro);
    // The prepared copy is written and synced before anything of the live database is touched: a copy that
    // fails leaves the database and its write-ahead log as they were.
    std::string erro = copiar_sincronizado(preparado, copia);
    if (!erro.empty()) throw Erro::msg("Não foi possível restaurar a cópia: " + erro);
    std::error_code ec;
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
    if (xdg && *xdg) return std::filesystem::path(xdg) / kIdentificador;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / kIdentificador;
    return std::filesystem::current_path() / kIdentificador;
}

int64_t ler_posto_json(const std::filesystem::path& pasta) {
    auto texto = ler_texto(pasta / kFicheiroPosto);
    if (!texto) return 1;
    json j = json::parse(*texto, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return 1;
    auto it = j.find("posto_id");
    if (it == j.end() || !it->is_number_integer()) return 1;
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
    std::filesystem::remove(ficheiro_pedido, ec);

    if (!pedido.is_object()) return;
    auto f = pedido.find("ficheiro");
    if (f == pedido.end() || !f->is_string()) return;
    std::filesystem::path preparado = f->get<std::string>();
    if (!std::filesystem::exists(preparado, ec)) return;

    try {
        restaurar_ficheiro(pasta, preparado);
    } catch (...) {
        imprimir_linha("O restauro da cópia de segurança falhou: " + texto_erro(std::current_exception()));
        return;
    }
    std::filesystem::remove(preparado, ec);
    auto origem = pedido.find("origem");
    if (origem != pedido.end() && origem->is_string())
        imprimir_linha("Cópia de segurança restaurada: " + origem->get<std::string>());
}

}  // namespace vormali
