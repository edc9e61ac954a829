// The header record of a document being issued: what the header checks (verificacoes.hpp) establish on the
// emission's write transaction and what the line calculation (calculo_linhas.hpp) and the money side
// (totais.hpp) read from it. Also the checked sums of cêntimos that the emission uses throughout: an amount
// that would leave the 64-bit range refuses the document instead of wrapping or being silently capped.
//
// Thread-safety: plain records and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/estado.hpp"
#include "services/documentos/creditaveis.hpp"
#include "services/documentos/registos.hpp"
#include "services/documentos/tipos.hpp"

namespace vormali {

struct PinVerificado;

// The document that the one being issued derives from (converts, credits or corrects).
struct DocumentoOrigem {
    int64_t id = 0;
    std::string tipo_codigo;
    std::string classe;
    std::string grupo;
    bool credito = false;
    int64_t entidade_id = 1;  // a document without entity belongs to the final consumer
    int64_t valor_pendente = 0;
    int64_t total = 0;
    bool pago_no_acto = false;
    std::optional<int64_t> armazem_id;
    bool entidade_estado = false;  // issued to a State body (its `entidade_estado`)
};

// A coupon accepted for the sale: code in upper case, "PCT" or "VALOR", and its value.
struct CupaoEmissao {
    std::string codigo;
    std::string tipo;
    double valor = 0;
};

struct CabecalhoEmissao {
    int64_t utilizador_id = 0;
    std::optional<int64_t> loja;  // the caller's store; none = every store
    Posto posto;
    TipoDocumento tipo;
    std::string versao_chave;  // the signing key's version, read with the key before the transaction
    std::string data_hora;     // "%Y-%m-%dT%H:%M:%S", the moment of issue
    std::string hoje;          // "%Y-%m-%d"
    std::string data_emissao;  // the manual date, else hoje
    int64_t armazem_id = 1;
    std::optional<int64_t> armazem_destino_id;
    std::optional<ManualIn> manual;  // trimmed
    std::optional<int64_t> vendedor_id;
    std::string moeda = "AOA";
    double cambio = 1;
    std::optional<int64_t> entidade_id;
    std::string entidade_nome;
    std::string entidade_nif;
    std::optional<std::string> entidade_endereco;
    std::optional<std::string> entidade_localidade;
    bool entidade_estado = false;  // the entity is a State body now (see registo_do_estado, emitir.cpp)
    int64_t nivel_preco = 1;
    double desconto = 0;  // the customer's usual discount percentage
    std::optional<std::string> motivo;
    std::optional<std::string> doc_externo;
    std::optional<std::string> doc_externo_hash;
    std::optional<std::string> doc_externo_data;
    std::optional<std::string> deducao_tipo;
    std::optional<DocumentoOrigem> documento_origem;
    std::optional<Creditavel> creditaveis;  // credit types only
    bool venda_nova = false;
    std::optional<CupaoEmissao> cupao;
    double desconto_global_pct = 0;
    int64_t desconto_global_valor = 0;
    // The supervisor PIN given with the document, verified before the documents' lock (emitir.cpp); none
    // when there is none or the caller did not verify it ahead.
    PinVerificado* pin_verificado = nullptr;

    // A receipt settles other documents (class RECIBO or PAGAMENTO); an advance is of class ADIANTAMENTO.
    bool recibo() const { return tipo.classe == "RECIBO" || tipo.classe == "PAGAMENTO"; }
    bool adiantamento() const { return tipo.classe == "ADIANTAMENTO"; }
    // An identified entity: present and not the final consumer.
    bool entidade_identificada() const { return entidade_id && *entidade_id != 1; }
};

// a + b and a − b of cêntimos; Erro Msg "Valor fora dos limites de um documento." when the result does not
// fit 64 bits.
int64_t somar_centimos(int64_t a, int64_t b);
int64_t subtrair_centimos(int64_t a, int64_t b);

// The most a document takes, in amounts (1 000 000 000 000,00 Kz, in cêntimos) and in the quantity of a line
// (a thousand million units): far beyond any shop's sale, and well inside what the screens, the receipts and
// the tax files write exactly. Beyond them a figure is a slip (a barcode read into an amount field), never a
// sale, and a signed document must not carry it.
inline constexpr int64_t kValorMaximoDocumento = 100'000'000'000'000;
inline constexpr double kQuantidadeMaximaLinha = 1'000'000'000;

// Erro Msg `o_que` + " (<valor>) excede o máximo admitido num documento (1000000000000.00)." when the amount,
// either way from zero, is beyond kValorMaximoDocumento.
void exigir_valor_admitido(int64_t centimos, const std::string& o_que);

}  // namespace vormali
