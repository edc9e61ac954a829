// The network settings methods.
#include "services/rede/metodos.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/erro.hpp"
#include "core/ganchos.hpp"
#include "core/papel_rede.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "rede/cliente.hpp"
#include "rede/protocolo.hpp"
#include "rede/rede_json.hpp"
#include "rede/registo_sessoes.hpp"
#include "services/configuracao/posto.hpp"

namespace vormali {

namespace {

constexpr const char* kPermissao = "sistema.configuracoes";

std::mutex g_mutex_estado;
const Estado* g_estado = nullptr;  // GUARDED_BY(g_mutex_estado)

// The station server's listeners for a port: the port and the tunnel's entrance two above it.
std::vector<uint16_t> escutas_rede(uint16_t porta) {
    std::vector<uint16_t> r{porta};
    if (uint16_t t = porta_tunel_rede(porta)) r.push_back(t);
    return r;
}

bool chave_curta(const Config& c) {
    return c.modo != "local" && numero_caracteres(c.chave) < kChaveRedeMinima;
}

json estado_rede(Estado& e, bool ver_chave) {
    const Config c = config_rede_actual(e);
    json ligados = json::array();
    for (const EstadoAparelho& a : registo_sessoes(e).aparelhos())
        ligados.push_back(json{{"posto_id", a.posto_id},
                               {"posto", a.posto},
                               {"utilizador", a.utilizador ? json(*a.utilizador) : json(nullptr)},
                               {"endereco", a.endereco},
                               {"ultimo", a.ultimo},
                               {"pedidos", a.pedidos}});
    const uint16_t servida = porta_servida(e);
    return json{{"modo", c.modo},
                {"porta", c.porta},
                {"servidor", c.servidor},
                {"chave", ver_chave ? c.chave : std::string()},
                {"chave_curta", chave_curta(c)},
                {"protocolo", kProtocoloRede},
                {"servidor_activo", servida ? json(servida) : json(nullptr)},
                {"enderecos", endereco_local()},
                {"web", c.web},
                {"web_disponivel", ganchos(e).web_disponivel()},
                {"posto", posto_json(posto_atual(e))},
                {"ligados", std::move(ligados)}};
}

}  // namespace

void guardar_estado_rede(Estado& e) {
    std::lock_guard l(g_mutex_estado);
    g_estado = &e;
}

bool estado_rede_guardado(const Estado& e) {
    std::lock_guard l(g_mutex_estado);
    return g_estado == &e;
}

json rede_guardar(Estado& e, const GuardarIn& in) {
    // Refused as the input reader refuses a value out of a field's range, before anything else.
    if (in.porta && *in.porta > 65535)
        throw Erro::json("invalid value: integer `" + std::to_string(*in.porta) + "`, expected u16");
    exigir_permissao(e, kPermissao);
    if (in.modo != "local" && in.modo != "servidor" && in.modo != "cliente")
        throw erro_msg("Modo de rede inválido.");
    const Config antigo = config_rede_actual(e);
    Config novo;
    novo.modo = in.modo;
    novo.porta = in.porta && *in.porta != 0 ? static_cast<uint16_t>(*in.porta) : kPortaRede;
    novo.servidor = aparar(in.servidor.value_or(""));
    novo.chave = aparar(in.chave.value_or(""));
    novo.sal = antigo.sal;
    novo.web = in.web.value_or(antigo.web);

    if (novo.modo != "local") {
        const size_t n = numero_caracteres(novo.chave);
        if (n < kChaveRedeMinima && !(novo.chave == antigo.chave && n >= kChaveRedeMinimaAntiga))
            throw erro_msg("A chave de rede tem de ter pelo menos " + std::to_string(kChaveRedeMinima) +
                           " caracteres e ser igual em todos os postos. Use «Gerar chave».");
    }
    if (novo.modo == "servidor") {
        // The station server and the integration API each have a tunnel entrance two above their port; no
        // listener of one may take a port of the other.
        const std::vector<uint16_t> da_api = ganchos(e).portas_api(e);
        for (uint16_t p : escutas_rede(novo.porta))
            if (std::find(da_api.begin(), da_api.end(), p) != da_api.end())
                throw erro_msg("A porta " + std::to_string(novo.porta) +
                               " é a da API. Escolha outra para os postos em rede (ex.: " +
                               std::to_string(kPortaRede) + ").");
    }
    if (novo.modo == "cliente") {
        if (novo.servidor.empty()) throw erro_msg("Indique o endereço do servidor (ex.: 192.168.1.10).");
        // The test speaks with its own copy of the new settings: calls of other threads meanwhile keep the
        // saved ones, and send no key that is not yet saved.
        testar_ligacao_servidor(e, novo, posto_atual(e));
    }
    // With no server running yet, the server is opened on the new settings before they are saved, as a
    // client's are tested: a port it cannot open (another program holds it) leaves the saved settings, and
    // this station's role, as they were. A server already running keeps its port until the next start, which
    // the new settings, saved, then give it.
    const bool abrir_antes = novo.modo == "servidor" && estado_rede_guardado(e) && porta_servida(e) == 0;
    if (abrir_antes) {
        definir_config_rede(e, novo);
        try {
            ganchos(e).abrir_servidor_rede(e);
        } catch (...) {
            definir_config_rede(e, antigo);
            throw;
        }
        novo.sal = config_rede_actual(e).sal;  // the one the server made when there was none
    }
    guardar_rede_json(e.pasta_dados, novo);
    definir_config_rede(e, novo);

    json aviso = nullptr;
    if (novo.modo == "servidor") {
        if (!estado_rede_guardado(e))
            aviso = "Feche e reabra a aplicação para abrir o servidor.";
        else if (!abrir_antes)
            ganchos(e).abrir_servidor_rede(e);
    } else if (porta_servida(e) != 0) {
        aviso = "O servidor continua aberto até fechar e reabrir a aplicação.";
    }
    if (e_posto_cliente(novo)) {
        try {
            posto_obter_local(e);
        } catch (const Erro&) {
            // The settings are saved; the station is refreshed again at the next start.
        }
    }
    return json{{"aviso", std::move(aviso)}, {"estado", estado_rede(e, true)}};
}

json rede_testar(Estado& e) {
    sessao_atual(e);
    const Config c = config_rede_actual(e);
    if (!e_posto_cliente(c)) throw erro_msg("Esta máquina não está configurada como posto cliente.");
    const json r = testar_ligacao_servidor(e, c, posto_atual(e));
    json empresa = nullptr;
    if (r.is_object())
        if (auto it = r.find("empresa"); it != r.end()) empresa = *it;
    return json{{"ok", true}, {"empresa", std::move(empresa)}};
}

json rede_estado(Estado& e) {
    const Sessao s = sessao_atual(e);
    return estado_rede(e, tem_permissao(s.permissoes, kPermissao));
}

}  // namespace vormali
