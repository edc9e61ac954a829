// The read-only reports over sales, stock and suppliers: the sales report grouped one of nineteen ways, the
// yearly synthesis, the rankings, the stock report under eight situations, batch tracing, the supplier
// report, the IRT group C rate, and the home dashboard. Sales figures are composed from the shared
// predicate (services/relatorios/predicado_venda.hpp). Thread-safe: each call borrows its own connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct VendasIn {
    std::string de;
    std::string ate;
    std::string agrupar;
    std::optional<int64_t> entidade_id;
    std::optional<int64_t> posto_id;
    std::optional<int64_t> armazem_id;
    std::optional<std::string> canal;
    static constexpr std::string_view nome_registo = "VendasIn";
    static constexpr auto campos() {
        return std::tuple{campo("de", &VendasIn::de),
                          campo("ate", &VendasIn::ate),
                          campo("agrupar", &VendasIn::agrupar),
                          campo("entidade_id", &VendasIn::entidade_id),
                          campo("posto_id", &VendasIn::posto_id),
                          campo("armazem_id", &VendasIn::armazem_id),
                          campo("canal", &VendasIn::canal)};
    }
};

struct SinteseIn {
    int64_t ano = 0;
    std::optional<int64_t> posto_id;
    std::optional<int64_t> armazem_id;
    std::optional<std::string> canal;
    static constexpr std::string_view nome_registo = "SinteseIn";
    static constexpr auto campos() {
        return std::tuple{campo("ano", &SinteseIn::ano), campo("posto_id", &SinteseIn::posto_id),
                          campo("armazem_id", &SinteseIn::armazem_id), campo("canal", &SinteseIn::canal)};
    }
};

struct TopIn {
    std::optional<std::string> tipo;
    std::optional<std::string> periodo;
    std::optional<std::string> ordem;
    std::optional<int64_t> n;
    static constexpr std::string_view nome_registo = "TopIn";
    static constexpr auto campos() {
        return std::tuple{campo("tipo", &TopIn::tipo), campo("periodo", &TopIn::periodo),
                          campo("ordem", &TopIn::ordem), campo("n", &TopIn::n)};
    }
};

struct StockIn {
    std::optional<int64_t> armazem_id;
    std::string situacao;
    std::optional<int64_t> dias;
    static constexpr std::string_view nome_registo = "StockIn";
    static constexpr auto campos() {
        return std::tuple{campo("armazem_id", &StockIn::armazem_id), campo("situacao", &StockIn::situacao),
                          campo("dias", &StockIn::dias)};
    }
};

struct RastreioIn {
    std::optional<std::string> lote;
    std::optional<int64_t> artigo_id;
    static constexpr std::string_view nome_registo = "RastreioIn";
    static constexpr auto campos() {
        return std::tuple{campo("lote", &RastreioIn::lote), campo("artigo_id", &RastreioIn::artigo_id)};
    }
};

struct FornecedorIn {
    std::string de;
    std::string ate;
    std::optional<int64_t> entidade_id;
    static constexpr std::string_view nome_registo = "FornecedorIn";
    static constexpr auto campos() {
        return std::tuple{campo("de", &FornecedorIn::de), campo("ate", &FornecedorIn::ate),
                          campo("entidade_id", &FornecedorIn::entidade_id)};
    }
};

struct TaxaIn {
    double taxa = 0;
    static constexpr std::string_view nome_registo = "TaxaIn";
    static constexpr auto campos() { return std::tuple{campo("taxa", &TaxaIn::taxa)}; }
};

// The IRT group C rate in percent: the setting "irt.grupo_c_taxa" when it reads as a number from 0 to 100,
// else 6.5. Throws Erro Db.
double taxa_irt_grupo_c(Conexao& c);

json relatorios_vendas(Estado& e, const VendasIn& in);            // "relatorios.ver"
json relatorios_sintese(Estado& e, const SinteseIn& in);          // "relatorios.ver"
json relatorios_top(Estado& e, const TopIn& in);                  // a session
json relatorios_stock(Estado& e, const StockIn& in);              // "relatorios.ver"
json relatorios_rastreio(Estado& e, const RastreioIn& in);        // "relatorios.ver"
json relatorios_fornecedores(Estado& e, const FornecedorIn& in);  // "relatorios.ver"
json relatorios_irt_c(Estado& e);                                 // "relatorios.ver"
json relatorios_irt_c_guardar(Estado& e, const TaxaIn& in);       // "sistema.parametrizacao"
json dashboard(Estado& e);                                        // a session

}  // namespace vormali
