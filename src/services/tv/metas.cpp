// The monthly sales goals per store: the lenient reader of the setting, the goal editor's list and the save,
// and the sub-dispatcher of the "tv." methods.
#include <algorithm>
#include <optional>
#include <set>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/tv/tv.hpp"

namespace vormali {

namespace {

constexpr std::string_view kChaveMetas = "tv.metas";

// The stored text as an object of whole 64-bit numbers (members in byte order of their names), or none.
std::optional<std::map<std::string, int64_t>> objecto_de_metas(const std::string& texto) {
    const json v = json::parse(texto, nullptr, false);
    if (!v.is_object()) return std::nullopt;
    try {
        return ler_registo<std::map<std::string, int64_t>>(v);
    } catch (const Erro&) {
        return std::nullopt;
    }
}

}  // namespace

std::map<int64_t, int64_t> metas_tv(Conexao& c) {
    std::map<int64_t, int64_t> metas;
    const std::optional<std::string> texto = config_ler(c, kChaveMetas);
    if (!texto) return metas;
    const auto objecto = objecto_de_metas(*texto);
    if (!objecto) return metas;
    // Members come in byte order of their names, so a later name of the same store replaces an earlier one.
    for (const auto& [nome, valor] : *objecto)
        if (const std::optional<int64_t> id = inteiro_decimal(nome)) metas[*id] = std::max<int64_t>(0, valor);
    return metas;
}

std::map<int64_t, int64_t> metas_tv(Estado& e) {
    return metas_tv(*e.pool->obter());
}

json tv_metas(Estado& e) {
    sessao_atual(e);
    auto c = e.pool->obter();
    const std::map<int64_t, int64_t> metas = metas_tv(*c);
    json lojas = c->linhas("SELECT id, nome FROM armazens WHERE ativo = 1 ORDER BY id");
    for (json& l : lojas) {
        const auto meta = metas.find(l["id"].get<int64_t>());
        l["meta"] = meta == metas.end() ? 0 : meta->second;
    }
    return {{"lojas", std::move(lojas)}};
}

json tv_metas_guardar(Estado& e, const MetasIn& in) {
    const Sessao s = exigir_permissao(e, "sistema.configuracoes");
    std::set<int64_t> lojas;
    for (const json& l : e.pool->linhas("SELECT id FROM armazens"))
        lojas.insert(l["id"].get<int64_t>());

    json novas = json::object();
    for (const auto& [nome, meta] : in.metas) {
        const std::optional<int64_t> id = inteiro_decimal(nome);
        if (!id || !lojas.contains(*id)) throw erro_msg("Loja inválida.");
        if (meta < 0 || meta > kMetaMaxima)
            throw erro_msg("A meta tem de ser um valor entre 0 e 10 mil milhões de kwanzas.");
        if (meta > 0) novas[std::to_string(*id)] = meta;
    }
    const std::string texto = novas.dump();

    // The goals and the record of who set them commit together or not at all.
    auto tx = iniciar_transacao(*e.pool);
    config_guardar(tx.conexao(), kChaveMetas, texto);
    registar_auditoria_simples(tx.conexao(), s.id, "METAS_TV", texto);
    tx.confirmar();
    return {{"mensagem", "Metas guardadas."}};
}

json tv_despachar(Estado& e, std::string_view resto, json&& params) {
    if (resto == "painel") return painel_tv(e);
    if (resto == "metas") return tv_metas(e);
    if (resto == "metasGuardar") return tv_metas_guardar(e, ler_entrada<MetasIn>(params));
    throw erro_msg("Método desconhecido: tv." + std::string(resto));
}

}  // namespace vormali
