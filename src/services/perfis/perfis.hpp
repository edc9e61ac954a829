// Access profiles: the named bundles of an access level and a permission list that users are given through
// their `perfil`. Three come with every installation ("ADMIN", "GESTOR", "CAIXA"; `sistema` = 1, never
// deleted, only their lists change); a company adds its own. Methods "perfis.listar", "perfis.guardar" and
// "perfis.eliminar", all under "sistema.utilizadores". What a profile grants at sign-in is resolved by
// `carregar_permissoes` (core/permissoes.hpp). Thread-safe: no state of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct PerfilIn {
    std::optional<std::string> codigo;  // absent, null or blank: a new profile
    std::string descricao;
    int64_t nivel = 1;
    std::optional<std::vector<std::string>> permissoes;
    static constexpr std::string_view nome_registo = "PerfilIn";
    static constexpr auto campos() {
        return std::tuple{campo("codigo", &PerfilIn::codigo), campo("descricao", &PerfilIn::descricao),
                          campo("nivel", &PerfilIn::nivel), campo("permissoes", &PerfilIn::permissoes)};
    }
};

struct CodigoIn {
    std::string codigo;
    static constexpr std::string_view nome_registo = "CodigoIn";
    static constexpr auto campos() { return std::tuple{campo("codigo", &CodigoIn::codigo)}; }
};

// The first element that is not one of the 50 permission codes (exact comparison), or none.
std::optional<std::string> permissao_desconhecida(const std::vector<std::string>& lista);

// The code-making replacement of a new profile's (already upper-cased) description: the accented capitals of
// Portuguese to their plain letter, A-Z and 0-9 kept, every other character to "_".
std::string codigo_de_texto(std::string_view texto);

// "perfis.listar": every profile, system profiles first, then by level (highest first) and name, each
// {codigo, descricao, nivel, sistema, personalizado, permissoes (effective), utilizadores}.
json perfis_listar(Estado& e);
// "perfis.guardar": changes a profile (a system profile only its list) or creates one with a code made from
// its description; {"codigo"}.
json perfis_guardar(Estado& e, const PerfilIn& in);
// "perfis.eliminar": deletes a profile that is neither a system one nor in use; null.
json perfis_eliminar(Estado& e, const CodigoIn& in);

}  // namespace vormali
