// Backups: the routine, its settings, the listing and retention of a folder's copies, the check of a copy,
// the encrypted format and the due rule.
#include "services/sistema/copias.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <system_error>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/migracoes.hpp"
#include "core/relogio.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "services/sistema/esquema.hpp"

namespace vormali {

namespace {

constexpr int kIteracoes = 100000;
constexpr size_t kSal = 16;
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
// OpenSSL takes lengths as int: large copies go through the cipher in pieces.
constexpr size_t kBloco = size_t{1} << 26;
// The pieces in which an encrypted copy is read from and written to its file (the one GCM stream is the same
// whatever the pieces).
constexpr size_t kPedaco = size_t{1} << 20;

// A temporary file in the external folder untouched for this long is what a run cut short left: no run
// writes its copy that slowly.
constexpr std::chrono::seconds kIdadeTemporarioExterno{3600};

// One run at a time per installation: the names of a run, its retention and the removal of leftovers of a
// run cut short must not meet another run half-way.
struct ExclusaoCopias {
    std::mutex m;
};

// Signed decimal text with an optional sign and nothing else; saturates instead of overflowing.
std::optional<int64_t> inteiro_estrito(std::string_view s, bool aceita_menos) {
    bool negativo = false;
    if (!s.empty() && (s[0] == '+' || (aceita_menos && s[0] == '-'))) {
        negativo = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (v < INT64_MAX / 10)
            v = v * 10 + (c - '0');
        else
            v = INT64_MAX;
    }
    return negativo ? -v : v;
}

int64_t limitar(int64_t v, int64_t minimo, int64_t maximo) {
    return std::clamp(v, minimo, maximo);
}

// The system's reason for a failure, in Portuguese: these texts end in the warning of a failed backup.
std::string erro_sistema(const std::error_code& ec) {
    return texto_erro_sistema(ec);
}

void escrever_marca(const std::filesystem::path& copia) {
    try {
        escrever_ficheiro_atomico(marca_verificacao(copia), agora_iso());
    } catch (...) {
        // A copy without its mark only counts as unverified.
    }
}

Bytes derivar_chave(std::string_view senha, const uint8_t* sal) {
    Bytes chave(32);
    if (PKCS5_PBKDF2_HMAC(senha.data(), static_cast<int>(senha.size()), sal, static_cast<int>(kSal),
                          kIteracoes, EVP_sha256(), static_cast<int>(chave.size()), chave.data()) != 1)
        throw Erro::msg("Não foi possível preparar a cifra da cópia.");
    return chave;
}

struct LibertarCtx {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Runs the bytes through an initialised GCM context in pieces of at most kBloco.
bool passar_blocos(EVP_CIPHER_CTX* ctx, bool cifrar, const uint8_t* entrada, size_t n, uint8_t* saida) {
    for (size_t feito = 0; feito < n;) {
        size_t parte = std::min(kBloco, n - feito);
        int escrito = 0;
        int ok =
            cifrar
                ? EVP_EncryptUpdate(ctx, saida + feito, &escrito, entrada + feito, static_cast<int>(parte))
                : EVP_DecryptUpdate(ctx, saida + feito, &escrito, entrada + feito, static_cast<int>(parte));
        if (ok != 1 || static_cast<size_t>(escrito) != parte) return false;
        feito += parte;
    }
    return true;
}

[[noreturn]] void falha_sistema(int erro) {
    throw Erro::msg(texto_erro_sistema(erro ? erro : EIO));
}

struct FicheiroLido {
    std::FILE* f = nullptr;
    ~FicheiroLido() {
        if (f) std::fclose(f);
    }
};

void ler_exacto(std::FILE* f, uint8_t* destino, size_t n) {
    if (std::fread(destino, 1, n, f) != n) falha_sistema(std::ferror(f) ? errno : EIO);
}

// The encipherment of a backup as one AES-256-GCM stream taken a piece at a time: the header (magic, salt,
// nonce), then the ciphertext of each piece in order, then the tag. The file is the one cifrar_copia makes
// whole, so that copies enciphered either way are read by the one decifrar_copia.
class CifraCopia {
  public:
    // Throws Erro Msg "Não foi possível preparar a cifra da cópia." (no salt or nonce, no key) or "Não foi
    // possível cifrar a cópia." (the cipher cannot be set up).
    CifraCopia(std::string_view senha, const FonteAleatoria& aleatorio) : ctx_(EVP_CIPHER_CTX_new()) {
        auto tirar = [&](size_t n) {
            Bytes b = aleatorio ? aleatorio(n) : bytes_aleatorios(n);
            if (b.size() != n) throw Erro::msg("Não foi possível preparar a cifra da cópia.");
            return b;
        };
        const Bytes sal = tirar(kSal);
        const Bytes nonce = tirar(kNonce);
        const Bytes chave = derivar_chave(senha, sal.data());
        std::memcpy(cabecalho_, kMagiaCopia.data(), kMagiaCopia.size());
        std::memcpy(cabecalho_ + 8, sal.data(), kSal);
        std::memcpy(cabecalho_ + 24, nonce.data(), kNonce);
        int n = 0;
        const auto* aad = reinterpret_cast<const uint8_t*>(kMagiaCopia.data());
        if (!ctx_ || EVP_EncryptInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonce), nullptr) != 1 ||
            EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, chave.data(), nonce.data()) != 1 ||
            EVP_EncryptUpdate(ctx_.get(), nullptr, &n, aad, static_cast<int>(kMagiaCopia.size())) != 1)
            throw Erro::msg("Não foi possível cifrar a cópia.");
    }

    std::string_view cabecalho() const {
        return {reinterpret_cast<const char*>(cabecalho_), sizeof cabecalho_};
    }

    // The ciphertext of the next `n` plain bytes, as many, into `saida`. Throws Erro Msg.
    void cifrar(const uint8_t* entrada, size_t n, uint8_t* saida) {
        if (!passar_blocos(ctx_.get(), true, entrada, n, saida))
            throw Erro::msg("Não foi possível cifrar a cópia.");
    }

    // Ends the stream: its tag, kTag bytes, into `tag`. Throws Erro Msg.
    void fechar(uint8_t* tag) {
        int n = 0;
        if (EVP_EncryptFinal_ex(ctx_.get(), tag, &n) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTag), tag) != 1)
            throw Erro::msg("Não foi possível cifrar a cópia.");
    }

  private:
    uint8_t cabecalho_[kCabecalhoCifrado];
    std::unique_ptr<EVP_CIPHER_CTX, LibertarCtx> ctx_;
};

// The encrypted backup of the file `claro` written to `saida`, read and enciphered in pieces of kPedaco: the
// memory it takes does not grow with the copy. A read failure is thrown as Erro Msg with the system's text,
// a write failure as the writer's std::system_error.
void escrever_cifrada(const std::filesystem::path& claro, std::string_view senha, EscritaAtomica& saida) {
    FicheiroLido entrada{std::fopen(claro.c_str(), "rb")};
    if (!entrada.f) falha_sistema(errno);
    CifraCopia cifra(senha, {});
    saida.escrever(cifra.cabecalho());
    std::vector<uint8_t> pedaco(kPedaco);
    std::vector<uint8_t> cifrado(kPedaco);
    for (;;) {
        const size_t lido = std::fread(pedaco.data(), 1, pedaco.size(), entrada.f);
        if (lido < pedaco.size() && std::ferror(entrada.f)) falha_sistema(errno);
        if (lido == 0) break;
        cifra.cifrar(pedaco.data(), lido, cifrado.data());
        saida.escrever(std::string_view(reinterpret_cast<const char*>(cifrado.data()), lido));
    }
    uint8_t tag[kTag];
    cifra.fechar(tag);
    saida.escrever(std::string_view(reinterpret_cast<const char*>(tag), sizeof tag));
}

std::string nome_texto(const std::filesystem::path& p) {
    return p.filename().string();
}

// Whether `nome` is `prefixo` + "<8 digits>-<6 digits>" (+ "-<n>") + `extensao`: a name a backup run gives.
bool nome_da_rotina(std::string_view nome, std::string_view prefixo, std::string_view extensao) {
    auto digitos = [&](size_t de, size_t n) {
        if (nome.size() < de + n) return false;
        for (size_t i = de; i < de + n; ++i)
            if (nome[i] < '0' || nome[i] > '9') return false;
        return true;
    };
    if (!nome.starts_with(prefixo) || !nome.ends_with(extensao) ||
        nome.size() < prefixo.size() + extensao.size())
        return false;
    nome.remove_suffix(extensao.size());
    size_t p = prefixo.size();
    if (!digitos(p, 8) || nome.size() <= p + 8 || nome[p + 8] != '-' || !digitos(p + 9, 6)) return false;
    std::string_view resto = nome.substr(p + 15);
    if (resto.empty()) return true;
    if (resto[0] != '-' || resto.size() < 2) return false;
    for (char c : resto.substr(1))
        if (c < '0' || c > '9') return false;
    return true;
}

// The suffix a file's writer (EscritaAtomica) gives its temporary file, and the one this routine gives its
// local copy while it is made: ".tmp-" and 16 lowercase hex digits.
constexpr std::string_view kTemporario = ".tmp-";
constexpr size_t kDigitosTemporario = 16;

std::string sufixo_temporario() {
    return std::string(kTemporario) + hex_minusculo(bytes_aleatorios(kDigitosTemporario / 2));
}

// Whether `nome` is the temporary file of a copy named by the routine (`prefixo`, one of `extensoes`):
// "<copy's name>.tmp-<16 hex digits>", or the journal SQLite keeps beside it while it writes the copy there.
bool temporario_da_rotina(std::string_view nome, std::string_view prefixo,
                          std::initializer_list<std::string_view> extensoes) {
    for (std::string_view diario : {"-journal", "-wal", "-shm"})
        if (nome.ends_with(diario)) {
            nome.remove_suffix(diario.size());
            break;
        }
    if (nome.size() < kTemporario.size() + kDigitosTemporario) return false;
    const std::string_view hex = nome.substr(nome.size() - kDigitosTemporario);
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    nome.remove_suffix(kDigitosTemporario);
    if (!nome.ends_with(kTemporario)) return false;
    nome.remove_suffix(kTemporario.size());
    for (std::string_view ext : extensoes)
        if (nome_da_rotina(nome, prefixo, ext)) return true;
    return false;
}

// Removes what runs cut short (killed, a power cut, a pen pulled out) left of their copies in a folder: the
// temporary files of the routine's own names, nothing else. With `idade_minima`, only those not written to
// for that long: a folder shared with another installation may hold one that is being written.
void apagar_temporarios(const std::filesystem::path& pasta, std::string_view prefixo,
                        std::initializer_list<std::string_view> extensoes,
                        std::chrono::seconds idade_minima = std::chrono::seconds::zero()) {
    std::error_code ec;
    std::filesystem::directory_iterator it(pasta, ec), fim;
    for (; !ec && it != fim; it.increment(ec)) {
        if (!temporario_da_rotina(nome_texto(it->path()), prefixo, extensoes)) continue;
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        if (idade_minima > std::chrono::seconds::zero()) {
            const auto quando = std::filesystem::last_write_time(it->path(), e2);
            if (e2 || std::filesystem::file_time_type::clock::now() - quando < idade_minima) continue;
        }
        std::filesystem::remove(it->path(), e2);
    }
}

void guardar_erro_externa(Pool& pool, const std::string& texto) {
    config_guardar(pool, "copias.erro_externa", agora_iso() + " — " + texto);
}

// The external copy: returns its path, or throws the error that "copias.erro_externa" records.
std::string copia_externa(Estado& e, const ConfigCopias& cfg, const std::filesystem::path& local,
                          const std::string& ts) {
    const std::string pasta_txt = aparar(cfg.pasta_externa);
    const std::filesystem::path pasta(pasta_txt);
    std::error_code ec;
    if (!std::filesystem::is_directory(pasta, ec))
        throw Erro::msg("a pasta externa " + pasta_txt + " não está acessível (pen desligada?)");
    // The tax number is company data: only its letters and digits go into a file name.
    std::string nif;
    for (char ch : aparar(e.pool->valor<std::string>("SELECT nif FROM empresa WHERE id = 1").value_or("")))
        if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) nif += ch;
    const std::string prefixo = std::string(kPrefixoCopia) + nif + "-";
    std::optional<std::string> senha;
    if (cfg.cifrar_externa) {
        senha = ler_segredo(*e.pool, "copias.senha");
        if (!senha || senha->empty()) throw Erro::msg("falta a senha das cópias cifradas");
    }
    // What earlier runs cut short left here (the pen pulled out, the program stopped): only this
    // installation's names, and only files nobody has written to for an hour.
    apagar_temporarios(pasta, prefixo, {".db", ".qxc"}, kIdadeTemporarioExterno);
    const std::string destino = caminho_livre(pasta, prefixo + ts, senha ? ".qxc" : ".db");
    try {
        // Written under a temporary name the listing ignores, synced, then renamed: a copy cut short is never
        // taken for a backup. The local copy goes across a piece at a time, never whole in memory.
        EscritaAtomica f(destino);
        if (senha)
            escrever_cifrada(local, *senha, f);
        else
            f.copiar(local);
        f.concluir();
    } catch (const std::system_error& se) {
        throw Erro::msg("não foi possível gravar em " + pasta_txt + ": " + erro_sistema(se.code()));
    }
    aplicar_retencao(pasta, prefixo, cfg.manter);
    return destino;
}

}  // namespace

std::string caminho_livre(const std::filesystem::path& pasta, const std::string& base,
                          const std::string& ext) {
    std::error_code ec;
    auto c = pasta / (base + ext);
    for (int n = 2; std::filesystem::exists(c, ec) || std::filesystem::is_symlink(c, ec); ++n)
        c = pasta / (base + "-" + std::to_string(n) + ext);
    return c.string();
}

int64_t ler_intervalo_horas(const std::optional<std::string>& valor) {
    auto v = valor ? inteiro_estrito(*valor, true) : std::nullopt;
    return v ? limitar(*v, 0, 168) : 4;
}

int64_t ler_manter(const std::optional<std::string>& valor) {
    auto v = valor ? inteiro_estrito(*valor, false) : std::nullopt;
    return v ? limitar(*v, 3, 365) : 30;
}

ConfigCopias ler_config_copias(Pool& pool) {
    auto c = pool.obter();
    ConfigCopias r;
    r.intervalo_horas = ler_intervalo_horas(config_ler(*c, "copias.intervalo_horas"));
    r.manter = ler_manter(config_ler(*c, "copias.manter"));
    r.pasta_externa = config_ler(*c, "copias.pasta_externa").value_or("");
    r.cifrar_externa = config_ler(*c, "copias.cifrar_externa") == std::optional<std::string>("1");
    return r;
}

std::vector<EntradaCopia> listar_copias(const std::filesystem::path& pasta, std::string_view prefixo) {
    std::vector<EntradaCopia> r;
    std::error_code ec;
    std::filesystem::directory_iterator it(pasta, ec), fim;
    if (ec) return r;
    for (; it != fim; it.increment(ec)) {
        if (ec) break;
        const std::string nome = nome_texto(it->path());
        if (!nome.starts_with(prefixo) || !(nome.ends_with(".db") || nome.ends_with(".qxc"))) continue;
        std::error_code ec_tipo;
        if (it->is_directory(ec_tipo)) continue;
        EntradaCopia c;
        c.caminho = it->path();
        struct stat st {};
        if (::stat(c.caminho.c_str(), &st) == 0) {
            c.segundos = st.st_mtim.tv_sec;
            c.nanos = st.st_mtim.tv_nsec;
        }
        r.push_back(std::move(c));
    }
    std::sort(r.begin(), r.end(), [](const EntradaCopia& a, const EntradaCopia& b) {
        if (a.segundos != b.segundos) return a.segundos < b.segundos;
        if (a.nanos != b.nanos) return a.nanos < b.nanos;
        return a.caminho < b.caminho;
    });
    return r;
}

std::filesystem::path marca_verificacao(const std::filesystem::path& copia) {
    auto m = copia;
    m.replace_extension("verificada");
    return m;
}

bool copia_da_rotina(std::string_view nome) {
    return nome_da_rotina(nome, kPrefixoCopia, ".db");
}

std::vector<EntradaCopia> copias_locais_validas(const std::filesystem::path& pasta_copias) {
    auto todas = listar_copias(pasta_copias, kPrefixoCopia);
    std::vector<EntradaCopia> r;
    for (auto& c : todas) {
        std::error_code ec;
        if (copia_da_rotina(nome_texto(c.caminho)) &&
            !std::filesystem::exists(marca_verificacao(c.caminho), ec))
            continue;
        r.push_back(std::move(c));
    }
    return r;
}

void aplicar_retencao(const std::filesystem::path& pasta, std::string_view prefixo, int64_t manter,
                      bool so_validas) {
    auto lista = so_validas ? copias_locais_validas(pasta) : listar_copias(pasta, prefixo);
    const size_t guardar = manter < 0 ? 0 : static_cast<size_t>(manter);
    for (size_t i = 0; lista.size() - i > guardar; ++i) {
        std::error_code ec;
        std::filesystem::remove(lista[i].caminho, ec);
        std::filesystem::remove(marca_verificacao(lista[i].caminho), ec);
    }
}

namespace {

// A copy that could not be written for want of disk (full, or failing to read or write) is said as every
// writer says it: "Não foi possível gravar {file}: {reason}", the reason the system's (`erro_do_sistema`,
// SQLite's record of the failed call; 0 when it kept none). Any other failure is rethrown as it is.
[[noreturn]] void falha_da_copia(const std::filesystem::path& destino, const Erro& e, int erro_do_sistema) {
    const int primario = e.codigo_sqlite() & 0xff;
    if (e.tipo() != Erro::Tipo::Db || (primario != SQLITE_FULL && primario != SQLITE_IOERR)) throw e;
    if (erro_do_sistema == 0) erro_do_sistema = primario == SQLITE_FULL ? ENOSPC : EIO;
    throw Erro::msg("Não foi possível gravar " + destino.string() + ": " +
                    texto_erro_sistema(erro_do_sistema));
}

// The pages of the open database as they are, through SQLite's backup: a damaged database, which VACUUM
// INTO cannot read whole, is still saved (its damage with it) for a technician to salvage.
void copiar_paginas(Pool& pool, const std::filesystem::path& destino) {
    auto origem = pool.obter();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(destino.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> guarda(db, &sqlite3_close_v2);
    if (rc != SQLITE_OK) throw Erro::db(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
    sqlite3_backup* b = sqlite3_backup_init(db, "main", origem->bruta(), "main");
    if (b == nullptr) throw Erro::db(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
    sqlite3_backup_step(b, -1);
    if (sqlite3_backup_finish(b) != SQLITE_OK)
        falha_da_copia(destino, Erro::db(sqlite3_errmsg(db), sqlite3_extended_errcode(db)),
                       sqlite3_system_errno(db));
}

// The open database compacted into `destino` ("VACUUM INTO"), on a connection of the pool.
void copiar_por_vacuum(Pool& pool, const std::filesystem::path& destino) {
    auto c = pool.obter();
    try {
        c->executar("VACUUM INTO ?", destino.string());
    } catch (const Erro& e) {
        falha_da_copia(destino, e, sqlite3_system_errno(c->bruta()));
    }
}

}  // namespace

void copiar_base(Pool& pool, const std::filesystem::path& destino) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(destino, ec))) {
        std::filesystem::remove(destino, ec);
        if (ec) throw Erro::msg("Não foi possível substituir " + destino.string() + ": " + erro_sistema(ec));
    }
    // The copy's file is made here, empty (as VACUUM INTO and SQLite's backup take it), so that a folder that
    // will not take it is said with the system's reason rather than SQLite's "unable to open database file".
    const int fd = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int erro = errno;
        throw Erro::msg("Não foi possível gravar " + destino.string() + ": " + texto_erro_sistema(erro));
    }
    ::close(fd);
    try {
        if (pool.danificada())
            copiar_paginas(pool, destino);
        else
            copiar_por_vacuum(pool, destino);
    } catch (...) {
        std::filesystem::remove(destino, ec);
        throw;
    }
}

namespace {

// Whether the copy's migration records are this program's: at least one; each an integer version of one of
// the embedded scripts, applied whole (`success` 1), with that script's 48-byte checksum; and, up to the
// highest, every embedded script recorded (the runner applies them in order, so a copy of this system has no
// gap). Versions above the newest script are left to the newer-version check.
bool migracoes_conferem(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT version, checksum, success FROM registo_migracoes ORDER BY version",
                           -1, &st, nullptr) != SQLITE_OK)
        return false;
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guarda(st, &sqlite3_finalize);
    const auto& scripts = migracoes_embutidas();
    const int64_t mais_recente = scripts.empty() ? 0 : scripts.back().versao;
    size_t registos = 0;
    size_t conhecidos = 0;
    int64_t maior = 0;
    int passo;
    while ((passo = sqlite3_step(st)) == SQLITE_ROW) {
        ++registos;
        if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return false;
        const int64_t versao = sqlite3_column_int64(st, 0);
        if (versao > mais_recente) continue;
        auto script = std::find_if(scripts.begin(), scripts.end(),
                                   [versao](const ScriptMigracao& m) { return m.versao == versao; });
        if (script == scripts.end()) return false;
        if (sqlite3_column_type(st, 2) != SQLITE_INTEGER || sqlite3_column_int64(st, 2) != 1) return false;
        if (sqlite3_column_type(st, 1) != SQLITE_BLOB ||
            static_cast<size_t>(sqlite3_column_bytes(st, 1)) != script->checksum.size() ||
            std::memcmp(sqlite3_column_blob(st, 1), script->checksum.data(), script->checksum.size()) != 0)
            return false;
        ++conhecidos;
        maior = versao;
    }
    const auto ate_maior = static_cast<size_t>(std::count_if(
        scripts.begin(), scripts.end(), [maior](const ScriptMigracao& m) { return m.versao <= maior; }));
    return passo == SQLITE_DONE && registos > 0 && conhecidos == ate_maior;
}

constexpr const char* kIncompletaOuDanificada = "está incompleta ou danificada";

// Why SQLite could not read a file as a database, in the words of a shop; a failure of another kind keeps
// SQLite's text.
std::string razao_do_ficheiro(int codigo, const char* texto_sqlite) {
    switch (codigo & 0xff) {
        case SQLITE_NOTADB:
            return "não é uma base de dados";
        case SQLITE_CORRUPT:
            return kIncompletaOuDanificada;
        case SQLITE_CANTOPEN:
            return "não foi possível abri-lo";
        case SQLITE_IOERR:
            return "erro de leitura no disco";
        case SQLITE_NOMEM:
            return "memória insuficiente";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "está a ser usado por outro programa";
        default:
            return texto_sqlite;
    }
}

}  // namespace

void validar_copia(const std::filesystem::path& ficheiro, const std::string& nome_mostrado) {
    const std::string caminho = ficheiro.string();
    const std::string& nome = nome_mostrado.empty() ? caminho : nome_mostrado;
    sqlite3* db = nullptr;
    auto nao_e_copia = [&](const std::string& razao) {
        return Erro::msg(nome + " não é uma cópia de segurança do Vormali (" + razao + ").");
    };
    int rc = sqlite3_open_v2(caminho.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> guarda(db, &sqlite3_close_v2);
    if (rc != SQLITE_OK)
        throw nao_e_copia(razao_do_ficheiro(db ? sqlite3_extended_errcode(db) : rc,
                                            db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));

    auto consultar = [&](const char* sql, std::optional<std::string>& texto, std::string& erro) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            erro = razao_do_ficheiro(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
            return false;
        }
        int passo = sqlite3_step(st);
        bool ok = passo == SQLITE_ROW || passo == SQLITE_DONE;
        if (passo == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
            texto = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        if (!ok) erro = razao_do_ficheiro(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
        sqlite3_finalize(st);
        return ok;
    };

    std::optional<std::string> integridade;
    std::string erro;
    if (!consultar("PRAGMA integrity_check", integridade, erro)) throw nao_e_copia(erro);
    std::optional<std::string> tabelas;
    if (!consultar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                   "('documentos', 'config', 'empresa', 'registo_migracoes')",
                   tabelas, erro))
        throw Erro::db(erro);
    std::optional<std::string> versao;
    // The migration records as this program's runner reads them: none unreadable, each one a script of
    // this program (or of a newer one) applied whole, with the checksum of the script as embedded. A file
    // that only has the tables' names would otherwise be accepted, and the next start would fail on it.
    bool registos_conferem = false;
    const auto& scripts = migracoes_embutidas();
    const int64_t mais_recente = scripts.empty() ? 0 : scripts.back().versao;
    std::optional<int64_t> versao_lida;
    if (tabelas == std::optional<std::string>("4")) {
        std::string ignorado;
        if (!consultar("SELECT MAX(version) FROM registo_migracoes", versao, ignorado)) versao.reset();
        if (versao) versao_lida = inteiro_estrito(*versao, true);
        registos_conferem = migracoes_conferem(db);
    }
    // The records say which scripts made the copy; its schema must be what they make, no more and no less:
    // every copy of this system records the same checksums, so they alone vouch for nothing in it.
    std::optional<std::string> diferenca;
    if (integridade == std::optional<std::string>("ok") && registos_conferem && versao_lida &&
        *versao_lida <= mais_recente)
        diferenca = diferenca_esquema(db, *versao_lida);
    guarda.reset();

    // SQLite's report of what it found (pages it cannot read, a row that breaks a rule) means nothing to the
    // shop: a file that fails the check is one cut short or damaged, whatever it found.
    if (integridade.value_or("") != "ok") throw nao_e_copia(kIncompletaOuDanificada);
    if (tabelas != std::optional<std::string>("4"))
        throw Erro::msg("O ficheiro não é uma cópia de segurança do Vormali.");
    if (versao_lida && *versao_lida > mais_recente)
        throw Erro::msg(
            "A cópia é de uma versão mais recente do Vormali. Actualize este Vormali antes de a "
            "restaurar.");
    if (!registos_conferem) throw Erro::msg("O ficheiro não é uma cópia de segurança do Vormali.");
    if (diferenca)
        throw Erro::msg("A cópia não tem a estrutura da base de dados do Vormali (versão " +
                        std::to_string(*versao_lida) + "): " + *diferenca + ".");
}

void validar_copia_a_restaurar(const std::filesystem::path& ficheiro, const std::string& nome_mostrado) {
    validar_copia(ficheiro, nome_mostrado);
    const std::string nome = ficheiro.string();
    sqlite3* db = nullptr;
    // Read and write, as validar_copia opens it, though it only reads: a read-only connection to a copy in
    // WAL mode leaves the copy's -wal and -shm behind when it closes.
    const int rc = sqlite3_open_v2(nome.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> guarda(db, &sqlite3_close_v2);
    if (rc != SQLITE_OK) throw Erro::db(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    auto falha_db = [&](sqlite3_stmt* st) {
        const std::string erro = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return Erro::db(erro);
    };

    // A row that points at nothing (an API key of a user the copy does not have) would take as its own
    // whatever is given that id later.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA foreign_key_check", -1, &st, nullptr) != SQLITE_OK) throw falha_db(st);
    const int passo = sqlite3_step(st);
    if (passo == SQLITE_ROW) {
        auto texto = [&](int i) {
            const unsigned char* t = sqlite3_column_text(st, i);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        const std::string linha = sqlite3_column_type(st, 1) == SQLITE_NULL
                                      ? std::string("uma linha")
                                      : "a linha " + std::to_string(sqlite3_column_int64(st, 1));
        const std::string r = "A cópia está danificada (" + linha + " da tabela «" + texto(0) +
                              "» refere um registo de «" + texto(2) + "» que não existe).";
        sqlite3_finalize(st);
        throw Erro::msg(r);
    }
    if (passo != SQLITE_DONE) throw falha_db(st);
    sqlite3_finalize(st);

    if (sqlite3_prepare_v2(
            db,
            "SELECT (SELECT COUNT(*) FROM empresa), (SELECT COUNT(*) FROM empresa WHERE id = 1), "
            "EXISTS (SELECT 1 FROM utilizadores), EXISTS (SELECT 1 FROM documentos), "
            "(SELECT MAX(version) FROM registo_migracoes)",
            -1, &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW)
        throw falha_db(st);
    const int64_t empresas = sqlite3_column_int64(st, 0);
    const int64_t a_empresa = sqlite3_column_int64(st, 1);
    const bool sem_nada =
        empresas == 0 && sqlite3_column_int64(st, 2) == 0 && sqlite3_column_int64(st, 3) == 0;
    const int64_t versao = sqlite3_column_int64(st, 4);
    sqlite3_finalize(st);
    guarda.reset();
    if (empresas == 1 && a_empresa == 1) return;
    if (empresas > 1) throw Erro::msg("A cópia tem mais de uma empresa.");
    // Without a company it is taken only as the copy of an installation not yet set up, and only when it
    // holds nothing but what such an installation holds: the setup that follows the restore would otherwise
    // adopt whatever else it brings (its API keys working for the new administrator).
    if (sem_nada && e_instalacao_nova(ficheiro, versao)) return;
    throw Erro::msg("A cópia não tem os dados da empresa.");
}

Bytes cifrar_copia(std::string_view claro, std::string_view senha, const FonteAleatoria& aleatorio) {
    CifraCopia cifra(senha, aleatorio);
    Bytes r(kCabecalhoCifrado + claro.size() + kTag);
    std::memcpy(r.data(), cifra.cabecalho().data(), kCabecalhoCifrado);
    cifra.cifrar(reinterpret_cast<const uint8_t*>(claro.data()), claro.size(), r.data() + kCabecalhoCifrado);
    cifra.fechar(r.data() + kCabecalhoCifrado + claro.size());
    return r;
}

namespace {

constexpr const char* kSenhaErrada = "Senha errada (ou cópia danificada).";

uint32_t grande_endiao(const uint8_t* b, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v << 8 | b[i];
    return v;
}

// Whether the first plain bytes begin an SQLite database of `tamanho` bytes: its magic, and, when its header
// gives the database's size in pages (the count is valid when the change counter it was written with is the
// file's), that size.
bool comeca_base_de(const uint8_t* cab, size_t n, uint64_t tamanho) {
    static constexpr std::string_view kMagiaSqlite("SQLite format 3\0", 16);
    if (n < 100 || std::memcmp(cab, kMagiaSqlite.data(), kMagiaSqlite.size()) != 0) return false;
    uint32_t pagina = grande_endiao(cab + 16, 2);
    if (pagina == 1) pagina = 65536;
    const uint32_t paginas = grande_endiao(cab + 28, 4);
    const bool contagem_valida = paginas != 0 && grande_endiao(cab + 24, 4) == grande_endiao(cab + 92, 4);
    if (pagina < 512 || (pagina & (pagina - 1)) != 0) return false;
    return !contagem_valida || uint64_t{pagina} * paginas == tamanho;
}

}  // namespace

void decifrar_copia(const std::filesystem::path& cifrado, std::string_view senha,
                    const std::filesystem::path& destino) {
    FicheiroLido entrada{std::fopen(cifrado.c_str(), "rb")};
    if (!entrada.f) falha_sistema(errno);
    std::error_code ec;
    const uint64_t tamanho = std::filesystem::file_size(cifrado, ec);
    if (ec) throw Erro::msg(erro_sistema(ec));
    uint8_t cabecalho[kCabecalhoCifrado];
    if (tamanho < kExtraCifrado) throw Erro::msg("O ficheiro não é uma cópia cifrada do Vormali.");
    ler_exacto(entrada.f, cabecalho, sizeof cabecalho);
    if (std::memcmp(cabecalho, kMagiaCopia.data(), kMagiaCopia.size()) != 0)
        throw Erro::msg("O ficheiro não é uma cópia cifrada do Vormali.");
    const uint64_t n_dados = tamanho - kExtraCifrado;
    const Bytes chave = derivar_chave(senha, cabecalho + 8);
    const auto* aad = reinterpret_cast<const uint8_t*>(kMagiaCopia.data());

    auto abrir = [&](EVP_CIPHER_CTX* ctx) {
        int n = 0;
        return EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
               EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonce), nullptr) == 1 &&
               EVP_DecryptInit_ex(ctx, nullptr, nullptr, chave.data(), cabecalho + 24) == 1 &&
               EVP_DecryptUpdate(ctx, nullptr, &n, aad, static_cast<int>(kMagiaCopia.size())) == 1;
    };

    std::vector<uint8_t> pedaco(static_cast<size_t>(std::min<uint64_t>(kPedaco, n_dados)));
    std::vector<uint8_t> claro(pedaco.size());
    {
        // The first bytes alone (the counter mode gives them without the rest): not a database of this size,
        // not worth reading through. Deciding to refuse on them is safe; accepting waits for the tag.
        const size_t primeiros = static_cast<size_t>(std::min<uint64_t>(100, n_dados));
        ler_exacto(entrada.f, pedaco.data(), primeiros);
        std::unique_ptr<EVP_CIPHER_CTX, LibertarCtx> ctx(EVP_CIPHER_CTX_new());
        if (!ctx || !abrir(ctx.get()) ||
            !passar_blocos(ctx.get(), false, pedaco.data(), primeiros, claro.data()))
            throw Erro::msg("Não foi possível preparar a cifra da cópia.");
        if (!comeca_base_de(claro.data(), primeiros, n_dados)) throw Erro::msg(kSenhaErrada);
        if (std::fseek(entrada.f, static_cast<long>(kCabecalhoCifrado), SEEK_SET) != 0) falha_sistema(errno);
    }

    std::unique_ptr<EVP_CIPHER_CTX, LibertarCtx> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !abrir(ctx.get())) throw Erro::msg("Não foi possível preparar a cifra da cópia.");
    try {
        EscritaAtomica saida(destino);
        for (uint64_t feito = 0; feito < n_dados;) {
            const size_t parte = static_cast<size_t>(std::min<uint64_t>(pedaco.size(), n_dados - feito));
            ler_exacto(entrada.f, pedaco.data(), parte);
            if (!passar_blocos(ctx.get(), false, pedaco.data(), parte, claro.data()))
                throw Erro::msg(kSenhaErrada);
            saida.escrever(std::string_view(reinterpret_cast<const char*>(claro.data()), parte));
            feito += parte;
        }
        uint8_t tag[kTag];
        uint8_t fim[16];
        int n = 0;
        ler_exacto(entrada.f, tag, sizeof tag);
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag), tag) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), fim, &n) != 1)
            throw Erro::msg(kSenhaErrada);
        saida.concluir();
    } catch (const std::system_error& e) {
        throw Erro::msg(erro_sistema(e.code()));
    }
}

std::string carimbo_copia() {
    std::string iso = agora_iso();  // "%Y-%m-%dT%H:%M:%S"
    std::string r;
    for (char c : iso) {
        if (c == 'T')
            r += '-';
        else if (c != '-' && c != ':')
            r += c;
    }
    return r;
}

bool copia_devida(Estado& e, bool ao_abrir) {
    // A damaged database gives no backup that passes the check: only a manual run saves its pages.
    if (e.pool->danificada()) return false;
    // Nor does a new installation before its setup: it holds nothing to keep, and its copy, listed as checked
    // beside the others, sent a shop that restored it back to its setup.
    if (e.pool->valor<int64_t>("SELECT EXISTS (SELECT 1 FROM empresa)").value_or(0) == 0) return false;
    ConfigCopias cfg = ler_config_copias(*e.pool);
    auto copias = copias_locais_validas(e.pasta_dados / kPastaCopias);
    if (copias.empty()) return true;
    const EntradaCopia& ultima = copias.back();
    const Instante quando{std::chrono::seconds(ultima.segundos)};
    const Instante agora_ = agora();
    int64_t decorridos = 0;
    if (agora_ > quando)
        decorridos = std::chrono::duration_cast<std::chrono::seconds>(agora_ - quando).count();
    if (ao_abrir && data_local(quando) != data_local(agora_)) return true;
    return cfg.intervalo_horas > 0 && decorridos >= cfg.intervalo_horas * 3600;
}

json fazer_copia_seguranca(Estado& e, const std::string& motivo) {
    std::lock_guard<std::mutex> vez(e.parte<ExclusaoCopias>().m);
    ConfigCopias cfg = ler_config_copias(*e.pool);

    const auto pasta = e.pasta_dados / kPastaCopias;
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
    if (ec)
        throw Erro::msg("a pasta das cópias " + pasta.string() + " não pôde ser criada: " + erro_sistema(ec));

    // Leftovers of a run whose check failed or that was cut short: never a backup, and gone now.
    for (const auto& c : listar_copias(pasta, kPrefixoCopia)) {
        std::error_code ec_m;
        if (copia_da_rotina(nome_texto(c.caminho)) &&
            !std::filesystem::exists(marca_verificacao(c.caminho), ec_m)) {
            std::filesystem::remove(c.caminho, ec_m);
            std::filesystem::remove(c.caminho.string() + "-journal", ec_m);
        }
    }
    apagar_temporarios(pasta, kPrefixoCopia, {".db"});

    const std::string ts = carimbo_copia();
    if (e.pool->danificada()) {
        // Saved as it is, under a name that is no backup's: it cannot pass the check, must not count as the
        // newest backup, and the database takes no write of the settings or the audit row.
        const std::filesystem::path salvada =
            caminho_livre(pasta, std::string(kPrefixoDanificada) + ts, ".db");
        copiar_base(*e.pool, salvada);
        return json{{"ficheiro", salvada.string()}, {"externa", nullptr}};
    }
    const std::filesystem::path local = caminho_livre(pasta, kPrefixoCopia + ts, ".db");
    // Made and checked under a temporary name that the listing ignores, and given its name only when whole
    // and checked: a run cut short (killed, a power cut, a full disk) leaves no half-made copy under a
    // backup's name. The next run removes what is left.
    const std::filesystem::path temporario = local.string() + sufixo_temporario();
    try {
        copiar_base(*e.pool, temporario);
        validar_copia(temporario);
        std::filesystem::rename(temporario, local, ec);
        if (ec) throw Erro::msg(erro_sistema(ec));
    } catch (...) {
        std::error_code ec_t;
        std::filesystem::remove(temporario, ec_t);
        throw;
    }
    escrever_marca(local);
    aplicar_retencao(pasta, kPrefixoCopia, cfg.manter, true);
    config_guardar(*e.pool, "copias.ultima", agora_iso());

    json externa = nullptr;
    if (!aparar(cfg.pasta_externa).empty()) {
        std::optional<std::string> feita;
        try {
            feita = copia_externa(e, cfg, local, ts);
        } catch (...) {
            guardar_erro_externa(*e.pool, erro_de_excecao(std::current_exception()).texto());
        }
        if (feita) {
            config_guardar(*e.pool, "copias.ultima_externa", agora_iso());
            config_guardar(*e.pool, "copias.erro_externa", "");
            externa = *feita;
        }
    }

    auto tx = iniciar_transacao(*e.pool);
    registar_auditoria_simples(tx.conexao(), std::nullopt, "COPIA_SEGURANCA",
                               motivo + ": " + nome_texto(local));
    tx.confirmar();
    return json{{"ficheiro", local.string()}, {"externa", externa}};
}

}  // namespace vormali
