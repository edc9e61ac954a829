// The catalogue of the import: inventory types, articles (found again by reference) with their promotion
// and inventory type, and the stock per warehouse with an opening movement for each change.
#include <cmath>

#include "core/texto.hpp"
#include "services/configuracao/parametros.hpp"
#include "services/importar/etapas.hpp"

namespace vormali {

namespace {

// Quantities that differ by no more than this count as equal, so noise in the last digits of a
// double does not produce a stock movement.
constexpr double kDiferencaStock = 0.000000001;

// The text is tried as a type code first and as a description only when no code is recognised, so
// one source column may hold either form.
std::optional<std::string> tipo_inventario_de_texto(const std::optional<std::string>& t) {
    if (!t) return std::nullopt;
    if (auto c = codigo_tipo_inventario(*t)) return c;
    return tipo_inventario_por_descricao(*t);
}

// The promotion percentage of an article row, two decimals; none when the row gives no usable one.
std::optional<double> percentagem_promocao(const LinhaOrigem& l) {
    // A percentage above zero in the row wins over the discount amount. Zero or a negative value
    // falls through to the calculation below.
    if (auto d = numero_origem(l, {"Desconto", "DescontoPromocao"}); d && *d > 0) return *d;
    const double v = numero_origem(l, {"ValDesconto"}).value_or(0.0);
    // Preco1 is read only when Preco1Taxa gives no number. A Preco1Taxa of 0 stays the base and
    // ends in no percentage.
    auto base = numero_origem(l, {"Preco1Taxa"});
    if (!base) base = numero_origem(l, {"Preco1"});
    const double b = base.value_or(0.0);
    // The ratio is rounded in hundredths of a percent: 15 off 120 gives 0.125, then 1250, then
    // 12.5. Requiring a base above zero also keeps the division defined.
    if (v > 0 && b > 0) return static_cast<double>(arredondar(v / b * 10000.0)) / 100.0;
    return std::nullopt;
}

}  // namespace

// Writes nothing to the database: it only fills the map from source type id to code that
// etapa_artigos looks up, so it has to run before that stage.
void etapa_tipos_inventario(ContextoEtapa& c) {
    for (const auto& l : c.conjuntos["tipos_inventario"]) {
        auto id = inteiro_origem(l, {"IdTipoInventario", "IdArtigoTipoInventario", "Id"});
        if (!id) continue;
        std::optional<std::string> codigo;
        if (auto t = coluna_origem(l, {"Codigo", "Sigla", "Tipo", "CodTipoInventario"}))
            codigo = codigo_tipo_inventario(*t);
        // The description is consulted only when the code column is absent or holds something
        // unrecognised.
        if (!codigo)
            codigo =
                tipo_inventario_por_descricao(coluna_origem(l, {"Descricao", "TipoInventario"}).value_or(""));
        // A type that neither lookup recognises gets no entry, and its articles then depend on
        // their own text columns in etapa_artigos.
        if (codigo) c.tipos_inventario[*id] = *codigo;
    }
}

// Resolves each source row against the rate, family, subfamily, unit and inventory type maps, then
// updates or inserts the article. Those maps must be filled beforehand, and the two article maps
// written here are what etapa_stock uses to find its articles.
void etapa_artigos(ContextoEtapa& c) {
    const auto& linhas = c.conjuntos["artigos"];
    int64_t contador = 0;
    for (const auto& l : linhas) {
        const auto id_origem = inteiro_origem(l, {"IdArtigo", "Id"});
        auto referencia = coluna_origem(l, {"Referencia", "Codigo"});
        if (!referencia) {
            if (!id_origem) continue;
            // An article without a reference gets one built from its source id, so id 57 becomes
            // "Q57". The same id gives the same reference on the next run, which is how the
            // article is found again. With neither value the row is skipped.
            referencia = "Q" + std::to_string(*id_origem);
        }
        const std::string descricao =
            coluna_origem(l, {"Descricao", "ArtigoDescricao"}).value_or(*referencia);

        // Rate 1 is the fallback for a missing or unmapped rate. The percentage stays unset in
        // that case, so the zero-rate rule below does not apply to a rate nobody identified.
        int64_t taxa_id = 1;
        std::optional<double> percentagem;
        if (auto t = inteiro_origem(l, {"IdTaxa"}))
            if (auto it = c.mapas.taxas.find(*t); it != c.mapas.taxas.end()) {
                taxa_id = it->second.first;
                percentagem = it->second.second;
            }

        std::optional<std::string> motivo;
        if (auto m = coluna_origem(l, {"CodigoIsencao", "MotivoIsencao"})) {
            // Only text that starts with M once upper-cased is taken as an exemption code: "m04"
            // becomes "M04", while a written-out reason starting with another letter is dropped.
            std::string codigo = maiusculas_unicode(*m);
            if (codigo.starts_with("M")) motivo = std::move(codigo);
        }
        // An article at a known rate of zero must carry a reason, so M00 fills in when the source
        // names no code.
        if (!motivo && percentagem && *percentagem == 0) motivo = "M00";
        // Gives the code a row in the reasons table before the article refers to it. OR IGNORE
        // leaves a reason that is already there, with its proper description, untouched; a new one
        // has its code as description.
        if (motivo)
            c.tx->executar("INSERT OR IGNORE INTO motivos_isencao (codigo, descricao) VALUES (?, ?)", *motivo,
                           *motivo);

        std::optional<std::pair<int64_t, bool>> familia;
        if (auto f = inteiro_origem(l, {"IdFamilia"}))
            if (auto it = c.mapas.familias.find(*f); it != c.mapas.familias.end()) familia = it->second;

        // A family marked as a service decides alone. The article's own type text is read only
        // otherwise, and then its first letter is enough.
        bool servico = familia && familia->second;
        if (!servico)
            if (auto t = coluna_origem(l, {"Tipo", "TipoArtigo"}))
                servico = maiusculas_unicode(*t).starts_with("S");

        // The optional values are compared with an explicit false or true, so a missing column
        // leaves the article active.
        const bool ativo = !(booleano_origem(l, {"Ativo", "Activo"}) == false) &&
                           !(booleano_origem(l, {"Descontinuado"}) == true);
        const int64_t custo =
            centimos_origem(numero_origem(l, {"Custo", "PrecoCusto", "CustoMedio"}).value_or(0.0));

        // The reference is the key across runs. Two source rows that resolve to the same article
        // update it in turn, and both source ids end up mapped to it.
        auto existente = c.tx->valor<int64_t>("SELECT id FROM artigos WHERE referencia = ?", *referencia);

        std::optional<int64_t> subfamilia;
        if (auto s = inteiro_origem(l, {"IdSubFamilia"}))
            if (auto it = c.mapas.subfamilias.find(*s); it != c.mapas.subfamilias.end())
                subfamilia = it->second;
        // Unit 1 stands in when the source names no unit or one that was not mapped.
        int64_t unidade = 1;
        if (auto u = inteiro_origem(l, {"IdUnidadeVenda", "IdUnidade"}))
            if (auto it = c.mapas.unidades.find(*u); it != c.mapas.unidades.end()) unidade = it->second;
        int64_t precos[4];
        precos[0] = centimos_origem(numero_origem(l, {"Preco1"}).value_or(0.0));
        precos[1] = centimos_origem(numero_origem(l, {"Preco2"}).value_or(0.0));
        precos[2] = centimos_origem(numero_origem(l, {"Preco3"}).value_or(0.0));
        precos[3] = centimos_origem(numero_origem(l, {"Preco4"}).value_or(0.0));
        // A service has no stock to keep, whatever the stock columns of the row say.
        const int controla_stock = servico ? 0 : 1;
        // Negative stock is allowed if the source switches stock control off or explicitly permits
        // it. When both columns are absent the answer is no.
        const int permite_negativo =
            booleano_origem(l, {"ControloStock", "ControlaStock"}) == false ||
                    booleano_origem(l, {"StockZerado", "PermiteStockNegativo"}) == true
                ? 1
                : 0;
        const std::optional<std::string> id_texto =
            id_origem ? std::optional<std::string>(std::to_string(*id_origem)) : std::nullopt;

        int64_t artigo_id;
        // A repeated import refreshes the description, prices, cost, tax and stock flags only.
        // Barcode, type, family, unit, limits, average cost and active state are set on insert, so
        // later edits to them survive.
        if (existente) {
            artigo_id = *existente;
            c.tx->executar(
                "UPDATE artigos SET descricao = ?, preco1 = ?, preco2 = ?, preco3 = ?, preco4 = ?, custo = "
                "?, "
                "taxa_iva_id = ?, motivo_isencao = ?, id_origem = ?, controla_stock = ?, permite_negativo = "
                "? "
                "WHERE id = ?",
                descricao, precos[0], precos[1], precos[2], precos[3], custo, taxa_id, motivo, id_texto,
                controla_stock, permite_negativo, artigo_id);
        } else {
            // The average cost starts equal to the cost; etapa_stock replaces it when a stock row
            // brings its own.
            c.tx->executar(
                "INSERT INTO artigos (referencia, codigo_barras, descricao, descricao_curta, tipo, "
                "familia_id, "
                "subfamilia_id, unidade_id, taxa_iva_id, motivo_isencao, custo, custo_medio, preco1, preco2, "
                "preco3, preco4, qtd_minima, qtd_maxima, controla_stock, permite_negativo, ativo, id_origem) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                *referencia, coluna_origem(l, {"CoBar", "CodigoBarra", "CodBarra", "CodigoBarras"}),
                descricao, coluna_origem(l, {"DescricaoCurta"}), servico ? "S" : "P",
                familia ? std::optional<int64_t>(familia->first) : std::nullopt, subfamilia, unidade, taxa_id,
                motivo, custo, custo, precos[0], precos[1], precos[2], precos[3],
                numero_origem(l, {"QtdMinimo", "StockMinimo"}).value_or(0.0),
                numero_origem(l, {"QtdMaximo", "StockMaximo"}).value_or(0.0), controla_stock,
                permite_negativo, ativo ? 1 : 0, id_texto);
            // Has to be read straight after the INSERT, before another insert on the connection
            // changes the last id.
            artigo_id = c.tx->ultimo_id();
        }

        // Without the flag, or with a percentage outside 0 to 100, the promotion columns are left
        // as they are rather than cleared.
        if (booleano_origem(l, {"Promocao"}) == true)
            if (auto p = percentagem_promocao(l); p && *p > 0 && *p <= 100)
                c.tx->executar(
                    "UPDATE artigos SET promo_desconto = ?, promo_inicio = ?, promo_fim = ? WHERE id = ?", *p,
                    data_origem(l, {"PromoData_ini", "PromoDataIni", "PromoInicio"}),
                    data_origem(l, {"PromoData_Fim", "PromoDataFim", "PromoFim"}), artigo_id);

        if (id_origem) c.mapas.artigos[*id_origem] = artigo_id;
        // The key is lower-cased, and etapa_stock lower-cases its reference in the same way.
        // Changing one side alone would break the lookup.
        c.mapas.artigos_referencia[minusculas_unicode(*referencia)] = artigo_id;

        std::optional<std::string> tipo;
        // The type id is looked up first and the row's text is the fallback. When neither gives a
        // type the stored one stays.
        if (auto t = inteiro_origem(l, {"IdTipoInventario", "IdArtigoTipoInventario"}))
            if (auto it = c.tipos_inventario.find(*t); it != c.tipos_inventario.end()) tipo = it->second;
        if (!tipo) tipo = tipo_inventario_de_texto(coluna_origem(l, {"TipoInventario", "CodTipoInventario"}));
        if (tipo) c.tx->executar("UPDATE artigos SET tipo_inventario = ? WHERE id = ?", *tipo, artigo_id);

        // Counts updated articles as well as new ones, unlike the entity and user stages.
        ++contador;
    }
    if (!linhas.empty()) contar_importados(c.rel.contagens, "Artigos", contador);
}

namespace {

// One stock row already translated to this database's article and warehouse ids, so that the write
// loop is the same for both sources of quantities.
struct EntradaStock {
    int64_t artigo = 0;
    int64_t armazem = 1;
    double quantidade = 0;
    // In cêntimos; none leaves the article's average cost alone.
    std::optional<int64_t> custo;
    std::optional<std::string> ultima_entrada;
    std::optional<std::string> ultima_saida;
};

// A value with a date but no time is placed at midnight by appending "T00:00:00".
std::optional<std::string> data_hora_ou_data(const LinhaOrigem& l, NomesColuna nomes) {
    if (auto dh = data_hora_origem(l, nomes)) return dh;
    if (auto d = data_origem(l, nomes)) return *d + "T00:00:00";
    return std::nullopt;
}

}  // namespace

// Collects the entries first, then writes them. When the stock set has any row it is the only
// source, and the quantities in the article rows are ignored.
void etapa_stock(ContextoEtapa& c) {
    const std::string agora = agora_iso();
    std::vector<EntradaStock> entradas;
    const auto& stock = c.conjuntos["stock"];
    if (!stock.empty()) {
        for (const auto& l : stock) {
            std::optional<int64_t> artigo;
            // The source id is tried first and the reference only when the id leads nowhere. A row
            // that matches no imported article is dropped.
            if (auto a = inteiro_origem(l, {"IdArtigo"}))
                if (auto it = c.mapas.artigos.find(*a); it != c.mapas.artigos.end()) artigo = it->second;
            if (!artigo)
                if (auto r = coluna_origem(l, {"Referencia"}))
                    if (auto it = c.mapas.artigos_referencia.find(minusculas_unicode(*r));
                        it != c.mapas.artigos_referencia.end())
                        artigo = it->second;
            if (!artigo) continue;
            EntradaStock e;
            e.artigo = *artigo;
            // A warehouse that is absent or unmapped leaves the default, warehouse 1.
            if (auto a = inteiro_origem(l, {"IdArmazem"}))
                if (auto it = c.mapas.armazens.find(*a); it != c.mapas.armazens.end()) e.armazem = it->second;
            // Here a missing quantity means zero and is written as such, whereas the article
            // fallback below skips a row without one.
            e.quantidade = numero_origem(l, {"QtdExistente", "Quantidade", "Stock", "Qtd"}).value_or(0.0);
            if (auto custo = numero_origem(l, {"CustoMedio"})) e.custo = centimos_origem(*custo);
            e.ultima_entrada = data_hora_ou_data(l, {"UltimaEntrada"});
            e.ultima_saida = data_hora_ou_data(l, {"UltimaSaida"});
            entradas.push_back(std::move(e));
        }
    } else {
        // With no stock rows, each article's own quantity goes to warehouse 1, with no cost or
        // dates.
        for (const auto& l : c.conjuntos["artigos"]) {
            auto a = inteiro_origem(l, {"IdArtigo", "Id"});
            if (!a) continue;
            auto it = c.mapas.artigos.find(*a);
            if (it == c.mapas.artigos.end()) continue;
            auto q = numero_origem(l, {"QtdStock", "Stock"});
            if (!q) continue;
            entradas.push_back({it->second, 1, *q, std::nullopt, std::nullopt, std::nullopt});
        }
    }

    int64_t contador = 0;
    for (const auto& e : entradas) {
        // Must be read before the upsert, since the movement records the change. With 10 held and
        // 12 in the source the movement is 2 with a balance of 12; repeating the import finds 12
        // and adds none.
        const double antes =
            c.tx->valor<double>("SELECT quantidade FROM stock WHERE artigo_id = ? AND armazem_id = ?",
                                e.artigo, e.armazem)
                .value_or(0.0);
        // The entry date is bound twice. ?4 falls back on the current time for a new row, while ?6
        // is the bare source value, so an update without a date keeps the stored one.
        c.tx->executar(
            "INSERT INTO stock (artigo_id, armazem_id, quantidade, ultima_entrada, ultima_saida) "
            "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(artigo_id, armazem_id) DO UPDATE SET quantidade = ?3, "
            "ultima_entrada = COALESCE(?6, ultima_entrada), ultima_saida = COALESCE(?5, ultima_saida)",
            e.artigo, e.armazem, e.quantidade, e.ultima_entrada.value_or(agora), e.ultima_saida,
            e.ultima_entrada);
        // Runs before the movement is inserted, because that statement copies custo_medio from the
        // article. A cost below one cêntimo is ignored.
        if (e.custo && *e.custo >= 1)
            c.tx->executar("UPDATE artigos SET custo_medio = ? WHERE id = ?", *e.custo, e.artigo);
        if (std::fabs(e.quantidade - antes) > kDiferencaStock)
            c.tx->executar(
                "INSERT INTO movimentos_stock (data_hora, artigo_id, armazem_id, quantidade, saldo, custo, "
                "descricao) SELECT ?, ?, ?, ?, ?, custo_medio, 'Saldo inicial importado do SARDUP' FROM "
                "artigos "
                "WHERE id = ?",
                agora, e.artigo, e.armazem, e.quantidade - antes, e.quantidade, e.artigo);
        ++contador;
    }
    contar_importados(c.rel.contagens, "Existências de stock", contador);
}

// ---------------------------------------------------------------------------------------------------------
// Verification lines 1 and 2.

std::optional<json> conferir_artigos(Transacao& tx, const Opcoes& o, const MapasImportacao&,
                                     const ConjuntosLidos& cj) {
    // Compares the number of source rows with the articles that carry a source id, including those
    // from earlier runs. Rows without an id therefore show up as a difference.
    const auto& artigos = cj["artigos"];
    if (!o.artigos.valor || artigos.empty()) return std::nullopt;
    return linha_conferencia(
        "Artigos", "n", static_cast<int64_t>(artigos.size()),
        consulta_inteira(tx, "SELECT COUNT(*) FROM artigos WHERE id_origem IS NOT NULL"));
}

// Adds up the source with the same choice of set and the same column names as etapa_stock; the two
// must change together or the totals stop being comparable.
std::optional<json> conferir_stock(Transacao& tx, const Opcoes& o, const MapasImportacao&,
                                   const ConjuntosLidos& cj) {
    if (!o.stock.valor) return std::nullopt;
    double soma = 0;
    bool alguma = false;
    auto somar = [&](const std::vector<LinhaOrigem>& linhas, NomesColuna nomes) {
        for (const auto& l : linhas)
            if (auto q = numero_origem(l, nomes)) {
                soma += *q;
                // Tells a total of zero, which is worth checking, from a source without a single
                // quantity, which gives no line.
                alguma = true;
            }
    };
    if (!cj["stock"].empty())
        somar(cj["stock"], {"QtdExistente", "Quantidade", "Stock", "Qtd"});
    else
        somar(cj["artigos"], {"QtdStock", "Stock"});
    if (!alguma) return std::nullopt;
    const double novo = tx->valor<double>(
                              "SELECT SUM(quantidade) FROM stock WHERE artigo_id IN "
                              "(SELECT id FROM artigos WHERE id_origem IS NOT NULL)")
                            .value_or(0.0);
    // JSON has no form for infinity or not-a-number, so such a total is reported as null.
    return linha_conferencia("Quantidade total em stock", "qtd",
                             std::isfinite(soma) ? json(soma) : json(nullptr), novo);
}

}  // namespace vormali
