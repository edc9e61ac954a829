// Discount coupons: the save with its code and discount rules, the check, and the two statements that count
// and give back a use.
#include "services/promocoes/cupoes.hpp"

#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

// Checks coupons for a sale, keeps count of their uses and saves their definitions. validar_cupao
// only reads, so a coupon that passes is not reserved; the use is counted when contar_uso_cupao
// runs, and devolver_uso_cupao takes it back through the document's `cupao`. A caller that issues
// a document therefore needs the check and the count in one transaction, or two sales could take
// the last use. The save normalises codes and dates into the forms that the check compares.
CupaoValido validar_cupao(Conexao& c, std::string_view codigo, std::string_view hoje, int64_t total) {
    const std::string aparado = aparar(codigo);
    auto l = c.linha("SELECT * FROM cupoes WHERE codigo = ? COLLATE NOCASE", aparado);
    if (!l) throw erro_msg("O cupão " + aparado + " não existe.");
    const json& cupao = *l;
    if (cupao["ativo"] == 0) throw erro_msg("Este cupão está desactivado.");
    // A date that is null reads as "", which the comparison below takes as no limit on that side.
    auto data = [&](const char* k) {
        return cupao[k].is_string() ? cupao[k].get<std::string>() : std::string();
    };
    const std::string inicio = data("data_inicio"), fim = data("data_fim");
    // ISO dates sort as text in calendar order. Both comparisons are strict, so the first and the
    // last day still count as valid.
    if ((!inicio.empty() && inicio > hoje) || (!fim.empty() && fim < hoje))
        throw erro_msg("Este cupão não está dentro da validade.");
    // Without a numeric maximum the uses are unlimited. With a maximum of 5 the fifth sale passes
    // at 4 counted uses, and the next is refused at 5.
    if (cupao["utilizacoes_max"].is_number() &&
        cupao["utilizacoes"].get<int64_t>() >= cupao["utilizacoes_max"].get<int64_t>())
        throw erro_msg("Este cupão já foi usado o número de vezes permitido.");
    const int64_t minimo = cupao["valor_minimo"].get<int64_t>();
    if (total < minimo)
        throw erro_msg("Este cupão só vale para compras a partir de " + formatar_centimos(minimo) + ".");
    return CupaoValido{cupao["tipo"].get<std::string>(), cupao["valor"].get<double>(),
                       cupao["descricao"].is_string()
                           ? std::optional<std::string>(cupao["descricao"].get<std::string>())
                           : std::nullopt};
}

// Adds inside the statement instead of writing back a value read earlier, so no count is lost. A
// code that matches no coupon changes nothing and raises no error.
void contar_uso_cupao(Conexao& c, std::string_view codigo) {
    c.executar("UPDATE cupoes SET utilizacoes = utilizacoes + 1 WHERE codigo = ? COLLATE NOCASE", codigo);
}

// A document without a coupon makes the subquery null, and a comparison with null matches no row.
// The two-argument MAX keeps a count of 0 at 0.
void devolver_uso_cupao(Conexao& c, int64_t documento_id) {
    c.executar(
        "UPDATE cupoes SET utilizacoes = MAX(utilizacoes - 1, 0) WHERE codigo = (SELECT cupao FROM "
        "documentos WHERE "
        "id = ?) COLLATE NOCASE",
        documento_id);
}

json promocoes_cupao_guardar(Estado& e, const CupaoIn& in) {
    Sessao s = exigir_permissao(e, "artigos.editar");
    // Upper-casing comes before the character test, so "natal-10" is accepted as "NATAL-10".
    const std::string codigo = maiusculas_unicode(aparar(in.codigo));
    // The size is in bytes, but it equals the number of characters for every code that passes,
    // since the loop refuses each byte outside ASCII letters, digits, "-" and "_".
    bool codigo_valido = codigo.size() >= 3;
    for (char ch : codigo)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_'))
            codigo_valido = false;
    if (!codigo_valido)
        throw erro_msg("O código do cupão tem pelo menos 3 letras ou algarismos (sem espaços).");
    if (!((in.tipo == "VALOR" && in.valor > 0) || (in.tipo == "PCT" && in.valor > 0 && in.valor <= 100)))
        throw erro_msg("Indique o desconto do cupão: % (até 100) ou valor em Kz.");

    const auto descricao = texto_aparado_opcional(in.descricao);
    // Dates are compared as text by the check: "31/12/2025" would never expire.
    const auto data_inicio = texto_aparado_opcional(in.data_inicio);
    const auto data_fim = texto_aparado_opcional(in.data_fim);
    for (const auto& d : {data_inicio, data_fim})
        if (d && !data_iso_valida(*d)) throw erro_msg("Data do cupão inválida.");
    // A negative minimum becomes 0, which any sale of zero or more reaches.
    const int64_t minimo = std::max<int64_t>(in.valor_minimo.valor, 0);
    // Zero or a negative maximum is stored as no limit, not as a coupon that can never be used.
    const std::optional<int64_t> maximo =
        in.utilizacoes_max && *in.utilizacoes_max > 0 ? in.utilizacoes_max : std::nullopt;

    auto tx = iniciar_transacao(*e.pool);
    int64_t id = 0;
    try {
        if (in.id) {
            id = *in.id;
            // `utilizacoes` is left out on purpose of the column list: an edit keeps the uses
            // already counted, and a lowered maximum applies to them at once.
            const int64_t alteradas = tx->executar(
                "UPDATE cupoes SET codigo = ?, descricao = ?, tipo = ?, valor = ?, valor_minimo = ?, "
                "data_inicio = ?, "
                "data_fim = ?, utilizacoes_max = ?, ativo = ? WHERE id = ?",
                codigo, descricao, in.tipo, in.valor, minimo, data_inicio, data_fim, maximo, in.ativo.valor,
                id);
            if (alteradas == 0) throw Erro::nao_encontrado();
        } else {
            tx->executar(
                "INSERT INTO cupoes (codigo, descricao, tipo, valor, valor_minimo, data_inicio, data_fim, "
                "utilizacoes_max, ativo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                codigo, descricao, in.tipo, in.valor, minimo, data_inicio, data_fim, maximo, in.ativo.valor);
            // Must be read before the audit call, as another insert on this connection would
            // change it.
            id = tx->ultimo_id();
        }
    } catch (const Erro& erro) {
        // Only the clash of two equal codes gets its own message; the not-found error thrown above
        // passes through here unchanged.
        if (violacao_unicidade(erro)) throw erro_msg("Já existe o cupão " + codigo + ".");
        throw;
    }
    registar_auditoria_simples(tx.conexao(), s.id, "CUPAO", "Cupão " + codigo);
    tx.confirmar();
    return json{{"id", id}};
}

// A preview for the till that counts no use. An omitted `total` is 0, so a coupon with a minimum
// is then refused.
json cupoes_validar(Estado& e, const ValidarIn& in) {
    sessao_atual(e);
    auto c = e.pool->obter();
    CupaoValido v = validar_cupao(*c, in.codigo, hoje_iso(), in.total.valor);
    return json{{"codigo", maiusculas_unicode(aparar(in.codigo))},
                {"tipo", v.tipo},
                {"valor", v.valor},
                {"descricao", v.descricao ? json(*v.descricao) : json(nullptr)}};
}

}  // namespace vormali
