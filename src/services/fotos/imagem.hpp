// The check of a picture sent as a data URL ("data:" + media type + ";base64," + Base64 data): one of the
// media types WebP, JPEG or PNG, a size limit tested on the Base64 text before decoding, strict Base64, and
// the content's own header, of the declared type, with a width and a height of at most the side given
// (kLadoMaximoImagem, or kLadoMaximoMiniatura for a thumbnail).
//
// Thread-safe: pure; callable without a session (the integration API checks the stored picture with the
// limit INT64_MAX, for which the size test never refuses).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vormali {

// The longest side of a picture and of a thumbnail, in pixels. A thumbnail is drawn by the dozen in the point
// of sale's grid (300 per reply): at 4096 × 4096 each would unpack to 16 to 64 MB.
inline constexpr uint32_t kLadoMaximoImagem = 4096;
inline constexpr uint32_t kLadoMaximoMiniatura = 512;

// The picture's media type and decoded bytes. Throws Erro Msg: "Imagem inválida.", "A fotografia tem de ser
// WebP, JPEG ou PNG.", "A fotografia é grande demais (máximo N KB).", "O conteúdo não é uma imagem válida."
// (no header of the declared type) or "A fotografia tem dimensões grandes demais (máximo L × L píxeis)."
// with L = `lado_maximo`.
std::pair<std::string, std::vector<uint8_t>> imagem_valida(std::string_view texto, int64_t limite,
                                                           uint32_t lado_maximo = kLadoMaximoImagem);

}  // namespace vormali
