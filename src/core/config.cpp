// Settings of the table `config`.
#include "core/config.hpp"

#include "core/estado.hpp"

namespace vormali {

namespace {
constexpr const char* kLer = "SELECT valor FROM config WHERE chave = ?";
constexpr const char* kGravar =
    "INSERT INTO config (chave, valor) VALUES (?, ?) ON CONFLICT(chave) DO UPDATE SET valor = excluded.valor";
}  // namespace

std::optional<std::string> config_valor(Estado& e, std::string_view chave) {
    auto v = e.pool->valor<std::string>(kLer, chave);
    if (v && v->empty()) return std::nullopt;
    return v;
}

std::optional<std::string> fe_ler_config(Pool& pool, std::string_view chave) {
    auto c = pool.obter();
    auto st = c->preparar(kLer);
    st.ligar(1, chave);
    if (!st.passo()) return std::nullopt;
    return st.texto(0);  // a NULL value reads as the empty text
}

void config_guardar(Pool& pool, std::string_view chave, std::string_view valor) {
    pool.executar(kGravar, chave, valor);
}

void config_guardar(Conexao& c, std::string_view chave, std::string_view valor) {
    c.executar(kGravar, chave, valor);
}

bool interruptor_ligado(const std::optional<std::string>& valor) {
    return valor && *valor == "1";
}

bool interruptor_api_rede(const std::optional<std::string>& valor) {
    return !(valor && *valor == "0");
}

}  // namespace vormali
