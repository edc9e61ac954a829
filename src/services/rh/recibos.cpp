// Payslips and the payroll map of a stored run (processed or cancelled): the run with every payslip and its
// lines, and one map row per payslip with its lines summed into the map columns of the rubric catalogue.
#include <map>
#include <unordered_map>

#include "core/permissoes.hpp"
#include "services/rh/metodos.hpp"
#include "services/rh/parametros.hpp"

namespace vormali {

// Reads all lines of the run in one query and groups them in memory by payslip, so the number of
// queries does not grow with the number of employees.
json rh_recibos(Estado& e, const IdIn& in) {
    exigir_permissao(e, "rh.processamento");
    auto c = e.pool->obter();
    auto run = c->linha("SELECT * FROM rh_processamentos WHERE id = ?", in.id);
    if (!run) throw Erro::nao_encontrado();
    json recibos =
        c->linhas("SELECT * FROM rh_recibos WHERE processamento_id = ? ORDER BY nome COLLATE PT", in.id);
    std::unordered_map<int64_t, json> linhas;
    {
        // The order by l.id gives the lines back in the order in which rh_processar inserted them.
        auto st = c->preparar(
            "SELECT l.* FROM rh_recibo_linhas l JOIN rh_recibos r ON r.id = l.recibo_id "
            "WHERE r.processamento_id = ? ORDER BY l.recibo_id, l.id");
        st.ligar(1, in.id);
        while (st.passo()) {
            json l = st.linha();
            // operator[] creates a null entry for a payslip seen for the first time; the next line
            // turns it into an array.
            auto& grupo = linhas[l["recibo_id"].get<int64_t>()];
            if (grupo.is_null()) grupo = json::array();
            grupo.push_back(std::move(l));
        }
    }
    for (auto& r : recibos) {
        auto it = linhas.find(r["id"].get<int64_t>());
        // A payslip without lines gets an empty array, so readers such as rh_mapa can loop over it
        // without a test. Moving is fine because each payslip id is looked up once.
        r["linhas"] = it == linhas.end() ? json::array() : std::move(it->second);
    }
    return json{{"processamento", std::move(*run)}, {"recibos", std::move(recibos)}};
}

json rh_mapa(Estado& e, const IdIn& in) {
    exigir_permissao(e, "rh.processamento");
    CatalogoRubricas catalogo;
    // Rubric code to map column. Several codes may name the same column, and their lines are then
    // added together.
    std::map<std::string, std::string, std::less<>> colunas_rubrica;
    {
        // The block gives the connection back before rh_recibos borrows one, so a call does not
        // hold two at a time.
        auto c = e.pool->obter();
        catalogo = carregar_rubricas(*c);
        auto st = c->preparar("SELECT codigo, mapa FROM rh_rubricas WHERE mapa IS NOT NULL");
        while (st.passo())
            colunas_rubrica[st.texto(0)] = st.texto(1);
    }
    json recibos = rh_recibos(e, in);

    json linhas = json::array();
    for (const auto& r : recibos["recibos"]) {
        json colunas = json::object();
        int64_t excesso = 0;
        for (const auto& l : r["linhas"]) {
            const auto& ru = l["rubrica"];
            const std::string rubrica = ru.is_string() ? ru.get<std::string>() : std::string();
            const auto& va = l["valor"];
            const int64_t valor = va.is_number_integer() ? va.get<int64_t>() : 0;
            if (auto col = colunas_rubrica.find(rubrica); col != colunas_rubrica.end()) {
                // The column appears with its first line: lines of 15000 and 5000 whose rubrics
                // share a column give 20000. A column without lines is absent from the row, not 0.
                json& soma = colunas[col->second];
                soma = (soma.is_null() ? 0 : soma.get<int64_t>()) + valor;
            }
            // The exemption is applied to each line, not to the sum: with 30000 exempt, one line
            // of 45000 adds 15000, but two lines of 20000 add nothing. The limits are those of the
            // catalogue at the time of the call, not of the run.
            if (auto cat = catalogo.find(rubrica);
                cat != catalogo.end() && cat->second.incide_irt && cat->second.isento_irt_ate > 0)
                excesso += std::max<int64_t>(0, valor - cat->second.isento_irt_ate);
        }
        json m = json::object();
        for (const char* k : {"nome", "nif", "inss_numero", "provincia", "municipio", "banco", "iban"})
            m[k] = r.value(k, json(nullptr));
        m["colunas"] = std::move(colunas);
        m["excesso_subsidios"] = excesso;
        // This and the amounts below are copied from the stored payslip, so they include lines
        // whose rubric has no map column.
        m["salario_iliquido"] = r["total_remuneracoes"];
        m["base_inss"] = r["base_inss"];
        m["inss"] = r["inss_trabalhador"];
        m["inss_empregador"] = r["inss_empregador"];
        m["base_irt"] = r["base_irt"];
        m["irt"] = r["irt"];
        m["liquido"] = r["liquido"];
        linhas.push_back(std::move(m));
    }
    return json{{"processamento", std::move(recibos["processamento"])}, {"linhas", std::move(linhas)}};
}

}  // namespace vormali
