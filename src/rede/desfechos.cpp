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

PedidoDesfecho ler_pedido_desfecho(const json& params) {
    auto texto = [&](const char* nome) -> std::string {
        if (params.is_object())
            if (auto it = params.find(nome); it != params.end() && it->is_string())
                return it->get<std::string>();
        return {};
    };
    PedidoDesfecho r{texto("id"), texto("metodo")};
    if (r.id.empty() || r.metodo.empty())
        throw Erro::msg("Pedido inválido: indique o id e o método do pedido.");
    return r;
}

json resposta_desfecho(const DesfechoPedido& d) {
    const json& r = d.resposta;
    const bool feito = r.is_object() && r.value("ok", false) == true;
    if (feito) return json{{"feito", true}, {"dados", r.value("dados", json(nullptr))}};
    json erro = r.is_object() ? r.value("erro", json(kPedidoNaoFeito)) : json(kPedidoNaoFeito);
    return json{{"feito", false}, {"erro", std::move(erro)}};
}

DesfechoPedido desfecho_sem_executar(Pool& pool, std::string_view id, std::string_view aparelho,
                                     std::string_view metodo) {
    std::optional<DesfechoPedido> r = ler_desfecho(pool, id);
    if (!r) {
        const json nao_feito{{"ok", false}, {"erro", kPedidoNaoFeito}};
        auto tx = iniciar_transacao(pool);
        registar_desfecho(tx.conexao(), id, aparelho, metodo, nao_feito);
        tx.confirmar();
        r = DesfechoPedido{std::string(aparelho), std::string(metodo), nao_feito};
    }
    if (r->aparelho != aparelho) throw Erro::msg(kPedidoRepetido);
    return std::move(*r);
}

}  // namespace vormali
