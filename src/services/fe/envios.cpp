// "fe.corrigir", "fe.reenviar", "fe.envios" and "fe.processar": the queue as the operator sees and moves it.
// Only "fe.processar" takes the queue's lock; each other statement may fall between two of a run.
#include <optional>
#include <string>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/escrita.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/fe/fila.hpp"
#include "services/fe/metodos.hpp"

namespace vormali {

json fe_corrigir(Estado& e, const CorrigirIn& in) {
    exigir_permissao(e, "sistema.fe");
    Pool& pool = *e.pool;
    const std::optional<json> rejeitado = pool.linha(
        "SELECT d.numero_doc, f.estado FROM fe_envios f JOIN documentos d ON d.id = f.documento_id WHERE "
        "f.documento_id = ?",
        in.rejeitado_id);
    if (!rejeitado) throw Erro::nao_encontrado();
    if ((*rejeitado)["estado"] != "INVALIDO")
        throw erro_msg("Só os documentos rejeitados pela AGT se corrigem.");
    const std::string numero = aparar(in.numero_novo);
    const std::optional<int64_t> novo =
        pool.valor<int64_t>("SELECT id FROM documentos WHERE numero_doc = ?", numero);
    if (!novo) throw erro_msg("O documento " + numero + " não existe.");
    if (*novo == in.rejeitado_id)
        throw erro_msg("A correcção tem de ser um documento novo, com outro número.");
    pool.executar(
        "INSERT INTO fe_envios (documento_id, corrige, ambiente) VALUES (?1, ?2, (SELECT valor FROM config "
        "WHERE "
        "chave = 'fe.ambiente')) ON CONFLICT (documento_id) DO UPDATE SET corrige = excluded.corrige, estado "
        "= "
        "CASE WHEN estado IN ('PENDENTE', 'INVALIDO') THEN 'PENDENTE' ELSE estado END",
        *novo, (*rejeitado)["numero_doc"].get<std::string>());
    return nullptr;
}

json fe_reenviar(Estado& e, const FeIdIn& in) {
    exigir_permissao(e, "sistema.fe");
    const int64_t mudadas = e.pool->executar(
        "UPDATE fe_envios SET estado = 'PENDENTE', request_id = NULL WHERE documento_id = ? AND estado IN "
        "('PENDENTE', 'ENVIADO')",
        in.documento_id);
    if (mudadas == 0)
        throw erro_msg(
            "Só se reenviam documentos pendentes. Um documento rejeitado corrige-se com um documento novo "
            "(«Corrigir»).");
    return nullptr;
}

json fe_envios(Estado& e, const EnviosIn& in) {
    exigir_permissao(e, "relatorios.ver");
    const std::optional<std::string> estado =
        in.estado && !in.estado->empty() ? in.estado : std::optional<std::string>();
    return e.pool->linhas(
        "SELECT f.*, d.numero_doc, d.data_emissao, d.entidade_nome, d.total, d.estado AS estado_doc FROM "
        "fe_envios f JOIN documentos d ON d.id = f.documento_id WHERE (?1 IS NULL OR f.estado = ?1) ORDER BY "
        "f.documento_id DESC LIMIT 500",
        estado);
}

json fe_processar(Estado& e) {
    exigir_permissao(e, "sistema.fe");
    // The queue is worked as its periodic task works it, each outcome kept as the service answers and no lock
    // held while it waits: once the call's transaction is over (it writes nothing in it).
    apos_confirmar([&e](json& resposta) { resposta = processar_fe(e); });
    return nullptr;
}

}  // namespace vormali
