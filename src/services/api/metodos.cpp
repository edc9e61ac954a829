// The methods of the API screen.
#include "services/api/metodos.hpp"

#include <algorithm>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/papel_rede.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "rede/rede_json.hpp"
#include "services/api/chaves.hpp"
#include "services/api/config.hpp"
#include "services/api/controlo.hpp"
#include "services/api/registo.hpp"

namespace vormali {

namespace {

constexpr std::string_view kPermissaoApi = "sistema.api";

// The station network's listeners of this computer: the served (or, on a server station, configured) port
// and its tunnel's entrance two above it.
bool colide_com_postos(Estado& e, uint16_t porta) {
    std::vector<uint16_t> ocupadas;
    auto juntar = [&](uint16_t p) {
        if (p == 0) return;
        ocupadas.push_back(p);
        if (p <= 65533) ocupadas.push_back(static_cast<uint16_t>(p + 2));
    };
    juntar(porta_servida(e));
    const Config rede = config_rede_actual(e);
    if (rede.modo == "servidor") juntar(rede.porta == 0 ? kPortaRede : rede.porta);
    std::vector<uint16_t> da_api = {porta};
    if (porta <= 65533) da_api.push_back(static_cast<uint16_t>(porta + 2));  // the tunnel's entrance
    for (uint16_t a : da_api)
        if (std::find(ocupadas.begin(), ocupadas.end(), a) != ocupadas.end()) return true;
    return false;
}

bool hexadecimal(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

std::vector<uint16_t> portas_da_api(Estado& e) {
    std::vector<uint16_t> portas;
    auto juntar = [&](uint16_t p) {
        portas.push_back(p);
        if (auto t = porta_tunel_api(p)) portas.push_back(*t);
    };
    if (auto a = porta_api_servida(e)) juntar(*a);
    try {
        if (const ConfigApi c = api_config(*e.pool); c.ativo) juntar(c.porta);
    } catch (const Erro&) {
        // Unreadable settings start no API.
    }
    return portas;
}

json api_estado(Estado& e) {
    exigir_permissao(e, kPermissaoApi);
    esvaziar_registo_api(e);  // the keys' use by the requests answered a moment ago is in their rows
    const ConfigApi c = api_config(*e.pool);
    auto con = e.pool->obter();
    json chaves = con->linhas(
        "SELECT c.id, c.nome, c.prefixo, c.utilizador_id, u.nome AS utilizador, u.perfil AS perfil, "
        "u.permissoes AS u_permissoes, u.ativo AS utilizador_ativo, c.posto_id, ps.descricao AS posto, "
        "c.permissoes, c.ips, c.limite_minuto, c.expira_em, c.ativa, c.revogada_em, c.criado_em, "
        "uc.nome AS criado_por, c.ultimo_uso, c.ultimo_ip, c.pedidos, "
        "(SELECT COUNT(*) FROM documentos d WHERE d.api_chave_id = c.id) AS documentos "
        "FROM api_chaves c JOIN utilizadores u ON u.id = c.utilizador_id "
        "LEFT JOIN postos ps ON ps.id = c.posto_id LEFT JOIN utilizadores uc ON uc.id = c.criado_por "
        "ORDER BY c.revogada_em IS NOT NULL, c.id DESC");
    auto texto = [](const json& v) -> std::optional<std::string> {
        return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
    };
    for (json& k : chaves) {
        const auto do_utilizador =
            carregar_permissoes(*e.pool, texto(k["perfil"]).value_or(""), texto(k["u_permissoes"])).second;
        const auto da_chave = ler_permissoes_guardadas(texto(k["permissoes"]));
        json sem_efeito = json::array();
        for (const auto& codigo : da_chave)
            if (codigo.rfind("api.", 0) != 0 && !tem_permissao(do_utilizador, codigo))
                sem_efeito.push_back(codigo);
        k["sem_efeito"] = sem_efeito;
        k["permissoes"] = da_chave;
        k["estado"] =
            estado_chave(!k["revogada_em"].is_null(),
                         k["ativa"].is_number() && k["ativa"].get<int64_t>() != 0, texto(k["expira_em"]));
        k.erase("u_permissoes");
    }
    json utilizadores = con->linhas(
        "SELECT id, nome, login, perfil, permissoes FROM utilizadores WHERE ativo = 1 ORDER BY nome");
    for (json& u : utilizadores)
        u["permissoes"] =
            carregar_permissoes(*e.pool, texto(u["perfil"]).value_or(""), texto(u["permissoes"])).second;
    json permissoes = json::array();
    for (const PermissaoChave& p : permissoes_chave())
        permissoes.push_back({{"id", p.codigo}, {"descricao", p.rotulo}, {"grupo", p.grupo}});
    const auto a_servir = porta_api_servida(e);
    const auto erro = erro_servidor_api(e);
    return json{
        {"ativo", c.ativo},
        {"porta", c.porta},
        {"rede", c.rede},
        {"cf_equipa", c.cf_equipa},
        {"cf_aud", c.cf_aud},
        {"a_servir", a_servir ? json(*a_servir) : json(nullptr)},
        {"erro", erro ? json(*erro) : json(nullptr)},
        {"enderecos", c.rede ? json(endereco_local()) : json::array()},
        {"modo_rede", config_rede_actual(e).modo},
        {"permissoes", permissoes},
        {"chaves", chaves},
        {"utilizadores", utilizadores},
        {"postos", con->linhas("SELECT id, descricao, armazem_id, serie_prefixo FROM postos ORDER BY id")}};
}

json api_guardar(Estado& e, const GuardarApiIn& in) {
    if (in.porta && (*in.porta < 0 || *in.porta > 65535))
        throw Erro::json("invalid value: integer `" + std::to_string(*in.porta) + "`, expected u16");
    const Sessao s = exigir_permissao(e, kPermissaoApi);
    const uint16_t porta = static_cast<uint16_t>(in.porta.value_or(kPortaApi));
    if (porta < 1024) throw erro_msg("Escolha uma porta entre 1024 e 65535.");
    if (colide_com_postos(e, porta))
        throw erro_msg("A porta " + std::to_string(porta) +
                       " é a dos postos em rede. Escolha outra para a API (ex.: 7800).");
    if (e_posto_cliente(config_rede_actual(e)))
        throw erro_msg(
            "Esta máquina é um posto em rede: a API liga-se no servidor, onde está a base de dados.");
    const bool rede = in.rede.value_or(true);

    std::string equipa = aparar(in.cf_equipa.value_or(""));
    while (equipa.rfind("https://", 0) == 0)
        equipa.erase(0, 8);
    while (!equipa.empty() && equipa.back() == '/')
        equipa.pop_back();
    equipa = minusculas_ascii(equipa);
    const std::string aud = aparar(in.cf_aud.value_or(""));
    if (equipa.empty() != aud.empty())
        throw erro_msg(
            "Para o Cloudflare Access indique o domínio da equipa e o AUD da aplicação (ou deixe os dois "
            "vazios).");
    const std::string sufixo(kSufixoEquipaAccess);
    if (!equipa.empty() && (equipa.size() < sufixo.size() ||
                            equipa.compare(equipa.size() - sufixo.size(), sufixo.size(), sufixo) != 0 ||
                            equipa.find('/') != std::string::npos || equipa.find(' ') != std::string::npos))
        throw erro_msg("O domínio da equipa do Cloudflare Access acaba em «" + sufixo + "» (ex.: empresa" +
                       sufixo + ").");
    if (!aud.empty() && (aud.size() < 32 || !hexadecimal(aud)))
        throw erro_msg(
            "O AUD da aplicação do Cloudflare Access é um código hexadecimal longo (Application Audience "
            "Tag).");

    if (in.ativo) {
        try {
            arrancar_api(e, porta, rede);
        } catch (const Erro& erro) {
            definir_erro_servidor_api(e, erro_texto(erro));
            throw;
        }
    } else {
        parar_api(e);
        definir_erro_servidor_api(e, std::nullopt);
    }

    auto tx = iniciar_transacao(*e.pool);
    config_guardar(tx.conexao(), "api.ativo", in.ativo ? "1" : "0");
    config_guardar(tx.conexao(), "api.porta", std::to_string(porta));
    config_guardar(tx.conexao(), "api.rede", rede ? "1" : "0");
    config_guardar(tx.conexao(), "api.cf_equipa", equipa);
    config_guardar(tx.conexao(), "api.cf_aud", aud);
    registar_auditoria_simples(tx.conexao(), s.id, "API",
                               in.ativo ? "API ligada na porta " + std::to_string(porta) + " (" +
                                              (rede ? "rede" : "só esta máquina") + ")"
                                        : std::string("API desligada"));
    tx.confirmar();
    return api_estado(e);
}

json api_pedidos(Estado& e, const PedidosApiIn& in) {
    exigir_permissao(e, kPermissaoApi);
    esvaziar_registo_api(e);  // the requests answered a moment ago are in the list
    const int64_t limite = in.limite ? std::clamp<int64_t>(*in.limite, 1, 2000) : 200;
    return e.pool->linhas(
        "SELECT p.id, p.data_hora, p.chave_id, c.nome AS chave, c.prefixo, p.ip, p.metodo, p.caminho, "
        "p.estado, "
        "p.duracao_ms, p.erro, p.vezes FROM api_pedidos p LEFT JOIN api_chaves c ON c.id = p.chave_id "
        "WHERE (?1 IS NULL OR p.chave_id = ?1) AND (?2 = 0 OR p.estado >= 400) ORDER BY p.id DESC LIMIT ?3",
        in.chave_id, static_cast<int64_t>(in.erros ? 1 : 0), limite);
}

}  // namespace vormali
