// The management mode and the starter catalogue.
#include "services/empresa/modos.hpp"

#include <cmath>
#include <limits>
#include <set>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/ordem_nomes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Keeps the management mode in one setting and creates the starter families and articles that may
// come with it. modos_despachar routes the two requests. modo_definir runs validar_base,
// semear_base and definir_modo on one transaction, so catalogue, mode and audit row are committed
// together. semear_base counts on validar_base having run first, because it does not repeat the
// limits, the reference rules or the look-up of exemption reasons. Both prepare references with
// the same helper, so the text checked is the text stored.
constexpr const char* kChaveModo = "empresa.modo";
// Only ASCII letters are folded, so "Bebidas" and "BEBIDAS" are one family while "Água" and "água"
// are two. validar_base folds its own set with minusculas_ascii to agree with this query.
constexpr const char* kProcurarFamilia = "SELECT id FROM familias WHERE lower(descricao) = lower(?)";
constexpr const char* kInserirFamilia = "INSERT INTO familias (descricao) VALUES (?)";

// Unicode characters (code points) of UTF-8 text.
size_t caracteres(std::string_view s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted: "ção" takes 5 bytes but gives
    // 3.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Only ASCII passes. The bytes of an accented letter fall outside every range here, so a reference
// such as "É1" is refused.
bool caracter_referencia(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == '_';
}

// The stored form of a reference: trimmed and upper-cased with the full Unicode mappings.
std::string referencia_normalizada(std::string_view referencia) {
    return maiusculas_unicode(aparar(referencia));
}

// A trimmed optional text, none when blank.
std::optional<std::string> preenchido(const std::optional<std::string>& s) {
    return texto_aparado_opcional(s);
}

// Returns a reference, so nothing is copied. An absent list gives a shared empty vector that
// outlives the call; a present one is valid only as long as the optional passed in.
const std::vector<std::string>& lista(const std::optional<std::vector<std::string>>& l) {
    static const std::vector<std::string> vazia;
    return l ? *l : vazia;
}
const std::vector<ArtigoBaseIn>& lista(const std::optional<std::vector<ArtigoBaseIn>>& l) {
    static const std::vector<ArtigoBaseIn> vazia;
    return l ? *l : vazia;
}

// Adds the VAT to a price and stays in the same unit: 1000 at 14 % gives 114 * 1000 / 100 = 1140.
int64_t pvp_com_taxa(int64_t preco, double percentagem) {
    double v = (100.0 + percentagem) * static_cast<double>(preco) / 100.0;
    // Converting a double outside the int64_t range is undefined, so the limits are applied before
    // rounding. The negated comparison also catches NaN, which fails every "less than" test.
    if (!(v < 9223372036854775807.0)) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return arredondar(v);
}

struct Taxa {
    int64_t id = 0;
    double percentagem = 0;
};

// The query must select id and percentagem; no row gives an empty result, and the caller decides
// whether that matters.
std::optional<Taxa> ler_taxa(Conexao& c, std::string_view sql) {
    auto l = c.linha(sql);
    if (!l) return std::nullopt;
    return Taxa{(*l)["id"].get<int64_t>(), (*l)["percentagem"].get<double>()};
}

// The id of the family of that name (ASCII letter case aside), inserted when missing; `criada` tells which.
int64_t familia_id(Conexao& c, const std::string& nome, bool* criada) {
    if (auto id = c.valor<int64_t>(kProcurarFamilia, nome)) {
        if (criada) *criada = false;
        return *id;
    }
    // The search and this insert are separate statements, so callers hold a write transaction to
    // keep another connection from adding the same family in between. The id must be read from
    // this same connection, before any other insert.
    c.executar(kInserirFamilia, nome);
    if (criada) *criada = true;
    return c.ultimo_id();
}

}  // namespace

void validar_modo(std::string_view modo) {
    if (modo == "loja" || modo == "escola") return;
    if (modo == "hospital")
        throw erro_msg(
            "A gestão hospitalar ainda não está disponível: chega numa próxima versão do Vormali.");
    throw erro_msg("Tipo de gestão desconhecido.");
}

void definir_modo(Conexao& c, std::string_view modo) {
    validar_modo(modo);
    config_guardar(c, kChaveModo, modo);
}

std::string modo_empresa(Conexao& c) {
    auto v = config_ler(c, kChaveModo);
    // A missing or unknown stored value falls back to "loja" instead of failing, so the mode can
    // still be read.
    if (v && (*v == "loja" || *v == "escola")) return *v;
    return "loja";
}

void validar_base(const BaseIn& base, Conexao& c) {
    const auto& familias = lista(base.familias);
    const auto& artigos = lista(base.artigos);
    if (familias.size() > kBaseMaxFamilias)
        throw erro_msg("No máximo " + std::to_string(kBaseMaxFamilias) + " famílias de uma vez.");
    if (artigos.size() > kBaseMaxArtigos)
        throw erro_msg("No máximo " + std::to_string(kBaseMaxArtigos) + " artigos de uma vez.");
    // Filled before the articles are checked, because an article may name a family from this same
    // list that is not in the table yet.
    std::set<std::string> nomes_familias;  // ASCII lower case
    for (const auto& f : familias) {
        std::string nome = aparar(f);
        if (nome.empty() || caracteres(nome) > 60)
            throw erro_msg("Cada família precisa de um nome (até 60 caracteres).");
        // A repeated family name is no error: the set keeps one, and semear_base finds the second
        // already inserted.
        nomes_familias.insert(minusculas_ascii(nome));
    }
    std::set<std::string> referencias;
    for (const auto& a : artigos) {
        std::string descricao = aparar(a.descricao);
        if (descricao.empty() || caracteres(descricao) > 200)
            throw erro_msg("Cada artigo precisa de uma descrição (até 200 caracteres).");
        std::string referencia = referencia_normalizada(a.referencia);
        // The limit and the allowed characters are tested on the normalised text, the form that
        // will be stored.
        bool ref_ok = !referencia.empty() && caracteres(referencia) <= 20;
        for (char ch : referencia)
            if (!caracter_referencia(ch)) ref_ok = false;
        if (!ref_ok)
            throw erro_msg("A referência de «" + descricao +
                           "» só pode ter letras, algarismos e - _ . / (até 20).");
        // "a-1" and " A-1 " both become "A-1" and collide here. Without this check semear_base
        // would silently skip the second article.
        if (!referencias.insert(referencia).second)
            throw erro_msg("A referência " + referencia + " aparece duas vezes.");
        // Amounts are in cêntimos, so the accepted range runs from 0 to 100 000 000 kwanzas, both
        // ends included.
        int64_t preco = a.preco.value_or(0);
        if (preco < 0 || preco > kBasePrecoMaximo)
            throw erro_msg("O preço de «" + descricao + "» não é válido.");
        if (a.tipo && *a.tipo != "P" && *a.tipo != "S")
            throw erro_msg("O tipo de «" + descricao + "» tem de ser produto ou serviço.");
        if (auto familia = preenchido(a.familia)) {
            // Either source is enough: the list being checked or the families already stored.
            if (!nomes_familias.count(minusculas_ascii(*familia)) &&
                !c.valor<int64_t>(kProcurarFamilia, *familia))
                throw erro_msg("A família «" + *familia + "» de «" + descricao + "» não existe.");
        }
        if (auto unidade = preenchido(a.unidade)) {
            if (!c.valor<int64_t>("SELECT id FROM unidades WHERE upper(abreviatura) = upper(?)", *unidade))
                throw erro_msg("A unidade " + *unidade + " de «" + descricao + "» não existe.");
        }
        // Unlike the unit abbreviation, the code is not case-folded by the query.
        if (auto motivo = preenchido(a.motivo_isencao)) {
            if (!c.valor<std::string>("SELECT codigo FROM motivos_isencao WHERE codigo = ?", *motivo))
                throw erro_msg("O motivo de isenção " + *motivo + " de «" + descricao + "» não existe.");
        }
    }
}

ContagemBase semear_base(const BaseIn& base, Conexao& c) {
    ContagemBase n;
    // Families go in before the articles, which then find them by name. Only those actually
    // inserted are counted.
    for (const auto& f : lista(base.familias)) {
        bool criada = false;
        familia_id(c, aparar(f), &criada);
        if (criada) ++n.familias;
    }
    auto isenta =
        ler_taxa(c, "SELECT id, percentagem FROM taxas_iva WHERE codigo = 'ISE' ORDER BY id LIMIT 1");
    // When several normal rates exist, the highest percentage wins, and the lowest id breaks a
    // tie.
    auto normal = ler_taxa(
        c,
        "SELECT id, percentagem FROM taxas_iva WHERE codigo = 'NOR' ORDER BY percentagem DESC, id LIMIT 1");
    for (const auto& a : lista(base.artigos)) {
        std::string referencia = referencia_normalizada(a.referencia);
        // An article that already has this reference is left untouched and not counted, so sowing
        // the same catalogue again adds no duplicates.
        if (c.valor<int64_t>("SELECT id FROM artigos WHERE referencia = ?", referencia)) continue;
        std::string tipo = a.tipo.value_or("S");
        auto motivo = preenchido(a.motivo_isencao);
        // An exemption reason selects the exempt rate; without one the normal rate applies. A
        // missing rate is an error only once an article needs it, so a catalogue of families alone
        // passes without either.
        const std::optional<Taxa>& taxa = motivo ? isenta : normal;
        if (!taxa)
            throw erro_msg(motivo ? "Falta a taxa de IVA «Isento» na tabela de taxas."
                                  : "Falta a taxa normal de IVA na tabela de taxas.");
        // A blank unit becomes "SV" for a service and "UN" for a product. validar_base checks only
        // units that were named, so the look-up of a default may come back empty.
        std::string unidade = preenchido(a.unidade).value_or(tipo == "S" ? "SV" : "UN");
        auto unidade_id = c.valor<int64_t>(
            "SELECT id FROM unidades WHERE upper(abreviatura) = upper(?) ORDER BY id LIMIT 1", unidade);
        std::optional<int64_t> familia;
        // No flag is passed because the count covers only the family list.
        if (auto nome = preenchido(a.familia)) familia = familia_id(c, *nome, nullptr);
        int64_t preco = a.preco.value_or(0);
        // pvp1 is derived here from preco1 and the chosen rate. Stock control is switched on for
        // products only.
        c.executar(
            "INSERT INTO artigos (referencia, descricao, tipo, familia_id, unidade_id, taxa_iva_id, "
            "motivo_isencao, "
            "preco1, pvp1, controla_stock, ativo)\n"
            "             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
            referencia, aparar(a.descricao), tipo, familia, unidade_id, taxa->id, motivo, preco,
            pvp_com_taxa(preco, taxa->percentagem), tipo == "P" ? 1 : 0);
        ++n.artigos;
    }
    preencher_chaves_de_ordem(c);
    return n;
}

json modo_obter(Estado& e) {
    sessao_atual(e);
    auto c = e.pool->obter();
    return json{{"modo", modo_empresa(*c)}};
}

json modo_definir(Estado& e, const ModoDefinirIn& in) {
    Sessao s = exigir_permissao(e, "sistema.configuracoes");
    std::string modo = aparar(in.modo);
    // Checked before the transaction opens, so an unknown mode is refused without taking it.
    validar_modo(modo);
    auto tx = iniciar_transacao(*e.pool);
    ContagemBase n;
    if (in.base) {
        // The check runs inside the transaction that writes, so the families, units and reasons it
        // found are still there when semear_base uses them.
        validar_base(*in.base, tx.conexao());
        n = semear_base(*in.base, tx.conexao());
    }
    definir_modo(tx.conexao(), modo);
    registar_auditoria_simples(tx.conexao(), s.id, "CONFIG",
                               "Tipo de gestão: " + modo + " (" + std::to_string(n.familias) +
                                   " famílias e " + std::to_string(n.artigos) + " artigos criados)");
    tx.confirmar();
    return json{{"modo", modo}, {"familias", n.familias}, {"artigos", n.artigos}};
}

json modos_despachar(Estado& e, std::string_view resto, json&& params) {
    if (resto == "obter") return modo_obter(e);
    // Only "definir" reads the parameters; "obter" ignores them.
    if (resto == "definir") return modo_definir(e, ler_entrada<ModoDefinirIn>(params));
    throw erro_msg("Método desconhecido: modo." + std::string(resto));
}

}  // namespace vormali
