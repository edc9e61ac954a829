// Test support of the import stages: an installation with an administrator signed in, export files written
// into a temporary folder and imported through "importar.executarFicheiro", and short queries of the result.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoio/apoio.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/estado.hpp"
#include "services/importar/exportacao_teste.hpp"

namespace vormali::teste {

class ImportacaoTeste : public ::testing::Test {
  protected:
    void SetUp() override { entrar(e(), sessao_administrador()); }
    Estado& e() { return inst.estado(); }

    // Writes the export (completed) and imports it with the options; the report.
    json importar(Exportacao exp, json opcoes = json::object()) {
        const auto caminho = pasta / ("dados" + std::to_string(++ficheiros_) + ".sardup");
        escrever_ficheiro(caminho, exp.concluido().texto());
        return chamar(e(), "importar.executarFicheiro", {{"caminho", caminho.string()}, {"opcoes", opcoes}});
    }
    std::vector<std::string> linhas(const std::string& sql) {
        return linhas_texto(*inst.pool().obter(), sql);
    }
    std::vector<std::string> coluna1(const std::string& sql) { return textos(*inst.pool().obter(), sql); }
    int64_t contar(const std::string& sql) {
        return inst.pool().valor<int64_t>("SELECT COUNT(*) FROM " + sql).value_or(-1);
    }
    // The count line of a label in a report, -1 when absent.
    static int64_t contagem(const json& r, const std::string& rotulo) {
        for (const auto& c : r["contagens"])
            if (c["conjunto"] == rotulo) return c["registos"].get<int64_t>();
        return -1;
    }
    // The verification line of an item, null when absent.
    static json conferencia(const json& r, const std::string& item) {
        for (const auto& c : r["conferencia"])
            if (c["item"] == item) return c;
        return nullptr;
    }

    Instalacao inst;
    PastaTemporaria pasta;

  private:
    int ficheiros_ = 0;
};

}  // namespace vormali::teste
