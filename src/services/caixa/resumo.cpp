// The cash session of a station and its summary.
#include "services/caixa/resumo.hpp"

#include <algorithm>
#include <cmath>

#include "core/erro.hpp"
#include "core/permissoes.hpp"

namespace vormali {

namespace {

// Replaces a stored JSON text by its value when it reads as JSON; other text stays text, NULL stays null.
void ler_json_guardado(json& linha, const char* chave) {
    auto it = linha.find(chave);
    if (it == linha.end() || !it->is_string()) return;
    // With exceptions turned off, malformed text parses to a discarded value instead of throwing,
    // and the column then keeps its string.
    json v = json::parse(it->get<std::string>(), nullptr, false);
    if (!v.is_discarded()) *it = std::move(v);
}

// Takes the single integer of a query bound to one id; an empty result counts as 0.
int64_t inteiro_de(Conexao& c, std::string_view sql, int64_t id) {
    return c.valor<int64_t>(sql, id).value_or(0);
}

// What a session's summary counts from its documents still valid: the payments per mode (every mode, in its
// order), the count and total of invoice-receipts and receipts, the lines of invoice-receipts per article
// (largest total first) and the payments per foreign currency.
struct Figuras {
    // Rows of codigo, descricao and total. Both builders below must give the same keys in the same
    // order, because diferenca_totais_caixa compares the lists as JSON.
    json por_modo;
    int64_t documentos = 0;
    int64_t total_vendido = 0;
    json artigos;
    json moedas;
};

// Counted again from every document of the session.
Figuras figuras_recontadas(Conexao& c, int64_t sessao_id) {
    Figuras f;
    // The session filter sits inside the subquery: in an outer WHERE it would drop the modes
    // without payments, which must appear with total 0.
    f.por_modo = c.linhas(
        "SELECT m.codigo, m.descricao, COALESCE(x.total, 0) AS total FROM modos_pagamento m LEFT JOIN "
        "(SELECT dp.modo_codigo, SUM(dp.valor) AS total FROM documento_pagamentos dp "
        "JOIN documentos d ON d.id = dp.documento_id WHERE d.caixa_sessao_id = ?1 AND d.estado = 'N' "
        "GROUP BY dp.modo_codigo) x ON x.modo_codigo = m.codigo ORDER BY m.ordem",
        sessao_id);
    {
        // Only FR and RC count here, while the payments per mode above take every document type in
        // state N, so the modes need not add up to total_vendido.
        auto st = c.preparar(
            "SELECT COUNT(*), COALESCE(SUM(total), 0) FROM documentos WHERE caixa_sessao_id = ? AND estado = "
            "'N' AND tipo_codigo IN ('FR','RC')");
        st.ligar_todos(sessao_id);
        if (st.passo()) {
            f.documentos = st.inteiro(0);
            f.total_vendido = st.inteiro(1);
        }
    }
    // TOTAL gives a floating-point sum in SQLite, while SUM keeps the integer amounts exact.
    // Reference and description, the grouping keys, also break ties in the total, so the order is
    // fully determined and artigos_iguais can compare row by row.
    f.artigos = c.linhas(
        "SELECT l.referencia, l.descricao, TOTAL(l.quantidade) AS quantidade, COALESCE(SUM(l.total), 0) AS "
        "total "
        "FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id WHERE d.caixa_sessao_id = ? "
        "AND d.tipo_codigo = 'FR' AND d.estado = 'N' GROUP BY l.referencia, l.descricao "
        "ORDER BY total DESC, l.referencia, l.descricao",
        sessao_id);
    // A payment without its received amount or rate counts nothing in its currency.
    f.moedas = c.linhas(
        "SELECT dp.moeda, COALESCE(SUM(dp.valor_moeda), 0) AS valor, "
        "COALESCE(CAST(SUM(ROUND(dp.valor_moeda * dp.cambio)) AS INTEGER), 0) AS kz "
        "FROM documento_pagamentos dp JOIN documentos d ON d.id = dp.documento_id "
        "WHERE d.caixa_sessao_id = ? AND d.estado = 'N' AND dp.moeda IS NOT NULL GROUP BY dp.moeda "
        "ORDER BY dp.moeda",
        sessao_id);
    return f;
}

// Read from the running totals the database keeps as documents are written and annulled: a few rows,
// whatever the session's size.
Figuras figuras_acumuladas(Conexao& c, int64_t sessao_id) {
    Figuras f;
    // Same columns and order as the recount; a mode with no row in caixa_totais_modo for this
    // session shows 0.
    f.por_modo = c.linhas(
        "SELECT m.codigo, m.descricao, COALESCE(x.total, 0) AS total FROM modos_pagamento m LEFT JOIN "
        "caixa_totais_modo x ON x.sessao_id = ?1 AND x.modo_codigo = m.codigo ORDER BY m.ordem",
        sessao_id);
    {
        auto st = c.preparar("SELECT documentos, total_vendido FROM caixa_totais WHERE sessao_id = ?");
        st.ligar_todos(sessao_id);
        // A session without a row here keeps the zeros set in Figuras.
        if (st.passo()) {
            f.documentos = st.inteiro(0);
            f.total_vendido = st.inteiro(1);
        }
    }
    // Rows with linhas at 0 are left out because the recount forms no group without lines; keeping
    // them would make the two lists differ in length.
    f.artigos = c.linhas(
        "SELECT referencia, descricao, quantidade, total FROM caixa_totais_artigo WHERE sessao_id = ? AND "
        "linhas > 0 ORDER BY total DESC, referencia, descricao",
        sessao_id);
    // The cast matches the recount's, so resumo_caixa reads kz as a whole number in both cases.
    f.moedas = c.linhas(
        "SELECT moeda, valor, CAST(kz AS INTEGER) AS kz FROM caixa_totais_moeda WHERE sessao_id = ? AND "
        "pagamentos > 0 ORDER BY moeda",
        sessao_id);
    return f;
}

// Quantities are sums of real numbers added in another order: equal within a millionth.
bool artigos_iguais(const json& a, const json& b) {
    if (a.size() != b.size()) return false;
    // Rows are matched by position, which relies on both queries sorting by total, reference and
    // description.
    for (size_t i = 0; i < a.size(); ++i) {
        const json &x = a[i], &y = b[i];
        if (x.at("referencia") != y.at("referencia") || x.at("descricao") != y.at("descricao") ||
            x.at("total") != y.at("total"))
            return false;
        const double qx = x.at("quantidade").get<double>(), qy = y.at("quantidade").get<double>();
        // The tolerance is relative but never below a millionth: for a quantity of 0.5 it is
        // 0.000001, for 2000 it is 0.002. Money totals above must match exactly.
        if (std::fabs(qx - qy) > 1e-6 * std::max(1.0, std::fabs(qx))) return false;
    }
    return true;
}

}  // namespace

std::optional<int64_t> sessao_caixa_aberta(Conexao& c, int64_t posto_id) {
    return c.valor<int64_t>(
        "SELECT id FROM caixa_sessoes WHERE posto_id = ? AND estado = 'ABERTA' ORDER BY id DESC LIMIT 1",
        posto_id);
}

// Takes a connection from the pool. Code already inside a transaction passes that transaction's
// connection to the other form, as caixa_fechar does.
std::optional<int64_t> sessao_caixa_aberta(Estado& e) {
    return sessao_caixa_aberta(*e.pool->obter(), posto_atual(e).id);
}

namespace {

// Without a logged-in session the answer is false, so the callers go on to their blind-close
// tests.
bool pode_ver_totais(Estado& e) {
    auto s = sessao_opcional(e);
    return s && tem_permissao(s->permissoes, "caixa.ver_totais");
}

// Stations whose stored options set "fecho_cego" to the JSON boolean true.
constexpr std::string_view kPostoCego =
    "CASE WHEN json_valid(p.opcoes) THEN json_type(p.opcoes, '$.fecho_cego') = 'true' ELSE 0 END";

}  // namespace

bool totais_ocultos(Estado& e, Conexao& c, std::optional<int64_t> posto_da_sessao) {
    if (pode_ver_totais(e)) return false;
    if (fecho_cego_do_posto(e)) return true;
    // A session without a station has no option of its own to read, so the caller's station alone
    // has decided.
    if (!posto_da_sessao) return false;
    // When the option is absent, json_type is NULL and so is the comparison; like a missing
    // station row, that does not equal 1 and counts as not blind.
    return c.valor<int64_t>("SELECT " + std::string(kPostoCego) + " FROM postos p WHERE p.id = ?",
                            *posto_da_sessao)
               .value_or(0) == 1;
}

bool vendas_do_dia_ocultas(Estado& e, Conexao& c) {
    if (pode_ver_totais(e)) return false;
    if (fecho_cego_do_posto(e)) return true;
    // Here the flag is a WHERE condition, so a NULL from an absent option does not match, and the
    // inner join leaves out open sessions without a station.
    return c.valor<int64_t>(
                "SELECT EXISTS (SELECT 1 FROM caixa_sessoes s JOIN postos p ON p.id = s.posto_id "
                "WHERE s.estado = 'ABERTA' AND " +
                std::string(kPostoCego) + ")")
               .value_or(0) == 1;
}

// The C++ counterpart of kPostoCego: the text "true" or the number 1 does not switch blind closing
// on in either. A change to one rule must be made in the other.
bool fecho_cego_do_posto(Estado& e) {
    const json opcoes = posto_atual(e).opcoes;
    if (!opcoes.is_object()) return false;
    auto it = opcoes.find("fecho_cego");
    return it != opcoes.end() && it->is_boolean() && it->get<bool>();
}

json resumo_caixa(Estado& e, int64_t sessao_id) {
    return resumo_caixa(e, *e.pool->obter(), sessao_id);
}

json resumo_caixa(Estado& e, Conexao& c, int64_t sessao_id) {
    // The LEFT JOIN keeps sessions that have no station. The user join is an inner one, so a
    // session whose user row is missing is answered as not found.
    auto sessao = c.linha(
        "SELECT c.*, u.nome AS utilizador, ps.descricao AS posto FROM caixa_sessoes c "
        "JOIN utilizadores u ON u.id = c.utilizador_id LEFT JOIN postos ps ON ps.id = c.posto_id WHERE c.id "
        "= ?",
        sessao_id);
    if (!sessao) throw Erro::nao_encontrado();

    // The state read on this connection picks the source of the figures. caixa_fechar calls this
    // after its UPDATE in the same transaction, so it already gets the recount, the comparison per
    // mode and unhidden totals.
    const bool aberta = sessao->at("estado") == "ABERTA";
    Figuras f = aberta ? figuras_acumuladas(c, sessao_id) : figuras_recontadas(c, sessao_id);
    json& por_modo = f.por_modo;
    json& moedas = f.moedas;
    const int64_t documentos = f.documentos, total_vendido = f.total_vendido;
    // A voucher without a mode counts as cash (NU). Vouchers in other modes stay out of entradas
    // and saidas but still appear in movimentos below.
    const int64_t entradas =
        inteiro_de(c,
                   "SELECT COALESCE(SUM(valor), 0) FROM caixa_movimentos WHERE sessao_id = ? "
                   "AND tipo = 'ENTRADA' AND COALESCE(modo_codigo, 'NU') = 'NU'",
                   sessao_id);
    const int64_t saidas =
        inteiro_de(c,
                   "SELECT COALESCE(SUM(valor), 0) FROM caixa_movimentos WHERE sessao_id = ? "
                   "AND tipo = 'SAIDA' AND COALESCE(modo_codigo, 'NU') = 'NU'",
                   sessao_id);
    json movimentos = c.linhas("SELECT * FROM caixa_movimentos WHERE sessao_id = ? ORDER BY id", sessao_id);

    // Stays 0 when no payment mode has the code NU.
    int64_t numerario = 0;
    for (const auto& m : por_modo)
        if (m.at("codigo") == "NU") numerario = m.at("total").get<int64_t>();
    int64_t kz_estrangeiro = 0;
    for (const auto& m : moedas)
        kz_estrangeiro += m.at("kz").get<int64_t>();
    json& s = *sessao;
    // Cash that should be in the drawer, in cêntimos, with the Kz value of foreign currency
    // payments taken off. With cash payments 50000, float 10000, entries 5000, withdrawals 2000
    // and foreign currency worth 8000: 50000 + 10000 + 5000 - 2000 - 8000 = 55000.
    const int64_t esperado =
        numerario + s.at("valor_inicial").get<int64_t>() + entradas - saidas - kz_estrangeiro;

    // Both columns hold JSON text. They must be parsed before the comparison below, which looks up
    // contado_modos as an object.
    ler_json_guardado(s, "contagem");
    ler_json_guardado(s, "contado_modos");

    // Stays an empty array while the session is open, since nothing has been counted yet.
    json conferencia = json::array();
    if (!aberta) {
        const json& modos_contados = s.at("contado_modos");
        for (const auto& m : por_modo) {
            const std::string codigo = m.at("codigo");
            json linha{{"codigo", codigo}, {"descricao", m.at("descricao")}};
            json contado = nullptr;
            int64_t esperado_modo = 0;
            // Cash is compared with the drawer's expected amount, not with its payments alone, and
            // its count comes from valor_contado; caixa_fechar keeps NU out of contado_modos.
            if (codigo == "NU") {
                esperado_modo = esperado;
                contado = s.at("valor_contado");
            } else {
                esperado_modo = m.at("total").get<int64_t>();
                // A mode that was not counted keeps a null count, which is different from a count
                // of 0.
                if (modos_contados.is_object()) {
                    auto it = modos_contados.find(codigo);
                    if (it != modos_contados.end() && it->is_number_integer()) contado = *it;
                }
                // A mode with nothing expected and no count is left out. A count of 0 keeps its
                // row, and so does cash, which never reaches this test.
                if (esperado_modo == 0 && contado.is_null()) continue;
            }
            linha["esperado"] = esperado_modo;
            linha["contado"] = contado;
            // Negative means money is missing: 54500 counted against 55000 expected gives -500.
            // Without a count the difference is null, not 0.
            linha["diferenca"] =
                contado.is_null() ? json(nullptr) : json(contado.get<int64_t>() - esperado_modo);
            conferencia.push_back(std::move(linha));
        }
    }

    // Copied out now because the next statement moves the session row into the reply, and
    // totais_ocultos needs the station afterwards.
    const std::optional<int64_t> posto_da_sessao =
        s.at("posto_id").is_null() ? std::nullopt : std::optional<int64_t>(s.at("posto_id").get<int64_t>());
    // por_modo and moedas refer to members of f and are moved from here, so later changes must go
    // through r.
    json r{{"sessao", std::move(s)},
           {"por_modo", std::move(por_modo)},
           {"documentos", documentos},
           {"total_vendido", total_vendido},
           {"entradas", entradas},
           {"saidas", saidas},
           {"movimentos", std::move(movimentos)},
           {"artigos", std::move(f.artigos)},
           {"numerario_esperado", esperado},
           {"moedas_estrangeiras", std::move(moedas)},
           {"conferencia", std::move(conferencia)},
           {"cego", false}};
    // Figures are blanked in the finished reply rather than left out, so its keys are the same for
    // each caller. Modes keep their code and description with a null total. A closed session is
    // shown in full.
    if (aberta && totais_ocultos(e, c, posto_da_sessao)) {
        r["cego"] = true;
        r["numerario_esperado"] = nullptr;
        r["total_vendido"] = nullptr;
        r["artigos"] = json::array();
        r["moedas_estrangeiras"] = json::array();
        for (auto& m : r["por_modo"])
            m["total"] = nullptr;
    }
    return r;
}

// The summary must be that of a closed session: for an open one resumo_caixa reads the same
// running totals, and the comparison would prove nothing.
std::optional<std::string> diferenca_totais_caixa(Conexao& c, int64_t sessao_id, const json& contagem) {
    const Figuras f = figuras_acumuladas(c, sessao_id);
    if (contagem.at("por_modo") != f.por_modo) return "pagamentos por modo";
    if (contagem.at("documentos") != f.documentos || contagem.at("total_vendido") != f.total_vendido)
        return "documentos e total vendido";
    // Articles need their own comparison because their quantities are floating-point sums; plain
    // JSON equality could report a difference that is only rounding.
    if (!artigos_iguais(contagem.at("artigos"), f.artigos)) return "artigos";
    if (contagem.at("moedas_estrangeiras") != f.moedas) return "moedas estrangeiras";
    return std::nullopt;
}

json caixa_estado(Estado& e) {
    auto c = e.pool->obter();
    auto id = sessao_caixa_aberta(*c, posto_atual(e).id);
    if (!id) return nullptr;
    // Reuses the connection already held instead of taking a second one from the pool.
    return resumo_caixa(e, *c, *id);
}

}  // namespace vormali
