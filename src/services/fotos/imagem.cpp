// The picture check.
#include "services/fotos/imagem.hpp"

#include <optional>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

constexpr const char* kInvalida = "Imagem inválida.";

constexpr const char* kConteudoInvalido = "O conteúdo não é uma imagem válida.";

bool comeca(const std::vector<uint8_t>& b, std::string_view prefixo, size_t em = 0) {
    if (b.size() < em + prefixo.size()) return false;
    for (size_t k = 0; k < prefixo.size(); ++k)
        if (b[em + k] != static_cast<uint8_t>(prefixo[k])) return false;
    return true;
}

uint32_t be16(const std::vector<uint8_t>& b, size_t i) {
    return static_cast<uint32_t>(b[i]) << 8 | b[i + 1];
}
uint32_t be32(const std::vector<uint8_t>& b, size_t i) {
    return be16(b, i) << 16 | be16(b, i + 2);
}
uint32_t le16(const std::vector<uint8_t>& b, size_t i) {
    return static_cast<uint32_t>(b[i + 1]) << 8 | b[i];
}
uint32_t le24(const std::vector<uint8_t>& b, size_t i) {
    return static_cast<uint32_t>(b[i + 2]) << 16 | le16(b, i);
}

// Width and height from the picture's own header, or none when the header is not one of its type.
struct Dimensoes {
    uint32_t largura = 0;
    uint32_t altura = 0;
};

std::optional<Dimensoes> dimensoes_png(const std::vector<uint8_t>& b) {
    // The signature, then the first chunk, which must be IHDR (13 bytes): width and height first.
    if (b.size() < 24 || !comeca(b, "\x89PNG\r\n\x1a\n") || be32(b, 8) != 13 || !comeca(b, "IHDR", 12))
        return std::nullopt;
    return Dimensoes{be32(b, 16), be32(b, 20)};
}

std::optional<Dimensoes> dimensoes_jpeg(const std::vector<uint8_t>& b) {
    if (!comeca(b, "\xFF\xD8\xFF")) return std::nullopt;
    // The segments up to the start of frame, which holds the frame's height and width.
    size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF) return std::nullopt;
        const uint8_t marca = b[i + 1];
        if (marca == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marca == 0x01 || (marca >= 0xD0 && marca <= 0xD7)) {  // markers without a segment
            i += 2;
            continue;
        }
        if (marca == 0xD8 || marca == 0xD9 || marca == 0xDA) return std::nullopt;  // no frame before them
        const size_t tamanho = be16(b, i + 2);
        if (tamanho < 2) return std::nullopt;
        const bool inicio_quadro =
            marca >= 0xC0 && marca <= 0xCF && marca != 0xC4 && marca != 0xC8 && marca != 0xCC;
        if (inicio_quadro) {
            if (tamanho < 7 || i + 9 > b.size()) return std::nullopt;
            return Dimensoes{be16(b, i + 7), be16(b, i + 5)};
        }
        i += 2 + tamanho;
    }
    return std::nullopt;
}

std::optional<Dimensoes> dimensoes_webp(const std::vector<uint8_t>& b) {
    if (b.size() < 20 || !comeca(b, "RIFF") || !comeca(b, "WEBP", 8)) return std::nullopt;
    if (comeca(b, "VP8 ", 12)) {
        // Lossy: a 3-byte frame tag, the start code, then 14-bit width and height.
        if (b.size() < 30 || !comeca(b, "\x9D\x01\x2A", 23)) return std::nullopt;
        return Dimensoes{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    }
    if (comeca(b, "VP8L", 12)) {
        // Lossless: the signature byte, then width - 1 and height - 1 in 14 bits each.
        if (b.size() < 25 || b[20] != 0x2F) return std::nullopt;
        const uint32_t bits = le16(b, 21) | static_cast<uint32_t>(le16(b, 23)) << 16;
        return Dimensoes{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (comeca(b, "VP8X", 12)) {
        // Extended: the canvas's width - 1 and height - 1 in 24 bits each.
        if (b.size() < 30) return std::nullopt;
        return Dimensoes{le24(b, 24) + 1, le24(b, 27) + 1};
    }
    return std::nullopt;
}

}  // namespace

std::pair<std::string, std::vector<uint8_t>> imagem_valida(std::string_view texto, int64_t limite,
                                                           uint32_t lado_maximo) {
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
    // The header of the declared type is read, not just its first bytes: a few hundred bytes can declare a
    // picture of gigapixels that a browser or a receipt would then have to unpack.
    const std::optional<Dimensoes> d = tipo == "image/jpeg"  ? dimensoes_jpeg(b)
                                       : tipo == "image/png" ? dimensoes_png(b)
                                                             : dimensoes_webp(b);
    if (!d || d->largura == 0 || d->altura == 0) throw erro_msg(kConteudoInvalido);
    if (d->largura > lado_maximo || d->altura > lado_maximo)
        throw erro_msg("A fotografia tem dimensões grandes demais (máximo " + std::to_string(lado_maximo) +
                       " × " + std::to_string(lado_maximo) + " píxeis).");
    return {tipo, std::move(b)};
}

}  // namespace vormali
