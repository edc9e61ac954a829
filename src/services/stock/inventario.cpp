// The year-end stock inventory: one read of the stocked products with their quantity and unit cost at the
// reference date, then the lines, the negative quantities and the totals per inventory type.
#include "services/stock/inventario.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/estado.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/pasta_exportacoes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/empresa/empresa.hpp"

namespace vormali {

namespace {

struct TipoInventario {
    const char* codigo;
    const char* rotulo;
};

// The order here is also the order of por_tipo in the reply, and the first entry supplies the
// label for a code that is not in the table.
constexpr std::array<TipoInventario, 5> kTipos = {{
    {"M", "Mercadorias"},
    {"P", "Matérias-primas, subsidiárias e de consumo"},
    {"A", "Produtos acabados e intermédios"},
    {"S", "Subprodutos, desperdícios e refugos"},
    {"T", "Produtos e trabalhos em curso"},
}};

// Compares the text with each code in turn. A code outside the table, the empty one included, gets
// "Mercadorias" rather than an error.
const char* rotulo_tipo(std::string_view codigo) {
    for (const auto& t : kTipos)
        if (codigo == t.codigo) return t.rotulo;
    return kTipos[0].rotulo;
}

// The current year: the present stock of every warehouse at the present average cost.
constexpr const char* kPresente = R"sql(
SELECT a.referencia, a.descricao, a.codigo_barras, u.abreviatura AS unidade, u.descricao AS unidade_desc,
       f.descricao AS familia, a.ativo, a.tipo_inventario,
       COALESCE((SELECT SUM(s.quantidade) FROM stock s WHERE s.artigo_id = a.id), 0.0) AS quantidade,
       a.custo_medio AS custo
  FROM artigos a
  LEFT JOIN unidades u ON u.id = a.unidade_id
  LEFT JOIN familias f ON f.id = a.familia_id
 WHERE a.tipo = 'P' AND a.controla_stock = 1
 ORDER BY a.referencia
)sql";

// An ended year: the balance of each pair's last movement up to the reference day, summed per article, and
// the cost of the article's last movement in any warehouse (its present average cost without one). The
// columns are those of kPresente, in the same order.
constexpr const char* kFechado = R"sql(
WITH m AS (SELECT artigo_id, saldo, custo,
                  ROW_NUMBER() OVER (PARTITION BY artigo_id, armazem_id ORDER BY data_hora DESC, id DESC) AS n_par,
                  ROW_NUMBER() OVER (PARTITION BY artigo_id ORDER BY data_hora DESC, id DESC) AS n_art
             FROM movimentos_stock
            WHERE substr(data_hora, 1, 10) <= ?1),
     q AS (SELECT artigo_id, SUM(CASE WHEN n_par = 1 THEN saldo ELSE 0.0 END) AS quantidade,
                  MAX(CASE WHEN n_art = 1 THEN custo END) AS custo
             FROM m GROUP BY artigo_id)
SELECT a.referencia, a.descricao, a.codigo_barras, u.abreviatura AS unidade, u.descricao AS unidade_desc,
       f.descricao AS familia, a.ativo, a.tipo_inventario,
       COALESCE(q.quantidade, 0.0) AS quantidade, COALESCE(q.custo, a.custo_medio) AS custo
  FROM artigos a
  LEFT JOIN unidades u ON u.id = a.unidade_id
  LEFT JOIN familias f ON f.id = a.familia_id
  LEFT JOIN q ON q.artigo_id = a.id
 WHERE a.tipo = 'P' AND a.controla_stock = 1
 ORDER BY a.referencia
)sql";

// Keeps a value of whatever type it has and gives a JSON null for a missing key or a non-object.
// The contains test has to come first, because indexing a const object with an absent key is not
// allowed.
json texto_ou_nulo(const json& o, const char* chave) {
    if (!o.is_object() || !o.contains(chave)) return nullptr;
    return o[chave];
}

// Stricter than texto_ou_nulo: a null, a number or a missing key becomes empty text, so callers
// only have to test for empty.
std::string texto_json(const json& o, const char* chave) {
    return o.is_object() && o.contains(chave) && o[chave].is_string() ? o[chave].get<std::string>() : "";
}

// One field of the file: line breaks become blanks; a field holding the separator or a quote is quoted.
std::string campo_csv(std::string t) {
    // A break inside a field would split the record in two. CR LF becomes two blanks, one for each
    // character.
    for (char& c : t)
        if (c == '\n' || c == '\r') c = ' ';
    if (t.find_first_of(";\"") == std::string::npos) return t;
    // Inner quotes are doubled, so that a reader can tell them from the closing one: 2" tubo
    // becomes "2"" tubo".
    std::string r = "\"";
    for (char c : t) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

// A quantity with a decimal point and at most three decimals, without trailing zeros ("1.5", "12").
std::string quantidade_csv(double q) {
    char b[64];
    std::snprintf(b, sizeof b, "%.3f", q);
    std::string t = b;
    // The text has three decimals, so the loop stops at the point at the latest and the zeros of
    // the whole part survive: "10.000" becomes "10.", then "10".
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.') t.pop_back();
    // A tiny negative such as -0.0001 prints as "-0.000" and is cut down to "-0"; the sign is
    // dropped here.
    return t == "-0" ? "0" : t;
}

// Plain ASCII ranges, independent of the locale. Blanks, separators, points and the bytes of
// accented letters are refused, and so is empty text.
bool so_letras_e_digitos(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

}  // namespace

// Picks one of the two queries by the reference date, then sorts its rows in a single pass:
// positive quantities become lines, negative ones go to their own list and zeros are dropped. The
// totals per type are computed afterwards from the finished lines.
json saft_inventario(Estado& e, const InventarioIn& in) {
    exigir_permissao(e, "sistema.saft");
    const std::string hoje = hoje_iso();
    const int ano_atual = std::stoi(hoje.substr(0, 4));
    if (in.ano < 2000 || in.ano > ano_atual)
        throw erro_msg("Indique um exercício já começado (o ano do inventário).");
    const std::string data_referencia = std::to_string(in.ano) + "-12-31";
    // ISO dates compare correctly as text. On 31 December itself the two are equal, so the year
    // still counts as provisional and the present stock is read; from 1 January the journal is
    // used.
    const bool provisorio = !(data_referencia < hoje);

    json linhas = json::array();
    json negativos = json::array();
    int64_t total_valor = 0;
    {
        auto c = e.pool->obter();
        // The loop reads columns by position, 0 to 9, whichever query runs. A column added or
        // moved in one query must change in the other and in the loop as well.
        auto st = c->preparar(provisorio ? kPresente : kFechado);
        // Only kFechado has a parameter to bind.
        if (!provisorio) st.ligar(1, data_referencia);
        while (st.passo()) {
            // Rounded to the three decimals the file prints, before any test or product. A
            // remainder such as 0.0004 becomes zero and gives no line, and the value is computed
            // from the same quantity the reader sees.
            const double quantidade = std::round(st.real(8) * 1000.0) / 1000.0;
            // A negative quantity is reported with no value, so it lowers neither total_valor nor
            // the totals per type.
            if (quantidade < 0) {
                negativos.push_back(
                    {{"referencia", st.texto(0)}, {"descricao", st.texto(1)}, {"quantidade", quantidade}});
                continue;
            }
            if (quantidade == 0) continue;
            const int64_t custo = st.inteiro(9);
            // The cost is in whole cêntimos and so is the value: 2.5 units at 1250 give 3125. Each
            // line is rounded on its own and the totals add the rounded values, so they agree with
            // the lines.
            const int64_t valor = arredondar(static_cast<double>(custo) * quantidade);
            total_valor = somar_saturado(total_valor, valor);
            const std::string tipo_codigo = st.texto(7);
            linhas.push_back({{"referencia", st.texto(0)},
                              {"descricao", st.texto(1)},
                              {"codigo_barras", st.nulo(2) ? json(nullptr) : json(st.texto(2))},
                              {"tipo", rotulo_tipo(tipo_codigo)},
                              {"tipo_codigo", tipo_codigo},
                              {"unidade", st.nulo(3) ? std::string("UN") : st.texto(3)},
                              {"unidade_desc", st.nulo(4) ? json(nullptr) : json(st.texto(4))},
                              {"familia", st.nulo(5) ? json(nullptr) : json(st.texto(5))},
                              {"quantidade", quantidade},
                              {"custo_medio", custo},
                              {"valor", valor},
                              {"ativo", st.inteiro(6) == 1}});
        }
    }

    // Read after the block above has ended, when the statement and its connection handle are
    // already gone.
    const json empresa = empresa_obter(e);

    json por_tipo = json::array();
    // One pass over the lines for each type keeps the order of kTipos. A type without lines is
    // left out instead of being shown with zeros.
    for (const auto& t : kTipos) {
        int64_t artigos = 0, valor = 0;
        for (const auto& l : linhas)
            if (l["tipo_codigo"] == t.codigo) {
                ++artigos;
                valor = somar_saturado(valor, l["valor"].get<int64_t>());
            }
        if (artigos > 0)
            por_tipo.push_back(
                {{"codigo", t.codigo}, {"tipo", t.rotulo}, {"artigos", artigos}, {"valor", valor}});
    }

    // Counted before the reply is built, because linhas is moved into it there.
    const size_t total_artigos = linhas.size();
    return json{
        {"ano", in.ano},
        {"data_referencia", data_referencia},
        {"data_geracao", agora_iso()},
        {"provisorio", provisorio},
        {"empresa", {{"nif", texto_ou_nulo(empresa, "nif")}, {"nome", texto_ou_nulo(empresa, "nome")}}},
        {"software",
         {{"nome", "Vormali"},
          {"versao", VORMALI_VERSAO},
          {"certificado", texto_ou_nulo(empresa, "certificado")}}},
        {"metodo_custeio", "Custo médio ponderado"},
        {"sem_operacoes", total_artigos == 0},
        {"total_artigos", total_artigos},
        {"total_valor", total_valor},
        {"por_tipo", std::move(por_tipo)},
        {"linhas", std::move(linhas)},
        {"negativos", std::move(negativos)}};
}

// Works from the reply alone, without the database. Missing or non-text fields come out empty and
// missing numbers as zero, so each record keeps its seven fields.
std::string inventario_csv(const json& inventario) {
    std::string r =
        "ProductCategory;ProductCode;ProductDescription;ProductNumberCode;ClosingStockQuantity;UnitOfMeasure;"
        "ClosingStockValue\r\n";
    for (const auto& l : inventario.value("linhas", json::array())) {
        const std::string referencia = texto_json(l, "referencia");
        // A null barcode and an empty one both arrive here as empty text, and the reference then
        // takes their place.
        const std::string barras = texto_json(l, "codigo_barras");
        r += campo_csv(texto_json(l, "tipo_codigo")) + ';' + campo_csv(referencia) + ';' +
             campo_csv(texto_json(l, "descricao")) + ';' + campo_csv(barras.empty() ? referencia : barras) +
             ';' + quantidade_csv(l.value("quantidade", 0.0)) + ';' + campo_csv(texto_json(l, "unidade")) +
             ';' + formatar_centimos(l.value("valor", int64_t{0})) + "\r\n";
    }
    return r;
}

// The permission and year checks are those of saft_inventario, which runs first. The file text is
// complete in memory before the folder is touched, so a refusal leaves nothing on disk.
json saft_exportar_inventario(Estado& e, const InventarioIn& in) {
    json inv = saft_inventario(e, in);
    // The tax number becomes part of a file name in the exports folder.
    const std::string nif = texto_json(inv["empresa"], "nif");
    // A separator or a point in the number could change the path built below. A company without a
    // tax number is refused here too, since its text is empty.
    if (!so_letras_e_digitos(nif))
        throw erro_msg("O NIF da empresa só pode ter letras e algarismos para dar nome ao ficheiro SAF-T.");
    const std::string conteudo = inventario_csv(inv);
    const auto destino =
        e.pasta_exportacoes / ("SAFT_AO_Inventario_" + nif + "_" + std::to_string(in.ano) + ".csv");
    // Filesystem errors derive from std::system_error, so a failure to create the folder or write
    // the file becomes a message naming the path. Other exceptions pass through unchanged.
    try {
        criar_pasta_exportacoes(e.pasta_exportacoes);
        escrever_ficheiro_atomico(destino, conteudo);
    } catch (const std::system_error& se) {
        throw erro_msg("Não foi possível gravar " + destino.string() + ": " + texto_erro_sistema(se.code()));
    }
    // bytes is the length of the encoded text, so an accented letter counts as more than one.
    return json{
        {"ficheiro", destino.string()},    {"bytes", conteudo.size()},        {"ano", in.ano},
        {"provisorio", inv["provisorio"]}, {"artigos", inv["total_artigos"]}, {"valor", inv["total_valor"]},
        {"negativos", inv["negativos"]}};
}

}  // namespace vormali
