// Pictures for tests that are little more than their header: the PNG signature and IHDR chunk, a JPEG with
// its start of frame, a lossy WebP with its frame header, each declaring a width and a height, padded to `n`
// bytes when asked. Enough for the picture check, which reads only the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vormali::teste {

namespace detalhe_imagens {
inline void be16(std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 8 & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
inline void be32(std::string& s, uint32_t v) {
    be16(s, v >> 16);
    be16(s, v & 0xFFFF);
}
inline void le16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}
inline std::string encher(std::string s, size_t n) {
    if (s.size() < n) s.resize(n, 'x');
    return s;
}
}  // namespace detalhe_imagens

inline std::string png_teste(uint32_t largura = 16, uint32_t altura = 16, size_t n = 0) {
    using namespace detalhe_imagens;
    std::string s("\x89PNG\r\n\x1a\n", 8);
    be32(s, 13);
    s += "IHDR";
    be32(s, largura);
    be32(s, altura);
    s += std::string("\x08\x02\x00\x00\x00", 5);
    be32(s, 0);  // CRC, not checked
    return encher(std::move(s), n);
}

inline std::string jpeg_teste(uint32_t largura = 16, uint32_t altura = 16, size_t n = 0) {
    using namespace detalhe_imagens;
    std::string s("\xFF\xD8\xFF\xE0", 4);
    be16(s, 16);
    s += std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
    s += std::string("\xFF\xC0", 2);
    be16(s, 11);
    s += '\x08';
    be16(s, altura);
    be16(s, largura);
    s += std::string("\x01\x01\x11\x00", 4);
    return encher(std::move(s), n);
}

inline std::string webp_teste(uint32_t largura = 16, uint32_t altura = 16, size_t n = 0) {
    using namespace detalhe_imagens;
    std::string s("RIFF\x16\0\0\0WEBPVP8 \x0a\0\0\0", 20);
    s += std::string("\x10\x02\x00\x9D\x01\x2A", 6);
    le16(s, largura);
    le16(s, altura);
    return encher(std::move(s), n);
}

}  // namespace vormali::teste
