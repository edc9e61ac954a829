// The picture check.
#include "services/fotos/imagem.hpp"

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

constexpr const char* kInvalida = "Imagem inválida.";

bool comeca(const std::vector<uint8_t>& b, std::string_view prefixo, size_t em = 0) {
    if (b.size() < em + prefixo.size()) return false;
    for (size_t k = 0; k < prefixo.size(); ++k)
        if (b[em + k] != static_cast<uint8_t>(prefixo[k])) return false;
    return true;
}

}  // namespace

std::pair<std::string, std::vector<uint8_t>> imagem_valida(std::string_view texto, int64_t limite) {
    const size_t virgula = texto.find(',');
    if (virgula == std::string_view::npos) throw erro_msg(kInvalida);
    std::string_view cabeca = texto.substr(0, virgula);
    const std::string_view dados = texto.substr(virgula + 1);
    if (!cabeca.starts_with("data:")) throw erro_msg(kInvalida);
    cabeca.remove_prefix(5);
    if (!cabeca.ends_with(";base64")) throw erro_msg(kInvalida);
    const std::string tipo(cabeca.substr(0, cabeca.size() - 7));
    if (tipo != "image/webp" && tipo != "image/jpeg" && tipo != "image/png")
        throw erro_msg("A fotografia tem de ser WebP, JPEG ou PNG.");
    // limit × 4 ÷ 3 + 4 without overflow for the largest limits.
    const uint64_t l = limite < 0 ? 0 : static_cast<uint64_t>(limite);
    const uint64_t maximo = l / 3 * 4 + (l % 3) * 4 / 3 + 4;
    if (dados.size() > maximo)
        throw erro_msg("A fotografia é grande demais (máximo " + std::to_string(limite / 1024) + " KB).");
    auto bytes = base64_decodificar_estrito(aparar(dados));
    if (!bytes) throw erro_msg(kInvalida);
    std::vector<uint8_t> b = std::move(*bytes);
    bool ok = false;
    if (tipo == "image/jpeg")
        ok = comeca(b, "\xFF\xD8\xFF");
    else if (tipo == "image/png")
        ok = comeca(b, "\x89PNG");
    else
        ok = b.size() >= 13 && comeca(b, "RIFF") && comeca(b, "WEBP", 8);
    if (!ok) throw erro_msg("O conteúdo não é uma imagem válida.");
    return {tipo, std::move(b)};
}

}  // namespace vormali
