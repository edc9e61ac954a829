// Audited execution: the audit targets chosen from the name, the keys and snapshots, the seal after every
// call and the request context of remote calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/escrita.hpp"
#include "core/ganchos.hpp"
#include "metodos/auditado.hpp"
#include "metodos/executar.hpp"
#include "services/rede/metodos.hpp"

using namespace vormali;

TEST(Executar, AlvosEscolhidosPeloNome) {
    struct Caso {
        const char* metodo;
        json params;
        const char* tabela;  // nullptr: not audited
        const char* coluna;
        const char* campo;
        const char* acao;
    };
    const Caso casos[] = {
        {"seguranca.guardar", nullptr, "config", "chave", "", nullptr},
        {"modo.definir", nullptr, "config", "chave", "", nullptr},
        {"perfis.eliminar", nullptr, "perfis", "codigo", "codigo", "ELIMINAR"},
        {"empresa.guardar", nullptr, "empresa", "id", "", nullptr},
        {"series.eliminar", nullptr, "series", "id", "id", "ELIMINAR"},
        {"posto.guardar", {{"tabela", "taxas"}}, "postos", "id", "id", nullptr},
        {"perfis.listar", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"Perfis.guardar", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"artigos.obter", nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : casos) {
        auto a = alvo_auditoria(c.metodo, c.params);
        if (!c.tabela) {
            EXPECT_FALSE(a) << c.metodo << c.params.dump();
            continue;
        }
        ASSERT_TRUE(a) << c.metodo;
        EXPECT_EQ(a->tabela, c.tabela);
        EXPECT_EQ(a->coluna_chave, c.coluna);
        EXPECT_EQ(a->campo_params, c.campo);
        EXPECT_EQ(a->acao, c.acao ? std::optional<std::string>(c.acao) : std::nullopt);
    }
}

TEST(Executar, TabelaEscolhidaPelosParams) {
    constexpr TabelaDeParams tabelas[] = {{"taxas", "taxas_iva"}, {"armazens", "armazens"}};
    auto d = auditar_tabela_de_params(tabelas);
    struct Caso {
        json params;
        const char* tabela;  // nullptr: not audited
    };
    const Caso casos[] = {
        {{{"tabela", "taxas"}}, "taxas_iva"}, {{{"tabela", "armazens"}}, "armazens"},
        {{{"tabela", "bancos"}}, nullptr},    {{{"tabela", "Taxas"}}, nullptr},
        {json::array({"taxas"}), nullptr},    {{{"tabela", 1}}, nullptr},
    };
    for (const auto& c : casos) {
        auto a = alvo_de_descritor(d, c.params);
        if (!c.tabela) {
            EXPECT_FALSE(a) << c.params.dump();
            continue;
        }
        ASSERT_TRUE(a) << c.params.dump();
        EXPECT_EQ(a->tabela, c.tabela);
        EXPECT_EQ(a->coluna_chave, "id");
        EXPECT_EQ(a->campo_params, "id");
        EXPECT_FALSE(a->acao);
    }
}

TEST(Executar, ChavesDeParamsETextoDeJson) {
    AlvoAuditoria artigos{"artigos", "id", "id", std::nullopt};
    // The key's capitals and the single row are what the area declares, whatever the table's name.
    AlvoAuditoria moedas{"moedas", "codigo", "codigo", std::nullopt, true};
    AlvoAuditoria empresa{"empresa", "id", "", std::nullopt, false, true};
    EXPECT_EQ(registo_id_de_params(artigos, {{"id", "12"}}), "12");
    EXPECT_EQ(registo_id_de_params(artigos, {{"id", 0}}), std::nullopt);
    EXPECT_EQ(registo_id_de_params(artigos, {{"id", nullptr}}), std::nullopt);
    EXPECT_EQ(registo_id_de_params(artigos, json::array({12})), std::nullopt);
    EXPECT_EQ(registo_id_de_params(moedas, {{"codigo", " usd "}}), "USD");
    EXPECT_EQ(registo_id_de_params(moedas, {{"codigo", "ç"}}), "Ç");
    EXPECT_EQ(registo_id_de_params(empresa, 5), "1");

    EXPECT_EQ(json_texto(" 12 "), "12");
    EXPECT_EQ(json_texto("0"), std::nullopt);
    EXPECT_EQ(json_texto(""), std::nullopt);
    EXPECT_EQ(json_texto(-3), "-3");
    EXPECT_EQ(json_texto(0), std::nullopt);
    EXPECT_EQ(json_texto(2.5), "2.5");
    EXPECT_EQ(json_texto(true), std::nullopt);
    EXPECT_EQ(json_texto(json::array()), std::nullopt);
}

TEST(Executar, InstantaneosDeRegistoEDeConfiguracao) {
    teste::Instalacao inst;
    auto& pool = inst.pool();
    AlvoAuditoria armazens{"armazens", "id", "id", std::nullopt};
    auto r = ler_estado_registo(pool, armazens, std::string("1"));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["nome"], "Principal");
    EXPECT_EQ((*r)["id"], 1);  // bound as the integer 1
    EXPECT_TRUE(ler_estado_registo(pool, armazens, std::string("+1")));
    EXPECT_FALSE(ler_estado_registo(pool, armazens, std::string("99")));
    EXPECT_FALSE(ler_estado_registo(pool, armazens, std::nullopt));
    AlvoAuditoria perfis{"perfis", "codigo", "codigo", std::nullopt};
    EXPECT_TRUE(ler_estado_registo(pool, perfis, std::string("ADMIN")));
    AlvoAuditoria nao_existe{"tabela_que_nao_existe", "id", "id", std::nullopt};
    EXPECT_FALSE(ler_estado_registo(pool, nao_existe, std::string("1")));

    config_guardar(pool, "auditoria.ultimo_selo", "1:x");
    config_guardar(pool, "rede.ultimo_contacto", "x");
    config_guardar(pool, "seguranca.senha_min", "8");
    auto cfg = ler_estado_registo(pool, AlvoAuditoria{"config", "chave", "", std::nullopt}, std::nullopt);
    ASSERT_TRUE(cfg);
    EXPECT_EQ((*cfg)["seguranca.senha_min"], "8");
    EXPECT_FALSE(cfg->contains("auditoria.ultimo_selo"));
    EXPECT_FALSE(cfg->contains("rede.ultimo_contacto"));
    EXPECT_TRUE(chave_config_auditada("rede.ultim"));
    EXPECT_FALSE(chave_config_auditada("rede.ultimos"));
    EXPECT_FALSE(chave_config_auditada("atualizacao.ultima_verificacao"));
    EXPECT_FALSE(chave_config_auditada("fe.ultimo_ciclo"));
    EXPECT_TRUE(chave_config_auditada("Auditoria.x"));
}

// Every audit row is sealed in the transaction that writes it; rows put in from outside join the chain with
// the next row the program writes.
TEST(Executar, AlteracaoEAuditoriaNumaSoTransacaoSelada) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    teste::entrar(e, teste::sessao_administrador());
    e.pool->executar("INSERT INTO auditoria (utilizador_id, acao, detalhe) VALUES (1, 'LOGIN', 'x')");
    auto commits = [&] { return e.pool->confirmacoes(); };
    auto antes = commits();
    json r = teste::chamar(e, "posto.guardar", {{"descricao", "Caixa 2"}, {"armazem_id", 1}});
    EXPECT_EQ(commits(), antes + 1);
    auto linha = *e.pool->linha(
        "SELECT acao, registo_id, selo FROM auditoria WHERE entidade = 'postos' ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(linha["acao"], "CRIAR");
    EXPECT_EQ(linha["registo_id"], std::to_string(r["id"].get<int64_t>()));
    EXPECT_EQ(*e.pool->valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE selo IS NULL"), 0);
    EXPECT_EQ(teste::chamar(e, "auditoria.verificar")["integra"], true);
}

// A method without audit descriptor runs in one write transaction too: the whole first-run setup (company,
// currencies, sector, mode, starter catalogue, administrator, signing key) is one commit; a call that only
// reads commits nothing; a refused sign-in commits the record of its refusal (the count of failed attempts
// and the access-log row) with its error.
TEST(Executar, CadaChamadaNumaSoTransacao) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    auto commits = [&] { return e.pool->confirmacoes(); };
    auto antes = commits();
    teste::chamar(e, "setup.inicializar",
                  {{"empresa", {{"nome", "Papelaria Kianda"}, {"nif", "5417000000"}}},
                   {"admin", {{"nome", "Ana Admin"}, {"login", "ana"}, {"senha", "Kianda.2026"}}}});
    EXPECT_EQ(commits(), antes + 1);
    EXPECT_EQ(teste::chamar(e, "setup.estado")["inicializado"], true);

    antes = commits();
    teste::chamar(e, "setup.estado");
    teste::chamar(e, "seguranca.politica");
    EXPECT_EQ(commits(), antes);

    EXPECT_THAT(teste::erro_de(e, "auth.login", {{"login", "ana"}, {"senha", "errada-123"}}),
                ::testing::StartsWith("Utilizador ou senha incorrectos."));
    EXPECT_EQ(commits(), antes + 1);
    EXPECT_EQ(e.pool->valor<int64_t>("SELECT tentativas FROM utilizadores WHERE login = 'ana'"), 1);
    EXPECT_EQ(e.pool->valor<int64_t>("SELECT COUNT(*) FROM acessos WHERE evento = 'FALHA'"), 1);
}

// A change record that cannot be written leaves the change itself in place.
TEST(Executar, FalhaDaAuditoriaNaoDesfazAAlteracao) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    teste::entrar(e, teste::sessao_administrador());
    e.pool->obter()->executar_lote(
        "CREATE TRIGGER recusar_postos BEFORE INSERT ON auditoria WHEN NEW.entidade = 'postos' "
        "BEGIN SELECT RAISE(ABORT, 'recusada'); END");
    json r = teste::chamar(e, "posto.guardar", {{"descricao", "Caixa 3"}, {"armazem_id", 1}});
    EXPECT_EQ(e.pool->valor<std::string>("SELECT descricao FROM postos WHERE id = ?", r["id"].get<int64_t>()),
              "Caixa 3");
    EXPECT_EQ(*e.pool->valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade = 'postos'"), 0);
}

TEST(Executar, ContextoDaChamadaRemota) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    teste::entrar(e, teste::sessao_teste({}, 1));
    ContextoPedido ctx;
    ctx.api_chave_id = 3;
    ctx.posto.id = 2;
    ctx.sessao->sessao = teste::sessao_teste({"x"}, 42);
    json r = executar_com_contexto(ctx, e, "auth.sessao", nullptr);
    EXPECT_EQ(r["id"], 42);
    EXPECT_EQ(origem_pedido(), "local");  // the context is gone after the call
    EXPECT_EQ(teste::chamar(e, "auth.sessao")["id"], 1);

    // A locked remote session is refused although the local one is not.
    ctx.sessao->sessao->bloqueada = true;
    EXPECT_THROW(executar_com_contexto(ctx, e, "auditoria.opcoes", nullptr), Erro);
    EXPECT_EQ(teste::erro_de(e, "auditoria.opcoes"), "Sem permissão para esta operação.");
}

TEST(Executar, OrigemUtilizadorEPostoDaAlteracao) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    AlvoAuditoria alvo{"armazens", "id", "id", std::nullopt};
    struct Caso {
        std::optional<int64_t> api;
        bool internet;
        const char* origem;
    };
    const Caso casos[] = {{3, false, "api"}, {std::nullopt, true, "internet"}, {std::nullopt, false, "rede"}};
    for (const auto& c : casos) {
        ContextoPedido ctx;
        ctx.api_chave_id = c.api;
        ctx.pela_internet = c.internet;
        ctx.posto.id = 2;
        ctx.sessao->sessao = teste::sessao_teste({}, 42);
        {
            EscopoContexto escopo(ctx);
            registar_alteracao(json{{"nome", "A"}}, json{{"nome", "B"}}, e, alvo, "1", std::nullopt);
        }
        auto l = *e.pool->linha("SELECT * FROM auditoria ORDER BY id DESC LIMIT 1");
        EXPECT_EQ(l["origem"], c.origem);
        EXPECT_EQ(l["utilizador_id"], 42);
        EXPECT_EQ(l["posto_id"], 2);
    }
    registar_alteracao(json{{"nome", "A"}}, json{{"nome", "B"}}, e, alvo, "1", std::nullopt);
    auto l = *e.pool->linha("SELECT * FROM auditoria ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(l["origem"], "local");
    EXPECT_TRUE(l["utilizador_id"].is_null());
    EXPECT_EQ(l["posto_id"], 1);
}

// A call whose only write was a write apart (escrever_a_parte, committed at once) has kept a change: an
// action after it that fails is the reply's warning, never the call's error. The opening of the station
// server, played here, makes such a write and hands over such an action; the network settings themselves
// write no row.
TEST(Executar, EscritaAParteContaComoGuardada) {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    teste::entrar(e, teste::sessao_administrador());
    guardar_estado_rede(e);
    ganchos(e).abrir_servidor_rede = [](Estado& e) {
        escrever_a_parte(*e.pool, [](Conexao& c) {
            c.executar("INSERT INTO acessos (login, evento) VALUES ('servidor', 'TESTE')");
        });
        apos_confirmar([](json&) { throw Erro::msg("O servidor não abriu."); });
    };
    const json r =
        teste::chamar(e, "rede.guardar", {{"modo", "servidor"}, {"porta", 0}, {"chave", "chave-com-12"}});
    EXPECT_EQ(r["aviso"], "A alteração foi guardada, mas houve uma falha a seguir: O servidor não abriu.");
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM acessos WHERE evento = 'TESTE'"), 1);
}
