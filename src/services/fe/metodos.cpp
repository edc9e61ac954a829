// "fe.guardar" and "fe.estado".
#include "services/fe/metodos.hpp"

#include <utility>
#include <vector>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "services/fe/fe.hpp"

namespace vormali {

namespace {

// Saves and reports the e-invoicing settings, which are stored one value per key. A save collects
// key and value pairs while it checks the input, then writes the whole list in one transaction,
// where this predicate sends the three secret keys to the enciphering writer and the others to the
// plain one. Both methods read the stored state through `carregar_config_fe`. A new secret setting
// must be named here, or it would be stored as plain text.
bool e_segredo(std::string_view chave) {
    return chave == "fe.senha" || chave == "fe.chave_software" || chave == "fe.chave_contribuinte";
}

}  // namespace

json fe_guardar(Estado& e, const FeGuardarIn& in) {
    const Sessao s = exigir_permissao(e, "sistema.fe");
    // The match is exact: the value is neither trimmed nor changed in case before it is stored.
    if (in.ambiente != "PROD" && in.ambiente != "HML")
        throw erro_msg("Ambiente inválido (homologação ou produção).");
    const std::optional<std::string> chave_software = texto_aparado_opcional(in.chave_software);
    const std::optional<std::string> chave_contribuinte = texto_aparado_opcional(in.chave_contribuinte);
    // The parsed key is dropped; the call is made only so that a key that cannot be read stops the
    // save before anything is written.
    if (chave_software) ler_chave_rsa_pem(*chave_software);
    if (chave_contribuinte) ler_chave_rsa_pem(*chave_contribuinte);

    const std::string estabelecimento = aparar(in.estabelecimento);
    const std::string utilizador = aparar(in.utilizador);
    const std::string numero_validacao = aparar(in.numero_validacao);
    // Unlike the other texts the password is not trimmed, since blanks may belong to it. An empty
    // one counts as not sent, so the stored password stays.
    const std::optional<std::string> senha =
        in.senha && !in.senha->empty() ? in.senha : std::optional<std::string>();
    // These four are written on every save, so an empty user or validation number replaces the
    // stored one. The product, the password and the keys below join the list only when given, and
    // otherwise keep their stored values.
    std::vector<std::pair<std::string, std::string>> pares = {
        {"fe.ambiente", in.ambiente},
        {"fe.estabelecimento", estabelecimento.empty() ? "SEDE" : estabelecimento},
        {"fe.utilizador", utilizador},
        {"fe.numero_validacao", numero_validacao},
    };
    if (auto produto = texto_aparado_opcional(in.produto)) pares.emplace_back("fe.produto", *produto);
    if (senha) pares.emplace_back("fe.senha", *senha);
    if (chave_software) pares.emplace_back("fe.chave_software", *chave_software);
    if (chave_contribuinte) pares.emplace_back("fe.chave_contribuinte", *chave_contribuinte);

    // Read before the write, because the activation checks accept a secret that is either in this
    // request or already stored.
    const ConfigFe atual = carregar_config_fe(*e.pool);
    if (in.ativo) {
        // The user must come with the request itself, while the password may be the stored one: a
        // form sent without it still passes once a password has been saved.
        if (utilizador.empty() || (atual.senha.empty() && !senha))
            throw erro_msg("Indique o utilizador e a senha dados pela AGT ao produtor do software.");
        if (numero_validacao.empty())
            throw erro_msg(
                "Indique o número de validação (certificação) do software para a Facturação Electrónica.");
        if (!(atual.chave_software || chave_software) || !(atual.chave_contribuinte || chave_contribuinte))
            throw erro_msg(
                "Carregue a chave do produtor do software e a chave do contribuinte emitida pela AGT.");
        // Only an empty date is filled. Turning the service off leaves `fe.desde` alone, so
        // turning it on again keeps the day of the first activation.
        if (atual.desde.empty()) pares.emplace_back("fe.desde", hoje_iso());
        pares.emplace_back("fe.ativo", "1");
    } else {
        pares.emplace_back("fe.ativo", "0");
    }

    // The settings and their audit row share this transaction, so neither is kept without the
    // other.
    auto tx = iniciar_transacao(*e.pool);
    for (const auto& [chave, valor] : pares) {
        if (e_segredo(chave))
            guardar_segredo_tx(tx.conexao(), chave, valor);
        else
            config_guardar(tx.conexao(), chave, valor);
    }
    registar_auditoria_simples(tx.conexao(), s.id, "FE_CONFIG",
                               std::string("Facturação electrónica ") + (in.ativo ? "ligada" : "desligada") +
                                   " (" + in.ambiente + ")");
    tx.confirmar();
    return nullptr;
}

json fe_estado(Estado& e) {
    exigir_permissao(e, "sistema.fe");
    const ConfigFe c = carregar_config_fe(*e.pool);
    // The password and the two keys leave only as "is it set" flags. The grouped count has no
    // entry for a state without submissions, so a reader must take a missing state as zero.
    return json{
        {"ativo", c.ativo},
        {"ambiente", c.ambiente},
        {"desde", c.desde},
        {"utilizador", c.utilizador},
        {"senha", !c.senha.empty()},
        {"numero_validacao", c.numero_validacao},
        {"produto", c.produto},
        {"versao", kVersaoFe},
        {"estabelecimento", c.estabelecimento},
        {"chave_software", c.chave_software.has_value()},
        {"chave_contribuinte", c.chave_contribuinte.has_value()},
        {"nif", c.nif},
        {"do_produtor",
         {{"utilizador", false}, {"senha", false}, {"numero_validacao", false}, {"chave_software", false}}},
        {"endereco", endereco_padrao_fe(c.ambiente)},
        {"contagem", e.pool->linhas("SELECT estado, COUNT(*) AS n FROM fe_envios GROUP BY estado")},
        {"series_agt", e.pool->linhas("SELECT tipo_codigo, serie, ativa, padrao FROM series WHERE fe_agt = 1 "
                                      "ORDER BY tipo_codigo, serie")},
    };
}

}  // namespace vormali
