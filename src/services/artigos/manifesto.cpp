// The manifest of the artigos area: the catalogue: articles with their codes, variants, bulk changes and
// photos (served by the "fotos." route), the small tables of the catalogue and the currencies.
#include "services/artigos/manifesto.hpp"

#include "services/artigos/artigos.hpp"
#include "services/artigos/consulta.hpp"
#include "services/artigos/lote.hpp"
#include "services/artigos/resolver.hpp"
#include "services/artigos/variantes.hpp"
#include "services/fotos/fotos.hpp"
#include "services/tabelas/tabelas.hpp"

namespace vormali {

namespace {

constexpr TabelaDeParams kTabelasCatalogo[] = {
    {"taxas", "taxas_iva"},   {"subfamilias", "subfamilias"}, {"familias", "familias"},
    {"unidades", "unidades"}, {"armazens", "armazens"},
};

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
    {"moedas.guardar", metodo<moedas_guardar>, auditar_registo_maiusculas("moedas", "codigo")},
    {"moedas.listar", metodo<moedas_listar>},
    {"tabela.guardar", metodo<tabela_guardar>, auditar_tabela_de_params(kTabelasCatalogo)},
    {"tabelas", metodo<tabelas>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"artigos", "Artigo"},   {"familias", "Família"}, {"subfamilias", "Subfamília"},
    {"unidades", "Unidade"}, {"armazens", "Armazém"}, {"taxas_iva", "Taxa de IVA"},
    {"moedas", "Moeda"},
};

// Columns of articles, their tables and currencies as the audit's detail line names them.
constexpr RotuloCampo kCampos[] = {
    {"foto", "fotografia"},
    {"cambio", "câmbio"},
    {"simbolo", "símbolo"},
    {"subfamilia_id", "subfamília"},
    {"familia_id", "família"},
    {"unidade_id", "unidade"},
    {"taxa_iva_id", "taxa de IVA"},
    {"preco_custo", "custo"},
    {"stock_minimo", "stock mínimo"},
    {"codigo_barras", "código de barras"},
    {"descricao_curta", "descrição curta"},
};

}  // namespace

constinit const Manifesto manifesto_artigos{.area = "artigos",
                                            .metodos = kMetodos,
                                            .entidades = kEntidades,
                                            .rota = {"fotos.", fotos_despachar},
                                            .campos = kCampos};

}  // namespace vormali
