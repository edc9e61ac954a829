// The interface palette: the check of a palette object, its setting and its method.
#include "services/configuracao/aparencia.hpp"

#include <array>

#include "core/config.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Checks, stores and reads back the installation's palette choice. Arbitrary JSON goes through
// validar_aparencia, which builds a fresh object holding just the members that belong to the
// chosen palette; both guardar_aparencia overloads write that object's text under kChave and
// return it. ler_aparencia parses the stored text without validating it again, and
// aparencia_guardar puts the permission check in front of the store.
constexpr std::array<const char*, 7> kPaletas = {"petroleo", "azul",    "oceano", "vinho",
                                                 "floresta", "grafite", "violeta"};
constexpr const char* kChave = "aparencia.cores";

// The member as text when the value is an object and the member a string, else the empty text.
std::string membro_texto(const json& valor, const char* nome) {
    if (!valor.is_object()) return {};
    auto it = valor.find(nome);
    if (it == valor.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

}  // namespace

bool cor_hex_valida(std::string_view t) {
    // The length test comes first so that the indexing below stays in range; "#fff" stops here
    // with size 4.
    if (t.size() != 7 || t[0] != '#') return false;
    for (size_t i = 1; i < 7; ++i) {
        char c = t[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

json validar_aparencia(const json& valor) {
    // A missing or non-string name becomes empty text, matches no palette and ends as unknown.
    // Case counts: " azul " is accepted, "Azul" is refused.
    std::string nome = aparar(membro_texto(valor, "paleta"));
    for (const char* p : kPaletas)
        if (nome == p) return json{{"paleta", nome}};
    if (nome != "personalizada") throw erro_msg("Jogo de cores desconhecido.");
    // Lower-casing gives each colour one stored spelling: "#A1B2C3" is kept as "#a1b2c3".
    std::string marca = minusculas_unicode(aparar(membro_texto(valor, "marca")));
    std::string destaque = minusculas_unicode(aparar(membro_texto(valor, "destaque")));
    if (!cor_hex_valida(marca) || !cor_hex_valida(destaque))
        throw erro_msg("Escolha as duas cores do jogo personalizado (a principal e a de destaque).");
    return json{{"paleta", "personalizada"}, {"marca", marca}, {"destaque", destaque}};
}

json guardar_aparencia(Conexao& c, const json& valor) {
    json normal = validar_aparencia(valor);
    config_guardar(c, kChave, normal.dump());
    return normal;
}

json guardar_aparencia(Pool& pool, const json& valor) {
    json normal = validar_aparencia(valor);
    config_guardar(pool, kChave, normal.dump());
    return normal;
}

json ler_aparencia(Pool& pool) {
    auto v = config_ler(pool, kChave);
    if (!v) return nullptr;
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    json j = json::parse(*v, nullptr, false);
    return j.is_discarded() ? json(nullptr) : j;
}

json aparencia_guardar(Estado& e, const AparenciaGuardarIn& in) {
    exigir_permissao(e, "sistema.configuracoes");
    return json{{"cores", guardar_aparencia(*e.pool, in.cores)}};
}

}  // namespace vormali
