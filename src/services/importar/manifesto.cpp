// The manifest of the importar area: the import from the earlier system's export file and from its SQL Server
// database. The import run
// writes its own audit row ("IMPORTAR") in its transaction, so no method carries an audit descriptor.
#include "services/importar/manifesto.hpp"

#include "services/importar/metodos.hpp"
#include "services/importar/metodos_sql.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"importar.analisar", metodo<importar_analisar>},
    {"importar.executar", metodo<importar_executar>},
    {"importar.analisarFicheiro", metodo<importar_analisar_ficheiro>},
    {"importar.executarFicheiro", metodo<importar_executar_ficheiro>},
    {"importar.ficheiros", metodo<importar_ficheiros>},
};

}  // namespace

constinit const Manifesto manifesto_importar{"importar", kMetodos};

}  // namespace vormali
