// The business sector: its setting, its check and its two methods.
#include "services/configuracao/ramo.hpp"

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "core/verificar_sessao.hpp"

namespace vormali {

namespace {
// Keeps the company's business sector as one setting. Both definir_ramo overloads test the code
// against kRamos before writing, and ramo_da_empresa tests it again on reading, so callers get a
// listed code or the fallback. The two methods at the end add the session or permission check, and
// ramo_definir also leaves an audit entry.
constexpr const char* kChave = "empresa.ramo";
}  // namespace

bool ramo_conhecido(std::string_view codigo) {
    for (const char* r : kRamos)
        if (codigo == r) return true;
    return false;
}

void definir_ramo(Conexao& c, std::string_view codigo) {
    if (!ramo_conhecido(codigo)) throw erro_msg("Ramo de actividade desconhecido.");
    config_guardar(c, kChave, codigo);
}

void definir_ramo(Pool& pool, std::string_view codigo) {
    if (!ramo_conhecido(codigo)) throw erro_msg("Ramo de actividade desconhecido.");
    config_guardar(pool, kChave, codigo);
}

std::string ramo_da_empresa(Conexao& c) {
    auto v = config_ler(c, kChave);
    // Falls back to "comercio" both when nothing is stored and when the stored code is not in
    // kRamos.
    return v && ramo_conhecido(*v) ? *v : std::string("comercio");
}

std::string ramo_da_empresa(Pool& pool) {
    auto c = pool.obter();
    return ramo_da_empresa(*c);
}

json ramo_obter(Estado& e) {
    verificar_sessao(e);
    return json{{"ramo", ramo_da_empresa(*e.pool)}};
}

json ramo_definir(Estado& e, const RamoDefinirIn& in) {
    Sessao s = exigir_permissao(e, "sistema.configuracoes");
    // Only the surrounding spaces are forgiven; the comparison with kRamos is exact, case
    // included.
    std::string codigo = aparar(in.ramo);
    definir_ramo(*e.pool, codigo);
    // Its own statement after the setting's: when it fails, the new sector stays stored.
    registar_auditoria_simples(*e.pool->obter(), s.id, "CONFIG", "Ramo de actividade: " + codigo);
    return json{{"ramo", codigo}};
}

}  // namespace vormali
