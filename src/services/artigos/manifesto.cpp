// The manifest of the artigos area: the catalogue's articles with their codes, variants and bulk changes
// (their photos are the fotos area; the small tables of the catalogue and the currencies, the tabelas area).
#include "services/artigos/manifesto.hpp"

#include "services/artigos/artigos.hpp"
#include "services/artigos/consulta.hpp"
#include "services/artigos/lote.hpp"
#include "services/artigos/resolver.hpp"
#include "services/artigos/variantes.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"artigos.associarCodigo", metodo<artigos_associar_codigo>},
    {"artigos.codigo", metodo<artigos_codigo>},
    {"artigos.codigoUsado", metodo<artigos_codigo_usado>},
    {"artigos.eliminar", metodo<artigos_eliminar>, auditar_registo("artigos", "id", "ELIMINAR")},
    {"artigos.guardar", metodo<artigos_guardar>, auditar_registo("artigos", "id")},
    {"artigos.listar", metodo<artigos_listar>},
    {"artigos.lote", metodo<artigos_lote>},
    {"artigos.obter", metodo<artigos_obter>},
    {"artigos.porIds", metodo<artigos_por_ids>},
    {"artigos.variantes", metodo<artigos_variantes>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"artigos", "Artigo"},
};

// Columns of articles as the audit's detail line names them.
constexpr RotuloCampo kCampos[] = {
    {"foto", "fotografia"},
    {"subfamilia_id", "subfamília"},
    {"familia_id", "família"},
    {"unidade_id", "unidade"},
    {"taxa_iva_id", "taxa de IVA"},
    {"preco_custo", "custo"},
    {"stock_minimo", "stock mínimo"},
    {"codigo_barras", "código de barras"},
    {"descricao_curta", "descrição curta"},
    {"niveis_com_iva", "preços escritos com IVA"},
};

}  // namespace

constinit const Manifesto manifesto_artigos{
    .area = "artigos", .metodos = kMetodos, .entidades = kEntidades, .campos = kCampos};

}  // namespace vormali
