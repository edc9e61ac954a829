// Document and payment parameters: the print options shared by all documents (five "1"/"0" settings), the
// print settings of each document type, the account and availability of each payment method, and the table
// of inventory types. `parametros_documento` is also read by the sales documents when they answer a document;
// `codigo_tipo_inventario` by the catalogue and the import. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct TipoInventario {
    const char* codigo;
    const char* rotulo;
};

// The inventory types in their fixed order.
inline constexpr std::array<TipoInventario, 5> kTiposInventario = {{
    {"M", "Mercadorias"},
    {"P", "Matérias-primas, subsidiárias e de consumo"},
    {"A", "Produtos acabados e intermédios"},
    {"S", "Subprodutos, desperdícios e refugos"},
    {"T", "Produtos e trabalhos em curso"},
}};

// The inventory type code of a text (trimmed, upper-cased, compared exactly), or none. Pure.
std::optional<std::string> codigo_tipo_inventario(std::string_view texto);

// The five print options {"assinaturas", "mostrar_bancos", "mostrar_operador", "precos_com_iva",
// "valor_extenso"}, each true exactly when its setting holds "1". Throws Erro Db.
json parametros_documento(Pool& pool);

// Input of "parametros.tipoGuardar". Absent optional fields take their defaults: validade_dias 0,
// repetir_linhas true, formato "A4".
struct TipoDocumentoIn {
    std::string codigo;
    std::string descricao;
    int64_t vias = 0;
    std::optional<int64_t> validade_dias;
    std::optional<bool> repetir_linhas;
    std::optional<std::string> prefixo_extenso;
    std::optional<std::string> texto_rodape;
    std::optional<std::string> formato;
    static constexpr std::string_view nome_registo = "TipoIn";
    static constexpr auto campos() {
        return std::tuple{campo("codigo", &TipoDocumentoIn::codigo),
                          campo("descricao", &TipoDocumentoIn::descricao),
                          campo("vias", &TipoDocumentoIn::vias),
                          campo("validade_dias", &TipoDocumentoIn::validade_dias),
                          campo("repetir_linhas", &TipoDocumentoIn::repetir_linhas),
                          campo("prefixo_extenso", &TipoDocumentoIn::prefixo_extenso),
                          campo("texto_rodape", &TipoDocumentoIn::texto_rodape),
                          campo("formato", &TipoDocumentoIn::formato)};
    }
};

// Input of "parametros.modoGuardar"; `ativo` absent means true.
struct ModoPagamentoIn {
    std::string codigo;
    int64_t conta_id = 0;
    std::optional<bool> ativo;
    static constexpr std::string_view nome_registo = "ModoIn";
    static constexpr auto campos() {
        return std::tuple{campo("codigo", &ModoPagamentoIn::codigo),
                          campo("conta_id", &ModoPagamentoIn::conta_id),
                          campo("ativo", &ModoPagamentoIn::ativo)};
    }
};

// Method bodies; each needs the permission "sistema.parametrizacao".
json parametros_obter(Estado& e);
json parametros_opcoes_guardar(Estado& e, const json& params);
json parametros_tipo_guardar(Estado& e, const TipoDocumentoIn& in);
json parametros_modo_guardar(Estado& e, const ModoPagamentoIn& in);

}  // namespace vormali
