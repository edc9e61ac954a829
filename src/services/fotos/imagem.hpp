// The check of a picture sent as a data URL ("data:" + media type + ";base64," + Base64 data): one of the
// media types WebP, JPEG or PNG, a size limit tested on the Base64 text before decoding, strict Base64, and
// the first bytes of the content matching the declared type.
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

// The picture's media type and decoded bytes. Throws Erro Msg: "Imagem inválida.", "A fotografia tem de ser
// WebP, JPEG ou PNG.", "A fotografia é grande demais (máximo N KB)." or "O conteúdo não é uma imagem
// válida.".
std::pair<std::string, std::vector<uint8_t>> imagem_valida(std::string_view texto, int64_t limite);

}  // namespace vormali
