// The input records of the document methods: "documentos.emitir" (EmitirIn with its lines, payments,
// settlements, withholdings, costs and manual data), "documentos.listar" (the record "Filtro") and
// "documentos.anular" (the shared AnularIn).
//
// The reader takes every field as it comes: it checks JSON types only (no ranges, lengths, formats or codes,
// nothing trimmed); the bodies judge the values. Lists may be left out (they read as empty) but are never
// null; every other optional field reads null as absent. `tipo` is the only required field of EmitirIn, and
// `transporte` the only one that takes any JSON value. Keys of other names are ignored, so callers inside the
// program (the retainer billing, the integration API) may keep keys of their own in the same object.
//
// Thread-safe: plain records and pure readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

// One document line.
struct LinhaIn {
    std::optional<int64_t> artigo_id;      // the emission refuses a line without it
    std::optional<std::string> descricao;  // none: the article's description
    double quantidade = 0;                 // required
    std::optional<int64_t>
        preco_unitario;  // cêntimos without VAT; none: the article's (or origin line's) price
    std::optional<int64_t> pvp_unitario;  // cêntimos with VAT, when prices include VAT
    std::optional<double> desconto_pct;   // none: the promotion's or the origin line's discount
    std::optional<std::string> lote;
    std::optional<std::string> validade;

    bool operator==(const LinhaIn&) const = default;

    static constexpr std::string_view nome_registo = "LinhaIn";
    static constexpr auto campos() {
        using R = LinhaIn;
        return std::tuple{campo("artigo_id", &R::artigo_id),
                          campo("descricao", &R::descricao),
                          campo("quantidade", &R::quantidade),
                          campo("preco_unitario", &R::preco_unitario),
                          campo("pvp_unitario", &R::pvp_unitario),
                          campo("desconto_pct", &R::desconto_pct),
                          campo("lote", &R::lote),
                          campo("validade", &R::validade)};
    }
};

// One payment handed over with the document: a mode code and kwanza cêntimos, or an amount in the hundredths
// of a foreign currency (then `valor` is not used), and the treasury account the money enters or leaves
// through when the payer chose one (none: the mode's account).
struct PagamentoIn {
    std::string modo;
    int64_t valor = 0;
    std::optional<std::string> moeda;  // none (or "AOA"): kwanza
    std::optional<int64_t> valor_moeda;
    std::optional<int64_t> conta_id;

    bool operator==(const PagamentoIn&) const = default;

    static constexpr std::string_view nome_registo = "PagamentoIn";
    static constexpr auto campos() {
        using R = PagamentoIn;
        return std::tuple{campo("modo", &R::modo), campo("valor", &R::valor), campo("moeda", &R::moeda),
                          campo("valor_moeda", &R::valor_moeda), campo("conta_id", &R::conta_id)};
    }
};

// One document settled by a receipt or a payment to a supplier.
struct LiquidarIn {
    int64_t documento_id = 0;
    int64_t valor = 0;

    bool operator==(const LiquidarIn&) const = default;

    static constexpr std::string_view nome_registo = "LiquidarIn";
    static constexpr auto campos() {
        return std::tuple{campo("documento_id", &LiquidarIn::documento_id),
                          campo("valor", &LiquidarIn::valor)};
    }
};

// One withholding tax.
struct RetencaoIn {
    std::string codigo;
    std::optional<double> percentagem;  // overrides the table's rate
    std::optional<int64_t> valor;       // honoured on receipts and payments only

    bool operator==(const RetencaoIn&) const = default;

    static constexpr std::string_view nome_registo = "RetencaoIn";
    static constexpr auto campos() {
        return std::tuple{campo("codigo", &RetencaoIn::codigo),
                          campo("percentagem", &RetencaoIn::percentagem), campo("valor", &RetencaoIn::valor)};
    }
};

// One additional cost of a purchase.
struct CustoIn {
    std::string tipo;
    std::optional<std::string> descricao;
    int64_t valor = 0;

    bool operator==(const CustoIn&) const = default;

    static constexpr std::string_view nome_registo = "CustoIn";
    static constexpr auto campos() {
        return std::tuple{campo("tipo", &CustoIn::tipo), campo("descricao", &CustoIn::descricao),
                          campo("valor", &CustoIn::valor)};
    }
};

// The paper document that a manual registration recovers.
struct ManualIn {
    std::string numero;
    std::string data;

    bool operator==(const ManualIn&) const = default;

    static constexpr std::string_view nome_registo = "ManualIn";
    static constexpr auto campos() {
        return std::tuple{campo("numero", &ManualIn::numero), campo("data", &ManualIn::data)};
    }
};

// The input of "documentos.emitir", 31 fields in this order (the order of the array form).
struct EmitirIn {
    std::string tipo;
    std::optional<int64_t> entidade_id;
    std::optional<std::string> data_vencimento;
    std::optional<int64_t> armazem_id;
    std::optional<int64_t> armazem_destino_id;
    std::vector<LinhaIn> linhas;
    std::vector<PagamentoIn> pagamentos;
    std::vector<LiquidarIn> liquidar;
    std::vector<RetencaoIn> retencoes;
    std::optional<double> desconto_global_pct;
    std::optional<int64_t> desconto_global_valor;
    std::optional<int64_t> doc_origem_id;
    std::optional<std::string> observacoes;
    std::optional<std::string> autorizacao_pin;
    std::optional<std::string> doc_externo;
    std::optional<std::string> doc_externo_hash;
    std::optional<std::string> doc_externo_data;
    std::optional<std::string> deducao_tipo;
    std::optional<std::string> motivo;
    std::optional<std::string> referencia;
    std::optional<std::string> prazo;
    std::optional<json> transporte;  // any JSON; stored only when it is an object
    std::optional<std::string> moeda;
    std::optional<double> cambio;
    std::vector<CustoIn> custos;
    std::optional<std::string> serie;
    std::optional<ManualIn> manual;
    std::optional<int64_t> valor;
    std::optional<std::string> cupao;
    std::optional<int64_t> vendedor_id;
    std::optional<std::string> endereco_entrega;

    bool operator==(const EmitirIn&) const = default;

    static constexpr std::string_view nome_registo = "EmitirIn";
    static constexpr auto campos() {
        using R = EmitirIn;
        return std::tuple{campo("tipo", &R::tipo),
                          campo("entidade_id", &R::entidade_id),
                          campo("data_vencimento", &R::data_vencimento),
                          campo("armazem_id", &R::armazem_id),
                          campo("armazem_destino_id", &R::armazem_destino_id),
                          campo_padrao("linhas", &R::linhas),
                          campo_padrao("pagamentos", &R::pagamentos),
                          campo_padrao("liquidar", &R::liquidar),
                          campo_padrao("retencoes", &R::retencoes),
                          campo("desconto_global_pct", &R::desconto_global_pct),
                          campo("desconto_global_valor", &R::desconto_global_valor),
                          campo("doc_origem_id", &R::doc_origem_id),
                          campo("observacoes", &R::observacoes),
                          campo("autorizacao_pin", &R::autorizacao_pin),
                          campo("doc_externo", &R::doc_externo),
                          campo("doc_externo_hash", &R::doc_externo_hash),
                          campo("doc_externo_data", &R::doc_externo_data),
                          campo("deducao_tipo", &R::deducao_tipo),
                          campo("motivo", &R::motivo),
                          campo("referencia", &R::referencia),
                          campo("prazo", &R::prazo),
                          campo("transporte", &R::transporte),
                          campo("moeda", &R::moeda),
                          campo("cambio", &R::cambio),
                          campo_padrao("custos", &R::custos),
                          campo("serie", &R::serie),
                          campo("manual", &R::manual),
                          campo("valor", &R::valor),
                          campo("cupao", &R::cupao),
                          campo("vendedor_id", &R::vendedor_id),
                          campo("endereco_entrega", &R::endereco_entrega)};
    }
};

// The input of "documentos.listar" (the record "Filtro"); every field optional.
struct FiltroDocumentos {
    std::optional<std::string> tipo;
    std::optional<std::string> classe;
    std::optional<std::string> grupo;
    std::optional<std::string> de;
    std::optional<std::string> ate;
    std::optional<std::string> q;
    std::optional<int64_t> entidade_id;
    std::optional<std::string> estado;
    std::optional<int64_t> limite;

    bool operator==(const FiltroDocumentos&) const = default;

    static constexpr std::string_view nome_registo = "Filtro";
    static constexpr auto campos() {
        using R = FiltroDocumentos;
        return std::tuple{campo("tipo", &R::tipo),
                          campo("classe", &R::classe),
                          campo("grupo", &R::grupo),
                          campo("de", &R::de),
                          campo("ate", &R::ate),
                          campo("q", &R::q),
                          campo("entidade_id", &R::entidade_id),
                          campo("estado", &R::estado),
                          campo("limite", &R::limite)};
    }
};

// The params of a call read into each method's record; null params read as an empty object. Throw Erro Json
// ("Parâmetros inválidos: " and the reader's description) before any body runs.
EmitirIn ler_documentos_emitir(const json& params);
FiltroDocumentos ler_documentos_listar(const json& params);
AnularIn ler_documentos_anular(const json& params);

// An EmitirIn built in memory by the program (the retainer billing): read by the same rules, except that a
// null value is refused rather than read as an empty object. Throws Erro Json.
EmitirIn ler_documentos_emitir_interno(const json& valor);

}  // namespace vormali
