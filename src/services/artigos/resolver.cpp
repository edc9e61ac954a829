// Scanned-code resolution and "artigos.codigo".
#include "services/artigos/resolver.hpp"

#include <cmath>
#include <limits>

#include "core/config.hpp"
#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/artigos/artigos.hpp"
#include "services/artigos/consulta.hpp"

namespace vormali {

namespace {

// A stored pack quantity within this distance of 1 counts as exactly one unit, so floating-point
// noise does not make a plain code look like a pack.
constexpr double kToleranciaUm = 0.000000001;

// The set regras_balanca falls back to as a whole. Under the first rule "2100042012509" is prefix
// 21, article 00042, value 01250 with three decimals (1.25) and check digit 9.
std::vector<RegraBalanca> regras_padrao() {
    return {{"21", "PESO", 5, 3}, {"22", "PRECO", 5, 0}};
}

// Takes integers from 0 to `maximo` and leaves `r` untouched on failure. Fractions, strings,
// booleans and JSON null are refused, even 5.0.
bool ler_natural(const json& v, uint64_t maximo, uint64_t& r) {
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0)) return false;
    uint64_t u = v.get<uint64_t>();
    if (u > maximo) return false;
    r = u;
    return true;
}

// One rule from an object (other keys ignored) or an array in field order.
std::optional<RegraBalanca> ler_regra(const json& v) {
    RegraBalanca r;
    const json *prefixo = nullptr, *tipo = nullptr, *digitos = nullptr, *decimais = nullptr;
    if (v.is_object()) {
        auto campo = [&](const char* k) -> const json* {
            auto it = v.find(k);
            return it == v.end() ? nullptr : &*it;
        };
        prefixo = campo("prefixo");
        tipo = campo("tipo");
        digitos = campo("digitos_artigo");
        decimais = campo("decimais");
    } else if (v.is_array() && v.size() <= 4) {
        // Positions the array does not reach stay null, so a short array behaves like an object
        // with those keys absent.
        const json* p[4] = {nullptr, nullptr, nullptr, nullptr};
        for (size_t k = 0; k < v.size(); ++k)
            p[k] = &v[k];
        prefixo = p[0];
        tipo = p[1];
        digitos = p[2];
        decimais = p[3];
    } else {
        return std::nullopt;
    }
    // Prefix and type are required; the two numbers may be absent and then keep the struct's
    // defaults. The type's text is not checked here: por_etiqueta resolves nothing for one it does
    // not know.
    if (!prefixo || !prefixo->is_string() || !tipo || !tipo->is_string()) return std::nullopt;
    r.prefixo = prefixo->get<std::string>();
    r.tipo = tipo->get<std::string>();
    uint64_t n = 0;
    if (digitos) {
        if (!ler_natural(*digitos, std::numeric_limits<uint64_t>::max(), n)) return std::nullopt;
        r.digitos_artigo = n;
    }
    if (decimais) {
        if (!ler_natural(*decimais, std::numeric_limits<uint32_t>::max(), n)) return std::nullopt;
        r.decimais = static_cast<uint32_t>(n);
    }
    return r;
}

// Adds the first twelve digits with weights 1, 3, 1, 3 and compares the last digit with what
// completes the sum to a multiple of ten. The outer % 10 turns a result of 10 into 0.
bool ean13_valido(std::string_view t) {
    if (t.size() != 13) return false;
    int soma = 0;
    for (size_t k = 0; k < 13; ++k) {
        if (t[k] < '0' || t[k] > '9') return false;
        if (k < 12) soma += (t[k] - '0') * (k % 2 == 0 ? 1 : 3);
    }
    return t[12] - '0' == (10 - soma % 10) % 10;
}

// Cuts a valid EAN-13 into prefix, article number, value and check digit by the first rule that
// fits, then finds the active article with that scale number. The resulting quantity is the weight
// itself, or the label's price divided by the article's price.
std::optional<ResolucaoCodigo> por_etiqueta(Conexao& c, const std::string& codigo) {
    if (!ean13_valido(codigo)) return std::nullopt;
    const auto regras = regras_balanca(c);
    const RegraBalanca* regra = nullptr;
    for (const auto& r : regras) {
        // The digit count is tested alone first so that the sum after it cannot wrap around. A sum
        // below 12 leaves at least one value digit before the check digit, so std::stod below
        // never gets an empty text.
        if (codigo.starts_with(r.prefixo) && r.digitos_artigo < 12 &&
            r.prefixo.size() + r.digitos_artigo < 12) {
            regra = &r;
            break;
        }
    }
    if (!regra) return std::nullopt;
    const size_t p = regra->prefixo.size();
    const size_t d = static_cast<size_t>(regra->digitos_artigo);
    const std::string numero = codigo.substr(p, d);
    const double v = std::stod(codigo.substr(p + d, 12 - p - d));
    // A weight is divided by its decimals: 01250 with 3 gives 1.25. A price is scaled to
    // hundredths: 01250 with 0 decimals gives 125000, with 2 it stays 1250.
    double valor = 0;
    if (regra->tipo == "PESO")
        valor = v / std::pow(10.0, static_cast<double>(regra->decimais));
    else if (regra->tipo == "PRECO")
        valor = v * std::pow(10.0, 2.0 - static_cast<double>(regra->decimais));
    else
        return std::nullopt;
    // Both sides are compared as integers so leading zeros do not matter: 00042 on the label finds
    // an article whose scale code is 42.
    auto st = c.preparar(
        "SELECT a.id, a.preco1, a.pvp1, t.percentagem, a.descricao FROM artigos a JOIN taxas_iva t ON t.id = "
        "a.taxa_iva_id WHERE a.ativo = 1 AND a.codigo_balanca IS NOT NULL AND CAST(a.codigo_balanca AS "
        "INTEGER) "
        "= CAST(? AS INTEGER) LIMIT 1");
    st.ligar(1, numero);
    if (!st.passo()) return std::nullopt;
    const int64_t id = st.inteiro(0);
    double quantidade = valor;
    if (regra->tipo == "PRECO") {
        // The quantity is the label's price over the unit price with VAT, to six decimals: 125000
        // / 50000 gives 2.5. A price of zero or less is refused first because it is the divisor.
        const int64_t preco = preco1_com_iva(st.inteiro(1), st.inteiro_opcional(2), st.real(3));
        if (preco <= 0) throw erro_msg("O artigo da etiqueta (" + st.texto(4) + ") não tem preço de venda.");
        quantidade = std::round(valor / static_cast<double>(preco) * 1000000.0) / 1000000.0;
    }
    return ResolucaoCodigo{
        id, json{{"origem", "balanca"}, {"tipo", regra->tipo}, {"valor", valor}, {"quantidade", quantidade}}};
}

// Every candidate is tried as an article's own code before the first one is tried as an extra
// code, so an own code wins even when it is a later candidate. The caller supplies the connection
// and so decides which snapshot the queries share.
std::optional<ResolucaoCodigo> resolver(Conexao& c, const LeituraCodigo& leitura) {
    // Within one candidate a barcode match comes before a reference match, and the lowest id
    // settles a tie.
    for (const auto& cand : leitura.candidatos)
        if (auto id = c.valor<int64_t>(
                "SELECT id FROM artigos WHERE ativo = 1 AND (codigo_barras = ?1 OR referencia = ?1) ORDER BY "
                "codigo_barras = ?1 DESC, id LIMIT 1",
                cand))
            return ResolucaoCodigo{*id, std::nullopt};
    for (const auto& cand : leitura.candidatos) {
        auto st = c.preparar(
            "SELECT c.artigo_id, c.quantidade, c.descricao FROM artigo_codigos c JOIN artigos a ON a.id = "
            "c.artigo_id WHERE c.codigo = ? AND a.ativo = 1");
        st.ligar(1, cand);
        if (!st.passo()) continue;
        const double quantidade = st.real(1);
        auto descricao = st.texto_opcional(2);
        // One unit without a description adds nothing to report, so it is returned as a plain hit.
        // A description alone is enough to keep the detail.
        if (std::fabs(quantidade - 1.0) <= kToleranciaUm && !descricao)
            return ResolucaoCodigo{st.inteiro(0), {}};
        return ResolucaoCodigo{st.inteiro(0),
                               json{{"origem", "embalagem"},
                                    {"quantidade", quantidade},
                                    {"descricao", descricao ? json(*descricao) : json(nullptr)}}};
    }
    return por_etiqueta(c, aparar(leitura.codigo));
}

}  // namespace

std::vector<RegraBalanca> regras_balanca(Conexao& c) {
    auto texto = config_ler(c, "balanca.regras");
    if (!texto) return regras_padrao();
    // Parsing with exceptions off yields a discarded value on bad JSON, which the next test turns
    // into the default rules.
    json v = json::parse(*texto, nullptr, false);
    if (v.is_discarded() || !v.is_array()) return regras_padrao();
    std::vector<RegraBalanca> r;
    for (const auto& e : v) {
        auto regra = ler_regra(e);
        // One unreadable entry discards the whole setting, so a partly applied rule list never
        // results.
        if (!regra) return regras_padrao();
        r.push_back(std::move(*regra));
    }
    return r;
}

std::optional<ResolucaoCodigo> resolver_codigo_artigo(Pool& pool, const LeituraCodigo& leitura) {
    // One read transaction: one snapshot, and the file lock taken once instead of once per statement.
    auto l = iniciar_leitura(pool);
    return resolver(l.conexao(), leitura);
}

json artigos_codigo(Estado& e, const CodigoLidoIn& in) {
    sessao_atual(e);
    const LeituraCodigo leitura = ler_etiqueta_gs1(in.codigo);
    const int64_t armazem = posto_atual(e).armazem_id;
    std::optional<ResolucaoCodigo> res;
    std::optional<json> linha;
    {
        // The resolution and the detail row in one read transaction (see resolver_codigo_artigo).
        auto l = iniciar_leitura(*e.pool);
        res = resolver(l.conexao(), leitura);
        if (res) linha = ler_artigo(l.conexao(), res->artigo_id, armazem, true);
    }
    // The body is null both when no article matches and when the detail row cannot be read for the
    // one found.
    if (!res || !linha) return nullptr;
    double q = 1;
    if (res->detalhe && res->detalhe->is_object()) {
        auto it = res->detalhe->find("quantidade");
        if (it != res->detalhe->end() && it->is_number()) q = it->get<double>();
    }
    // A scale label reports its quantity even when it is exactly 1, whereas a pack does so only
    // when it differs from 1.
    if (res->detalhe && res->detalhe->value("origem", "") == "balanca") {
        (*linha)["quantidade_lida"] = q;
        (*linha)["etiqueta"] = json{{"tipo", (*res->detalhe)["tipo"]}, {"valor", (*res->detalhe)["valor"]}};
    } else if (std::fabs(q - 1.0) > kToleranciaUm) {
        (*linha)["quantidade_lida"] = q;
    }
    if (leitura.gs1) (*linha)["gs1"] = *leitura.gs1;
    // The explicit move is needed because `*linha` is not a plain local variable, and returning it
    // as it stands would copy the whole row.
    return std::move(*linha);
}

}  // namespace vormali
