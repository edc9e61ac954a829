// The source interface of the import run: what the run sees of the earlier system's export file or of its
// live database. A source lists its tables once, then hands over the rows of one import set at a time: all of
// them in a list, or one row after the other without holding the set (the large sets of the history).
//
// Thread-safety: a source belongs to the one call that opened it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/importar/conjuntos.hpp"

namespace vormali {

class OrigemImportacao {
  public:
    virtual ~OrigemImportacao() = default;
    // The tables the source has, in its own order, with their record counts.
    virtual std::vector<TabelaPresente> tabelas_presentes() const = 0;
    // Every row of the table bound to the set `chave` in `mapa`, in the source's order; an empty list for a
    // set the source lacks. A warning for the user (rows the source could not hand over whole) goes to
    // `avisos`. Throws Erro, whose text the run returns unchanged.
    virtual std::vector<LinhaOrigem> ler_conjunto(std::string_view chave, const MapaConjuntos& mapa,
                                                  std::vector<std::string>& avisos) const = 0;
    // The same rows handed to `cada` one at a time, in the same order, with the same warnings and failures;
    // the source holds no more than the row at hand. A failure of `cada` ends the walk and is passed on.
    // This default reads the whole set first.
    virtual void percorrer_conjunto(std::string_view chave, const MapaConjuntos& mapa,
                                    std::vector<std::string>& avisos,
                                    const std::function<void(const LinhaOrigem&)>& cada) const {
        for (const auto& linha : ler_conjunto(chave, mapa, avisos))
            cada(linha);
    }
};

}  // namespace vormali
