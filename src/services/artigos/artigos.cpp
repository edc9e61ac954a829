// Saving an article: the checks that read outside the transaction, then the uniqueness checks and every write
// in one "BEGIN IMMEDIATE" transaction, so that two saves never take the same reference or code.
#include "services/artigos/artigos.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/ordem_nomes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/artigos/variantes.hpp"
#include "services/configuracao/parametros.hpp"
#include "services/configuracao/ramo.hpp"

namespace vormali {

namespace {

// Turns one article input into rows of several tables. Small pure helpers do the rounding, parsing
// and price arithmetic, and artigos_guardar runs them in numbered steps. Input that needs no lock
// is normalised first; then the main INSERT or UPDATE fixes the article's id, and the later steps
// complete that row and replace its code and component lists. Several of those later steps still
// refuse input after rows were written, so they rely on the commit being the very last action.
// Steps 17 and 20 also read or override what the main write stored, so they cannot move ahead of
// it.
constexpr size_t kMaxDadosRamo = 40;
constexpr size_t kMaxChaveRamo = 40;
// Counted in code points by pontos_codigo, whereas kMaxChaveRamo counts bytes; for keys the two
// agree, because a valid key is plain ASCII.
constexpr size_t kMaxTextoRamo = 300;
constexpr int64_t kMaxAvisoValidade = 3650;

// Half away from zero, saturating at the limits of a signed 64-bit integer (a rate of -100 % divides by 0).
int64_t arredondar_saturado(double v) {
    // Reached for 0 divided by 0, as when a price of 0 is taken back at a rate of -100 %; casting
    // a NaN to an integer would be undefined.
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    // The literal has no exact double and becomes 2^63, one above the largest int64_t, so the test
    // needs >= to keep 2^63 itself away from the cast.
    if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

size_t pontos_codigo(std::string_view t) {
    size_t n = 0;
    // Continuation bytes of UTF-8 have the form 10xxxxxx and are skipped: "é" is two bytes and
    // counts as 1.
    for (unsigned char c : t)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool so_digitos(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// Reads 1 or more digits from t at i into v.
bool ler_numero(std::string_view t, size_t& i, size_t max_digitos, long long& v) {
    size_t inicio = i;
    v = 0;
    // Stops after max_digitos even when more digits follow, which also keeps v far from overflow.
    // The caller then meets a digit where it wants a separator: in "2024-012-05" the month reads
    // 01, the next character is "2", and the date is refused.
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - inicio < max_digitos) {
        v = v * 10 + (t[i] - '0');
        ++i;
    }
    return i > inicio;
}

// Accepts an optional sign, then year, month and day with nothing left over. The parse only checks
// the shape; ok() checks the calendar, so "2023-02-29" is read in full and still refused.
bool data_calendario(std::string_view t) {
    size_t i = 0;
    long long ano = 0, mes = 0, dia = 0;
    bool negativo = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativo = t[i++] == '-';
    if (!ler_numero(t, i, 9, ano) || i >= t.size() || t[i++] != '-') return false;
    if (!ler_numero(t, i, 2, mes) || i >= t.size() || t[i++] != '-') return false;
    if (!ler_numero(t, i, 2, dia) || i != t.size()) return false;
    using namespace std::chrono;
    return year_month_day{year{static_cast<int>(negativo ? -ano : ano)}, month{static_cast<unsigned>(mes)},
                          day{static_cast<unsigned>(dia)}}
        .ok();
}

std::string com_aspas(std::string_view t) {
    return "\"" + std::string(t) + "\"";
}

// The next free generated reference: "A" and the number, at least five digits.
std::string referencia_gerada(int64_t n) {
    std::string d = std::to_string(n);
    // Pads on the left and never cuts: 42 becomes "A00042" and 123456 becomes "A123456".
    if (d.size() < 5) d.insert(0, 5 - d.size(), '0');
    return "A" + d;
}

}  // namespace

std::vector<std::pair<int64_t, int64_t>> calcular_niveis_preco(const std::vector<NivelPreco>& niveis,
                                                               double taxa) {
    std::vector<std::pair<int64_t, int64_t>> r;
    r.reserve(niveis.size());
    for (const auto& n : niveis) {
        // When both sides are given, the price with VAT wins and the price without VAT is ignored.
        // At 23 %, a pvp of 104 gives 104 * 100 / 123 = 84.55, so the pair is (85, 104).
        if (n.pvp) {
            int64_t pvp = *n.pvp < 0 ? 0 : *n.pvp;
            r.emplace_back(arredondar_saturado(static_cast<double>(pvp) * 100.0 / (taxa + 100.0)), pvp);
        } else {
            int64_t preco = n.preco && *n.preco > 0 ? *n.preco : 0;
            r.emplace_back(preco, arredondar_saturado((taxa + 100.0) * static_cast<double>(preco) / 100.0));
        }
    }
    return r;
}

int64_t preco1_com_iva(int64_t preco1, std::optional<int64_t> pvp1, double taxa) {
    // Adding VAT to the rounded net price does not always lead back to the price that was typed.
    // At 23 %, 104 gives 85, but 85 * 1.23 = 104.55 gives 105; the stored 104 is returned because
    // it still yields 85. After a change of rate or of preco1 the test fails and the price is
    // computed afresh.
    if (pvp1 && arredondar_saturado(static_cast<double>(*pvp1) * 100.0 / (100.0 + taxa)) == preco1)
        return *pvp1;
    return arredondar_saturado(static_cast<double>(preco1) * (1.0 + taxa / 100.0));
}

std::optional<std::string> validar_dados_ramo(const json& valor) {
    if (!valor.is_object()) throw erro_msg("Os dados do ramo do artigo são inválidos.");
    // Counts the entries as received, including the null, false and empty ones that the loop drops
    // later.
    if (valor.size() > kMaxDadosRamo) throw erro_msg("No máximo 40 dados de ramo por artigo.");
    json r = json::object();
    for (auto it = valor.begin(); it != valor.end(); ++it) {  // keys in ascending byte order
        const std::string& chave = it.key();
        bool chave_ok = !chave.empty() && chave.size() <= kMaxChaveRamo;
        for (char c : chave)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) chave_ok = false;
        if (!chave_ok) throw erro_msg("Nome de dado de ramo inválido: «" + chave + "».");
        const json& v = it.value();
        // Only false and null mean "not set"; a number 0 is kept as a value. The key was checked
        // before this point, so a bad name is refused even when its value would be dropped.
        if (v.is_null() || (v.is_boolean() && !v.get<bool>())) continue;
        if (v.is_boolean() || v.is_number()) {
            r[chave] = v;
        } else if (v.is_string()) {
            std::string t = aparar(v.get_ref<const std::string&>());
            if (t.empty()) continue;
            if (pontos_codigo(t) > kMaxTextoRamo)
                throw erro_msg("O dado «" + chave + "» é demasiado longo (máximo 300 caracteres).");
            r[chave] = std::move(t);
        } else {
            throw erro_msg("O dado «" + chave + "» tem de ser texto, número ou sim/não.");
        }
    }
    // None, rather than "{}", lets the caller clear the column when no entry survives.
    if (r.empty()) return std::nullopt;
    return r.dump();
}

std::optional<std::string> validar_data_promocao(const std::optional<std::string>& texto) {
    if (!texto) return std::nullopt;
    std::string t = aparar(*texto);
    if (t.empty()) return std::nullopt;
    if (!data_calendario(t)) throw erro_msg("Data da promoção inválida.");
    return t;
}

json artigos_guardar(Estado& e, const ArtigoIn& in) {
    // 1-2. Permission and description.
    exigir_permissao(e, in.id ? "artigos.editar" : "artigos.criar");
    // 0 stands for "no row of its own": in the "<> ?" conditions below it excludes nothing for a
    // new article, while an edit does not collide with itself.
    const int64_t proprio = in.id.value_or(0);
    const std::string descricao = aparar(in.descricao);
    if (descricao.empty()) throw erro_msg("A descrição do artigo é obrigatória.");

    // 3-4. VAT rate and exemption reason.
    auto taxa = e.pool->valor<double>("SELECT percentagem FROM taxas_iva WHERE id = ?", in.taxa_iva_id);
    if (!taxa) throw erro_msg("Taxa de IVA inválida.");
    std::optional<std::string> motivo;
    // An empty reason counts as absent, so it cannot satisfy the rule for a zero rate. A reason
    // given with another rate is not discarded: it is looked up in step 13 and stored.
    if (in.motivo_isencao && !in.motivo_isencao->empty()) motivo = in.motivo_isencao;
    if (*taxa == 0.0 && !motivo) throw erro_msg("Artigos isentos de IVA exigem motivo de isenção.");

    // 6. Type and stock flag.
    const std::string tipo = in.tipo.value_or("P");
    // Only type "P" can control stock; for other types the flag sent is ignored. Step 20 may still
    // switch it off for a kit.
    const bool controla_stock = tipo == "P" && in.controla_stock.value_or(true);

    // 7. Barcode: stored trimmed, so that the scanner finds it and a padded copy is not a second code.
    std::optional<std::string> codigo_barras;
    if (in.codigo_barras) {
        std::string t = aparar(*in.codigo_barras);
        if (!t.empty()) codigo_barras = std::move(t);
    }

    // 8. Sector data.
    std::optional<std::string> dados_ramo;
    if (in.atributos) dados_ramo = validar_dados_ramo(*in.atributos);

    // 9. Books: a bookshop keeps the 13-digit ISBN.
    if (codigo_barras && isbn_valido(*codigo_barras) && ramo_da_empresa(*e.pool) == "livraria") {
        auto isbn = normalizar_isbn(*codigo_barras);
        if (!isbn) throw erro_msg("O ISBN " + *codigo_barras + " não é válido (confira os algarismos).");
        codigo_barras = std::move(isbn);
    }

    // From here on every query goes through c, so that the checks and the writes see the same
    // state. A throw below leaves without reaching tx.confirmar().
    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();

    // 10. Barcode uniqueness.
    if (codigo_barras) {
        // The article's own extra codes are left out: at this point the table still holds the old
        // list, which step 17 may replace.
        if (auto d = c.valor<std::string>("SELECT a.descricao FROM artigo_codigos c JOIN artigos a ON a.id = "
                                          "c.artigo_id WHERE c.codigo = ? "
                                          "AND c.artigo_id <> ?",
                                          *codigo_barras, proprio))
            throw erro_msg("O código de barras " + *codigo_barras + " já é um código de " + com_aspas(*d) +
                           ".");
        if (auto d = c.valor<std::string>(
                "SELECT descricao FROM artigos WHERE codigo_barras = ? AND id <> ? LIMIT 1", *codigo_barras,
                proprio))
            throw erro_msg("O código de barras " + *codigo_barras + " já é do artigo " + com_aspas(*d) + ".");
    }

    // 11. Reference. An edit must name an existing article, with or without a reference: a success that
    // changed nothing would hide a lost edit.
    std::string referencia;
    std::optional<std::string> guardada;
    if (in.id) {
        guardada = c.valor<std::string>("SELECT referencia FROM artigos WHERE id = ?", *in.id);
        if (!guardada) throw Erro::nao_encontrado();
    }
    // Order of preference: the reference given, then the stored one, then a generated one. A blank
    // reference on an edit therefore keeps the current one instead of generating another.
    if (in.referencia && !aparar(*in.referencia).empty())
        referencia = aparar(*in.referencia);
    else if (guardada)
        referencia = *guardada;
    else
        referencia = referencia_gerada(*c.valor<int64_t>("SELECT COALESCE(MAX(id), 0) + 1 FROM artigos"));

    // 12. Reference uniqueness.
    if (c.valor<int64_t>("SELECT id FROM artigos WHERE referencia = ? AND id <> ?", referencia, proprio))
        throw erro_msg("Já existe um artigo com a referência " + referencia + ".");

    // 13. Inventory type.
    std::optional<std::string> tipo_inventario;
    // A blank type counts as not given, and the later UPDATE then leaves the stored one alone.
    if (in.tipo_inventario && !aparar(*in.tipo_inventario).empty()) {
        tipo_inventario = codigo_tipo_inventario(*in.tipo_inventario);
        if (!tipo_inventario) throw erro_msg("Tipo de inventário inválido (M, P, A, S ou T).");
    }

    // The family, subfamily and unit must exist: a wrong id is told in words, not by the foreign keys.
    for (const auto& [sql, id] : {std::pair{"SELECT 1 FROM familias WHERE id = ?", in.familia_id},
                                  std::pair{"SELECT 1 FROM subfamilias WHERE id = ?", in.subfamilia_id},
                                  std::pair{"SELECT 1 FROM unidades WHERE id = ?", in.unidade_id}})
        if (id && !c.valor<int64_t>(sql, *id)) throw Erro::nao_encontrado();
    if (motivo && !c.valor<int64_t>("SELECT 1 FROM motivos_isencao WHERE codigo = ?", *motivo))
        throw erro_msg("Motivo de isenção desconhecido: " + *motivo);

    // 5. Price levels, each on the side it was written: a level given with VAT is marked so. An edit that
    // gives a level the price without VAT it already has (a form or API call that left the price alone) keeps
    // the price with VAT it was written with, while that pair still holds at the rate.
    std::vector<NivelPreco> dados = {
        {in.preco1, in.pvp1}, {in.preco2, in.pvp2}, {in.preco3, in.pvp3}, {in.preco4, in.pvp4}};
    if (in.id) {
        // The row is dereferenced without a test because step 11 already found this id in the same
        // transaction.
        const auto guardado = c.linha(
            "SELECT preco1, preco2, preco3, preco4, pvp1, pvp2, pvp3, pvp4, niveis_com_iva FROM artigos "
            "WHERE id = ?",
            *in.id);
        // One bit per level, level 1 in bit 0: a set bit says the level was last written with VAT.
        const int64_t escritos = (*guardado)["niveis_com_iva"].get<int64_t>();
        for (size_t i = 0; i < dados.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            const json& preco = (*guardado)["preco" + n];
            const json& pvp = (*guardado)["pvp" + n];
            NivelPreco& d = dados[i];
            // A level is left as sent when it brings its own price with VAT, when its bit is not
            // set, or when either stored price is not an integer.
            if (d.pvp || !(escritos >> i & 1) || !preco.is_number_integer() || !pvp.is_number_integer())
                continue;
            // Normalised as calcular_niveis_preco does it, so an absent or negative price compares
            // as 0 with the stored one.
            const int64_t dado = d.preco && *d.preco > 0 ? *d.preco : 0;
            const auto par = calcular_niveis_preco({{std::nullopt, pvp.get<int64_t>()}}, *taxa).at(0);
            // With 85 and 104 stored at 23 % and 85 sent alone, 104 still gives 85 and is kept;
            // without this the save would turn it into 105. If the rate is now 13 %, 104 gives 92,
            // the pair no longer holds, and 85 leads to a new price of 96.
            if (dado == preco.get<int64_t>() && par.first == dado) d.pvp = par.second;
        }
    }
    // Computed after the loop above, so the recovered prices count as given with VAT here and in
    // the mask below. The first of each pair goes into the main write, the second into step 19.
    const auto niveis = calcular_niveis_preco(dados, *taxa);
    // Built from the levels that hold a price with VAT: levels 1 and 3 give 1 | 4 = 5.
    int64_t niveis_com_iva = 0;
    for (size_t i = 0; i < dados.size(); ++i)
        if (dados[i].pvp) niveis_com_iva |= int64_t{1} << i;

    // 14. The main write.
    const std::string_view colunas =
        "referencia, codigo_barras, descricao, descricao_curta, tipo, familia_id, subfamilia_id, unidade_id, "
        "taxa_iva_id, motivo_isencao, custo, preco1, preco2, preco3, preco4, qtd_minima, qtd_maxima, "
        "controla_stock, permite_negativo, ativo";
    // Both statements number their first 20 parameters alike, so one bind call serves both; a new
    // column must be added to the list, to both statements and to the bind in the same position.
    // The INSERT uses ?11 twice, starting custo_medio at the cost given, while an edit leaves
    // custo_medio alone.
    auto st = c.preparar(
        in.id
            ? "UPDATE artigos SET referencia = ?1, codigo_barras = ?2, descricao = ?3, descricao_curta = ?4, "
              "tipo = ?5, familia_id = ?6, subfamilia_id = ?7, unidade_id = ?8, taxa_iva_id = ?9, "
              "motivo_isencao = ?10, custo = ?11, preco1 = ?12, preco2 = ?13, preco3 = ?14, preco4 = ?15, "
              "qtd_minima = ?16, qtd_maxima = ?17, controla_stock = ?18, permite_negativo = ?19, ativo = ?20 "
              "WHERE id = ?21"
            : "INSERT INTO artigos (" + std::string(colunas) +
                  ", custo_medio) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                  "?16, "
                  "?17, ?18, ?19, ?20, ?11)");
    st.ligar_todos(referencia, codigo_barras, descricao, in.descricao_curta, tipo, in.familia_id,
                   in.subfamilia_id, in.unidade_id, in.taxa_iva_id, motivo, in.custo.value_or(0),
                   niveis[0].first, niveis[1].first, niveis[2].first, niveis[3].first,
                   in.qtd_minima.value_or(0.0), in.qtd_maxima.value_or(0.0), controla_stock,
                   in.permite_negativo.value_or(false), in.ativo.value_or(true));
    // Only the UPDATE has a parameter 21.
    if (in.id) st.ligar(21, *in.id);
    st.executar();
    // Read straight after the insert, because the code and component rows inserted below would
    // change the last id.
    const int64_t id = in.id ? *in.id : c.ultimo_id();
    // Its description's place in the lists' order.
    preencher_chaves_de_ordem(c);

    // 15. Inventory type.
    if (tipo_inventario)
        c.executar("UPDATE artigos SET tipo_inventario = ? WHERE id = ?", *tipo_inventario, id);

    // 16. Scale code.
    if (in.codigo_balanca) {
        std::string codigo = aparar(*in.codigo_balanca);
        // A blank code clears the stored one; an absent field skips the whole step.
        if (codigo.empty()) {
            c.executar("UPDATE artigos SET codigo_balanca = ? WHERE id = ?", nullptr, id);
        } else {
            if (codigo.size() > 6 || !so_digitos(codigo))
                throw erro_msg("O código da balança tem até 6 algarismos.");
            // Compared as numbers, so "007" collides with "7" although the texts differ; the text
            // itself is stored as typed, leading zeros included.
            if (auto d = c.valor<std::string>(
                    "SELECT descricao FROM artigos WHERE id <> ? AND CAST(codigo_balanca AS "
                    "INTEGER) = CAST(? AS INTEGER)",
                    id, codigo))
                throw erro_msg("O código de balança " + codigo + " já é do artigo " + com_aspas(*d) + ".");
            c.executar("UPDATE artigos SET codigo_balanca = ? WHERE id = ?", codigo, id);
        }
    }

    // 17. Extra codes.
    if (in.codigos) {
        // The list sent replaces the stored one, and an empty list removes every extra code.
        // Deleting first keeps the article's old rows from being reported as already in use by the
        // check below.
        c.executar("DELETE FROM artigo_codigos WHERE artigo_id = ?", id);
        for (const auto& cod : *in.codigos) {
            std::string codigo = aparar(cod.codigo);
            if (codigo.empty()) continue;
            double quantidade = cod.quantidade ? cod.quantidade->valor : 1.0;
            // Written as a negation so that NaN is refused too.
            if (!(quantidade > 0))
                throw erro_msg("A quantidade do código " + codigo + " tem de ser positiva.");
            // No article is excluded here. The main write has already stored this article's own
            // barcode and reference, so repeating either as an extra code is refused, and so is a
            // code listed twice, which meets the row inserted a moment before.
            if (auto d = c.valor<std::string>("SELECT descricao FROM artigos WHERE (codigo_barras = ?1 OR "
                                              "referencia = ?1) UNION ALL SELECT "
                                              "a.descricao FROM artigo_codigos c JOIN artigos a ON a.id = "
                                              "c.artigo_id WHERE c.codigo = ?1 "
                                              "LIMIT 1",
                                              codigo))
                throw erro_msg("O código " + codigo + " já está em uso (" + com_aspas(*d) + ").");
            c.executar(
                "INSERT INTO artigo_codigos (artigo_id, codigo, descricao, quantidade) VALUES (?, ?, ?, ?)",
                id, codigo, texto_aparado_opcional(cod.descricao), quantidade);
        }
    }

    // 18. Sector data.
    if (in.atributos) c.executar("UPDATE artigos SET atributos = ? WHERE id = ?", dados_ramo, id);

    // 19. Prices with VAT.
    c.executar("UPDATE artigos SET pvp1 = ?, pvp2 = ?, pvp3 = ?, pvp4 = ?, niveis_com_iva = ? WHERE id = ?",
               niveis[0].second, niveis[1].second, niveis[2].second, niveis[3].second, niveis_com_iva, id);

    // 20. Batches, expiry warning and kit flag: a kit never controls its own stock or batches.
    const bool composto = in.composto.value_or(false);
    // An absent value becomes 30 days; others are pulled into range without an error, so -5 is
    // stored as 0 and 5000 as 3650.
    const int64_t aviso = std::clamp<int64_t>(in.aviso_validade_dias.value_or(30), 0, kMaxAvisoValidade);
    // Has to follow the main write: for a kit it overrides the controla_stock stored there, and
    // for other articles the CASE keeps that value.
    c.executar(
        "UPDATE artigos SET controla_lote = ?, aviso_validade_dias = ?, composto = ?, controla_stock = CASE "
        "WHEN ? = "
        "1 THEN 0 ELSE controla_stock END WHERE id = ?",
        in.controla_lote.value_or(false) && !composto, aviso, composto, composto, id);

    // 21. The article's own promotion.
    if (in.promo_desconto) {
        auto inicio = validar_data_promocao(in.promo_inicio);
        auto fim = validar_data_promocao(in.promo_fim);
        const double desconto = *in.promo_desconto;
        // The negated form also refuses NaN, which fails both comparisons.
        if (!(desconto >= 0 && desconto <= 100))
            throw erro_msg("O desconto da promoção tem de estar entre 0 e 100%.");
        if (inicio && fim && *fim < *inicio) throw erro_msg("A promoção termina antes de começar.");
        // A discount of 0 means no promotion, so its dates are cleared. They were validated before
        // this, and a malformed date fails the save even at 0.
        if (desconto <= 0) inicio = fim = std::nullopt;
        c.executar("UPDATE artigos SET promo_desconto = ?, promo_inicio = ?, promo_fim = ? WHERE id = ?",
                   desconto, inicio, fim, id);
    }

    // 22. Kit components.
    if (in.componentes) {
        // The components are replaced as a whole. For an article that is not a kit only this
        // deletion takes effect, and the list sent is ignored.
        c.executar("DELETE FROM artigo_componentes WHERE artigo_id = ?", id);
        if (composto) {
            if (in.componentes->empty()) throw erro_msg("Indique os componentes do artigo composto.");
            std::set<int64_t> vistos;
            for (const auto& comp : *in.componentes) {
                // insert reports false for an id already in the set, which catches a repeated
                // component before its row is written.
                if (!vistos.insert(comp.componente_id).second)
                    throw erro_msg("Cada componente só pode aparecer uma vez no kit.");
                // The id is known by now even for a new article, so the self-reference test covers
                // both cases.
                if (comp.componente_id == id || !(comp.quantidade > 0))
                    throw erro_msg(
                        "Componente inválido: um kit não se pode conter a si próprio e as quantidades têm de "
                        "ser "
                        "positivas.");
                // Looks up existence and kit flag in one query: no row means an unknown component,
                // and 1 means a kit, which is refused so that kits are not nested through this
                // list.
                auto kit = c.valor<int64_t>("SELECT composto FROM artigos WHERE id = ?", comp.componente_id);
                if (!kit) throw erro_msg("Componente não encontrado.");
                if (*kit == 1) throw erro_msg("Um componente não pode ser, ele próprio, um artigo composto.");
                c.executar(
                    "INSERT INTO artigo_componentes (artigo_id, componente_id, quantidade) VALUES (?, ?, ?)",
                    id, comp.componente_id, comp.quantidade);
            }
        }
    }

    // 23.
    tx.confirmar();
    // Returns the reference actually stored, which the caller may not know when it was generated
    // or kept from the existing row.
    return json{{"id", id}, {"referencia", referencia}};
}

}  // namespace vormali
