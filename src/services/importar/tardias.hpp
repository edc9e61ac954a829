// The later stages of the import: employees and their payroll lookup tables, family and holidays; the payroll
// history (runs, payslips, fees, pending changes and advances); stock batches; the car workshop (vehicles,
// service orders); treasury (cost centres, accounts, cash-flow movements, closed cash sessions, currencies,
// payment terms). Each works inside the run's one write transaction and finds what an earlier import wrote by
// its origin mark or natural key.
//
// Thread-safety: a stage belongs to the one run that calls it; the helpers are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "services/importar/importacao.hpp"

namespace vormali {

// The three payroll lookup tables the employee stage fills; no other table name is ever put into SQL.
enum class TabelaRh { Departamentos, Funcoes, Categorias };

void importar_funcionarios(ContextoEtapa& c);
// Source id -> id of the rows of one lookup table, each found by description (ASCII case ignored) or added.
std::unordered_map<int64_t, int64_t> importar_tabela_rh(Transacao& tx, TabelaRh tabela,
                                                        const std::vector<LinhaOrigem>& linhas);
int64_t id_por_descricao(Transacao& tx, TabelaRh tabela, const std::string& descricao);

void importar_salarios(ContextoEtapa& c);
// 1..12 from a number or the beginning of a Portuguese month name ("jan" .. "dez"); none otherwise.
std::optional<int> mes_origem(const LinhaOrigem& linha, NomesColuna nomes);
std::optional<int64_t> funcionario_por_origem(Transacao& tx, const LinhaOrigem& linha, NomesColuna nomes);

void importar_lotes(ContextoEtapa& c);
void importar_oficina(ContextoEtapa& c);
std::optional<int64_t> artigo_por_origem(Transacao& tx, const MapasImportacao& mapas,
                                         const LinhaOrigem& linha);
std::optional<int64_t> cliente_por_origem(Transacao& tx, const MapasImportacao& mapas,
                                          const std::optional<std::string>& id);

void importar_tesouraria(ContextoEtapa& c);
// Finds the account by its mark, else takes over an unmarked account of the same description, else creates
// it.
int64_t conta_por_origem(Transacao& tx, const std::string& marca, const std::string& descricao,
                         const std::string& tipo, const std::optional<std::string>& banco,
                         const std::optional<std::string>& agencia, const std::optional<std::string>& numero,
                         const std::optional<std::string>& iban);
// ("ENTRADA" or "SAIDA", amount in cêntimos above 0) of a cash-flow row, or none.
std::optional<std::pair<std::string, int64_t>> tipo_valor_movimento(const LinhaOrigem& linha);

// Verification lines 7 and 8.
std::optional<json> conferir_tesouraria(Transacao& tx, const Opcoes& o, const MapasImportacao& m,
                                        const ConjuntosLidos& cj);
std::optional<json> conferir_funcionarios(Transacao& tx, const Opcoes& o, const MapasImportacao& m,
                                          const ConjuntosLidos& cj);

}  // namespace vormali
