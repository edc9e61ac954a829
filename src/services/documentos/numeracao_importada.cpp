// Imported history and this installation's own numbering: the looks that keep a station's prefix or a
// series off the imported numbers, and the refusal of a number already held.
#include "services/documentos/numeracao_importada.hpp"

#include "core/db.hpp"
#include "core/erro.hpp"

namespace vormali {

std::optional<std::string> numero_importado_do_prefixo(Conexao& c, std::string_view prefixo) {
    // An own number is "<type> <prefix><year>/<n>", with a type of this installation. Per type, the range
    // "<type> <prefix>0" to "<type> <prefix>:" (':' follows '9') reads the unique index of `numero_doc`; the
    // four digits and the "/" are then checked on the few rows found. The automatic series code itself must
    // also stay clear of the imported series codes (type, series and number are unique together). The join
    // order and the unary "+" keep the planner on those ranges, not on a scan of the imported rows.
    const std::string p(prefixo);
    if (auto n = c.valor<std::string>(
            "SELECT d.numero_doc FROM tipos_documento t CROSS JOIN documentos d "
            "ON d.numero_doc >= t.codigo || ' ' || ?1 || '0' AND d.numero_doc < t.codigo || ' ' || ?1 || ':' "
            "WHERE +d.importado = 1 "
            "AND substr(d.numero_doc, length(t.codigo) + length(?1) + 2, 5) GLOB '[0-9][0-9][0-9][0-9]/' "
            "LIMIT 1",
            p))
        return n;
    return c.valor<std::string>(
        "SELECT d.numero_doc FROM tipos_documento t CROSS JOIN documentos d ON d.tipo_codigo = t.codigo "
        "AND d.serie >= ?1 || '0' AND d.serie < ?1 || ':' "
        "WHERE +d.importado = 1 AND length(d.serie) = length(?1) + 4 "
        "AND substr(d.serie, length(?1) + 1) GLOB '[0-9][0-9][0-9][0-9]' LIMIT 1",
        p);
}

std::optional<std::string> numero_importado_da_serie(Conexao& c, std::string_view tipo,
                                                     std::string_view serie) {
    // Every number of the series begins "<type> <series>/"; '0' follows '/', which closes the range.
    const std::string inicio = std::string(tipo) + " " + std::string(serie) + "/";
    const std::string fim = std::string(tipo) + " " + std::string(serie) + "0";
    if (auto n = c.valor<std::string>(
            "SELECT numero_doc FROM documentos WHERE numero_doc >= ? AND numero_doc < ? AND +importado = 1 "
            "LIMIT 1",
            inicio, fim))
        return n;
    return c.valor<std::string>(
        "SELECT numero_doc FROM documentos WHERE tipo_codigo = ? AND serie = ? AND +importado = 1 LIMIT 1",
        std::string(tipo), std::string(serie));
}

std::string prefixo_livre_da_historia(Conexao& c) {
    if (!numero_importado_do_prefixo(c, "N")) return "N";
    for (int i = 1;; ++i) {
        const std::string p = "N" + std::to_string(i);
        if (!numero_importado_do_prefixo(c, p)) return p;
    }
}

void verificar_numero_livre(Conexao& c, std::string_view tipo, std::string_view serie, int64_t numero,
                            const std::string& numero_doc) {
    auto st = c.preparar(
        "SELECT numero_doc, importado FROM documentos WHERE numero_doc = ?1 "
        "UNION ALL SELECT numero_doc, importado FROM documentos WHERE tipo_codigo = ?2 AND serie = ?3 AND "
        "numero = ?4 LIMIT 1");
    st.ligar_todos(numero_doc, std::string(tipo), std::string(serie), numero);
    if (!st.passo()) return;
    const std::string outro = st.texto(0);
    const std::string s(serie), t(tipo);
    if (st.inteiro(1) != 0) {
        const std::string inicio = "O número " + numero_doc + " não pode ser emitido: a série " + s + " de " +
                                   t + " chegou à numeração importada do sistema anterior (" + outro + "). ";
        // A default series is chosen before the station's prefix counts: for it, the prefix alone helps
        // nothing, and the advice that works comes first.
        if (c.valor<int64_t>("SELECT padrao FROM series WHERE tipo_codigo = ? AND serie = ?", t, s)
                .value_or(0) == 1)
            throw erro_msg(
                inicio + "Em AGT e fiscal → Séries, marque como série por defeito de " + t +
                " uma série de outro código, ou retire a esta série a marca de série por defeito (" + t +
                " passa a usar a série automática do ano, com o prefixo de série do posto de "
                "Configuração → Postos).");
        throw erro_msg(inicio + "Dê a este posto um prefixo de série em Configuração → Postos, ou use para " +
                       t + " uma série por defeito de outro código em AGT e fiscal → Séries.");
    }
    throw erro_msg("O número " + numero_doc + " não pode ser emitido: " + outro +
                   " já ocupa esse lugar. A série " + s + " de " + t +
                   " não pode continuar; use outra série em AGT e fiscal → Séries.");
}

}  // namespace vormali
