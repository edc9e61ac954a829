// The request pipeline.
#include "api/pipeline.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "api/access.hpp"
#include "api/despacho.hpp"
#include "api/openapi.hpp"
#include "api/rotas.hpp"
#include "core/cripto.hpp"
#include "core/db_geracao.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/api/chaves.hpp"
#include "services/api/config.hpp"
#include "services/api/registo.hpp"

namespace vormali {

namespace {

constexpr std::string_view kPrefixo = "/api/v1";
constexpr int64_t kJanelaFalhas = 600;
constexpr uint32_t kFalhasMaximas = 20;
constexpr size_t kEnderecosMaximos = 10000;

// Failed authentications by caller (chamador_de), with the callers also in the order their windows began: the
// windows that have ended leave from the oldest end, each entry looked at once as it goes (a scan of the
// whole table at every failure, once it held 10,000 callers, took API sales from 9 to 68 ms beside such a
// flood), and a table full of live windows makes room by dropping the one nearest its end among the callers
// not locked out (a flood of new callers does not free one that is).
struct FalhasApi {
    struct Janela {
        int64_t inicio = 0;  // seconds since 1970
        uint32_t n = 0;
    };
    using Ordem = std::set<std::pair<int64_t, EnderecoIp>>;  // window start, caller
    std::map<EnderecoIp, Janela> por_chamador;
    Ordem abaixo;         // the callers below the lock-out's count
    Ordem bloqueados;     // those at it
    uint64_t vistas = 0;  // entries looked at besides the caller's own, since the start

    Ordem& ordem(const Janela& j) { return j.n >= kFalhasMaximas ? bloqueados : abaixo; }

    std::map<EnderecoIp, Janela>::iterator abrir(const EnderecoIp& chamador, int64_t inicio) {
        abaixo.emplace(inicio, chamador);
        return por_chamador.emplace(chamador, Janela{inicio, 0}).first;
    }
    void contar(std::map<EnderecoIp, Janela>::iterator it) {
        if (++it->second.n == kFalhasMaximas) {
            abaixo.erase({it->second.inicio, it->first});
            bloqueados.emplace(it->second.inicio, it->first);
        }
    }
    void retirar(std::map<EnderecoIp, Janela>::iterator it) {
        ordem(it->second).erase({it->second.inicio, it->first});
        por_chamador.erase(it);
    }
    void retirar_primeira(Ordem& o) {
        ++vistas;
        retirar(por_chamador.find(o.begin()->second));
    }
    // The windows begun `kJanelaFalhas` or more before `agora_s`, oldest first.
    void podar(int64_t agora_s) {
        for (Ordem* o : {&abaixo, &bloqueados}) {
            while (!o->empty() && agora_s - o->begin()->first >= kJanelaFalhas)
                retirar_primeira(*o);
            if (!o->empty()) ++vistas;
        }
    }
    // Room for one more: the window nearest its end of a caller not locked out, or with none, of one that is.
    void abrir_lugar() { retirar_primeira(abaixo.empty() ? bloqueados : abaixo); }
};

// The API's in-memory counts, per state.
struct ContagensApi {
    std::mutex mutex_falhas;
    FalhasApi falhas;  // GUARDED_BY(mutex_falhas)
    std::mutex mutex_minutos;
    std::map<int64_t, std::pair<int64_t, int64_t>> minutos;  // GUARDED_BY(mutex_minutos): minute, count
};

constexpr size_t kLeiturasMaximas = 1024;  // entries of each kind kept

// What the pipeline reads from the database before the route (the settings, the key rows by prefix, the
// stations and the profiles' permissions), kept while no commit on the database file has come in between
// (GeracaoPool, another program's on the same file included): a key revoked, a setting saved or a user
// deactivated counts from the next request on, and
// every check still runs on the rows at each request. A request's own log row is such a commit, so under
// load the rows are read again at every batch of the log.
struct LeiturasApi {
    std::mutex m;
    std::weak_ptr<Pool> pool;             // GUARDED_BY(m): the pool `contador` counts
    std::optional<GeracaoPool> contador;  // GUARDED_BY(m)
    uint64_t base = 0;     // GUARDED_BY(m): added to the pool's count, so another pool's values come after
    uint64_t geracao = 0;  // GUARDED_BY(m)
    std::optional<ConfigApi> config;                                      // GUARDED_BY(m)
    std::unordered_map<std::string, std::shared_ptr<const json>> chaves;  // GUARDED_BY(m)
    std::unordered_map<int64_t, Posto> postos;                            // GUARDED_BY(m)
    std::map<std::pair<std::string, std::optional<std::string>>, std::pair<int, std::vector<std::string>>>
        permissoes;  // GUARDED_BY(m): (profile, the user's own list) -> level, effective list

    // Whether a value read at generation `g` may be kept: the kept ones are dropped when `g` is newer.
    // REQUIRES: m held.
    bool aceitar(uint64_t g) {
        if (g < geracao) return false;
        if (g > geracao) {
            geracao = g;
            config.reset();
            chaves.clear();
            postos.clear();
            permissoes.clear();
        }
        return true;
    }
};

// The generation of the state's pool now (read before a read: a commit after it makes the value not kept).
std::optional<uint64_t> geracao_actual(Estado& e, LeiturasApi& c) {
    std::lock_guard l(c.m);
    if (!c.contador || c.pool.lock() != e.pool) {
        // What was kept came from another pool: dropped, and the new pool's values come after its values.
        c.pool = e.pool;
        c.contador.emplace(*e.pool);
        c.base = c.geracao + 1;
        c.aceitar(c.base);
    }
    const auto v = c.contador->valor();
    if (!v) return std::nullopt;
    return c.base + *v;
}

// The kept value of `mapa` at `chave` for the pool's current generation, or `ler()` (kept for later).
template <class Mapa, class Chave, class Ler>
typename Mapa::mapped_type lido(Estado& e, Mapa LeiturasApi::*mapa, const Chave& chave, Ler ler) {
    auto& c = e.parte<LeiturasApi>();
    const auto g = geracao_actual(e, c);
    if (g) {
        std::lock_guard l(c.m);
        auto& m = c.*mapa;
        if (c.geracao == *g)
            if (auto it = m.find(chave); it != m.end()) return it->second;
    }
    auto valor = ler();
    if (g) {
        std::lock_guard l(c.m);
        auto& m = c.*mapa;
        if (c.aceitar(*g)) {
            if (m.size() >= kLeiturasMaximas) m.clear();
            m.insert_or_assign(chave, valor);
        }
    }
    return valor;
}

ConfigApi config_lida(Estado& e) {
    auto& c = e.parte<LeiturasApi>();
    const auto g = geracao_actual(e, c);
    if (g) {
        std::lock_guard l(c.m);
        if (c.geracao == *g && c.config) return *c.config;
    }
    ConfigApi valor = api_config(*e.pool);
    if (g) {
        std::lock_guard l(c.m);
        if (c.aceitar(*g)) c.config = valor;
    }
    return valor;
}

// The key row with its user, or null when no key has the prefix (not kept: only real keys take room).
std::shared_ptr<const json> linha_da_chave(Estado& e, const std::string& prefixo) {
    auto& c = e.parte<LeiturasApi>();
    const auto g = geracao_actual(e, c);
    if (g) {
        std::lock_guard l(c.m);
        if (c.geracao == *g)
            if (auto it = c.chaves.find(prefixo); it != c.chaves.end()) return it->second;
    }
    auto linha = e.pool->linha(
        "SELECT c.*, u.nome AS u_nome, u.login AS u_login, u.perfil AS u_perfil, u.permissoes AS "
        "u_permissoes,\n"
        "                u.limite_desconto AS u_limite, u.ativo AS u_ativo, u.armazem_id AS u_armazem\n"
        "         FROM api_chaves c JOIN utilizadores u ON u.id = c.utilizador_id WHERE c.prefixo = ?",
        prefixo);
    if (!linha) return nullptr;
    auto valor = std::make_shared<const json>(std::move(*linha));
    if (g) {
        std::lock_guard l(c.m);
        if (c.aceitar(*g)) {
            if (c.chaves.size() >= kLeiturasMaximas) c.chaves.clear();
            c.chaves.insert_or_assign(prefixo, valor);
        }
    }
    return valor;
}

RespostaApi com_autenticacao(RespostaApi r) {
    acrescentar_cabecalho(r, "WWW-Authenticate", "Bearer realm=\"Vormali\"");
    return r;
}

RespostaApi chave_invalida() {
    return com_autenticacao(resposta_erro(401, "chave_invalida", "Chave de API inválida."));
}

bool forma_de_chave(const std::string& k) {
    if (k.size() != 51 || k.compare(0, 3, "qx_") != 0) return false;
    for (size_t i = 3; i < k.size(); ++i) {
        const char c = k[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// Seconds of a lock-out still to run for the address, or none.
std::optional<int64_t> bloqueio(Estado& e, const EnderecoIp& cliente, int64_t agora_s) {
    auto& c = e.parte<ContagensApi>();
    std::lock_guard l(c.mutex_falhas);
    auto it = c.falhas.por_chamador.find(chamador_de(cliente));
    if (it == c.falhas.por_chamador.end()) return std::nullopt;
    const int64_t t = std::max<int64_t>(0, agora_s - it->second.inicio);
    if (t < kJanelaFalhas && it->second.n >= kFalhasMaximas) return t;
    return std::nullopt;
}

std::optional<std::string> texto_de(const json& linha, const char* nome) {
    const json& v = linha[nome];
    if (v.is_string()) return v.get<std::string>();
    return std::nullopt;
}

int64_t inteiro_de(const json& linha, const char* nome) {
    const json& v = linha[nome];
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number()) return static_cast<int64_t>(v.get<double>());
    throw Erro::db("coluna " + std::string(nome) + " da chave ilegível");
}

// The reply of whatever a step threw.
RespostaApi resposta_da_excecao(std::exception_ptr x) {
    try {
        std::rethrow_exception(x);
    } catch (const RecusaApi& recusa) {
        return recusa.resposta;
    } catch (const Erro& erro) {
        return resposta_do_erro(erro);
    } catch (const std::exception& falha) {
        return erro_interno(falha.what());
    } catch (...) {
        return erro_interno("excepção desconhecida");
    }
}

}  // namespace

RespostaApi erro_interno(const std::string& detalhe) {
    RespostaApi r = resposta_erro(500, "erro_interno",
                                  "Erro interno do Vormali. O pormenor fica no registo de pedidos da API.");
    r.erro = detalhe;
    return r;
}

RespostaApi resposta_erro_texto(uint16_t estado, std::string_view codigo, const std::string& mensagem) {
    return resposta_erro(estado, codigo, mensagem);
}

RespostaApi resposta_do_erro(const Erro& erro) {
    switch (erro.tipo()) {
        case Erro::Tipo::Msg:
            return resposta_erro(422, "validacao", erro.texto());
        case Erro::Tipo::NaoAutenticado:
            return resposta_erro(401, "nao_autenticado", "Chave de API em falta ou inválida.");
        case Erro::Tipo::SemPermissao:
            return resposta_erro(
                403, "sem_permissao",
                "A chave (ou o utilizador em nome de quem age) não tem permissão para esta operação.");
        case Erro::Tipo::NaoEncontrado:
            return resposta_erro(404, "nao_encontrado", "Registo não encontrado.");
        case Erro::Tipo::Db:
        case Erro::Tipo::Migracao:
            return erro_interno(erro_texto(erro));
        case Erro::Tipo::Json:
            return resposta_erro(400, "pedido_invalido", "Parâmetros inválidos: " + erro.detalhe());
    }
    return erro_interno(erro_texto(erro));
}

std::optional<std::string> ler_chave_pedido(const std::map<std::string, std::string>& cabecalhos) {
    std::string chave;
    if (auto it = cabecalhos.find("authorization"); it != cabecalhos.end()) {
        const std::string v = aparar(it->second);
        if (v.size() >= 7 && minusculas_ascii(std::string_view(v).substr(0, 7)) == "bearer ")
            chave = aparar(std::string_view(v).substr(7));
        else if (auto x = cabecalhos.find("x-api-key"); x != cabecalhos.end())
            chave = aparar(x->second);
    } else if (auto x = cabecalhos.find("x-api-key"); x != cabecalhos.end()) {
        chave = aparar(x->second);
    }
    if (chave.empty()) return std::nullopt;
    return chave;
}

void registar_falha_chave(Estado& e, const EnderecoIp& cliente) {
    const int64_t agora_s = agora_segundos();
    auto& c = e.parte<ContagensApi>();
    std::lock_guard l(c.mutex_falhas);
    FalhasApi& f = c.falhas;
    if (f.por_chamador.size() > kEnderecosMaximos) f.podar(agora_s);
    const EnderecoIp chamador = chamador_de(cliente);
    auto it = f.por_chamador.find(chamador);
    if (it == f.por_chamador.end()) {
        if (f.por_chamador.size() >= kFalhasApiEnderecosMaximos) f.abrir_lugar();
        it = f.abrir(chamador, agora_s);
    } else if (agora_s - it->second.inicio >= kJanelaFalhas) {
        f.retirar(it);
        it = f.abrir(chamador, agora_s);
    }
    f.contar(it);
}

TabelaFalhasApi tabela_falhas_api(Estado& e) {
    auto& c = e.parte<ContagensApi>();
    std::lock_guard l(c.mutex_falhas);
    return {c.falhas.por_chamador.size(), c.falhas.vistas};
}

PreparacaoApi preparar_pedido_api(Estado& e, const PedidoApi& p, const EnderecoIp& cliente) {
    PreparacaoApi prep;
    ResultadoPipeline& r = prep.resultado;
    auto pronto = [&prep] { prep.pronta = true; };
    try {
        // 1. Prefix.
        std::string_view caminho = p.caminho;
        if (caminho.substr(0, kPrefixo.size()) != kPrefixo ||
            (caminho.size() > kPrefixo.size() && caminho[kPrefixo.size()] != '/')) {
            r.resposta = resposta_erro(404, "nao_encontrado", "Caminho desconhecido. A API está em /api/v1.");
            return prep;
        }
        // 2. Segments.
        const auto segmentos = segmentos_caminho(caminho.substr(kPrefixo.size()));
        // 3. Open routes.
        if (p.metodo == "GET" && segmentos.size() == 1) {
            if (segmentos[0] == "openapi.json") {
                r.resposta.estado = 200;
                r.resposta.tipo = "application/json; charset=utf-8";
                r.resposta.corpo = std::string(documento_openapi());
                return prep;
            }
            if (segmentos[0] == "saude") {
                r.resposta = resposta_json(200, json{{"api", "v1"}, {"ok", true}});
                return prep;
            }
        }
        // 4. Route path.
        if (!rota_do_caminho(segmentos)) {
            r.resposta = resposta_erro_texto(404, "nao_encontrado",
                                             "Rota desconhecida: " + p.metodo + " " + p.caminho + ".");
            return prep;
        }
        // 5. Settings.
        const ConfigApi config = config_lida(e);
        const int64_t agora_s = agora_segundos();
        // 6. Access token.
        if (auto recusa = verificar_access(e, config, p, agora_s)) {
            registar_falha_chave(e, cliente);
            r.resposta = std::move(*recusa);
            return prep;
        }
        // 7. Lock-out.
        if (auto t = bloqueio(e, cliente, agora_s)) {
            r.resposta = resposta_erro_texto(429, "demasiadas_falhas",
                                             "Demasiadas chaves inválidas deste endereço. Tente daqui a " +
                                                 std::to_string((659 - *t) / 60) + " min.");
            acrescentar_cabecalho(r.resposta, "Retry-After", std::to_string(600 - *t));
            // The key is not looked at during the lock, but one of the right form leaves its prefix in the
            // log: the refusals of a key's holder are then seen, and counted, apart from keyless callers'.
            if (const auto chave = ler_chave_pedido(p.cabecalhos); chave && forma_de_chave(*chave))
                r.resposta.erro =
                    r.resposta.erro.value_or("") + " Chave " + chave->substr(0, 11) + "… não verificada.";
            return prep;
        }
        // 8. Key text.
        const auto chave = ler_chave_pedido(p.cabecalhos);
        if (!chave) {
            registar_falha_chave(e, cliente);
            r.resposta = com_autenticacao(resposta_erro(
                401, "nao_autenticado",
                "Falta a chave de API: envie «Authorization: Bearer qx_…» ou «X-API-Key: qx_…»."));
            return prep;
        }
        // 9. Key form.
        if (!forma_de_chave(*chave)) {
            registar_falha_chave(e, cliente);
            r.resposta = chave_invalida();
            return prep;
        }
        // 10. Key row.
        const auto linha = linha_da_chave(e, chave->substr(0, 11));
        if (!linha) {
            registar_falha_chave(e, cliente);
            r.resposta = chave_invalida();
            return prep;
        }
        const json& l = *linha;
        // 11. Secret.
        const auto hash = texto_de(l, "hash");
        if (!hash) throw Erro::db("a chave não tem hash");
        if (!iguais_tempo_constante(hex_minusculo(sha256(*chave)), *hash)) {
            registar_falha_chave(e, cliente);
            r.resposta = chave_invalida();
            return prep;
        }
        r.chave_id = inteiro_de(l, "id");
        // 12. Key states.
        if (!l["revogada_em"].is_null()) {
            r.resposta = resposta_erro(401, "chave_revogada", "Esta chave de API foi revogada.");
            return prep;
        }
        if (inteiro_de(l, "ativa") == 0) {
            r.resposta = resposta_erro(401, "chave_inactiva", "Esta chave de API está desactivada.");
            return prep;
        }
        if (auto expira = texto_de(l, "expira_em"); expira && !expira->empty() && *expira < hoje_iso()) {
            r.resposta =
                resposta_erro_texto(401, "chave_expirada", "Esta chave de API expirou em " + *expira + ".");
            return prep;
        }
        auto lista = ler_lista_enderecos(texto_de(l, "ips").value_or(""));
        if (std::holds_alternative<std::string>(lista)) {
            r.resposta = resposta_erro(403, "ip_nao_autorizado", "A lista de IPs desta chave é inválida.");
            return prep;
        }
        if (!endereco_autorizado(std::get<std::vector<RedeIp>>(lista), cliente)) {
            r.resposta = resposta_erro_texto(
                403, "ip_nao_autorizado",
                "O endereço " + cliente.texto() + " não está autorizado a usar esta chave.");
            return prep;
        }
        if (inteiro_de(l, "u_ativo") == 0) {
            r.resposta = resposta_erro(403, "utilizador_inactivo",
                                       "O utilizador em nome de quem esta chave age está inactivo.");
            return prep;
        }
        // 13. Caller.
        const std::pair<std::string, std::optional<std::string>> perfil{texto_de(l, "u_perfil").value_or(""),
                                                                        texto_de(l, "u_permissoes")};
        const auto [nivel, do_utilizador] = lido(e, &LeiturasApi::permissoes, perfil, [&] {
            return carregar_permissoes(*e.pool, perfil.first, perfil.second);
        });
        ChaveAutenticada ca;
        ca.permissoes =
            permissoes_efectivas(ler_permissoes_guardadas(texto_de(l, "permissoes")), do_utilizador);
        ca.sessao.id = inteiro_de(l, "utilizador_id");
        ca.sessao.nome = texto_de(l, "u_nome").value_or("");
        ca.sessao.login = texto_de(l, "u_login").value_or("");
        ca.sessao.perfil = texto_de(l, "u_perfil").value_or("");
        ca.sessao.permissoes = ca.permissoes;
        ca.sessao.limite_desconto = l["u_limite"].is_number() ? l["u_limite"].get<double>() : 0.0;
        ca.sessao.nivel = nivel;
        // The user's store binds the key as it binds the user: the store rules of the methods apply.
        if (l["u_armazem"].is_number_integer()) ca.sessao.armazem_id = l["u_armazem"].get<int64_t>();
        ca.chave_nome = texto_de(l, "nome").value_or("");
        ca.chave_prefixo = texto_de(l, "prefixo").value_or("");
        ca.chave_id = *r.chave_id;
        ca.limite_minuto = inteiro_de(l, "limite_minuto");
        const int64_t posto = l["posto_id"].is_number_integer() ? l["posto_id"].get<int64_t>() : 1;
        ca.posto = lido(e, &LeiturasApi::postos, posto, [&] { return carregar_posto(e, posto); });
        r.chave_aceite = true;
        // 15. Minute limit.
        std::optional<int64_t> resto;
        if (ca.limite_minuto >= 1) {
            const int64_t minuto = agora_s / 60;
            int64_t contagem;
            {
                auto& c = e.parte<ContagensApi>();
                std::lock_guard lm(c.mutex_minutos);
                auto [it, novo] = c.minutos.try_emplace(ca.chave_id, minuto, 0);
                if (it->second.first != minuto)
                    it->second = {minuto, 1};
                else
                    ++it->second.second;
                contagem = it->second.second;
            }
            if (ca.limite_minuto < contagem) {
                const int64_t s = 60 - agora_s % 60;
                r.resposta = resposta_erro_texto(429, "limite_pedidos",
                                                 "Limite de " + std::to_string(ca.limite_minuto) +
                                                     " pedidos por minuto atingido. Tente daqui a " +
                                                     std::to_string(s) + " s.");
                acrescentar_cabecalho(r.resposta, "Retry-After", std::to_string(s));
                acrescentar_cabecalho(r.resposta, "X-RateLimit-Limit", std::to_string(ca.limite_minuto));
                acrescentar_cabecalho(r.resposta, "X-RateLimit-Remaining", "0");
                return prep;
            }
            resto = ca.limite_minuto - contagem;
        }
        prep.chave = std::move(ca);
        prep.segmentos = segmentos;
        prep.resto = resto;
        pronto();
    } catch (...) {
        r.resposta = resposta_da_excecao(std::current_exception());
    }
    return prep;
}

ResultadoPipeline concluir_pedido_api(Estado& e, PreparacaoApi prep, const PedidoApi& p) {
    ResultadoPipeline r = std::move(prep.resultado);
    if (!prep.pronta) return r;
    try {
        // 16. Route.
        r.resposta = atender_rota_api(e, *prep.chave, p, prep.segmentos);
        if (prep.resto) {
            acrescentar_cabecalho(r.resposta, "X-RateLimit-Limit", std::to_string(prep.chave->limite_minuto));
            acrescentar_cabecalho(r.resposta, "X-RateLimit-Remaining", std::to_string(*prep.resto));
        }
    } catch (...) {
        r.resposta = resposta_da_excecao(std::current_exception());
    }
    return r;
}

ResultadoPipeline processar_pedido_api(Estado& e, const PedidoApi& p, const EnderecoIp& cliente) {
    return concluir_pedido_api(e, preparar_pedido_api(e, p, cliente), p);
}

}  // namespace vormali
