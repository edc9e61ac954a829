// Reports over many document lines read in slices: the period cut into runs of consecutive issue dates
// holding about the same number of documents, each run grouped by the database on a connection and thread of
// its own, and the partial groups merged here. A document falls in exactly one run, so its counts and sums
// add up across runs like the database's own; the labels of a group are the same in every run.
//
// Grouping a year of a million lines in one query sorts them all on one core (2-3 s); in runs the work
// spreads over the machine's cores, and a run that reads one row per line groups them by hashing as it reads,
// which costs about a third of the database's sort. Short periods are read as one query, as before.
//
// Thread-safe. Each run borrows its own connection from the pool and gives it back before the merge; the runs
// of all the reports being read at once hold at most half of the pool's connections, the others stay free for
// the till and every other call. The caller must hold no connection of the pool while `ler_fatias` runs, or
// runs waiting for one could wait on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace vormali {

class Instrucao;
class Pool;

// One run of issue dates, both ends included (compared as text, as the reports compare them).
struct Fatia {
    std::string de;
    std::string ate;
    std::string consulta;  // this run's own query, with the same columns, else the one every run shares
};

// How finely a report may be cut: at most `maximo` runs, each of at least `minimo_docs` documents.
struct OpcoesFatias {
    size_t maximo = 0;  // 0: the cores this process may run on, at most half of the pool's connections
    int64_t minimo_docs = 10000;
};

// Cuts [de, ate] into runs of consecutive issue dates of about the same number of documents (of any type or
// state: the count only weighs the runs). The first run starts at `de` and the last ends at `ate`. Empty when
// the period would make fewer than two runs: the caller then reads it as one query.
std::vector<Fatia> fatiar_periodo(Pool& pool, const std::string& de, const std::string& ate,
                                  const OpcoesFatias& opcoes);

// How the partial groups of the runs become one list.
struct Fusao {
    std::vector<std::string> chaves;                  // the columns that tell one group from another
    std::vector<std::string> somas;                   // added up (columns a row lacks are skipped)
    std::vector<std::string> maximos;                 // the largest value kept, as SQL's MAX (nulls lose)
    std::vector<std::pair<std::string, bool>> ordem;  // the final order: column, descending
    std::vector<std::string> ocultas;                 // dropped from the rows before they are returned
    std::optional<int64_t> limite;                    // at most this many rows, after ordering
    // A text column made only for the groups returned, as SQL's `a || separador || b ...` of their columns
    // `partes` (null when one is null; a number written as the database writes it), so that the runs need
    // not build it for every row they read.
    struct Rotulo {
        std::string coluna;
        std::vector<std::string> partes;
        std::string separador;
    };
    std::optional<Rotulo> rotulo;
};

// Runs `sql` once per run, each on a thread and connection of its own with its parameters bound by `ligar`,
// and merges its rows by key as SQL's GROUP BY would: `sql` may group (without ORDER BY) or give one row per
// line with its figures unsummed, which each run then groups by hashing instead of sorting. It merges the
// groups, orders them as the database would (nulls first, then
// numbers, then text byte by byte; ties keep the order of the `chaves`), keeps the first `limite` and drops
// the `ocultas` columns: one object per group keyed by the statement's column names. Rethrows the first
// run's error.
json ler_fatias(Pool& pool, const std::vector<Fatia>& fatias, std::string_view sql,
                const std::function<void(Instrucao&, const Fatia&)>& ligar, const Fusao& fusao);

// Runs `sql` once per run as `ler_fatias` does and joins their rows in the order of the runs, each row as
// the database gives it (Instrucao::linha): for a query whose every group lies within one issue date and
// whose order starts with the issue date, the runs' replies one after the other are the reply of the whole
// period, with nothing to merge. Rethrows the first run's error.
json ler_fatias_em_ordem(Pool& pool, const std::vector<Fatia>& fatias, std::string_view sql,
                         const std::function<void(Instrucao&, const Fatia&)>& ligar);

// Orders JSON values as SQLite orders column values: null, then numbers by value, then text byte by byte.
int comparar_como_sql(const json& a, const json& b);

}  // namespace vormali
