// The API forms of articles, customers and suppliers, and documents.
#include "api/formas.hpp"

#include "api/despacho.hpp"
#include "api/http.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/impressao/formatacao.hpp"

namespace vormali {

namespace {

// A cost column added to a query under another name must also be listed here, or keys without the
// cost permission will receive it.
constexpr std::string_view kCamposCusto[] = {"custo", "custo_medio", "valor_custo", "lucro", "margem"};

// A price with VAT: the price times (100 + rate) / 100, rounded half away from zero (ROUND does so).
std::string preco_com_iva(int n) {
    // The number goes straight into the SQL text, so it must come from code, as the 1 to 4 below
    // do. Dividing by 100.0 keeps the fraction for ROUND: 1005 at a rate of 14 is 1145.7, giving
    // 1146.
    const std::string p = "a.preco" + std::to_string(n);
    return "CAST(ROUND(" + p + " * (100 + t.percentagem) / 100.0) AS INTEGER) AS preco" + std::to_string(n) +
           "_iva";
}

// The VAT rate is an inner join, so an article without its rate yields no row; the left joins keep
// articles lacking a unit, family or stock row, with stock then 0. Photos are tested with EXISTS
// because a join would repeat the article for each photo. The store parameter ?1 appears twice but
// is bound once.
std::string montar_consulta_artigo() {
    std::string sql =
        "SELECT a.id, a.referencia, a.codigo_barras, a.codigo_balanca, a.descricao, a.descricao_curta, "
        "a.tipo, a.familia_id, f.descricao AS familia, a.subfamilia_id, sf.descricao AS subfamilia, "
        "a.unidade_id, u.abreviatura AS unidade, a.taxa_iva_id, t.percentagem AS taxa_iva, a.motivo_isencao, "
        "a.preco1, a.preco2, a.preco3, a.preco4";
    for (int n = 1; n <= 4; ++n)
        sql += ", " + preco_com_iva(n);
    sql +=
        ", a.promo_desconto, a.promo_inicio, a.promo_fim, a.qtd_minima, a.qtd_maxima, a.controla_stock, "
        "a.permite_negativo, a.controla_lote, a.composto, a.ativo, a.custo, a.custo_medio, ?1 AS armazem_id, "
        "COALESCE(s.quantidade, 0) AS stock, a.atributos, "
        "EXISTS (SELECT 1 FROM artigo_fotos fo WHERE fo.artigo_id = a.id) AS tem_foto, a.criado_em, "
        "a.alterado_em "
        "FROM artigos a JOIN taxas_iva t ON t.id = a.taxa_iva_id "
        "LEFT JOIN unidades u ON u.id = a.unidade_id "
        "LEFT JOIN familias f ON f.id = a.familia_id "
        "LEFT JOIN subfamilias sf ON sf.id = a.subfamilia_id "
        "LEFT JOIN stock s ON s.artigo_id = a.id AND s.armazem_id = ?1";
    return sql;
}

// Today's promotion of the row: its discount while today lies between its start (none: always begun) and its
// end (none: never ends), else 0.
json promocao_atual(const json& linha, const std::string& hoje) {
    auto it = linha.find("promo_desconto");
    // A missing, null, zero or negative discount means no promotion, whatever the dates say.
    if (it == linha.end() || !it->is_number() || !(it->get<double>() > 0)) return 0;
    auto texto = [&](const char* nome) {
        auto c = linha.find(nome);
        return c != linha.end() && c->is_string() ? c->get<std::string>() : std::string();
    };
    const std::string inicio = texto("promo_inicio");
    const std::string fim = texto("promo_fim");
    // The dates are compared as text, which follows calendar order for ISO dates. An absent start
    // is empty and sorts before today, so it needs no test of its own.
    if (inicio > hoje) return 0;
    // An absent end would also sort before today and look expired, hence the test for empty. The
    // end day itself still counts.
    if (!fim.empty() && fim < hoje) return 0;
    return *it;
}

const std::vector<std::string_view> kBooleanosArtigo = {
    "controla_stock", "permite_negativo", "controla_lote", "composto", "ativo", "tem_foto"};
const std::vector<std::string_view> kBooleanosEntidade = {"estado", "ativo"};

}  // namespace

bool ve_custos(const std::vector<std::string>& permissoes) {
    for (const auto& p : permissoes)
        if (p == kPermissaoCustos) return true;
    return false;
}

// Changes the value in place, calling itself for each member or element.
void retirar_custos(json& valor) {
    if (valor.is_object()) {
        // Erasing comes before the walk over the members, since erasing during it would invalidate
        // the iterator. Erasing an absent name does nothing.
        for (auto nome : kCamposCusto)
            valor.erase(std::string(nome));
        for (auto& [chave, v] : valor.items())
            retirar_custos(v);
    } else if (valor.is_array()) {
        for (auto& v : valor)
            retirar_custos(v);
    }
}

// The text is built on the first call and kept for the life of the program, so the reference stays
// valid. C++ makes that first build safe between threads.
const std::string& consulta_artigo_api() {
    static const std::string sql = montar_consulta_artigo();
    return sql;
}

// The arguments follow the parameter numbers: the store is ?1 and the article ?2.
std::optional<json> ler_artigo_api(Pool& pool, int64_t armazem_id, int64_t id) {
    static const std::string sql = consulta_artigo_api() + " WHERE a.id = ?2";
    return pool.linha(sql, armazem_id, id);
}

json artigo_api_json(json linha, const std::vector<std::string>& permissoes) {
    if (!linha.is_object()) return linha;
    campos_booleanos(linha, kBooleanosArtigo);
    // A row without the promo_desconto column gets no promo_atual at all, rather than a 0.
    if (linha.contains("promo_desconto")) linha["promo_atual"] = promocao_atual(linha, hoje_iso());
    if (!ve_custos(permissoes)) retirar_custos(linha);
    json atributos = json::object();
    if (auto it = linha.find("atributos"); it != linha.end() && it->is_string()) {
        // The parse gives a discarded value instead of throwing, and {} then stands. Any valid
        // JSON is kept, arrays included, whereas an edit takes back only objects.
        json lido = json::parse(it->get<std::string>(), nullptr, false);
        if (!lido.is_discarded()) atributos = std::move(lido);
    }
    linha["atributos"] = std::move(atributos);
    return linha;
}

json artigos_api_json(json linhas, const std::vector<std::string>& permissoes) {
    json r = json::array();
    // Anything but an array gives an empty list, not an error.
    if (!linhas.is_array()) return r;
    for (auto& l : linhas)
        r.push_back(artigo_api_json(std::move(l), permissoes));
    return r;
}

// The sums are subqueries, so each record stays one row however many documents it has, and
// COALESCE gives 0 for none. With 5000 pending and 1200 of credit, saldo is 3800 and credito 1200.
const std::string& consulta_entidade_api() {
    static const std::string sql =
        "SELECT e.id, e.tipo, e.nome, e.nif, e.endereco, e.localidade, e.provincia, e.pais, e.telefone, "
        "e.email, e.limite_credito, e.desconto, e.nivel_preco, e.estado, e.ativo, e.observacoes, "
        "e.criado_em, "
        "e.alterado_em, "
        "COALESCE((SELECT SUM(d.valor_pendente) - SUM(d.credito_disponivel) FROM documentos d "
        "WHERE d.entidade_id = e.id AND d.estado = 'N'), 0) AS saldo, "
        "COALESCE((SELECT SUM(d.credito_disponivel) FROM documentos d "
        "WHERE d.entidade_id = e.id AND d.estado = 'N'), 0) AS credito "
        "FROM entidades e";
    return sql;
}

json entidade_api_json(Pool& pool, int64_t id, std::string_view lado) {
    static const std::string sql =
        consulta_entidade_api() + " WHERE e.id = ?1 AND (e.tipo = ?2 OR e.tipo = 'A')";
    // The side is part of the search, so a record of the other side is reported as not existing,
    // just like an unknown id.
    auto linha = pool.linha(sql, id, lado);
    if (!linha)
        throw RecusaApi(resposta_erro(
            404, "nao_encontrado",
            std::string(lado == "F" ? "O fornecedor " : "O cliente ") + std::to_string(id) + " não existe."));
    campos_booleanos(*linha, kBooleanosEntidade);
    return std::move(*linha);
}

json entidades_api_json(json linhas) {
    json r = json::array();
    if (!linhas.is_array()) return r;
    for (auto& l : linhas) {
        // Elements that are not objects pass through unconverted, so the list keeps its length.
        if (l.is_object()) campos_booleanos(l, kBooleanosEntidade);
        r.push_back(std::move(l));
    }
    return r;
}

json documento_api_json(const json& resposta, const std::vector<std::string>& permissoes) {
    const json* documento = nullptr;
    if (resposta.is_object())
        if (auto it = resposta.find("documento"); it != resposta.end()) documento = &*it;
    if (!documento) return nullptr;
    if (!documento->is_object()) return *documento;

    // A list absent from the value becomes [], so clients find the lists named below in the form
    // whether or not they were given.
    auto membro = [&](const char* nome) -> json {
        auto it = resposta.find(nome);
        return it != resposta.end() ? *it : json::array();
    };
    // Works on a copy because the value is const; the lists then replace any members of the same
    // name in the document.
    json r = *documento;
    for (const char* nome : {"linhas", "pagamentos", "liquidacoes", "retencoes", "resumo_iva"})
        r[nome] = membro(nome);
    const bool custos = ve_custos(permissoes);
    // The removal below does not know the name custos_adicionais, so this condition alone keeps it
    // from keys without the permission.
    if (custos) r["custos_adicionais"] = membro("custos");
    if (auto fe = resposta.find("fe"); fe != resposta.end() && fe->is_object()) {
        auto texto = [](const json& o, const char* nome) {
            auto it = o.find(nome);
            return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        auto estado = fe->find("estado");
        // Only these two members are passed on from the e-invoicing data. The query address is
        // built from the tax number in fe and the document's own number, each an empty text when
        // missing.
        r["fe"] = json{{"estado", estado != fe->end() ? *estado : json(nullptr)},
                       {"url_consulta", url_consulta_fe(texto(*fe, "nif"), texto(*documento, "numero_doc"))}};
    }
    // Must come last, so that it also reaches the lists added above.
    if (!custos) retirar_custos(r);
    return r;
}

}  // namespace vormali
