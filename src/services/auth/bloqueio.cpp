// Session lock and resume.
#include "services/auth/bloqueio.hpp"

#include "core/db.hpp"
#include "core/escrita.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/auth/acessos.hpp"
#include "services/auth/login.hpp"
#include "services/auth/politica.hpp"
#include "services/auth/senhas.hpp"

namespace vormali {

json auth_bloquear(Estado& e) {
    Sessao s = sessao_atual(e);
    s.bloqueada = true;
    // Locked whatever becomes of its record: a lock that waited for the access-log row would leave the
    // session open when that row cannot be committed (a full disk), and the one who locked it has gone.
    definir_sessao(e, s);
    registar_acesso(e, s.id, s.login, "SESSAO_BLOQUEADA", std::nullopt);
    return sessao_json(s);
}

json auth_desbloquear(Estado& e, const RetomarIn& in) {
    Sessao s = sessao_atual(e);
    PoliticaSeguranca p = politica_seguranca(e);
    auto linha = utilizador_por_id(e, s.id);
    if (!linha) throw Erro::db("no rows returned by a query that expected to return at least one row");

    bool prova = false;
    if (in.senha && !in.senha->empty()) {
        const auto& h = linha->at("senha_hash");
        prova = h.is_string() && verificar_senha_bloqueante(*in.senha, h.get<std::string>());
    } else if (auto pin = texto_aparado_opcional(in.pin)) {
        const auto& h = linha->at("pin_hash");
        prova = confere_hash_opcional_bloqueante(
            h.is_string() ? std::optional<std::string>(h.get<std::string>()) : std::nullopt, *pin);
    }

    if (prova) {
        e.pool->executar("UPDATE utilizadores SET tentativas = 0 WHERE id = ?", s.id);
        registar_acesso(e, s.id, s.login, "SESSAO_RETOMADA", std::nullopt);
        s.bloqueada = false;
        apos_confirmar([&e, s](json&) { definir_sessao(e, s); });
        return sessao_json(s);
    }

    Erro falha = registar_falha_senha(e, p, s.id, s.login, "retomar sessão");
    if (falha.tipo() == Erro::Tipo::Db) throw falha;
    // The lock the failure set ends the session with the refusal, whatever becomes of its record.
    auto ate = e.pool->valor<std::string>("SELECT bloqueado_ate FROM utilizadores WHERE id = ?", s.id);
    if (ate && *ate > agora_iso()) definir_sessao(e, std::nullopt);
    throw falha;
}

}  // namespace vormali
