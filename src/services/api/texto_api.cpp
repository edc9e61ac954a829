// Small text helpers of the integration API.
#include "services/api/texto_api.hpp"

namespace vormali {

// Branches on the lead byte, so the multi-byte sequences are compared only after c2, e1, e2 or e3,
// and the result tells a caller how many bytes to step over.
size_t espaco_em(std::string_view s, size_t p) {
    const unsigned char c = static_cast<unsigned char>(s[p]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    // substr stops at the end of the text, so a truncated sequence compares unequal.
    auto em = [&](std::string_view seq) { return s.substr(p, seq.size()) == seq; };
    if (c == 0xc2 && (em("\xc2\x85") || em("\xc2\xa0"))) return 2;
    if (c == 0xe1 && em("\xe1\x9a\x80")) return 3;
    if (c == 0xe2) {
        if (p + 2 < s.size() && static_cast<unsigned char>(s[p + 1]) == 0x80) {
            const unsigned char d = static_cast<unsigned char>(s[p + 2]);
            if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;
        }
        if (em("\xe2\x81\x9f")) return 3;
    }
    if (c == 0xe3 && em("\xe3\x80\x80")) return 3;
    return 0;
}

}  // namespace vormali
