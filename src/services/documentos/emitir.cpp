// Issuing a document: the order of work, the choice of the series, the document row and its lines.
#include "services/documentos/emitir.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>

#include "agt/chave.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/escrita.hpp"
#include "core/estado.hpp"
#include "core/texto.hpp"
#include "services/auth/autorizar.hpp"
#include "services/caixa/resumo.hpp"
#include "services/documentos/assinatura.hpp"
#include "services/documentos/calculo_linhas.hpp"
#include "services/documentos/efeitos.hpp"
#include "services/documentos/leitura.hpp"
#include "services/documentos/tipos.hpp"
#include "services/documentos/totais.hpp"
#include "services/documentos/verificacoes.hpp"

namespace vormali {

namespace {

thread_local std::optional<std::string> idempotencia_atual;
thread_local std::string impressao_atual;

struct Serie {
    int64_t ativa = 1;
    int64_t manual = 0;
    std::optional<std::string> data_inicio;
    std::optional<std::string> data_fim;
    std::optional<int64_t> posto_id;
    int64_t fe_agt = 0;
};

// A series named by the caller, with its rules of use in their fixed order.
void verificar_serie_explicita(Conexao& c, const CabecalhoEmissao& cab, const std::string& codigo, bool fe) {
    auto st = c.preparar(
        "SELECT ativa, manual, data_inicio, data_fim, posto_id, fe_agt FROM series WHERE tipo_codigo = ? AND "
        "serie = ?");
    st.ligar_todos(cab.tipo.codigo, codigo);
    if (!st.passo()) throw erro_msg("A série " + codigo + " não existe para " + cab.tipo.codigo + ".");
    const Serie s{st.inteiro_opcional(0).value_or(0),
                  st.inteiro_opcional(1).value_or(0),
                  st.texto_opcional(2),
                  st.texto_opcional(3),
                  st.inteiro_opcional(4),
                  st.inteiro_opcional(5).value_or(0)};
    if (s.ativa == 0) throw erro_msg("A série " + codigo + " está bloqueada.");
    if (cab.manual && s.manual != 1)
        throw erro_msg("Os documentos manuais só podem ser recuperados numa série de documentos manuais.");
    if (!cab.manual && s.manual == 1) throw erro_msg("A série " + codigo + " é de documentos manuais.");
    if (fe && s.fe_agt == 0)
        throw erro_msg(
            "A série " + codigo +
            " não foi atribuída pela AGT. Com a facturação electrónica, use uma série pedida à AGT.");
    if (s.posto_id && *s.posto_id != cab.posto.id)
        throw erro_msg("A série " + codigo + " pertence a outro posto.");
    if ((s.data_inicio && cab.data_emissao < *s.data_inicio) ||
        (s.data_fim && cab.data_emissao > *s.data_fim))
        throw erro_msg("A série " + codigo + " não está em vigor em " + cab.data_emissao + ".");
}

// The series of the document: the caller's, else the default of the type for this station and date, else
// (without e-invoicing) the automatic series of the year, created when missing.
std::string escolher_serie(Conexao& c, const CabecalhoEmissao& cab,
                           const std::optional<std::string>& pedida) {
    const TipoDocumento& t = cab.tipo;
    const bool fe = !cab.manual && tipo_comunicado(t.codigo) && config_ler(c, "fe.ativo") == "1";
    if (auto codigo = texto_aparado_opcional(pedida)) {
        verificar_serie_explicita(c, cab, *codigo, fe);
        return *codigo;
    }
    if (cab.manual) throw erro_msg("Seleccione a série de documentos manuais.");
    if (auto padrao = c.valor<std::string>(
            "SELECT serie FROM series WHERE tipo_codigo = ?1 AND padrao = 1 AND ativa = 1 AND manual = 0 "
            "AND (posto_id IS NULL OR posto_id = ?2) AND (data_inicio IS NULL OR data_inicio <= ?3) "
            "AND (data_fim IS NULL OR data_fim >= ?3) AND (?4 = 0 OR fe_agt = 1) "
            "ORDER BY posto_id IS NULL, id DESC LIMIT 1",
            t.codigo, cab.posto.id, cab.data_emissao, fe ? 1 : 0))
        return *padrao;
    if (fe) {
        // A series of the tax authority in force that only lacks the mark (taken off by another series, or
        // never set) is named, with what to do: asking for a new one is not it.
        if (auto sem_marca = c.valor<std::string>(
                "SELECT serie FROM series WHERE tipo_codigo = ?1 AND fe_agt = 1 AND ativa = 1 AND manual = 0 "
                "AND (posto_id IS NULL OR posto_id = ?2) AND (data_inicio IS NULL OR data_inicio <= ?3) "
                "AND (data_fim IS NULL OR data_fim >= ?3) ORDER BY posto_id IS NULL, id DESC LIMIT 1",
                t.codigo, cab.posto.id, cab.data_emissao))
            throw erro_msg(
                "A série da AGT " + *sem_marca + " está em vigor para " + t.codigo +
                ", mas não é a série por defeito. Marque-a «Por omissão» em AGT e fiscal → Séries.");
        throw erro_msg("Não há série da AGT em vigor para " + t.codigo +
                       ". Peça-a em Sistema → Facturação Electrónica antes de emitir.");
    }
    const std::string ano = cab.data_emissao.substr(0, 4);
    const std::string codigo = cab.posto.serie_prefixo + ano;
    c.executar(
        "INSERT OR IGNORE INTO series (tipo_codigo, serie, descricao, data_inicio, data_fim) VALUES (?, ?, "
        "?, ?, "
        "?)",
        t.codigo, codigo, "Automática " + ano, ano + "-01-01", ano + "-12-31");
    if (c.valor<int64_t>("SELECT ativa FROM series WHERE tipo_codigo = ? AND serie = ?", t.codigo, codigo) !=
        1)
        throw erro_msg("A série " + codigo +
                       " está bloqueada. Defina uma série por defeito em Séries de Documentos.");
    return codigo;
}

// The station's open cash session, for a sale paid on the spot or a credit note issued at the counter.
std::optional<int64_t> sessao_de_caixa(Conexao& c, const CabecalhoEmissao& cab,
                                       const std::optional<ContextoPedido>& ctx) {
    const TipoDocumento& t = cab.tipo;
    if ((ctx && ctx->api_chave_id) || cab.manual || t.grupo != "VENDAS" || !(t.pago_no_acto || t.credito))
        return std::nullopt;
    return sessao_caixa_aberta(c, cab.posto.id);
}

// The State record the document keeps, which the State's SAF-T file follows. A credit or debit note and a
// receipt take that of the document they correct or settle, so that they land in the same files as it
// whatever became of the customer's mark since (a receipt settling documents of both kinds is the State's:
// its file must show the settlement of its invoice); any other document takes the customer's mark now.
bool registo_do_estado(const CabecalhoEmissao& cab, const TotaisDocumento& t) {
    if (cab.recibo() && !t.liquidacoes.documentos.empty()) return t.liquidacoes.estado;
    const std::string& tipo = cab.tipo.codigo;
    if (cab.documento_origem && (cab.tipo.credito || tipo == "ND" || tipo == "VND"))
        return cab.documento_origem->entidade_estado;
    return cab.entidade_estado;
}

std::optional<std::string> texto_ou_nulo(const std::optional<std::string>& t) {
    return texto_aparado_opcional(t);
}

// Days from the issue to the due date when none is given: a document that leaves an amount owed falls due by
// its payment term, when it names one the table knows; any other (or one without a term) by its type's
// validity.
int64_t dias_ate_vencer(Conexao& c, const CabecalhoEmissao& cab, const EmitirIn& in) {
    if (cab.tipo.conta_corrente == 1)
        if (auto prazo = texto_aparado_opcional(in.prazo))
            if (auto dias = c.valor<int64_t>("SELECT dias FROM prazos_pagamento WHERE codigo = ?", *prazo))
                return *dias;
    return cab.tipo.validade_dias;
}

// The document row, written whole by one insert.
int64_t inserir_documento(Conexao& c, const CabecalhoEmissao& cab, const EmitirIn& in,
                          const TotaisDocumento& t, const DocumentoNumerado& n, const std::string& serie,
                          std::optional<int64_t> caixa_sessao_id, const std::optional<ContextoPedido>& ctx) {
    const std::string vencimento = texto_aparado_opcional(in.data_vencimento)
                                       ? *in.data_vencimento
                                       : data_vencimento_prazo(cab.data_emissao, dias_ate_vencer(c, cab, in));
    std::optional<std::string> transporte;
    if (in.transporte && in.transporte->is_object()) transporte = in.transporte->dump();
    std::optional<int64_t> total_moeda;
    if (cab.moeda != "AOA") total_moeda = arredondar(static_cast<double>(t.total) / cab.cambio);

    auto st = c.preparar(
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "data_vencimento, entidade_id, entidade_nome, entidade_nif, entidade_endereco, entidade_localidade, "
        "utilizador_id, posto_id, armazem_id, armazem_destino_id, doc_origem_id, total_bruto, "
        "total_desconto, "
        "total_liquido, total_iva, total_retencao, total, valor_entregue, troco, valor_pendente, hash, "
        "hash_controlo, caixa_sessao_id, observacoes, autorizado_por, doc_externo, motivo, referencia, "
        "prazo, "
        "transporte, moeda, cambio, total_moeda, origem, doc_manual, credito_disponivel, vendedor_id, "
        "endereco_entrega, hash_versao, cupao, api_chave_id, entidade_estado) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?)");
    st.ligar_todos(
        cab.tipo.codigo, serie, n.numero, n.numero_doc, cab.data_emissao, cab.data_hora, vencimento,
        cab.entidade_id, cab.entidade_nome, cab.entidade_nif, cab.entidade_endereco, cab.entidade_localidade,
        cab.utilizador_id, cab.posto.id, cab.armazem_id, cab.armazem_destino_id, in.doc_origem_id,
        t.linhas.total_bruto, t.linhas.total_desconto, t.linhas.total_liquido, t.linhas.total_iva,
        t.total_retencao, t.total, t.valor_entregue, t.troco, t.valor_pendente, n.hash, n.hash_controlo,
        caixa_sessao_id, texto_ou_nulo(in.observacoes), t.autorizado_por, cab.doc_externo, cab.motivo,
        texto_ou_nulo(in.referencia), texto_ou_nulo(in.prazo), transporte, cab.moeda, cab.cambio, total_moeda,
        cab.manual ? "M" : "P", cab.manual ? std::optional<std::string>(cab.manual->numero) : std::nullopt,
        cab.adiantamento() ? t.total : int64_t{0}, cab.vendedor_id, texto_ou_nulo(in.endereco_entrega),
        n.hash_versao, cab.cupao ? std::optional<std::string>(cab.cupao->codigo) : std::nullopt,
        ctx ? ctx->api_chave_id : std::nullopt, registo_do_estado(cab, t) ? 1 : 0);
    st.executar();
    return c.ultimo_id();
}

int64_t inserir_linha(Conexao& c, int64_t documento_id, int numero, const LinhaCalculada& l) {
    c.executar(
        "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, quantidade, "
        "unidade, preco_unitario, desconto_pct, valor_desconto, taxa_iva_id, taxa_iva_pct, motivo_isencao, "
        "valor_liquido, valor_iva, total, custo, pvp_unitario) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, "
        "?, ?, ?, ?)",
        documento_id, numero, l.artigo_id, l.referencia, l.descricao, l.quantidade, l.unidade,
        l.preco_unitario, l.desconto_pct, l.valor_desconto, l.taxa_iva_id, l.taxa_iva_pct, l.motivo_isencao,
        l.valor_liquido, l.valor_iva, l.total, l.custo, l.pvp_unitario);
    return c.ultimo_id();
}

}  // namespace

EscopoIdempotencia::EscopoIdempotencia(std::optional<std::string> valor, std::string impressao)
    : anterior_(std::move(idempotencia_atual)), impressao_anterior_(std::move(impressao_atual)) {
    idempotencia_atual = std::move(valor);
    impressao_atual = std::move(impressao);
}

EscopoIdempotencia::~EscopoIdempotencia() {
    idempotencia_atual = std::move(anterior_);
    impressao_atual = std::move(impressao_anterior_);
}

std::string data_vencimento_prazo(std::string_view data, int64_t dias) {
    if (dias <= 0 || !data_iso_valida(data)) return std::string(data);
    int a = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(std::string(data).c_str(), "%d-%u-%u", &a, &m, &d) != 3) return std::string(data);
    const std::chrono::sys_days dia = std::chrono::sys_days(std::chrono::year_month_day{
                                          std::chrono::year(a), std::chrono::month(m), std::chrono::day(d)}) +
                                      std::chrono::days(dias);
    return data_iso(std::chrono::year_month_day(dia));
}

namespace {

// The emission proper, under the documents' lock and in one write transaction; the new document's id in
// `criado`.
json emitir_sob_bloqueio(Estado& e, const EmitirIn& in, const PassoEmissao& passo, int64_t utilizador_id,
                         PinVerificado* pin, int64_t& criado) {
    int64_t id = 0;
    DocumentoNovo novo;
    {
        // The key is loaded before any lock is taken: on a new installation (or a copy whose key cannot be
        // read here) the first load makes one, a prime search, with no lock held, and stores it with its
        // first write, which opens the call's transaction. Another emission making one at the same time finds
        // it stored and signs with it (carregar_chave_assinatura reads the key again inside its transaction).
        carregar_chave_assinatura(*e.pool);
        abrir_escrita(*e.pool);  // the database's write lock first, then the documents'
        std::lock_guard<std::mutex> bloqueio(e.bloqueio_documentos);
        const std::optional<ContextoPedido> ctx = contexto_pedido();
        // Taken once: an issue made from within this one never records the request's value again.
        const std::optional<std::string> idempotencia = std::exchange(idempotencia_atual, std::nullopt);
        const std::string impressao = std::exchange(impressao_atual, std::string());
        const Posto posto = posto_atual(e);
        // The key that signs and its version are read again inside the transaction, as one state of the
        // database: another program on this data folder may replace the key until the write lock is taken,
        // and the document must carry the version of the key that signs it. A key gone in between (being
        // replaced) is loaded once more, now under the locks.
        std::optional<Transacao> transacao;
        std::optional<ChaveEVersao> assinatura;
        for (int tentativa = 0; tentativa < 2 && !assinatura; ++tentativa) {
            transacao.reset();
            if (tentativa > 0) carregar_chave_assinatura(*e.pool);
            transacao.emplace(iniciar_transacao(*e.pool));
            assinatura = chave_e_versao(transacao->conexao());
        }
        if (!assinatura)
            throw erro_msg("A chave de assinatura está a ser substituída. Tente emitir de novo.");
        const ChaveRsa& chave = assinatura->chave;
        Transacao& tx = *transacao;
        Conexao& c = tx.conexao();
        CabecalhoEmissao cab = verificar_cabecalho(c, e, in, utilizador_id, posto, assinatura->versao);
        cab.pin_verificado = pin;
        const LinhasDocumento linhas = calcular_linhas(c, e, cab, in);
        const TotaisDocumento t = calcular_totais(c, e, cab, in, linhas);

        const std::string serie = escolher_serie(c, cab, in.serie);
        const DocumentoNumerado n = numerar_e_assinar(
            c, {cab.tipo, serie, cab.data_emissao, cab.data_hora, t.total, chave, cab.versao_chave});
        const std::optional<int64_t> caixa = sessao_de_caixa(c, cab, ctx);
        id = inserir_documento(c, cab, in, t, n, serie, caixa, ctx);
        // An API request with an "Idempotency-Key" records it with this document, in this transaction: a
        // second request with the same value clashes on the key, and its document (number included) is
        // rolled back.
        if (ctx && ctx->api_chave_id && idempotencia)
            c.executar(
                "INSERT INTO api_idempotencia (chave_id, idem, documento_id, corpo_sha256) VALUES (?, ?, ?, "
                "?)",
                *ctx->api_chave_id, *idempotencia, id,
                impressao.empty() ? std::nullopt : std::optional<std::string>(impressao));

        const DocumentoGravado d{id, n.numero_doc, caixa};
        efeitos_do_documento(c, cab, t, d);
        int numero = 0;
        for (const LinhaCalculada& l : linhas.linhas) {
            const int64_t linha_id = inserir_linha(c, id, ++numero, l);
            efeitos_da_linha(c, cab, l, linha_id, d);
        }
        efeitos_finais(c, cab, linhas, t, d);
        if (passo) {
            passo(c, id);
        } else {
            novo.liquidacoes =
                !t.liquidacoes.documentos.empty() || (cab.documento_origem && cab.tipo.credito);
            novo.retencoes = !t.retencoes.empty();
            novo.custos = !linhas.custos.empty();
            novo.pontos = cab.entidade_identificada() || (cab.tipo.credito && cab.entidade_id);
        }
        tx.confirmar();
    }
    criado = id;
    return documento_emitido(e, id, novo);
}

json emitir(Estado& e, const EmitirIn& in, const PassoEmissao& passo, int64_t& criado) {
    const int64_t utilizador_id = permissao_tipo_documento(e, in.tipo);
    // A supervisor's PIN is verified here, before the lock (an Argon2 verification for each user holding a
    // PIN): inside the transaction the checks that need it only compare what was found.
    std::optional<PinVerificado> pin = verificar_pin_antes(e, in.autorizacao_pin);
    try {
        return emitir_sob_bloqueio(e, in, passo, utilizador_id, pin ? &*pin : nullptr, criado);
    } catch (...) {
        // A wrong PIN's access-log rows, now that the transaction that held the write lock has ended.
        if (pin) registar_falha_pin(e, *pin);
        throw;
    }
}

}  // namespace

json documentos_emitir(Estado& e, const EmitirIn& in) {
    int64_t id = 0;
    json r = emitir(e, in, PassoEmissao{}, id);
    // The reply is the document just made, as "documentos.obter" reads it: the record of a station's
    // request to emit it keeps the document's id rather than the reply.
    resposta_e_documento(*e.pool, id);
    return r;
}

json documentos_emitir_com_passo(Estado& e, const EmitirIn& in, const PassoEmissao& passo) {
    int64_t id = 0;
    return emitir(e, in, passo, id);
}

}  // namespace vormali
