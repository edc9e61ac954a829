// The data folder, the station file and the pending restore.
#include "core/pasta_dados.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/ficheiro_atomico.hpp"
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

// Moves a file aside and back; a file that is not there is nothing to move.
struct Afastado {
    std::filesystem::path original;
    std::filesystem::path afastado;
    bool movido = false;
};

void afastar(Afastado& f) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(f.original, ec))) return;
    std::filesystem::rename(f.original, f.afastado, ec);
    if (ec) throw std::system_error(ec);
    f.movido = true;
}

void repor(Afastado& f) {
    std::error_code ec;
    if (f.movido) std::filesystem::rename(f.afastado, f.original, ec);
    f.movido = false;
}

void restaurar_ficheiro(const std::filesystem::path& pasta, const std::filesystem::path& preparado) {
    // The write-ahead log of the old database must not be applied to the restored one, and must not be lost
    // while the restored one is not yet in place: it is moved aside, and put back on any failure.
    const std::string base = kFicheiroBase;
    Afastado wal{pasta / (base + "-wal"), pasta / (base + "-wal.antes-do-restauro")};
    Afastado shm{pasta / (base + "-shm"), pasta / (base + "-shm.antes-do-restauro")};
    try {
        EscritaAtomica copia(pasta / kFicheiroBase);
        copia.copiar(preparado);
        copia.sincronizar();
        afastar(wal);
        afastar(shm);
        copia.concluir();
    } catch (const std::system_error& e) {
        repor(shm);
        repor(wal);
        throw Erro::msg("Não foi possível restaurar a cópia: " + e.code().message());
    }
    std::error_code ec;
    std::filesystem::remove(wal.afastado, ec);
    std::filesystem::remove(shm.afastado, ec);
}

// The copy of the database as it is at this start, kept before the restore replaces it, so that what was
// done between the request and the restart can still be found.
void copiar_base_atual(const std::filesystem::path& pasta, const std::filesystem::path& destino) {
    std::error_code ec;
    if (!std::filesystem::exists(pasta / kFicheiroBase, ec)) return;
    try {
        std::filesystem::create_directories(destino.parent_path(), ec);
        if (std::filesystem::exists(std::filesystem::symlink_status(destino, ec))) {
            std::filesystem::remove(destino, ec);
            if (ec) throw std::system_error(ec);
        }
        Conexao c(pasta / kFicheiroBase);
        c.executar("VACUUM INTO ?", destino.string());
    } catch (...) {
        throw Erro::msg("Não foi possível guardar a base actual em " + destino.string() + ": " +
                        texto_erro(std::current_exception()));
    }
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
        auto antes = pedido.find("copia_da_base_atual");
        if (antes != pedido.end() && antes->is_string()) copiar_base_atual(pasta, antes->get<std::string>());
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
