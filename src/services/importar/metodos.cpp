// The import methods of the export file.
#include "services/importar/metodos.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <set>

#include "core/erro.hpp"
#include "core/execucao.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/importar/ficheiro.hpp"
#include "services/importar/procura.hpp"

namespace vormali {

namespace {

constexpr const char* kPermissao = "sistema.importar";

}  // namespace

void exigir_posto_da_loja(Estado& e) {
    exigir_permissao(e, kPermissao);
    if (origem_pedido() == "internet")
        throw erro_msg("A importação só se faz num posto da loja, não pela Internet.");
}

namespace {

// The columns of a table name, the letters A to Z compared without regard to case.
json colunas_de(const std::map<std::string, std::vector<std::string>>& colunas, const std::string& tabela) {
    // An exact match of the name wins; the scan that ignores case is the second try, for when the
    // two lists spell one name differently. With no match the result is an empty array, not null,
    // so "colunas" is a list in either case.
    if (auto it = colunas.find(tabela); it != colunas.end()) return it->second;
    for (const auto& [nome, lista] : colunas)
        if (iguais_sem_caixa_ascii(nome, tabela)) return lista;
    return json::array();
}

}  // namespace

void listas_analise(const std::vector<TabelaPresente>& presentes, const MapaConjuntos& mapa,
                    const std::map<std::string, std::vector<std::string>>& colunas, json& resposta) {
    // Bound sets go straight into `ligadas` and unbound ones wait in `soltas`, which is appended
    // afterwards: the answer shows the recognised sets first, and both groups keep the order of
    // CONJUNTOS.
    json ligadas = json::array(), soltas = json::array();
    for (const auto& conjunto : CONJUNTOS) {
        auto it = mapa.find(std::string(conjunto.chave));
        if (it != mapa.end()) {
            ligadas.push_back({{"conjunto", conjunto.chave},
                               {"tabela", it->second.nome},
                               {"registos", it->second.registos},
                               {"colunas", colunas_de(colunas, it->second.nome)}});
        } else {
            json candidatos = json::array();
            for (auto c : conjunto.candidatos())
                candidatos.push_back(c);
            soltas.push_back({{"conjunto", conjunto.chave}, {"tabela", nullptr}, {"candidatos", candidatos}});
        }
    }
    for (auto& s : soltas)
        ligadas.push_back(std::move(s));
    resposta["reconhecidas"] = std::move(ligadas);

    // Names are lower-cased on both sides of the comparison below, so a table bound as "Clientes"
    // is not listed again as "CLIENTES". A table bound to two sets is held once.
    std::set<std::string> usadas;
    for (const auto& [chave, tabela] : mapa)
        usadas.insert(minusculas_unicode(tabela.nome));
    std::vector<json> nao;
    // Tables without records are left out. Given a bound table of 120 records, an unbound one of
    // 40 and an unbound one of 0, the list holds just the one of 40.
    for (const auto& t : presentes)
        if (t.registos > 0 && !usadas.contains(minusculas_unicode(t.nome)))
            nao.push_back(
                {{"tabela", t.nome}, {"registos", t.registos}, {"colunas", colunas_de(colunas, t.nome)}});
    std::stable_sort(nao.begin(), nao.end(), [](const json& a, const json& b) {
        return a["tabela"].get_ref<const std::string&>() < b["tabela"].get_ref<const std::string&>();
    });
    resposta["nao_importadas"] = json(std::move(nao));
}

namespace {

std::unique_ptr<FicheiroExportacao> abrir(Estado& e, const std::string& caminho) {
    return abrir_exportacao(caminho, pasta_temporaria_importacao(e.pasta_dados));
}

}  // namespace

std::string origem_ficheiro(std::string_view origem_cabecalho, std::string_view caminho) {
    // The path is cleaned before the file name is cut from it, and bytes that are not valid UTF-8
    // are repaired because the name becomes part of a text. A header origin "Loja 1" with
    // "/tmp/dados.sardup" gives "Loja 1 (ficheiro dados.sardup)".
    const std::string nome =
        utf8_reparado(std::filesystem::path(limpar_caminho(caminho)).filename().string());
    if (origem_cabecalho.empty()) return nome;
    return std::string(origem_cabecalho) + " (ficheiro " + nome + ")";
}

json importar_ficheiros(Estado& e) {
    exigir_posto_da_loja(e);
    // Copied so that the task handed to the blocking pool holds its own path and does not reach
    // into `e` from another thread.
    const std::filesystem::path pasta = e.pasta_exportacoes;
    auto futuro = execucao().em_bloqueio([pasta] { return procurar_exportacoes(pasta); });
    try {
        // Waits for the search and rethrows here what it threw. The handler for Erro stands before
        // the general one, so an Erro passes unchanged and is not wrapped a second time.
        return futuro.get();
    } catch (const Erro&) {
        throw;
    } catch (const std::exception& x) {
        throw erro_msg(x.what());
    }
}

json importar_analisar_ficheiro(Estado& e, const FicheiroIn& in) {
    exigir_posto_da_loja(e);
    const auto f = abrir(e, in.caminho);
    const auto presentes = f->tabelas_presentes();
    const MapaConjuntos mapa = mapa_conjuntos(presentes);
    std::map<std::string, std::vector<std::string>> colunas;
    int64_t registos = 0;
    for (const auto& t : f->indice) {
        colunas[t.nome] = t.colunas;
        registos += t.registos;
    }
    json r = {{"tabelas_total", presentes.size()}};
    listas_analise(presentes, mapa, colunas, r);
    // An unfinished export can still be analysed: "completo" and "erros" report its state here,
    // while importar_executar_ficheiro refuses it.
    r["ficheiro"] = {{"origem", f->origem},      {"data", f->data},   {"computador", f->computador},
                     {"completo", f->concluido}, {"erros", f->erros}, {"registos", registos}};
    return r;
}

json importar_executar_ficheiro(Estado& e, const ExecutarFicheiroIn& in) {
    exigir_posto_da_loja(e);
    const auto f = abrir(e, in.caminho);
    // Refused before the run starts, so that a cut-off file does not import part of the data as if
    // it were the whole.
    if (!f->concluido)
        throw erro_msg(
            "O ficheiro está incompleto: a exportação não chegou ao fim. Volte a correr o ExportarSARDUP.");
    const std::string origem = origem_ficheiro(f->origem, in.caminho);
    json r = executar_importacao(e, *f, in.opcoes, origem);
    for (const auto& erro : f->erros)
        r["avisos"].push_back("Tabela não exportada pelo SARDUP: " + erro);
    return r;
}

}  // namespace vormali
