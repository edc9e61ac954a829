// What the SAF-T (AO) files share: the checks of every request, the `Header`, the master-data entries
// (`Customer`, `Product`, `TaxTable`), the file names, and the writing of a file into the exports folder
// through a temporary file that takes the final name only once complete.
//
// Thread-safe: no shared state; the builders read through the pool they are given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace vormali {

struct Estado;
class Conexao;
class EscritorSaft;

// A checked SAF-T request.
struct PedidoSaft {
    json empresa;             // every column of the company row
    std::string nif;          // the company's tax number, letters and digits only
    std::string certificado;  // the software certificate number, "0" when none
    std::string de;
    std::string ate;
};

// A SAF-T file built in memory (the integration API sends the text instead of writing a file).
struct FicheiroSaft {
    std::string nome;  // the file name, without folder
    std::string xml;   // the whole file, UTF-8
    json resumo;       // the builder's counts, "bytes" included
};

// The checks of every request, in order: permission "sistema.saft" (its error unchanged), the period (two
// real dates written "YYYY-MM-DD", `de` not after `ate`; else "Período inválido."; both in one year, since a
// file covers one fiscal year: else "Um ficheiro SAF-T cobre um só ano fiscal: o período não pode passar de
// 2026 para 2027. Exporte até 31/12/2026 e o resto noutro ficheiro."), the company row (Db when missing), the
// certificate number, and a company NIF that follows the rule (else the warning of `aviso_nif_empresa`, which
// says where to correct it).
PedidoSaft saft_validar_pedido(Estado& e, std::string_view de, std::string_view ate);

// "SAFT_AO_" + `infixo` + NIF + "_" + de + "_" + ate + ".xml".
std::string nome_ficheiro_saft(const PedidoSaft& p, std::string_view infixo);

// The first `n` characters (not bytes) of UTF-8 text.
std::string cortar_caracteres(std::string_view texto, size_t n);

// The SQL expression of a document's user for `SourceID`, over a LEFT JOIN of `utilizadores` as `alias` on
// the id column `coluna_id` (both fixed names of the query, never input): the login, or "Utilizador " and the
// stored id when the row is gone or its login empty, so that a document is never left out for its user and
// the element is never empty.
std::string saft_sql_utilizador(std::string_view alias, std::string_view coluna_id);

// The month of a "%Y-%m-%d" date without a leading zero ("3", "11"). Throws Erro Msg naming the document
// when the text holds no month.
std::string periodo_saft(const std::string& data, const std::string& numero_doc);
// One `WithholdingTax` block per withholding row of the document, by id.
void saft_retencoes(EscritorSaft& w, Conexao& c, int64_t documento_id);

// `Header` with the basis letter "F" (invoicing), "E" (State) or "A" (acquisitions).
void saft_cabecalho(EscritorSaft& w, const PedidoSaft& p, std::string_view base);
// `TaxTable` with every row of `taxas_iva` by id, inactive ones included.
void saft_tabela_impostos(EscritorSaft& w, Conexao& c);
// The `Customer` entry of one entity id; nothing when the row is missing.
void saft_cliente(EscritorSaft& w, Conexao& c, int64_t id);
// One `Product` per distinct article on the lines of the period's invoicing documents (when `estado`, only
// documents issued to a customer that was a State body then).
void saft_produtos(EscritorSaft& w, Conexao& c, const PedidoSaft& p, bool estado);

// Writes a file named `nome` into `pasta` (the exports folder, made when missing): `gerar` writes the whole
// text through the writer it is given and returns the summary. The bytes go to a temporary file of the
// folder, renamed over `nome` only when complete; a failure leaves no file. Returns the summary with
// "ficheiro" (the full path) added. A failure to write gives "Não foi possível gravar " + full path + ": " +
// the system's reason in Portuguese; any other error of `gerar` comes out unchanged.
json gravar_ficheiro_saft(const std::filesystem::path& pasta, const std::string& nome,
                          const std::function<json(EscritorSaft&)>& gerar);

// The same build into memory.
FicheiroSaft gerar_em_memoria(const std::string& nome, const std::function<json(EscritorSaft&)>& gerar);

}  // namespace vormali
