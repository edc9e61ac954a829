// The entity, user and station stages of the import: customers and suppliers matched by type and tax
// number (or by name under the generic number) with their personal data; users that arrive inactive, as
// cashiers, with provisional passwords; the series prefix of station 1; the dry run that reports the same.
#include <gtest/gtest.h>

#include "core/db.hpp"
#include "core/relogio.hpp"
#include "services/importar/etapas.hpp"
#include "services/importar/fixture_importacao.hpp"
#include "services/utilizadores/utilizadores.hpp"

using namespace vormali;
using teste::Exportacao;

namespace {

class ImportarEntidades : public teste::ImportacaoTeste {};

const std::vector<std::string> kColunasCliente = {"IdCliente", "Nome", "NIF",   "Telefone",     "Telemovel",
                                                  "Desconto",  "Sexo", "Email", "LimiteCredito"};

Exportacao utilizadores() {
    return Exportacao().tabela(
        "tbUsuario", {"IdUsuario", "Usuario", "Nome", "CodPin", "Ativo"},
        {json{1, "admin", "Administrador", "0123", 1}, json{2, "maria", nullptr, "123", 1},
         json{3, nullptr, "Sem login", nullptr, 1}, json{4, "Gerente", nullptr, "12a4", 0}});
}

}  // namespace

TEST_F(ImportarEntidades, ClientesEFornecedores) {
    inst.pool().executar(
        "INSERT INTO entidades (tipo, nome, nif) VALUES ('A', 'Ambos Lda', '5001'), "
        "('C', 'Só Cliente', '5002')");
    const auto exp = [] {
        return Exportacao()
            .tabela("tbClientes", kColunasCliente,
                    {json{"1", "CONSUMIDOR FINAL", nullptr, nullptr, "923", nullptr, "f", nullptr, nullptr},
                     json{"2", "Ana", nullptr, "911", "911", 150, "Masculino", "ana@x.ao", 12.5},
                     json{"3", "Ana", " ", nullptr, nullptr, -5, "X", nullptr, nullptr},
                     json{"4", "Bento", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                     json{"5", nullptr, "5003", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}})
            .tabela("tbFornecedores", {"IdFornecedor", "NomeFornecedor", "Contribuinte"},
                    {json{10, "Ambos", "5001"}, json{11, "Outro nome", "5002"}});
    };
    json r = importar(exp(), {{"clientes", false}, {"empresa", false}});
    // With customers off only the final consumer is mapped, and his personal data lands on entity 1.
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Clientes"), -1);
    EXPECT_EQ(linhas("SELECT telefone2, sexo FROM entidades WHERE id = 1"),
              std::vector<std::string>{"923|F"});
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Fornecedores"), 1);
    // The supplier is matched to the type 'A' entity by its tax number; a customer-only one gets a new row.
    EXPECT_EQ(
        linhas("SELECT tipo, nome, nif, IFNULL(id_origem, '-') FROM entidades WHERE nif IN ('5001', '5002') "
               "ORDER BY id"),
        (std::vector<std::string>{"A|Ambos Lda|5001|-", "C|Só Cliente|5002|-", "F|Outro nome|5002|F:11"}));

    r = importar(exp(), {{"empresa", false}});
    // Two customers without tax number and with the same name are one entity; the row without a name is
    // skipped.
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Clientes"), 2);
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Fornecedores"), 0);
    EXPECT_EQ(
        linhas("SELECT nome, nif, desconto, limite_credito, IFNULL(telefone2, '-'), IFNULL(sexo, '-'), "
               "id_origem FROM entidades WHERE tipo = 'C' AND id_origem IS NOT NULL ORDER BY id"),
        (std::vector<std::string>{"Ana|999999999|100.0|1250|-|M|C:2", "Bento|999999999|0.0|0|-|-|C:4"}));
    EXPECT_EQ(teste::ImportacaoTeste::conferencia(r, "Clientes"),
              json({{"item", "Clientes"}, {"unidade", "n"}, {"sardup", 5}, {"sardup_novo", 4}}));
    EXPECT_EQ(teste::ImportacaoTeste::conferencia(r, "Fornecedores")["sardup_novo"], 2);

    // A discount of -5 is stored as 0 (a new entity under another name).
    importar(
        Exportacao().tabela("tbClientes", {"Id", "Nome", "Desconto", "Sexo"}, {json{9, "Carla", -5, "X"}}));
    EXPECT_EQ(linhas("SELECT desconto, IFNULL(sexo, '-') FROM entidades WHERE nome = 'Carla'"),
              std::vector<std::string>{"0.0|-"});
}

TEST_F(ImportarEntidades, UtilizadoresInactivosComSenhasProvisorias) {
    json r = importar(utilizadores());
    ASSERT_EQ(r["senhas"].size(), 3u);
    EXPECT_EQ(teste::coluna(r["senhas"], "login"), (std::vector<std::string>{"admin", "maria", "Gerente"}));
    for (const auto& s : r["senhas"]) {
        const std::string senha = s["senha"];
        EXPECT_EQ(senha.size(), 12u);
        EXPECT_EQ(senha.find_first_not_of(kAlfabetoSenhaProvisoria), std::string::npos) << senha;
    }
    // Every one a cashier, inactive, bound to change the password, whatever the login and the source say.
    EXPECT_EQ(linhas("SELECT login, nome, perfil, ativo, mudar_senha, pin_hash IS NOT NULL, id_origem "
                     "FROM utilizadores ORDER BY id"),
              (std::vector<std::string>{"admin|Administrador|CAIXA|0|1|1|1", "maria|maria|CAIXA|0|1|0|2",
                                        "Gerente|Gerente|CAIXA|0|1|0|4"}));
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Utilizadores"), 3);
    EXPECT_EQ(r["avisos"], json({"Os utilizadores importados ficaram inactivos, com o perfil CAIXA e senhas "
                                 "provisórias (listadas abaixo): active-os e reveja perfis e permissões em "
                                 "Utilizadores."}));
    // No clear password reaches the database: the stored report has no "senhas".
    EXPECT_EQ(contar("importacoes WHERE relatorio LIKE '%\"senhas\"%' OR relatorio LIKE '%" +
                     r["senhas"][1]["senha"].get<std::string>() + "%'"),
              0);
    const std::string senha_maria = r["senhas"][1]["senha"];

    // A re-import creates nobody, and an existing login (in any case) is left as it was.
    inst.pool().executar("UPDATE utilizadores SET nome = 'Maria Silva' WHERE login = 'maria'");
    r = importar(Exportacao().tabela("tbUsuarios", {"Id", "Login"}, {json{2, "MARIA"}, json{1, "admin"}}));
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Utilizadores"), 0);
    EXPECT_EQ(r["senhas"], json::array());
    EXPECT_EQ(r["avisos"], json::array());
    EXPECT_EQ(coluna1("SELECT nome FROM utilizadores WHERE login = 'maria'"),
              std::vector<std::string>{"Maria Silva"});

    // Maria signs in only once an administrator has activated her, and then must change her password.
    teste::sair(e());
    const json login = {{"login", "maria"}, {"senha", senha_maria}};
    EXPECT_EQ(teste::erro_de(e(), "auth.login", login),
              "Esta conta está desactivada. Fale com o administrador.");
    teste::entrar(e(), teste::sessao_administrador());
    teste::chamar(
        e(), "utilizadores.guardar",
        {{"id", 2}, {"nome", "Maria Silva"}, {"login", "maria"}, {"perfil", "CAIXA"}, {"ativo", true}});
    teste::sair(e());
    EXPECT_EQ(teste::chamar(e(), "auth.login", login)["login"], "maria");
    EXPECT_EQ(teste::erro_de(e(), "artigos.listar", json::object()),
              "Mude a sua senha provisória antes de continuar.");
}

TEST_F(ImportarEntidades, SimulacaoRelataOMesmoSemGravar) {
    inst.pool().executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Nova', '5000000000')");
    const auto exp = [] {
        return utilizadores()
            .tabela("tbzconfigCompany", {"Nome", "Rodape"},
                    {json{"Antiga", "Processado por programa n.º 5/AGT"}})
            .tabela("tbzconfigTaxasIva", {"Id", "Taxa"}, {json{1, 6.5}})
            .tabela("tbArtigos", {"IdArtigo", "Descricao", "IdTaxa"}, {json{15, "Arroz", 1}})
            .tabela("tbArtigosStock", {"IdArtigo", "QtdExistente"}, {json{15, 10}})
            .tabela("tbClientes", {"Id", "Nome", "NIF"}, {json{1, "Ana", "5001"}});
    };
    const std::string estado =
        "SELECT (SELECT group_concat(nome) FROM empresa), (SELECT COUNT(*) FROM taxas_iva), "
        "(SELECT COUNT(*) FROM artigos), (SELECT COUNT(*) FROM movimentos_stock), "
        "(SELECT COUNT(*) FROM entidades), (SELECT COUNT(*) FROM utilizadores), "
        "(SELECT COUNT(*) FROM config), (SELECT COUNT(*) FROM importacoes), "
        "(SELECT COUNT(*) FROM auditoria)";
    const auto antes = linhas(estado);
    json simulado = importar(exp(), {{"simular", true}});
    EXPECT_EQ(linhas(estado), antes);
    EXPECT_EQ(simulado["simulacao"], true);
    EXPECT_EQ(simulado["senhas"], json::array());

    json real = importar(exp());
    EXPECT_EQ(real["senhas"].size(), 3u);
    for (const char* chave : {"contagens", "avisos", "conferencia"})
        EXPECT_EQ(simulado[chave], real[chave]) << chave;
    EXPECT_EQ(real["avisos"].size(), 2u);
    EXPECT_EQ(real["conferencia"].size(), 3u);
}

TEST_F(ImportarEntidades, PrefixoDoPosto1UmaSoVez) {
    RelatorioImportacao rel;
    MapasImportacao mapas;
    ConjuntosLidos conjuntos;
    Opcoes opcoes;
    const auto correr = [&] {
        Transacao tx = iniciar_transacao(inst.pool());
        ContextoEtapa ctx{tx, rel, mapas, conjuntos, opcoes, 1};
        etapa_prefixo_posto(ctx);
        tx.confirmar();
    };
    // The example names the series of the year the clock is in.
    definir_relogio([] {
        using namespace std::chrono;
        return Instante(sys_days(year(2027) / March / 1) + hours(12));
    });
    correr();
    definir_relogio({});
    EXPECT_EQ(coluna1("SELECT serie_prefixo FROM postos WHERE id = 1"), std::vector<std::string>{"N"});
    EXPECT_EQ(rel.avisos,
              std::vector<std::string>{"As novas séries do Posto#1 passam a usar o prefixo \"N\" (ex.: "
                                       "FR N2027/1) para não colidirem com a numeração do SARDUP."});
    correr();
    EXPECT_EQ(rel.avisos.size(), 1u);

    // An import without document history leaves the prefix of station 1 alone.
    inst.pool().executar("UPDATE postos SET serie_prefixo = '' WHERE id = 1");
    importar(Exportacao().tabela("tbArtigos", {"Id", "Codigo"}, {json{1, "A"}}));
    EXPECT_EQ(coluna1("SELECT serie_prefixo FROM postos WHERE id = 1"), std::vector<std::string>{""});
}
