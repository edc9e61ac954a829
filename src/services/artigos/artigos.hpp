// The article record: "artigos.guardar", which creates and edits an article (checks in a fixed order, the
// four price levels without and with VAT, the reference, the uniqueness of the codes, the sector data, the
// article's own promotion, its extra codes and its kit components, all written in one write transaction),
// and the pure rules it is made of, which other parts of the catalogue reuse (the with-VAT price of level 1,
// the price levels, the sector data and the promotion dates).
//
// Thread-safe: the pure functions hold no state; the body runs on pooled connections and one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

// The quantity of an extra code: 1 when the field is absent; a JSON null there is a type error.
struct QuantidadeCodigo {
    double valor = 1;
};

// One component of a kit.
struct ComponenteIn {
    int64_t componente_id = 0;
    double quantidade = 0;
    static constexpr std::string_view nome_registo = "ComponenteIn";
    static constexpr auto campos() {
        return std::tuple{campo("componente_id", &ComponenteIn::componente_id),
                          campo("quantidade", &ComponenteIn::quantidade)};
    }
};

// One extra (pack) code of an article.
struct CodigoExtraIn {
    std::string codigo;
    std::optional<std::string> descricao;
    std::optional<QuantidadeCodigo> quantidade;  // none: 1
    static constexpr std::string_view nome_registo = "CodigoExtraIn";
    static constexpr auto campos() {
        return std::tuple{campo("codigo", &CodigoExtraIn::codigo),
                          campo("descricao", &CodigoExtraIn::descricao),
                          campo("quantidade", &CodigoExtraIn::quantidade)};
    }
};

// Input of "artigos.guardar". The fields up to `composto` are written on every save (an absent one writes its
// default); the fields from `promo_desconto` on, when absent, leave what is stored untouched.
struct ArtigoIn {
    std::optional<int64_t> id;  // none: a new article
    std::optional<std::string> referencia;
    std::optional<std::string> codigo_barras;
    std::string descricao;
    std::optional<std::string> descricao_curta;
    std::optional<std::string> tipo;
    std::optional<int64_t> familia_id;
    std::optional<int64_t> subfamilia_id;
    std::optional<int64_t> unidade_id;
    int64_t taxa_iva_id = 0;
    std::optional<std::string> motivo_isencao;
    std::optional<int64_t> custo;
    int64_t preco1 = 0;
    std::optional<int64_t> preco2;
    std::optional<int64_t> preco3;
    std::optional<int64_t> preco4;
    std::optional<int64_t> pvp1;
    std::optional<int64_t> pvp2;
    std::optional<int64_t> pvp3;
    std::optional<int64_t> pvp4;
    std::optional<double> qtd_minima;
    std::optional<double> qtd_maxima;
    std::optional<bool> controla_stock;
    std::optional<bool> permite_negativo;
    std::optional<bool> ativo;
    std::optional<bool> controla_lote;
    std::optional<int64_t> aviso_validade_dias;
    std::optional<bool> composto;
    std::optional<double> promo_desconto;
    std::optional<std::string> promo_inicio;
    std::optional<std::string> promo_fim;
    std::optional<std::vector<ComponenteIn>> componentes;
    std::optional<json> atributos;
    std::optional<std::string> tipo_inventario;
    std::optional<std::vector<CodigoExtraIn>> codigos;
    std::optional<std::string> codigo_balanca;

    static constexpr std::string_view nome_registo = "ArtigoIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &ArtigoIn::id),
                          campo("referencia", &ArtigoIn::referencia),
                          campo("codigo_barras", &ArtigoIn::codigo_barras),
                          campo("descricao", &ArtigoIn::descricao),
                          campo("descricao_curta", &ArtigoIn::descricao_curta),
                          campo("tipo", &ArtigoIn::tipo),
                          campo("familia_id", &ArtigoIn::familia_id),
                          campo("subfamilia_id", &ArtigoIn::subfamilia_id),
                          campo("unidade_id", &ArtigoIn::unidade_id),
                          campo("taxa_iva_id", &ArtigoIn::taxa_iva_id),
                          campo("motivo_isencao", &ArtigoIn::motivo_isencao),
                          campo("custo", &ArtigoIn::custo),
                          campo("preco1", &ArtigoIn::preco1),
                          campo("preco2", &ArtigoIn::preco2),
                          campo("preco3", &ArtigoIn::preco3),
                          campo("preco4", &ArtigoIn::preco4),
                          campo("pvp1", &ArtigoIn::pvp1),
                          campo("pvp2", &ArtigoIn::pvp2),
                          campo("pvp3", &ArtigoIn::pvp3),
                          campo("pvp4", &ArtigoIn::pvp4),
                          campo("qtd_minima", &ArtigoIn::qtd_minima),
                          campo("qtd_maxima", &ArtigoIn::qtd_maxima),
                          campo("controla_stock", &ArtigoIn::controla_stock),
                          campo("permite_negativo", &ArtigoIn::permite_negativo),
                          campo("ativo", &ArtigoIn::ativo),
                          campo("controla_lote", &ArtigoIn::controla_lote),
                          campo("aviso_validade_dias", &ArtigoIn::aviso_validade_dias),
                          campo("composto", &ArtigoIn::composto),
                          campo("promo_desconto", &ArtigoIn::promo_desconto),
                          campo("promo_inicio", &ArtigoIn::promo_inicio),
                          campo("promo_fim", &ArtigoIn::promo_fim),
                          campo("componentes", &ArtigoIn::componentes),
                          campo("atributos", &ArtigoIn::atributos),
                          campo("tipo_inventario", &ArtigoIn::tipo_inventario),
                          campo("codigos", &ArtigoIn::codigos),
                          campo("codigo_balanca", &ArtigoIn::codigo_balanca)};
    }
};

// One price level as given: the price without VAT and the price with VAT, each optional.
struct NivelPreco {
    std::optional<int64_t> preco;
    std::optional<int64_t> pvp;
};

// The (preco, pvp) pair of each level, in order, at the VAT rate `taxa` (a percentage). A level given with
// VAT keeps that price (0 for a negative one) and derives the price without VAT; otherwise the price without
// VAT (0 unless positive) gives the price with VAT. Rounded half away from zero, saturating. Pure.
std::vector<std::pair<int64_t, int64_t>> calcular_niveis_preco(const std::vector<NivelPreco>& niveis,
                                                               double taxa);

// The level-1 price with VAT of an article: `pvp1` while it is stored and still gives `preco1` back at the
// rate, else `preco1` with the VAT added. Rounded half away from zero. Pure.
int64_t preco1_com_iva(int64_t preco1, std::optional<int64_t> pvp1, double taxa);

// Checks the sector data of an article (a JSON object of at most 40 entries with keys of a-z, 0-9 and "_";
// values text, number or flag): the compact JSON text to store (texts trimmed; null, false and empty texts
// dropped; keys ascending), or none when nothing is left. Throws Erro Msg. Pure.
std::optional<std::string> validar_dados_ramo(const json& valor);

// A promotion date: none for an absent or blank text; else the trimmed text when it is a calendar date
// "%Y-%m-%d". Throws Erro Msg "Data da promoção inválida.". Pure.
std::optional<std::string> validar_data_promocao(const std::optional<std::string>& texto);

// Body of "artigos.guardar": {"id", "referencia"}. Permission "artigos.criar" for a new article,
// "artigos.editar" for an edit. Writes no audit row itself (the method layer records the change). A family,
// subfamily or unit that does not exist is Erro NaoEncontrado, an exemption reason that does not exist
// "Motivo de isenção desconhecido: <código>", a kit component given twice "Cada componente só pode aparecer
// uma vez no kit.".
json artigos_guardar(Estado& e, const ArtigoIn& in);

namespace entrada_detalhe {
template <>
struct Leitor<std::optional<QuantidadeCodigo>> {
    static std::optional<QuantidadeCodigo> ler(const json& v) {
        if (v.is_null()) tipo_invalido(v, "f64");
        return QuantidadeCodigo{ler_f64(v)};
    }
};
}  // namespace entrada_detalhe

}  // namespace vormali
