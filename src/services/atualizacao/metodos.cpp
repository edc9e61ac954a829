// The update methods.
#include "services/atualizacao/metodos.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/escrita.hpp"
#include "core/execucao.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/ligacao.hpp"
#include "core/papel_rede.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/atualizacao/atualizacao.hpp"
#include "services/sistema/copias.hpp"

namespace vormali {

namespace {

// Serves the update calls of one station, each of which reads the settings file afresh, so no
// state is kept here between calls. Saving and verifying write that file back. Downloading leaves
// an installer in the updates folder and returns its path, which the caller passes to the install
// call, where it is checked again before it is opened. This permission guards saving, downloading
// and installing; state and verification need just a session.
constexpr const char* kPermissao = "sistema.atualizacoes";

// An absent text becomes JSON null, so the key is still present in the answer.
json opcional_json(const std::optional<std::string>& t) {
    return t ? json(*t) : json(nullptr);
}

// The audit's line of a save: the origin before and after, and what became of the public key (whose text
// the line never carries).
std::string detalhe_guardar(const ConfigAtualizacao& antes, const ConfigAtualizacao& depois) {
    // From no origin to the folder /srv/v with the key untouched, the line reads: Origem das
    // actualizações: (nenhuma) → «/srv/v»; chave pública sem alteração.
    auto origem = [](const std::string& f) { return f.empty() ? std::string("(nenhuma)") : "«" + f + "»"; };
    std::string chave = "sem alteração";
    // The texts differ here, so at most one of them is empty: empty afterwards means removed,
    // empty before means added, and neither empty means changed.
    if (antes.chave_publica != depois.chave_publica)
        chave = depois.chave_publica.empty()  ? "removida"
                : antes.chave_publica.empty() ? "acrescentada"
                                              : "alterada";
    return "Origem das actualizações: " + origem(antes.fonte) + " → " + origem(depois.fonte) +
           "; chave pública " + chave;
}

}  // namespace

json atualizacao_estado(Estado& e) {
    sessao_atual(e);
    const ConfigAtualizacao cfg = ler_config_atualizacao(e.pasta_dados);
    // origem_atualizacoes expects a non-blank origin, so a blank one is reported as null instead
    // of being passed to it.
    const bool sem_fonte = aparar(cfg.fonte).empty();
    // The station's key is reported as a yes or no; its text stays out of the answer.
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
    const Sessao s = exigir_permissao(e, kPermissao);
    const ConfigAtualizacao antes = ler_config_atualizacao(e.pasta_dados);
    // Starting from the stored settings keeps ultima_verificacao, and also the key when the input
    // leaves it out.
    ConfigAtualizacao cfg = antes;
    cfg.fonte = aparar(in.fonte);
    // Tested on the trimmed text, so leading blanks cannot hide the prefix. An empty origin passes
    // and is stored as such.
    if (cfg.fonte.starts_with("http://"))
        throw Erro::msg("A origem das actualizações tem de ser um endereço https:// ou uma pasta.");
    if (in.chave_publica) {
        const std::string chave = aparar(*in.chave_publica);
        if (!chave.empty() && !chave_minisign_valida(chave))
            throw Erro::msg("A chave pública não é uma chave minisign válida.");
        cfg.chave_publica = chave;
    }
    // Where updates come from and the key that vouches for them are kept on record. The new file is written
    // and synced beside the old one first, so that a folder that cannot take it fails the call with nothing
    // changed; it takes the old one's place once the audit row is committed, never before.
    const auto ficheiro = e.pasta_dados / kFicheiroConfigAtualizacao;
    // Shared with the closure given to apos_confirmar below, so the prepared write outlives this
    // function if that closure runs later.
    auto escrita = std::make_shared<EscritaAtomica>(ficheiro);
    try {
        escrita->escrever(texto_config_atualizacao(cfg));
        escrita->sincronizar();
        std::error_code ec;
        // A folder bearing the file's name would let the new file be written beside it but make
        // the final replacement fail. Looking now turns that into a failure before the audit row
        // exists; the catch below gives it the usual message.
        if (std::filesystem::is_directory(ficheiro, ec))
            throw std::system_error(std::make_error_code(std::errc::is_a_directory));
    } catch (const std::system_error& err) {
        throw Erro::msg("Não foi possível gravar a configuração: " + texto_erro_sistema(err.code()));
    } catch (const json::exception& err) {
        throw Erro::msg(std::string("Não foi possível gravar a configuração: ") + err.what());
    }
    {
        auto tx = iniciar_transacao(*e.pool);
        registar_auditoria_simples(tx.conexao(), s.id, "ATUALIZACAO", detalhe_guardar(antes, cfg));
        tx.confirmar();
    }
    // Registered once confirmar has returned: if the audit row cannot be written, the exception
    // leaves before this point and the settings file keeps its old content.
    apos_confirmar([escrita](json&) {
        try {
            escrita->concluir();
        } catch (const std::system_error& err) {
            throw Erro::msg("Não foi possível gravar a configuração: " + texto_erro_sistema(err.code()));
        }
    });
    return nullptr;
}

json atualizacao_verificar(Estado& e) {
    sessao_atual(e);
    ConfigAtualizacao cfg = ler_config_atualizacao(e.pasta_dados);
    // The closure owns copies of the Internet settings and the origin, so it does not depend on
    // this frame while it runs on the other thread.
    auto [manifesto, base] = execucao()
                                 .em_bloqueio([internet = internet_config_actual(e), fonte = cfg.fonte] {
                                     return obter_manifesto(internet, fonte);
                                 })
                                 .get();
    // Set after the manifest has been obtained, so a failed fetch leaves the former date in the
    // file.
    cfg.ultima_verificacao = agora_iso();
    try {
        gravar_config_atualizacao(e.pasta_dados, cfg);
    } catch (const Erro&) {
        // The check itself succeeded; only its date is not kept.
    }
    auto it = manifesto.pacotes.find(kPlataforma);
    // "disponivel" depends on the version alone: a newer version without a package for this
    // platform gives true together with a null "pacote".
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
    // cfg and pasta are captured by reference, which holds because get() keeps this frame alive
    // until the task is done. Removing the wait would leave them dangling.
    auto [instalador, versao] = execucao()
                                    .em_bloqueio([internet = internet_config_actual(e), &cfg, &pasta] {
                                        return descarregar_pacote(internet, cfg, pasta);
                                    })
                                    .get();
    // "copia" starts as null so that the early return for a client station has the same three
    // keys.
    json r{{"ficheiro", instalador.string()}, {"versao", versao}, {"copia", nullptr}};
    if (e_posto_cliente(config_rede_actual(e))) return r;
    const auto copias = e.pasta_dados / kPastaCopias;
    std::error_code ec;
    std::filesystem::create_directories(copias, ec);
    // Version 2.4.0 gives vormali-antes-de-2.4.0.db. The version can go into a file name because
    // ler_manifesto refuses one unfit for it.
    const auto copia = copias / ("vormali-antes-de-" + versao + ".db");
    copiar_base(*e.pool, copia);
    r["copia"] = copia.string();
    return r;
}

json atualizacao_instalar(Estado& e, const InstalarIn& in) {
    exigir_permissao(e, kPermissao);
    // The settings are read again here, so the keys of this moment count: a package signed just by
    // a station key that was removed since the download is refused.
    abrir_instalador(instalador_verificado(e.pasta_dados / kPastaAtualizacoes, in.ficheiro,
                                           ler_config_atualizacao(e.pasta_dados)));
    return nullptr;
}

}  // namespace vormali
