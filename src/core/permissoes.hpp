// Permission codes: the catalogue of 50 codes, the default list of each profile, the effective list of a user
// (built at sign-in) and the two checks every command body begins with. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/estado.hpp"

namespace vormali {

struct CodigoPermissao {
    const char* codigo;
    const char* grupo;
    const char* rotulo;
    bool gestor;  // in the default list of "GESTOR"
    bool outros;  // in the default list of every other profile but "ADMIN"
};

// The 50 codes in their fixed order.
const std::vector<CodigoPermissao>& catalogo_permissoes();
bool permissao_no_catalogo(std::string_view codigo);

// True when an element equals the code byte for byte.
bool tem_permissao(const std::vector<std::string>& lista, std::string_view codigo);
// The caller's session, or Erro NaoAutenticado.
Sessao sessao_atual(Estado& e);
// The caller's session when it holds the code; Erro NaoAutenticado or SemPermissao otherwise.
Sessao exigir_permissao(Estado& e, std::string_view codigo);

// The default list of a profile code (exact comparison).
std::vector<std::string> permissoes_padrao(std::string_view perfil);
// The effective level (1..3) and list of a user of the profile with the given own list (stored JSON text or
// none). Never fails.
std::pair<int, std::vector<std::string>> carregar_permissoes(Pool& pool, std::string_view perfil,
                                                             const std::optional<std::string>& propria);

}  // namespace vormali
