// The import methods of the export file: the search for export files, the analysis of one file against the
// import sets, and the import from it. They run only at a station of the shop: a caller from the Internet is
// refused before any path is looked at.
//
// Thread-safety: each call owns the file it opened; nothing is shared between calls.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "services/importar/importacao.hpp"

namespace vormali {

struct FicheiroIn {
    std::string caminho;
    static constexpr std::string_view nome_registo = "FicheiroIn";
    static constexpr auto campos() { return std::tuple{campo("caminho", &FicheiroIn::caminho)}; }
};

struct ExecutarFicheiroIn {
    std::string caminho;
    Opcoes opcoes;
    static constexpr std::string_view nome_registo = "ExecutarFicheiroIn";
    static constexpr auto campos() {
        return std::tuple{campo("caminho", &ExecutarFicheiroIn::caminho),
                          campo("opcoes", &ExecutarFicheiroIn::opcoes)};
    }
};

// "importar.ficheiros": the export files found on this computer, newest first.
json importar_ficheiros(Estado& e);
// "importar.analisarFicheiro": {"tabelas_total", "reconhecidas", "nao_importadas", "ficheiro"}.
json importar_analisar_ficheiro(Estado& e, const FicheiroIn& in);
// "importar.executarFicheiro": the import run's report, with the exporter's errors added to "avisos".
json importar_executar_ficheiro(Estado& e, const ExecutarFicheiroIn& in);

// "sistema.importar", then the refusal of a caller from the Internet: paths and hosts are the shop's own.
// Throws NaoAutenticado, SemPermissao or Erro Msg.
void exigir_posto_da_loja(Estado& e);

// "reconhecidas" and "nao_importadas" of an analysis into `resposta`, from the present tables, their set map
// and the columns of each table name.
void listas_analise(const std::vector<TabelaPresente>& presentes, const MapaConjuntos& mapa,
                    const std::map<std::string, std::vector<std::string>>& colunas, json& resposta);

// The origin text of an import from a file: the header's origem, " (ficheiro ", the file name and ")", or the
// file name alone when the header's origem is empty.
std::string origem_ficheiro(std::string_view origem_cabecalho, std::string_view caminho);

}  // namespace vormali
