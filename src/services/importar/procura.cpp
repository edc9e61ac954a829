// The search for the earlier system's export files.
#include "services/importar/procura.hpp"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "core/pasta_exportacoes.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/importar/conjuntos.hpp"

namespace vormali {

namespace {

// The limit counts entries of every kind except "." and "..", not just export files, and applies
// to one folder, not to the whole search. Nothing is sorted beforehand, so which entries fall
// within it depends on the order readdir gives.
constexpr int kEntradasPorPasta = 500;

std::vector<std::filesystem::path> pastas_volumes_do_sistema() {
    std::string utilizador;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* r = nullptr;
    // The name is copied into a string because its text lies in `buf`, which ends with this
    // function. Without a name no volume folder is returned.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &r) == 0 && r && r->pw_name)
        utilizador = r->pw_name;
    if (utilizador.empty()) return {};
    return {std::filesystem::path("/media") / utilizador, std::filesystem::path("/run/media") / utilizador};
}

// The error_code form turns an absent or unreadable path into false instead of an exception. It
// follows links, so a search root may be a link to a folder, unlike the subfolders in
// varrer_pasta.
bool e_pasta(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

std::string modificado(const struct stat& st) {
    using namespace std::chrono;
    auto t = system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
    return data_hora_iso(t);
}

}  // namespace

bool nome_exportacao(std::string_view nome) {
    // The last dot decides: "loja.SARDUP" is accepted, "loja.sardup.zip" is not, and neither is
    // ".sardup", whose only dot is at position 0.
    size_t ponto = nome.rfind('.');
    if (ponto == std::string_view::npos || ponto == 0) return false;
    return iguais_sem_caixa_ascii(nome.substr(ponto + 1), "sardup");
}

void varrer_pasta(const std::filesystem::path& pasta, int profundidade, json& resultado,
                  std::set<std::filesystem::path>& vistos) {
    DIR* d = ::opendir(pasta.c_str());
    if (!d) return;
    int tomadas = 0;
    while (tomadas < kEntradasPorPasta) {
        errno = 0;
        dirent* ent = ::readdir(d);
        if (!ent) break;
        // A view into `ent`, which the next readdir on this stream may overwrite; `caminho` and
        // the JSON texts hold their own copies.
        std::string_view nome = ent->d_name;
        if (nome == "." || nome == "..") continue;
        ++tomadas;
        const std::filesystem::path caminho = pasta / std::string(nome);
        bool pasta_entrada = false;
        // The type given with the entry saves a system call; a file system that does not supply it
        // answers DT_UNKNOWN, and lstat decides instead. Neither way follows links, so a link to a
        // folder is not taken for a folder.
        if (ent->d_type != DT_UNKNOWN) {
            pasta_entrada = ent->d_type == DT_DIR;
        } else {
            struct stat st {};
            if (::lstat(caminho.c_str(), &st) != 0) continue;
            pasta_entrada = S_ISDIR(st.st_mode);
        }
        if (pasta_entrada) {
            // From a root scanned with 1, its direct subfolders are scanned with 0, where further
            // folders are passed over. The `continue` below also keeps a folder named "x.sardup"
            // off the list.
            if (profundidade >= 1 && !nome.starts_with("."))
                varrer_pasta(caminho, profundidade - 1, resultado, vistos);
            continue;
        }
        if (!nome_exportacao(nome)) continue;
        // Search roots can overlap, for example when the desktop's setting names the same folder
        // as the fixed "Desktop". Paths are compared as written, without resolving links.
        if (!vistos.insert(caminho).second) continue;
        json f = {{"caminho", utf8_reparado(caminho.string())},
                  {"nome", utf8_reparado(nome)},
                  {"tamanho", 0},
                  {"modificado", ""}};
        // An entry that can no longer be examined stays in the list with size 0 and an empty time.
        // For a link, these are the size and time of the link itself.
        struct stat st {};
        if (::lstat(caminho.c_str(), &st) == 0) {
            f["tamanho"] = static_cast<uint64_t>(st.st_size);
            f["modificado"] = modificado(st);
        }
        resultado.push_back(std::move(f));
    }
    ::closedir(d);
}

json procurar_exportacoes(const std::filesystem::path& pasta_exportacoes,
                          const std::vector<std::filesystem::path>& pastas_volumes) {
    std::vector<std::filesystem::path> raizes = {pasta_exportacoes};
    // An empty variable names no folder (the folders below it would be taken from the working folder).
    const auto pasta_de = [](const char* variavel) -> const char* {
        const char* v = std::getenv(variavel);
        return v && *v ? v : nullptr;
    };
    const char* casa = pasta_de("USERPROFILE");
    if (!casa) casa = pasta_de("HOME");
    if (casa) {
        // The desktop, download and documents folders as the desktop names them ("Área de Trabalho",
        // "Transferências", "Documentos" on one in Portuguese), then under their English names.
        const char* configuracao = std::getenv("XDG_CONFIG_HOME");
        for (const char* chave : {"XDG_DESKTOP_DIR", "XDG_DOWNLOAD_DIR", "XDG_DOCUMENTS_DIR"})
            if (auto pasta = pasta_do_utilizador_de(casa, configuracao ? configuracao : "", chave))
                raizes.push_back(std::move(*pasta));
        for (const char* sub : {"Desktop", "Downloads", "Documents", "OneDrive/Desktop",
                                "OneDrive/Ambiente de Trabalho", "OneDrive/Documentos"})
            raizes.push_back(std::filesystem::path(casa) / sub);
    }
    for (const auto& volumes : pastas_volumes) {
        DIR* d = ::opendir(volumes.c_str());
        if (!d) continue;
        while (dirent* ent = ::readdir(d)) {
            std::string_view nome = ent->d_name;
            if (nome != "." && nome != "..") raizes.push_back(volumes / std::string(nome));
        }
        ::closedir(d);
    }

    json resultado = json::array();
    std::set<std::filesystem::path> vistos;
    for (const auto& raiz : raizes)
        if (e_pasta(raiz)) varrer_pasta(raiz, 1, resultado, vistos);

    std::vector<json> ficheiros(resultado.begin(), resultado.end());
    // The times are ISO texts, so text order is time order: one from 2024-05-02 goes before one
    // from 2024-04-30. The empty text is smaller than the rest and ends up last.
    std::stable_sort(ficheiros.begin(), ficheiros.end(), [](const json& a, const json& b) {
        return a["modificado"].get_ref<const std::string&>() > b["modificado"].get_ref<const std::string&>();
    });
    return json(std::move(ficheiros));
}

json procurar_exportacoes(const std::filesystem::path& pasta_exportacoes) {
    return procurar_exportacoes(pasta_exportacoes, pastas_volumes_do_sistema());
}

}  // namespace vormali
