// The update settings, the origin and its manifest, reading a location, the version rule and where a
// package lies.
#include "services/atualizacao/atualizacao.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>
#include <vector>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

constexpr const char* kSoHttps = "A origem das actualizações tem de ser um endereço https:// ou uma pasta.";

// A variable that is unset, blank or not valid UTF-8 gives the default. Trailing slashes are
// removed from either value, so callers can append "/" and a name without doubling it.
std::string variavel_ou(const char* nome, std::string omissao) {
    const char* v = std::getenv(nome);
    std::string r = (v != nullptr && utf8_valido(v) && !aparar(v).empty()) ? aparar(v) : std::move(omissao);
    while (!r.empty() && r.back() == '/')
        r.pop_back();
    return r;
}

// Parses JSON refusing an object that names a key twice (at any depth); `falha` says what was wrong.
std::optional<json> json_sem_repetidas(std::string_view texto, std::string& falha) {
    // A stack with one set of keys per open object: the same key in two sibling objects is fine,
    // twice in one object is not.
    std::vector<std::set<std::string>> chaves;
    std::optional<std::string> repetida;
    try {
        // The callback only watches and returns true throughout, so no value is dropped. A
        // repeated key is reported after the parse, which means a syntax error anywhere in the
        // text is reported instead.
        json j = json::parse(texto, [&](int, json::parse_event_t ev, json& valor) {
            if (ev == json::parse_event_t::object_start) {
                chaves.emplace_back();
            } else if (ev == json::parse_event_t::object_end) {
                if (!chaves.empty()) chaves.pop_back();
            } else if (ev == json::parse_event_t::key && !chaves.empty()) {
                const auto& k = valor.get_ref<const std::string&>();
                if (!chaves.back().insert(k).second && !repetida) repetida = k;
            }
            return true;
        });
        if (repetida) {
            falha = "a chave \"" + *repetida + "\" aparece duas vezes";
            return std::nullopt;
        }
        return j;
    } catch (const json::exception& e) {
        falha = e.what();
        return std::nullopt;
    }
}

// Builds the error without throwing it; the callers write the `throw`, so the flow stays visible
// there.
Erro manifesto_invalido(const std::string& detalhe) {
    return Erro::msg(std::string("O ficheiro ") + kFicheiroManifesto + " é inválido: " + detalhe);
}

// `onde` is added to the end of the message to name the package concerned, and is empty for the
// top level of the manifest.
std::string texto_obrigatorio(const json& o, const char* chave, const std::string& onde) {
    auto it = o.find(chave);
    if (it == o.end()) throw manifesto_invalido("falta a chave \"" + std::string(chave) + "\"" + onde);
    if (!it->is_string()) throw manifesto_invalido("\"" + std::string(chave) + "\" tem de ser texto" + onde);
    return it->get<std::string>();
}

// A missing key and an explicit null mean the same; a value of any other kind than text refuses
// the manifest.
std::optional<std::string> texto_ou_nulo(const json& o, const char* chave, const std::string& onde) {
    auto it = o.find(chave);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw manifesto_invalido("\"" + std::string(chave) + "\" tem de ser texto" + onde);
    return it->get<std::string>();
}

// The version goes into file names: only letters, digits, ".", "+" and "-", at most 32 of them.
bool versao_segura(std::string_view v) {
    if (v.empty() || v.size() > 32) return false;
    for (char c : v)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
              c == '+' || c == '-'))
            return false;
    return true;
}

// One part of a version as a number. An empty part, one with any other character and one too large
// for 64 bits all count as 0: "12" gives 12, "rc1" gives 0.
uint64_t numero_da_parte(std::string_view p) {
    if (p.empty()) return 0;
    uint64_t v = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return 0;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently to a small
        // number.
        if (v > (UINT64_MAX - d) / 10) return 0;
        v = v * 10 + d;
    }
    return v;
}

// The first three parts of a version, split at ".", "-" or "+", with leading "v" removed and
// missing parts 0: "v1.4.2-rc1" gives 1, 4, 2 and "1.5" gives 1, 5, 0. Later parts are ignored.
std::array<uint64_t, 3> tripla(std::string_view versao) {
    std::string t = aparar(versao);
    std::string_view s = t;
    while (!s.empty() && s.front() == 'v')
        s.remove_prefix(1);
    std::array<uint64_t, 3> r{0, 0, 0};
    size_t n = 0, ini = 0;
    while (n < 3) {
        size_t fim = s.find_first_of(".-+", ini);
        r[n++] = numero_da_parte(s.substr(ini, fim == std::string_view::npos ? s.size() - ini : fim - ini));
        if (fim == std::string_view::npos) break;
        ini = fim + 1;
    }
    return r;
}

}  // namespace

// Reads to the end of the file in blocks and throws `std::system_error` with the system's code;
// the callers decide whether that is an error for the user.
std::string ler_ficheiro_inteiro(const std::filesystem::path& caminho) {
    int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    std::string r;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal has failed without losing data, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The code is saved first because `close` may overwrite `errno`.
            int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category());
        }
        if (n == 0) break;
        r.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return r;
}

std::string site_base() {
    return variavel_ou(kVariavelSite, kSiteOmissao);
}

std::string origem_oficial() {
    // The variable for the origin wins; without it the origin follows the site, so changing the
    // site alone moves both.
    return variavel_ou(kVariavelOrigem, site_base() + "/actualizacoes");
}

// Never fails: a file that is missing, unreadable, not a JSON object or with a repeated key gives
// the default settings.
ConfigAtualizacao ler_config_atualizacao(const std::filesystem::path& pasta_dados) {
    std::string texto;
    try {
        texto = ler_ficheiro_inteiro(pasta_dados / kFicheiroConfigAtualizacao);
    } catch (const std::system_error&) {
        return {};
    }
    std::string falha;
    auto j = json_sem_repetidas(texto, falha);
    if (!j || !j->is_object()) return {};
    ConfigAtualizacao c;
    // Each key is paired with a pointer to its field in `c`. A missing key keeps the default, but
    // a value of the wrong kind discards everything, including fields already read.
    for (auto [chave, destino] :
         {std::pair{"fonte", &c.fonte}, std::pair{"chave_publica", &c.chave_publica}}) {
        auto it = j->find(chave);
        if (it == j->end()) continue;
        if (!it->is_string()) return {};
        *destino = it->get<std::string>();
    }
    if (auto it = j->find("ultima_verificacao"); it != j->end() && !it->is_null()) {
        if (!it->is_string()) return {};
        c.ultima_verificacao = it->get<std::string>();
    }
    return c;
}

std::string texto_config_atualizacao(const ConfigAtualizacao& cfg) {
    // The ordered variant writes the keys in the order they are set here; the plain type would
    // sort them by name.
    nlohmann::ordered_json j;
    j["fonte"] = cfg.fonte;
    j["chave_publica"] = cfg.chave_publica;
    j["ultima_verificacao"] = cfg.ultima_verificacao ? json(*cfg.ultima_verificacao) : json(nullptr);
    return j.dump(2);
}

void gravar_config_atualizacao(const std::filesystem::path& pasta_dados, const ConfigAtualizacao& cfg) {
    try {
        escrever_ficheiro_atomico(pasta_dados / kFicheiroConfigAtualizacao, texto_config_atualizacao(cfg));
    } catch (const std::system_error& e) {
        throw Erro::msg("Não foi possível gravar a configuração: " + texto_erro_sistema(e.code()));
    } catch (const json::exception& e) {
        throw Erro::msg(std::string("Não foi possível gravar a configuração: ") + e.what());
    }
}

bool e_url(std::string_view t) {
    return t.starts_with("http://") || t.starts_with("https://");
}

std::optional<std::string> texto_opcional(std::string_view t) {
    std::string r = aparar(t);
    if (r.empty()) return std::nullopt;
    return r;
}

// Drops trailing slashes of both kinds, then compares without regard to case: an origin that
// begins with the replaced one yields the official origin, and any other keeps its own spelling.
std::string origem_atualizacoes(std::string_view fonte) {
    std::string r = aparar(fonte);
    while (!r.empty() && (r.back() == '/' || r.back() == '\\'))
        r.pop_back();
    if (minusculas_ascii(r).starts_with(minusculas_ascii(kOrigemSubstituida))) return origem_oficial();
    return r;
}

// Only the version is required at the top level; notes, date and packages may be missing or null,
// and no packages gives an empty map. The first rule broken ends the reading with an error, so no
// partly read manifest is returned.
atualizacao::Manifesto ler_manifesto(std::string_view texto) {
    std::string falha;
    auto j = json_sem_repetidas(texto, falha);
    if (!j) throw manifesto_invalido(falha);
    if (!j->is_object()) throw manifesto_invalido("não é um objecto JSON");
    atualizacao::Manifesto m;
    m.versao = texto_obrigatorio(*j, "versao", "");
    if (!versao_segura(m.versao))
        throw manifesto_invalido("a versão tem de ter de 1 a 32 letras, algarismos, \".\", \"+\" ou \"-\"");
    m.notas = texto_ou_nulo(*j, "notas", "");
    m.data = texto_ou_nulo(*j, "data", "");
    auto it = j->find("pacotes");
    if (it != j->end() && !it->is_null()) {
        if (!it->is_object()) throw manifesto_invalido("\"pacotes\" tem de ser um objecto");
        for (const auto& [plataforma, p] : it->items()) {
            // Names the platform in messages about its fields, so a manifest with several packages
            // shows which one is wrong.
            const std::string onde = " no pacote \"" + plataforma + "\"";
            if (!p.is_object())
                throw manifesto_invalido("o pacote \"" + plataforma + "\" tem de ser um objecto");
            Pacote pac;
            pac.ficheiro = texto_obrigatorio(p, "ficheiro", onde);
            pac.sha256 = texto_obrigatorio(p, "sha256", onde);
            pac.assinatura = texto_ou_nulo(p, "assinatura", onde);
            m.pacotes.emplace(plataforma, std::move(pac));
        }
    }
    return m;
}

// Returns the manifest with the base that `localizacao_pacote` needs to find the packages named in
// it.
std::pair<atualizacao::Manifesto, std::string> obter_manifesto(const ConfigInternet& internet,
                                                               std::string_view fonte) {
    if (aparar(fonte).empty())
        throw Erro::msg("Indique primeiro a origem das actualizações (endereço ou pasta partilhada).");
    const std::string origem = origem_atualizacoes(fonte);
    std::string local, base;
    // An origin ending in ".json", address or path, is the manifest itself and its folder is the
    // base: "/srv/loja/a.json" gives "/srv/loja", and a bare "a.json" gives an empty base. Any
    // other origin is a folder to which the manifest's name is added.
    if (minusculas_ascii(origem).ends_with(".json")) {
        local = origem;
        size_t barra = origem.find_last_of("/\\");
        base = barra == std::string::npos ? std::string() : origem.substr(0, barra);
    } else if (e_url(origem)) {
        local = origem + "/" + kFicheiroManifesto;
        base = origem;
    } else {
        local = (std::filesystem::path(origem) / kFicheiroManifesto).string();
        base = origem;
    }
    return {ler_manifesto(ler_recurso(internet, local)), base};
}

std::string ler_recurso(const ConfigInternet& internet, std::string_view local) {
    if (local.starts_with("http://")) throw Erro::msg(kSoHttps);
    if (e_url(local)) {
        RespostaHttp r = pedido_http(internet, "GET", local, {}, std::nullopt, 120);
        // Any status but 200 is an error, so the body of an error page is never read as a manifest
        // or package.
        if (r.status != 200)
            throw Erro::msg("O servidor de actualizações respondeu " + std::to_string(r.status) + " para " +
                            std::string(local) + ".");
        return std::move(r.corpo);
    }
    if (local.starts_with("file://")) local.remove_prefix(7);
    try {
        return ler_ficheiro_inteiro(std::string(local));
    } catch (const std::system_error& e) {
        throw Erro::msg("Não foi possível ler " + std::string(local) + ": " + texto_erro_sistema(e.code()));
    }
}

// Compares number by number from the left, so 1.10.0 is newer than 1.9.9. Equal numbers are not
// newer, and neither is a suffix after the third part.
bool versao_mais_recente(std::string_view versao) {
    return tripla(versao) > tripla(kVersaoAtual);
}

// A full address or an absolute path stands on its own and ignores the base; any other name is
// joined to it, with "/" for an address and by the path rules for a folder. An empty base leaves
// the name relative.
std::string localizacao_pacote(std::string_view base, std::string_view ficheiro) {
    if (e_url(ficheiro) || ficheiro.starts_with("/")) return std::string(ficheiro);
    if (e_url(base)) return std::string(base) + "/" + std::string(ficheiro);
    return (std::filesystem::path(base) / ficheiro).string();
}

}  // namespace vormali
