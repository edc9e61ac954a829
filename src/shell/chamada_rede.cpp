// The station server's call path.
#include "shell/chamada_rede.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>

#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/papel_rede.hpp"
#include "core/pedido_json.hpp"
#include "core/texto.hpp"
#include "metodos/executar.hpp"
#include "metodos/resposta.hpp"
#include "metodos/tabela.hpp"
#include "rede/desfechos.hpp"
#include "rede/registo_sessoes.hpp"

namespace vormali {

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

constexpr const char* kBloqueado =
    "Demasiadas tentativas com a chave de rede errada a partir deste posto. Aguarde 10 minutos.";
constexpr const char* kVersaoAntiga =
    "Este posto tem uma versão antiga do Vormali. Actualize-o para a versão " VORMALI_VERSAO
    " (a do servidor) para voltar a trabalhar em rede.";
constexpr const char* kChaveInvalida = "Chave de rede inválida.";
constexpr const char* kSoNoProprio =
    "Esta função só se usa no próprio computador (na aplicação Vormali instalada), não a partir de outro "
    "posto.";
constexpr const char* kIndisponivel = "Ficheiro indisponível: gere-o de novo neste posto.";

struct RegistoChaveErrada {
    Relogio::time_point inicio;
    int contagem = 0;
    std::optional<Relogio::time_point> bloqueado_ate;
};

struct ChavesErradas {
    std::mutex m;
    std::map<std::string, RegistoChaveErrada> enderecos;  // GUARDED_BY(m)
};

struct PedidoVisto {
    int64_t t = 0;          // the latest stamp the id came with
    int64_t visto = 0;      // when it last came (agora_ms)
    bool em_curso = false;  // a copy of it holds the turn
};

struct PedidosVistos {
    std::mutex m;
    std::condition_variable vez;             // a turn given back
    std::map<std::string, PedidoVisto> ids;  // GUARDED_BY(m)
};

struct FicheirosDescarga {
    std::mutex m;
    std::map<std::string, Relogio::time_point> registados;  // GUARDED_BY(m): token "\n" path -> when
};

struct ArranqueServidor {
    std::atomic<int64_t> ms{std::numeric_limits<int64_t>::min()};
};

json recusa(std::string texto) {
    return json{{"ok", false}, {"erro", std::move(texto)}};
}

std::string texto_compacto(const json& v) {
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Whether `caminho` (already made real) lies inside the folder `pasta` (also real).
bool dentro_de(const fs::path& caminho, const fs::path& pasta) {
    auto c = caminho.begin();
    for (auto p = pasta.begin(); p != pasta.end(); ++p, ++c) {
        if (p->empty()) continue;  // a trailing separator
        if (c == caminho.end() || *c != *p) return false;
    }
    return c != caminho.end();
}

// A real path may be served when it lies in the exports folder and outside the data folder (which holds the
// database, the installation key and "rede.json").
bool caminho_permitido(Estado& e, const fs::path& real) {
    std::error_code ec;
    fs::path exportacoes = fs::canonical(e.pasta_exportacoes, ec);
    if (ec) return false;
    fs::path dados = fs::canonical(e.pasta_dados, ec);
    if (ec) return false;
    return dentro_de(real, exportacoes) && !dentro_de(real, dados);
}

// The absolute difference of two times in ms, without overflow for any two int64 values.
uint64_t diferenca(int64_t a, int64_t b) {
    return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                  : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

// A caller whose session is tied to a store works only as a station of that store. Signing in, reading the
// current station and choosing one of the store's stations are what lets it get there.
void verificar_loja(Estado& e, const CelulaSessao& celula_const, const Posto& posto, const Pedido& p) {
    auto& celula = const_cast<CelulaSessao&>(celula_const);
    std::optional<int64_t> loja;
    {
        std::lock_guard l(celula.m);
        if (celula.sessao) loja = celula.sessao->armazem_id;
    }
    if (!loja || p.metodo.starts_with("auth.") || p.metodo == "posto.obter") return;
    const Posto* alvo = &posto;
    Posto escolhido;
    if (p.metodo == "posto.selecionar") {
        std::optional<IdIn> in;
        try {
            in = ler_entrada<IdIn>(p.params);
        } catch (const Erro&) {
            return;  // the method answers its own reading error
        }
        escolhido = carregar_posto(e, in->id);
        if (escolhido.id != in->id) return;  // no such station: the method says so
        alvo = &escolhido;
    }
    if (alvo->armazem_id != *loja)
        throw Erro::msg("O posto «" + alvo->descricao + "» é de outra loja: escolha um posto da sua loja.");
}

// The device that owns the records of a request's calls: the calling program's lasting identity when it
// gives one, else its token.
std::string dono_pedido(const Pedido& p) {
    return id_publico_sessao(p.aparelho && !p.aparelho->empty() ? *p.aparelho : p.token);
}

}  // namespace

bool registar_chave_errada(Estado& e, const std::string& endereco, Relogio::time_point agora) {
    auto& ce = e.parte<ChavesErradas>();
    std::lock_guard l(ce.m);
    auto [it, novo] = ce.enderecos.try_emplace(endereco);
    RegistoChaveErrada& r = it->second;
    if (novo) r.inicio = agora;
    if (agora - r.inicio <= kJanelaChavesErradas) {
        r.contagem += 1;
        if (r.contagem >= kChavesErradasAteBloquear) r.bloqueado_ate = agora + kJanelaChavesErradas;
    } else {
        r.inicio = agora;
        r.contagem = 1;
        r.bloqueado_ate.reset();
    }
    return r.bloqueado_ate && *r.bloqueado_ate > agora;
}

bool endereco_bloqueado(Estado& e, const std::string& endereco, Relogio::time_point agora) {
    auto& ce = e.parte<ChavesErradas>();
    std::lock_guard l(ce.m);
    auto it = ce.enderecos.find(endereco);
    if (it == ce.enderecos.end() || !it->second.bloqueado_ate) return false;
    if (*it->second.bloqueado_ate > agora) return true;
    ce.enderecos.erase(it);
    return false;
}

std::optional<VezPedido> tomar_vez_pedido(Estado& e, const std::string& id, int64_t t, int64_t agora) {
    auto& pv = e.parte<PedidosVistos>();
    std::unique_lock l(pv.m);
    if (pv.ids.size() > kPedidosVistosAntesDeLimpar) {
        for (auto it = pv.ids.begin(); it != pv.ids.end();) {
            const int64_t visto = it->second.visto;
            if (!it->second.em_curso && agora > visto &&
                diferenca(agora, visto) > static_cast<uint64_t>(kIdadePedidoVistoMs))
                it = pv.ids.erase(it);
            else
                ++it;
        }
    }
    auto [it, novo] = pv.ids.try_emplace(id);
    if (!novo && t <= it->second.t) return std::nullopt;
    it->second.t = t;
    it->second.visto = agora;
    // The map is looked up again after each wait: only a held turn keeps an entry from being dropped.
    pv.vez.wait(l, [&] { return !pv.ids[id].em_curso; });
    PedidoVisto& v = pv.ids[id];
    v.em_curso = true;
    v.t = std::max(v.t, t);
    return VezPedido(e, id);
}

VezPedido esperar_vez_pedido(Estado& e, const std::string& id, int64_t agora) {
    auto& pv = e.parte<PedidosVistos>();
    std::unique_lock l(pv.m);
    auto [it, novo] = pv.ids.try_emplace(id);
    if (novo) {
        it->second.t = std::numeric_limits<int64_t>::min();
        it->second.visto = agora;
    }
    pv.vez.wait(l, [&] { return !pv.ids[id].em_curso; });
    pv.ids[id].em_curso = true;
    return VezPedido(e, id);
}

VezPedido::VezPedido(VezPedido&& o) noexcept : e_(std::exchange(o.e_, nullptr)), id_(std::move(o.id_)) {}

VezPedido::~VezPedido() {
    if (!e_) return;
    auto& pv = e_->parte<PedidosVistos>();
    {
        std::lock_guard l(pv.m);
        if (auto it = pv.ids.find(id_); it != pv.ids.end()) it->second.em_curso = false;
    }
    pv.vez.notify_all();
}

void definir_arranque_servidor(Estado& e, int64_t arranque_ms) {
    e.parte<ArranqueServidor>().ms.store(arranque_ms);
}

bool registar_ficheiro_descarga(Estado& e, const std::string& token, const std::string& ficheiro,
                                Relogio::time_point agora) {
    std::error_code ec;
    fs::path real = fs::canonical(ficheiro, ec);
    if (ec || !fs::is_regular_file(real, ec) || !caminho_permitido(e, real)) return false;
    auto& fd = e.parte<FicheirosDescarga>();
    std::lock_guard l(fd.m);
    std::erase_if(fd.registados, [&](const auto& par) { return agora - par.second >= kValidadeDescarga; });
    fd.registados[token + "\n" + ficheiro] = agora;
    return true;
}

json descarregar_ficheiro(Estado& e, const std::string& token, const json& params,
                          Relogio::time_point agora) {
    std::string ficheiro;
    if (params.is_object()) {
        auto it = params.find("ficheiro");
        if (it != params.end() && it->is_string()) ficheiro = it->get<std::string>();
    }
    {
        auto& fd = e.parte<FicheirosDescarga>();
        std::lock_guard l(fd.m);
        auto it = fd.registados.find(token + "\n" + ficheiro);
        if (it == fd.registados.end() || agora - it->second >= kValidadeDescarga)
            return recusa(kIndisponivel);
    }
    // Checked again on the file actually opened: the path may have been replaced since it was recorded.
    int f = ::open(ficheiro.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (f < 0) return recusa(std::string("Não foi possível ler o ficheiro: ") + texto_erro_sistema(errno));
    struct Fecho {
        int f;
        ~Fecho() { ::close(f); }
    } fecho{f};
    struct stat st {};
    if (::fstat(f, &st) != 0)
        return recusa(std::string("Não foi possível ler o ficheiro: ") + texto_erro_sistema(errno));
    std::error_code ec;
    fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(f), ec);
    if (ec || !S_ISREG(st.st_mode) || !caminho_permitido(e, real)) return recusa(kIndisponivel);
    const auto tamanho = static_cast<uintmax_t>(st.st_size);
    if (tamanho > kDescargaMaxima)
        return recusa("O ficheiro tem " + std::to_string(tamanho / 1048576) +
                      " MB: é grande demais para levar pelo browser. Copie-o do servidor: " + ficheiro);
    std::string conteudo;
    conteudo.resize(tamanho);
    size_t lido = 0;
    while (lido < conteudo.size()) {
        ssize_t n = ::read(f, conteudo.data() + lido, conteudo.size() - lido);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return recusa(std::string("Não foi possível ler o ficheiro: ") + texto_erro_sistema(errno));
        if (n == 0) break;
        lido += static_cast<size_t>(n);
    }
    conteudo.resize(lido);
    std::string nome = fs::path(ficheiro).filename().string();
    if (nome.empty()) nome = "ficheiro";
    return json{{"ok", true}, {"dados", {{"nome", nome}, {"base64", base64_codificar(conteudo)}}}};
}

namespace {

// The outcome of an opened request: the whole reply as a value (a refusal, a file), or the method's reply,
// which keeps the text a text body wrote.
struct RespostaPedido {
    std::optional<json> inteira;
    Resposta dados;
};

// A method that made a file on the server names it in its reply's "ficheiro": the device may then fetch it.
void registar_ficheiro_da_resposta(Estado& e, const std::string& token, const Resposta& r) {
    json lido;
    const json* dados = r.valor ? &*r.valor : nullptr;
    if (!dados && r.texto.starts_with('{')) {
        lido = json::parse(r.texto, nullptr, false);
        dados = &lido;
    }
    if (!dados || !dados->is_object()) return;
    auto it = dados->find("ficheiro");
    if (it != dados->end() && it->is_string())
        registar_ficheiro_descarga(e, token, it->get<std::string>(), Relogio::now());
}

// What became of an earlier request of the calling device, without carrying it out: once no copy of it is
// running, its record, or the record that it was not made.
json desfecho_pedido(Estado& e, const Pedido& p) {
    try {
        const PedidoDesfecho alvo = ler_pedido_desfecho(p.params);
        if (alvo.id == p.id) return recusa(kPedidoRepetido);
        VezPedido vez = esperar_vez_pedido(e, alvo.id, agora_ms());
        return json{
            {"ok", true},
            {"dados", resposta_desfecho(desfecho_sem_executar(e, alvo.id, dono_pedido(p), alvo.metodo))}};
    } catch (...) {
        return recusa(erro_de_excecao(std::current_exception()).texto());
    }
}

RespostaPedido executar_pedido(Estado& e, const Pedido& p, const ChamadaRecebida& c) {
    if (lugar_metodo(p.metodo).recusado_pela_rede) return {recusa(kSoNoProprio), {}};
    if (p.metodo == "ficheiros.descarregar")
        return {descarregar_ficheiro(e, p.token, p.params, Relogio::now()), {}};
    if (p.metodo == kMetodoDesfecho) return {desfecho_pedido(e, p), {}};

    // The call runs as the station it names: an id of no station is refused, not run as another one.
    std::optional<Posto> posto;
    try {
        posto = carregar_posto(e, p.posto.valor);
    } catch (...) {
        return {recusa(erro_de_excecao(std::current_exception()).texto()), {}};
    }
    if (posto->id != p.posto.valor) return {recusa(texto_posto_desconhecido(p.posto.valor)), {}};

    ChamadaAparelho ca;
    ca.endereco = c.endereco;
    ca.posto = p.descricao_posto;
    ca.posto_id = p.posto.valor;
    ca.local = c.pela_internet ? c.local.value_or("Internet") : "Rede da loja";
    ca.pela_internet = c.pela_internet;
    ca.user_agent = c.user_agent.value_or("");
    RegistoSessoes& registo = registo_sessoes(e);
    EntradaRegistada entrada = registo.registar_chamada(p.token, ca);

    RespostaPedido resposta;
    try {
        verificar_loja(e, *entrada.sessao, *posto, p);
        ContextoPedido ctx;
        ctx.posto = std::move(*posto);
        ctx.id_publico = entrada.id_publico;
        ctx.sessao = entrada.sessao;
        ctx.pela_internet = c.pela_internet;
        ctx.id_pedido = p.id;
        if (p.aparelho && !p.aparelho->empty()) ctx.dono_pedido = dono_pedido(p);
        resposta.dados = executar_resposta_com_contexto(std::move(ctx), e, p.metodo, p.params);
    } catch (...) {
        resposta.inteira = recusa(erro_de_excecao(std::current_exception()).texto());
    }
    registo.notar_utilizador(p.token);
    if (!resposta.inteira) registar_ficheiro_da_resposta(e, p.token, resposta.dados);
    return resposta;
}

}  // namespace

json executar_pedido_rede(Estado& e, const Pedido& p, const ChamadaRecebida& c) {
    RespostaPedido r = executar_pedido(e, p, c);
    if (r.inteira) return std::move(*r.inteira);
    return json{{"ok", true}, {"dados", std::move(r.dados).em_valor()}};
}

RespostaChamada atender_chamada_rede(Estado& e, const ChamadaRecebida& c) {
    const auto agora = Relogio::now();
    if (endereco_bloqueado(e, c.endereco, agora)) return {429, recusa(kBloqueado)};
    json corpo;
    try {
        corpo = ler_json_pedido(c.corpo, "o pedido");
    } catch (const Erro& erro) {
        return {400, recusa("Pedido inválido: " + erro.detalhe())};
    }
    if (corpo.is_object() && corpo.contains("chave")) return {400, recusa(kVersaoAntiga)};

    // The settings of this moment: a key saved since the server opened works at once. A blank key opens
    // nothing (anyone could seal with it).
    const Config cfg = config_rede_actual(e);
    std::optional<std::string> claro;
    Bytes chave;
    if (!aparar(cfg.chave).empty()) {
        chave = derivar_chave_rede(e, cfg.chave, cfg.sal);
        claro = abrir_envelope(chave, rotulo_pedido, corpo);
    }
    if (!claro) {
        registar_chave_errada(e, c.endereco, agora);
        return {401, recusa(kChaveInvalida)};
    }
    auto selar_texto = [&](const std::string& texto) {
        return RespostaChamada{200, selar_envelope(chave, rotulo_resposta, texto), true};
    };
    auto selar = [&](const json& resposta) { return selar_texto(texto_compacto(resposta)); };

    Pedido p;
    try {
        p = ler_pedido(*claro);
    } catch (const Erro& erro) {
        return selar(recusa("Pedido inválido: " + erro.detalhe()));
    }
    auto com_id = [&](json r) {
        r["id"] = p.id;
        return selar(r);
    };
    const int64_t agora_servidor = agora_ms();
    const uint64_t desvio = diferenca(agora_servidor, p.t);
    if (desvio > static_cast<uint64_t>(kDesvioRelogioMaximoMs))
        return com_id(recusa("O relógio deste posto difere do servidor em " + std::to_string(desvio / 60000) +
                             " minutos. Acerte a data e a hora (nos dois computadores) e tente de novo."));
    // Ids seen before a restart are forgotten: a request made before this server opened could be a replay.
    // Refused before anything is done, so that its client may send it again with a new stamp.
    if (p.t < e.parte<ArranqueServidor>().ms.load()) return com_id(recusa(kRecusaAnteriorAoArranque));
    std::optional<VezPedido> vez = tomar_vez_pedido(e, p.id, p.t, agora_servidor);
    if (!vez) return com_id(recusa(kPedidoRepetido));
    // A request its client sent again, its reply lost: what the call left under its id is its answer, also
    // after a restart, and the call is not carried out a second time.
    try {
        if (auto feito = ler_desfecho(e, p.id)) {
            if (feito->aparelho != dono_pedido(p) || feito->metodo != p.metodo)
                return com_id(recusa(kPedidoRepetido));
            // The file the call made is the device's to fetch, as when it was first answered.
            if (feito->resposta.value("ok", false))
                registar_ficheiro_da_resposta(e, p.token,
                                              Resposta{feito->resposta.value("dados", json()), {}});
            return com_id(std::move(feito->resposta));
        }
    } catch (...) {
        return com_id(recusa(erro_de_excecao(std::current_exception()).texto()));
    }
    RespostaPedido r = executar_pedido(e, p, c);
    if (r.inteira) return com_id(std::move(*r.inteira));
    // The method's reply goes into the sealed text as it is, among the members in the order a value's
    // text has them.
    return selar_texto("{\"dados\":" + std::move(r.dados).em_texto() +
                       ",\"id\":" + texto_compacto(json(p.id)) + ",\"ok\":true}");
}

}  // namespace vormali
