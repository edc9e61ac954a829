// Reading the loyalty settings record.
#include "services/fidelizacao/config.hpp"

#include <limits>

#include "core/config.hpp"
#include "core/db.hpp"

namespace vormali {

namespace {

// Converts the loyalty settings between JSON and the record. The strict reader takes an object or
// an array and reports a bad value as none, which lets a caller refuse it; the database readers
// turn that same none into the defaults. Both input forms go through `ler_campo`, which picks the
// field by its position.
bool ler_inteiro(const json& v, int64_t& r) {
    // Unsigned values are tested first because the library also counts them as integers;
    // 9223372036854775808 would not fit the signed result.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        r = static_cast<int64_t>(u);
        return true;
    }
    if (!v.is_number_integer()) return false;
    r = v.get<int64_t>();
    return true;
}

bool ler_campo(const json& v, CfgFidelizacao& cfg, size_t indice) {
    switch (indice) {
        case 0:
            if (!v.is_boolean()) return false;
            cfg.ativa = v.get<bool>();
            return true;
        case 1:
            return ler_inteiro(v, cfg.compra_por_ponto);
        case 2:
            return ler_inteiro(v, cfg.valor_ponto);
        case 3:
            return ler_inteiro(v, cfg.minimo_resgate);
        default:
            return false;
    }
}

// The order must match the cases of `ler_campo` and is also the order of the array form.
constexpr const char* kCampos[] = {"ativa", "compra_por_ponto", "valor_ponto", "minimo_resgate"};

}  // namespace

std::optional<CfgFidelizacao> ler_cfg_fidelizacao(const json& valor) {
    CfgFidelizacao cfg;
    if (valor.is_object()) {
        for (size_t i = 0; i < 4; ++i) {
            auto it = valor.find(kCampos[i]);
            // A key that is present with null is not a missing one: it fails the type check and
            // the whole record is refused.
            if (it != valor.end() && !ler_campo(*it, cfg, i)) return std::nullopt;
        }
        return cfg;
    }
    if (valor.is_array()) {
        if (valor.size() > 4) return std::nullopt;
        // For example [true, 50000] sets the first two fields and leaves 1000 and 50 in the
        // others.
        for (size_t i = 0; i < valor.size(); ++i)
            if (!ler_campo(valor[i], cfg, i)) return std::nullopt;
        return cfg;
    }
    return std::nullopt;
}

json cfg_fidelizacao_json(const CfgFidelizacao& cfg) {
    return json{{"ativa", cfg.ativa},
                {"compra_por_ponto", cfg.compra_por_ponto},
                {"valor_ponto", cfg.valor_ponto},
                {"minimo_resgate", cfg.minimo_resgate}};
}

CfgFidelizacao ler_config_fidelizacao(Conexao& c) {
    auto texto = config_ler(c, "fidelizacao");
    if (!texto) return {};
    // The last argument turns parse exceptions off, so broken text comes back as a discarded
    // value.
    json v = json::parse(*texto, nullptr, false);
    if (v.is_discarded()) return {};
    return ler_cfg_fidelizacao(v).value_or(CfgFidelizacao{});
}

CfgFidelizacao ler_config_fidelizacao(Pool& pool) {
    auto c = pool.obter();
    return ler_config_fidelizacao(*c);
}

}  // namespace vormali
