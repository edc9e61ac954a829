// The stock and lot movement primitives: the pair's quantity with its journal row and running balance, the
// weighted average cost of priced entries, and the lot entries and exits with their lot journal.
#include "services/stock/movimentos.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// An exit may leave at most this much below zero; a named lot is enough when at most this much short.
constexpr double kFolga = 0.000000001;

// A lot as it stood before the exit. Candidates are copied out first, so the updates do not run
// while a query that filters on quantidade is still being stepped.
struct Candidato {
    int64_t id = 0;
    std::string lote;
    std::optional<std::string> validade;
    double quantidade = 0;
    int64_t custo = 0;
};

// Relies on the column order id, lote, validade, quantidade, custo, which both queries of
// saida_lotes must keep.
Candidato ler_candidato(const Instrucao& st) {
    return {st.inteiro(0), st.texto(1), st.texto_opcional(2), st.real(3), st.inteiro(4)};
}

// For reads where a missing row is a database failure and not a case to handle, such as an article
// that does not exist.
[[noreturn]] void sem_linha() {
    throw Erro::db("no rows returned by a query that expected to return at least one row");
}

}  // namespace

std::string quantidade_exata(double q) {
    char buf[400];
    // The longest fixed form of a double, a little over 320 characters, fits in the buffer. The
    // shortest exact text can still be long: 0.1 + 0.2 gives "0.30000000000000004".
    auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed);
    if (ec != std::errc{}) return std::to_string(q);
    std::string t(buf, fim);
    if (t == "-0") t = "0";
    return t;
}

double stock_artigo_armazem(Conexao& c, int64_t artigo_id, int64_t armazem_id) {
    return c
        .valor<double>("SELECT quantidade FROM stock WHERE artigo_id = ? AND armazem_id = ?", artigo_id,
                       armazem_id)
        .value_or(0.0);
}

// The order matters: the shortage test comes before any write, the average cost is worked out
// while stock still holds the old quantities, and the journal row comes last because it records
// the new balance and the new average.
double movimentar_stock(Conexao& c, const MovimentoStock& m) {
    const double existencia = stock_artigo_armazem(c, m.artigo_id, m.armazem_id);
    const double saldo = existencia + m.quantidade;
    // The tolerance absorbs binary rounding: three exits of 0.1 from 0.3 end near
    // -0.00000000000000003 and must pass. Entries are not tested, even when the balance stays
    // below zero after them.
    if (m.quantidade < 0 && saldo < -kFolga && !m.permitir_negativo)
        throw erro_msg("Stock insuficiente para \"" + m.descricao + "\": existência " +
                       quantidade_exata(existencia) + ", pedido " +
                       quantidade_exata(std::fabs(m.quantidade)) + ".");

    if (m.quantidade > 0 && m.custo) {
        // The stock of every warehouse before this entry, weighed against the entry's cost.
        auto st = c.preparar(
            "SELECT COALESCE((SELECT SUM(quantidade) FROM stock WHERE artigo_id = ?1), 0.0), custo_medio "
            "FROM artigos WHERE id = ?1");
        st.ligar(1, m.artigo_id);
        if (!st.passo()) sem_linha();
        double total = st.nulo(0) ? 0.0 : st.real(0);
        const double custo_medio = static_cast<double>(st.inteiro(1));
        // Negative stock would distort the weights, so it counts as none and the entry's own cost
        // becomes the average.
        if (std::isnan(total) || total < 0) total = 0;
        int64_t novo = *m.custo;
        // With 10 units at 100 in stock, an entry of 5 at 130 gives (650 + 1000) / 15 = 110.
        if (total + m.quantidade > 0)
            novo = arredondar((m.quantidade * static_cast<double>(*m.custo) + total * custo_medio) /
                              (total + m.quantidade));
        c.executar("UPDATE artigos SET custo = ?, custo_medio = ? WHERE id = ?", *m.custo, novo, m.artigo_id);
    }

    const bool entrada = m.quantidade >= 0;
    // Only one of the two dates is set. The other is bound as null, and COALESCE in the statement
    // then keeps the stored one.
    std::optional<std::string> ultima_entrada, ultima_saida;
    (entrada ? ultima_entrada : ultima_saida) = m.data_hora;
    // Writes the balance computed above, not a difference, so no other writer may change the row
    // in between; the caller's write transaction ensures that.
    c.executar(
        "INSERT INTO stock (artigo_id, armazem_id, quantidade, ultima_entrada, ultima_saida) "
        "VALUES (?, ?, ?, ?, ?) ON CONFLICT(artigo_id, armazem_id) DO UPDATE SET "
        "quantidade = excluded.quantidade, "
        "ultima_entrada = COALESCE(excluded.ultima_entrada, stock.ultima_entrada), "
        "ultima_saida = COALESCE(excluded.ultima_saida, stock.ultima_saida)",
        m.artigo_id, m.armazem_id, saldo, ultima_entrada, ultima_saida);

    // Read again after the update, so a priced entry is journalled with its new average. The
    // inventory of an ended year takes its cost from this column.
    auto custo = c.valor<int64_t>("SELECT custo_medio FROM artigos WHERE id = ?", m.artigo_id);
    if (!custo) sem_linha();
    c.executar(
        "INSERT INTO movimentos_stock "
        "(data_hora, artigo_id, armazem_id, quantidade, saldo, custo, documento_id, descricao) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        m.data_hora, m.artigo_id, m.armazem_id, m.quantidade, saldo, *custo, m.documento_id, m.descricao);
    return saldo;
}

// The lot and its journal row receive the same signed quantity. The rebuild in stock.cpp depends
// on this: it recomputes a lot as its opening quantity plus the sum of its journal.
void entrada_lote(Conexao& c, const EntradaLote& e) {
    c.executar(
        "INSERT INTO lotes (artigo_id, armazem_id, lote, validade, quantidade, custo, ultima_entrada) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(artigo_id, armazem_id, lote) DO UPDATE SET "
        "quantidade = lotes.quantidade + excluded.quantidade, "
        "validade = COALESCE(excluded.validade, lotes.validade), "
        "custo = CASE WHEN excluded.custo > 0 THEN excluded.custo ELSE lotes.custo END, "
        "ultima_entrada = excluded.ultima_entrada, ativo = 1",
        e.artigo_id, e.armazem_id, e.lote, e.validade, e.quantidade, e.custo, e.data_hora);
    // Looked up by key because the statement above may have updated an existing lot, in which case
    // SQLite's last insert id would not be this lot's.
    auto id = c.valor<int64_t>("SELECT id FROM lotes WHERE artigo_id = ? AND armazem_id = ? AND lote = ?",
                               e.artigo_id, e.armazem_id, e.lote);
    if (!id) sem_linha();
    c.executar("INSERT INTO lote_movimentos (lote_id, documento_id, quantidade) VALUES (?, ?, ?)", *id,
               e.documento_id, e.quantidade);
}

// Changes only the lots and their journal; the pair's stock row is the business of
// movimentar_stock.
std::vector<LoteUsado> saida_lotes(Conexao& c, const SaidaLotes& s) {
    std::vector<Candidato> candidatos;
    if (s.lote) {
        // No filter on quantity or ativo, so an empty lot gets the message about its stock and not
        // the one about a lot that does not exist.
        auto st = c.preparar(
            "SELECT id, lote, validade, quantidade, custo FROM lotes "
            "WHERE artigo_id = ? AND armazem_id = ? AND lote = ?");
        st.ligar_todos(s.artigo_id, s.armazem_id, *s.lote);
        if (!st.passo()) throw erro_msg("O lote " + *s.lote + " não existe neste armazém.");
        candidatos.push_back(ler_candidato(st));
    } else {
        // validade IS NULL is 0 for dated lots and 1 for undated ones, which puts the undated
        // last.
        auto st = c.preparar(
            "SELECT id, lote, validade, quantidade, custo FROM lotes "
            "WHERE artigo_id = ? AND armazem_id = ? AND quantidade > 0 AND ativo = 1 "
            "ORDER BY validade IS NULL, validade, id");
        st.ligar_todos(s.artigo_id, s.armazem_id);
        while (st.passo())
            candidatos.push_back(ler_candidato(st));
    }

    std::vector<LoteUsado> usados;
    double resto = s.quantidade;
    // An exit of 7 from lots holding 5 and 4 takes 5 from the first and 2 from the second.
    for (const auto& l : candidatos) {
        if (resto <= kFolga) break;
        // A named lot must cover the whole exit; this throws before anything is taken from it.
        if (s.lote && resto > l.quantidade + kFolga)
            throw erro_msg("O lote " + l.lote + " só tem " + formatar_quantidade(l.quantidade) +
                           " em stock.");
        const double tirar = std::isnan(l.quantidade) ? resto : std::min(resto, l.quantidade);
        // Written as a negation so that a NaN is skipped as well as zero and negative amounts.
        if (!(tirar > 0)) continue;
        c.executar("UPDATE lotes SET quantidade = quantidade - ?, ultima_saida = ? WHERE id = ?", tirar,
                   s.data_hora, l.id);
        c.executar("INSERT INTO lote_movimentos (lote_id, documento_id, quantidade) VALUES (?, ?, ?)", l.id,
                   s.documento_id, -tirar);
        usados.push_back({l.lote, l.validade, tirar, l.custo});
        resto -= tirar;
    }
    return usados;
}

}  // namespace vormali
