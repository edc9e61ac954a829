// The money side of a document being issued, after its lines: the documents a receipt settles (with the
// settled part of their net amount and VAT, the bases of the receipt's withholdings), the totals, what a
// credit note may still take back, the withholding taxes, the coupon's minimum purchase, the payments with
// their change, the use of a customer's credits (mode CS) and loyalty points (mode DE), what is left owing
// and the customer's credit limit.
//
// Rounding as in calculo_linhas.hpp; every sum of cêntimos is checked and refuses the document rather than
// wrap. Amounts quoted in messages are written with formatar_centimos.
//
// totais_linhas, total_documento, verificar_limites_nota_credito and compra_antes_do_cupao are pure; the
// others read on the emission's write transaction and write nothing.
//
// Thread-safety: pure functions, and readers of the connection they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/documentos/calculo_linhas.hpp"
#include "services/documentos/emissao.hpp"
#include "services/documentos/pagamentos.hpp"

namespace vormali {

class Conexao;
struct Estado;

// One document settled by a receipt.
struct Liquidacao {
    int64_t documento_id = 0;
    int64_t valor = 0;
};

// The documents settled, in input order, and the settled part of their net amount and VAT.
struct Liquidacoes {
    std::vector<Liquidacao> documentos;
    int64_t base_liquido = 0;
    int64_t base_iva = 0;
    bool estado = false;  // one of them was issued to a State body (its `entidade_estado`)
};

// The settlements of a receipt (the caller checks that the type is one). Each settled document must exist,
// belong to the receipt's entity, be normal ("N") and of the caller's store when he has one; the sum settled
// of each document over every entry that names it must stay within its `valor_pendente`; a document whose
// invoice already withheld may not have the withholding repeated (`com_retencoes`: the receipt carries some).
// Throws Erro Msg "Seleccione os documentos a liquidar.", "Documento a liquidar não encontrado.", "Documento
// a liquidar inválido para esta entidade.", "Este documento é de outra loja.", "Valor a liquidar superior ao
// valor em dívida.", "O documento <número> já tem a retenção na fonte na factura: não se repete no
// pagamento."; Erro Db.
Liquidacoes ler_liquidacoes(Conexao& c, const CabecalhoEmissao& cab, const std::vector<LiquidarIn>& liquidar,
                            bool com_retencoes);

// The sums over the calculated lines.
struct TotaisLinhas {
    int64_t total_bruto = 0;  // Σ (valor_liquido + valor_desconto)
    int64_t total_desconto = 0;
    int64_t total_liquido = 0;
    int64_t total_iva = 0;
};
TotaisLinhas totais_linhas(const std::vector<LinhaCalculada>& linhas);

// The document's total: a receipt's the sum settled, an advance's the input `valor` (>= 1, else "Indique o
// valor do adiantamento."), any other the net amount plus VAT of its lines.
int64_t total_documento(const CabecalhoEmissao& cab, const TotaisLinhas& t, const Liquidacoes& l,
                        std::optional<int64_t> valor);

// What a credit note may take back, per article (quantity, then value with one cêntimo of tolerance per
// line) in ascending article id, then for the whole document. Throws Erro Msg with the messages of each cap.
void verificar_limites_nota_credito(const std::vector<LinhaCalculada>& linhas, const Creditavel& cr,
                                    int64_t total);

// One withholding tax of the document.
struct Retencao {
    std::string codigo;
    std::string descricao;
    double percentagem = 0;
    int64_t base = 0;
    int64_t valor = 0;
};

// The withholdings of the input, in order, from the active rows of `retencoes`; those of 0 are dropped. A
// receipt takes its bases from the settlements and may state the amount withheld itself. Throws Erro Msg
// "Retenção desconhecida: <código>", "O valor retido não pode ser negativo."; Erro Db.
std::vector<Retencao> calcular_retencoes(Conexao& c, const CabecalhoEmissao& cab,
                                         const std::vector<RetencaoIn>& retencoes, const TotaisLinhas& t,
                                         const Liquidacoes& l);

// The purchase amount before the coupon's discount, for its minimum: a "PCT" coupon of `pct` gives
// R(total ÷ (1 − pct ÷ 100)) below 100 % and the largest 64-bit integer at 100 %; any other gives total +
// R(valor).
int64_t compra_antes_do_cupao(const CupaoEmissao& cupao, double pct, int64_t total);

// The use of a customer's credits: (credit document, amount used).
struct Compensacao {
    int64_t credito_id = 0;
    int64_t valor = 0;
};

// Everything the money side settles.
struct TotaisDocumento {
    Liquidacoes liquidacoes;
    TotaisLinhas linhas;
    int64_t total = 0;
    std::vector<Retencao> retencoes;
    int64_t total_retencao = 0;
    int64_t a_pagar = 0;
    std::vector<LinhaPagamento> pagamentos;  // empty on a type not paid on the spot
    int64_t valor_entregue = 0;
    int64_t troco = 0;
    std::vector<Compensacao> compensacoes;
    int64_t valor_pontos = 0;  // paid with points (mode DE)
    int64_t pontos_usados = 0;
    int64_t valor_pendente = 0;
    std::optional<int64_t> autorizado_por;
};

// The payment lines of the input, the CS compensation over the customer's credits (oldest first), the
// change and the check that a document paid on the spot is paid. Fills pagamentos, valor_entregue, troco
// and compensacoes of `t` (a_pagar must be set). Throws the errors of pagamentos_moeda and
// troco_so_numerario, Erro Msg of the compensation, "Valor pago insuficiente. Falta <valor>." and, for a sum
// paid beyond what a document takes, exigir_valor_admitido's (emissao.hpp); Erro Db.
void calcular_pagamentos(Conexao& c, const CabecalhoEmissao& cab, const std::vector<PagamentoIn>& pagamentos,
                         TotaisDocumento& t);

// The points that pay the DE lines (0 without them). Throws Erro Msg "O pagamento com pontos exige um
// cliente identificado (vendas e recibos)." and those of validar_pagamento_pontos; Erro Db.
int64_t pontos_do_pagamento(Conexao& c, const CabecalhoEmissao& cab, int64_t valor_pontos);

// The customer's credit limit for a sale on account (type with conta_corrente 1, group VENDAS, not a manual
// entry, an identified customer): accepted within the limit, or for a session holding
// "vendas.limite_credito", or with a supervisor's PIN (through autorizar_supervisor), whose id is returned
// when `autorizado_por` is still none. Throws Erro Msg "Limite de crédito excedido: ..." (with " É
// necessária a autorização de um supervisor (PIN)." without a PIN), "PIN de autorização inválido.", and the
// errors of the PIN check; Erro Db.
std::optional<int64_t> verificar_limite_credito(Conexao& c, Estado& e, const CabecalhoEmissao& cab,
                                                int64_t a_pagar, const std::optional<std::string>& pin,
                                                std::optional<int64_t> autorizado_por);

// Every step above in order, on the emission's transaction; a total beyond what a document takes is refused
// with exigir_valor_admitido's message. Throws the first failure.
TotaisDocumento calcular_totais(Conexao& c, Estado& e, const CabecalhoEmissao& cab, const EmitirIn& in,
                                const LinhasDocumento& linhas);

}  // namespace vormali
