// Two-step verification: code arithmetic, Base32, recovery codes and the two account checks.
#include "services/dois_passos/dois_passos.hpp"

#include <algorithm>
#include <chrono>

#include "auditoria/selo.hpp"
#include "core/erro.hpp"
#include "core/relogio.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "services/auth/humano.hpp"
#include "services/auth/politica.hpp"

namespace vormali {

namespace {

// A character's position is its 5-bit value: 0 is 'A', 26 is '2', 31 is '7'. `base32_descodificar`
// works the inverse out by arithmetic instead of searching this text, so the two must change
// together.
constexpr std::string_view kAlfabetoBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// 31 characters, without i, l, o, 0 and 1. The length is tied to the 31 and 248 in
// `gerar_codigos_recuperacao`.
constexpr std::string_view kAlfabetoRecuperacao = "abcdefghjkmnpqrstuvwxyz23456789";
// Fixed for every user and code: changing it would invalidate every stored digest.
constexpr std::string_view kPrefixoResumo = "vormali-recuperacao:";
static_assert(kPrefixoResumo.size() == 20);

// A column that is absent, NULL or of another type gives none alike; a caller cannot tell these
// cases apart.
std::optional<int64_t> inteiro_opcional(const json& linha, const char* coluna) {
    auto it = linha.find(coluna);
    if (it == linha.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

std::optional<std::string> texto_opcional(const json& linha, const char* coluna) {
    auto it = linha.find(coluna);
    if (it == linha.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

int64_t passo_totp() {
    auto s = std::chrono::floor<std::chrono::seconds>(agora().time_since_epoch()).count();
    int64_t q = s / 30;
    // Division truncates toward zero, so a time before 1970 needs one step less to be a floor: -1
    // s gives 0 from the division and -1 here.
    if (s % 30 != 0 && s < 0) --q;
    return q;
}

// Lets a code typed as "123 456" or "123-456" count as "123456". Other characters are dropped, not
// refused, so callers must check the length that is left.
std::string so_digitos(std::string_view texto) {
    std::string r;
    for (char c : texto)
        if (c >= '0' && c <= '9') r.push_back(c);
    return r;
}

std::string base32_codificar(const Bytes& dados) {
    std::string r;
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t b : dados) {
        acc = (acc << 8) | b;
        bits += 8;
        // At most 4 bits wait between bytes, so 12 is the most held here. Older bits stay in `acc`
        // and shift out at the top; the mask with 31 keeps them out of the result.
        while (bits >= 5) {
            bits -= 5;
            r.push_back(kAlfabetoBase32[(acc >> bits) & 31]);
        }
    }
    // Left-over bits are filled with zeros on the right. The single byte 0xFF gives 31 ('7') with
    // 3 bits left, then 11100 = 28 ('4'): "74".
    if (bits > 0) r.push_back(kAlfabetoBase32[(acc << (5 - bits)) & 31]);
    return r;
}

std::optional<Bytes> base32_descodificar(std::string_view texto) {
    Bytes r;
    uint32_t acc = 0;
    int bits = 0;
    size_t i = 0;
    while (i < texto.size()) {
        unsigned char c = static_cast<unsigned char>(texto[i]);
        if (c >= 0x80) {
            // A non-ASCII character is accepted only as white space.
            size_t n = 1;
            // Gathers the UTF-8 continuation bytes (10xxxxxx), so that `aparar` judges one whole
            // character and not a fragment of it.
            while (i + n < texto.size() && (static_cast<unsigned char>(texto[i + n]) & 0xc0) == 0x80)
                ++n;
            if (!aparar(texto.substr(i, n)).empty()) return std::nullopt;
            i += n;
            continue;
        }
        ++i;
        if (c == ' ' || (c >= 0x09 && c <= 0x0d) || c == '-' || c == '=') continue;
        int v;
        if (c >= 'a' && c <= 'z')
            v = c - 'a';
        else if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= '2' && c <= '7')
            v = c - '2' + 26;
        else
            return std::nullopt;
        acc = (acc << 5) | static_cast<uint32_t>(v);
        bits += 5;
        // At most 7 bits wait, so one character completes no more than one byte. Bits short of a
        // byte at the end are dropped: "74" gives 0xFF and leaves 2 bits, which are not checked to
        // be zero.
        if (bits >= 8) {
            bits -= 8;
            r.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
        }
    }
    return r;
}

bool codigo_hotp_confere(const Bytes& segredo, std::string_view seis_digitos, std::optional<int64_t> ultimo,
                         int64_t passo) {
    // The replay guard: once a step has been accepted, that step and the earlier ones are refused
    // before any arithmetic.
    if (ultimo && passo <= *ultimo) return false;
    uint8_t contador[8];
    uint64_t u = static_cast<uint64_t>(passo);
    // HOTP signs the counter as 8 bytes with the most significant first, so the array is filled
    // from its end.
    for (int i = 7; i >= 0; --i) {
        contador[i] = static_cast<uint8_t>(u & 0xff);
        u >>= 8;
    }
    Bytes mac = hmac_sha1(como_texto(segredo), std::string_view(reinterpret_cast<const char*>(contador), 8));
    // The low 4 bits of the last of the 20 bytes choose where the code is read. The offset is 0 to
    // 15, so `o + 3` reaches 18 at most and stays inside the digest.
    size_t o = mac[19] & 0x0f;
    // Masking with 0x7f drops the top bit, which leaves a 31-bit number that reads the same signed
    // or unsigned.
    uint32_t bin = (static_cast<uint32_t>(mac[o] & 0x7f) << 24) | (static_cast<uint32_t>(mac[o + 1]) << 16) |
                   (static_cast<uint32_t>(mac[o + 2]) << 8) | static_cast<uint32_t>(mac[o + 3]);
    std::string codigo = std::to_string(bin % 1000000);
    // Restores the leading zeros lost in the conversion: a remainder of 42 becomes "000042". The
    // remainder has at most 6 digits, so the count cannot go below zero.
    codigo.insert(0, 6 - codigo.size(), '0');
    return codigo == seis_digitos;
}

std::optional<int64_t> verificar_codigo_totp(const Bytes& segredo, std::string_view codigo,
                                             std::optional<int64_t> ultimo, int64_t passo_atual) {
    std::string d = so_digitos(codigo);
    if (d.size() != 6) return std::nullopt;
    // One step either side tolerates a clock up to 30 seconds off. The guard narrows this window:
    // with `ultimo` 100 and the current step 100, only 101 can still match. Callers store the step
    // returned, not the current one.
    for (int64_t s : {passo_atual - 1, passo_atual, passo_atual + 1})
        if (codigo_hotp_confere(segredo, d, ultimo, s)) return s;
    return std::nullopt;
}

std::vector<std::string> gerar_codigos_recuperacao() {
    auto indice = [] {
        for (;;) {
            uint8_t b = bytes_aleatorios(1)[0];
            // Bytes 248 to 255 are drawn again. Without this, the first 8 characters would come up
            // more often than the rest.
            if (b < 248) return b % 31;  // 248 = 8 x 31: an unbiased choice
        }
    };
    std::vector<std::string> r;
    for (int n = 0; n < 8; ++n) {
        std::string c;
        for (int k = 0; k < 8; ++k) {
            if (k == 4) c.push_back('-');
            c.push_back(kAlfabetoRecuperacao[indice()]);
        }
        r.push_back(std::move(c));
    }
    return r;
}

std::string resumo_codigo_recuperacao(std::string_view codigo) {
    std::string t(kPrefixoResumo);
    // Hyphens, spaces and other characters are left out, so "ABCD-2345" and "abcd2345" have the
    // same digest. Stored digests depend on this reduction as much as on the prefix.
    for (char c : codigo) {
        if (c >= 'A' && c <= 'Z')
            t.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            t.push_back(c);
    }
    return hex_minusculo(sha256(t));
}

std::vector<std::string> ler_codigos_recuperacao(const std::optional<std::string>& texto) {
    if (!texto) return {};
    json j = json::parse(*texto, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return {};
    std::vector<std::string> r;
    for (const auto& v : j) {
        // One element that is not text voids the whole list, not just itself.
        if (!v.is_string()) return {};
        r.push_back(v.get<std::string>());
    }
    return r;
}

std::optional<Bytes> segredo_totp(const json& linha) {
    auto guardado = texto_opcional(linha, "totp_segredo");
    if (!guardado || guardado->empty()) return std::nullopt;
    Decifrado d = decifrar(*guardado);
    // A secret that exists but cannot be deciphered is an error, never "none", because callers
    // take none to mean that two-step is off.
    if (!d.texto)
        throw erro_msg("A verificação em dois passos desta conta não abre neste computador (" + d.erro +
                       "). Peça ao administrador para a repor.");
    auto bytes = base32_descodificar(*d.texto);
    if (!bytes) throw erro_msg("Segredo de dois passos inválido.");
    return bytes;
}

void auditar_dois_passos(Conexao& c, int64_t utilizador_id, std::string_view detalhe) {
    registar_auditoria_simples(c, utilizador_id, "DOIS_PASSOS", detalhe);
}

ResultadoDoisPassos verificar_dois_passos(Conexao& tx, const json& linha, std::string_view codigo,
                                          std::string_view rotulo) {
    int64_t id = linha.at("id").get<int64_t>();
    auto segredo = segredo_totp(linha);
    if (!segredo) return ResultadoDoisPassos::Desligado;
    std::string c = aparar(codigo);
    if (c.empty()) return ResultadoDoisPassos::Errado;

    // The guard and the list as they stand now, under the caller's write lock; each update below is also
    // conditional on the value read, so a code can pass only once.
    auto atual = tx.linha("SELECT totp_ultimo, totp_recuperacao FROM utilizadores WHERE id = ?", id);
    if (!atual) return ResultadoDoisPassos::Errado;
    auto ultimo = inteiro_opcional(*atual, "totp_ultimo");
    auto lista_texto = texto_opcional(*atual, "totp_recuperacao");

    if (auto passo = verificar_codigo_totp(*segredo, c, ultimo, passo_totp())) {
        // `IS` also matches NULL, which `=` would not, so the first code after a reset guard can
        // be stored. Zero rows changed means that the guard moved since it was read, and the code
        // is refused.
        auto n = tx.executar("UPDATE utilizadores SET totp_ultimo = ? WHERE id = ? AND totp_ultimo IS ?",
                             *passo, id, ultimo);
        return n == 1 ? ResultadoDoisPassos::Aceite : ResultadoDoisPassos::Errado;
    }

    auto lista = ler_codigos_recuperacao(lista_texto);
    // Reached when the text is no current TOTP code, including one with six digits whose step was
    // already used.
    auto it = std::find(lista.begin(), lista.end(), resumo_codigo_recuperacao(c));
    if (it == lista.end()) return ResultadoDoisPassos::Errado;
    lista.erase(it);
    json restantes = json::array();
    for (auto& r : lista)
        restantes.push_back(r);
    // The condition compares the stored text as it was read, not the parsed list. Using one of
    // eight codes writes back seven digests; using the last writes "[]".
    auto n =
        tx.executar("UPDATE utilizadores SET totp_recuperacao = ? WHERE id = ? AND totp_recuperacao IS ?",
                    restantes.dump(), id, lista_texto);
    if (n != 1) return ResultadoDoisPassos::Errado;
    auditar_dois_passos(
        tx, id,
        std::string(rotulo) + " com um código de recuperação (restam " + std::to_string(lista.size()) + ")");
    return ResultadoDoisPassos::Aceite;
}

ResultadoDoisPassos verificar_dois_passos(Pool& pool, const json& linha, std::string_view codigo,
                                          std::string_view rotulo) {
    auto tx = iniciar_transacao(pool);
    auto r = verificar_dois_passos(tx.conexao(), linha, codigo, rotulo);
    // Only an accepted code has writes to keep; on other results, or when an error is thrown, the
    // transaction is left unconfirmed.
    if (r == ResultadoDoisPassos::Aceite) tx.confirmar();
    return r;
}

ExigenciaDoisPassos exigir_dois_passos_internet(Conexao& tx, const json& linha,
                                                const std::optional<std::string>& codigo) {
    auto segredo = segredo_totp(linha);
    if (segredo) {
        std::string c = codigo ? aparar(*codigo) : std::string();
        if (c.empty()) return ExigenciaDoisPassos::PedeCodigo;
        // `Desligado` cannot come back here, since the same row has just given a secret; the
        // remaining refusal is a wrong code.
        return verificar_dois_passos(tx, linha, c, "Entrada") == ResultadoDoisPassos::Aceite
                   ? ExigenciaDoisPassos::Passa
                   : ExigenciaDoisPassos::CodigoErrado;
    }
    // The policy is read only for Internet requests without a secret; a local login without one
    // passes whatever the policy says.
    if (!pedido_pela_internet()) return ExigenciaDoisPassos::Passa;
    if (politica_seguranca(tx).dois_passos_internet)
        throw erro_msg(
            "Para entrar pela Internet, esta conta precisa da verificação em dois passos. Ligue-a no Vormali "
            "da "
            "loja (menu do utilizador → Verificação em dois passos).");
    return ExigenciaDoisPassos::Passa;
}

}  // namespace vormali
