// The exports folder: the desktop's download folder, read from the XDG user-dirs setting, as are its other
// folders.
#include "core/pasta_exportacoes.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/pasta_dados.hpp"

namespace vormali {

namespace {

// The path in its plain form: "." and ".." resolved as written, without a final "/".
std::filesystem::path normal(const std::filesystem::path& p) {
    std::filesystem::path r = p.lexically_normal();
    if (!r.has_filename() && r.has_relative_path()) r = r.parent_path();
    return r;
}

// The folder a line of "user-dirs.dirs" sets for `chave` (XDG_DOWNLOAD_DIR="$HOME/Transferências"), if it
// is such a line: the value between double quotes, a backslash taking the next character as it is, then
// "$HOME" followed by nothing or a "/" and the rest, or an absolute path.
std::optional<std::filesystem::path> linha_pasta(std::string_view linha, std::string_view chave,
                                                 const std::string& casa) {
    const auto espacos = [&] {
        while (!linha.empty() && (linha.front() == ' ' || linha.front() == '\t'))
            linha.remove_prefix(1);
    };
    espacos();
    if (!linha.starts_with(chave)) return std::nullopt;
    linha.remove_prefix(chave.size());
    espacos();
    if (!linha.starts_with('=')) return std::nullopt;
    linha.remove_prefix(1);
    espacos();
    if (!linha.starts_with('"')) return std::nullopt;
    linha.remove_prefix(1);
    std::string valor;
    bool fechado = false;
    while (!linha.empty()) {
        const char c = linha.front();
        linha.remove_prefix(1);
        if (c == '"') {
            fechado = true;
            break;
        }
        if (c == '\\' && !linha.empty()) {
            valor += linha.front();
            linha.remove_prefix(1);
            continue;
        }
        valor += c;
    }
    if (!fechado) return std::nullopt;
    constexpr std::string_view kCasa = "$HOME";
    if (valor.starts_with(kCasa)) {
        const std::string_view resto = std::string_view(valor).substr(kCasa.size());
        if (!resto.empty() && resto.front() != '/') return std::nullopt;  // "$HOMEX" is no folder of it
        return normal(std::filesystem::path(casa) / std::filesystem::path(resto).relative_path());
    }
    if (!valor.starts_with('/')) return std::nullopt;
    return normal(valor);
}

}  // namespace

std::optional<std::filesystem::path> pasta_do_utilizador_de(const std::string& casa,
                                                            const std::string& configuracao,
                                                            std::string_view chave) {
    if (casa.empty()) return std::nullopt;
    const std::filesystem::path pasta_config = std::filesystem::path(configuracao).is_absolute()
                                                   ? std::filesystem::path(configuracao)
                                                   : std::filesystem::path(casa) / ".config";
    std::optional<std::filesystem::path> escolhida;
    if (auto texto = ler_texto(pasta_config / "user-dirs.dirs")) {
        std::string_view resto = *texto;
        // The file is read as the shell reads it: the last setting holds; a comment line sets nothing.
        while (!resto.empty()) {
            const size_t fim = resto.find('\n');
            const std::string_view linha = resto.substr(0, fim);
            resto.remove_prefix(fim == std::string_view::npos ? resto.size() : fim + 1);
            if (auto p = linha_pasta(linha, chave, casa)) escolhida = std::move(p);
        }
    }
    return escolhida;
}

std::filesystem::path pasta_exportacoes_de(const std::string& casa, const std::string& configuracao,
                                           const std::filesystem::path& pasta_dados) {
    if (casa.empty()) return pasta_dados;
    return pasta_do_utilizador_de(casa, configuracao, "XDG_DOWNLOAD_DIR")
        .value_or(std::filesystem::path(casa) / "Downloads");
}

std::filesystem::path pasta_exportacoes_padrao(const std::filesystem::path& pasta_dados) {
    const char* casa = std::getenv("HOME");
    const char* configuracao = std::getenv("XDG_CONFIG_HOME");
    return pasta_exportacoes_de(casa ? casa : "", configuracao ? configuracao : "", pasta_dados);
}

void criar_pasta_exportacoes(const std::filesystem::path& pasta) {
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
    if (ec) throw std::system_error(ec);
    // create_directories says nothing when a file stands where the folder should be.
    if (!std::filesystem::is_directory(pasta, ec))
        throw std::system_error(ec ? ec : std::make_error_code(std::errc::not_a_directory));
}

}  // namespace vormali
