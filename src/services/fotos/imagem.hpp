// The check of a picture sent as a data URL ("data:" + media type + ";base64," + Base64 data): one of the
// media types WebP, JPEG or PNG, a size limit tested on the Base64 text before decoding, strict Base64, and
// the content's own header, of the declared type, with a width and a height of at most kLadoMaximoImagem.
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

// The longest side of a picture, in pixels.
inline constexpr uint32_t kLadoMaximoImagem = 4096;

// The picture's media type and decoded bytes. Throws Erro Msg: "Imagem inválida.", "A fotografia tem de ser
// WebP, JPEG ou PNG.", "A fotografia é grande demais (máximo N KB).", "O conteúdo não é uma imagem válida."
// (no header of the declared type) or "A fotografia tem dimensões grandes demais (máximo 4096 × 4096
// píxeis).".
std::pair<std::string, std::vector<uint8_t>> imagem_valida(std::string_view texto, int64_t limite);

}  // namespace vormali
