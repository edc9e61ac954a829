// The lexical pieces of JSON shared by the program's fast readers of texts it wrote itself (the audit's
// snapshots, the import's record lines): a text and the extent of a number. Each reader keeps its own values
// and hands anything these refuse to the general parser. And the one piece its fast writers need: a text
// escaped as the JSON type's dump escapes it.
//
// Thread-safe: keeps no state.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vormali {

// Reads a JSON text whose opening quote `p` points at, unescaping into `t`, and moves `p` past the closing
// quote. False on a control character, a cut text or an escape other than the single-character ones (a
// "\u" escape is left to the general parser).
inline bool ler_texto_json(const char*& p, const char* fim, std::string& t) {
    ++p;
    for (;;) {
        const char* ini = p;
        while (p != fim && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        t.append(ini, p);
        if (p == fim) return false;
        const char c = *p++;
        if (c == '"') return true;
        if (c != '\\' || p == fim) return false;
        switch (*p++) {
            case '"':
                t += '"';
                break;
            case '\\':
                t += '\\';
                break;
            case '/':
                t += '/';
                break;
            case 'b':
                t += '\b';
                break;
            case 'f':
                t += '\f';
                break;
            case 'n':
                t += '\n';
                break;
            case 'r':
                t += '\r';
                break;
            case 't':
                t += '\t';
                break;
            default:
                return false;
        }
    }
}

// The end of the JSON number that starts at `p` (null when it is not one), and whether it has neither a
// fraction nor an exponent.
inline const char* fim_numero_json(const char* p, const char* fim, bool& inteiro) {
    const auto digito = [](char c) { return c >= '0' && c <= '9'; };
    if (p != fim && *p == '-') ++p;
    if (p == fim || !digito(*p)) return nullptr;
    if (*p == '0')
        ++p;
    else
        while (p != fim && digito(*p))
            ++p;
    inteiro = true;
    if (p != fim && *p == '.') {
        inteiro = false;
        if (++p == fim || !digito(*p)) return nullptr;
        while (p != fim && digito(*p))
            ++p;
    }
    if (p != fim && (*p == 'e' || *p == 'E')) {
        inteiro = false;
        if (++p != fim && (*p == '+' || *p == '-')) ++p;
        if (p == fim || !digito(*p)) return nullptr;
        while (p != fim && digito(*p))
            ++p;
    }
    return p;
}

// Appends `t` (valid UTF-8) to `saida` as a JSON text, escaped exactly as json::dump escapes it without
// ensure_ascii: the quote and the backslash, the control characters with their short escape where there is
// one and as \u00xx otherwise; every other byte as it is. Text that may not be valid UTF-8 goes through
// json::dump with its replacement instead.
inline void escrever_texto_json(std::string& saida, std::string_view t) {
    saida += '"';
    const char* p = t.data();
    const char* const fim = p + t.size();
    while (p != fim) {
        const char* ini = p;
        while (p != fim && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        saida.append(ini, p);
        if (p == fim) break;
        const auto c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '"':
                saida += "\\\"";
                break;
            case '\\':
                saida += "\\\\";
                break;
            case '\b':
                saida += "\\b";
                break;
            case '\f':
                saida += "\\f";
                break;
            case '\n':
                saida += "\\n";
                break;
            case '\r':
                saida += "\\r";
                break;
            case '\t':
                saida += "\\t";
                break;
            default: {
                char u[7];
                std::snprintf(u, sizeof u, "\\u%04x", c);
                saida.append(u, 6);
            }
        }
    }
    saida += '"';
}

}  // namespace vormali
