// The import methods of the SQL Server database.
#include "services/importar/metodos_sql.hpp"

#include <map>
#include <string>
#include <vector>

#include "core/erro.hpp"
#include "services/importar/ficheiro.hpp"
#include "services/importar/metodos.hpp"

namespace vormali {

namespace {

constexpr const char* kConsultaColunas =
    "SELECT TABLE_NAME, COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS ORDER BY TABLE_NAME, ORDINAL_POSITION";

// The connection fields are checked before anything else (the port as the input reader would), then the
// permission and the caller's origin.
std::unique_ptr<LigacaoSql> ligar(Estado& e, const ConexaoIn& c) {
    validar_conexao(c);
    exigir_posto_da_loja(e);
    return ligar_sql_server(e, c, pasta_temporaria_importacao(e.pasta_dados));
}

}  // namespace

json importar_analisar(Estado& e, const ConexaoIn& in) {
    auto ligacao = ligar(e, in);
    const auto presentes = listar_tabelas_origem(*ligacao);
    const MapaConjuntos mapa = mapa_conjuntos(presentes);
    std::map<std::string, std::vector<std::string>> colunas;
    try {
        const ResultadoSql r = ligacao->consultar(kConsultaColunas);
        for (const auto& linha : r.linhas)
            if (linha.size() >= 2 && std::holds_alternative<std::string>(linha[0]) &&
                std::holds_alternative<std::string>(linha[1]))
                colunas[std::get<std::string>(linha[0])].push_back(std::get<std::string>(linha[1]));
    } catch (const Erro&) {
        // Without the catalogue's columns the analysis still shows the tables.
        colunas.clear();
    }
    json r = {{"tabelas_total", presentes.size()}};
    listas_analise(presentes, mapa, colunas, r);
    return r;
}

json importar_executar(Estado& e, const ExecutarIn& in) {
    auto ligacao = ligar(e, in.conexao);
    const OrigemSqlServer origem(*ligacao);
    return executar_importacao(e, origem, in.opcoes, in.conexao.servidor + "/" + in.conexao.base);
}

}  // namespace vormali
