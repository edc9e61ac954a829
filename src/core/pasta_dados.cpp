// The data folder, the station file and the pending restore.
#include "core/pasta_dados.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/json.hpp"
#include "core/segredos.hpp"

namespace vormali {

namespace {

void imprimir_linha(const std::string& linha) {
    std::string l = linha + "\n";
    std::fputs(l.c_str(), stderr);
}

std::string texto_erro(std::exception_ptr e) {
    return erro_de_excecao(e).texto();
}

// Moves a file aside and back; a file that is not there is nothing to move.
struct Afastado {
    std::filesystem::path original;
    std::filesystem::path afastado;
    bool movido = false;
};

void afastar(Afastado& f) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(f.original, ec))) return;
    std::filesystem::rename(f.original, f.afastado, ec);
    if (ec) throw std::system_error(ec);
    f.movido = true;
}

void repor(Afastado& f) {
    std::error_code ec;
    if (f.movido) std::filesystem::rename(f.afastado, f.original, ec);
    f.movido = false;
}

constexpr const char* kSufixoAnterior = ".antes-do-restauro";

// A second name of the live database, so that it survives its replacement until the restored one opens. A
// file system without hard links gets a copy.
std::optional<std::filesystem::path> guardar_base_anterior(const std::filesystem::path& base) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(base, ec)) return std::nullopt;
    const std::filesystem::path anterior = base.string() + kSufixoAnterior;
    std::filesystem::remove(anterior, ec);  // left by a start that stopped before its end
    std::filesystem::create_hard_link(base, anterior, ec);
    if (ec) {
        EscritaAtomica copia(anterior);
        copia.copiar(base);
        copia.concluir();
    }
    return anterior;
}

// The names the previous database and its log files take while a restored copy stands in its place; fixed,
// so that a start after one that stopped half-way finds them from the hand-over alone.
RestauroAplicado nomes_do_restauro(const std::filesystem::path& pasta, bool havia_base) {
    const std::string base = kFicheiroBase;
    RestauroAplicado r;
    if (havia_base) r.base_anterior = pasta / (base + kSufixoAnterior);
    for (const char* sufixo : {"-wal", "-shm"})
        r.afastados.emplace_back(pasta / (base + sufixo + kSufixoAnterior), pasta / (base + sufixo));
    return r;
}

RestauroAplicado restaurar_ficheiro(const std::filesystem::path& pasta,
                                    const std::filesystem::path& preparado) {
    // The write-ahead log of the old database must not be applied to the restored one, and must not be lost
    // while the restored one is not yet in place: it is moved aside, and put back on any failure.
    const std::string base = kFicheiroBase;
    Afastado wal{pasta / (base + "-wal"), pasta / (base + "-wal" + kSufixoAnterior)};
    Afastado shm{pasta / (base + "-shm"), pasta / (base + "-shm" + kSufixoAnterior)};
    const auto por_confirmar = pasta / kFicheiroRestauroPorConfirmar;
    std::error_code ec;
    const bool havia_base = std::filesystem::is_regular_file(pasta / kFicheiroBase, ec);
    RestauroAplicado r;
    try {
        EscritaAtomica copia(pasta / kFicheiroBase);
        copia.copiar(preparado);
        copia.sincronizar();
        // Written before anything of the live database is touched: a start stopped anywhere from here on
        // (killed, a power cut) is undone by the next one.
        escrever_ficheiro_atomico(por_confirmar, json{{"base_anterior", havia_base}}.dump());
        r.base_anterior = guardar_base_anterior(pasta / kFicheiroBase);
        afastar(wal);
        afastar(shm);
        copia.concluir();
    } catch (const std::system_error& e) {
        repor(shm);
        repor(wal);
        if (r.base_anterior) std::filesystem::remove(*r.base_anterior, ec);
        std::filesystem::remove(por_confirmar, ec);
        throw Erro::msg("Não foi possível restaurar a cópia: " + texto_erro_sistema(e.code()));
    }
    for (const Afastado* f : {&wal, &shm})
        if (f->movido) r.afastados.emplace_back(f->afastado, f->original);
    return r;
}

// Puts the previous database back from the names of a restore, taking up where an earlier attempt stopped:
// the previous file still under its second name goes back (unless it is still the live file itself: the
// replacement never happened), the log files moved aside go back, and the hand-over goes last. Returns the
// error of putting the database back, if any (the hand-over then stays, for the next start to try again).
std::error_code repor_base_anterior(const std::filesystem::path& pasta, const RestauroAplicado& r) {
    const auto base = pasta / kFicheiroBase;
    std::error_code ec;
    if (r.base_anterior) {
        if (std::filesystem::exists(*r.base_anterior, ec)) {
            if (std::filesystem::equivalent(*r.base_anterior, base, ec)) {
                std::filesystem::remove(*r.base_anterior, ec);
            } else {
                // The restored database's own log goes with it.
                for (const char* sufixo : {"-wal", "-shm"})
                    std::filesystem::remove(base.string() + sufixo, ec);
                std::filesystem::rename(*r.base_anterior, base, ec);
                if (ec) return ec;
            }
        }
    } else {
        for (const char* sufixo : {"-wal", "-shm", ""})
            std::filesystem::remove(base.string() + sufixo, ec);
    }
    for (const auto& [afastado, original] : r.afastados) {
        std::error_code e2;
        if (std::filesystem::exists(afastado, e2)) std::filesystem::rename(afastado, original, e2);
    }
    std::filesystem::remove(pasta / kFicheiroRestauroPorConfirmar, ec);
    return {};
}

// The copy of a database that cannot be read whole (VACUUM INTO stops at the first damaged page): its bytes,
// with its write-ahead log beside it under the copy's name, neither written over a file that exists.
void copiar_bytes_da_base(const std::filesystem::path& pasta, const std::filesystem::path& destino) {
    for (const char* sufixo : {"", "-wal"}) {
        const auto origem = pasta / (std::string(kFicheiroBase) + sufixo);
        std::error_code ec;
        if (*sufixo != '\0' && !std::filesystem::exists(origem, ec)) continue;
        EscritaAtomica copia(destino.string() + sufixo);
        copia.copiar(origem);
        copia.concluir(Colocacao::SoSeNaoExistir);
    }
}

// The copy of the database as it is at this start, kept before the restore replaces it, so that what was
// done between the request and the restart can still be found. Made under a temporary name and given its
// own only when whole, never in the place of a file that exists (the hand-over may name any file: the
// station's settings, an older backup).
void copiar_base_atual(const std::filesystem::path& pasta, const std::filesystem::path& destino) {
    std::error_code ec;
    if (!std::filesystem::exists(pasta / kFicheiroBase, ec)) return;
    const std::string falha = "Não foi possível guardar a base actual em " + destino.string() + ": ";
    try {
        if (std::filesystem::exists(std::filesystem::symlink_status(destino, ec)))
            throw std::system_error(std::make_error_code(std::errc::file_exists));
        std::filesystem::create_directories(destino.parent_path(), ec);
        bool inteira = true;
        {
            // VACUUM INTO takes an empty file: the writer's own temporary one.
            EscritaAtomica copia(destino);
            try {
                auto base = Pool::criar(ConfigPool{.ficheiro = pasta / kFicheiroBase});
                base->obter()->executar("VACUUM INTO ?", copia.temporario().string());
                copia.concluir(Colocacao::SoSeNaoExistir);
            } catch (const Erro& e) {
                inteira = false;
                imprimir_linha("A base actual não se lê toda (" + e.texto() +
                               "): foi guardada tal como está em " + destino.string() + ".");
            }
        }
        if (!inteira) copiar_bytes_da_base(pasta, destino);
    } catch (const std::system_error& e) {
        throw Erro::msg(falha + texto_erro_sistema(e.code()));
    } catch (...) {
        throw Erro::msg(falha + texto_erro(std::current_exception()));
    }
}

// The files of the installation in use that a hand-over must never name, as copy or as destination: the
// database with its log files (also under the names they take aside during a restore), the installation's key
// and the hand-over files themselves.
std::vector<std::filesystem::path> ficheiros_da_instalacao(const std::filesystem::path& pasta) {
    std::vector<std::filesystem::path> r;
    const std::string base = kFicheiroBase;
    for (const char* sufixo : {"", "-wal", "-shm"}) {
        r.push_back(pasta / (base + sufixo));
        r.push_back(pasta / (base + sufixo + kSufixoAnterior));
    }
    r.push_back(pasta / kFicheiroChave);
    r.push_back(pasta / kFicheiroRestauro);
    r.push_back(pasta / kFicheiroRestauroPorConfirmar);
    return r;
}

// Whether `caminho` is one of those files, however it is spelled (relative, with "..", through a symbolic
// or a hard link): the same file when it exists, else the same name in the same folder once the folders on
// the way are resolved (a destination that does not exist yet, such as the log of a database closed
// cleanly). Every name of the data folder that begins with the database's is one: SQLite keeps its journals
// under such names ("sardup.db-journal", removed as the database opens, took the copy written there).
bool e_ficheiro_da_instalacao(const std::filesystem::path& pasta, const std::filesystem::path& caminho) {
    std::error_code ec;
    const auto resolvido = std::filesystem::weakly_canonical(caminho, ec);
    const auto pasta_resolvida = std::filesystem::weakly_canonical(pasta, ec);
    if (!resolvido.empty() && !pasta_resolvida.empty() && resolvido.parent_path() == pasta_resolvida &&
        resolvido.filename().string().starts_with(kFicheiroBase))
        return true;
    for (const auto& f : ficheiros_da_instalacao(pasta)) {
        std::error_code e1;
        if (std::filesystem::equivalent(caminho, f, e1) && !e1) return true;
        if (!resolvido.empty() && !pasta_resolvida.empty() && resolvido == pasta_resolvida / f.filename())
            return true;
    }
    return false;
}

// Whether `caminho` is a pending copy a restore request wrote: a file of the backups' folder named as the
// requests name theirs. It is the one file a restore removes once used or refused.
bool e_copia_pendente(const std::filesystem::path& pasta, const std::filesystem::path& caminho) {
    std::error_code ec;
    const auto resolvido = std::filesystem::weakly_canonical(caminho, ec);
    if (ec || resolvido.empty()) return false;
    const auto copias = std::filesystem::weakly_canonical(pasta / kPastaCopias, ec);
    if (ec || resolvido.parent_path() != copias) return false;
    return nome_de_copia_pendente(resolvido.filename().string());
}

// The hand-over notes that an earlier start made the copy of the database it names, and the copy is there.
bool copia_atual_feita(const json& pedido, const std::filesystem::path& destino) {
    auto feita = pedido.find("copia_da_base_atual_feita");
    std::error_code ec;
    return feita != pedido.end() && *feita == true &&
           std::filesystem::exists(std::filesystem::symlink_status(destino, ec));
}

}  // namespace

bool nome_de_copia_pendente(std::string_view nome) {
    return nome == "restauro-pendente.db" || (nome.starts_with(kPrefixoPendente) && nome.ends_with(".db"));
}

std::filesystem::path pasta_dados_padrao() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::filesystem::path(xdg) / kIdentificador;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / kIdentificador;
    return std::filesystem::current_path() / kIdentificador;
}

std::optional<std::string> ler_texto(const std::filesystem::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    if (f.bad()) return std::nullopt;
    return ss.str();
}

int64_t ler_posto_json(const std::filesystem::path& pasta) {
    auto texto = ler_texto(pasta / kFicheiroPosto);
    if (!texto) return 1;
    json j = json::parse(*texto, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return 1;
    auto it = j.find("posto_id");
    if (it == j.end() || !it->is_number_integer()) return 1;
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return 1;
    return it->get<int64_t>();
}

std::optional<RestauroAplicado> aplicar_restauro_pendente(const std::filesystem::path& pasta,
                                                          const VerificarCopia& verificar) {
    auto ficheiro_pedido = pasta / kFicheiroRestauro;
    auto texto = ler_texto(ficheiro_pedido);
    if (!texto) return std::nullopt;
    // The hand-over stays until the restore is applied or refused: a start stopped while it checks or copies
    // (killed, a power cut) leaves it for the next start, which tries again.
    auto consumir = [&] {
        std::error_code ec;
        std::filesystem::remove(ficheiro_pedido, ec);
    };
    // A hand-over that is not applied says why: the restore it stood for, answered "reiniciar", is not
    // lost without a word.
    auto recusar = [&](const std::string& razao) {
        imprimir_linha("O restauro da cópia de segurança falhou: " + razao);
        consumir();
        return std::nullopt;
    };
    json pedido = json::parse(*texto, nullptr, false);
    if (pedido.is_discarded()) pedido = nullptr;
    std::error_code ec;

    auto f = pedido.is_object() ? pedido.find("ficheiro") : pedido.end();
    if (!pedido.is_object() || f == pedido.end() || !f->is_string())
        return recusar(std::string(kFicheiroRestauro) + " não é um pedido de restauro.");
    std::filesystem::path preparado = f->get<std::string>();
    if (!std::filesystem::exists(preparado, ec))
        return recusar("não encontro o ficheiro " + preparado.string() + ".");
    // A hand-over that names the database itself (or its log, or its key) would replace it with itself,
    // remove it as a copy used or refused, or write the copy of the current database over it: nothing of
    // the installation is touched.
    auto antes = pedido.find("copia_da_base_atual");
    const bool com_copia_atual = antes != pedido.end() && antes->is_string();
    if (e_ficheiro_da_instalacao(pasta, preparado))
        return recusar("o pedido nomeia um ficheiro da base de dados em uso (" + preparado.string() + ").");
    if (com_copia_atual) {
        const std::filesystem::path destino = antes->get<std::string>();
        std::error_code e1;
        if (e_ficheiro_da_instalacao(pasta, destino))
            return recusar("o pedido nomeia um ficheiro da base de dados em uso (" + destino.string() + ").");
        if (std::filesystem::equivalent(destino, preparado, e1) && !e1)
            return recusar("o pedido guardaria a base actual por cima da cópia a restaurar (" +
                           destino.string() + ").");
    }

    RestauroAplicado r;
    bool recusada = false;
    try {
        // Checked again here: the file may have changed since the request, and a copy that reached the
        // hand-over by another way than the request is checked all the same.
        if (verificar) {
            try {
                verificar(preparado);
            } catch (...) {
                recusada = true;
                throw;
            }
        }
        if (com_copia_atual && !copia_atual_feita(pedido, antes->get<std::string>())) {
            copiar_base_atual(pasta, antes->get<std::string>());
            // Noted before the replacement: a start stopped from here on finds the copy made, and goes on
            // without writing it again (never over a file that exists).
            pedido["copia_da_base_atual_feita"] = true;
            escrever_ficheiro_atomico(ficheiro_pedido, pedido.dump());
        }
        r = restaurar_ficheiro(pasta, preparado);
    } catch (...) {
        // Said before the hand-over goes: a stop in between tries again rather than say nothing.
        imprimir_linha("O restauro da cópia de segurança falhou: " + texto_erro(std::current_exception()));
        consumir();
        if (recusada && e_copia_pendente(pasta, preparado) && std::filesystem::is_regular_file(preparado, ec))
            std::filesystem::remove(preparado, ec);
        return std::nullopt;
    }
    // Applied: a stop from here on is one of the start on the restored copy, which the next start undoes
    // (kFicheiroRestauroPorConfirmar); one before the hand-over goes also has the copy applied again.
    consumir();
    if (e_copia_pendente(pasta, preparado)) std::filesystem::remove(preparado, ec);
    auto origem = pedido.find("origem");
    if (origem != pedido.end() && origem->is_string())
        imprimir_linha("Cópia de segurança restaurada: " + origem->get<std::string>());
    return r;
}

void concluir_restauro(const std::filesystem::path& pasta, const RestauroAplicado& r) {
    std::error_code ec;
    std::filesystem::remove(pasta / kFicheiroRestauroPorConfirmar, ec);
    if (r.base_anterior) std::filesystem::remove(*r.base_anterior, ec);
    for (const auto& [afastado, original] : r.afastados)
        std::filesystem::remove(afastado, ec);
}

void desfazer_restauro(const std::filesystem::path& pasta, const RestauroAplicado& r,
                       const std::string& erro) {
    if (const std::error_code ec = repor_base_anterior(pasta, r)) {
        imprimir_linha("A cópia restaurada não arrancou (" + erro +
                       ") e a base de dados anterior não foi reposta (" + texto_erro_sistema(ec) + ")" +
                       (r.base_anterior ? ": está em " + r.base_anterior->string() + "." : "."));
        return;
    }
    imprimir_linha("A cópia restaurada não arrancou (" + erro + "): a base de dados anterior foi reposta.");
}

bool repor_restauro_interrompido(const std::filesystem::path& pasta) {
    auto texto = ler_texto(pasta / kFicheiroRestauroPorConfirmar);
    if (!texto) return false;
    const json j = json::parse(*texto, nullptr, false);
    // Unreadable, it is taken as the safer case: a previous database to put back, if there is one.
    const bool havia_base = !j.is_object() || !j.contains("base_anterior") || j["base_anterior"] != false;
    const RestauroAplicado r = nomes_do_restauro(pasta, havia_base);
    if (const std::error_code ec = repor_base_anterior(pasta, r)) {
        imprimir_linha(
            "O último arranque na cópia restaurada não chegou ao fim, e a base de dados anterior "
            "não foi reposta (" +
            texto_erro_sistema(ec) + "): está em " + r.base_anterior->string() + ".");
        return true;
    }
    imprimir_linha(
        "O último arranque na cópia restaurada não chegou ao fim: a base de dados anterior foi reposta.");
    return true;
}

}  // namespace vormali
