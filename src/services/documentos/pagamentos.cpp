// Document payments: validation and conversion of foreign cash, the change, the CS and DE totals, storage.
#include "services/documentos/pagamentos.hpp"

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Adds through `somar_saturado` because a plain int64_t addition that overflows is undefined
// behaviour.
int64_t soma_modo(const std::vector<LinhaPagamento>& linhas, std::string_view modo) {
    int64_t soma = 0;
    for (const auto& l : linhas)
        if (l.modo == modo) soma = somar_saturado(soma, l.valor);
    return soma;
}

// The first NU line worth at least the change, among the kwanza ones or among all.
LinhaPagamento* linha_do_troco(std::vector<LinhaPagamento>& linhas, int64_t troco, bool so_kwanza) {
    // One line must cover the whole change: for 500, two NU lines of 300 give nullptr. The pointer
    // aims into `linhas`, so it is valid only until the vector grows or is destroyed.
    for (auto& l : linhas)
        if (l.modo == "NU" && (!so_kwanza || !l.moeda) && l.valor >= troco) return &l;
    return nullptr;
}

}  // namespace

std::vector<LinhaPagamento> pagamentos_moeda(Conexao& c, const std::vector<PagamentoIn>& pagamentos,
                                             bool pago_no_acto) {
    std::vector<LinhaPagamento> linhas;
    for (const auto& p : pagamentos) {
        // An absent currency and a blank one both end up as the empty code, hence as kwanza.
        const std::string codigo = p.moeda ? aparar(*p.moeda) : std::string();
        if (codigo.empty() || codigo == "AOA") {
            if (p.valor > 0) linhas.push_back({p.modo, p.valor, std::nullopt, p.conta_id});
            continue;
        }
        const int64_t valor_moeda = p.valor_moeda.value_or(0);
        // This skip comes before the refusals below, so an empty foreign entry never stops the
        // document, whatever its mode.
        if (valor_moeda <= 0) continue;
        if (p.modo != "NU") throw erro_msg("Moeda estrangeira só em numerário (o troco sai em kwanzas).");
        if (!pago_no_acto)
            throw erro_msg(
                "A moeda estrangeira recebe-se em documentos pagos no acto (factura/recibo, recibo).");
        const auto cambio =
            c.valor<double>("SELECT cambio FROM moedas WHERE codigo = ? AND ativo = 1", codigo);
        // Written as !(x > 0) so that a NaN rate is refused along with zero and negative ones.
        if (!cambio || !(*cambio > 0))
            throw erro_msg("Defina o câmbio do dia de " + codigo + " em Tabelas → Moedas.");
        // Hundredths times kwanza per unit gives cêntimos directly: 10000 (100.00 units) at 850.5
        // becomes 8505000. The input's `valor` is ignored.
        linhas.push_back({"NU", arredondar(static_cast<double>(valor_moeda) * *cambio),
                          MoedaPagamento{codigo, valor_moeda, *cambio}, p.conta_id});
    }
    return linhas;
}

void troco_so_numerario(std::vector<LinhaPagamento>& linhas, int64_t troco) {
    // Kwanza lines go first even when a foreign one precedes them: with change 500, a foreign NU
    // line of 5000 and then a kwanza one of 2000, the second drops to 1500.
    LinhaPagamento* l = linha_do_troco(linhas, troco, true);
    if (!l) l = linha_do_troco(linhas, troco, false);
    if (!l) throw erro_msg("O troco só pode ser dado em numerário.");
    // The search guarantees `valor` >= `troco`, so the result is never negative; a line that
    // reaches 0 stays in the list and is still stored.
    l->valor -= troco;
}

int64_t soma_pagamentos_cs(const std::vector<LinhaPagamento>& linhas) {
    return soma_modo(linhas, "CS");
}

int64_t soma_pagamentos_pontos(const std::vector<LinhaPagamento>& linhas) {
    return soma_modo(linhas, "DE");
}

void gravar_pagamentos(Conexao& c, int64_t documento_id, const std::vector<LinhaPagamento>& linhas) {
    for (const auto& l : linhas) {
        // Declared inside the loop so that each line starts with empty values; otherwise a kwanza
        // line after a foreign one would inherit its currency.
        std::optional<std::string> moeda;
        std::optional<int64_t> valor_moeda;
        std::optional<double> cambio;
        if (l.moeda) {
            moeda = l.moeda->moeda;
            valor_moeda = l.moeda->valor_moeda;
            cambio = l.moeda->cambio;
        }
        c.executar(
            "INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor, moeda, valor_moeda, cambio, "
            "conta_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
            documento_id, l.modo, l.valor, moeda, valor_moeda, cambio, l.conta_id);
    }
}

}  // namespace vormali
