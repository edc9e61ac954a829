// One member of a setting stored as a JSON object, changed in place (core/config.cpp). Kept apart from
// core/config.hpp so that its few users alone depend on it. Thread-safe: borrows one pooled connection.
#pragma once

#include <string_view>

namespace vormali {

class Pool;

// Sets one member of the stored JSON object to a text with SQLite's json_set, the rest of the stored value
// as it is, so a save of the other members made meanwhile is kept; nothing when the key is absent.
// REQUIRES: `membro` holds no double quote. Throws Erro Db (also when the stored value is not JSON).
void config_guardar_membro(Pool& pool, std::string_view chave, std::string_view membro,
                           std::string_view texto);

}  // namespace vormali
