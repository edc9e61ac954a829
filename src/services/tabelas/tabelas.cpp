// The lookup tables and currencies.
#include "services/tabelas/tabelas.hpp"

#include <cmath>

#include "core/config.hpp"
#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/configuracao/posto.hpp"
#include "services/configuracao/ramo.hpp"
#include "services/empresa/modos.hpp"
#include "services/fidelizacao/config.hpp"

namespace vormali {

namespace {

// Answers the front end's selection lists in one reply and saves the hand-kept lookup tables and
// the currencies. Each entry point checks the session or a permission before it touches a table.
// Saves to the lookup tables share one function that picks a fixed SQL statement by table name: an
// id means an update that answers at once, no id an insert whose new id is returned, and VAT rates
// can only be inserted. Currencies are keyed by their code instead, so one upsert both creates and
// changes them.
constexpr const char* kNaoSuportada = "Tabela não suportada.";

// Exact, case-sensitive match: "NOR" passes, "nor" does not.
bool codigo_iva_valido(std::string_view c) {
    for (std::string_view v : {"NOR", "INT", "RED", "ISE", "OUT"})
        if (c == v) return true;
    return false;
}

// Runs a rename; an id that names no row is refused rather than answered as a success that changed nothing.
template <class... A>
void alterar(Conexao& c, std::string_view sql, const A&... a) {
    if (c.executar(sql, a...) == 0) throw Erro::nao_encontrado();
}

}  // namespace

json tabelas(Estado& e) {
    // Called only for its check; the session it returns is not needed here.
    sessao_atual(e);
    const Posto posto = posto_atual(e);
    auto c = e.pool->obter();
    json r = json::object();
    r["familias"] = c->linhas("SELECT * FROM familias ORDER BY descricao COLLATE PT");
    r["subfamilias"] = c->linhas("SELECT * FROM subfamilias ORDER BY descricao COLLATE PT");
    r["unidades"] = c->linhas("SELECT * FROM unidades ORDER BY descricao COLLATE PT");
    r["taxas"] = c->linhas("SELECT * FROM taxas_iva WHERE ativo = 1 ORDER BY percentagem DESC");
    r["motivos"] = c->linhas("SELECT * FROM motivos_isencao ORDER BY codigo");
    r["armazens"] = c->linhas("SELECT * FROM armazens WHERE ativo = 1 ORDER BY id");
    r["modos_pagamento"] =
        c->linhas("SELECT * FROM modos_pagamento WHERE ativo = 1 AND codigo <> 'DE' ORDER BY ordem");
    r["tipos_documento"] = c->linhas("SELECT * FROM tipos_documento WHERE ativo = 1 ORDER BY ordem");
    r["postos"] = c->linhas("SELECT id, descricao, armazem_id, serie_prefixo FROM postos ORDER BY id");
    r["posto_id"] = posto.id;
    r["armazem_id"] = posto.armazem_id;
    r["posto"] = posto_json(posto);
    // Only the stored text "1" gives true; any other value reads as false.
    r["precos_com_iva"] = config_ler(*c, "vendas.precos_com_iva") == "1";
    r["fidelizacao"] = cfg_fidelizacao_json(ler_config_fidelizacao(*c));
    r["ramo"] = ramo_da_empresa(*c);
    r["modo"] = modo_empresa(*c);
    return r;
}

json tabela_guardar(Estado& e, const TabelaIn& in) {
    exigir_permissao(e, "sistema.tabelas");
    // Trimmed before the check, so a description of blanks counts as missing and the trimmed text
    // is what gets stored.
    const std::string descricao = aparar(in.descricao);
    if (descricao.empty()) throw erro_msg("A descrição é obrigatória.");
    const std::string& t = in.tabela;
    auto c = e.pool->obter();
    if (t == "familias") {
        if (in.id) {
            alterar(*c, "UPDATE familias SET descricao = ? WHERE id = ?", descricao, *in.id);
            return json{{"id", *in.id}};
        }
        c->executar("INSERT INTO familias (descricao) VALUES (?)", descricao);
    } else if (t == "subfamilias") {
        // An absent family means family 1, for an insert and an update alike, and that row must
        // exist too or the call is refused.
        const int64_t familia = in.familia_id.value_or(1);
        // Told in words, not by the foreign key.
        if (!c->valor<int64_t>("SELECT 1 FROM familias WHERE id = ?", familia)) throw Erro::nao_encontrado();
        if (in.id) {
            alterar(*c, "UPDATE subfamilias SET familia_id = ?, descricao = ? WHERE id = ?", familia,
                    descricao, *in.id);
            return json{{"id", *in.id}};
        }
        c->executar("INSERT INTO subfamilias (familia_id, descricao) VALUES (?, ?)", familia, descricao);
    } else if (t == "unidades") {
        const std::string abreviatura = in.abreviatura.value_or("");
        if (in.id) {
            alterar(*c, "UPDATE unidades SET descricao = ?, abreviatura = ? WHERE id = ?", descricao,
                    abreviatura, *in.id);
            return json{{"id", *in.id}};
        }
        c->executar("INSERT INTO unidades (descricao, abreviatura) VALUES (?, ?)", descricao, abreviatura);
    } else if (t == "armazens") {
        if (in.id) {
            alterar(*c, "UPDATE armazens SET nome = ? WHERE id = ?", descricao, *in.id);
            return json{{"id", *in.id}};
        }
        c->executar("INSERT INTO armazens (nome) VALUES (?)", descricao);
    } else if (t == "taxas" && !in.id) {
        // A rate of -100 % would divide every price by zero; the code is the SAF-T tax code.
        const double pct = in.percentagem.value_or(0.0);
        // Written as a negated range so that NaN, which fails both comparisons, is refused too. 0
        // and 14 pass; 100 and -1 do not.
        if (!(pct >= 0 && pct < 100)) throw erro_msg("A taxa de IVA tem de ser de 0% a menos de 100%.");
        const std::string codigo = in.codigo.value_or("NOR");
        if (!codigo_iva_valido(codigo))
            throw erro_msg("O código do IVA tem de ser NOR, INT, RED, ISE ou OUT.");
        c->executar("INSERT INTO taxas_iva (codigo, descricao, percentagem) VALUES (?, ?, ?)", codigo,
                    descricao, pct);
    } else {
        // Also reached by "taxas" with an id, because the branch above takes only new rates.
        throw erro_msg(kNaoSuportada);
    }
    // Only inserts get here, since each update has already returned. The id is asked of the same
    // connection that ran the insert, so `c` must be held until this point.
    return json{{"id", c->ultimo_id()}};
}

json moedas_listar(Estado& e) {
    sessao_atual(e);
    // The comparison yields 0 for AOA and 1 for the rest, which puts AOA ahead of, say, EUR and
    // USD.
    return e.pool->linhas("SELECT * FROM moedas ORDER BY codigo <> 'AOA', codigo");
}

json moedas_guardar(Estado& e, const MoedaIn& in) {
    exigir_permissao(e, "compras.fatura");
    // Normalised first because the code is the key of the upsert: " usd " and "USD" must reach the
    // same row.
    const std::string codigo = maiusculas_unicode(aparar(in.codigo));
    // The size counts bytes, and the loop then admits only A to Z, so "US1" and accented letters
    // are refused.
    bool codigo_ok = codigo.size() == 3;
    for (char ch : codigo)
        if (ch < 'A' || ch > 'Z') codigo_ok = false;
    if (!codigo_ok) throw erro_msg("O código da moeda deve ter 3 letras (ex.: USD).");
    // Compared with a tolerance because the rate is a floating-point number; 1.0 passes, 1.01 does
    // not.
    if (codigo == "AOA" && std::fabs(in.cambio - 1.0) > 0.000000001)
        throw erro_msg("O câmbio do Kwanza é sempre 1.");
    // Zero is let through here; it is refused only when the request also asks for the currency at
    // the POS.
    if (in.cambio < 0) throw erro_msg("Câmbio inválido.");
    const bool ativo = in.ativo.value_or(true);
    if (in.pos.value_or(false)) {
        if (codigo == "AOA") throw erro_msg("O Kwanza é a moeda do POS; as outras aceitam-se além dele.");
        if (!ativo || !(in.cambio > 0))
            throw erro_msg("Para aceitar esta moeda no POS, active-a e indique o câmbio do dia.");
    }
    // Keeps three states apart: 1, 0, and empty when the caller did not say. The statement below
    // relies on the empty one being bound as NULL.
    std::optional<int64_t> pos;
    if (in.pos) pos = *in.pos ? 1 : 0;
    auto tx = iniciar_transacao(*e.pool);
    // The update branch tests ?6 itself and not excluded.pos, which the insert's COALESCE has
    // already turned into 0. With `pos` absent, a currency stored with 1 therefore stays at 1,
    // while an explicit false writes 0.
    tx->executar(
        "INSERT INTO moedas (codigo, descricao, simbolo, cambio, ativo, pos) VALUES (?1, ?2, ?3, ?4, ?5, "
        "COALESCE(?6, 0)) ON CONFLICT(codigo) DO UPDATE SET descricao = excluded.descricao, simbolo = "
        "excluded.simbolo, cambio = excluded.cambio, ativo = excluded.ativo, pos = COALESCE(?6, moedas.pos)",
        codigo, aparar(in.descricao), aparar(in.simbolo), in.cambio, ativo, pos);
    tx.confirmar();
    return json{{"codigo", codigo}};
}

}  // namespace vormali
