// Test support of the configuration tests: a started installation with a session signed in directly, and
// calls through the real method layer (dispatcher, input records, audit).
#pragma once

#include <string>

#include "apoio/apoio.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "metodos/executar.hpp"

namespace vormali::teste_cfg {

// Signs in a session of the profile (its default permission list) as user `id`.
inline void entrar_como(Estado& e, const std::string& perfil, int64_t id = 1) {
    Sessao s;
    s.id = id;
    s.nome = perfil;
    s.login = perfil;
    s.perfil = perfil;
    auto [nivel, permissoes] = carregar_permissoes(*e.pool, perfil, std::nullopt);
    s.nivel = nivel;
    s.permissoes = permissoes;
    definir_sessao(e, s);
}

// A new installation with an administrator signed in.
class InstalacaoAdmin : public teste::Instalacao {
  public:
    InstalacaoAdmin() { entrar_como(estado(), "ADMIN"); }
    json chamar(const std::string& metodo, json params = nullptr) {
        return executar_com_auditoria(estado(), metodo, std::move(params));
    }
    // The error text of a call that must fail ("(sucesso)" when it did not).
    std::string erro(const std::string& metodo, json params = nullptr) {
        try {
            executar_com_auditoria(estado(), metodo, std::move(params));
        } catch (const Erro& x) {
            return x.texto();
        }
        return "(sucesso)";
    }
};

inline const std::string kSemPermissao = "Sem permissão para esta operação.";
inline const std::string kSemSessao = "Sessão inválida. Inicie sessão novamente.";
inline const std::string kNaoEncontrado = "Registo não encontrado.";

}  // namespace vormali::teste_cfg
