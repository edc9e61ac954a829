// Test support of the payroll tests: a started installation with a real user signed in holding every
// permission, calls through the whole method layer, and employees written straight into the table.
#pragma once

#include <string>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "services/auth/apoio_auth.hpp"

namespace vormali::teste_rh {

class InstalacaoRh : public teste::Instalacao {
  public:
    InstalacaoRh() {
        utilizador = teste::criar_conta(pool(), {.login = "rh", .senha = "Rh-2026-seg", .perfil = "ADMIN"});
        teste::entrar(estado(), teste::sessao_administrador(utilizador));
    }
    json chamar(const std::string& metodo, json params = nullptr) {
        return teste::chamar(estado(), metodo, params);
    }
    std::string erro(const std::string& metodo, json params = nullptr) {
        return teste::erro_de(estado(), metodo, params);
    }
    // Inserts an employee with the given columns (name "F" + a number when absent); returns the id.
    int64_t funcionario(json colunas = json::object()) {
        if (!colunas.contains("nome")) colunas["nome"] = "F" + std::to_string(++contador_);
        std::string cols;
        std::string marcas;
        for (auto it = colunas.begin(); it != colunas.end(); ++it) {
            cols += (cols.empty() ? "" : ", ") + it.key();
            marcas += marcas.empty() ? "?" : ", ?";
        }
        auto c = pool().obter();
        auto st = c->preparar("INSERT INTO funcionarios (" + cols + ") VALUES (" + marcas + ")");
        int i = 0;
        for (auto it = colunas.begin(); it != colunas.end(); ++it)
            st.ligar(++i, it.value());
        st.executar();
        return c->ultimo_id();
    }
    int64_t utilizador = 0;

  private:
    int contador_ = 0;
};

}  // namespace vormali::teste_rh
