// The access log writer and its listing.
#include "services/auth/acessos.hpp"

#include "core/db.hpp"
#include "core/permissoes.hpp"

namespace vormali {

void registar_acesso(Estado& e, std::optional<int64_t> utilizador_id, std::string_view login,
                     std::string_view evento, std::optional<std::string> detalhe) {
    try {
        int64_t posto = posto_atual(e).id;
        e.pool->executar(
            "INSERT INTO acessos (utilizador_id, login, evento, posto_id, detalhe) VALUES (?, ?, ?, ?, ?)",
            utilizador_id, login, evento, posto, detalhe);
    } catch (...) {
        // The security operation that wanted the row succeeds or fails on its own terms.
    }
}

json acessos_listar(Estado& e, const RegistoIn& in) {
    exigir_permissao(e, "sistema.auditoria");
    std::optional<std::string> evento = in.evento;
    if (evento && evento->empty()) evento.reset();
    return e.pool->linhas(
        "SELECT a.id, a.data_hora, a.evento, a.detalhe, COALESCE(u.nome, a.login) AS utilizador, a.login, "
        "p.descricao AS posto\n"
        "FROM acessos a LEFT JOIN utilizadores u ON u.id = a.utilizador_id LEFT JOIN postos p ON p.id = "
        "a.posto_id\n"
        "WHERE substr(a.data_hora, 1, 10) BETWEEN ?1 AND ?2\n"
        "AND (?3 IS NULL OR a.utilizador_id = ?3) AND (?4 IS NULL OR a.evento = ?4)\n"
        "ORDER BY a.id DESC LIMIT 2000",
        in.de, in.ate, in.utilizador_id, evento);
}

}  // namespace vormali
