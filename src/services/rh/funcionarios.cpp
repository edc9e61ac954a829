// Employees and their family members: the searchable list, one employee with the family, the save of any
// subset of the record's columns with the family, the list of all family members and the list of sellers.
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/rh/metodos.hpp"
#include "services/rh/parametros.hpp"

namespace vormali {

namespace {

constexpr const char* kPermissao = "rh.funcionarios";

// The columns a save may write, by kind. Statement texts are built from these names only, never from the
// caller's keys.
constexpr std::array<const char*, 26> kColunasTexto = {
    "numero",           "nome",           "sexo",          "data_nascimento",
    "estado_civil",     "nacionalidade",  "naturalidade",  "bi_numero",
    "bi_local_emissao", "bi_validade",    "nif",           "inss_numero",
    "morada",           "localidade",     "municipio",     "provincia",
    "telefone",         "email",          "tipo_contrato", "data_admissao",
    "data_saida",       "motivo_saida",   "banco",         "iban",
    "tipo_honorario",   "local_trabalho",
};
// The size is part of the type: raising it without adding a name leaves a null pointer in the
// list. `desconto_sindicato` is in neither list because it holds decimals and is saved apart.
constexpr std::array<const char*, 20> kColunasInteiras = {
    "departamento_id", "funcao_id",           "categoria_id",   "salario_base",  "sub_alimentacao",
    "sub_transporte",  "sub_chefia",          "sub_turno",      "abono_falhas",  "sub_arrendamento",
    "sub_atavio",      "sub_isencao_horario", "sub_deslocacao", "desconta_inss", "desconta_irt",
    "dependentes",     "conta_empresa_id",    "ativo",          "independente",  "honorario",
};

// A value of an integer column: booleans as 1/0, numbers rounded half away from zero and held to the 64-bit
// range, anything else NULL.
// The integer columns that name a row of another table (a fixed list: the table names are never input).
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kReferencias = {
    {{"departamento_id", "rh_departamentos"},
     {"funcao_id", "rh_funcoes"},
     {"categoria_id", "rh_categorias"}}};

// The unsigned test comes first because the JSON library also reports unsigned numbers as
// integers, and one above the signed range would wrap to a negative. So true gives 1, 2^63 gives
// the largest signed value, and the text "12" gives NULL, not 12.
json valor_inteiro(const json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) return arredondar(v.get<double>());
    return nullptr;
}

// Blank text becomes NULL, so sending "" or "  " clears the column. A number is not turned into
// text: it gives NULL too.
json valor_texto(const json& v) {
    if (!v.is_string()) return nullptr;
    std::string t = aparar(v.get_ref<const std::string&>());
    if (t.empty()) return nullptr;
    return t;
}

// The employee id of a save: a JSON integer within the signed 64-bit range; none for anything else.
std::optional<int64_t> id_de_guardar(const json& params) {
    auto it = params.find("id");
    if (it == params.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto u = it->get<uint64_t>();
        // Unlike valor_inteiro, which holds a number to the limit, this gives no id, since the
        // limit would name a different row.
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    return std::nullopt;
}

}  // namespace

// The left joins keep employees without a department, function or category. The search text is
// matched anywhere in the name, number, NIF or identity number.
json rh_funcionarios(Estado& e, const FiltroFuncionariosIn& in) {
    exigir_permissao(e, kPermissao);
    // Without a search text the pattern is "%%", which matches everyone.
    std::string padrao = "%" + aparar(in.q.value_or("")) + "%";
    return e.pool->linhas(
        "SELECT f.*, d.descricao AS departamento, fu.descricao AS funcao, c.descricao AS categoria\n"
        "FROM funcionarios f\n"
        "LEFT JOIN rh_departamentos d ON d.id = f.departamento_id\n"
        "LEFT JOIN rh_funcoes fu ON fu.id = f.funcao_id\n"
        "LEFT JOIN rh_categorias c ON c.id = f.categoria_id\n"
        "WHERE (f.nome LIKE ?1 OR IFNULL(f.numero,'') LIKE ?1 OR IFNULL(f.nif,'') LIKE ?1 OR "
        "IFNULL(f.bi_numero,'') LIKE ?1)\n"
        "AND (?2 = 1 OR f.ativo = 1)\n"
        "ORDER BY f.nome COLLATE PT",
        padrao, in.inativos.value_or(false) ? 1 : 0);
}

// The family goes under `agregado`, the same key that rh_funcionario_guardar reads back.
json rh_funcionario(Estado& e, const IdIn& in) {
    exigir_permissao(e, kPermissao);
    auto c = e.pool->obter();
    auto f = c->linha("SELECT * FROM funcionarios WHERE id = ?", in.id);
    if (!f) throw Erro::nao_encontrado();
    (*f)["agregado"] = c->linhas("SELECT * FROM rh_agregado WHERE funcionario_id = ? ORDER BY id", in.id);
    return *f;
}

// Only the keys present in `params` are written, though the name is required on an update too.
// `colunas` and `valores` grow side by side, and the statement, the checks and the binding all
// walk them in that order. Employee and family are saved in one transaction that is confirmed at
// the end, so a refusal on the way leaves nothing half saved.
json rh_funcionario_guardar(Estado& e, const json& params) {
    exigir_permissao(e, kPermissao);
    // The empty iterator for a non-object is never compared, because the test below stops at
    // is_object() first.
    const auto nome = params.is_object() ? params.find("nome") : json::const_iterator{};
    if (!params.is_object() || nome == params.end() || !nome->is_string() ||
        aparar(nome->get_ref<const std::string&>()).empty())
        throw erro_msg("O nome do funcionário é obrigatório.");
    // Decides between the two statements below: an update with an id, an insert without one.
    const auto id = id_de_guardar(params);

    std::vector<std::string> colunas;
    std::vector<json> valores;
    // An absent key leaves its column as it is, while a key sent as null writes NULL.
    for (const char* col : kColunasTexto) {
        auto it = params.find(col);
        if (it == params.end()) continue;
        colunas.emplace_back(col);
        valores.push_back(valor_texto(*it));
    }
    for (const char* col : kColunasInteiras) {
        auto it = params.find(col);
        if (it == params.end()) continue;
        colunas.emplace_back(col);
        valores.push_back(valor_inteiro(*it));
    }
    // Anything that is not a number is saved as 0, not as NULL.
    if (auto it = params.find("desconto_sindicato"); it != params.end()) {
        colunas.emplace_back("desconto_sindicato");
        valores.push_back(it->is_number() ? json(it->get<double>()) : json(0.0));
    }

    std::string sql;
    if (id) {
        // A save with `id`, `nome` and `email` gives "UPDATE funcionarios SET nome = ?, email = ?
        // WHERE id = ? RETURNING id". The list after SET is never empty, because the name is
        // required above and is one of the text columns.
        sql = "UPDATE funcionarios SET ";
        for (size_t i = 0; i < colunas.size(); ++i)
            sql += (i ? ", " : "") + colunas[i] + " = ?";
        // The returned id shows whether a row was matched: an unknown employee gives no row.
        sql += " WHERE id = ? RETURNING id";
    } else {
        std::string marcas;
        sql = "INSERT INTO funcionarios (";
        for (size_t i = 0; i < colunas.size(); ++i) {
            sql += (i ? ", " : "") + colunas[i];
            marcas += i ? ", ?" : "?";
        }
        sql += ") VALUES (" + marcas + ") RETURNING id";
    }

    auto tx = iniciar_transacao(*e.pool);
    // What the database would refuse is told in words: a department, function or category that does not
    // exist, and an empty value (or one that is not a number) in a column that must hold one.
    for (size_t i = 0; i < colunas.size(); ++i) {
        const std::string& col = colunas[i];
        const json& v = valores[i];
        // A NULL reference passes, as it means no department, function or category. The check runs
        // in the same transaction as the save.
        for (const auto& [coluna, tabela] : kReferencias)
            if (col == coluna && !v.is_null() &&
                !tx->valor<int64_t>("SELECT 1 FROM " + std::string(tabela) + " WHERE id = ?", v))
                throw Erro::nao_encontrado();
        // The table's own definition tells which columns must hold a value, so no second list has
        // to be kept in step here. A salary sent as text, for instance, arrives as NULL and is
        // refused with a message if the column is mandatory.
        if (v.is_null() && tx->valor<int64_t>("SELECT \"notnull\" FROM pragma_table_info('funcionarios') "
                                              "WHERE name = ?",
                                              col) == 1) {
            const bool inteira =
                std::find(kColunasInteiras.begin(), kColunasInteiras.end(), col) != kColunasInteiras.end();
            throw erro_msg("O campo «" + col + "» " +
                           (inteira ? "tem de ser um número." : "não pode ficar vazio."));
        }
    }
    int64_t novo_id = 0;
    {
        auto st = tx->preparar(sql);
        int i = 0;
        for (const auto& v : valores)
            st.ligar(++i, v);
        // The id is bound last because its marker stands in the WHERE, after all the columns.
        if (id) st.ligar(++i, *id);
        if (!st.passo()) throw Erro::nao_encontrado();
        // Read while the statement stands on the returned row. For an insert this is the new id,
        // which the family rows below need.
        novo_id = st.inteiro(0);
        st.executar();
    }

    auto agregado = params.find("agregado");
    // A list replaces the whole family: an empty one removes every member, while a missing key or
    // another kind of value leaves the family alone. Members are inserted again on each save, so
    // their row ids do not last.
    if (agregado != params.end() && agregado->is_array()) {
        tx->executar("DELETE FROM rh_agregado WHERE funcionario_id = ?", novo_id);
        for (const auto& m : *agregado) {
            if (!m.is_object()) continue;
            auto n = m.find("nome");
            // A member without a usable name is skipped and does not stop the save.
            if (n == m.end() || !n->is_string()) continue;
            std::string nome_membro = aparar(n->get_ref<const std::string&>());
            if (nome_membro.empty()) continue;
            std::optional<std::string> parentesco;
            if (auto p = m.find("parentesco"); p != m.end() && p->is_string())
                parentesco = p->get<std::string>();
            std::optional<std::string> nascimento;
            if (auto d = m.find("data_nascimento");
                d != m.end() && d->is_string() && !d->get_ref<const std::string&>().empty())
                nascimento = d->get<std::string>();
            tx->executar(
                "INSERT INTO rh_agregado (funcionario_id, nome, parentesco, data_nascimento) VALUES (?, ?, "
                "?, ?)",
                novo_id, nome_membro, parentesco, nascimento);
        }
        // Runs after the inserts and counts the stored rows, so it overrides any `dependentes`
        // sent in the same save. Three members sent, one of them without a name, give 2.
        tx->executar(
            "UPDATE funcionarios SET dependentes = (SELECT COUNT(*) FROM rh_agregado WHERE funcionario_id = "
            "?1) "
            "WHERE id = ?1",
            novo_id);
    }
    tx.confirmar();
    return json{{"id", novo_id}};
}

// One row per family member, so employees without family do not appear. Inactive employees do,
// with `ativo` to tell them apart.
json rh_agregados(Estado& e) {
    exigir_permissao(e, kPermissao);
    return consultar_linhas(*e.pool,
                            "SELECT f.numero, f.nome AS funcionario, f.ativo, a.nome, a.parentesco, "
                            "a.data_nascimento\n"
                            "FROM rh_agregado a JOIN funcionarios f ON f.id = a.funcionario_id\n"
                            "ORDER BY f.nome COLLATE PT, a.data_nascimento");
}

// Asks for the current session instead of the permission the other methods here require, and
// returns only the id, name and number of active salaried employees.
json rh_vendedores(Estado& e) {
    sessao_atual(e);
    return consultar_linhas(*e.pool,
                            "SELECT id, nome, numero FROM funcionarios WHERE ativo = 1 AND independente = 0 "
                            "ORDER BY nome COLLATE PT");
}

}  // namespace vormali
