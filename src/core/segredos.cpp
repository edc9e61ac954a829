// The installation key and the secret-setting cipher.
#include "core/segredos.hpp"

#include "core/manifesto.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/config.hpp"
#include "core/erro_sistema.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Associated data bound to every enciphered value (14 bytes).
constexpr std::string_view kRotulo = "vormali.segred";
// Authenticated with every value: a different label would make the secrets already stored
// undecipherable.
static_assert(kRotulo.size() == 14);

std::mutex mutex_chave;
std::shared_ptr<const Bytes> chave_processo;  // GUARDED_BY(mutex_chave); none until a load succeeds

void definir_chave(std::shared_ptr<const Bytes> k) {
    std::lock_guard<std::mutex> l(mutex_chave);
    chave_processo = std::move(k);
}

// Hands out shared ownership, so a key in use survives `definir_chave` replacing it from another
// thread.
std::shared_ptr<const Bytes> chave_atual() {
    std::lock_guard<std::mutex> l(mutex_chave);
    if (!chave_processo)
        throw Erro::msg(
            "A chave desta instalação ainda não foi carregada; os segredos não podem ser usados.");
    return chave_processo;
}

// Reads errno, so call it before anything else can change it.
std::string erro_sistema() {
    return texto_erro_sistema(errno);
}

// Writes a new key file, exactly owner read and write from its creation on. The file appears whole or not at
// all, and a key file is never replaced: one made meanwhile by another start makes this one fail.
void criar_ficheiro_chave(const std::filesystem::path& caminho, const Bytes& k) {
    try {
        escrever_ficheiro_atomico(caminho,
                                  std::string_view(reinterpret_cast<const char*>(k.data()), k.size()), 0600,
                                  true, Colocacao::SoSeNaoExistir);
    } catch (const std::system_error& e) {
        throw Erro::msg("Não foi possível criar " + caminho.string() + ": " + texto_erro_sistema(e.code()));
    }
}

}  // namespace

// Reads the key file or, when there is none, makes one. The cell is filled only as the last step,
// so a throw on the way leaves it empty and `cifrar` throws too.
void carregar_chave_instalacao(const std::filesystem::path& pasta) {
    // Whatever key was loaded before belongs to another folder: until this one is read, there is none.
    definir_chave(nullptr);
    std::filesystem::path caminho = pasta / kFicheiroChave;
    int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file calls for a new key; any other failure may hide a key that stored
        // secrets depend on.
        if (errno != ENOENT)
            throw Erro::msg("Não foi possível ler " + caminho.string() + ": " + erro_sistema());
        Bytes k = gerar_chave_mestra();
        // On disk before in memory: if the file cannot be created, nothing gets enciphered with a
        // key that would vanish with the process.
        criar_ficheiro_chave(caminho, k);
        definir_chave(std::make_shared<const Bytes>(std::move(k)));
        return;
    }
    Bytes conteudo;
    uint8_t buf[256];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string e = erro_sistema();
            ::close(fd);
            throw Erro::msg("Não foi possível ler " + caminho.string() + ": " + e);
        }
        if (n == 0) break;
        conteudo.insert(conteudo.end(), buf, buf + n);
        // Already far over 32 bytes, so the size check below rejects it without reading a huge
        // file whole.
        if (conteudo.size() > 4096) break;
    }
    ::close(fd);
    if (conteudo.size() != 32) throw Erro::msg("O ficheiro " + caminho.string() + " está danificado.");
    definir_chave(std::make_shared<const Bytes>(std::move(conteudo)));
}

Bytes gerar_chave_mestra() {
    return bytes_aleatorios(32);
}

bool chave_mestra_carregada() {
    std::lock_guard<std::mutex> l(mutex_chave);
    return chave_processo != nullptr;
}

Bytes chave_mestra() {
    return *chave_atual();
}

bool esta_cifrado(std::string_view v) {
    return v.size() >= 5 && v.substr(0, 5) == kPrefixoCifrado;
}

// Takes a new random 12-byte nonce for each call and stores it in front of the ciphertext, where
// `decifrar` cuts it off again. "abc" gives 12 + 3 + 16 (tag) = 31 bytes before Base64.
std::string cifrar(std::string_view claro) {
    const auto k = chave_atual();
    Bytes nonce = bytes_aleatorios(12);
    Bytes c = aes_gcm_cifrar(*k, nonce, kRotulo, claro);
    Bytes tudo = nonce;
    tudo.insert(tudo.end(), c.begin(), c.end());
    return std::string(kPrefixoCifrado) + base64_codificar(tudo);
}

// Damaged values come back as an error text with no `texto`, but a key not loaded makes
// `chave_atual` throw. Plain text returns before the key is needed, so it can be read without one.
Decifrado decifrar(std::string_view guardado) {
    if (!esta_cifrado(guardado)) return {std::string(guardado), {}};
    std::string resto = aparar(guardado.substr(5));
    auto bytes = base64_decodificar_estrito(resto);
    if (!bytes) return {std::nullopt, "valor cifrado ilegível"};
    // 12 bytes of nonce and 16 of tag: an empty text enciphers to exactly 28.
    if (bytes->size() < 28) return {std::nullopt, "valor cifrado incompleto"};
    Bytes nonce(bytes->begin(), bytes->begin() + 12);
    std::string_view corpo(reinterpret_cast<const char*>(bytes->data()) + 12, bytes->size() - 12);
    auto claro = aes_gcm_decifrar(*chave_atual(), nonce, kRotulo, corpo);
    // Authentication failed: altered bytes end here too, not just another key.
    if (!claro) return {std::nullopt, "foi cifrado noutra instalação (outra chave mestra)"};
    std::string texto(claro->begin(), claro->end());
    if (!utf8_valido(texto)) return {std::nullopt, "valor cifrado ilegível"};
    return {std::move(texto), {}};
}

// A value still stored in plain text is returned as it is, since `decifrar` passes it through.
std::optional<std::string> ler_segredo(Pool& pool, std::string_view chave) {
    auto v = config_ler(pool, chave);
    if (!v) return std::nullopt;
    Decifrado d = decifrar(*v);
    if (!d.texto)
        throw Erro::msg("O segredo «" + std::string(chave) + "» não pode ser lido nesta máquina (" + d.erro +
                        "). Volte a introduzi-lo nas configurações.");
    return d.texto;
}

void guardar_segredo(Pool& pool, std::string_view chave, std::string_view claro) {
    config_guardar(pool, chave, cifrar(claro));
}

void guardar_segredo_tx(Conexao& c, std::string_view chave, std::string_view claro) {
    config_guardar(c, chave, cifrar(claro));
}

// Each setting is saved by itself, so those done before a throw stay enciphered; a later run skips
// them and takes up the rest.
int migrar_segredos(Pool& pool) {
    int n = 0;
    // The settings that must never stay in plain text are those the areas' manifests name as secrets.
    for (const Manifesto* m : manifestos())
        for (std::string_view chave : m->segredos) {
            auto v = config_ler(pool, chave);
            // An absent or empty setting has nothing to encipher and is not counted.
            if (!v || v->empty() || esta_cifrado(*v)) continue;
            guardar_segredo(pool, chave, *v);
            ++n;
        }
    return n;
}

}  // namespace vormali
