// The import sets and the readers of source values. The import never names a table or a column of the
// earlier system directly: it names an import set (a key of `CONJUNTOS`, bound once per run to the first of
// its candidate tables the source has) and asks for a value by a list of alternative column names and a
// wanted kind. The same readers serve every source, since every source delivers its rows as `LinhaOrigem`.
//
// Thread-safe: constant data and pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vormali {

// ---------------------------------------------------------------------------------------------------------
// Values and rows of a source.

struct Nulo {
    bool operator==(const Nulo&) const = default;
};
using BytesOrigem = std::vector<uint8_t>;

// One column value of a source row: Nulo, Inteiro (int64_t), Real (double), Texto (std::string) or Bytes.
using ValorOrigem = std::variant<Nulo, int64_t, double, std::string, BytesOrigem>;

// The column names of a source table in lower case (full Unicode lower-casing), shared by all its rows. Two
// columns whose names lower-case alike: the later one stands.
class ColunasOrigem {
  public:
    explicit ColunasOrigem(std::vector<std::string> nomes);
    // The place of the column named exactly `nome`, none when there is none.
    std::optional<size_t> posicao(std::string_view nome) const;
    size_t size() const { return nomes_.size(); }
    const std::string& nome(size_t i) const { return nomes_[i]; }

  private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<std::string> nomes_;
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> indice_;
};

// A source row: its values in the order of its table's columns, which every row of the table shares, so that
// a large set costs little more than its values. Looked up by the column name in lower case; a row may hold
// fewer values than its table has columns (the missing ones are absent).
class LinhaOrigem {
  public:
    LinhaOrigem() = default;
    LinhaOrigem(std::shared_ptr<const ColunasOrigem> colunas, std::vector<ValorOrigem> valores);
    // A row of its own columns (names already in lower case): tests and small sources.
    LinhaOrigem(std::initializer_list<std::pair<std::string, ValorOrigem>> pares);

    // The value of the column named exactly `nome`, nullptr when the row has none.
    const ValorOrigem* procurar(std::string_view nome) const;
    // The same; throws std::out_of_range when absent.
    const ValorOrigem& at(std::string_view nome) const;
    // The number of distinct columns the row holds.
    size_t size() const;
    bool empty() const { return size() == 0; }

  private:
    std::shared_ptr<const ColunasOrigem> colunas_;
    std::vector<ValorOrigem> valores_;
};

// A table or view a source has, with its record count (-1 when the source does not count it).
struct TabelaPresente {
    std::string nome;
    int64_t registos = 0;
};

// ---------------------------------------------------------------------------------------------------------
// The import sets.

struct ConjuntoImportacao {
    std::string_view chave;
    std::array<std::string_view, 3> candidatos_;  // the unused tail is empty
    // The candidate tables in order of preference.
    std::span<const std::string_view> candidatos() const {
        size_t n = 0;
        while (n < candidatos_.size() && !candidatos_[n].empty())
            ++n;
        return {candidatos_.data(), n};
    }
};

inline constexpr size_t kNumeroConjuntos = 49;
// The sets from "rh_funcionarios" on (index 18) are read into the later lists of the separate stages.
inline constexpr size_t kPrimeiroConjuntoTardio = 18;

extern const std::array<ConjuntoImportacao, kNumeroConjuntos> CONJUNTOS;

// The index of a set key in CONJUNTOS, none for an unknown key.
std::optional<size_t> indice_conjunto(std::string_view chave);

struct TabelaEscolhida {
    std::string nome;  // as the source spells it
    int64_t registos = 0;
};
// From set key to the table chosen for it; a set with no candidate present has no entry.
using MapaConjuntos = std::unordered_map<std::string, TabelaEscolhida>;

// Binds each set to the first candidate present (names compared with only A-Z folded; among present tables
// matching one candidate, the first listed wins).
MapaConjuntos mapa_conjuntos(const std::vector<TabelaPresente>& presentes);

// Whether two names are equal with the letters A to Z compared without regard to case and every other byte
// compared exactly.
bool iguais_sem_caixa_ascii(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------------------------------------
// Readers. Each takes a row and alternative column names (any letter case) and gives the first usable value
// converted, or nothing. None of them fails.

using NomesColuna = std::initializer_list<std::string_view>;

// The first value that is present, not Nulo and not a blank Texto; returned unchanged.
std::optional<ValorOrigem> valor_coluna(const LinhaOrigem& linha, NomesColuna nomes);
// Inteiro in decimal; an integral Real as a saturated integer; any other Real in the shortest round-trip
// form without exponent ("NaN", "inf", "-inf"); Texto trimmed (blank = nothing); Nulo and Bytes nothing.
std::optional<std::string> valor_texto(const ValorOrigem& v);
// Inteiro and Real as numbers; Texto trimmed, commas read as points, a plain decimal number; else nothing.
std::optional<double> valor_numero(const ValorOrigem& v);

std::optional<std::string> coluna_origem(const LinhaOrigem& linha, NomesColuna nomes);
std::optional<std::string> texto_origem(const LinhaOrigem& linha, NomesColuna nomes);
std::optional<double> numero_origem(const LinhaOrigem& linha, NomesColuna nomes);
// The number rounded half away from zero, saturated; not-a-number gives 0.
std::optional<int64_t> inteiro_origem(const LinhaOrigem& linha, NomesColuna nomes);
// "YYYY-MM-DD": the first 10 bytes of a text of at least 10 bytes whose fifth byte is "-".
std::optional<std::string> data_origem(const LinhaOrigem& linha, NomesColuna nomes);
// "YYYY-MM-DDTHH:MM:SS": the first 19 bytes of such a text, blanks replaced by "T".
std::optional<std::string> data_hora_origem(const LinhaOrigem& linha, NomesColuna nomes);
// True for the texts 1, s, y, sim, yes, true, verdadeiro (any case), other texts false; a number is true when
// not zero; nothing for no usable value or Bytes.
std::optional<bool> booleano_origem(const LinhaOrigem& linha, NomesColuna nomes);

// The report's count lines, in the order the stages add them.
using ContagensImportacao = std::vector<std::pair<std::string, int64_t>>;
void contar_importados(ContagensImportacao& contagens, std::string_view rotulo, int64_t registos);

// "M", "P", "A", "S" or "T" guessed from a free-text description of an inventory type, or nothing.
std::optional<std::string> tipo_inventario_por_descricao(std::string_view descricao);

}  // namespace vormali
