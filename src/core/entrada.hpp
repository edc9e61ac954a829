// Input records: how the params of a method call are read into the typed record its command body takes.
//
// A record is a plain struct that declares ONCE its name (shown in the reader's messages) and its fields in
// declaration order; the same generic code reads it from a JSON object (by key, other keys ignored, keys
// taken in ascending byte order) or from a JSON array (in field order). Null params read as an empty object.
//
//   struct ExemploIn {
//       std::string nome;                    // text, required
//       std::optional<int64_t> quantidade;   // 64-bit integer, optional (absent or null -> none)
//       std::vector<int64_t> ids;            // list, required
//       static constexpr std::string_view nome_registo = "ExemploIn";
//       static constexpr auto campos() {
//           return std::tuple{campo("nome", &ExemploIn::nome), campo("quantidade", &ExemploIn::quantidade),
//                             campo("ids", &ExemploIn::ids)};
//       }
//   };
//   ExemploIn in = ler_entrada<ExemploIn>(params);   // throws Erro Json ("Parâmetros inválidos: ...")
//
// Field types: int64_t ("i64"), int32_t ("i32"), uint32_t ("u32"), double, bool, std::string, SimNao (a flag
// read by bool_sim_nao), json (any value, null included, unread), std::vector<T>, std::map<std::string, T>,
// another record (nested), std::optional<T> of any of these, ComPadrao<T, v> (absent = v, null refused). A
// field that is not std::optional is required (json included: it must be present, but may be null), unless
// it is declared with campo_padrao: then an absent key leaves the member as the struct initialises it (an
// empty list), while null is still refused. std::optional<json> is "any JSON, optional": null reads as none.
//
//   std::vector<LinhaIn> linhas;               // campo_padrao("linhas", &R::linhas): absent = [], null
//   refused
//
// Values the program builds in memory (not a call's params) are read with ler_registo<T>, which refuses null
// instead of reading it as an empty object.
//
// An array shorter than the record fails ("invalid length 1, expected struct R with 3 elements"), unless the
// record declares `static constexpr bool campos_finais_omissiveis = true;`: its trailing fields may then be
// left out of an array and take their defaults, a required field excepted.
//
// A record of the same shape under another name derives from the shared one and gives only its name:
//   struct IdChaveIn : IdIn { static constexpr std::string_view nome_registo = "IdChaveIn"; };
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/erro.hpp"
#include "core/json.hpp"

namespace vormali {

// One declared field: its JSON key, the member it fills, and whether an absent key keeps the member's
// initial value instead of failing.
template <class R, class T>
struct Campo {
    std::string_view nome;
    T R::*membro;
    bool padrao = false;
};

template <class R, class T>
constexpr Campo<R, T> campo(std::string_view nome, T R::*membro) {
    return {nome, membro, false};
}

// A field that may be absent (it then keeps the value the struct gives it, such as an empty list) but is
// read as T when present: null is refused unless T itself accepts it.
template <class R, class T>
constexpr Campo<R, T> campo_padrao(std::string_view nome, T R::*membro) {
    return {nome, membro, true};
}

// A field with a default value: absent takes the default, JSON null is a type error, anything else is read
// as T. `ComPadrao<bool, true> ativo;` then `in.ativo.valor`. A default of a floating type is written as a
// whole number (`ComPadrao<double, 0>`): not every compiler takes a floating-point template argument.
template <class T, auto Padrao>
struct ComPadrao {
    T valor = Padrao;
};

// A flag read by bool_sim_nao: true/false, a number (not zero = true), a text ("true", "sim", "1" after
// trimming and lower-casing = true, anything else false). Use std::optional<SimNao>: null leaves the field
// out.
struct SimNao {
    bool valor = false;
    operator bool() const { return valor; }
};

// Reads one flag value the yes/no way: none for null; Erro Json "esperado sim/não" for arrays and objects.
std::optional<bool> bool_sim_nao(const json& v);

// ---------------------------------------------------------------------------------------------------------
// Shared records.

struct IdIn {
    int64_t id = 0;
    static constexpr std::string_view nome_registo = "IdIn";
    static constexpr auto campos() { return std::tuple{campo("id", &IdIn::id)}; }
};

struct AnularIn {
    int64_t id = 0;
    std::string motivo;
    static constexpr std::string_view nome_registo = "AnularIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &AnularIn::id), campo("motivo", &AnularIn::motivo)};
    }
};

struct PeriodoIn {
    std::string de;
    std::string ate;
    static constexpr std::string_view nome_registo = "PeriodoIn";
    static constexpr auto campos() {
        return std::tuple{campo("de", &PeriodoIn::de), campo("ate", &PeriodoIn::ate)};
    }
};

// `ano` and `mes` as 64-bit integers (the payroll methods); the body judges the month.
struct MesIn {
    int64_t ano = 0;
    int64_t mes = 0;
    static constexpr std::string_view nome_registo = "MesIn";
    static constexpr auto campos() {
        return std::tuple{campo("ano", &MesIn::ano), campo("mes", &MesIn::mes)};
    }
};

// The commissions' form of MesIn: `ano` 32-bit signed, `mes` 32-bit unsigned; same name in messages.
struct MesU32In {
    int32_t ano = 0;
    uint32_t mes = 0;
    static constexpr std::string_view nome_registo = "MesIn";
    static constexpr auto campos() {
        return std::tuple{campo("ano", &MesU32In::ano), campo("mes", &MesU32In::mes)};
    }
};

// ---------------------------------------------------------------------------------------------------------
// The reader. Everything below is the generic machinery; records only declare themselves as above.

namespace entrada_detalhe {

// "integer `5`", "floating point `7.0`", "string \"x\"", "boolean `true`", "null", "sequence", "map".
std::string descrever_valor(const json& v);
[[noreturn]] void tipo_invalido(const json& v, std::string_view esperado);
[[noreturn]] void valor_invalido(const json& v, std::string_view esperado);
[[noreturn]] void campo_em_falta(std::string_view nome);
[[noreturn]] void comprimento_curto(size_t presentes, std::string_view registo, size_t campos);
[[noreturn]] void comprimento_longo(size_t total);

template <class T>
concept Registo = requires {
    T::nome_registo;
    T::campos();
};

int64_t ler_i64(const json& v);
int32_t ler_i32(const json& v);
uint32_t ler_u32(const json& v);
double ler_f64(const json& v);
bool ler_bool(const json& v);
std::string ler_texto(const json& v);

template <class T>
struct Leitor;

template <class T>
T ler_valor(const json& v) {
    return Leitor<T>::ler(v);
}

template <class T>
struct Leitor<std::optional<T>> {
    static std::optional<T> ler(const json& v) {
        if (v.is_null()) return std::nullopt;
        return ler_valor<T>(v);
    }
};
template <>
struct Leitor<int64_t> {
    static int64_t ler(const json& v) { return ler_i64(v); }
};
template <>
struct Leitor<int32_t> {
    static int32_t ler(const json& v) { return ler_i32(v); }
};
template <>
struct Leitor<uint32_t> {
    static uint32_t ler(const json& v) { return ler_u32(v); }
};
template <>
struct Leitor<double> {
    static double ler(const json& v) { return ler_f64(v); }
};
template <>
struct Leitor<bool> {
    static bool ler(const json& v) { return ler_bool(v); }
};
template <>
struct Leitor<std::string> {
    static std::string ler(const json& v) { return ler_texto(v); }
};
template <>
struct Leitor<json> {
    static json ler(const json& v) { return v; }
};
template <>
struct Leitor<std::optional<SimNao>> {
    static std::optional<SimNao> ler(const json& v) {
        auto b = bool_sim_nao(v);
        if (!b) return std::nullopt;
        return SimNao{*b};
    }
};
template <>
struct Leitor<SimNao> {
    static SimNao ler(const json& v) {
        auto b = bool_sim_nao(v);
        if (!b) tipo_invalido(v, "a boolean");
        return SimNao{*b};
    }
};
template <class T>
struct Leitor<std::vector<T>> {
    static std::vector<T> ler(const json& v) {
        if (!v.is_array()) tipo_invalido(v, "a sequence");
        std::vector<T> r;
        r.reserve(v.size());
        for (const auto& e : v)
            r.push_back(ler_valor<T>(e));
        return r;
    }
};
template <class T>
struct Leitor<std::map<std::string, T>> {
    static std::map<std::string, T> ler(const json& v) {
        if (!v.is_object()) tipo_invalido(v, "a map");
        std::map<std::string, T> r;
        for (auto it = v.begin(); it != v.end(); ++it)
            r.emplace(it.key(), ler_valor<T>(it.value()));
        return r;
    }
};

template <class T>
inline constexpr bool e_opcional = false;
template <class T>
inline constexpr bool e_opcional<std::optional<T>> = true;
template <class T, auto P>
inline constexpr bool e_opcional<ComPadrao<T, P>> = true;

// Whether record R reads an array that ends before its last field (`static constexpr bool
// campos_finais_omissiveis = true;` in the record): the missing trailing fields take their defaults, a
// required one excepted. Every other record needs all its fields in an array.
template <class R>
constexpr bool arrays_curtos = requires {
    requires R::campos_finais_omissiveis;
};

template <class T, auto P>
struct Leitor<ComPadrao<T, P>> {
    static ComPadrao<T, P> ler(const json& v) { return {ler_valor<T>(v)}; }
};

template <Registo R>
struct Leitor<R> {
    static constexpr auto campos = R::campos();
    static constexpr size_t n = std::tuple_size_v<decltype(campos)>;
    static_assert(n <= 64, "um registo de entrada tem no máximo 64 campos");

    static std::string esperado() {
        std::string r = "struct ";
        r += R::nome_registo;
        return r;
    }

    // Reads the value of the field named `chave` into `r`; false when no field has that name.
    template <size_t I = 0>
    static bool ler_chave(R& r, std::string_view chave, const json& v, uint64_t& dado) {
        if constexpr (I == n) {
            return false;
        } else {
            const auto& c = std::get<I>(campos);
            if (c.nome == chave) {
                using T = std::remove_cvref_t<decltype(r.*(c.membro))>;
                r.*(c.membro) = ler_valor<T>(v);
                dado |= uint64_t{1} << I;
                return true;
            }
            return ler_chave<I + 1>(r, chave, v, dado);
        }
    }

    template <size_t I = 0>
    static void exigir(uint64_t dado) {
        if constexpr (I < n) {
            const auto& c = std::get<I>(campos);
            using T = std::remove_cvref_t<decltype(std::declval<R&>().*(c.membro))>;
            if (!(dado & (uint64_t{1} << I)) && !e_opcional<T> && !c.padrao) campo_em_falta(c.nome);
            exigir<I + 1>(dado);
        }
    }

    template <size_t I = 0>
    static void ler_posicoes(R& r, const json& v) {
        if constexpr (I < n) {
            const auto& c = std::get<I>(campos);
            using T = std::remove_cvref_t<decltype(r.*(c.membro))>;
            if (v.size() <= I) {
                // A record that lets its trailing fields be left out keeps the defaults of the missing ones,
                // unless one of them is required.
                if (!arrays_curtos<R> || (!e_opcional<T> && !c.padrao))
                    comprimento_curto(v.size(), R::nome_registo, n);
            } else {
                r.*(c.membro) = ler_valor<T>(v[I]);
            }
            ler_posicoes<I + 1>(r, v);
        }
    }

    static R ler(const json& v) {
        R r{};
        if (v.is_object()) {
            uint64_t dado = 0;  // one bit per field given
            for (auto it = v.begin(); it != v.end(); ++it)
                ler_chave(r, it.key(), it.value(), dado);
            exigir(dado);
        } else if (v.is_array()) {
            ler_posicoes(r, v);
            if (v.size() > n) comprimento_longo(v.size());
        } else {
            tipo_invalido(v, esperado());
        }
        return r;
    }
};

}  // namespace entrada_detalhe

// Reads a call's params into the input type T (a record, or a list/map/plain type). Null params are read as
// an empty object. Throws Erro Json whose text is "Parâmetros inválidos: " followed by the reader's message.
template <class T>
T ler_entrada(const json& params) {
    if (params.is_null()) return entrada_detalhe::ler_valor<T>(json::object());
    return entrada_detalhe::ler_valor<T>(params);
}

// Reads a value the program built in memory into T by the same rules, except that null is refused (Erro
// Json "invalid type: null, expected struct ...") rather than read as an empty object.
template <class T>
T ler_registo(const json& valor) {
    return entrada_detalhe::ler_valor<T>(valor);
}

}  // namespace vormali
