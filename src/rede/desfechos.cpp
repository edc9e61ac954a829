// The records of the requests the station server carried out.
#include "rede/desfechos.hpp"

#include "core/erro.hpp"
#include "core/segredos.hpp"
#include "rede/protocolo.hpp"

namespace vormali {

void registar_desfecho(Conexao& c, std::string_view id, std::string_view aparelho, std::string_view metodo,
                       const json& resposta) {
    const int64_t agora = agora_ms();
    // Indexed: in the steady state one old row or none goes at each record.
    c.executar("DELETE FROM pedidos_rede WHERE quando < ?", agora - kIdadeDesfechoMs);
    c.executar("INSERT INTO pedidos_rede (id, aparelho, metodo, desfecho, quando) VALUES (?, ?, ?, ?, ?)",
               std::string(id), std::string(aparelho), std::string(metodo),
               cifrar(resposta.dump(-1, ' ', false, json::error_handler_t::replace)), agora);
}

void substituir_desfecho(Conexao& c, std::string_view id, std::string_view aparelho, std::string_view metodo,
                         const json& resposta) {
    c.executar("DELETE FROM pedidos_rede WHERE id = ?", std::string(id));
    registar_desfecho(c, id, aparelho, metodo, resposta);
}

std::optional<DesfechoPedido> ler_desfecho(Pool& pool, std::string_view id) {
    auto linha =
        pool.linha("SELECT aparelho, metodo, desfecho FROM pedidos_rede WHERE id = ?", std::string(id));
    if (!linha) return std::nullopt;
    Decifrado d = decifrar((*linha)["desfecho"].get<std::string>());
    if (!d.texto) throw Erro::msg("A resposta guardada deste pedido não se pode ler: " + d.erro);
    DesfechoPedido r;
    r.aparelho = (*linha)["aparelho"].get<std::string>();
    r.metodo = (*linha)["metodo"].get<std::string>();
    r.resposta = json::parse(*d.texto, nullptr, false);
    if (r.resposta.is_discarded()) throw Erro::msg("A resposta guardada deste pedido não se pode ler.");
    return r;
}

}  // namespace vormali
