// The company record: the single row of `empresa` (id 1) that documents, SAF-T files and reports print, with
// the software certificate numbers shown beside it. The first-run setup creates it with `guardar_empresa`;
// "empresa.guardar" replaces it. Thread-safe: each operation is one statement on a pooled connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// The company's data as the front end sends it (also the "empresa" member of the first-run setup).
struct EmpresaIn {
    std::string nome;
    std::optional<std::string> designacao_comercial;
    std::string nif;
    std::optional<std::string> endereco;
    std::optional<std::string> localidade;
    std::optional<std::string> provincia;
    std::optional<std::string> telefone;
    std::optional<std::string> email;
    std::optional<std::string> regime_iva;
    std::optional<std::string> rodape;
    std::optional<json> bancos;
    std::optional<std::string> logo;

    static constexpr std::string_view nome_registo = "EmpresaIn";
    static constexpr auto campos() {
        return std::tuple{campo("nome", &EmpresaIn::nome),
                          campo("designacao_comercial", &EmpresaIn::designacao_comercial),
                          campo("nif", &EmpresaIn::nif),
                          campo("endereco", &EmpresaIn::endereco),
                          campo("localidade", &EmpresaIn::localidade),
                          campo("provincia", &EmpresaIn::provincia),
                          campo("telefone", &EmpresaIn::telefone),
                          campo("email", &EmpresaIn::email),
                          campo("regime_iva", &EmpresaIn::regime_iva),
                          campo("rodape", &EmpresaIn::rodape),
                          campo("bancos", &EmpresaIn::bancos),
                          campo("logo", &EmpresaIn::logo)};
    }
};

// The longest logo data URL accepted, in bytes, prefix included.
inline constexpr size_t kLogoMaximo = 1'400'000;

// Checks the name, the tax number and the logo (nothing written on a refusal), then writes the whole row
// (every column but `moeda` replaced; absent fields become NULL, `regime_iva` "GERAL"). Throws Erro Msg
// "Nome e NIF da empresa são obrigatórios." or "O logótipo deve ser PNG ou JPEG com menos de 1 MB.", or Erro
// Db.
void guardar_empresa(Pool& pool, const EmpresaIn& in);

// The warning about a stored company NIF that breaks the rule `guardar_empresa` applies (one stored before
// that rule, or brought by an import): the SAF-T files cannot be written with it (the schema's tax number has
// 10 to 15 characters), nor anything sent to the tax authority's e-invoicing service under it. None when the
// NIF is sound. "O NIF da empresa (123) não é válido ... Corrija-o em Empresa → Dados da empresa; até lá, "
// followed by what waits (by default "os ficheiros SAF-T não podem ser exportados") and ".".
std::optional<std::string> aviso_nif_empresa(
    std::string_view nif, std::string_view ate_la = "os ficheiros SAF-T não podem ser exportados");

// The company object (every column, `bancos` parsed when it is JSON text, plus "certificado",
// "certificado_anterior" and "aviso_nif", the text of `aviso_nif_empresa` or null), or null before the first
// setup. Requires a signed-in session (Erro NaoAutenticado). Also used by the document reading and the
// stock-inventory export. Throws Erro Db.
json empresa_obter(Estado& e);
// The same object read without a session: for a reply read again for the caller who was answered it before
// (the record of a station's request). Throws Erro Db.
json ler_empresa(Pool& pool);

// Body of "empresa.guardar": permission "sistema.configuracoes"; replies null.
json empresa_guardar(Estado& e, const EmpresaIn& in);

}  // namespace vormali
