// The business sector ("ramo de actividade") of the installation: one of thirteen fixed codes kept in the
// setting "empresa.ramo"; an installation that never chose one works as "comercio". The catalogue asks
// `ramo_da_empresa` when it saves an article; the first-run setup stores the chosen sector with
// `definir_ramo`. Thread-safe: every operation works on a borrowed connection or on the caller's transaction.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// The sector codes in their order of comparison.
inline constexpr std::array<const char*, 13> kRamos = {
    "comercio",  "supermercado", "livraria", "farmacia", "moda",    "electronica", "ferragens",
    "autopecas", "restauracao",  "servicos", "beleza",   "oficina", "grossista"};

// True when the text is one of the thirteen codes (byte for byte).
bool ramo_conhecido(std::string_view codigo);

// Stores the sector. Throws Erro Msg "Ramo de actividade desconhecido." (nothing written) or Erro Db.
void definir_ramo(Conexao& c, std::string_view codigo);
void definir_ramo(Pool& pool, std::string_view codigo);

// The stored sector, or "comercio" when there is none or it is not one of the thirteen. Throws Erro Db.
std::string ramo_da_empresa(Conexao& c);
std::string ramo_da_empresa(Pool& pool);

// Input of "ramo.definir".
struct RamoDefinirIn {
    std::string ramo;
    static constexpr std::string_view nome_registo = "DefinirIn";
    static constexpr auto campos() { return std::tuple{campo("ramo", &RamoDefinirIn::ramo)}; }
};

// Method bodies. "ramo.obter" needs a session; "ramo.definir" the permission "sistema.configuracoes" and
// writes its own CONFIG audit row.
json ramo_obter(Estado& e);
json ramo_definir(Estado& e, const RamoDefinirIn& in);

}  // namespace vormali
