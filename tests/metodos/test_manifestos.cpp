// The areas' manifests: no name declared twice, every audited row served by a body (or its area's prefix
// route) with a label for its records, every audited method leaving its change record when called, the
// front end's permission catalogue equal to this one; and what else an area declares (its route, where its
// methods run, its session answers, tasks, secrets and audit labels) is consistent and is what the program
// does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "apoio/exemplos.hpp"
#include "apoio/metodos.hpp"
#include "auditoria/alteracoes.hpp"
#include "core/manifesto.hpp"
#include "core/papel_rede.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "metodos/auditado.hpp"
#include "metodos/tabela.hpp"
#include "substitutos/ambiente.hpp"

using namespace vormali;

namespace {

bool tem_rotulo(std::string_view tabela) {
    return rotulo_entidade(tabela) != tabela;
}

}  // namespace

TEST(Manifestos, NenhumNomeDuasVezes) {
    std::set<std::string_view> areas, metodos, tabelas, codigos, isentos;
    for (const auto& c : catalogo_permissoes())
        EXPECT_TRUE(codigos.insert(c.codigo).second) << "código de permissão repetido: " << c.codigo;
    for (const Manifesto* m : manifestos()) {
        EXPECT_TRUE(areas.insert(m->area).second) << "área repetida: " << m->area;
        for (const auto& l : m->metodos)
            EXPECT_TRUE(metodos.insert(l.nome).second) << m->area << ": método repetido " << l.nome;
        for (const auto& r : m->entidades)
            EXPECT_TRUE(tabelas.insert(r.tabela).second) << m->area << ": rótulo repetido de " << r.tabela;
        for (auto n : m->isentos)
            EXPECT_TRUE(isentos.insert(n).second) << m->area << ": isento repetido " << n;
    }
}

TEST(Manifestos, DeclaracoesDeCadaAreaSaoCoerentes) {
    std::set<std::string_view> nomes, tarefas, segredos, colunas;
    for (const Manifesto* m : manifestos())
        for (const auto& l : m->metodos)
            nomes.insert(l.nome);
    std::vector<std::string_view> prefixos;
    for (const Manifesto* m : manifestos()) {
        SCOPED_TRACE(std::string(m->area));
        // A route serves exactly the area's rows without a body.
        for (const auto& l : m->metodos) {
            if (!l.corpo) {
                EXPECT_TRUE(m->rota.despachante && l.nome.starts_with(m->rota.prefixo)) << l.nome;
            } else if (!m->rota.prefixo.empty()) {
                EXPECT_FALSE(l.nome.starts_with(m->rota.prefixo)) << l.nome;
            }
        }
        if (!m->rota.prefixo.empty()) {
            EXPECT_TRUE(m->rota.prefixo.ends_with('.')) << m->rota.prefixo;
            for (auto p : prefixos)
                EXPECT_FALSE(p.starts_with(m->rota.prefixo) || m->rota.prefixo.starts_with(p)) << p;
            prefixos.push_back(m->rota.prefixo);
        }
        // What a browser refuses, the station server refuses too, and a client station keeps.
        for (const auto& l : m->metodos) {
            if (l.lugar.recusado_no_navegador) {
                EXPECT_TRUE(l.lugar.recusado_pela_rede && l.lugar.local) << l.nome;
            }
        }
        for (auto n : m->sessao)
            EXPECT_TRUE(n == "auth.sessao" || std::count_if(m->metodos.begin(), m->metodos.end(),
                                                            [n](auto& l) { return l.nome == n; }) == 1)
                << "sessão: " << n << " não é um método da área";
        // What a station's request leaves outside the database, and the files made for the caller, are said
        // of the area's own methods.
        for (auto lista : {m->fora_da_base, m->ficheiro_para_quem_pede})
            for (auto n : lista)
                EXPECT_EQ(
                    std::count_if(m->metodos.begin(), m->metodos.end(), [n](auto& l) { return l.nome == n; }),
                    1)
                    << n << " não é um método da área";
        // A file made for the caller is a change outside the database: it is not made twice for one request.
        for (auto n : m->ficheiro_para_quem_pede)
            EXPECT_TRUE(std::find(m->fora_da_base.begin(), m->fora_da_base.end(), n) != m->fora_da_base.end())
                << n;
        for (const auto& t : m->tarefas) {
            EXPECT_TRUE(tarefas.insert(t.nome).second) << "tarefa repetida: " << t.nome;
            EXPECT_NE(t.trabalho, nullptr) << t.nome;
        }
        for (auto k : m->segredos) {
            EXPECT_TRUE(segredos.insert(k).second) << "segredo repetido: " << k;
            EXPECT_FALSE(nomes.contains(k)) << k;
        }
        for (const auto& c : m->campos)
            EXPECT_TRUE(colunas.insert(c.coluna).second) << "rótulo repetido da coluna " << c.coluna;
        // An area leaves out of the audit only configuration keys of its own.
        for (auto p : m->config_nao_auditada)
            EXPECT_TRUE(p.starts_with(std::string(m->area) + ".")) << p;
    }
}

// Where a method runs is one declaration, read by the client station's routing, the station server and the
// list the server gives browsers.
TEST(Manifestos, OndeCorreCadaMetodoVemDaSuaArea) {
    std::vector<std::string_view> navegador;
    for (const Manifesto* m : manifestos()) {
        for (const auto& l : m->metodos) {
            const Lugar lugar = lugar_metodo(l.nome);
            EXPECT_EQ(lugar.local, l.lugar.local) << l.nome;
            EXPECT_EQ(lugar.recusado_pela_rede, l.lugar.recusado_pela_rede) << l.nome;
            if (l.lugar.recusado_no_navegador) navegador.push_back(l.nome);
        }
    }
    std::sort(navegador.begin(), navegador.end());
    EXPECT_EQ(metodos_recusados_no_navegador(), navegador);
    // The facts the areas declare today.
    for (const char* n : {"rede.guardar", "atualizacao.instalar", "internet.guardar"})
        EXPECT_TRUE(lugar_metodo(n).local && lugar_metodo(n).recusado_pela_rede &&
                    lugar_metodo(n).recusado_no_navegador)
            << n;
    EXPECT_TRUE(lugar_metodo("impressao.talao").local && !lugar_metodo("impressao.talao").recusado_pela_rede);
    for (const char* n : {"sistema.exportar", "sistema.exportarBinario", "partilha.abrir"})
        EXPECT_TRUE(lugar_metodo(n).local && lugar_metodo(n).recusado_pela_rede &&
                    !lugar_metodo(n).recusado_no_navegador)
            << n;
    EXPECT_TRUE(!lugar_metodo("web.activar").local && lugar_metodo("web.activar").recusado_pela_rede);
    for (const char* n :
         {"artigos.guardar", "auth.login", "email.testar", "documentos.enviarEmail", "nao.existe", "rede"})
        EXPECT_FALSE(lugar_metodo(n).local || lugar_metodo(n).recusado_pela_rede) << n;
}

// Every secret an area declares is enciphered at start-up and masked in the audit.
TEST(Manifestos, SegredosDeclaradosSaoCifradosEMascarados) {
    teste::Instalacao inst;
    std::vector<std::string> declarados;
    for (const Manifesto* m : manifestos())
        for (auto k : m->segredos)
            declarados.emplace_back(k);
    ASSERT_FALSE(declarados.empty());
    for (const auto& k : declarados)
        inst.pool().executar("INSERT OR REPLACE INTO config (chave, valor) VALUES (?, 'claro')", k);
    EXPECT_EQ(migrar_segredos(inst.pool()), static_cast<int>(declarados.size()));
    for (const auto& k : declarados) {
        SCOPED_TRACE(k);
        auto v = *inst.pool().valor<std::string>("SELECT valor FROM config WHERE chave = ?", k);
        EXPECT_TRUE(v.starts_with(kPrefixoCifrado)) << v;
        EXPECT_EQ(ler_segredo(inst.pool(), k), "claro");
        EXPECT_EQ(mascarar_segredos(k, "claro"), "•••");
    }
    EXPECT_EQ(mascarar_segredos("fe.ambiente", "HML"), "HML");
}

// The audit's column labels and ignored columns are the areas'.
TEST(Manifestos, RotulosECamposIgnoradosDasAreas) {
    for (const Manifesto* m : manifestos()) {
        for (const auto& c : m->campos)
            EXPECT_EQ(rotulo_campo(c.coluna), c.rotulo) << c.coluna;
        for (auto c : m->campos_ignorados)
            EXPECT_TRUE(campo_ignorado(c)) << c;
    }
    EXPECT_EQ(rotulo_campo("pin_hash"), "PIN");
    EXPECT_EQ(rotulo_campo("preco3"), "preço 3");
    EXPECT_EQ(rotulo_campo("outra_coluna"), "outra coluna");
    EXPECT_FALSE(campo_ignorado("nome"));
}

TEST(Manifestos, CadaLinhaAuditadaTemCorpoERotulo) {
    const auto& tabela = tabela_metodos();
    for (const Manifesto* m : manifestos()) {
        for (const auto& l : m->metodos) {
            if (l.corpo) {
                EXPECT_TRUE(tabela.contains(l.nome)) << l.nome;
            } else {
                // Served by a prefix route that is built.
                bool servido = false;
                for (const auto& r : rotas_prefixo())
                    servido = servido || (l.nome.starts_with(r.prefixo) && r.despachante);
                EXPECT_TRUE(servido) << m->area << ": " << l.nome << " não tem corpo nem rota";
            }
            const auto& d = l.auditoria;
            if (d.tipo == DescritorAuditoria::Tipo::Registo) {
                EXPECT_TRUE(tem_rotulo(d.tabela)) << l.nome << ": sem rótulo para " << d.tabela;
            }
            for (const auto& t : d.tabelas)
                EXPECT_TRUE(tem_rotulo(t.tabela)) << l.nome << ": sem rótulo para " << t.tabela;
            if (d.auditado()) {
                EXPECT_TRUE(alvo_auditoria(l.nome, {{"tabela", ""}}) || !d.tabelas.empty());
            }
            // A text body is a second form of a read method's reply: with its value body, never audited
            // (the change record reads the reply's value), and found by the name.
            if (l.texto) {
                EXPECT_TRUE(l.corpo) << l.nome << ": corpo de texto sem corpo de valor";
                EXPECT_FALSE(d.auditado()) << l.nome << ": corpo de texto num método auditado";
                EXPECT_EQ(corpo_texto(l.nome), l.texto) << l.nome;
            }
        }
    }
}

// Each audited method, called once as the administrator on a fresh installation with the example its area's
// tests declare (tests/apoio/exemplos.hpp), leaves one change record of its table, written in the one write
// transaction the call commits (the pool's commit hook counts them): whatever way its body writes, nothing
// of the call commits apart from its record.
TEST(Manifestos, CadaMetodoAuditadoDeixaASuaAlteracao) {
    // Examples may point at a stand-in service (the "web." ones): the variable is process-wide and put back
    // at the end; the station's role belongs to each example's own installation.
    teste::Ambiente servico_web({"VORMALI_SERVICO_WEB"});
    const auto& exemplos = teste::exemplos_auditados();
    for (const Manifesto* m : manifestos()) {
        for (const auto& l : m->metodos) {
            if (!l.auditoria.auditado()) continue;
            SCOPED_TRACE(std::string(l.nome));
            auto ex = exemplos.find(l.nome);
            if (ex == exemplos.end()) {
                ADD_FAILURE() << "falta um exemplo de " << l.nome << " (tests/apoio/exemplos.hpp)";
                continue;
            }
            try {
                teste::Instalacao inst;
                Estado& e = inst.estado();
                teste::entrar(e, teste::sessao_administrador());
                json params = ex->second(e);
                auto alvo = alvo_auditoria(l.nome, params);
                ASSERT_TRUE(alvo);
                auto contar = [&] {
                    return *e.pool->valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade = ?",
                                                   alvo->tabela);
                };
                int64_t antes = contar();
                const uint64_t commits = e.pool->confirmacoes();
                teste::chamar(e, l.nome, params);
                EXPECT_EQ(e.pool->confirmacoes() - commits, 1u) << "transações confirmadas pela chamada";
                EXPECT_EQ(contar(), antes + 1);
                auto ultima = *e.pool->linha(
                    "SELECT registo_id, selo FROM auditoria WHERE entidade = ? ORDER BY id DESC LIMIT 1",
                    alvo->tabela);
                EXPECT_FALSE(ultima["selo"].is_null());
                if (alvo->tabela != "config") {
                    EXPECT_FALSE(ultima["registo_id"].is_null());
                }
            } catch (const std::exception& x) {
                ADD_FAILURE() << l.nome << ": " << x.what();
            }
        }
    }
}

TEST(Manifestos, CatalogoDePermissoesIgualAoDaFrenteWeb) {
    std::ifstream f(std::string(VORMALI_FONTES) + "/frontend/src/estado/permissoes.ts");
    ASSERT_TRUE(f);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string fonte = ss.str();
    auto inicio = fonte.find("export const CATALOGO");
    ASSERT_NE(inicio, std::string::npos);
    auto fim = fonte.find("];", inicio);
    std::string bloco = fonte.substr(inicio, fim - inicio);
    std::vector<std::string> frente;
    std::regex codigo(R"(codigo:\s*'([^']+)')");
    for (std::sregex_iterator it(bloco.begin(), bloco.end(), codigo), e; it != e; ++it)
        frente.push_back((*it)[1]);
    std::vector<std::string> tras;
    for (const auto& c : catalogo_permissoes())
        tras.emplace_back(c.codigo);
    EXPECT_EQ(frente, tras);
}

namespace {

// The body of each method as the areas' manifests name it (`metodo<corpo>`), read from their sources; a
// method served by its area's prefix route (a row without a body) has the route's function.
std::map<std::string, std::string> corpos_dos_manifestos() {
    const std::regex linha(
        R"re("([a-z][A-Za-z_]*(?:\.[A-Za-z]+)?)"\s*,\s*(?:\.corpo\s*=\s*)?(?:metodo<([A-Za-z_0-9]+)>|(nullptr)))re");
    const std::regex rota(R"re(\.rota\s*=\s*\{\s*"([a-z]+\.)"\s*,\s*([A-Za-z_0-9]+)\s*\})re");
    std::map<std::string, std::string> corpos;
    for (const auto& f :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(VORMALI_FONTES) / "src")) {
        if (f.path().filename() != "manifesto.cpp") continue;
        const std::string fonte = teste::ler_ficheiro(f.path());
        std::vector<std::string> sem_corpo;
        for (std::sregex_iterator it(fonte.begin(), fonte.end(), linha), fim; it != fim; ++it) {
            if ((*it)[3].matched)
                sem_corpo.push_back((*it)[1]);
            else
                corpos[(*it)[1]] = (*it)[2];
        }
        for (std::sregex_iterator it(fonte.begin(), fonte.end(), rota), fim; it != fim; ++it)
            for (const std::string& nome : sem_corpo)
                if (nome.starts_with((*it)[1].str())) corpos[nome] = (*it)[2];
    }
    return corpos;
}

}  // namespace

// The README's table of methods names exactly the methods that exist: each in full (`area.verbo`) or after a
// name of its area in the same cell (`.verbo`), never under a star that would hide which ones there are;
// every method an area declares is named, and every name there is a method (the dispatcher's own
// `auth.sessao` included). The rows an area's prefix route serves are declared too, so none is hidden behind
// the route: each is one the route answers. The header column names files that exist (a bare name lies in
// the folder of the path before it in the cell), and one of them declares the body of each method of its row
// (two rows named headers the bodies had long left).
TEST(Manifestos, ReadmeNomeiaCadaMetodoENadaMais) {
    std::ifstream f(std::string(VORMALI_FONTES) + "/README.md");
    ASSERT_TRUE(f);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string readme = ss.str();
    const auto inicio = readme.find("## Where each area's methods are documented");
    const auto fim = readme.find("## What it does not do");
    ASSERT_NE(inicio, std::string::npos);
    ASSERT_NE(fim, std::string::npos);
    // The names of the method cells: the second column of each row.
    const std::regex metodo(R"(^([a-z][A-Za-z_]*)(\.[a-z][A-Za-z]*)?$)");
    const std::regex verbo(R"(^\.[a-z][A-Za-z]*$)");
    // The backticked names of a cell, in their order.
    const auto nomes_da_celula = [](std::string_view resto) {
        std::vector<std::string> r;
        while (resto.find('`') != std::string_view::npos) {
            resto.remove_prefix(resto.find('`') + 1);
            const auto fecho = resto.find('`');
            if (fecho == std::string_view::npos) break;
            r.emplace_back(resto.substr(0, fecho));
            resto.remove_prefix(fecho + 1);
        }
        return r;
    };
    const std::map<std::string, std::string> corpos = corpos_dos_manifestos();
    std::set<std::string> nomeados;
    std::istringstream linhas(readme.substr(inicio, fim - inicio));
    for (std::string l; std::getline(linhas, l);) {
        if (!l.starts_with("|")) continue;
        const auto a = l.find('|', 1);
        const auto b = a == std::string::npos ? a : l.find('|', a + 1);
        if (b == std::string::npos) continue;
        const std::string celula = l.substr(a + 1, b - a - 1);
        const auto c = l.find('|', b + 1);
        const std::string cabecalhos = c == std::string::npos ? "" : l.substr(b + 1, c - b - 1);
        std::vector<std::string> da_linha;
        std::string area;
        for (std::string_view resto = celula; resto.find('`') != std::string_view::npos;) {
            resto.remove_prefix(resto.find('`') + 1);
            const auto fecho = resto.find('`');
            if (fecho == std::string_view::npos) break;
            const std::string nome(resto.substr(0, fecho));
            resto.remove_prefix(fecho + 1);
            EXPECT_FALSE(nome.ends_with('*')) << "a tabela do README esconde métodos atrás de " << nome;
            if (std::regex_match(nome, verbo)) {
                EXPECT_FALSE(area.empty()) << nome << " sem o nome da área antes dele: " << celula;
                nomeados.insert(area + nome);
                da_linha.push_back(area + nome);
            } else if (std::smatch m; std::regex_match(nome, m, metodo)) {
                nomeados.insert(nome);
                da_linha.push_back(nome);
                if (m[2].matched) area = m[1];
            }
        }
        if (da_linha.empty()) continue;  // the table's head
        std::string declarado;
        std::string lista;
        std::filesystem::path pasta;
        for (const std::string& nome : nomes_da_celula(cabecalhos)) {
            const std::filesystem::path caminho =
                nome.find('/') != std::string::npos ? std::filesystem::path(nome) : pasta / nome;
            pasta = caminho.parent_path();
            lista += " " + caminho.string();
            const auto completo = std::filesystem::path(VORMALI_FONTES) / caminho;
            if (!std::filesystem::is_regular_file(completo)) {
                ADD_FAILURE() << caminho << " está na tabela de métodos do README mas não existe";
                continue;
            }
            declarado += teste::ler_ficheiro(completo);
        }
        for (const std::string& n : da_linha) {
            auto it = corpos.find(n);
            if (it == corpos.end()) continue;  // the dispatcher's own
            EXPECT_TRUE(std::regex_search(declarado, std::regex("\\b" + it->second + "\\s*\\(")))
                << "o corpo de " << n << " (" << it->second << ") não está declarado em:" << lista;
        }
    }
    std::set<std::string> existentes = {"auth.sessao"};
    for (const Manifesto* m : manifestos())
        for (const auto& l : m->metodos)
            existentes.emplace(l.nome);
    for (const auto& n : existentes)
        EXPECT_TRUE(nomeados.contains(n)) << n << " não está na tabela de métodos do README";
    for (const auto& n : nomeados)
        EXPECT_TRUE(existentes.contains(n)) << n << " está na tabela de métodos do README mas não existe";
    // Each method's body was found in its manifest, so that the check of the header column leaves none out.
    for (const auto& n : existentes)
        if (n != "auth.sessao") EXPECT_TRUE(corpos.contains(n)) << n << ": corpo não encontrado no manifesto";

    // A row without a body is a name its area's route serves: called without a session, its answer is the
    // route's body's own refusal, never the unknown method's.
    teste::Instalacao inst;
    for (const Manifesto* m : manifestos())
        for (const auto& l : m->metodos)
            if (!l.corpo)
                EXPECT_NE(teste::erro_de(inst.estado(), l.nome, json::object()),
                          "Método desconhecido: " + std::string(l.nome))
                    << l.nome;
}
