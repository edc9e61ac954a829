// The update methods.
#include "services/atualizacao/metodos.hpp"

#include <system_error>

#include "core/erro.hpp"
#include "core/execucao.hpp"
#include "core/ligacao.hpp"
#include "core/papel_rede.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/atualizacao/atualizacao.hpp"
#include "services/sistema/copias.hpp"

namespace vormali {

namespace {

constexpr const char* kPermissao = "sistema.atualizacoes";

json opcional_json(const std::optional<std::string>& t) {
    return t ? json(*t) : json(nullptr);
}

}  // namespace

json atualizacao_estado(Estado& e) {
    sessao_atual(e);
    const ConfigAtualizacao cfg = ler_config_atualizacao(e.pasta_dados);
    const bool sem_fonte = aparar(cfg.fonte).empty();
    return json{{"versao_atual", kVersaoAtual},
                {"plataforma", kPlataforma},
                {"fonte", cfg.fonte},
                {"fonte_efectiva", sem_fonte ? json(nullptr) : json(origem_atualizacoes(cfg.fonte))},
                {"origem_oficial", origem_oficial()},
                {"chave_publica", texto_opcional(cfg.chave_publica).has_value()},
                {"chave_embutida", true},
                {"ultima_verificacao", opcional_json(cfg.ultima_verificacao)}};
}

json atualizacao_guardar(Estado& e, const AtualizacaoGuardarIn& in) {
    exigir_permissao(e, kPermissao);
    ConfigAtualizacao cfg = ler_config_atualizacao(e.pasta_dados);
    cfg.fonte = aparar(in.fonte);
    if (cfg.fonte.starts_with("http://"))
        throw Erro::msg("A origem das actualizações tem de ser um endereço https:// ou uma pasta.");
    if (in.chave_publica) {
        const std::string chave = aparar(*in.chave_publica);
        if (!chave.empty() && !chave_minisign_valida(chave))
            throw Erro::msg("A chave pública não é uma chave minisign válida.");
        cfg.chave_publica = chave;
    }
    gravar_config_atualizacao(e.pasta_dados, cfg);
    return nullptr;
}

json atualizacao_verificar(Estado& e) {
    sessao_atual(e);
    ConfigAtualizacao cfg = ler_config_atualizacao(e.pasta_dados);
    auto [manifesto, base] = execucao()
                                 .em_bloqueio([internet = internet_config_actual(e), fonte = cfg.fonte] {
                                     return obter_manifesto(internet, fonte);
                                 })
                                 .get();
    cfg.ultima_verificacao = agora_iso();
    try {
        gravar_config_atualizacao(e.pasta_dados, cfg);
    } catch (const Erro&) {
        // The check itself succeeded; only its date is not kept.
    }
    auto it = manifesto.pacotes.find(kPlataforma);
    return json{
        {"versao_atual", kVersaoAtual},
        {"versao", manifesto.versao},
        {"data", opcional_json(manifesto.data)},
        {"notas", opcional_json(manifesto.notas)},
        {"disponivel", versao_mais_recente(manifesto.versao)},
        {"pacote",
         it == manifesto.pacotes.end() ? json(nullptr) : json(localizacao_pacote(base, it->second.ficheiro))},
        {"plataforma", kPlataforma}};
}

json atualizacao_descarregar(Estado& e) {
    exigir_permissao(e, kPermissao);
    const ConfigAtualizacao cfg = ler_config_atualizacao(e.pasta_dados);
    const auto pasta = e.pasta_dados / kPastaAtualizacoes;
    auto [instalador, versao] = execucao()
                                    .em_bloqueio([internet = internet_config_actual(e), &cfg, &pasta] {
                                        return descarregar_pacote(internet, cfg, pasta);
                                    })
                                    .get();
    json r{{"ficheiro", instalador.string()}, {"versao", versao}, {"copia", nullptr}};
    if (e_posto_cliente(config_rede_actual(e))) return r;
    const auto copias = e.pasta_dados / kPastaCopias;
    std::error_code ec;
    std::filesystem::create_directories(copias, ec);
    const auto copia = copias / ("vormali-antes-de-" + versao + ".db");
    copiar_base(*e.pool, copia);
    r["copia"] = copia.string();
    return r;
}

json atualizacao_instalar(Estado& e, const InstalarIn& in) {
    exigir_permissao(e, kPermissao);
    abrir_instalador(instalador_verificado(e.pasta_dados / kPastaAtualizacoes, in.ficheiro,
                                           ler_config_atualizacao(e.pasta_dados)));
    return nullptr;
}

}  // namespace vormali
