// The manifest of the documentos area: document types, series and documents.
#include "services/documentos/manifesto.hpp"

#include "core/ganchos.hpp"
#include "services/documentos/anular.hpp"
#include "services/documentos/creditaveis.hpp"
#include "services/documentos/emitir.hpp"
#include "services/documentos/leitura.hpp"
#include "services/documentos/series.hpp"

namespace vormali {

namespace {

// The optional third entry attaches an `auditar_registo` to three of the methods that change data;
// "documentos.emitir" carries none in this table. "series.guardar" passes no action word, unlike
// the cancel and delete rows.
constexpr MetodoArea kMetodos[] = {
    {"documentos.anular", metodo<documentos_anular>, auditar_registo("documentos", "id", "ANULAR")},
    {"documentos.auxiliares", metodo<documentos_auxiliares>},
    {"documentos.creditavel", metodo<documentos_creditavel>},
    {"documentos.emitir", metodo<documentos_emitir>},
    {"documentos.listar", metodo<documentos_listar>},
    {"documentos.obter", metodo<documentos_obter>},
    {"series.eliminar", metodo<series_eliminar>, auditar_registo("series", "id", "ELIMINAR")},
    {"series.estado", metodo<series_estado>},
    {"series.guardar", metodo<series_guardar>, auditar_registo("series", "id")},
    {"series.listar", metodo<series_listar>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"documentos", "Documento"},
    {"series", "Série"},
};

// The document a station's request created, read again for its record (rede/desfechos.hpp).
void instalar(Ganchos& g) {
    // The lambda captures nothing, so whatever it needs must come through the `Estado` handed over
    // at each call.
    g.documento_criado = [](Estado& e, int64_t id) { return documento_criado(e, id); };
}

}  // namespace

// `constinit` makes the compiler reject any initializer that needs run time, so the manifest is
// complete before dynamic initialization starts in any translation unit. `instalar` is only stored
// here; the hook is set when something calls it.
constinit const Manifesto manifesto_documentos{
    .area = "documentos", .metodos = kMetodos, .entidades = kEntidades, .ganchos = instalar};

}  // namespace vormali
