// Test support for the user, profile and session methods: users inserted directly, sessions built from their
// rows as a login builds them, and remote devices calling through the session registry as the station server
// does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "rede/registo_sessoes.hpp"

namespace vormali::teste {

struct NovoUtilizador {
    std::string login;
    std::string perfil = "CAIXA";
    std::string senha = "senha-boa";
    std::optional<std::string> pin;
    bool ativo = true;
    std::optional<std::string> permissoes;  // own list as JSON text
    double limite_desconto = 0;
};

// Inserts the user (nome = login) and returns his id.
int64_t criar_utilizador(Estado& e, const NovoUtilizador& u);

// The session a login of that user would make.
Sessao sessao_de(Estado& e, int64_t id);

// A browser or station that reaches this station as a server: each call registers in the session registry and
// runs under a request context carrying the device's session slot.
class Aparelho {
  public:
    explicit Aparelho(std::string token, std::string user_agent = {});
    json chamar(Estado& e, std::string_view metodo, const json& params = nullptr);
    std::string erro_de(Estado& e, std::string_view metodo, const json& params = nullptr);
    void entrar(Estado& e, const Sessao& s);
    std::optional<Sessao> sessao();
    std::string id_publico() const;

  private:
    EntradaRegistada registar(Estado& e);
    std::string token_;
    std::string user_agent_;
    std::shared_ptr<CelulaSessao> celula_;
};

}  // namespace vormali::teste
