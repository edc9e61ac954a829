// The methods of the API screen.
#include "services/api/metodos.hpp"

#include <algorithm>
#include <map>
#include <set>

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

// Answers the API screen: api_estado gathers settings, keys, users and server state into one
// reply, api_guardar checks, applies and stores the settings, and api_pedidos lists the request
// log. The log lives in two places, the table and the rows still waiting in memory, so both
// readers copy the memory first, read the table next and match the two by row id. api_guardar ends
// with api_estado's reply, so the screen shows the state after the change. portas_da_api serves
// the opposite port check, made by the station network.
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
    // The served and the configured port can differ, so both count; a configured 0 stands for
    // kPortaRede. Duplicates do no harm, as the list is only searched.
    if (rede.modo == "servidor") juntar(rede.porta == 0 ? kPortaRede : rede.porta);
    std::vector<uint16_t> da_api = {porta};
    if (porta <= 65533) da_api.push_back(static_cast<uint16_t>(porta + 2));  // the tunnel's entrance
    // Either port of one side may hit either port of the other: an API on 7800 also takes 7802,
    // and stations on 7798 also take 7800, so these two collide.
    for (uint16_t a : da_api)
        if (std::find(ocupadas.begin(), ocupadas.end(), a) != ocupadas.end()) return true;
    return false;
}

// Adds to the keys' use (`pedidos`, `ultimo_uso`, `ultimo_ip`) the accepted requests whose rows wait in
// memory and are not in the table as `leitura` sees it (the same read as the keys' rows).
void juntar_uso_por_escrever(Conexao& leitura, const RegistoApiPorEscrever& por_escrever, json& chaves) {
    // The ids travel as one JSON text, unpacked by json_each, so the statement has a single
    // parameter however many rows wait.
    json ids = json::array();
    for (const PedidoApiPorEscrever& p : por_escrever.linhas)
        if (p.r.chave_aceite && p.r.chave_id) ids.push_back(p.id);
    if (ids.empty()) return;
    std::set<int64_t> escritas;
    for (const json& l : leitura.linhas(
             "SELECT id FROM api_pedidos WHERE id IN (SELECT value FROM json_each(?))", ids.dump()))
        escritas.insert(l["id"].get<int64_t>());
    std::map<int64_t, UsoChaveApi> usos;
    // A row already in the table is taken as counted in its key's columns. This holds only while a
    // row and its key's count are written in the same transaction.
    for (const PedidoApiPorEscrever& p : por_escrever.linhas)
        if (!escritas.contains(p.id)) contar_uso_chave(usos, p);
    for (json& k : chaves) {
        auto it = usos.find(k["id"].get<int64_t>());
        if (it == usos.end()) continue;
        // A stored 120 with 3 unwritten requests shows 123; a null count starts from 0. The time
        // and address of the waiting requests replace the stored ones.
        k["pedidos"] =
            (k["pedidos"].is_number_integer() ? k["pedidos"].get<int64_t>() : 0) + it->second.pedidos;
        k["ultimo_uso"] = it->second.data_hora;
        k["ultimo_ip"] = it->second.ip;
    }
}

bool hexadecimal(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

// Lists the port being served and the port configured for an API that is switched on, each with
// its tunnel's entrance. When both are the same the ports appear twice, so callers should test for
// membership and not count them.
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

// Builds the reply in stages: settings, waiting log rows, the keys in one read, the fields derived
// for each key, then users, permission labels and the live server. The later queries are separate
// reads, so the user list can be newer than the keys.
json api_estado(Estado& e) {
    exigir_permissao(e, kPermissaoApi);
    const ConfigApi c = api_config(*e.pool);
    // The use by the requests answered a moment ago: what waits in memory is taken before the table is read,
    // so that a row written in between is found there and not counted twice.
    const RegistoApiPorEscrever por_escrever = registo_api_por_escrever(e);
    json chaves;
    {
        // One read for the keys and the rows already written, held no longer: the loop below borrows again.
        auto leitura = iniciar_leitura(*e.pool);
        // The inner join ties each key to its user, while the left joins keep keys without a
        // station or a known creator. Revoked keys sort last, because IS NOT NULL gives 1 for
        // them, and within each group the newest comes first.
        chaves = leitura->linhas(
            "SELECT c.id, c.nome, c.prefixo, c.utilizador_id, u.nome AS utilizador, u.perfil AS perfil, "
            "u.permissoes AS u_permissoes, u.ativo AS utilizador_ativo, c.posto_id, ps.descricao AS posto, "
            "c.permissoes, c.ips, c.limite_minuto, c.expira_em, c.ativa, c.revogada_em, c.criado_em, "
            "uc.nome AS criado_por, c.ultimo_uso, c.ultimo_ip, c.pedidos, "
            "(SELECT COUNT(*) FROM documentos d WHERE d.api_chave_id = c.id) AS documentos "
            "FROM api_chaves c JOIN utilizadores u ON u.id = c.utilizador_id "
            "LEFT JOIN postos ps ON ps.id = c.posto_id LEFT JOIN utilizadores uc ON uc.id = c.criado_por "
            "ORDER BY c.revogada_em IS NOT NULL, c.id DESC");
        juntar_uso_por_escrever(leitura.conexao(), por_escrever, chaves);
    }
    // Turns null, or any value that is not text, into none.
    auto texto = [](const json& v) -> std::optional<std::string> {
        return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
    };
    for (json& k : chaves) {
        const auto do_utilizador =
            carregar_permissoes(*e.pool, texto(k["perfil"]).value_or(""), texto(k["u_permissoes"])).second;
        const auto da_chave = ler_permissoes_guardadas(texto(k["permissoes"]));
        // The codes the key carries but cannot use because its user does not hold them. Codes
        // beginning "api." are left out, as they do not depend on the user; this must stay in step
        // with permissoes_efectivas. A key with one "api." code and two user codes, of which the
        // user holds one, lists one code here.
        json sem_efeito = json::array();
        for (const auto& codigo : da_chave)
            if (codigo.rfind("api.", 0) != 0 && !tem_permissao(do_utilizador, codigo))
                sem_efeito.push_back(codigo);
        k["sem_efeito"] = sem_efeito;
        // Replaces the stored text with the list read from it, so it has to come after that
        // reading.
        k["permissoes"] = da_chave;
        k["estado"] =
            estado_chave(!k["revogada_em"].is_null(),
                         k["ativa"].is_number() && k["ativa"].get<int64_t>() != 0, texto(k["expira_em"]));
        k.erase("u_permissoes");
    }
    auto con = e.pool->obter();
    json utilizadores = con->linhas(
        "SELECT id, nome, login, perfil, permissoes FROM utilizadores WHERE ativo = 1 ORDER BY nome COLLATE "
        "PT");
    for (json& u : utilizadores)
        u["permissoes"] =
            carregar_permissoes(*e.pool, texto(u["perfil"]).value_or(""), texto(u["permissoes"])).second;
    json permissoes = json::array();
    for (const PermissaoChave& p : permissoes_chave())
        permissoes.push_back({{"id", p.codigo}, {"descricao", p.rotulo}, {"grupo", p.grupo}});
    // The port really served, which can differ from the stored settings: after a failed start it
    // may be null while "ativo" is still true.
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

// Works in a fixed order: check everything, start or stop the server, then store. A refused value
// therefore touches neither the server nor the table.
json api_guardar(Estado& e, const GuardarApiIn& in) {
    // Must come before the cast to 16 bits below, which would turn 73336 into 7800 and accept it.
    if (in.porta && (*in.porta < 0 || *in.porta > 65535))
        throw Erro::json("invalid value: integer `" + std::to_string(*in.porta) + "`, expected u16");
    const Sessao s = exigir_permissao(e, kPermissaoApi);
    const uint16_t porta = static_cast<uint16_t>(in.porta.value_or(kPortaApi));
    // Values from 0 to 1023 pass the first range check and are refused here; a missing port has
    // already become kPortaApi.
    if (porta < 1024) throw erro_msg("Escolha uma porta entre 1024 e 65535.");
    if (colide_com_postos(e, porta))
        throw erro_msg("A porta " + std::to_string(porta) +
                       " é a dos postos em rede. Escolha outra para a API (ex.: 7800).");
    if (e_posto_cliente(config_rede_actual(e)))
        throw erro_msg(
            "Esta máquina é um posto em rede: a API liga-se no servidor, onde está a base de dados.");
    const bool rede = in.rede.value_or(true);

    std::string equipa = aparar(in.cf_equipa.value_or(""));
    // Repeated prefixes and trailing slashes all go, so a "/" found further down can only belong
    // to a path or another scheme.
    while (equipa.rfind("https://", 0) == 0)
        equipa.erase(0, 8);
    while (!equipa.empty() && equipa.back() == '/')
        equipa.pop_back();
    equipa = minusculas_ascii(equipa);
    const std::string aud = aparar(in.cf_aud.value_or(""));
    // True when exactly one of the two is filled in.
    if (equipa.empty() != aud.empty())
        throw erro_msg(
            "Para o Cloudflare Access indique o domínio da equipa e o AUD da aplicação (ou deixe os dois "
            "vazios).");
    const std::string sufixo(kSufixoEquipaAccess);
    // The length is tested first because the subtraction in the comparison would wrap round for a
    // text shorter than the suffix.
    if (!equipa.empty() && (equipa.size() < sufixo.size() ||
                            equipa.compare(equipa.size() - sufixo.size(), sufixo.size(), sufixo) != 0 ||
                            equipa.find('/') != std::string::npos || equipa.find(' ') != std::string::npos))
        throw erro_msg("O domínio da equipa do Cloudflare Access acaba em «" + sufixo + "» (ex.: empresa" +
                       sufixo + ").");
    // The length test also keeps out the empty text, which hexadecimal accepts.
    if (!aud.empty() && (aud.size() < 32 || !hexadecimal(aud)))
        throw erro_msg(
            "O AUD da aplicação do Cloudflare Access é um código hexadecimal longo (Application Audience "
            "Tag).");

    // Started before anything is stored: when the start throws, the error text is kept for the
    // screen and the exception leaves before the transaction, so the table keeps its former
    // settings.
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

    // The five settings and the audit row are committed together or not at all. The commit must
    // precede api_estado, which reads through other connections and would still find the old
    // values.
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
    // Without a limit 200 rows are given; 0 becomes 1 and 5000 becomes 2000.
    const int64_t limite = in.limite ? std::clamp<int64_t>(*in.limite, 1, 2000) : 200;
    // The requests answered a moment ago: what waits in memory is taken before the table is read, so that a
    // row written in between is found there (the table's copy is kept, with the higher count).
    const RegistoApiPorEscrever por_escrever = registo_api_por_escrever(e);
    // A null ?1 turns the key filter off and a 0 in ?2 the error filter. The left join keeps
    // requests that carry no known key.
    json linhas = e.pool->linhas(
        "SELECT p.id, p.data_hora, p.chave_id, c.nome AS chave, c.prefixo, p.ip, p.metodo, p.caminho, "
        "p.estado, "
        "p.duracao_ms, p.erro, p.vezes FROM api_pedidos p LEFT JOIN api_chaves c ON c.id = p.chave_id "
        "WHERE (?1 IS NULL OR p.chave_id = ?1) AND (?2 = 0 OR p.estado >= 400) ORDER BY p.id DESC LIMIT ?3",
        in.chave_id, static_cast<int64_t>(in.erros ? 1 : 0), limite);
    std::set<int64_t> lidas;
    for (json& l : linhas) {
        const int64_t id = l["id"].get<int64_t>();
        lidas.insert(id);
        // A row can be in the table while its repeat count still grows in memory: 3 stored and 5
        // in memory shows 5. The higher value wins, so an older copy never lowers the count.
        if (auto it = por_escrever.vezes.find(id); it != por_escrever.vezes.end() &&
                                                   l["vezes"].is_number_integer() &&
                                                   it->second > l["vezes"].get<int64_t>())
            l["vezes"] = it->second;
    }
    std::vector<const PedidoApiPorEscrever*> novas;
    std::set<int64_t> chaves;
    for (const PedidoApiPorEscrever& p : por_escrever.linhas) {
        // Repeats the statement's two filters for the rows in memory; change them together. A row
        // without a key differs from any requested key and is skipped, just as NULL fails the
        // comparison in SQL.
        if (lidas.contains(p.id) || (in.chave_id && p.r.chave_id != in.chave_id) ||
            (in.erros && p.r.estado < 400))
            continue;
        novas.push_back(&p);
        if (p.r.chave_id) chaves.insert(*p.r.chave_id);
    }
    // Nothing to merge, and the statement has already ordered and limited the rows.
    if (novas.empty()) return linhas;
    // Names for all the waiting rows are fetched in one statement; a key not found there leaves
    // its name and prefix null.
    std::map<int64_t, json> nomes;
    if (!chaves.empty())
        for (json& k :
             e.pool->linhas("SELECT id, nome, prefixo FROM api_chaves WHERE id IN (SELECT value FROM "
                            "json_each(?))",
                            json(chaves).dump())) {
            const int64_t id = k["id"].get<int64_t>();
            nomes[id] = std::move(k);
        }
    for (const PedidoApiPorEscrever* p : novas) {
        const RegistoPedidoApi& r = p->r;
        const json* k = nullptr;
        if (r.chave_id)
            if (auto it = nomes.find(*r.chave_id); it != nomes.end()) k = &it->second;
        // A waiting row without an entry in the counts happened once.
        const auto vezes = por_escrever.vezes.find(p->id);
        linhas.push_back(json{{"id", p->id},
                              {"data_hora", p->data_hora},
                              {"chave_id", r.chave_id ? json(*r.chave_id) : json(nullptr)},
                              {"chave", k ? (*k)["nome"] : json(nullptr)},
                              {"prefixo", k ? (*k)["prefixo"] : json(nullptr)},
                              {"ip", r.ip.texto()},
                              {"metodo", r.metodo},
                              {"caminho", r.caminho},
                              {"estado", r.estado},
                              {"duracao_ms", r.duracao_ms},
                              {"erro", r.erro ? json(*r.erro) : json(nullptr)},
                              {"vezes", vezes != por_escrever.vezes.end() ? vezes->second : 1}});
    }
    // Ids from memory can fall between those of the table, so the merged list is sorted again,
    // newest first.
    std::sort(linhas.begin(), linhas.end(),
              [](const json& a, const json& b) { return a["id"].get<int64_t>() > b["id"].get<int64_t>(); });
    // With a limit of 200, 200 table rows and 3 waiting ones make 203, and the three lowest ids
    // go. This also drops a waiting row that was written meanwhile but lies below the statement's
    // limit.
    if (linhas.size() > static_cast<size_t>(limite)) linhas.erase(linhas.begin() + limite, linhas.end());
    return linhas;
}

}  // namespace vormali
