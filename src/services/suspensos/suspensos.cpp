// Parked sales of the till.
#include "services/suspensos/suspensos.hpp"

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

constexpr const char* kCodigo = "pos.suspenso";
constexpr const char* kNaoEncontrado =
    "Documento suspenso não encontrado (pode já ter sido aberto noutro posto).";

// The condition that keeps a store-tied user to the sales parked at his store's stations (bound to the
// session's store, or NULL for a user of every store). A sale without a station belongs to no store.
constexpr const char* kDaLoja =
    "(?2 IS NULL OR EXISTS (SELECT 1 FROM postos p WHERE p.id = v.posto_id AND p.armazem_id = ?2))";

bool tem_linhas(const json& dados) {
    if (!dados.is_object()) return false;
    auto it = dados.find("linhas");
    return it != dados.end() && it->is_array() && !it->empty();
}

}  // namespace

json suspensos_guardar(Estado& e, const SuspensoIn& in) {
    Sessao s = exigir_permissao(e, kCodigo);
    if (!tem_linhas(in.dados)) throw erro_msg("Não há linhas para suspender.");
    auto c = e.pool->obter();
    c->executar(
        "INSERT INTO vendas_suspensas (posto_id, utilizador_id, entidade_id, entidade_nome, descricao, "
        "total, "
        "dados) VALUES (?, ?, ?, ?, ?, ?, ?)",
        posto_atual(e).id, s.id, in.entidade_id, in.entidade_nome, texto_aparado_opcional(in.descricao),
        in.total, in.dados.dump());
    return json{{"id", c->ultimo_id()}};
}

json suspensos_listar(Estado& e) {
    sessao_atual(e);
    return e.pool->linhas(
        "SELECT v.id, v.posto_id, v.entidade_nome, v.descricao, v.total, v.criado_em, u.nome AS utilizador "
        "FROM vendas_suspensas v JOIN utilizadores u ON u.id = v.utilizador_id WHERE v.posto_id = ? "
        "ORDER BY v.id DESC",
        posto_atual(e).id);
}

json suspensos_abrir(Estado& e, const IdIn& in) {
    Sessao s = exigir_permissao(e, kCodigo);
    auto tx = iniciar_transacao(*e.pool);
    auto st = tx->preparar(std::string("SELECT v.id, v.entidade_id, v.entidade_nome, v.descricao, v.total, "
                                       "v.dados FROM vendas_suspensas v WHERE v.id = ?1 AND ") +
                           kDaLoja);
    st.ligar_todos(in.id, s.armazem_id);
    if (!st.passo()) throw erro_msg(kNaoEncontrado);
    // A cart that does not read back (a row written by hand) is refused before it is deleted, so that it
    // stays where it can be looked at.
    json dados = json::parse(st.texto(5), nullptr, false);
    if (dados.is_discarded()) throw erro_msg("O documento suspenso está danificado e não pode ser aberto.");
    json r{{"id", st.inteiro(0)},
           {"entidade_id", st.nulo(1) ? json(nullptr) : json(st.inteiro(1))},
           {"entidade_nome", st.nulo(2) ? json(nullptr) : json(st.texto(2))},
           {"descricao", st.nulo(3) ? json(nullptr) : json(st.texto(3))},
           {"total", st.inteiro(4)},
           {"dados", std::move(dados)}};
    tx->executar("DELETE FROM vendas_suspensas WHERE id = ?", in.id);
    tx.confirmar();
    return r;
}

json suspensos_eliminar(Estado& e, const IdIn& in) {
    Sessao s = exigir_permissao(e, kCodigo);
    auto c = e.pool->obter();
    c->executar(std::string("DELETE FROM vendas_suspensas AS v WHERE v.id = ?1 AND ") + kDaLoja, in.id,
                s.armazem_id);
    return nullptr;
}

}  // namespace vormali
