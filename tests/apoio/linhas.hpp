// Test support: rows read as short texts, for comparing a query's or a reply's rows with a list in one line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/json.hpp"

namespace vormali::teste {

// Each row's columns joined with '|', NULL shown as "<NULL>".
std::vector<std::string> linhas_texto(Conexao& c, std::string_view sql);
// The first column of each row, NULL shown as "<NULL>".
std::vector<std::string> textos(Conexao& c, std::string_view sql);
// One member of each object of a JSON array: a string as it is, any other value as its JSON text.
std::vector<std::string> coluna(const json& linhas, std::string_view nome);

}  // namespace vormali::teste
