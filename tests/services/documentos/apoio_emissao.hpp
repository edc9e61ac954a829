// Test support for issuing documents: a fresh installation with its company, user 1 signed in as
// administrator, and short ways to issue documents through the whole method layer and to read what they
// wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/documentos/apoio_documentos.hpp"
#include "services/stock/apoio_stock.hpp"

namespace vormali::teste {

// Walks the stored chain of one series in number order: each number must follow the one before, and each
// signature, checked by the openssl program with the PEM public key, must hold over the text rebuilt from the
// document's stored columns and the previous document's signature. Returns the faults found (empty: sound).
inline std::vector<std::string> falhas_da_cadeia(Pool& pool, const std::filesystem::path& pasta,
                                                 const std::string& pem_publica, const std::string& tipo,
                                                 const std::string& serie) {
    std::vector<std::string> falhas;
    auto docs = pool.linhas(
        "SELECT numero, numero_doc, data_emissao, data_hora, total, hash FROM documentos WHERE tipo_codigo = "
        "? "
        "AND serie = ? ORDER BY numero",
        tipo, serie);
    std::string anterior;
    int64_t esperado = 1;
    for (const json& d : docs) {
        const std::string numero_doc = d["numero_doc"];
        if (d["numero"] != esperado) falhas.push_back(numero_doc + ": número fora de ordem");
        ++esperado;
        const std::string texto = d["data_emissao"].get<std::string>() + ";" +
                                  d["data_hora"].get<std::string>() + ";" + numero_doc + ";" +
                                  formatar_centimos(d["total"].get<int64_t>()) + ";" + anterior;
        const std::string r = verificar_com_openssl(pasta, pem_publica, texto, d["hash"]);
        if (r != "Verified OK\n") falhas.push_back(numero_doc + ": " + r);
        anterior = d["hash"];
    }
    return falhas;
}

class EmissaoTeste : public ::testing::Test {
  protected:
    void SetUp() override {
        pool().executar(
            "INSERT OR IGNORE INTO empresa (id, nome, nif) VALUES (1, 'Empresa Teste', '5000000000')");
        pool().executar(
            "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', "
            "'ana', "
            "'x', 'ADMIN')");
        entrar(e(), sessao_administrador());
        ano = hoje_iso().substr(0, 4);
    }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }

    int64_t cliente(const std::string& nome = "Cliente") {
        pool().executar("INSERT INTO entidades (tipo, nome, nif) VALUES ('C', ?, '5417000001')", nome);
        return *pool().valor<int64_t>("SELECT MAX(id) FROM entidades");
    }
    int64_t fornecedor(const std::string& nome = "Fornecedor") {
        pool().executar("INSERT INTO entidades (tipo, nome, nif) VALUES ('F', ?, '5417000002')", nome);
        return *pool().valor<int64_t>("SELECT MAX(id) FROM entidades");
    }
    // A product at `preco` cêntimos without VAT (14 %), stock-controlled.
    int64_t produto(const std::string& descricao, int64_t preco = 1000) {
        return criar_artigo(pool(), {.referencia = descricao, .descricao = descricao, .preco1 = preco});
    }
    static json linha(int64_t artigo, double quantidade) {
        return {{"artigo_id", artigo}, {"quantidade", quantidade}};
    }
    // A sale paid in cash, with exactly the total handed over.
    json fr(json linhas, int64_t pago) {
        return {{"tipo", "FR"},
                {"linhas", std::move(linhas)},
                {"pagamentos", {{{"modo", "NU"}, {"valor", pago}}}}};
    }
    json emitir(const json& params) { return chamar(e(), "documentos.emitir", params); }
    std::string erro_emitir(const json& params) { return erro_de(e(), "documentos.emitir", params); }
    // The stored quantity of the article in warehouse 1 (0 without a row).
    double stock(int64_t artigo) {
        return pool()
            .valor<double>("SELECT quantidade FROM stock WHERE artigo_id = ? AND armazem_id = 1", artigo)
            .value_or(0);
    }
    int64_t contar(const std::string& sql) { return *pool().valor<int64_t>(sql); }

    Instalacao inst;
    std::string ano;
};

// A new data folder set up through the console (a service company with one article, "Mão de obra" at
// 10000 + 14 %, and the administrator "admin" / "segredo-1"), and an FR of that service paid NU 11400.
struct OficinaNaConsola {
    Instalacao inst;
    int64_t servico = 0;
    json fr;
    OficinaNaConsola() {
        const json inicializar = {
            {"empresa", {{"nome", "Oficina Benguela"}, {"nif", "5000333444"}}},
            {"admin", {{"nome", "Administrador"}, {"login", "admin"}, {"senha", "segredo-1"}}},
            {"ramo", "servicos"},
            {"modo", "loja"},
            {"base",
             {{"artigos", {{{"referencia", "mao-obra"}, {"descricao", "Mão de obra"}, {"preco", 10000}}}}}}};
        auto r = chamadas_consola(inst.pasta(), {pedido("setup.inicializar", inicializar)});
        EXPECT_EQ(r.at(0), (json{{"ok", nullptr}}));
        servico =
            inst.pool().valor<int64_t>("SELECT id FROM artigos WHERE descricao = 'Mão de obra'").value_or(0);
        fr = {{"tipo", "FR"},
              {"linhas", {{{"artigo_id", servico}, {"quantidade", 1}}}},
              {"pagamentos", {{{"modo", "NU"}, {"valor", 11400}}}}};
    }
};

}  // namespace vormali::teste
