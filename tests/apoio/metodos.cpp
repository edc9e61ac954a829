// Test support for method calls.
#include "apoio/metodos.hpp"

#include <gtest/gtest.h>

#include "core/permissoes.hpp"
#include "metodos/executar.hpp"

namespace vormali::teste {

json chamar(Estado& e, std::string_view metodo, const json& params) {
    return executar_com_auditoria(e, metodo, params);
}

// Only Erro is caught; another exception goes on to the test. ADD_FAILURE does not stop the case,
// so the caller continues with an empty text.
std::string erro_de(Estado& e, std::string_view metodo, const json& params) {
    try {
        json r = executar_com_auditoria(e, metodo, params);
        ADD_FAILURE() << std::string(metodo) << " devia falhar e respondeu " << r.dump();
        return {};
    } catch (const Erro& erro) {
        return erro.texto();
    }
}

// The permissions come only from the caller, not from the "ADMIN" profile, so a test can sign in
// an administrator who lacks one.
Sessao sessao_teste(std::vector<std::string> permissoes, int64_t id) {
    Sessao s;
    s.id = id;
    s.nome = "Utilizador de teste";
    s.login = "teste";
    s.perfil = "ADMIN";
    s.nivel = 3;
    s.permissoes = std::move(permissoes);
    return s;
}

Sessao sessao_administrador(int64_t id) {
    std::vector<std::string> todas;
    // Read from the catalogue at each call, so a permission added there is included without a
    // change here.
    for (const auto& c : catalogo_permissoes())
        todas.emplace_back(c.codigo);
    return sessao_teste(std::move(todas), id);
}

void entrar(Estado& e, const Sessao& s) {
    definir_sessao(e, s);
}

void sair(Estado& e) {
    // Signing out is storing no session at all.
    definir_sessao(e, std::nullopt);
}

}  // namespace vormali::teste
