// The access log writer and its listing.
#include "services/auth/acessos.hpp"

#include <cstdio>

#include "core/db.hpp"
#include "core/escrita.hpp"
#include "core/permissoes.hpp"
#include "services/auth/retencao_pin.hpp"

namespace vormali {

namespace {

// The longest login and detail the log keeps: both may come from a caller (a login typed or sent by anyone,
// a device id), and no real one comes near.
constexpr size_t kLoginMaximo = 128;
constexpr size_t kDetalheMaximo = 512;

// At most `bytes` bytes of a UTF-8 text, cut before a character that would not fit whole.
std::string_view cortar_utf8(std::string_view texto, size_t bytes) {
    if (texto.size() <= bytes) return texto;
    size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(texto[n]) & 0xC0) == 0x80)
        --n;
    return texto.substr(0, n);
}

}  // namespace

std::optional<std::string> aparelho_do_pedido() {
    if (auto ctx = contexto_pedido(); ctx && ctx->id_publico)
        return std::string(cortar_utf8(*ctx->id_publico, kLoginMaximo));
    return std::nullopt;
}

void registar_acesso(Estado& e, std::optional<int64_t> utilizador_id, std::string_view login,
                     std::string_view evento, std::optional<std::string> detalhe) {
    login = cortar_utf8(login, kLoginMaximo);
    if (detalhe) *detalhe = std::string(cortar_utf8(*detalhe, kDetalheMaximo));
    if (e.pool->danificada()) {
        // Nothing can be written until a copy is restored; the event is told where it can still be seen.
        const std::string linha =
            "Registo de acessos: a base de dados está danificada; não ficou registado " +
            std::string(evento) + " de «" + std::string(login) + "».\n";
        std::fputs(linha.c_str(), stderr);
        return;
    }
    // A refusal is on record whatever becomes of the call: the failures it counts lock accounts and devices.
    if (evento == "FALHA" || evento == "BLOQUEIO" || evento == kEventoRetencao) manter_se_falhar();
    try {
        int64_t posto = posto_atual(e).id;
        e.pool->executar(
            "INSERT INTO acessos (utilizador_id, login, evento, posto_id, detalhe, aparelho) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            utilizador_id, login, evento, posto, detalhe, aparelho_do_pedido());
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
