// Delivery addresses and bulk changes of customers and suppliers.
#include "services/entidades/enderecos.hpp"

#include "auditoria/alteracoes.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/entidades/entidades.hpp"

namespace vormali {

namespace {

// Lists and saves the delivery addresses of customers and suppliers, and activates or deactivates
// many of these records at once. Saving an address first reads its owner, whose stored type
// chooses the permission, then updates when an id was sent and inserts otherwise. The bulk change
// handles its ids one by one in a single transaction, taking an image of the row before and after
// each real change for the change log, and commits only after the last id.
std::optional<json> imagem_entidade(Conexao& c, int64_t id) {
    return c.linha("SELECT * FROM entidades WHERE id = ?", id);
}

}  // namespace

json entidades_enderecos(Estado& e, const IdIn& in) {
    sessao_atual(e);
    // An address saved with ativo false stays in the table but drops out of this list.
    return consultar_linhas_id(
        *e.pool,
        "SELECT * FROM entidade_enderecos WHERE entidade_id = ? AND ativo = 1 ORDER BY descricao COLLATE PT",
        in.id);
}

json entidades_endereco_guardar(Estado& e, const EnderecoIn& in) {
    sessao_atual(e);
    // The owner's stored type decides the permission, as for deleting the owner itself.
    auto tipo = e.pool->valor<std::string>("SELECT tipo FROM entidades WHERE id = ?", in.entidade_id);
    if (!tipo) throw Erro::nao_encontrado();
    exigir_permissao(e, *tipo == "F" ? "fornecedores" : "clientes");

    const std::string descricao = aparar(in.descricao);
    const std::string endereco = aparar(in.endereco);
    if (descricao.empty() || endereco.empty()) throw erro_msg("Indique a descrição e o endereço.");
    // The country falls back to "AO" unless the trimmed text is two bytes long: "pt" is stored as
    // "PT", while "Portugal" gives "AO".
    std::string pais = "AO";
    if (in.pais) {
        std::string p = maiusculas_unicode(aparar(*in.pais));
        if (p.size() == 2) pais = p;
    }

    if (in.id) {
        auto tx = iniciar_transacao(*e.pool);
        // Matching the owner as well as the id ties the update to the record whose permission was
        // checked; another owner's address changes 0 rows and is reported as not found. An absent
        // ativo counts as true.
        const int64_t alteradas = tx->executar(
            "UPDATE entidade_enderecos SET descricao = ?, endereco = ?, localidade = ?, provincia = ?, pais "
            "= ?, "
            "ativo = ? WHERE id = ? AND entidade_id = ?",
            descricao, endereco, in.localidade, in.provincia, pais, in.ativo.value_or(true) ? 1 : 0, *in.id,
            in.entidade_id);
        if (alteradas == 0) throw Erro::nao_encontrado();
        tx.confirmar();
        return json{{"id", *in.id}};
    }
    // One connection is held for both steps, because the new id must be read from the connection
    // that made the insert.
    auto c = e.pool->obter();
    c->executar(
        "INSERT INTO entidade_enderecos (entidade_id, descricao, endereco, localidade, provincia, pais) "
        "VALUES "
        "(?, ?, ?, ?, ?, ?)",
        in.entidade_id, descricao, endereco, in.localidade, in.provincia, pais);
    return json{{"id", c->ultimo_id()}};
}

json entidades_lote(Estado& e, const EntidadesLoteIn& in) {
    int64_t alvo = 0;
    if (in.accao == "activar")
        alvo = 1;
    else if (in.accao != "desactivar")
        throw erro_msg("Acção desconhecida.");
    if (in.ids.empty()) throw erro_msg("Escolha pelo menos uma ficha.");

    auto tx = iniciar_transacao(*e.pool);
    int64_t alterados = 0;
    for (int64_t id : in.ids) {
        validar_eliminar_entidade(e, tx.conexao(), id);
        if (alvo == 1) {
            // A record cannot come back while another active one has its NIF; the shared number
            // 999999999 is exempt. Earlier changes of this loop are visible here, so of two
            // inactive records with the same NIF the first is activated, the second throws, and
            // the batch is not committed.
            auto outro = tx->valor<std::string>(
                "SELECT o.nome FROM entidades e JOIN entidades o ON o.nif = e.nif AND o.id <> e.id AND "
                "o.ativo = 1 "
                "WHERE e.id = ? AND e.nif <> '999999999'",
                id);
            if (outro) throw erro_msg("Não se reactiva: o NIF já está na ficha activa \"" + *outro + "\".");
        }
        // Must be read before the update, or the log would show the new state twice.
        auto antes = imagem_entidade(tx.conexao(), id);
        // A record already in the wanted state matches no row, so it is neither counted nor
        // logged. Sending an inactive id twice to be activated therefore counts 1.
        if (tx->executar("UPDATE entidades SET ativo = ? WHERE id = ? AND ativo <> ?", alvo, id, alvo) == 0)
            continue;
        ++alterados;
        registar_alteracao_lote(tx.conexao(), antes, imagem_entidade(tx.conexao(), id), e, "entidades", id);
    }
    tx.confirmar();
    return json{{"alterados", alterados}};
}

}  // namespace vormali
