// The audit log writer and the seal chain: one SHA-256 digest per row over the previous seal and the row's
// columns, sealed strictly in id order by one pass at a time, with a bookmark that reveals rows removed or
// altered from outside since the last pass.
#include "auditoria/selo.hpp"

#include <sqlite3.h>

#include <vector>

#include "auditoria/selo_interno.hpp"
#include "core/config.hpp"
#include "core/cripto.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Configuration key holding the last sealed row as `id:seal`, written at the end of a pass and
// compared with the table at the start of the next.
constexpr const char* kChaveMarcador = "auditoria.ultimo_selo";

// This order is part of the digest: changing it, or the set of columns, makes every stored seal
// mismatch. The sealing pass reads its SELECT by position, so that list must follow the same
// order.
constexpr const char* kColunas[11] = {"id",      "data_hora", "utilizador_id", "acao",
                                      "detalhe", "entidade",  "registo_id",    "antes",
                                      "depois",  "posto_id",  "origem"};

// Positions in `kColunas` of id, utilizador_id and posto_id, which enter the digest in decimal.
bool coluna_inteira(int i) {
    return i == 0 || i == 2 || i == 9;
}

// An optional sign and digits within the signed 64-bit range; 0 for anything else.
int64_t id_do_marcador(std::string_view t) {
    if (t.empty()) return 0;
    size_t i = 0;
    bool negativo = false;
    if (t[0] == '+' || t[0] == '-') {
        negativo = t[0] == '-';
        i = 1;
    }
    if (i == t.size()) return 0;
    unsigned long long v = 0;
    const unsigned long long limite = negativo ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        unsigned d = static_cast<unsigned>(t[i] - '0');
        // Tests before multiplying, so `v` never passes the limit. At 922337203685477580 a next
        // digit 7 still fits the positive range, while 8 gives 0.
        if (v > (limite - d) / 10) return 0;
        v = v * 10 + d;
    }
    // The lowest value has no positive counterpart in int64_t, so it is returned directly instead
    // of being negated.
    if (negativo)
        return v == 9223372036854775808ULL ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

}  // namespace

std::string texto_coluna_selo(sqlite3_stmt* st, int col, bool inteira) {
    // The type is read before the value, since SQLite leaves it undefined after a conversion. A
    // value of another type than the expected one, NULL included, becomes empty text.
    int tipo = sqlite3_column_type(st, col);
    if (inteira) {
        if (tipo != SQLITE_INTEGER) return {};
        return std::to_string(sqlite3_column_int64(st, col));
    }
    if (tipo != SQLITE_TEXT) return {};
    const auto* p = sqlite3_column_text(st, col);
    // The length is asked for after the text pointer and used to build the string, so embedded
    // zero bytes are kept.
    int n = sqlite3_column_bytes(st, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// Matches by column name, so the statement may have extra columns or another order; a column it
// lacks counts as empty text.
void colunas_selo(const Instrucao& st, std::string (&colunas)[11]) {
    int n = st.colunas();
    for (int i = 0; i < 11; ++i) {
        colunas[i].clear();
        for (int c = 0; c < n; ++c) {
            if (sqlite3_column_name(st.bruta(), c) == std::string_view(kColunas[i])) {
                colunas[i] = texto_coluna_selo(st.bruta(), c, coluna_inteira(i));
                break;
            }
        }
    }
}

// Every column is preceded by the separator, even an empty one, so a value moved to the
// neighbouring column changes the digest. For the first row `anterior` is empty and the data
// starts with the separator.
std::string selo_de_textos(std::string_view anterior, const std::string (&colunas)[11]) {
    std::string dados(anterior);
    for (const auto& c : colunas) {
        dados += '\x1f';
        dados += c;
    }
    return hex_minusculo(sha256(dados));
}

std::string selo_linha(std::string_view anterior, const Instrucao& st) {
    std::string colunas[11];
    colunas_selo(st, colunas);
    return selo_de_textos(anterior, colunas);
}

namespace {

// Runs `f` on `c` as one unit: under a savepoint of the transaction `c` is in, or in a write transaction of
// its own. Nothing of `f` is kept when it throws.
template <class F>
void de_uma_vez(Conexao& c, F&& f) {
    Transacao tx(c);
    f();
    // Reached only when `f` returned; an exception skips it and leaves the transaction
    // unconfirmed.
    tx.confirmar();
}

void inserir(Conexao& c, const LinhaAuditoria& l) {
    auto texto_json = [](const std::optional<json>& v) -> std::optional<std::string> {
        // No snapshot is stored as SQL NULL, whereas a JSON null would be stored as the text
        // `null`. The replace handler keeps invalid UTF-8 from making the dump throw and losing
        // the row.
        if (!v) return std::nullopt;
        return v->dump(-1, ' ', false, json::error_handler_t::replace);
    };
    c.executar(
        "INSERT INTO auditoria (utilizador_id, acao, detalhe, entidade, registo_id, antes, depois, posto_id, "
        "origem)\n"
        "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        l.utilizador_id, l.acao, l.detalhe, l.entidade, l.registo_id, texto_json(l.antes),
        texto_json(l.depois), l.posto_id,
        l.origem.empty() ? std::nullopt : std::optional<std::string>(l.origem));
}

// The sealing pass, inside the write transaction of `c`.
PassoSelo selar_na_transacao(Conexao& c) {
    // Compares the bookmark with the row it names before sealing anything, since the pass then
    // moves it. Without a bookmark, or without a colon in it, there is nothing to compare.
    auto marcador = config_ler(c, kChaveMarcador);
    if (marcador) {
        auto dois_pontos = marcador->find(':');
        if (dois_pontos != std::string::npos) {
            std::string id_texto = marcador->substr(0, dois_pontos);
            std::string selo_marcado = marcador->substr(dois_pontos + 1);
            // Stays true when the row is gone or its seal is NULL; only an equal seal clears it.
            bool quebrado = true;
            {
                auto st = c.preparar("SELECT selo FROM auditoria WHERE id = ?");
                st.ligar(1, id_do_marcador(id_texto));
                if (st.passo()) {
                    int tipo = sqlite3_column_type(st.bruta(), 0);
                    if (tipo == SQLITE_TEXT) {
                        quebrado = st.texto(0) != selo_marcado;
                    } else if (tipo != SQLITE_NULL) {
                        throw Erro::db("o selo da linha n.º " + id_texto + " não é um texto");
                    }
                }
            }
            if (quebrado) {
                // Inserted without a seal, before the chain's end is looked up, so the loop below
                // can seal it with the other new rows.
                c.executar("INSERT INTO auditoria (utilizador_id, acao, detalhe) VALUES (NULL, ?, ?)",
                           "AUDITORIA_QUEBRA",
                           "O registo de auditoria foi mexido fora do Vormali: a linha n.º " + id_texto +
                               ", a última selada, foi apagada ou alterada.");
            }
        }
    }

    // With no sealed row yet, the chain starts from id 0 and an empty seal.
    int64_t ultimo_id = 0;
    std::string anterior;
    {
        auto st =
            c.preparar("SELECT id, selo FROM auditoria WHERE selo IS NOT NULL ORDER BY id DESC LIMIT 1");
        if (st.passo()) {
            ultimo_id = st.inteiro(0);
            anterior = texto_coluna_selo(st.bruta(), 1, false);
        }
    }

    struct Linha {
        int64_t id;
        std::string colunas[11];
    };
    int64_t contados = 0;
    for (;;) {
        // The batch is copied to memory so that the SELECT is finished before the table it reads
        // is updated.
        std::vector<Linha> lote;
        {
            auto st = c.preparar(
                "SELECT id, data_hora, utilizador_id, acao, detalhe, entidade, registo_id, antes, depois, "
                "posto_id, "
                "origem, selo FROM auditoria WHERE id > ? ORDER BY id LIMIT 2000");
            st.ligar(1, ultimo_id);
            while (st.passo()) {
                Linha l;
                l.id = st.inteiro(0);
                for (int i = 0; i < 11; ++i)
                    l.colunas[i] = texto_coluna_selo(st.bruta(), i, coluna_inteira(i));
                lote.push_back(std::move(l));
            }
        }
        if (lote.empty()) break;
        for (const auto& l : lote) {
            std::string selo = selo_de_textos(anterior, l.colunas);
            // Moves the cursor for the next SELECT; after the last batch it is the chain's end.
            ultimo_id = l.id;
            c.executar("UPDATE auditoria SET selo = ? WHERE id = ? AND selo IS NULL", selo, l.id);
            ++contados;
            anterior = std::move(selo);
        }
    }

    // A pass that sealed nothing leaves the bookmark as it was. Otherwise it is saved in the same
    // transaction as the seals, so the two are kept or undone together.
    if (contados > 0) {
        config_guardar(c, kChaveMarcador, std::to_string(ultimo_id) + ":" + anterior);
    }
    // The end is the last sealed row even when this pass added none, and 0 for an empty table.
    return {contados, ultimo_id};
}

}  // namespace

// Insertion and sealing succeed or fail together. The count returned can be above 1, as the pass
// also seals earlier rows still waiting and a break row it may have added.
int64_t escrever_auditoria(Conexao& c, const LinhaAuditoria& linha) {
    int64_t selados = 0;
    de_uma_vez(c, [&] {
        inserir(c, linha);
        selados = selar_na_transacao(c).selados;
    });
    return selados;
}

int64_t registar_auditoria(Pool& pool, const LinhaAuditoria& linha) {
    auto c = pool.obter();
    return escrever_auditoria(*c, linha);
}

namespace {

// A plain row keeps its other columns NULL (no detail at all for a sign-in).
void escrever_simples(Conexao& c, std::optional<int64_t> utilizador_id, std::string_view acao,
                      std::optional<std::string_view> detalhe) {
    de_uma_vez(c, [&] {
        c.executar("INSERT INTO auditoria (utilizador_id, acao, detalhe) VALUES (?, ?, ?)", utilizador_id,
                   acao, detalhe);
        selar_na_transacao(c);
    });
}

}  // namespace

void registar_auditoria_simples(Conexao& c, std::optional<int64_t> utilizador_id, std::string_view acao,
                                std::string_view detalhe) {
    escrever_simples(c, utilizador_id, acao, detalhe);
}

void registar_auditoria_simples(Conexao& c, std::optional<int64_t> utilizador_id, std::string_view acao) {
    escrever_simples(c, utilizador_id, acao, std::nullopt);
}

// For callers that need the chain's end as well as the count; the verification uses it as the
// limit of its walk.
PassoSelo selar_auditoria_com_fim(Conexao& c) {
    PassoSelo r;
    de_uma_vez(c, [&] { r = selar_na_transacao(c); });
    return r;
}

// Opens its transaction from the pool, so it must not be used by a caller already holding a write
// transaction on another connection: SQLite allows one writer at a time.
int64_t selar_auditoria(Pool& pool) {
    auto tx = iniciar_transacao(pool);
    auto r = selar_na_transacao(tx.conexao());
    tx.confirmar();
    return r.selados;
}

}  // namespace vormali
