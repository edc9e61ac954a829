// Workshop vehicles: the list, the save with its plate rule, and the suggestion lists.
#include <array>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/oficina/oficina.hpp"

namespace vormali {

namespace {

// Trimmed and upper-cased; none when nothing is left.
std::optional<std::string> maiusculas_aparado(const std::optional<std::string>& texto) {
    const std::optional<std::string> t = texto_aparado_opcional(texto);
    if (!t) return std::nullopt;
    return maiusculas_unicode(*t);
}

}  // namespace

json oficina_viaturas(Estado& e, const OficinaFiltroIn& in) {
    exigir_permissao(e, "oficina");
    const std::string padrao = "%" + aparar(in.q.value_or("")) + "%";
    return e.pool->linhas(
        "SELECT v.*, en.nome AS cliente, en.nif AS cliente_nif, "
        "(SELECT COUNT(*) FROM of_ordens o WHERE o.viatura_id = v.id) AS ordens "
        "FROM of_viaturas v LEFT JOIN entidades en ON en.id = v.entidade_id "
        "WHERE v.ativo = 1 AND (?1 IS NULL OR v.entidade_id = ?1) AND (COALESCE(v.matricula, '') LIKE ?2 OR "
        "v.marca LIKE ?2 OR COALESCE(v.modelo, '') LIKE ?2 OR COALESCE(v.chassi, '') LIKE ?2 OR "
        "COALESCE(en.nome, '') LIKE ?2) ORDER BY v.matricula",
        in.entidade_id, padrao);
}

json oficina_viatura_guardar(Estado& e, const ViaturaIn& in) {
    exigir_permissao(e, "oficina");
    const std::string marca = aparar(in.marca);
    if (marca.empty()) throw erro_msg("Indique a marca da viatura.");
    const std::optional<std::string> matricula = maiusculas_aparado(in.matricula);

    // The plate check and the write in one write transaction: two stations cannot both take one plate.
    Transacao tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    if (matricula &&
        c.valor<int64_t>("SELECT id FROM of_viaturas WHERE matricula = ? AND id <> ? AND ativo = 1",
                         *matricula, in.id.value_or(0)))
        throw erro_msg("Já existe uma viatura com a matrícula " + *matricula + ".");
    // An owner that does not exist is told in words, not by the foreign key.
    if (in.entidade_id && !c.valor<int64_t>("SELECT 1 FROM entidades WHERE id = ?", *in.entidade_id))
        throw Erro::nao_encontrado();
    const int64_t km = in.km && *in.km > 0 ? *in.km : 0;
    const int64_t ativo = in.ativo.value_or(true) ? 1 : 0;
    int64_t id = 0;
    if (in.id) {
        id = *in.id;
        const int64_t alteradas = c.executar(
            "UPDATE of_viaturas SET entidade_id = ?, matricula = ?, marca = ?, modelo = ?, cor = ?, ano = ?, "
            "chassi = ?, motor = ?, combustivel = ?, categoria = ?, km = ?, observacoes = ?, ativo = ? WHERE "
            "id = ?",
            in.entidade_id, matricula, marca, texto_aparado_opcional(in.modelo),
            texto_aparado_opcional(in.cor), in.ano, maiusculas_aparado(in.chassi),
            texto_aparado_opcional(in.motor), texto_aparado_opcional(in.combustivel),
            texto_aparado_opcional(in.categoria), km, texto_aparado_opcional(in.observacoes), ativo, id);
        // A success that changed nothing would tell the user a vehicle was saved that does not exist.
        if (alteradas == 0) throw Erro::nao_encontrado();
    } else {
        c.executar(
            "INSERT INTO of_viaturas (entidade_id, matricula, marca, modelo, cor, ano, chassi, motor, "
            "combustivel, "
            "categoria, km, observacoes, ativo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            in.entidade_id, matricula, marca, texto_aparado_opcional(in.modelo),
            texto_aparado_opcional(in.cor), in.ano, maiusculas_aparado(in.chassi),
            texto_aparado_opcional(in.motor), texto_aparado_opcional(in.combustivel),
            texto_aparado_opcional(in.categoria), km, texto_aparado_opcional(in.observacoes), ativo);
        id = c.ultimo_id();
    }
    tx.confirmar();
    return {{"id", id}};
}

json oficina_sugestoes(Estado& e) {
    exigir_permissao(e, "oficina");
    // The column names come from this list only; no value of the call reaches the query text.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kColunas = {
        {{"marcas", "marca"}, {"modelos", "modelo"}, {"cores", "cor"}}};
    auto c = e.pool->obter();
    json r = json::object();
    for (const auto& [chave, coluna] : kColunas) {
        const std::string col(coluna);
        json valores = json::array();
        auto st = c->preparar("SELECT DISTINCT " + col + " FROM of_viaturas WHERE " + col +
                              " IS NOT NULL AND " + col + " <> '' ORDER BY " + col);
        while (st.passo())
            valores.push_back(st.texto(0));
        r[std::string(chave)] = std::move(valores);
    }
    json tecnicos = json::array();
    auto st = c->preparar(
        "SELECT DISTINCT tecnico FROM of_ordens WHERE tecnico IS NOT NULL AND tecnico <> '' ORDER BY "
        "tecnico");
    while (st.passo())
        tecnicos.push_back(st.texto(0));
    r["tecnicos"] = std::move(tecnicos);
    return r;
}

}  // namespace vormali
