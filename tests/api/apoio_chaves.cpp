// Test support for the API keys.
#include "api/apoio_chaves.hpp"

#include "apoio/metodos.hpp"
#include "core/db.hpp"

namespace vormali::teste {

void criar_utilizadores_api(Pool& pool) {
    pool.executar(
        "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil, ativo, permissoes) VALUES "
        "(1, 'Administrador', 'admin', 'x', 'ADMIN', 1, NULL), "
        "(2, 'Vendedor', 'vendedor', 'x', 'CAIXA', 1, '[\"clientes\",\"relatorios.ver\"]'), "
        "(3, 'Inactivo', 'inactivo', 'x', 'CAIXA', 0, NULL)");
}

json criar_chave(Estado& e, json params) {
    criar_utilizadores_api(*e.pool);
    entrar(e, sessao_administrador(1));
    json r = chamar(e, "api.chaveCriar", params);
    sair(e);
    return r;
}

RespostaBruta get_com_chave(const std::string& alvo, const std::string& chave, const std::string& extra) {
    return get_api(servidor_api_teste().porta, alvo, "X-API-Key: " + chave + "\r\n" + extra);
}

RespostaBruta pedir_com_chave(const std::string& metodo, const std::string& alvo, const std::string& chave,
                              const std::string& corpo) {
    return trocar_api(servidor_api_teste().porta,
                      metodo + " " + alvo + " HTTP/1.1\r\nHost: x\r\nX-API-Key: " + chave +
                          "\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo);
}

}  // namespace vormali::teste
