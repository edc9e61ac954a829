// The readers of the document methods' input records: the generic input reader with each record.
#include "services/documentos/registos.hpp"

namespace vormali {

EmitirIn ler_documentos_emitir(const json& params) {
    return ler_entrada<EmitirIn>(params);
}

FiltroDocumentos ler_documentos_listar(const json& params) {
    return ler_entrada<FiltroDocumentos>(params);
}

AnularIn ler_documentos_anular(const json& params) {
    return ler_entrada<AnularIn>(params);
}

EmitirIn ler_documentos_emitir_interno(const json& valor) {
    return ler_registo<EmitirIn>(valor);
}

}  // namespace vormali
