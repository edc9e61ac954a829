// Browser access from the Internet: settings, the "web." methods and the maker's web service requests.
#include "services/web/acesso.hpp"

#include <vector>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/escrita.hpp"
#include "core/execucao.hpp"
#include "core/ganchos.hpp"
#include "core/ligacao.hpp"
#include "core/papel_rede.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "core/servico_web.hpp"
#include "core/texto.hpp"
#include "rede/tunel.hpp"
#include "services/rede/metodos.hpp"

namespace vormali {

namespace {

constexpr const char* kPermissao = "sistema.configuracoes";
constexpr const char* kToken = "web.token";
constexpr const char* kNome = "web.nome";
constexpr const char* kEndereco = "web.endereco";
constexpr const char* kProprio = "web.proprio";
// What Base64 makes of any text that begins with an opening brace, a quotation mark and a letter: the start
// of every tunnel token.
constexpr std::string_view kInicioToken = "eyJ";

bool proprio(Estado& e) {
    return config_ler(*e.pool, kProprio) == std::optional<std::string>("1");
}

void auditar(Estado& e, int64_t utilizador, const std::string& detalhe) {
    auto tx = iniciar_transacao(*e.pool);
    registar_auditoria_simples(tx.conexao(), utilizador, "ACESSO_WEB", detalhe);
    tx.confirmar();
}

// The maker's web service, on the blocking pool, through this installation's proxy.
json pedir_servico(Estado& e, std::string_view caminho, json corpo) {
    return execucao()
        .em_bloqueio([internet = internet_config_actual(e), caminho = std::string(caminho),
                      corpo = std::move(corpo)] { return servico_web_post(internet, caminho, corpo); })
        .get();
}

// What identifies this installation's address to the service.
json corpo_identificacao(Estado& e) {
    auto nome = config_ler(*e.pool, kNome);
    return json{{"nome", nome ? json(*nome) : json(nullptr)}};
}

json estado_web(Estado& e, bool verificar) {
    json servidor = nullptr;
    try {
        verificar_acesso_internet(e);
    } catch (const Erro& x) {
        servidor = x.texto();
    }
    auto nome = config_ler(*e.pool, kNome);
    auto endereco = config_ler(*e.pool, kEndereco);
    bool activo = false;
    try {
        auto token = ler_segredo(*e.pool, kToken);
        activo = token && !token->empty();
    } catch (const Erro&) {
        // An unreadable token counts as none.
    }
    const bool e_proprio = proprio(e);
    const Config c = config_rede_actual(e);
    const uint16_t porta_tunel = porta_tunel_rede(c.porta);
    json r = {{"servidor", std::move(servidor)},
              {"nome", nome ? json(*nome) : json(nullptr)},
              {"endereco", endereco ? json(*endereco) : json(nullptr)},
              {"activo", activo},
              {"proprio", e_proprio},
              {"porta", c.porta},
              {"porta_tunel", porta_tunel ? json(porta_tunel) : json(nullptr)},
              {"tunel", estado_tunel(e)},
              {"cloudflared", kVersaoCloudflared}};
    if (verificar) {
        try {
            r["remoto"] = pedir_servico(e, "/v1/web/estado", corpo_identificacao(e));
        } catch (const Erro& x) {
            r["remoto"] = json{{"erro", x.texto()}};
        }
    }
    return r;
}

bool letra_ascii(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool digito(char c) {
    return c >= '0' && c <= '9';
}

// The non-empty pieces of the text between runs of white space (any Unicode white space: a character that
// trimming removes).
std::vector<std::string> pecas(std::string_view texto) {
    std::vector<std::string> r;
    std::string atual;
    size_t i = 0;
    while (i < texto.size()) {
        size_t fim = i + 1;
        while (fim < texto.size() && (static_cast<unsigned char>(texto[fim]) & 0xc0) == 0x80)
            ++fim;
        const std::string_view caracter = texto.substr(i, fim - i);
        if (aparar(caracter).empty()) {
            if (!atual.empty()) r.push_back(std::move(atual));
            atual.clear();
        } else {
            atual.append(caracter);
        }
        i = fim;
    }
    if (!atual.empty()) r.push_back(std::move(atual));
    return r;
}

bool texto_nao_vazio(const json& o, const char* membro) {
    auto it = o.find(membro);
    return it != o.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

std::string texto_de(const json& o, const char* membro) {
    return o.at(membro).get<std::string>();
}

}  // namespace

uint16_t verificar_acesso_internet(Estado& e) {
    const Config c = config_rede_actual(e);
    if (c.modo != "servidor") throw erro_msg(kSemServidorWeb);
    if (!c.web) throw erro_msg(kSemBrowserWeb);
    // A weak key is no protection once the station answers the whole Internet.
    if (numero_caracteres(aparar(c.chave)) < kChaveRedeMinima) throw erro_msg(kChaveFracaWeb);
    return c.porta;
}

std::optional<std::string> dominio_proprio(std::string_view endereco) {
    std::string s = minusculas_unicode(aparar(endereco));
    if (s.rfind("https://", 0) == 0)
        s.erase(0, 8);
    else if (s.rfind("http://", 0) == 0)
        s.erase(0, 7);
    s = s.substr(0, s.find_first_of("/?#"));
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    if (s.size() > 253) return std::nullopt;
    std::vector<std::string_view> rotulos;
    std::string_view resto = s;
    for (;;) {
        auto p = resto.find('.');
        rotulos.push_back(resto.substr(0, p));
        if (p == std::string_view::npos) break;
        resto.remove_prefix(p + 1);
    }
    if (rotulos.size() < 2) return std::nullopt;
    for (std::string_view r : rotulos) {
        if (r.empty() || r.size() > 63 || r.front() == '-' || r.back() == '-') return std::nullopt;
        for (char c : r)
            if (!letra_ascii(c) && !digito(c) && c != '-') return std::nullopt;
    }
    for (char c : rotulos.back())
        if (!letra_ascii(c)) return std::nullopt;
    return s;
}

std::optional<std::string> token_tunel(std::string_view texto) {
    const std::vector<std::string> lista = pecas(texto);
    for (auto it = lista.rbegin(); it != lista.rend(); ++it) {
        std::string_view p = *it;
        auto aspa = [](char c) { return c == '"' || c == '\'' || c == '`'; };
        while (!p.empty() && aspa(p.front()))
            p.remove_prefix(1);
        while (!p.empty() && aspa(p.back()))
            p.remove_suffix(1);
        if (p.size() < 3 || p.substr(0, 3) != kInicioToken) continue;
        std::string_view dados = p;
        while (!dados.empty() && dados.back() == '=')
            dados.remove_suffix(1);
        auto bytes = base64_sem_enchimento(dados, '+', '/', false);
        if (!bytes) bytes = base64_sem_enchimento(dados, '-', '_', false);
        if (!bytes) continue;
        json o = json::parse(como_texto(*bytes), nullptr, false);
        if (!o.is_object() || !texto_nao_vazio(o, "a") || !texto_nao_vazio(o, "t") ||
            !texto_nao_vazio(o, "s"))
            continue;
        return std::string(p);
    }
    return std::nullopt;
}

namespace {

// The tunnel client installed before anything is stored: an access that cannot run is refused, not shown as
// on.
void preparar_tunel(Estado& e) {
    auto falha = execucao().em_bloqueio([&e] { return ganchos(e).preparar_tunel(e); }).get();
    if (falha) throw erro_msg("O acesso pela Internet não foi ligado: " + *falha);
}

// The tunnel started with the token once the call's change is committed, and the reply built after it. A
// tunnel that cannot start leaves the access kept, and the reply says so.
void iniciar_tunel_depois(Estado& e, const std::string& token) {
    apos_confirmar([&e, token](json& resposta) {
        std::optional<std::string> aviso;
        try {
            ganchos(e).iniciar_tunel(e, token);
        } catch (...) {
            aviso = "O acesso pela Internet foi guardado, mas o túnel não arrancou: " +
                    erro_de_excecao(std::current_exception()).texto();
        }
        resposta = estado_web(e, false);
        if (aviso) juntar_aviso(resposta, *aviso);
    });
}

}  // namespace

json web_estado(Estado& e, const EstadoWebIn& in) {
    exigir_permissao(e, kPermissao);
    return estado_web(e, in.verificar.value_or(false));
}

json web_activar(Estado& e, const ActivarIn& in) {
    const Sessao s = exigir_permissao(e, kPermissao);
    const uint16_t porta = verificar_acesso_internet(e);
    if (proprio(e))
        throw erro_msg(
            "Esta empresa usa o seu próprio domínio. Desligue-o primeiro para usar um endereço do Vormali.");
    const uint16_t porta_tunel = porta_tunel_rede(porta);
    if (porta_tunel == 0)
        throw erro_msg(
            "A porta do servidor tem de ser no máximo 65533 para o acesso pela Internet: mude-a em "
            "Configurações → Rede.");

    preparar_tunel(e);
    // The tunnel carries the Internet to the station server's tunnel entrance, never to its open port.
    const json resposta = pedir_servico(
        e, "/v1/web/activar", json{{"nome", minusculas_unicode(aparar(in.nome))}, {"porta", porta_tunel}});
    if (!resposta.is_object() || !resposta.contains("nome") || !resposta["nome"].is_string() ||
        !resposta.contains("endereco") || !resposta["endereco"].is_string() || !resposta.contains("token") ||
        !resposta["token"].is_string())
        throw erro_msg("O serviço Vormali deu uma resposta incompleta. Tente novamente.");
    const std::string token = texto_de(resposta, "token");
    const std::string endereco = texto_de(resposta, "endereco");

    // The address and its token, with the audit row, in the call's one transaction; the tunnel starts once
    // they are committed, and the reply shows it started.
    guardar_segredo(*e.pool, kToken, token);
    config_guardar(*e.pool, kNome, texto_de(resposta, "nome"));
    config_guardar(*e.pool, kEndereco, endereco);
    auditar(e, s.id, "Acesso pela Internet activado: " + endereco);
    iniciar_tunel_depois(e, token);
    return nullptr;
}

json web_activar_proprio(Estado& e, const ProprioIn& in) {
    const Sessao s = exigir_permissao(e, kPermissao);
    verificar_acesso_internet(e);
    auto host = dominio_proprio(in.endereco);
    if (!host) throw erro_msg("Escreva o endereço completo, por exemplo vendas.minhaloja.ao.");
    auto token = token_tunel(in.token);
    if (!token)
        throw erro_msg(
            "O token do túnel não é válido. No painel da Cloudflare (Zero Trust → Networks → Tunnels), copie "
            "o "
            "comando de instalação ou só o token (começa por «" +
            std::string(kInicioToken) + "»).");
    if (!proprio(e)) {
        bool activo = false;
        try {
            auto guardado = ler_segredo(*e.pool, kToken);
            activo = guardado && !guardado->empty();
        } catch (const Erro&) {
        }
        if (activo) throw erro_msg("Esta empresa já tem um endereço do Vormali activo. Desligue-o primeiro.");
    }
    preparar_tunel(e);
    const std::string endereco = "https://" + *host;
    guardar_segredo(*e.pool, kToken, *token);
    config_guardar(*e.pool, kNome, *host);
    config_guardar(*e.pool, kEndereco, endereco);
    config_guardar(*e.pool, kProprio, "1");
    auditar(e, s.id, "Acesso pela Internet activado com o domínio da empresa: " + endereco);
    iniciar_tunel_depois(e, *token);
    return nullptr;
}

json web_desactivar(Estado& e) {
    const Sessao s = exigir_permissao(e, kPermissao);
    // Stopping is safe before anything is kept: the tunnel is off whatever follows.
    parar_tunel(e);
    const std::string endereco = config_ler(*e.pool, kEndereco).value_or("");
    const bool do_servico = !proprio(e);
    json identificacao = corpo_identificacao(e);  // read before its rows go
    for (const char* chave : {kToken, kNome, kEndereco, kProprio})
        config_apagar(*e.pool, chave);
    auditar(e, s.id, "Acesso pela Internet desligado: " + endereco);
    // The service is told once the access is off here (with an own domain it is not asked); its failure is a
    // warning in the reply.
    apos_confirmar([&e, do_servico, identificacao = std::move(identificacao)](json& resposta) {
        std::optional<std::string> aviso;
        if (do_servico) {
            try {
                pedir_servico(e, "/v1/web/desactivar", identificacao);
            } catch (const Erro& x) {
                aviso =
                    "O túnel foi desligado neste computador, mas o endereço não foi apagado no servidor (" +
                    x.texto() + "). Tente de novo com Internet.";
            }
        }
        resposta = estado_web(e, false);
        if (aviso) resposta["aviso"] = *aviso;
    });
    return nullptr;
}

}  // namespace vormali
