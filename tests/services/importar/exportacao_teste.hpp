// Test support of the import: small export files written by the tests themselves, plain or gzip.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace vormali::teste {

// One gzip member holding the bytes.
std::string gzip(std::string_view dados);

// A complete export whose gzip form passes 64 KiB (one table "tbArtigos" of 3000 records of random text).
std::string exportacao_grande();

// Builds the lines of an export file.
class Exportacao {
  public:
    // The header line with "formato" "sardup-exportacao" and the given origem.
    explicit Exportacao(std::string_view origem = "SRV/BD");
    // A table: its start line, one line per record, its end line (with the exporter's error when not empty).
    Exportacao& tabela(std::string_view nome, const std::vector<std::string>& colunas,
                       const std::vector<json>& registos = {}, std::string_view erro = {});
    // Any line as written.
    Exportacao& linha(std::string_view texto);
    Exportacao& concluido();
    std::string texto() const { return texto_; }

  private:
    std::string texto_;
};

}  // namespace vormali::teste
