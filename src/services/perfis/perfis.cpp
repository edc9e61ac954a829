// Access profiles: listing, saving and deleting the rows of `perfis`. A save or a deletion and its audit row
// are one write transaction, so a failure leaves neither behind.
#include "services/perfis/perfis.hpp"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>

#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Lists, saves and deletes access profiles, each behind the permission "sistema.utilizadores". A
// save checks its input before it opens the transaction, then either updates the row of the given
// code or derives a new code from the description. A deletion looks at the row and at its users
// inside the transaction that removes it. Both write their audit row on that same connection
// before confirming, so the order must stay: checks, change, audit, confirm.
constexpr std::string_view kAdmin = "ADMIN";

// A new profile's code before the uniqueness suffix: upper-cased, replaced, "_" stripped from both ends, at
// most 20 characters (all ASCII by then), "PERFIL" when nothing is left.
std::string codigo_base(std::string_view descricao) {
    std::string c = codigo_de_texto(maiusculas_unicode(descricao));
    size_t ini = c.find_first_not_of('_');
    if (ini == std::string::npos) return "PERFIL";
    size_t fim = c.find_last_not_of('_');
    // The cut comes last and leaves room for no suffix, so a stored code can be longer than 20
    // characters once "_2" is added.
    c = c.substr(ini, fim - ini + 1).substr(0, 20);
    return c.empty() ? "PERFIL" : c;
}

bool codigo_existe(Conexao& c, const std::string& codigo) {
    return c.valor<int64_t>("SELECT COUNT(*) FROM perfis WHERE codigo = ?", codigo).value_or(0) > 0;
}

}  // namespace

std::optional<std::string> permissao_desconhecida(const std::vector<std::string>& lista) {
    for (const auto& p : lista)
        if (!permissao_no_catalogo(p)) return p;
    return std::nullopt;
}

// Walks whole code points, not UTF-16 units, so a character outside the basic plane advances by
// two units and still gives one "_". "GESTÃO 2" becomes "GESTAO_2". Lower-case letters also turn
// into "_", which is why codigo_base upper-cases first.
std::string codigo_de_texto(std::string_view texto) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    std::string r;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        switch (c) {
            case U'À':
            case U'Á':
            case U'Â':
            case U'Ã':
                r += 'A';
                break;
            case U'Ç':
                r += 'C';
                break;
            case U'É':
            case U'Ê':
                r += 'E';
                break;
            case U'Í':
                r += 'I';
                break;
            case U'Ó':
            case U'Ô':
            case U'Õ':
                r += 'O';
                break;
            case U'Ú':
                r += 'U';
                break;
            default:
                if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                    r += static_cast<char>(c);
                else
                    r += '_';
        }
    }
    return r;
}

json perfis_listar(Estado& e) {
    exigir_permissao(e, "sistema.utilizadores");
    json linhas =
        consultar_linhas(*e.pool,
                         "SELECT p.*, (SELECT COUNT(*) FROM utilizadores u WHERE u.perfil = p.codigo) "
                         "AS utilizadores\n"
                         "FROM perfis p ORDER BY p.sistema DESC, p.nivel DESC, p.descricao");
    json r = json::array();
    for (const auto& l : linhas) {
        std::string codigo = l["codigo"].get<std::string>();
        // The effective list comes from the resolver, not from the stored column, which may be
        // null. Its level is dropped because the reply carries the stored one.
        auto [nivel, permissoes] = carregar_permissoes(*e.pool, codigo, std::nullopt);
        (void)nivel;
        // `personalizado` tells whether the row holds a list of its own; an empty list "[]" counts
        // as one, null does not.
        r.push_back(json{{"codigo", codigo},
                         {"descricao", l["descricao"]},
                         {"nivel", l["nivel"]},
                         {"sistema", l["sistema"].is_number_integer() && l["sistema"].get<int64_t>() == 1},
                         {"personalizado", !l["permissoes"].is_null()},
                         {"permissoes", permissoes},
                         {"utilizadores", l["utilizadores"]}});
    }
    return r;
}

json perfis_guardar(Estado& e, const PerfilIn& in) {
    Sessao s = exigir_permissao(e, "sistema.utilizadores");
    std::string descricao = aparar(in.descricao);
    if (descricao.empty()) throw erro_msg("Indique o nome do perfil.");
    // Only levels 1 and 2 are stored: 0 or -5 becomes 1, and 7 becomes 2.
    int64_t nivel = in.nivel < 2 ? 1 : 2;
    // Stays empty when the caller sends no list, which differs from sending an empty one ("[]").
    // The branches below each give the absent list their own meaning.
    std::optional<std::string> lista;
    if (in.permissoes) {
        if (auto p = permissao_desconhecida(*in.permissoes)) throw erro_msg("Permissão desconhecida: " + *p);
        lista = json(*in.permissoes).dump();
    }

    std::optional<std::string> codigo = texto_aparado_opcional(in.codigo);
    if (codigo && *codigo == kAdmin) throw erro_msg("O perfil Administrador tem sempre todas as permissões.");

    // From here on, an exception leaves before the confirmation and nothing is kept.
    auto tx = iniciar_transacao(*e.pool);
    if (codigo) {
        auto linha = tx->linha("SELECT sistema FROM perfis WHERE codigo = ?", *codigo);
        if (!linha) throw erro_msg("Perfil não encontrado.");
        int64_t alterados;
        // A system profile keeps its name and level whatever was sent, and an absent list clears
        // its own. For other profiles an absent list is stored as "[]", which grants nothing of
        // its own.
        if ((*linha)["sistema"] == 1)
            alterados = tx->executar("UPDATE perfis SET permissoes = ? WHERE codigo = ?", lista, *codigo);
        else
            alterados =
                tx->executar("UPDATE perfis SET descricao = ?, nivel = ?, permissoes = ? WHERE codigo = ?",
                             descricao, nivel, lista.value_or("[]"), *codigo);
        if (alterados == 0) throw Erro::nao_encontrado();
    } else {
        // Tries the plain code, then counts up from 2: with "CAIXA" and "CAIXA_2" taken, the
        // description "Caixa" gives "CAIXA_3". The search runs on the transaction's connection, so
        // the insert below works on the same state that was searched.
        std::string base = codigo_base(descricao);
        std::string candidato = base;
        for (int n = 2; codigo_existe(tx.conexao(), candidato); ++n)
            candidato = base + "_" + std::to_string(n);
        codigo = candidato;
        // A new profile without a list starts with the defaults of "CAIXA", written out in full,
        // so later changes to the "CAIXA" row do not reach it.
        if (!lista) lista = json(permissoes_padrao("CAIXA")).dump();
        tx->executar(
            "INSERT INTO perfis (codigo, descricao, nivel, permissoes, sistema) VALUES (?, ?, ?, ?, 0)",
            *codigo, descricao, nivel, *lista);
    }
    registar_auditoria_simples(tx.conexao(), s.id, "PERFIL", "Perfil " + *codigo + " guardado");
    tx.confirmar();
    return json{{"codigo", *codigo}};
}

// Refuses an unknown code, then a system profile, then one still in use, each with its own
// message. All three checks share the transaction with the deletion, so no user can be given the
// profile between the count and the delete.
json perfis_eliminar(Estado& e, const CodigoIn& in) {
    Sessao s = exigir_permissao(e, "sistema.utilizadores");
    auto tx = iniciar_transacao(*e.pool);
    auto linha = tx->linha("SELECT sistema FROM perfis WHERE codigo = ?", in.codigo);
    if (!linha) throw erro_msg("Perfil não encontrado.");
    if ((*linha)["sistema"] == 1) throw erro_msg("Os perfis de origem não se eliminam.");
    int64_t n =
        tx->valor<int64_t>("SELECT COUNT(*) FROM utilizadores WHERE perfil = ?", in.codigo).value_or(0);
    if (n > 0)
        throw erro_msg(std::to_string(n) +
                       " utilizador(es) usam este perfil: mude-lhes o perfil antes de o eliminar.");
    tx->executar("DELETE FROM perfis WHERE codigo = ?", in.codigo);
    registar_auditoria_simples(tx.conexao(), s.id, "PERFIL", "Perfil " + in.codigo + " eliminado");
    tx.confirmar();
    return nullptr;
}

}  // namespace vormali
