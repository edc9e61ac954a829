// The reader's messages and the plain field types of input records. The message texts follow the JSON
// reader's usual wording ("invalid type: string \"12\", expected i64"), which the front end and the
// integration's clients already know.
#include "core/entrada.hpp"

#include <cstdio>

#include "core/texto.hpp"

namespace vormali {

namespace entrada_detalhe {

namespace {

// Each typed reader tests the JSON kind of a value first and converts only after that; a mismatch
// ends in an Erro of kind Json that quotes the value found and names what was expected. The three
// integer readers share ler_inteiro, which adds a range check, while the others test the kind
// themselves. Failures pass through descrever_valor to functions that only throw, so the code
// after a failed test runs only with a usable value. bool_sim_nao stands apart: it accepts several
// kinds of value and uses none of those messages.
std::string texto_entre_aspas(const std::string& t) {
    std::string r = "\"";
    for (unsigned char c : t) {
        switch (c) {
            case '"':
                r += "\\\"";
                break;
            case '\\':
                r += "\\\\";
                break;
            case '\n':
                r += "\\n";
                break;
            case '\r':
                r += "\\r";
                break;
            case '\t':
                r += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char b[12];
                    std::snprintf(b, sizeof b, "\\u{%x}", c);
                    r += b;
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    return r + "\"";
}

// True with the value when the JSON integer fits a signed 64-bit integer.
bool como_i64(const json& v, int64_t& r) {
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        // The test must come before the cast: 9223372036854775808 is one past the maximum and
        // would turn negative. On false, `r` is left untouched.
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        r = static_cast<int64_t>(u);
        return true;
    }
    r = v.get<int64_t>();
    return true;
}

// A number written with a fraction, even 7.0, is an invalid type; an integer outside the range of
// T is an invalid value.
template <class T>
T ler_inteiro(const json& v, std::string_view nome) {
    if (!v.is_number_integer()) tipo_invalido(v, nome);
    int64_t x = 0;
    // como_i64 runs first because it fills `x` for the bounds that follow. For uint32_t, -1 fails
    // the lower bound and 4294967296 the upper one; for int64_t the upper bound is skipped, as
    // como_i64 has already applied it.
    if (!como_i64(v, x) || x < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (std::numeric_limits<T>::max() < std::numeric_limits<int64_t>::max() &&
         x > static_cast<int64_t>(std::numeric_limits<T>::max())))
        valor_invalido(v, nome);
    return static_cast<T>(x);
}

}  // namespace

std::string descrever_valor(const json& v) {
    switch (v.type()) {
        case json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case json::value_t::number_float:
            return "floating point `" + v.dump() + "`";
        case json::value_t::string:
            return "string " + texto_entre_aspas(v.get_ref<const std::string&>());
        case json::value_t::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::null:
            return "null";
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "unknown";
    }
}

void tipo_invalido(const json& v, std::string_view esperado) {
    throw Erro::json("invalid type: " + descrever_valor(v) + ", expected " + std::string(esperado));
}

void valor_invalido(const json& v, std::string_view esperado) {
    throw Erro::json("invalid value: " + descrever_valor(v) + ", expected " + std::string(esperado));
}

void campo_em_falta(std::string_view nome) {
    throw Erro::json("missing field `" + std::string(nome) + "`");
}

void comprimento_curto(size_t presentes, std::string_view registo, size_t campos) {
    throw Erro::json("invalid length " + std::to_string(presentes) + ", expected struct " +
                     std::string(registo) + " with " + std::to_string(campos) +
                     (campos == 1 ? " element" : " elements"));
}

// The record reader calls this after reading the declared positions, so a wrong value among them
// is reported before the excess length.
void comprimento_longo(size_t total) {
    throw Erro::json("invalid length " + std::to_string(total) + ", expected fewer elements in array");
}

int64_t ler_i64(const json& v) {
    return ler_inteiro<int64_t>(v, "i64");
}

int32_t ler_i32(const json& v) {
    return ler_inteiro<int32_t>(v, "i32");
}

uint32_t ler_u32(const json& v) {
    return ler_inteiro<uint32_t>(v, "u32");
}

double ler_f64(const json& v) {
    // Integers pass too, so 5 reads as 5.0; beyond 2^53 the conversion may round.
    if (!v.is_number()) tipo_invalido(v, "f64");
    return v.get<double>();
}

bool ler_bool(const json& v) {
    if (!v.is_boolean()) tipo_invalido(v, "a boolean");
    return v.get<bool>();
}

std::string ler_texto(const json& v) {
    if (!v.is_string()) tipo_invalido(v, "a string");
    return v.get<std::string>();
}

}  // namespace entrada_detalhe

std::optional<bool> bool_sim_nao(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.is_number_unsigned() ? v.get<uint64_t>() != 0 : v.get<int64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) {
        std::string t = aparar(v.get<std::string>());
        // Only ASCII letters are lowered, which is enough for the words compared: "SIM" matches,
        // while "yes" gives false rather than an error.
        for (auto& c : t)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return t == "true" || t == "sim" || t == "1";
    }
    // None lets an optional flag count as left out; the reader of a required SimNao turns it into
    // a type error.
    if (v.is_null()) return std::nullopt;
    throw Erro::json("esperado sim/não");
}

}  // namespace vormali
