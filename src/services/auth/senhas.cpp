// Password and PIN hashes. Argon2 through libargon2 (the PHC string is parsed here, so that every parameter a
// valid string may carry, including "keyid" and "data", is honoured); the older PBKDF2 form through OpenSSL.
#include "services/auth/senhas.hpp"

#include <argon2.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/execucao.hpp"

namespace vormali {

namespace {

constexpr uint32_t kMemoria = 19456;
constexpr uint32_t kPassagens = 2;
constexpr uint32_t kFaixas = 1;
constexpr size_t kSal = 16;
constexpr size_t kSaida = 32;

// The most a stored Argon2 string may ask of a verification. A hash is read from the database, and a restored
// copy brings its own: with m = 2^32-1 every sign-in failed at once, and with t = 2^32-1 a sign-in ran for
// hours. The bounds leave room for a stronger setting than ours (19456 KiB, 2 passes, 1 lane; 64 MiB, 3
// passes and 4 lanes, a common stronger choice, is well inside): at most 256 MiB, 16 passes and 16 lanes, and
// at most 1 GiB of memory passes in all (27 times ours, a couple of seconds), so that no verification holds a
// sign-in or a blocking thread for long.
constexpr uint32_t kMemoriaMaxima = 262144;
constexpr uint32_t kPassagensMaximas = 16;
constexpr uint32_t kFaixasMaximas = 16;
constexpr uint64_t kTrabalhoMaximo = uint64_t{1} << 20;
// The PBKDF2 form derives as many 32-byte blocks as its stored key needs, each at the full iteration count:
// its key is bounded like an Argon2 hash.
constexpr size_t kChavePbkdf2Maxima = 64;

// Runs the work on the runtime's blocking pool and waits for it.
template <class F>
auto executar_bloqueante(F&& f) {
    return execucao().em_bloqueio(std::forward<F>(f)).get();
}

// A PHC decimal: digits only, no leading zero, fits 32 bits.
std::optional<uint32_t> decimal_phc(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

bool identificador_phc(std::string_view s) {
    if (s.empty() || s.size() > 32) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

bool valor_phc(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
              c == '+' || c == '.' || c == '-'))
            return false;
    return true;
}

std::vector<std::string_view> partir(std::string_view s, char sep) {
    std::vector<std::string_view> r;
    size_t ini = 0;
    for (;;) {
        size_t p = s.find(sep, ini);
        if (p == std::string_view::npos) {
            r.push_back(s.substr(ini));
            return r;
        }
        r.push_back(s.substr(ini, p - ini));
        ini = p + 1;
    }
}

// The parts of a "pbkdf2-sha256$<iterations>$<salt>$<hash>" value after its prefix; none when it is not of
// that form.
struct Pbkdf2Lido {
    uint64_t iteracoes = 0;
    Bytes sal;
    Bytes esperado;
};

std::optional<Pbkdf2Lido> ler_pbkdf2(std::string_view resto) {
    auto campos = partir(resto, '$');
    if (campos.size() != 3) return std::nullopt;
    std::string_view it = campos[0];
    if (!it.empty() && it[0] == '+') it.remove_prefix(1);
    if (it.empty()) return std::nullopt;
    for (char c : it)
        if (c < '0' || c > '9') return std::nullopt;
    Pbkdf2Lido r;
    auto [p, ec] = std::from_chars(it.data(), it.data() + it.size(), r.iteracoes);
    if (ec != std::errc() || p != it.data() + it.size()) return std::nullopt;
    if (r.iteracoes < 10000 || r.iteracoes > 1000000) return std::nullopt;
    auto sal = base64_sem_enchimento(campos[1], '-', '_', true);
    auto esperado = base64_sem_enchimento(campos[2], '-', '_', true);
    if (!sal || !esperado || esperado->empty() || esperado->size() > kChavePbkdf2Maxima) return std::nullopt;
    r.sal = std::move(*sal);
    r.esperado = std::move(*esperado);
    return r;
}

bool verificar_pbkdf2(std::string_view segredo, const Pbkdf2Lido& h) {
    Bytes derivado(h.esperado.size());
    static const uint8_t vazio = 0;
    if (PKCS5_PBKDF2_HMAC(segredo.data(), static_cast<int>(segredo.size()),
                          h.sal.empty() ? &vazio : h.sal.data(), static_cast<int>(h.sal.size()),
                          static_cast<int>(h.iteracoes), EVP_sha256(), static_cast<int>(derivado.size()),
                          derivado.data()) != 1)
        return false;
    return iguais_tempo_constante(como_texto(derivado), como_texto(h.esperado));
}

// An Argon2 PHC string's parameters, salt and hash; none when it is not such a string or Argon2 would refuse
// its parameters.
struct Argon2Lido {
    argon2_type tipo = Argon2_id;
    uint32_t versao = ARGON2_VERSION_13;
    uint32_t m = kMemoria, t = kPassagens, p = kFaixas;
    Bytes dados_associados;
    Bytes sal;
    Bytes hash;
};

std::optional<Argon2Lido> ler_argon2(std::string_view guardado) {
    if (guardado.empty() || guardado[0] != '$') return std::nullopt;
    auto campos = partir(guardado.substr(1), '$');
    size_t i = 0;
    std::string_view ident = campos[i++];
    if (!identificador_phc(ident)) return std::nullopt;
    Argon2Lido r;
    if (ident == "argon2d")
        r.tipo = Argon2_d;
    else if (ident == "argon2i")
        r.tipo = Argon2_i;
    else if (ident == "argon2id")
        r.tipo = Argon2_id;
    else
        return std::nullopt;

    if (i < campos.size() && campos[i].starts_with("v=") && campos[i].find(',') == std::string_view::npos) {
        auto v = decimal_phc(campos[i].substr(2));
        if (!v || (*v != ARGON2_VERSION_10 && *v != ARGON2_VERSION_13)) return std::nullopt;
        r.versao = *v;
        ++i;
    }
    if (i < campos.size() && campos[i].find('=') != std::string_view::npos) {
        std::vector<std::string_view> vistos;
        for (auto par : partir(campos[i], ',')) {
            size_t eq = par.find('=');
            if (eq == std::string_view::npos) return std::nullopt;
            auto nome = par.substr(0, eq);
            auto valor = par.substr(eq + 1);
            if (!identificador_phc(nome) || !valor_phc(valor)) return std::nullopt;
            for (auto v : vistos)
                if (v == nome) return std::nullopt;
            vistos.push_back(nome);
            if (nome == "m" || nome == "t" || nome == "p") {
                auto d = decimal_phc(valor);
                if (!d) return std::nullopt;
                (nome == "m" ? r.m : nome == "t" ? r.t : r.p) = *d;
            } else if (nome == "keyid") {
                auto k = base64_sem_enchimento(valor, '+', '/', true);
                if (!k || k->size() > 8)
                    return std::nullopt;  // an identifier only; not part of the computation
            } else if (nome == "data") {
                auto d = base64_sem_enchimento(valor, '+', '/', true);
                if (!d || d->size() > 32) return std::nullopt;
                r.dados_associados = std::move(*d);
            } else {
                return std::nullopt;
            }
        }
        ++i;
    }
    if (campos.size() != i + 2) return std::nullopt;  // salt and hash, nothing after them
    std::string_view sal_texto = campos[i];
    if (sal_texto.size() < 4 || sal_texto.size() > 64 || !valor_phc(sal_texto)) return std::nullopt;
    auto sal = base64_sem_enchimento(sal_texto, '+', '/', true);
    auto hash = base64_sem_enchimento(campos[i + 1], '+', '/', true);
    if (!sal || !hash || hash->size() < 10 || hash->size() > 64) return std::nullopt;
    // What Argon2 itself refuses to compute (argon2_ctx would fail on it).
    if (sal->size() < ARGON2_MIN_SALT_LENGTH || r.t < ARGON2_MIN_TIME || r.p < ARGON2_MIN_LANES ||
        r.p > ARGON2_MAX_LANES || r.m < ARGON2_MIN_MEMORY || uint64_t{r.m} < uint64_t{8} * r.p)
        return std::nullopt;
    // What this program will not spend on one verification.
    if (r.m > kMemoriaMaxima || r.t > kPassagensMaximas || r.p > kFaixasMaximas ||
        uint64_t{r.m} * r.t > kTrabalhoMaximo)
        return std::nullopt;
    r.sal = std::move(*sal);
    r.hash = std::move(*hash);
    return r;
}

bool verificar_argon2(std::string_view segredo, const Argon2Lido& h) {
    Bytes saida(h.hash.size());
    Bytes senha(segredo.begin(), segredo.end());
    Bytes sal = h.sal;
    Bytes dados_associados = h.dados_associados;
    argon2_context ctx{};
    ctx.out = saida.data();
    ctx.outlen = static_cast<uint32_t>(saida.size());
    ctx.pwd = senha.empty() ? nullptr : senha.data();
    ctx.pwdlen = static_cast<uint32_t>(senha.size());
    ctx.salt = sal.data();
    ctx.saltlen = static_cast<uint32_t>(sal.size());
    ctx.ad = dados_associados.empty() ? nullptr : dados_associados.data();
    ctx.adlen = static_cast<uint32_t>(dados_associados.size());
    ctx.t_cost = h.t;
    ctx.m_cost = h.m;
    ctx.lanes = h.p;
    ctx.threads = 1;
    ctx.version = h.versao;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    if (argon2_ctx(&ctx, h.tipo) != ARGON2_OK) return false;
    return iguais_tempo_constante(como_texto(saida), como_texto(h.hash));
}

constexpr std::string_view kPrefixoPbkdf2 = "pbkdf2-sha256$";

}  // namespace

std::string hash_senha(std::string_view segredo) {
    Bytes sal = bytes_aleatorios(kSal);
    size_t tamanho = argon2_encodedlen(kPassagens, kMemoria, kFaixas, kSal, kSaida, Argon2_id);
    std::string codificado(tamanho, '\0');
    int r = argon2id_hash_encoded(kPassagens, kMemoria, kFaixas, segredo.data(), segredo.size(), sal.data(),
                                  sal.size(), kSaida, codificado.data(), codificado.size());
    if (r != ARGON2_OK) throw erro_msg(argon2_error_message(r));
    codificado.resize(codificado.find('\0'));
    return codificado;
}

bool verificar_senha(std::string_view segredo, std::string_view guardado) {
    if (guardado.starts_with(kPrefixoPbkdf2)) {
        auto h = ler_pbkdf2(guardado.substr(kPrefixoPbkdf2.size()));
        return h && verificar_pbkdf2(segredo, *h);
    }
    auto h = ler_argon2(guardado);
    return h && verificar_argon2(segredo, *h);
}

bool hash_legivel(std::string_view guardado) {
    if (guardado.starts_with(kPrefixoPbkdf2))
        return ler_pbkdf2(guardado.substr(kPrefixoPbkdf2.size())).has_value();
    return ler_argon2(guardado).has_value();
}

bool confere_hash_opcional(const std::optional<std::string>& guardado, std::string_view segredo) {
    return guardado && verificar_senha(segredo, *guardado);
}

std::string hash_senha_bloqueante(std::string_view segredo) {
    return executar_bloqueante([&] { return hash_senha(segredo); });
}

bool verificar_senha_bloqueante(std::string_view segredo, std::string_view guardado) {
    return executar_bloqueante([&] { return verificar_senha(segredo, guardado); });
}

bool confere_hash_opcional_bloqueante(const std::optional<std::string>& guardado, std::string_view segredo) {
    return executar_bloqueante([&] { return confere_hash_opcional(guardado, segredo); });
}

std::string_view hash_fantasma() {
    return "$argon2id$v=19$m=19456,t=2,p=1$bVXq10+o/"
           "boADYNqgsZgxQ$PyxYvooDiCOtYQ8UKqKOASc2NM26Eq66oss0RUt5u9I";
}

}  // namespace vormali
