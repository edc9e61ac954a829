// The data folder, the station file and the pending restore.
#include "core/pasta_dados.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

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

void restaurar_ficheiro(const std::filesystem::path& pasta, const std::filesystem::path& preparado) {
    try {
        // The prepared copy is written and synced beside the live database before anything of it is touched:
        // a copy that fails leaves the database and its write-ahead log as they were.
        EscritaAtomica copia(pasta / kFicheiroBase);
        copia.copiar(preparado);
        copia.sincronizar();
        std::error_code ec;
        std::filesystem::remove(pasta / (std::string(kFicheiroBase) + "-wal"), ec);
        std::filesystem::remove(pasta / (std::string(kFicheiroBase) + "-shm"), ec);
        copia.concluir();
    } catch (const std::system_error& e) {
        throw Erro::msg("Não foi possível restaurar a cópia: " + e.code().message());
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
