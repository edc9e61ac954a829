// Article queries and removal. Every article row the screens, the scanner and the integration read comes from
// one query, `consulta_artigo`: all columns of `artigos` plus the VAT rate (`taxa_pct`, `taxa_desc`), the
// unit's abbreviation (`unidade`), the photo's time (`foto`), the family and subfamily names, the stock in
// one warehouse (`stock`), the level-1 price with VAT (`preco1_iva`) and today's own promotion
// (`promo_atual`). "artigos.eliminar" deletes an article that nothing refers to and deactivates one in use.
//
// Thread-safe: reads on pooled connections; the delete is one write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;
class Conexao;

// The text of the shared article query, ending with the stock join "s.armazem_id = " + `marcador_armazem`
// (the warehouse parameter, "?" unless the caller numbers its parameters). Append " WHERE ...".
std::string consulta_artigo(std::string_view marcador_armazem = "?");

// The detail row of one article (stock in `armazem_id`), or none when there is no such article (or it is
// inactive and `so_ativos`). Throws Erro Db.
std::optional<json> ler_artigo(Conexao& c, int64_t id, int64_t armazem_id, bool so_ativos);

// Input of "artigos.listar".
struct ArtigosFiltro {
    std::optional<std::string> q;
    std::optional<int64_t> familia_id;
    std::optional<int64_t> armazem_id;  // none: the current station's warehouse
    std::optional<bool> inativos;       // none: false
    std::optional<int64_t> limite;      // none: 500; negative: no limit
    static constexpr std::string_view nome_registo = "ArtigosFiltro";
    static constexpr auto campos() {
        return std::tuple{campo("q", &ArtigosFiltro::q), campo("familia_id", &ArtigosFiltro::familia_id),
                          campo("armazem_id", &ArtigosFiltro::armazem_id),
                          campo("inativos", &ArtigosFiltro::inativos),
                          campo("limite", &ArtigosFiltro::limite)};
    }
};

// Input of "artigos.porIds".
struct IdsIn {
    std::vector<int64_t> ids;
    static constexpr std::string_view nome_registo = "IdsIn";
    static constexpr auto campos() { return std::tuple{campo("ids", &IdsIn::ids)}; }
};

// The statements that choose the ids of a page of "artigos.listar" in Portuguese order
// (core/ordem_nomes.hpp), each walking the description keys' index to the limit or sorting only its few
// candidates, never every article: the plain list, a search read through its candidates, a search met
// walking the order. Bound ?1 the pattern, ?2 the family, ?3 inactive ones too (1), ?4 the limit and, in a
// search, ?5 the indexed phrases.
struct PaginasArtigos {
    std::string todos, poucos, muitos;
};
const PaginasArtigos& paginas_artigos();

// Bodies. The three reads need a session; "artigos.eliminar" the permission "artigos.editar".
// "artigos.listar": the matching rows ordered by description (text search over description, reference,
// barcode and the text values of the sector data).
json artigos_listar(Estado& e, const ArtigosFiltro& in);
// "artigos.obter": one row (inactive too) with its extra codes under "codigos"; Erro NaoEncontrado.
json artigos_obter(Estado& e, const IdIn& in);
// "artigos.porIds": the rows of the ids that name an article, inactive ones included.
json artigos_por_ids(Estado& e, const IdsIn& in);
// "artigos.eliminar": {"eliminado": true}, or {"eliminado": false, "desactivado": true, "documentos": n}.
json artigos_eliminar(Estado& e, const IdIn& in);

}  // namespace vormali
