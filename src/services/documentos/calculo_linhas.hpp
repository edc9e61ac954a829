// The lines of a document being issued: each input line priced (catalogue, price level, origin line, input
// price, with or without VAT in the price), discounted (promotion, line and global percentage) and taxed in
// whole cêntimos; then a global discount amount and the purchase's additional costs spread over the lines,
// and the decision whether a supervisor must authorise the prices and discounts the user may not give alone.
//
// One rounding rule for every amount: arredondar (half away from zero), once per step, with the operands in
// the order written below and the division last, so R(14.5 × 100 ÷ 100) is 15 while R(100 × 0.145) is 14.
// VAT is computed and rounded per line; the document's VAT is the sum of its lines'.
//
// calcular_linha, repartir_desconto_global, repartir_custos and decidir_autorizacao are pure: article data,
// header values and the input in, the result out. calcular_linhas reads the articles, promotions and setting
// on the emission's write transaction and calls them in order.
//
// Thread-safety: pure functions, and readers of the connection they are given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/documentos/emissao.hpp"

namespace vormali {

class Conexao;
struct Estado;

// One component of a kit and how much of it one kit holds.
struct ComponenteKit {
    int64_t componente_id = 0;
    double quantidade = 0;
    bool permite_negativo = false;
    bool controla_stock = false;
};

// What a line needs of its article (with its VAT rate and unit).
struct ArtigoLinha {
    int64_t id = 0;
    std::string referencia;
    std::string descricao;
    std::string tipo = "P";  // "P" product, "S" service
    std::optional<int64_t> familia_id;
    int64_t custo = 0;
    int64_t custo_medio = 0;
    std::array<int64_t, 4> preco{};               // preco1..preco4, without VAT
    std::array<std::optional<int64_t>, 4> pvp{};  // pvp1..pvp4, with VAT
    int64_t niveis_com_iva = 0;                   // bit i: level i + 1 was written with VAT
    bool composto = false;
    bool controla_stock = false;
    bool permite_negativo = false;
    bool controla_lote = false;
    std::optional<std::string> motivo_isencao;
    double promo_desconto = 0;
    std::optional<std::string> promo_inicio;
    std::optional<std::string> promo_fim;
    int64_t taxa_iva_id = 0;
    double taxa_iva_pct = 0;
    std::optional<std::string> unidade;
    std::vector<ComponenteKit> componentes;  // filled only for a kit
};

struct LinhaCalculada {
    int64_t artigo_id = 0;
    std::string referencia;
    std::string descricao;
    double quantidade = 0;
    std::optional<std::string> unidade;
    int64_t preco_unitario = 0;           // without VAT
    std::optional<int64_t> pvp_unitario;  // with VAT, only when the line starts from the price with VAT
    double desconto_pct = 0;              // effective: line and global percentage combined
    int64_t valor_desconto = 0;           // without VAT
    std::optional<int64_t> taxa_iva_id;   // none for stock documents
    double taxa_iva_pct = 0;
    std::optional<std::string> motivo_isencao;
    int64_t valor_liquido = 0;
    int64_t valor_iva = 0;
    int64_t total = 0;
    int64_t custo = 0;            // the article's average cost at the time of issue
    int64_t custo_adicional = 0;  // share of the purchase's additional costs
    std::optional<std::string> lote;
    std::optional<std::string> validade;
    std::vector<ComponenteKit> componentes;
    bool movimenta_stock = false;
    bool permite_negativo = false;
    bool controla_lote = false;
};

// The flags of the whole document that the supervisor decision reads.
struct MarcasLinhas {
    bool preco_alterado = false;  // some line's price differs from the catalogue
    bool desconto_acima = false;  // some discount needs "pos.desconto"
};

// The header values a line is priced with.
struct ContextoLinhas {
    std::string grupo;   // VENDAS, COMPRAS or STOCK
    std::string classe;  // the type's class
    int64_t stock = 0;   // the type's stock effect (3: inventory)
    std::string data_emissao;
    int64_t nivel_preco = 1;
    double desconto_entidade = 0;
    std::string moeda = "AOA";
    double cambio = 1;
    bool precos_com_iva = false;              // the shop's sale prices include VAT (false for other groups)
    const Creditavel* creditaveis = nullptr;  // present when crediting
    double desconto_global_pct = 0;
};

// The checks of an input line made before its article is read: a quantity above 0 (0 allowed on an
// inventory, stock 3), else "As quantidades têm de ser positivas."; an article, else "Linha sem artigo.".
void verificar_linha(const LinhaIn& in, int64_t stock);

// One line priced and taxed. It starts from the price with VAT (and carries `pvp_unitario`) in a shop whose
// sale prices include VAT, and in one whose prices do not for a sale line whose price was given with VAT:
// the input `pvp_unitario` without a `preco_unitario`, the credited line's own price with VAT, or the
// article's level written with VAT (`niveis_com_iva`) whose stored pair still holds. `promocao_motor` is the
// promotion engine's percentage for this line (none when there is none or the document is not a new sale).
// A credit line without a price of its own takes the origin's price of the article (the average of its
// lines when they differ), and without a discount of its own the discount the customer had on the units
// still to credit; creditar_ao_valor_pago then makes its amounts exact.
// Raises marcas' flags, never lowers them. Throws Erro Msg when crediting an article the origin does not
// hold.
LinhaCalculada calcular_linha(const ArtigoLinha& artigo, const ContextoLinhas& ctx, const LinhaIn& in,
                              std::optional<double> promocao_motor, MarcasLinhas& marcas);

// The credit lines that name neither a price nor a discount (`entrada`, the input lines in the same order)
// take back their units at what the customer paid for them: per article, the share of the value, VAT and
// discount still to credit (less what this note's other lines of the article take) in proportion to the
// quantity, rounded on the running quantity, so that the line that takes the last units takes exactly the
// value left, to the cêntimo. The note's own global percentage then takes its part, as on any line. Lines of
// articles the origin does not hold are left alone (they were refused when priced).
void creditar_ao_valor_pago(std::vector<LinhaCalculada>& linhas, const std::vector<LinhaIn>& entrada,
                            const Creditavel& cr, double desconto_global_pct);

// Spreads the global discount amount `valor` (>= 1) over the lines in proportion to their totals (with VAT
// in the price) or net amounts (without), the last line taking what is left, and recomputes each line's VAT,
// total and effective percentage. Throws Erro Msg "O desconto global não pode ser superior ao total." when
// the lines are worth less than `valor`. Nothing happens without lines.
void repartir_desconto_global(std::vector<LinhaCalculada>& linhas, int64_t valor, bool precos_com_iva);

// One additional cost of a purchase, kept for storage.
struct CustoAdicional {
    std::string tipo;
    std::optional<std::string> descricao;  // trimmed, none when empty
    int64_t valor = 0;
};

// The costs worth more than 0, spread over the lines' `custo_adicional` in proportion to their net amounts
// (the last line takes what is left). Throws Erro Msg "Os custos adicionais só se aplicam a documentos de
// compra." when some remain on a document whose group is not "COMPRAS".
std::vector<CustoAdicional> repartir_custos(std::vector<LinhaCalculada>& linhas,
                                            const std::vector<CustoIn>& custos, std::string_view grupo);

// What the prices and discounts of a sale need: the codes the user must hold ("pos.alterar_preco",
// "pos.desconto"), the largest effective discount of the lines, and whether the session alone may give them.
struct PedidoAutorizacao {
    std::vector<std::string> codigos;  // empty: nothing to authorise
    double maior = 0;
    bool sessao_basta = true;
    // The refusal when no PIN was sent and the session is not enough.
    std::string mensagem_sem_pin;
};
PedidoAutorizacao decidir_autorizacao(const Sessao& sessao, const MarcasLinhas& marcas,
                                      const std::vector<LinhaCalculada>& linhas);

// A supervisor's authorisation during an emission: over the PIN verified before the documents' lock
// (cab.pin_verificado) when there is one, else through autorizar_supervisor. The authoriser's id, or none for
// a PIN that matches no active user; the errors of the check as they are.
std::optional<int64_t> autorizar_pin_da_emissao(Estado& e, const CabecalhoEmissao& cab, const Sessao& sessao,
                                                const std::string& pin,
                                                const std::vector<std::string>& codigos, double desconto);

// The supervisor authorisation of a sale's prices and discounts, only for group VENDAS, class TRANSPORTE,
// PROFORMA or VENDA and no origin document: none when the session is enough; otherwise the PIN goes through
// autorizar_supervisor (its errors as they are; "PIN de autorização inválido." for no user) and the
// supervisor's id is returned. Without a PIN, the refusal of decidir_autorizacao.
// The caller's session is read only when something needs authorising.
std::optional<int64_t> autorizar_linhas(Estado& e, const CabecalhoEmissao& cab, const MarcasLinhas& marcas,
                                        const std::vector<LinhaCalculada>& linhas,
                                        const std::optional<std::string>& pin);

// The lines of the document, ready for the totals.
struct LinhasDocumento {
    std::vector<LinhaCalculada> linhas;
    std::vector<CustoAdicional> custos;
    bool precos_com_iva = false;
    MarcasLinhas marcas;
    std::optional<int64_t> autorizado_por;
};

// The article of a line with its VAT rate, unit and (for a kit) components. Throws Erro Msg "Artigo <id> não
// encontrado." (also when its VAT rate row is missing), Erro Db.
ArtigoLinha ler_artigo_linha(Conexao& c, int64_t artigo_id);

// True only when the setting "vendas.precos_com_iva" holds exactly "1". Throws Erro Db.
bool precos_com_iva(Conexao& c);

// Every line of `in` in order, then the global amount, the costs and the supervisor decision, on the
// emission's transaction `c`. Throws the first failure.
LinhasDocumento calcular_linhas(Conexao& c, Estado& e, const CabecalhoEmissao& cab, const EmitirIn& in);

}  // namespace vormali
