// The areas' manifests: no name declared twice, every audited row served by a body (or its area's prefix
// route) with a label for its records, every audited method leaving its change record when called, and the
// front end's permission catalogue equal to this one.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "apoio/apoio.hpp"
#include "apoio/exemplos.hpp"
#include "apoio/metodos.hpp"
#include "auditoria/alteracoes.hpp"
#include "core/manifesto.hpp"
#include "core/papel_rede.hpp"
#include "core/permissoes.hpp"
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
        }
    }
}

// Each audited method, called once as the administrator on a fresh installation with the example its area's
// tests declare (tests/apoio/exemplos.hpp), leaves one change record of its table, written in the one write
// transaction the call commits (the pool's commit hook counts them): whatever way its body writes, nothing
// of the call commits apart from its record.
TEST(Manifestos, CadaMetodoAuditadoDeixaASuaAlteracao) {
    // Examples may point at a stand-in service and make this a server station (the "web." ones): both are
    // process-wide, and put back after each example or at the end.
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
            definir_config_rede(Config{});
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
