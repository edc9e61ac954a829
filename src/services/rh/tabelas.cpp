// Payroll lookup tables and parameters: everything the tables screen shows in one call, the create or rename
// of a department, function or category, and the save of the parameters, the whole IRT bracket table and
// the rubrics' incidences in one transaction.
#include <string>

#include "core/config.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/rh/metodos.hpp"
#include "services/rh/parametros.hpp"

namespace vormali {

namespace {

// The statements of each lookup table, written out whole: the table name never comes from the caller.
struct TabelaRh {
    // The key that rh_tabela_guardar compares with the table asked for; it is not the SQL table
    // name, which carries the prefix rh_.
    const char* nome;
    const char* atualizar;
    const char* inserir;
};

// Both statements take descricao first, and the UPDATE takes the id second, so rh_tabela_guardar
// can bind any row of this array the same way. A new lookup table needs an entry here and its own
// query in rh_tabelas.
constexpr TabelaRh kTabelas[] = {
    {"departamentos", "UPDATE rh_departamentos SET descricao = ? WHERE id = ?",
     "INSERT INTO rh_departamentos (descricao) VALUES (?)"},
    {"funcoes", "UPDATE rh_funcoes SET descricao = ? WHERE id = ?",
     "INSERT INTO rh_funcoes (descricao) VALUES (?)"},
    {"categorias", "UPDATE rh_categorias SET descricao = ? WHERE id = ?",
     "INSERT INTO rh_categorias (descricao) VALUES (?)"},
};

}  // namespace

// Runs sessao_atual before the reads, while the two saving functions each ask for a named
// permission.
json rh_tabelas(Estado& e) {
    sessao_atual(e);
    auto c = e.pool->obter();
    json r = json::object();
    r["departamentos"] = c->linhas("SELECT * FROM rh_departamentos ORDER BY descricao COLLATE PT");
    r["funcoes"] = c->linhas("SELECT * FROM rh_funcoes ORDER BY descricao COLLATE PT");
    r["categorias"] = c->linhas("SELECT * FROM rh_categorias ORDER BY descricao COLLATE PT");
    r["rubricas"] = c->linhas("SELECT * FROM rh_rubricas ORDER BY ordem");
    r["escaloes"] = c->linhas("SELECT * FROM rh_irt_escaloes ORDER BY de");
    json p = json::object();
    // Each name is both the key in the answer and, after "rh.", the key in the configuration, so
    // "dias_uteis" is read from "rh.dias_uteis".
    for (const char* nome : {"inss_trabalhador", "inss_empregador", "dias_uteis", "horas_dia",
                             "acrescimo_horas_extra", "irt_independentes"}) {
        // A parameter that is not stored still appears, as null, so the caller finds all six keys.
        auto v = config_ler(*c, std::string("rh.") + nome);
        p[nome] = v ? json(*v) : json(nullptr);
    }
    // A missing value compares unequal to "1", so it gives false just as a stored "0" does.
    p["tabela_confirmada"] = config_ler(*c, "rh.tabela_confirmada") == std::optional<std::string>("1");
    r["parametros"] = std::move(p);
    return r;
}

json rh_tabela_guardar(Estado& e, const TabelaRhIn& in) {
    exigir_permissao(e, "rh.funcionarios");
    // Stays null when no entry matches, which is how an unknown table name is refused before a
    // connection is taken.
    const TabelaRh* t = nullptr;
    for (const auto& x : kTabelas)
        if (in.tabela == x.nome) t = &x;
    if (!t) throw erro_msg("Tabela inválida.");
    // Trimming comes before the empty check, so a description of blanks is refused too.
    std::string descricao = aparar(in.descricao);
    if (descricao.empty()) throw erro_msg("Indique a descrição.");
    auto c = e.pool->obter();
    if (in.id) {
        // A rename of a row that does not exist is refused rather than answered as a save.
        if (c->executar(t->atualizar, descricao, *in.id) == 0) throw Erro::nao_encontrado();
        return json{{"id", *in.id}};
    }
    c->executar(t->inserir, descricao);
    // The new id is read from the connection that ran the INSERT, straight after it.
    return json{{"id", c->ultimo_id()}};
}

json rh_config_guardar(Estado& e, const ConfigRhIn& in) {
    exigir_permissao(e, "rh.configuracao");
    // At least one bracket is required because the stored table is emptied below. Written as !(x >
    // 0), the test also refuses a floating-point NaN, which x <= 0 would let through.
    if (in.escaloes.empty() || !(in.dias_uteis > 0) || !(in.horas_dia > 0))
        throw erro_msg("Parâmetros inválidos.");
    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    config_guardar(c, "rh.inss_trabalhador", numero_curto(in.inss_trabalhador));
    config_guardar(c, "rh.inss_empregador", numero_curto(in.inss_empregador));
    config_guardar(c, "rh.dias_uteis", numero_curto(in.dias_uteis));
    config_guardar(c, "rh.horas_dia", numero_curto(in.horas_dia));
    config_guardar(c, "rh.acrescimo_horas_extra", numero_curto(in.acrescimo_horas_extra));
    config_guardar(c, "rh.tabela_confirmada", in.tabela_confirmada ? "1" : "0");
    // An absent value, or one outside 0 to 100, is not written and the stored one stays: 0 and 100
    // are saved, 101 is not.
    if (in.irt_independentes && *in.irt_independentes >= 0 && *in.irt_independentes <= 100)
        config_guardar(c, "rh.irt_independentes", numero_curto(*in.irt_independentes));
    // The brackets sent replace the stored ones whole, so the caller must send the full table and
    // not just the changed rows.
    c.executar("DELETE FROM rh_irt_escaloes");
    for (const auto& b : in.escaloes)
        c.executar(
            "INSERT INTO rh_irt_escaloes (de, ate, parcela_fixa, taxa, excesso) VALUES (?, ?, ?, ?, ?)", b.de,
            b.ate, b.parcela_fixa, b.taxa, b.excesso);
    // An absent list leaves the incidences as they are. Rows are matched by codigo and none is
    // inserted; a negative exemption limit such as -500 is stored as 0.
    if (in.rubricas) {
        for (const auto& r : *in.rubricas)
            c.executar(
                "UPDATE rh_rubricas SET incide_inss = ?, incide_irt = ?, isento_irt_ate = ? WHERE codigo = ?",
                r.incide_inss ? 1 : 0, r.incide_irt ? 1 : 0, std::max<int64_t>(0, r.isento_irt_ate),
                r.codigo);
    }
    // The parameters, brackets and incidences are committed together here, so an error in any
    // statement above leaves this line unreached.
    tx.confirmar();
    return nullptr;
}

}  // namespace vormali
