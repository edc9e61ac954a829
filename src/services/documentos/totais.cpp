// Totals, settlements, withholdings, the coupon's minimum, payments, compensation, points and credit limit
// of the emission.
#include "services/documentos/totais.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/documentos/loja.hpp"
#include "services/fidelizacao/pontos.hpp"
#include "services/promocoes/cupoes.hpp"

namespace vormali {

namespace {

// Works out the money side of a document being issued, as whole cents in int64_t. calcular_totais
// is the entry and fixes the order: settlements and line sums give the total, withholdings reduce
// it to the amount payable, and coupon, payments, points and credit limit are then checked against
// those figures. Each step reads what earlier ones left in TotaisDocumento, so moving one can make
// it work on zeros. The statements prepared here only read; the credits to use up are returned as
// a list. Any broken rule throws and ends the calculation.
constexpr double kTolerancia = 0.000000001;

// The store rule of the reads, for the caller's store kept in the header.
void exigir_da_loja(const CabecalhoEmissao& cab, std::optional<int64_t> armazem) {
    // The store check takes a session, so one is made up that carries nothing but the store of the
    // header.
    Sessao s;
    s.armazem_id = cab.loja;
    exigir_documento_da_loja(s, armazem);
}

}  // namespace

Liquidacoes ler_liquidacoes(Conexao& c, const CabecalhoEmissao& cab, const std::vector<LiquidarIn>& liquidar,
                            bool com_retencoes) {
    if (liquidar.empty()) throw erro_msg("Seleccione os documentos a liquidar.");
    Liquidacoes r;
    std::map<int64_t, int64_t> liquidado;  // per document, over every entry that names it
    for (const auto& l : liquidar) {
        auto st = c.preparar(
            "SELECT entidade_id, valor_pendente, estado, total, total_liquido, total_iva, total_retencao, "
            "numero_doc, armazem_id, entidade_estado FROM documentos WHERE id = ?");
        st.ligar(1, l.documento_id);
        if (!st.passo()) throw erro_msg("Documento a liquidar não encontrado.");
        const std::optional<int64_t> entidade = st.inteiro_opcional(0);
        const int64_t pendente = st.inteiro(1);
        const std::string estado = st.texto(2);
        const int64_t total = st.inteiro(3);
        const int64_t total_liquido = st.inteiro(4);
        const int64_t total_iva = st.inteiro(5);
        const int64_t total_retencao = st.inteiro(6);
        const std::string numero = st.texto(7);
        const std::optional<int64_t> armazem = st.inteiro_opcional(8);
        // One settled document with the flag at 1 is enough to set it for the whole receipt; later
        // ones do not clear it.
        r.estado = r.estado || st.inteiro_opcional(9) == 1;
        if (entidade != cab.entidade_id || estado != "N")
            throw erro_msg("Documento a liquidar inválido para esta entidade.");
        exigir_da_loja(cab, armazem);
        int64_t& soma = liquidado[l.documento_id];
        // `soma` holds what earlier entries already took from the same document. With 1000
        // pending, entries of 600 and 500 are refused at the second, as 1100 > 1000, though each
        // fits alone. The saturated sum keeps a huge value from wrapping round and passing.
        if (l.valor < 1 || somar_saturado(soma, l.valor) > pendente)
            throw erro_msg("Valor a liquidar superior ao valor em dívida.");
        soma += l.valor;
        // Stops the same tax from being withheld twice. The document can still be settled when the
        // receipt carries no withholdings.
        if (total_retencao >= 1 && com_retencoes)
            throw erro_msg("O documento " + numero +
                           " já tem a retenção na fonte na factura: não se repete no pagamento.");
        // Splits the part being paid into net and IVA, the bases for withholdings on a receipt.
        // Paying 5700 of a total of 11400 (10000 net, 1400 IVA) gives f = 0.5 and adds 5000 and
        // 700. A total below 1 is skipped, which also avoids dividing by zero.
        if (total >= 1) {
            const double f = static_cast<double>(l.valor) / static_cast<double>(total);
            r.base_liquido =
                somar_centimos(r.base_liquido, arredondar(static_cast<double>(total_liquido) * f));
            r.base_iva = somar_centimos(r.base_iva, arredondar(static_cast<double>(total_iva) * f));
        }
        r.documentos.push_back({l.documento_id, l.valor});
    }
    return r;
}

TotaisLinhas totais_linhas(const std::vector<LinhaCalculada>& linhas) {
    TotaisLinhas t;
    for (const auto& l : linhas) {
        t.total_desconto = somar_centimos(t.total_desconto, l.valor_desconto);
        t.total_liquido = somar_centimos(t.total_liquido, l.valor_liquido);
        // Gross is net plus discount, before IVA: a line of 900 net with 100 off counts as 1000.
        t.total_bruto = somar_centimos(t.total_bruto, somar_centimos(l.valor_liquido, l.valor_desconto));
        t.total_iva = somar_centimos(t.total_iva, l.valor_iva);
    }
    return t;
}

int64_t total_documento(const CabecalhoEmissao& cab, const TotaisLinhas& t, const Liquidacoes& l,
                        std::optional<int64_t> valor) {
    // A receipt is worth the sum of what it settles and an advance the amount typed; neither looks
    // at the lines. Other types take net plus IVA, so 10000 and 1400 make 11400.
    if (cab.recibo()) {
        int64_t soma = 0;
        for (const auto& d : l.documentos)
            soma = somar_centimos(soma, d.valor);
        return soma;
    }
    if (cab.adiantamento()) {
        if (!valor || *valor < 1) throw erro_msg("Indique o valor do adiantamento.");
        return *valor;
    }
    return somar_centimos(t.total_liquido, t.total_iva);
}

void verificar_limites_nota_credito(const std::vector<LinhaCalculada>& linhas, const Creditavel& cr,
                                    int64_t total) {
    struct Soma {
        double quantidade = 0;
        int64_t total = 0;
        int64_t linhas = 0;
    };
    // Summed by article because the limit belongs to the article: two lines of 3 units each fit
    // within 5, but not together.
    std::map<int64_t, Soma> por_artigo;
    for (const auto& l : linhas) {
        Soma& s = por_artigo[l.artigo_id];
        s.quantidade += l.quantidade;
        s.total = somar_centimos(s.total, l.total);
        ++s.linhas;
    }
    for (const auto& [artigo, s] : por_artigo) {
        auto it = cr.artigos.find(artigo);
        if (it == cr.artigos.end()) continue;  // refused when the line was priced
        const EntradaCreditavel& en = it->second;
        const std::string nome = "\"" + en.descricao + "\"";
        const double disponivel = en.disponivel();
        // Quantities are doubles, and 0.1 + 0.2 comes out slightly above 0.3; without the
        // tolerance a credit of exactly what is left could be refused.
        if (s.quantidade > disponivel + kTolerancia)
            throw erro_msg(nome + ": só pode creditar " + formatar_quantidade(disponivel) + " (facturado " +
                           formatar_quantidade(en.facturado) + ", já creditado " +
                           formatar_quantidade(en.creditado) + ").");
        const int64_t valor_disponivel = en.valor_disponivel();
        // Allows one cent per line for rounding: with 1000 left and 3 lines, up to 1003 passes.
        if (somar_saturado(valor_disponivel, s.linhas) < s.total)
            throw erro_msg(nome + ": o valor a creditar (" + formatar_centimos(s.total) +
                           ") excede o valor ainda por creditar (" + formatar_centimos(valor_disponivel) +
                           ").");
    }
    const int64_t disponivel = cr.disponivel();
    // The same cent per line, now over the whole note, since articles that each fit may together
    // exceed what is left of the document.
    if (somar_saturado(disponivel, static_cast<int64_t>(linhas.size())) < total)
        throw erro_msg("O total da nota de crédito (" + formatar_centimos(total) +
                       ") excede o valor ainda por creditar do documento de origem (" +
                       formatar_centimos(disponivel) + ").");
}

std::vector<Retencao> calcular_retencoes(Conexao& c, const CabecalhoEmissao& cab,
                                         const std::vector<RetencaoIn>& retencoes, const TotaisLinhas& t,
                                         const Liquidacoes& l) {
    std::vector<Retencao> r;
    for (const auto& in : retencoes) {
        auto st = c.preparar(
            "SELECT codigo, descricao, percentagem, base FROM retencoes WHERE codigo = ? AND ativo = 1");
        st.ligar(1, aparar(in.codigo));
        if (!st.passo()) throw erro_msg("Retenção desconhecida: " + in.codigo);
        Retencao ret;
        ret.codigo = st.texto(0);
        ret.descricao = st.texto(1);
        // A percentage in the request takes the place of the table's, and is held between 0 and
        // 100: 150 becomes 100.
        ret.percentagem = std::clamp(in.percentagem.value_or(st.real(2)), 0.0, 100.0);
        // A base that is NULL or other than "IVA" means the net amount.
        const bool sobre_iva = !st.nulo(3) && st.texto(3) == "IVA";
        if (sobre_iva)
            ret.base = cab.recibo() ? l.base_iva : t.total_iva;
        else
            ret.base = cab.recibo() ? l.base_liquido : t.total_liquido;
        // An amount typed on a receipt replaces the calculated one, while base and percentage are
        // kept as they are. For other types `in.valor` is ignored.
        if (cab.recibo() && in.valor) {
            if (*in.valor < 0) throw erro_msg("O valor retido não pode ser negativo.");
            ret.valor = *in.valor;
        } else {
            // A base of 5000 at 6.5 % gives 325.
            ret.valor = arredondar(static_cast<double>(ret.base) * ret.percentagem / 100);
        }
        // A withholding that comes to zero is left out of the document.
        if (ret.valor >= 1) r.push_back(std::move(ret));
    }
    return r;
}

int64_t compra_antes_do_cupao(const CupaoEmissao& cupao, double pct, int64_t total) {
    // Undoes the discount to find the purchase before the coupon: 900 after 10 % off is 900 / 0.9
    // = 1000. At 100 % the total no longer tells the price and the division would be by zero, so
    // the largest value is returned and any minimum is met. For a coupon of another kind its value
    // is added back: 4500 + 500 = 5000.
    if (cupao.tipo == "PCT") {
        if (pct < 100) return arredondar(static_cast<double>(total) / (1 - pct / 100));
        return std::numeric_limits<int64_t>::max();
    }
    return somar_saturado(total, arredondar(cupao.valor));
}

void calcular_pagamentos(Conexao& c, const CabecalhoEmissao& cab, const std::vector<PagamentoIn>& pagamentos,
                         TotaisDocumento& t) {
    const TipoDocumento& tipo = cab.tipo;
    std::vector<LinhaPagamento> linhas = pagamentos_moeda(c, pagamentos, tipo.pago_no_acto);
    const int64_t cs = soma_pagamentos_cs(linhas);
    if (cs >= 1) {
        const bool factura_recibo = tipo.pago_no_acto && tipo.grupo == "VENDAS" && tipo.classe == "VENDA";
        if (!factura_recibo && !cab.recibo())
            throw erro_msg(
                "A compensação de saldo só se usa em recibos, pagamentos a fornecedor e facturas/recibo.");
        if (!cab.entidade_identificada())
            throw erro_msg(
                "Identifique o cliente para pagar com o crédito dele (adiantamentos e notas de crédito).");
        std::vector<Compensacao> creditos;
        int64_t soma = 0;
        // Oldest credits come first, with the id deciding between equal dates, so the same request
        // uses them in the same order. The group keeps credit from sales and from purchases apart.
        auto st = c.preparar(
            "SELECT d.id, d.credito_disponivel FROM documentos d JOIN tipos_documento t ON t.codigo = "
            "d.tipo_codigo WHERE d.entidade_id = ? AND d.estado = 'N' AND d.credito_disponivel > 0 AND "
            "t.grupo = ? ORDER BY d.data_emissao, d.id");
        st.ligar_todos(*cab.entidade_id, tipo.grupo);
        while (st.passo()) {
            creditos.push_back({st.inteiro(0), st.inteiro(1)});
            soma = somar_saturado(soma, st.inteiro(1));
        }
        // Checked before anything is shared out, so the loop below is sure to bring `falta` down
        // to 0.
        if (soma < cs)
            throw erro_msg("Crédito disponível insuficiente para compensar: " + formatar_centimos(soma) +
                           ".");
        int64_t falta = cs;
        for (const auto& cr : creditos) {
            if (falta < 1) break;
            // Takes each credit whole until the last one needed: 700 against credits of 300 and
            // 500 uses 300 and then 400.
            const int64_t usa = std::min(falta, cr.valor);
            if (usa < 1) continue;
            t.compensacoes.push_back({cr.credito_id, usa});
            falta -= usa;
        }
    }
    t.valor_entregue = 0;
    for (const auto& l : linhas)
        t.valor_entregue = somar_centimos(t.valor_entregue, l.valor);
    // Foreign cash converted, or several payments together, may still pass what a document takes.
    exigir_valor_admitido(t.valor_entregue, "O valor entregue");
    t.troco = 0;
    // A type not paid at issue keeps no payment lines and needs no minimum, but the amount
    // delivered and the compensations found above stay in `t`.
    if (!tipo.pago_no_acto) {
        t.pagamentos.clear();
        return;
    }
    if (t.valor_entregue < t.a_pagar)
        throw erro_msg("Valor pago insuficiente. Falta " +
                       formatar_centimos(subtrair_centimos(t.a_pagar, t.valor_entregue)) + ".");
    // Not negative, thanks to the test above: 10000 delivered for 9500 gives 500 of change.
    t.troco = subtrair_centimos(t.valor_entregue, t.a_pagar);
    // Needs the payment lines, so it has to come before they are moved into `t`.
    if (t.troco >= 1) troco_so_numerario(linhas, t.troco);
    t.pagamentos = std::move(linhas);
}

int64_t pontos_do_pagamento(Conexao& c, const CabecalhoEmissao& cab, int64_t valor_pontos) {
    const CfgFidelizacao cfg = ler_config_fidelizacao(c);
    // Without points to spend, no identified customer is required.
    if (valor_pontos < 1) return 0;
    if (!cab.entidade_identificada() || cab.tipo.grupo != "VENDAS")
        throw erro_msg("O pagamento com pontos exige um cliente identificado (vendas e recibos).");
    return validar_pagamento_pontos(c, cfg, *cab.entidade_id, valor_pontos);
}

std::optional<int64_t> verificar_limite_credito(Conexao& c, Estado& e, const CabecalhoEmissao& cab,
                                                int64_t a_pagar, const std::optional<std::string>& pin,
                                                std::optional<int64_t> autorizado_por) {
    if (cab.tipo.conta_corrente != 1 || cab.tipo.grupo != "VENDAS" || cab.manual ||
        !cab.entidade_identificada())
        return std::nullopt;
    // The balance is what the customer still owes minus the credit still free, over documents in
    // state "N"; COALESCE makes it 0 for a customer with none.
    auto st = c.preparar(
        "SELECT e.limite_credito, COALESCE((SELECT SUM(d.valor_pendente) - SUM(d.credito_disponivel) FROM "
        "documentos d WHERE d.entidade_id = e.id AND d.estado = 'N'), 0) FROM entidades e WHERE e.id = ?");
    st.ligar(1, *cab.entidade_id);
    if (!st.passo()) return std::nullopt;
    const int64_t limite = st.inteiro(0);
    const int64_t saldo = st.inteiro(1);
    // A limit below 1 means no limit, and reaching it exactly is allowed: with a limit of 100000
    // and a balance of 80000, a document of 20000 passes and one of 20001 needs authorisation.
    if (limite < 1 || limite >= somar_saturado(saldo, a_pagar)) return std::nullopt;
    const Sessao sessao = sessao_atual(e);
    if (tem_permissao(sessao.permissoes, "vendas.limite_credito")) return std::nullopt;
    // The amounts as the screens write kwanzas: the till and the supervisor's PIN show this text as it is.
    const std::string texto = "Limite de crédito excedido: saldo " + formatar_kwanzas(saldo) +
                              " + documento " + formatar_kwanzas(a_pagar) + " > limite " +
                              formatar_kwanzas(limite) + ".";
    const auto aparado = texto_aparado_opcional(pin);
    if (!aparado) throw erro_msg(texto + " É necessária a autorização de um supervisor (PIN).");
    auto quem = autorizar_pin_da_emissao(e, cab, sessao, *aparado, {"vendas.limite_credito"}, 0);
    if (!quem) throw erro_msg("PIN de autorização inválido.");
    // The PIN is checked in either case, but somebody who already authorised an earlier step stays
    // on record: none is returned and the caller keeps that id.
    return autorizado_por ? std::nullopt : quem;
}

TotaisDocumento calcular_totais(Conexao& c, Estado& e, const CabecalhoEmissao& cab, const EmitirIn& in,
                                const LinhasDocumento& linhas) {
    TotaisDocumento t;
    t.autorizado_por = linhas.autorizado_por;
    // For other types the settlements stay empty, and the steps below take their figures from the
    // lines.
    if (cab.recibo()) t.liquidacoes = ler_liquidacoes(c, cab, in.liquidar, !in.retencoes.empty());
    t.linhas = totais_linhas(linhas.linhas);
    t.total = total_documento(cab, t.linhas, t.liquidacoes, in.valor);
    // Each line within its bounds may still make a total beyond what a document takes.
    exigir_valor_admitido(t.total, "O total do documento");
    if (cab.tipo.credito && cab.creditaveis)
        verificar_limites_nota_credito(linhas.linhas, *cab.creditaveis, t.total);

    t.retencoes = calcular_retencoes(c, cab, in.retencoes, t.linhas, t.liquidacoes);
    for (const auto& r : t.retencoes)
        t.total_retencao = somar_centimos(t.total_retencao, r.valor);
    // Ensures the plain subtraction below cannot go negative. A withholding equal to the total is
    // allowed and leaves 0 to pay.
    if (t.total < t.total_retencao) throw erro_msg("A retenção não pode exceder o total do documento.");
    t.a_pagar = t.total - t.total_retencao;

    if (cab.cupao)
        validar_cupao(c, cab.cupao->codigo, cab.hoje,
                      compra_antes_do_cupao(*cab.cupao, cab.desconto_global_pct, t.total));

    // Needs `a_pagar` set, as it is compared with the amount delivered. Points are then summed
    // from the lines it keeps, so a type not paid at issue counts none.
    calcular_pagamentos(c, cab, in.pagamentos, t);
    t.valor_pontos = soma_pagamentos_pontos(t.pagamentos);
    t.pontos_usados = pontos_do_pagamento(c, cab, t.valor_pontos);
    // Types that debit the current account start with the whole payable amount pending; others
    // leave nothing owed.
    t.valor_pendente = cab.tipo.conta_corrente == 1 ? t.a_pagar : 0;
    if (auto quem = verificar_limite_credito(c, e, cab, t.a_pagar, in.autorizacao_pin, t.autorizado_por))
        t.autorizado_por = quem;
    return t;
}

}  // namespace vormali
