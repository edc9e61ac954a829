// A document as the customer receives it outside the program: the plain text of the e-mail and of the chat
// message, the e-mail's HTML body, and their small pieces (company name, loyalty line, the tax authority's
// verification address, HTML escaping, URL percent-encoding). Every function takes the value that
// "documentos.obter" gives; a missing or mistyped member reads as empty or 0 (services/impressao/formatacao).
//
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace vormali {

// The scheme, host and slash of the messaging service's click-to-chat links.
inline constexpr std::string_view kPrefixoConversa = "https://wa.me/";

// The company's trade name when it has one, else its name.
std::string nome_empresa_documento(const json& doc);
// The plain-text body, lines joined by LF. `para_conversa`: the chat variant (name and total in asterisks, at
// most 15 article lines).
std::string texto_documento(const json& doc, bool para_conversa);
// The HTML body: one line, inline styles only, every value of the document escaped.
std::string html_documento(const json& doc);
// "&", "<", ">", the double quote and the apostrophe as entities.
std::string escapar_html(std::string_view texto);
// "Pontos de fidelização: ..." when the document earned or spent points.
std::optional<std::string> linha_fidelizacao(const json& doc);
// The verification address of the document on the tax authority's page, when it has e-invoicing data.
std::optional<std::string> endereco_consulta_agt(const json& doc);
// RFC 3986 percent-encoding of every byte but the unreserved ones (blank as "%20").
std::string codificar_url(std::string_view texto);
// The phone rule of chat links: the digits (without a leading "00"), "244" put before nine digits beginning
// with 9 unless the text begins with "+"; a number of 10 to 15 digits, or none.
std::optional<std::string> telefone_whatsapp(std::string_view texto);

}  // namespace vormali
