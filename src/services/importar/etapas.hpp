// The stages of the import run, each a row of the stage table in importacao.cpp: the company record and the
// lookup tables, the catalogue and its stock, customers and suppliers, users, and the stations' series
// prefix with the default series. Each works inside the run's one write transaction on the rows the read
// phase produced, matches what an earlier import wrote by its natural key or origin mark, and fills the maps
// later stages read.
//
// Thread-safety: a stage belongs to the one run that calls it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "services/importar/importacao.hpp"

namespace vormali {

// ---------------------------------------------------------------------------------------------------------
// Company record and lookup tables.

// The company's bank accounts of a company row: for n = 1..3, {"banco", "conta" (null when absent), "iban"
// ("" when absent)} when "Banco_n" has a text. An empty array when none.
json bancos_empresa(const LinhaOrigem& linha);
// "data:image/png;base64,..." or "data:image/jpeg;base64,..." for PNG or JPEG bytes under 1 000 000 bytes;
// none for other content or a larger picture.
std::optional<std::string> logo_data_url(const BytesOrigem& bytes);
// The software certificate number written in a document footer ("... processado por programa válido n.º
// 31/AGT/2019"), in lower case; none when the footer names none.
std::optional<std::string> numero_certificado_texto(std::string_view texto);

void etapa_empresa(ContextoEtapa& c);
void etapa_taxas(ContextoEtapa& c);
void etapa_motivos(ContextoEtapa& c);
void etapa_unidades(ContextoEtapa& c);
void etapa_familias(ContextoEtapa& c);
void etapa_subfamilias(ContextoEtapa& c);
void etapa_armazens(ContextoEtapa& c);

// ---------------------------------------------------------------------------------------------------------
// Catalogue and stock.

void etapa_tipos_inventario(ContextoEtapa& c);
void etapa_artigos(ContextoEtapa& c);
void etapa_stock(ContextoEtapa& c);

// ---------------------------------------------------------------------------------------------------------
// Customers and suppliers, users, the stations' series prefix and the default series.

void etapa_entidades(ContextoEtapa& c);
void etapa_utilizadores(ContextoEtapa& c);
// Runs once every numbered document of the history (documents, receipts, proformas) is written, so that
// what it keeps off the imported numbers meets each type the history holds.
void etapa_prefixo_posto(ContextoEtapa& c);

// The provisional password and the hashes of every source user row with a login, by its place in the set
// (none for a row without a login). Argon2 runs here, in the read phase, never inside the write transaction.
// Throws the hashing's Erro.
std::vector<std::optional<CredenciaisPreparadas>> preparar_credenciais(
    const std::vector<LinhaOrigem>& linhas);

// The login of a source user row, none when it has none.
std::optional<std::string> login_origem(const LinhaOrigem& linha);

// Verification lines of these stages (each none when its condition fails).
std::optional<json> conferir_artigos(Transacao& tx, const Opcoes& o, const MapasImportacao& m,
                                     const ConjuntosLidos& cj);
std::optional<json> conferir_stock(Transacao& tx, const Opcoes& o, const MapasImportacao& m,
                                   const ConjuntosLidos& cj);
std::optional<json> conferir_clientes(Transacao& tx, const Opcoes& o, const MapasImportacao& m,
                                      const ConjuntosLidos& cj);
std::optional<json> conferir_fornecedores(Transacao& tx, const Opcoes& o, const MapasImportacao& m,
                                          const ConjuntosLidos& cj);

// A money amount in cêntimos: × 100 rounded half away from zero (saturated, not-a-number as 0).
int64_t centimos_origem(double valor);

}  // namespace vormali
