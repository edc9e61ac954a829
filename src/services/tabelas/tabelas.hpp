// The lookup tables the business keeps by hand (families, subfamilies, units, VAT rates, warehouses and
// currencies; the exemption reasons change only with the schema) and "tabelas", the one reply that fills the
// front end's selection lists: those tables, the payment modes, document types and stations, the current
// station, the prices-with-VAT setting, the loyalty settings, the business sector and the management mode.
//
// "tabela.guardar" reaches its table only through a fixed list of names; no SQL text is built from input.
//
// Thread-safe: every body runs on pooled connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/entrada.hpp"

namespace vormali {

struct Estado;

// Input of "tabela.guardar".
struct TabelaIn {
    std::string tabela;         // "familias", "subfamilias", "unidades", "armazens" or "taxas"
    std::optional<int64_t> id;  // none: create
    std::string descricao;
    std::optional<std::string> abreviatura;
    std::optional<int64_t> familia_id;
    std::optional<double> percentagem;
    std::optional<std::string> codigo;
    static constexpr std::string_view nome_registo = "TabelaIn";
    static constexpr auto campos() {
        return std::tuple{
            campo("tabela", &TabelaIn::tabela),         campo("id", &TabelaIn::id),
            campo("descricao", &TabelaIn::descricao),   campo("abreviatura", &TabelaIn::abreviatura),
            campo("familia_id", &TabelaIn::familia_id), campo("percentagem", &TabelaIn::percentagem),
            campo("codigo", &TabelaIn::codigo)};
    }
};

// Input of "moedas.guardar".
struct MoedaIn {
    std::string codigo;
    std::string descricao;
    std::string simbolo;
    double cambio = 0;
    std::optional<bool> ativo;  // none: true
    std::optional<bool> pos;    // none: a new currency 0, an existing one keeps its value
    static constexpr std::string_view nome_registo = "MoedaIn";
    static constexpr auto campos() {
        return std::tuple{campo("codigo", &MoedaIn::codigo),   campo("descricao", &MoedaIn::descricao),
                          campo("simbolo", &MoedaIn::simbolo), campo("cambio", &MoedaIn::cambio),
                          campo("ativo", &MoedaIn::ativo),     campo("pos", &MoedaIn::pos)};
    }
};

// "tabelas" (any session): the object of lists and settings described above.
json tabelas(Estado& e);
// "tabela.guardar" (permission "sistema.tabelas"): creates or renames a row; {"id"}. A VAT rate is only
// created, with a SAF-T code (NOR, INT, RED, ISE or OUT) and a percentage from 0 to less than 100.
json tabela_guardar(Estado& e, const TabelaIn& in);
// "moedas.listar" (any session): every currency, "AOA" first, then by code.
json moedas_listar(Estado& e);
// "moedas.guardar" (permission "compras.fatura"): creates or changes a currency; {"codigo"}.
json moedas_guardar(Estado& e, const MoedaIn& in);

}  // namespace vormali
