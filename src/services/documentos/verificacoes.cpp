// Header checks of the emission, in their fixed order.
#include "services/documentos/verificacoes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/documentos/loja.hpp"
#include "services/promocoes/cupoes.hpp"

namespace vormali {

namespace {

// Characters of UTF-8 text: the bytes that do not continue a character.
size_t caracteres(std::string_view texto) {
    // A UTF-8 continuation byte has 10 as its two top bits, so masking with 0xC0 gives 0x80 and it
    // is left out. "é" is the bytes C3 A9: C3 counts, A9 does not, which makes one character.
    return static_cast<size_t>(std::count_if(
        texto.begin(), texto.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

// The shared check takes a session, so one is built that carries only the store captured in `cab`.
// The warehouse of the document and that of its origin are thus judged against the same store.
void exigir_da_loja(const CabecalhoEmissao& cab, std::optional<int64_t> armazem) {
    Sessao s;
    s.armazem_id = cab.loja;
    exigir_documento_da_loja(s, armazem);
}

// Step 6: a paper document issued by hand and entered afterwards.
void verificar_manual(Conexao& c, Estado& e, CabecalhoEmissao& cab, const ManualIn& m) {
    // Asked before the input is looked at, so a user without the permission learns nothing about
    // existing numbers from the duplicate message below.
    exigir_permissao(e, "vendas.documento_manual");
    const TipoDocumento& t = cab.tipo;
    // A proforma is refused here although its group is VENDAS, because its class is neither VENDA
    // nor TRANSPORTE.
    if (!t.assinado || t.grupo != "VENDAS" || (t.classe != "VENDA" && t.classe != "TRANSPORTE"))
        throw erro_msg(
            "Só facturas, notas de crédito e de débito e guias emitidas à mão podem ser recuperadas.");
    // The trimmed copy is what gets checked, looked up and kept, so " 12 " and "12" are the same
    // paper number.
    ManualIn r{aparar(m.numero), aparar(m.data)};
    if (r.numero.empty()) throw erro_msg("Indique o número do documento manual.");
    // The validity test runs first because the comparison is one of text: it follows the calendar
    // only for well-formed ISO dates. Today itself is accepted. Needs `cab.hoje` already set.
    if (!data_iso_valida(r.data) || r.data > cab.hoje) throw erro_msg("Data do documento manual inválida.");
    // The number is unique per document type, not overall. Annulled documents (estado 'A') do not
    // count, so a paper whose entry was annulled can be entered again.
    if (auto existente = c.valor<std::string>(
            "SELECT numero_doc FROM documentos WHERE tipo_codigo = ? AND doc_manual = ? AND estado <> 'A'",
            t.codigo, r.numero))
        throw erro_msg("O documento manual " + r.numero + " já foi recuperado em " + *existente + ".");
    // Stored only once every check has passed. The issue date and `venda_nova` are later decided
    // by whether this is set.
    cab.manual = std::move(r);
}

// Step 9.
void ler_moeda(Conexao& c, CabecalhoEmissao& cab, const EmitirIn& in) {
    // An absent or blank currency means AOA, and case does not matter: " usd " becomes "USD".
    const std::string moeda = in.moeda ? maiusculas_unicode(aparar(*in.moeda)) : std::string();
    cab.moeda = moeda.empty() ? "AOA" : moeda;
    // The home currency fixes the rate at 1, and a rate sent with it is ignored.
    if (cab.moeda == "AOA") {
        cab.cambio = 1;
        return;
    }
    // A positive rate in the input wins over the table. Zero or a negative one counts as not given
    // and falls through to the lookup.
    if (in.cambio && *in.cambio > 0) {
        cab.cambio = *in.cambio;
        return;
    }
    const auto cambio = c.valor<double>("SELECT cambio FROM moedas WHERE codigo = ?", cab.moeda);
    // Written as !(x > 0) so that zero, a negative rate and NaN all fail the same test, as does a
    // currency without a row.
    if (!cambio || !(*cambio > 0)) throw erro_msg("Indique o câmbio de " + cab.moeda + " (Kz por unidade).");
    cab.cambio = *cambio;
}

// Step 10.
void ler_entidade(Conexao& c, CabecalhoEmissao& cab, const EmitirIn& in) {
    const auto& lado = cab.tipo.entidade;
    // A type with no entity side names the company itself. `entidade_id` is not set on this path,
    // so the later tests on the entity do not apply to such a document.
    if (!lado) {
        auto st = c.preparar("SELECT nome, nif FROM empresa WHERE id = 1");
        if (!st.passo()) throw Erro::db("A empresa não está registada.");
        cab.entidade_nome = st.texto(0);
        cab.entidade_nif = st.texto(1);
        return;
    }
    // Entity 1 is Consumidor Final, the default for a customer document that names nobody. A
    // supplier document has no such default and refuses 1 even when it is given outright.
    int64_t id = 1;
    if (*lado == "F") {
        if (!in.entidade_id || *in.entidade_id == 1) throw erro_msg("Seleccione o fornecedor.");
        id = *in.entidade_id;
    } else if (in.entidade_id) {
        id = *in.entidade_id;
    }
    auto st = c.preparar(
        "SELECT tipo, nome, nif, endereco, localidade, nivel_preco, desconto, estado FROM entidades WHERE "
        "id = ?");
    st.ligar(1, id);
    if (!st.passo()) throw erro_msg("Entidade não encontrada.");
    // A null type becomes empty text, which passes both tests below: only an entity marked with
    // the opposite side is turned away.
    const std::string tipo = st.nulo(0) ? std::string() : st.texto(0);
    if (*lado == "C" && tipo == "F") throw erro_msg("A entidade seleccionada não é um cliente.");
    if (*lado == "F" && tipo == "C") throw erro_msg("A entidade seleccionada não é um fornecedor.");
    cab.entidade_id = id;
    cab.entidade_nome = st.texto(1);
    cab.entidade_nif = st.texto(2);
    cab.entidade_endereco = st.texto_opcional(3);
    cab.entidade_localidade = st.texto_opcional(4);
    // Missing values fall back to price level 1 and no discount, and only a stored 1 marks a State
    // body.
    cab.nivel_preco = st.inteiro_opcional(5).value_or(1);
    cab.desconto = st.real_opcional(6).value_or(0);
    cab.entidade_estado = st.inteiro_opcional(7).value_or(0) == 1;
}

// Steps 16 to 19: the supplier's own document.
void verificar_documento_fornecedor(Conexao& c, const CabecalhoEmissao& cab) {
    const TipoDocumento& t = cab.tipo;
    if (t.externo && t.classe == "COMPRA" && !cab.doc_externo)
        throw erro_msg("Indique o número do documento do fornecedor.");
    // "0" is let through as "not applicable". The length is counted in characters, not bytes:
    // "Ab1ç" is accepted although it takes five bytes.
    if (cab.doc_externo_hash && *cab.doc_externo_hash != "0" && caracteres(*cab.doc_externo_hash) != 4)
        throw erro_msg(
            "A assinatura do documento do fornecedor tem 4 caracteres (ou 0 quando não se aplica).");
    if (cab.doc_externo_data &&
        (!data_iso_valida(*cab.doc_externo_data) || *cab.doc_externo_data > hoje_iso()))
        throw erro_msg("Data do documento do fornecedor inválida.");
    if (cab.entidade_id && t.classe == "COMPRA" && cab.doc_externo) {
        // The year comes from the supplier's date, or from the issue date when there is none. The
        // query's COALESCE makes the same choice for stored rows, so both sides compare alike, and
        // a number repeated in another year is not a duplicate.
        const std::string ano =
            (cab.doc_externo_data ? *cab.doc_externo_data : cab.data_emissao).substr(0, 4);
        // Case and spaces are ignored on both sides: "ft 12/3" matches a stored "FT12/3" of the
        // same supplier, type and year, unless that document is annulled.
        if (auto existente = c.valor<std::string>(
                "SELECT numero_doc FROM documentos WHERE tipo_codigo = ? AND entidade_id = ? AND estado <> "
                "'A' "
                "AND UPPER(REPLACE(TRIM(doc_externo), ' ', '')) = UPPER(REPLACE(TRIM(?), ' ', '')) "
                "AND substr(COALESCE(doc_externo_data, data_emissao), 1, 4) = ? LIMIT 1",
                t.codigo, *cab.entidade_id, *cab.doc_externo, ano))
            throw erro_msg("O documento «" + *cab.doc_externo + "» deste fornecedor já foi registado em " +
                           *existente +
                           ". Confirme o número; se for outro documento, escreva-o como aparece no original "
                           "(com a série).");
    }
}

// Step 22.
DocumentoOrigem ler_origem(Conexao& c, const CabecalhoEmissao& cab, int64_t id) {
    auto st = c.preparar(
        "SELECT d.id, d.tipo_codigo, d.entidade_id, d.valor_pendente, d.estado, d.total, t.pago_no_acto, "
        "t.classe, t.grupo, t.credito, d.armazem_id, d.entidade_estado FROM documentos d JOIN "
        "tipos_documento t ON t.codigo = d.tipo_codigo WHERE d.id = ?");
    st.ligar(1, id);
    if (!st.passo()) throw erro_msg("Documento de origem não encontrado.");
    if (st.texto(4) == "A") throw erro_msg("O documento de origem está anulado.");
    DocumentoOrigem o;
    o.id = st.inteiro(0);
    o.tipo_codigo = st.texto(1);
    // An origin without an entity counts as entity 1, so a credit note to Consumidor Final can
    // match it in step 23.
    o.entidade_id = st.inteiro_opcional(2).value_or(1);
    o.valor_pendente = st.inteiro(3);
    o.total = st.inteiro(5);
    o.pago_no_acto = st.inteiro_opcional(6) == 1;
    o.classe = st.texto(7);
    o.grupo = st.nulo(8) ? std::string() : st.texto(8);
    o.credito = st.inteiro_opcional(9) == 1;
    o.armazem_id = st.inteiro_opcional(10);
    o.entidade_estado = st.inteiro_opcional(11) == 1;
    exigir_da_loja(cab, o.armazem_id);
    return o;
}

// Steps 26 and 27.
void ler_descontos_globais(Conexao& c, CabecalhoEmissao& cab, const EmitirIn& in) {
    // A coupon replaces the global discounts of the input, which are then not read. Exactly one of
    // percentage and amount is set, the other being zeroed.
    const auto codigo = texto_aparado_opcional(in.cupao);
    if (codigo) {
        if (!cab.venda_nova) throw erro_msg("Os cupões só se usam em vendas novas.");
        // No line has been calculated yet, so the purchase amount is unknown. The largest integer
        // stands in for it to keep the coupon's minimum from refusing here; compra_antes_do_cupao
        // gives the real figure once there is a total.
        CupaoValido v = validar_cupao(c, *codigo, cab.hoje, std::numeric_limits<int64_t>::max());
        cab.cupao = CupaoEmissao{maiusculas_unicode(*codigo), v.tipo, v.valor};
        if (v.tipo == "PCT") {
            cab.desconto_global_pct = std::clamp(v.valor, 0.0, 100.0);
            cab.desconto_global_valor = 0;
        } else {
            cab.desconto_global_valor = arredondar(v.valor);
            cab.desconto_global_pct = 0;
        }
        return;
    }
    // Without a coupon both forms may be set together. The percentage is held to 0..100, so 120
    // becomes 100 and -5 becomes 0.
    cab.desconto_global_pct = std::clamp(in.desconto_global_pct.value_or(0), 0.0, 100.0);
    const int64_t valor = in.desconto_global_valor.value_or(0);
    cab.desconto_global_valor = valor < 1 ? 0 : valor;
}

// The amounts and quantities the input carries, within what a document takes (emissao.hpp): a code read into
// an amount or a quantity field is refused here, whatever screen or program sent it.
void verificar_limites(const EmitirIn& in) {
    for (size_t i = 0; i < in.linhas.size(); ++i) {
        const LinhaIn& l = in.linhas[i];
        const std::string linha = "da linha " + std::to_string(i + 1);
        // Must come before the maximum: a comparison with NaN is false, so NaN would pass the next
        // test.
        if (!std::isfinite(l.quantidade)) throw erro_msg("A quantidade " + linha + " não é um número.");
        // The absolute value bounds negative quantities as well.
        if (std::abs(l.quantidade) > kQuantidadeMaximaLinha)
            throw erro_msg("A quantidade " + linha + " (" + formatar_quantidade(l.quantidade) +
                           ") excede o máximo admitido numa linha (" +
                           formatar_quantidade(kQuantidadeMaximaLinha) + ").");
        for (const auto& preco : {l.preco_unitario, l.pvp_unitario})
            if (preco) exigir_valor_admitido(*preco, "O preço " + linha);
    }
    for (const PagamentoIn& p : in.pagamentos) {
        exigir_valor_admitido(p.valor, "O pagamento");
        if (p.valor_moeda) exigir_valor_admitido(*p.valor_moeda, "O pagamento em moeda estrangeira");
    }
    for (const LiquidarIn& l : in.liquidar)
        exigir_valor_admitido(l.valor, "O valor a liquidar");
    for (const RetencaoIn& r : in.retencoes)
        if (r.valor) exigir_valor_admitido(*r.valor, "O valor retido");
    for (const CustoIn& k : in.custos)
        exigir_valor_admitido(k.valor, "O custo adicional");
    // The raw input is checked even when a coupon has taken its place.
    if (in.desconto_global_valor) exigir_valor_admitido(*in.desconto_global_valor, "O desconto global");
    if (in.valor) exigir_valor_admitido(*in.valor, "O valor do adiantamento");
}

}  // namespace

// Fills `cab` step by step, and later steps read what earlier ones stored, so the order is part of
// the logic: today before the manual entry, that before the issue date, the entity before the
// account rules, the origin before `venda_nova`. Moving a step also changes which error the user
// sees first.
CabecalhoEmissao verificar_cabecalho(Conexao& c, Estado& e, const EmitirIn& in, int64_t utilizador_id,
                                     const Posto& posto, std::string versao_chave) {
    CabecalhoEmissao cab;
    cab.utilizador_id = utilizador_id;
    cab.loja = sessao_atual(e).armazem_id;
    cab.posto = posto;
    cab.versao_chave = std::move(versao_chave);

    cab.tipo = tipo_documento(c, in.tipo);  // 4
    // A reference into `cab`, so `cab.tipo` must not be assigned again further down.
    const TipoDocumento& t = cab.tipo;

    cab.data_hora = agora_iso();  // 5
    cab.hoje = hoje_iso();
    cab.armazem_id = in.armazem_id.value_or(posto.armazem_id);
    exigir_da_loja(cab, cab.armazem_id);
    cab.armazem_destino_id = in.armazem_destino_id;
    // A warehouse that does not exist is told in words, not by the foreign keys.
    for (const std::optional<int64_t> armazem :
         {std::optional<int64_t>(cab.armazem_id), in.armazem_destino_id})
        if (armazem && !c.valor<int64_t>("SELECT 1 FROM armazens WHERE id = ?", *armazem))
            throw Erro::nao_encontrado();

    if (in.manual) verificar_manual(c, e, cab, *in.manual);       // 6
    // A manual entry takes the day on the paper: one written on Monday and entered on Wednesday is
    // dated Monday, and the due date below is measured from Monday.
    cab.data_emissao = cab.manual ? cab.manual->data : cab.hoje;  // 7

    if (in.vendedor_id) {  // 8
        if (!c.valor<int64_t>("SELECT id FROM funcionarios WHERE id = ? AND ativo = 1", *in.vendedor_id))
            throw erro_msg("Vendedor inválido.");
        cab.vendedor_id = in.vendedor_id;
    }

    ler_moeda(c, cab, in);     // 9
    ler_entidade(c, cab, in);  // 10

    // False when the document has no entity at all, since an empty optional does not equal 1.
    const bool consumidor_final = cab.entidade_id == 1;
    if (t.conta_corrente == 1 && consumidor_final)  // 11
        throw erro_msg(t.descricao + " a crédito exige um cliente identificado (não Consumidor Final).");

    // Falls back to the customer's own seller. Unlike step 8, one who is no longer active raises
    // no error: the join finds no row and the document stays without a seller.
    if (!cab.vendedor_id && cab.entidade_identificada() && t.grupo == "VENDAS")  // 12
        cab.vendedor_id = c.valor<int64_t>(
            "SELECT e.vendedor_id FROM entidades e JOIN funcionarios f ON f.id = e.vendedor_id AND f.ativo = "
            "1 "
            "WHERE e.id = ?",
            *cab.entidade_id);

    if (cab.adiantamento() && consumidor_final)  // 13
        throw erro_msg("Identifique o cliente do adiantamento (não Consumidor Final).");

    if (t.stock == 2 && (!in.armazem_destino_id || *in.armazem_destino_id == cab.armazem_id))  // 14
        throw erro_msg("Seleccione um armazém de destino diferente do de origem.");

    // A blank reason counts as none. It is kept for any type, but demanded only of credit notes
    // and the two codes below.
    cab.motivo = texto_aparado_opcional(in.motivo);  // 15
    if (!cab.motivo && (t.credito || t.codigo == "ND" || t.codigo == "VND"))
        throw erro_msg("Indique o motivo de emissão do documento.");

    // These three must be in `cab` before the next call, which reads them from there and not from
    // the input.
    cab.doc_externo = texto_aparado_opcional(in.doc_externo);
    cab.doc_externo_hash = texto_aparado_opcional(in.doc_externo_hash);
    cab.doc_externo_data = texto_aparado_opcional(in.doc_externo_data);
    verificar_documento_fornecedor(c, cab);  // 16 to 19

    // A due date equal to the issue date passes.
    if (auto venc = texto_aparado_opcional(in.data_vencimento); venc && *venc < cab.data_emissao)  // 20
        throw erro_msg("A data de vencimento não pode ser anterior à data do documento.");

    if (auto deducao = texto_aparado_opcional(in.deducao_tipo)) {  // 21
        static constexpr std::array<std::string_view, 6> kTipos = {"SERV", "IMPT", "MFI",
                                                                   "INV",  "OBC",  "SCE"};
        std::string d = maiusculas_unicode(*deducao);
        if (std::find(kTipos.begin(), kTipos.end(), d) == kTipos.end())
            throw erro_msg("Tipo de dedução do IVA inválido.");
        cab.deducao_tipo = std::move(d);
    }

    // Read for any type that names an origin, so the annulment and store checks are not limited to
    // credit notes.
    if (in.doc_origem_id) cab.documento_origem = ler_origem(c, cab, *in.doc_origem_id);  // 22

    if (t.credito) {  // 23
        if (!cab.documento_origem) throw erro_msg("A nota de crédito exige o documento de origem.");
        const DocumentoOrigem& o = *cab.documento_origem;
        // The origin must be a sale or purchase that is not itself a credit, from the same group
        // and entity: a note for entity 7 over an invoice of entity 9 is refused.
        if (o.credito || o.grupo != t.grupo || (o.classe != "VENDA" && o.classe != "COMPRA") ||
            !cab.entidade_id || o.entidade_id != *cab.entidade_id)
            throw erro_msg("A nota de crédito deve referir uma factura da mesma entidade.");
        cab.creditaveis = linhas_creditaveis(c, o.id);
    }

    if (cab.adiantamento() && !in.linhas.empty())  // 24
        throw erro_msg("O recibo de adiantamento não tem linhas: indique só o valor recebido.");
    // A receipt is exempt because its amount comes from the documents it settles.
    if (!cab.adiantamento() && !cab.recibo() && in.linhas.empty())
        throw erro_msg("O documento não tem linhas.");

    // Must follow the origin and the manual entry and precede the discounts, where a coupon is
    // refused unless this is true.
    cab.venda_nova = t.grupo == "VENDAS" && (t.classe == "PROFORMA" || t.classe == "VENDA") &&  // 25
                     !cab.documento_origem && !cab.manual;

    ler_descontos_globais(c, cab, in);  // 26, 27
    verificar_limites(in);

    // The codes of payment modes and extra costs name rows of their tables: one that does not is refused
    // here, as a withholding's is, before anything is written.
    for (const PagamentoIn& p : in.pagamentos)
        if ((p.valor > 0 || p.valor_moeda.value_or(0) > 0) &&
            !c.valor<int64_t>("SELECT 1 FROM modos_pagamento WHERE codigo = ?", p.modo))
            throw erro_msg("Modo de pagamento desconhecido: " + p.modo);
    // The account a payment names is one the money can go through: an active one. Only money paid to a
    // supplier leaves by an account chosen; a sale's goes where its mode says (its cash session counts it
    // so). The balance compensation and the points move no money, so no account is theirs.
    for (const PagamentoIn& p : in.pagamentos) {
        // An entry with no positive amount is passed over, so an account left on an empty payment
        // row does no harm.
        if (!p.conta_id || (p.valor <= 0 && p.valor_moeda.value_or(0) <= 0)) continue;
        if (t.grupo != "COMPRAS")
            throw erro_msg("A conta de onde sai o dinheiro escolhe-se só nos pagamentos a fornecedores.");
        if (p.modo == "CS") throw erro_msg("A compensação de saldo não movimenta dinheiro.");
        if (p.modo == "DE") throw erro_msg("Os pontos de fidelização não movimentam dinheiro.");
        if (!c.valor<int64_t>("SELECT 1 FROM contas WHERE id = ? AND ativo = 1", *p.conta_id))
            throw erro_msg("Conta inválida.");
    }
    // A cost of zero is not looked up, whatever its code.
    for (const CustoIn& k : in.custos)
        if (k.valor > 0 && !c.valor<int64_t>("SELECT 1 FROM tipos_custo WHERE codigo = ?", k.tipo))
            throw erro_msg("Tipo de custo desconhecido: " + k.tipo);
    return cab;
}

}  // namespace vormali
