// Stations: listing, saving and choosing the station this computer works as.
#include "services/configuracao/posto.hpp"

#include <system_error>

#include "core/erro_sistema.hpp"
#include "core/escrita.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/pasta_dados.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/documentos/numeracao_importada.hpp"

namespace vormali {

namespace {

constexpr const char* kPermissao = "pos.config_posto";

json opcoes_de_texto(const json& coluna) {
    if (!coluna.is_string()) return nullptr;
    json j = json::parse(coluna.get<std::string>(), nullptr, false);
    return j.is_discarded() ? json(nullptr) : j;
}

bool prefixo_valido(const std::string& p) {
    if (p.size() > 8) return false;
    for (char c : p) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

}  // namespace

json posto_json(const Posto& p) {
    return json{{"id", p.id},
                {"descricao", p.descricao},
                {"armazem_id", p.armazem_id},
                {"serie_prefixo", p.serie_prefixo},
                {"opcoes", p.opcoes}};
}

void gravar_posto_json(const std::filesystem::path& pasta, int64_t posto_id) {
    const std::filesystem::path destino = pasta / kFicheiroPosto;
    try {
        escrever_ficheiro_atomico(destino, json{{"posto_id", posto_id}}.dump());
    } catch (const std::system_error& e) {
        throw erro_msg("Não foi possível gravar " + destino.string() + ": " + texto_erro_sistema(e.code()));
    }
}

json posto_obter(Estado& e) {
    sessao_atual(e);
    json linhas = consultar_linhas(*e.pool,
                                   "SELECT p.*, a.nome AS armazem FROM postos p "
                                   "LEFT JOIN armazens a ON a.id = p.armazem_id ORDER BY p.id");
    json postos = json::array();
    for (const auto& l : linhas) {
        postos.push_back(json{{"id", l["id"]},
                              {"descricao", l["descricao"]},
                              {"armazem_id", l["armazem_id"]},
                              {"armazem", l["armazem"]},
                              {"serie_prefixo", l["serie_prefixo"]},
                              {"opcoes", opcoes_de_texto(l["opcoes"])}});
    }
    return json{{"postos", postos}, {"atual", posto_json(posto_atual(e))}};
}

json posto_guardar(Estado& e, const PostoIn& in) {
    exigir_permissao(e, kPermissao);
    std::string descricao = aparar(in.descricao);
    if (descricao.empty()) throw erro_msg("Indique a descrição do posto.");
    std::string prefixo = maiusculas_unicode(aparar(in.serie_prefixo.value_or("")));
    if (!prefixo_valido(prefixo)) throw erro_msg("O prefixo de série só pode ter letras e números (máx. 8).");
    std::optional<std::string> opcoes;
    if (in.opcoes && !in.opcoes->is_null()) {
        // The receipt copies of the till: a printed job holds one to four of them, as a document type's.
        if (in.opcoes->is_object())
            if (auto v = in.opcoes->find("vias"); v != in.opcoes->end())
                if (!v->is_number_integer() || v->get<int64_t>() < 1 || v->get<int64_t>() > 4)
                    throw erro_msg("O número de vias tem de estar entre 1 e 4.");
        opcoes = in.opcoes->dump();
    }

    // The check and the write in one write transaction (its change record commits with it).
    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    if (!c.valor<int64_t>("SELECT id FROM armazens WHERE id = ? AND ativo = 1", in.armazem_id))
        throw erro_msg("Armazém inválido.");
    // The station's automatic series (prefix and year) must never come to a number of the imported history:
    // without a prefix it takes the one a history import gives, and a prefix that would meet one is refused.
    if (auto importado = numero_importado_do_prefixo(c, prefixo)) {
        if (!prefixo.empty())
            throw erro_msg("O prefixo " + prefixo +
                           " daria números iguais aos de documentos importados do sistema anterior (ex.: " +
                           *importado + "). Escolha outro prefixo.");
        prefixo = prefixo_livre_da_historia(c);
    }
    int64_t id = 0;
    if (in.id) {
        id = *in.id;
        int64_t n = c.executar(
            "UPDATE postos SET descricao = ?, armazem_id = ?, serie_prefixo = ?, opcoes = COALESCE(?, "
            "opcoes) "
            "WHERE id = ?",
            descricao, in.armazem_id, prefixo, opcoes, id);
        // An id that names no station is an error, not a save that changed nothing.
        if (n == 0) throw Erro::nao_encontrado();
    } else {
        c.executar(
            "INSERT INTO postos (descricao, armazem_id, serie_prefixo, opcoes) "
            "VALUES (?, ?, ?, COALESCE(?, (SELECT opcoes FROM postos WHERE id = 1)))",
            descricao, in.armazem_id, prefixo, opcoes);
        id = c.ultimo_id();
    }
    tx.confirmar();
    // The station in use takes the change once it is kept.
    if (id == posto_atual(e).id)
        apos_confirmar([&e, id](json& resposta) {
            try {
                recarregar_posto(e, id);
            } catch (const Erro& x) {
                juntar_aviso(resposta, "O posto foi guardado, mas não foi recarregado: " + x.texto() +
                                           ". Reinicie o programa.");
            }
        });
    return json{{"id", id}};
}

json posto_selecionar(Estado& e, const PostoSelecionarIn& in) {
    exigir_permissao(e, kPermissao);
    const int64_t id = in.id;
    if (!e.pool->valor<int64_t>("SELECT id FROM postos WHERE id = ?", id)) throw Erro::nao_encontrado();
    Posto p = recarregar_posto(e, id);
    // Only this computer's own window or console chooses its station; a call from another station, a browser
    // or the integration API just checks the id.
    if (!contexto_pedido()) gravar_posto_json(e.pasta_dados, p.id);
    return posto_json(p);
}

}  // namespace vormali
