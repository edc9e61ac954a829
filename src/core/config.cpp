// Settings of the table `config`.
#include "core/config.hpp"
#include "core/config_membro.hpp"

#include "core/estado.hpp"

namespace vormali {

namespace {
// Reads, writes and removes settings through three fixed statements with bound parameters. The
// `Conexao` forms do the work; the `Pool` forms borrow a connection, which the temporary handle
// holds until the full expression ends, and so do not join a transaction the caller has open
// elsewhere.
constexpr const char* kLer = "SELECT valor FROM config WHERE chave = ?";
// The conflict clause needs `chave` to be unique in the table; an existing row is updated in
// place.
constexpr const char* kGravar =
    "INSERT INTO config (chave, valor) VALUES (?, ?) ON CONFLICT(chave) DO UPDATE SET valor = excluded.valor";
constexpr const char* kApagar = "DELETE FROM config WHERE chave = ?";
}  // namespace

std::optional<std::string> config_ler(Conexao& c, std::string_view chave) {
    auto st = c.preparar(kLer);
    st.ligar(1, chave);
    if (!st.passo()) return std::nullopt;
    return st.texto(0);  // the column is NOT NULL
}

std::optional<std::string> config_ler(Pool& pool, std::string_view chave) {
    return config_ler(*pool.obter(), chave);
}

std::optional<std::string> config_valor(Estado& e, std::string_view chave) {
    auto v = config_ler(*e.pool, chave);
    if (v && v->empty()) return std::nullopt;
    return v;
}

void config_guardar(Conexao& c, std::string_view chave, std::string_view valor) {
    c.executar(kGravar, chave, valor);
}

void config_guardar(Pool& pool, std::string_view chave, std::string_view valor) {
    config_guardar(*pool.obter(), chave, valor);
}

void config_guardar_membro(Pool& pool, std::string_view chave, std::string_view membro,
                           std::string_view texto) {
    // The quotes make the path take the name literally: member `a.b` gives `$."a.b"`, one key,
    // where `$.a.b` would mean `b` inside `a`.
    const std::string caminho = "$.\"" + std::string(membro) + "\"";
    pool.obter()->executar("UPDATE config SET valor = json_set(valor, ?, ?) WHERE chave = ?", caminho, texto,
                           chave);
}

void config_apagar(Conexao& c, std::string_view chave) {
    c.executar(kApagar, chave);
}

void config_apagar(Pool& pool, std::string_view chave) {
    config_apagar(*pool.obter(), chave);
}

bool interruptor_ligado(const std::optional<std::string>& valor) {
    return valor && *valor == "1";
}

bool interruptor_api_rede(const std::optional<std::string>& valor) {
    return !(valor && *valor == "0");
}

}  // namespace vormali
