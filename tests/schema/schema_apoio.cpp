/*
 * Opens each pool of a fixture on the same file, so rows inserted after a partial migration are
 * there when the remaining scripts run.
 */
#include "schema/schema_apoio.hpp"

#include <span>

#include "core/erro.hpp"
#include "core/migracoes.hpp"

namespace vormali::teste {

BaseMigrada::BaseMigrada() : ficheiro_(pasta_ / "sardup.db") {
    pool_ = abrir_base_dados(ficheiro_);
}

BaseMigrada::BaseMigrada(size_t ate) : ficheiro_(pasta_ / "sardup.db") {
    std::span<const ScriptMigracao> todos(migracoes_embutidas());
    // A count above the number of embedded scripts is undefined behaviour in first().
    pool_ = abrir_base_dados(ficheiro_, todos.first(ate));
}

void BaseMigrada::migrar_resto() {
    // Drops this object's hold on the old pool before the file is reopened.
    pool_.reset();
    pool_ = abrir_base_dados(ficheiro_);
}

std::string erro_de(Conexao& c, std::string_view sql) {
    try {
        c.executar_lote(sql);
        return "";
    } catch (const Erro& e) {
        return e.detalhe();
    }
}

}  // namespace vormali::teste
