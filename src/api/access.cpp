// The access-token check, on OpenSSL 3 (keys built from their parameters, EVP_DigestVerify).
#include "api/access.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <atomic>
#include <mutex>

#include "core/erro.hpp"
#include "core/http.hpp"
#include "core/ligacao.hpp"
#include "core/pedido_json.hpp"
#include "core/texto.hpp"
#include "services/api/registo.hpp"

namespace vormali {

namespace {

// Decides whether a request that came through Cloudflare carries a valid Access token, answering
// nothing when it may pass and a ready error reply when not. The token is taken from the request,
// its RSA keys come from the team's published set, and its signature is checked before its claims
// are read. The key set is cached in the program's state and shared by concurrent requests; a
// token naming an unknown key can force an early renewal. Failing to get keys gives 503, while a
// bad token gives 403.
struct CacheAccess {
    std::string dominio;
    int64_t obtido_em = 0;  // seconds of the program's clock
    std::vector<ChaveAccess> chaves;
};

// The cached key set and the time of the last forced renewal, per state.
struct EstadoAccess {
    // Held just to copy or replace the cache, not during the HTTP request, so a slow fetch does
    // not block requests that can use the cached keys.
    std::mutex mutex_cache;
    std::optional<CacheAccess> cache;  // GUARDED_BY(mutex_cache)
    // Kept outside the mutex and changed by compare-and-exchange; starting at 0 lets the first
    // unknown key id renew at once.
    std::atomic<int64_t> ultima_renovacao{0};
};

RespostaApi recusa(const std::string& motivo) {
    return resposta_erro(403, "cloudflare_access",
                         "Pedido sem a autorização do Cloudflare Access: " + motivo + ".");
}

RespostaApi erro_chaves_access(const std::string& erro) {
    return resposta_erro(503, "cloudflare_access",
                         "Não foi possível confirmar o Cloudflare Access: " + erro + ".");
}

// The token of the header, or of the cookie "CF_Authorization".
std::optional<std::string> token_do_pedido(const PedidoApi& p) {
    // The header wins whenever it is present, even if its value is empty; the cookie is then not
    // looked at.
    if (const std::string* h = p.cabecalho("cf-access-jwt-assertion")) return *h;
    const std::string* cookie = p.cabecalho("cookie");
    if (!cookie) return std::nullopt;
    std::string_view resto = *cookie;
    while (true) {
        const size_t fim = resto.find(';');
        const std::string pedaco = aparar(resto.substr(0, fim));
        // 17 is the length of "CF_Authorization=". In "a=1; CF_Authorization=x.y.z" the second
        // piece starts with a space, which the trimming removes so that the prefix matches at
        // position 0.
        if (pedaco.rfind("CF_Authorization=", 0) == 0) return pedaco.substr(17);
        if (fim == std::string_view::npos) break;
        resto.remove_prefix(fim + 1);
    }
    return std::nullopt;
}

// A token part decoded and read as JSON; none when it does not.
std::optional<json> parte_json(std::string_view parte) {
    auto bytes = base64url_decodificar(parte);
    if (!bytes) return std::nullopt;
    try {
        return ler_json_pedido(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                               "o JWT", ChavesRepetidas::ultima);
    } catch (...) {
        return std::nullopt;
    }
}

// A number written with a fraction or exponent, such as 1.7e9, is held as floating point and gives
// false here.
bool inteiro_nao_negativo(const json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

// Expects a value that passed `inteiro_nao_negativo`. Anything above INT64_MAX, such as 2^63,
// becomes INT64_MAX instead of wrapping to a negative time.
int64_t inteiro_saturado(const json& v) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) return INT64_MAX;
    return v.get<int64_t>();
}

}  // namespace

std::optional<Bytes> base64url_decodificar(std::string_view s) {
    while (!s.empty() && s.back() == '=')
        s.remove_suffix(1);
    return base64_sem_enchimento(s, '-', '_', false);
}

// Gives none for an entry that is not a usable RSA key; `obter_chaves_access` skips such entries
// and keeps the rest of the set.
std::optional<ChaveAccess> ler_jwk(const json& el) {
    if (!el.is_object() || !el.contains("kty") || el["kty"] != "RSA") return std::nullopt;
    if (!el.contains("n") || !el["n"].is_string() || !el.contains("e") || !el["e"].is_string())
        return std::nullopt;
    auto n = base64url_decodificar(el["n"].get<std::string>());
    auto e = base64url_decodificar(el["e"].get<std::string>());
    if (!n || !e || n->empty() || e->empty()) return std::nullopt;
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn_n(
        BN_bin2bn(n->data(), static_cast<int>(n->size()), nullptr), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn_e(
        BN_bin2bn(e->data(), static_cast<int>(e->size()), nullptr), BN_free);
    // The modulus is capped at 4096 bits, which bounds the cost of each verification. Exponents 0
    // and 1 are refused because with 1 the RSA operation returns its input, so a signature would
    // prove nothing.
    if (!bn_n || !bn_e || BN_num_bits(bn_n.get()) > 4096 || BN_is_zero(bn_e.get()) || BN_is_one(bn_e.get()))
        return std::nullopt;
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()))
        return std::nullopt;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()),
                                                                   OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* chave = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &chave, EVP_PKEY_PUBLIC_KEY, params.get()) != 1 || !chave)
        return std::nullopt;
    ChaveAccess r;
    // The shared pointer takes over the key made by OpenSSL, so copies of a `ChaveAccess` share it
    // and the last one frees it.
    r.chave = std::shared_ptr<evp_pkey_st>(chave, EVP_PKEY_free);
    // A key without a textual id keeps an empty `kid`; it is then tried just for tokens that name
    // no key.
    if (el.contains("kid") && el["kid"].is_string()) r.kid = el["kid"].get<std::string>();
    return r;
}

bool verificar_rs256(const ChaveAccess& chave, std::string_view texto, const Bytes& assinatura) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Belongs to the digest context, which frees it; it must not be freed here.
    EVP_PKEY_CTX* pctx = nullptr;
    if (!md || EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, chave.chave.get()) != 1)
        return false;
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) return false;
    // Compared with 1 because OpenSSL can also return a negative value on error, which would count
    // as true.
    return EVP_DigestVerify(md.get(), assinatura.data(), assinatura.size(),
                            reinterpret_cast<const unsigned char*>(texto.data()), texto.size()) == 1;
}

std::variant<std::vector<ChaveAccess>, std::string> obter_chaves_access(Estado& e, const std::string& dominio,
                                                                        bool forcado) {
    const int64_t agora_s = agora_segundos();
    auto& estado = e.parte<EstadoAccess>();
    // A forced call skips the cached copy but still stores its result for later callers.
    if (!forcado) {
        std::lock_guard l(estado.mutex_cache);
        const auto& cache = estado.cache;
        // A set obtained at 10000 serves until 13599 and is fetched again at 13600. The second
        // time test covers a clock set back: at 9000 the difference is negative and would
        // otherwise pass as fresh.
        if (cache && cache->dominio == dominio && agora_s - cache->obtido_em < 3600 &&
            agora_s >= cache->obtido_em)
            return cache->chaves;
    }
    RespostaHttp r;
    try {
        r = pedido_http(internet_config_actual(e), "GET", "https://" + dominio + "/cdn-cgi/access/certs", {},
                        std::nullopt, 120);
    } catch (...) {
        return erro_texto(erro_de_excecao(std::current_exception()));
    }
    if (r.status != 200) return "o Cloudflare Access respondeu " + std::to_string(r.status);
    json doc;
    try {
        doc = ler_json_pedido(r.corpo, "a resposta do Cloudflare Access", ChavesRepetidas::ultima);
    } catch (...) {
        return std::string("resposta ilegível do Cloudflare Access");
    }
    std::vector<ChaveAccess> chaves;
    if (doc.is_object() && doc.contains("keys") && doc["keys"].is_array())
        for (const json& el : doc["keys"])
            if (auto k = ler_jwk(el)) chaves.push_back(std::move(*k));
    // An empty set counts as a failure and returns before the cache is written, so an odd reply
    // does not displace the keys already held.
    if (chaves.empty()) return std::string("o Cloudflare Access não devolveu chaves");
    {
        std::lock_guard l(estado.mutex_cache);
        estado.cache = CacheAccess{dominio, agora_s, chaves};
    }
    return chaves;
}

bool access_aplica(const ConfigApi& config, const PedidoApi& p) {
    if (config.cf_equipa.empty() || config.cf_aud.empty()) return false;
    return p.pelo_tunel || p.cabecalho("cf-ray") || p.cabecalho("cf-connecting-ip");
}

std::optional<RespostaApi> verificar_access(Estado& e, const ConfigApi& config, const PedidoApi& p,
                                            int64_t agora) {
    if (!access_aplica(config, p)) return std::nullopt;
    // 1. Token.
    const auto token = token_do_pedido(p);
    if (!token) return recusa("falta o JWT");
    // 2. Key set.
    auto lidas = obter_chaves_access(e, config.cf_equipa, false);
    if (auto* erro = std::get_if<std::string>(&lidas)) return erro_chaves_access(*erro);
    std::vector<ChaveAccess> chaves = std::move(std::get<std::vector<ChaveAccess>>(lidas));
    // 3. A key id the set does not know: one forced renewal at most every 300 s.
    if (auto cabeca = parte_json(std::string_view(*token).substr(0, token->find('.')));
        cabeca && cabeca->is_object() && cabeca->contains("kid") && (*cabeca)["kid"].is_string()) {
        const std::string kid = (*cabeca)["kid"].get<std::string>();
        bool conhecida = false;
        for (const ChaveAccess& k : chaves)
            if (k.kid == kid) conhecida = true;
        // The header is read here ahead of the form check; a malformed token yields no key id,
        // causes no renewal and is refused further down.
        if (!kid.empty() && !conhecida) {
            auto& renovacao = e.parte<EstadoAccess>().ultima_renovacao;
            int64_t ultima = renovacao.load();
            // With a renewal at 1000, an unknown id at 1299 goes on with the current set and one
            // at 1300 renews. The exchange lets one of several simultaneous requests through, and
            // the time is claimed before the fetch, so a failed fetch also uses up the interval.
            if (agora - ultima >= 300 && renovacao.compare_exchange_strong(ultima, agora)) {
                auto novas = obter_chaves_access(e, config.cf_equipa, true);
                if (auto* erro = std::get_if<std::string>(&novas)) return erro_chaves_access(*erro);
                chaves = std::move(std::get<std::vector<ChaveAccess>>(novas));
            }
        }
    }
    // 4. Form.
    const size_t p1 = token->find('.');
    const size_t p2 = p1 == std::string::npos ? std::string::npos : token->find('.', p1 + 1);
    // Exactly two dots are required: "a.b.c" gives p1 = 1 and p2 = 3, while "a.b" and "a.b.c.d"
    // are refused.
    if (p2 == std::string::npos || token->find('.', p2 + 1) != std::string::npos)
        return recusa("JWT malformado");
    const std::string_view t = *token;
    // 5. Header.
    auto cabeca = parte_json(t.substr(0, p1));
    if (!cabeca) return recusa("JWT malformado");
    // The algorithm is fixed rather than chosen by the token, since `verificar_rs256` performs
    // just this one.
    if (!cabeca->is_object() || !cabeca->contains("alg") || (*cabeca)["alg"] != "RS256")
        return recusa("algoritmo do JWT não aceite");
    std::string kid;
    if (cabeca->contains("kid") && (*cabeca)["kid"].is_string()) kid = (*cabeca)["kid"].get<std::string>();
    // 6. Signature.
    auto assinatura = base64url_decodificar(t.substr(p2 + 1));
    if (!assinatura) return recusa("assinatura malformada");
    // The signature covers the encoded header and payload exactly as received, including the dot
    // between them, so the text must not be decoded or rebuilt first.
    const std::string_view assinado = t.substr(0, p2);
    // 7. Keys.
    bool confere = false;
    for (const ChaveAccess& k : chaves) {
        // A token without a key id is tried against each key until one matches.
        if (!kid.empty() && k.kid != kid) continue;
        if (verificar_rs256(k, assinado, *assinatura)) {
            confere = true;
            break;
        }
    }
    if (!confere) return recusa("assinatura do JWT não confere");
    // 8. Claims.
    auto dados = parte_json(t.substr(p1 + 1, p2 - p1 - 1));
    if (!dados) return recusa("JWT malformado");
    // A payload that is valid JSON but no object becomes an empty one, so it fails at the audience
    // test below.
    const json d = dados->is_object() ? *dados : json::object();
    bool aud = false;
    if (d.contains("aud")) {
        const json& a = d["aud"];
        // The audience may be one text or a list; one exact match is enough, and any other type
        // leaves `aud` false.
        if (a.is_string()) aud = a.get<std::string>() == config.cf_aud;
        if (a.is_array())
            for (const json& x : a)
                if (x.is_string() && x.get<std::string>() == config.cf_aud) aud = true;
    }
    if (!aud) return recusa("o JWT é de outra aplicação (AUD)");
    if (!d.contains("iss") || !d["iss"].is_string() ||
        d["iss"].get<std::string>() != "https://" + config.cf_equipa)
        return recusa("o JWT é de outra equipa");
    if (!d.contains("exp") || !inteiro_nao_negativo(d["exp"])) return recusa("JWT sem validade");
    const int64_t exp = inteiro_saturado(d["exp"]);
    // Allows 60 s of clock difference: `exp` 1000 passes at 1060 and is refused at 1061. The first
    // test keeps `exp + 60` from overflowing when the value was saturated.
    if (exp <= INT64_MAX - 60 && exp + 60 < agora) return recusa("JWT expirado");
    // The start time is optional and has the same tolerance: at 1000, `nbf` 1060 passes and 1061
    // is refused.
    if (d.contains("nbf") && inteiro_nao_negativo(d["nbf"]) && inteiro_saturado(d["nbf"]) > agora + 60)
        return recusa("JWT ainda não válido");
    return std::nullopt;
}

}  // namespace vormali
