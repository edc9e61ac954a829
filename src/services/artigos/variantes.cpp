// Article variants (the cartesian product of the axes' values, one new article each, in one write
// transaction) and the ISBN shape test and normalisation.
#include "services/artigos/variantes.hpp"

#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include "core/db.hpp"
#include "core/ordem_nomes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// The message thrown by preparar_eixos writes this limit out as 200, so the two must change
// together.
constexpr size_t kMaxCombinacoes = 200;

// Compares with ASCII bounds, so neither the locale nor a negative `char` from a UTF-8 byte
// affects the result.
bool digito(char c) {
    return c >= '0' && c <= '9';
}

// The text without blanks (U+0020) and hyphens.
std::string sem_separadores(std::string_view t) {
    std::string r;
    for (char c : t)
        if (c != ' ' && c != '-') r += c;
    return r;
}

// An empty text passes, so callers test the length first.
bool so_digitos(std::string_view t) {
    for (char c : t)
        if (!digito(c)) return false;
    return true;
}

// The EAN-13 check digit of twelve digits (weights 1, 3, 1, 3, ... from the left).
char digito_ean13(std::string_view doze) {
    // For 978030640615 the sum is 93, so the check digit is 7. Only the first twelve characters
    // are read, which lets normalizar_isbn pass the whole 13-digit text.
    int soma = 0;
    for (size_t i = 0; i < 12; ++i)
        soma += (doze[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return static_cast<char>('0' + (10 - soma % 10) % 10);
}

// The folded capital of an accented letter of the accepted set, or 0. Uses the canonical decomposition:
// base letter plus exactly one combining mark.
char letra_dobrada(UChar32 cp) {
    UErrorCode st = U_ZERO_ERROR;
    // The instance is a shared one owned by ICU and must not be deleted.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(st);
    if (U_FAILURE(st)) return 0;
    icu::UnicodeString d;
    // A character without a decomposition, or one that carries two marks and so yields three code
    // points, is not folded.
    if (!nfd->getDecomposition(cp, d) || d.countChar32() != 2) return 0;
    UChar32 base = d.char32At(0);
    UChar32 marca = d.char32At(d.moveIndex32(0, 1));
    // Bringing the base to a capital lets one set of cases serve both letter sizes: "ã" and "Ã"
    // both arrive as A plus til.
    if (base >= 'a' && base <= 'z') base = base - 'a' + 'A';
    constexpr UChar32 grave = 0x0300, agudo = 0x0301, circunflexo = 0x0302, til = 0x0303, cedilha = 0x0327;
    switch (base) {
        case 'A':
            return (marca == grave || marca == agudo || marca == circunflexo || marca == til) ? 'A' : 0;
        case 'C':
            return marca == cedilha ? 'C' : 0;
        case 'E':
            return (marca == agudo || marca == circunflexo) ? 'E' : 0;
        case 'I':
            return marca == agudo ? 'I' : 0;
        case 'O':
            return (marca == agudo || marca == circunflexo || marca == til) ? 'O' : 0;
        case 'U':
            return marca == agudo ? 'U' : 0;
        default:
            return 0;
    }
}

// Multiplies a decimal number written as text by a small factor.
std::string multiplicar_decimal(const std::string& n, uint64_t k) {
    // Works from the last digit to the first as on paper. "99" times 12 gives 108, so 8 and carry
    // 10, then 118, so 8 and carry 11; the loop after it writes the remaining carry, for "1188".
    std::string r;
    uint64_t transporte = 0;
    for (auto it = n.rbegin(); it != n.rend(); ++it) {
        uint64_t v = static_cast<uint64_t>(*it - '0') * k + transporte;
        r.insert(r.begin(), static_cast<char>('0' + v % 10));
        transporte = v / 10;
    }
    while (transporte > 0) {
        r.insert(r.begin(), static_cast<char>('0' + transporte % 10));
        transporte /= 10;
    }
    // A factor of 0 leaves only zeros, which become a single "0"; otherwise leading zeros are cut.
    size_t z = r.find_first_not_of('0');
    return z == std::string::npos ? "0" : r.substr(z);
}

// The name becomes a key of the variant's attributes. Capitals are refused here, so preparar_eixos
// lower-cases the name first; digits, blanks and accented letters are refused too.
bool nome_eixo_valido(const std::string& nome) {
    if (nome.empty()) return false;
    for (char c : nome)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    return true;
}

}  // namespace

bool isbn_valido(std::string_view texto) {
    std::string t = sem_separadores(texto);
    if (t.size() == 13) return so_digitos(t) && (t.starts_with("978") || t.starts_with("979"));
    if (t.size() == 10) {
        // The tenth character may be X because the ISBN-10 check value runs from 0 to 10. Its
        // correctness is left to normalizar_isbn.
        char u = t[9];
        return so_digitos(std::string_view(t).substr(0, 9)) && (digito(u) || u == 'X' || u == 'x');
    }
    return false;
}

std::optional<std::string> normalizar_isbn(std::string_view texto) {
    std::string t = sem_separadores(texto);
    // After this pass a final "x" equals "X", so the tests below look for the capital only.
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (t.size() == 13 && so_digitos(t) && (t.starts_with("978") || t.starts_with("979"))) {
        if (digito_ean13(t) == t[12]) return t;
        return std::nullopt;
    }
    if (t.size() == 10 && so_digitos(std::string_view(t).substr(0, 9)) && (digito(t[9]) || t[9] == 'X')) {
        // ISBN-10 weights run from 10 down to 1 and the total must divide by 11. For 0306406152 it
        // is 132, or 12 times 11, so the number is accepted and becomes 9780306406157.
        int soma = 0;
        for (int i = 0; i < 9; ++i)
            soma += (10 - i) * (t[i] - '0');
        soma += t[9] == 'X' ? 10 : t[9] - '0';
        if (soma % 11 != 0) return std::nullopt;
        // The old check digit is dropped and a new one computed, since the two forms use different
        // sums.
        std::string doze = "978" + t.substr(0, 9);
        return doze + digito_ean13(doze);
    }
    return std::nullopt;
}

std::string codigo_valor_variante(std::string_view valor) {
    std::string r;
    int32_t i = 0;
    const auto n = static_cast<int32_t>(valor.size());
    const auto* s = reinterpret_cast<const uint8_t*>(valor.data());
    // Each turn adds at most one character, so the test holds the result to 6: "Azul-céu" gives
    // "AZULCE". A value with no usable character gives an empty code.
    while (i < n && r.size() < 6) {
        UChar32 cp;
        // Malformed UTF-8 yields a negative `cp`, which matches no branch below and is dropped
        // while `i` still advances.
        U8_NEXT(s, i, n, cp);
        if (cp >= 'a' && cp <= 'z')
            r += static_cast<char>(cp - 'a' + 'A');
        else if ((cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9'))
            r += static_cast<char>(cp);
        else if (cp > 0x7f)
            if (char c = letra_dobrada(cp)) r += c;
    }
    return r;
}

// Cleans first and validates afterwards, so an invalid name on an axis left without values raises
// no error. In what it returns, every axis has at least one value, which the combination loop of
// artigos_variantes relies on.
std::vector<EixoVariante> preparar_eixos(const std::vector<EixoVariante>& eixos) {
    std::vector<EixoVariante> limpos;
    for (const auto& eixo : eixos) {
        EixoVariante l;
        l.nome = minusculas_unicode(aparar(eixo.nome));
        for (const auto& v : eixo.valores) {
            std::string a = aparar(v);
            if (!a.empty()) l.valores.push_back(std::move(a));
        }
        if (!l.valores.empty()) limpos.push_back(std::move(l));
    }
    if (limpos.empty()) throw erro_msg("Indique pelo menos um tamanho, cor ou outro valor.");
    for (const auto& l : limpos)
        if (!nome_eixo_valido(l.nome)) throw erro_msg("Nome de variante inválido.");
    // The exact product is kept as decimal text for the message; the numeric one stops growing once it is
    // past the limit, so it cannot overflow.
    size_t produto = 1;
    // With axes of 20, 20 and 10 values the number stops at 400 while the text goes on to "4000",
    // the figure shown in the message.
    std::string produto_texto = "1";
    for (const auto& l : limpos) {
        produto_texto = multiplicar_decimal(produto_texto, l.valores.size());
        if (produto <= kMaxCombinacoes) produto *= l.valores.size();
    }
    if (produto > kMaxCombinacoes)
        throw erro_msg("São " + produto_texto + " combinações: no máximo 200 de cada vez.");
    return limpos;
}

json artigos_variantes(Estado& e, const VariantesIn& in) {
    // Permission and axes are checked before the transaction opens, so a refused request never
    // starts one.
    exigir_permissao(e, "artigos.criar");
    std::vector<EixoVariante> eixos = preparar_eixos(in.eixos);

    auto tx = iniciar_transacao(*e.pool);
    auto base = tx->linha("SELECT referencia, descricao, atributos FROM artigos WHERE id = ?", in.artigo_id);
    if (!base) throw Erro::nao_encontrado();
    const std::string referencia = (*base)["referencia"].get<std::string>();
    const std::string descricao = (*base)["descricao"].get<std::string>();
    // Attributes that are missing, unreadable or not a JSON object count as an empty object, and
    // the variants are still created.
    json atributos = json::object();
    if ((*base)["atributos"].is_string()) {
        json j = json::parse((*base)["atributos"].get<std::string>(), nullptr, false);
        if (!j.is_discarded() && j.is_object()) atributos = std::move(j);
    }
    // An existing "modelo" is kept, so variants made from a variant stay under the same model as
    // their base.
    if (!atributos.contains("modelo")) atributos["modelo"] = referencia;

    json criados = json::array();
    int64_t existentes = 0;
    // One index per axis. Starting at zero is valid because preparar_eixos leaves no axis empty.
    std::vector<size_t> pos(eixos.size(), 0);
    for (bool mais = true; mais;) {
        // Base "TSH" described as "Camisola", with values "M" and "Azul", gives the reference
        // "TSH-M-AZUL" and the description "Camisola M / Azul". The full value goes into the
        // description and the attributes, and only its short code into the reference.
        std::string ref = referencia;
        std::string desc = descricao + " ";
        json dados = atributos;
        for (size_t i = 0; i < eixos.size(); ++i) {
            const std::string& v = eixos[i].valores[pos[i]];
            ref += '-';
            ref += codigo_valor_variante(v);
            if (i) desc += " / ";
            desc += v;
            dados[eixos[i].nome] = v;
        }
        // The lookup runs inside the transaction and so also sees rows inserted by earlier turns:
        // a value given twice creates one article and counts the repeat as existing.
        if (tx->valor<int64_t>("SELECT id FROM artigos WHERE referencia = ?", ref)) {
            ++existentes;
        } else {
            // Columns are copied from the base by name, so a new column of articles reaches the
            // variants only when added to both lists. The average cost starts at the base's
            // `custo`, and the variant is active whatever the base's state.
            tx->executar(
                "INSERT INTO artigos (referencia, descricao, descricao_curta, tipo, familia_id, "
                "subfamilia_id, "
                "unidade_id, taxa_iva_id, motivo_isencao, custo, custo_medio, preco1, preco2, preco3, "
                "preco4, "
                "pvp1, pvp2, pvp3, pvp4, niveis_com_iva, qtd_minima, qtd_maxima, controla_stock, "
                "permite_negativo, ativo, atributos, alterado_em) "
                "SELECT ?, ?, descricao_curta, tipo, familia_id, subfamilia_id, unidade_id, taxa_iva_id, "
                "motivo_isencao, custo, custo, preco1, preco2, preco3, preco4, pvp1, pvp2, pvp3, pvp4, "
                "niveis_com_iva, qtd_minima, qtd_maxima, controla_stock, permite_negativo, 1, ?, "
                "datetime('now','localtime') "
                "FROM artigos WHERE id = ?",
                ref, desc, dados.dump(), in.artigo_id);
            // The id must be read before another insert on this connection replaces it.
            criados.push_back(json{{"id", tx->ultimo_id()}, {"referencia", ref}, {"descricao", desc}});
        }
        // Next combination: the last axis varies fastest.
        mais = false;
        // Works like an odometer: with 2 sizes and 3 colours the positions go 0,0 then 0,1 then
        // 0,2 then 1,0. When every axis has wrapped to zero, `mais` stays false and the loop ends.
        for (size_t i = eixos.size(); i-- > 0;) {
            if (++pos[i] < eixos[i].valores.size()) {
                mais = true;
                break;
            }
            pos[i] = 0;
        }
    }
    // Runs on the transaction's own connection and before confirmar, so its changes are committed
    // together with the new rows.
    preencher_chaves_de_ordem(tx.conexao());
    tx.confirmar();
    return json{{"criados", criados}, {"existentes", existentes}};
}

}  // namespace vormali
