// The start-up sequence of every entrance.
#include "shell/arranque.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "api/servidor.hpp"
#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/erro_sistema.hpp"
#include "core/ganchos.hpp"
#include "core/ligacao.hpp"
#include "core/migracoes.hpp"
#include "core/ordem_nomes.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "core/tarefas.hpp"
#include "rede/cliente.hpp"
#include "rede/protocolo.hpp"
#include "rede/rede_json.hpp"
#include "services/api/registo.hpp"
#include "services/auth/senhas.hpp"
#include "services/rede/metodos.hpp"
#include "services/sistema/copias.hpp"
#include "shell/servidor_rede.hpp"
#include "shell/web_rede.hpp"

namespace vormali {

namespace {

void imprimir_linha(const std::string& linha) {
    std::string l = linha + "\n";
    std::fputs(l.c_str(), stderr);
}

std::string texto_erro(std::exception_ptr e) {
    return erro_de_excecao(e).texto();
}

// The data folder, made the owner's only. The folders above it are made as the umask says.
void criar_pasta(const std::filesystem::path& pasta) {
    std::error_code ec;
    if (pasta.has_parent_path()) std::filesystem::create_directories(pasta.parent_path(), ec);
    if (!ec && ::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST)
        ec = std::error_code(errno, std::generic_category());
    if (ec || !std::filesystem::is_directory(pasta, ec))
        throw Erro::msg("Não foi possível criar a pasta de dados " + pasta.string() + ": " +
                        (ec ? texto_erro_sistema(ec) : std::string("existe e não é uma pasta")));
}

// The database holds the PIN and password hashes and every business row: the data folder and the database
// files are the owner's only. An installation made before (folder 0755, files 0644) is mended here, before
// SQLite opens the files (it gives a new -wal and -shm the mode of the database file), with one line naming
// what changed.
void proteger_ficheiros(const std::filesystem::path& pasta) {
    std::string mudados;
    auto proteger = [&](const std::filesystem::path& caminho, mode_t modo, const std::string& nome) {
        struct stat st {};
        if (::lstat(caminho.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
        // Only the folder itself and regular files: something else where a file should be is left for the
        // opening to refuse.
        if (modo == 0700 ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
        if ((st.st_mode & 0777) == modo || (st.st_mode & 077) == 0) return;
        if (::chmod(caminho.c_str(), modo) != 0) {
            imprimir_linha("Não foi possível restringir as permissões de " + caminho.string() + ": " +
                           texto_erro_sistema(errno));
            return;
        }
        mudados += (mudados.empty() ? "" : ", ") + nome;
    };
    proteger(pasta, 0700, pasta.string());
    for (const std::string& f : {std::string(kFicheiroBase), std::string(kFicheiroBase) + "-wal",
                                 std::string(kFicheiroBase) + "-shm", std::string(kFicheiroChave)})
        proteger(pasta / f, 0600, f);
    if (!mudados.empty())
        imprimir_linha("Permissões corrigidas para só o dono as ler e escrever: " + mudados + ".");
}

// A database file of zero bytes beside the key of an installation is what is left of a damaged or truncated
// database, not a first run: starting on it would make an empty installation and hide the loss. A first
// run's database may still be empty while its rows sit in the write-ahead log.
void recusar_base_vazia(const std::filesystem::path& pasta) {
    std::error_code ec;
    auto base = pasta / kFicheiroBase;
    auto tamanho = std::filesystem::file_size(base, ec);
    if (ec || tamanho != 0) return;
    auto wal = std::filesystem::file_size(pasta / (std::string(kFicheiroBase) + "-wal"), ec);
    if (!ec && wal > 0) return;
    throw Erro::msg(
        "A base de dados " + base.string() +
        " está vazia, mas esta pasta já tem a chave de uma instalação: o ficheiro está danificado. "
        "Restaure uma cópia de segurança.");
}

// The start-up checks running, by pool: stopping a check interrupts its statement (sqlite3_interrupt) rather
// than wait for it to read the whole database.
struct Verificacoes {
    std::mutex m;
    std::unordered_map<const Pool*, sqlite3*> em_curso;  // GUARDED_BY(m)
    std::unordered_set<const Pool*> paradas;             // GUARDED_BY(m)
};

Verificacoes& verificacoes() {
    static auto* v = new Verificacoes;  // never destroyed: a check may still run while the process exits
    return *v;
}

// SQLite's quick check: none when it finds nothing wrong, else the first problem it reports; none also when
// the clean end stopped it.
std::optional<std::string> verificar_base(Pool& pool) {
    auto& v = verificacoes();
    const auto parada = [&] {
        std::lock_guard<std::mutex> l(v.m);
        return v.paradas.contains(&pool);
    };
    try {
        auto c = pool.obter();
        {
            std::lock_guard<std::mutex> l(v.m);
            if (v.paradas.contains(&pool)) return std::nullopt;
            v.em_curso[&pool] = c->bruta();
        }
        std::optional<std::string> problema;
        try {
            auto st = c->preparar("PRAGMA quick_check");
            if (!st.passo())
                problema = "a verificação não devolveu resultado";
            else if (std::string r = st.texto(0); r != "ok")
                problema = std::move(r);
        } catch (const Erro& e) {
            problema = e.detalhe();
        }
        {
            std::lock_guard<std::mutex> l(v.m);
            v.em_curso.erase(&pool);
        }
        if (parada()) return std::nullopt;
        return problema;
    } catch (const Erro& e) {
        if (parada()) return std::nullopt;
        return e.detalhe();
    }
}

// The start-up check of one state's database, on a thread of its own. It belongs to the state: stopping it
// (the clean end, or the state going away by any other path) interrupts the check and waits for its thread,
// so the check never outlives the state. Left running, it kept the database open after the program was done
// with it and ran on a data folder being removed or replaced: a new connection made then opened the bare
// database file without its log (an empty database, and a new empty log beside it), reported damage that was
// not there, and the last connection closed on the check's thread.
class FioVerificacao {
  public:
    explicit FioVerificacao(const std::shared_ptr<Pool>& pool);
    ~FioVerificacao() { parar(); }
    FioVerificacao(const FioVerificacao&) = delete;
    FioVerificacao& operator=(const FioVerificacao&) = delete;

    void parar() {
        if (!fio_.joinable()) return;
        auto& v = verificacoes();
        {
            std::lock_guard<std::mutex> l(v.m);
            v.paradas.insert(pool_);
            if (auto it = v.em_curso.find(pool_); it != v.em_curso.end()) sqlite3_interrupt(it->second);
        }
        fio_.join();
        // The pool is still alive here (the state holds it), so no other pool can have its address yet.
        std::lock_guard<std::mutex> l(v.m);
        v.paradas.erase(pool_);
    }

  private:
    const Pool* pool_;
    std::thread fio_;
};

// The check's thread as a part of the state, so that it is stopped before the state lets go of its pool.
struct VerificacaoArranque {
    std::unique_ptr<FioVerificacao> fio;
    void parar() {
        if (fio) fio->parar();
    }
};

void verificar_ao_arrancar(Pool& pool) {
    auto problema = verificar_base(pool);
    if (!problema) return;
    pool.marcar_danificada();
    // SQLite lists the problems one per line; the report stays one line.
    for (char& c : *problema)
        if (c == '\n') c = ' ';
    imprimir_linha(
        "A base de dados está danificada: só são aceites leituras até restaurar uma cópia de "
        "segurança (verificação: " +
        *problema + ").");
}

FioVerificacao::FioVerificacao(const std::shared_ptr<Pool>& pool) : pool_(pool.get()) {
    {
        std::lock_guard<std::mutex> l(verificacoes().m);
        verificacoes().paradas.erase(pool_);  // a pool made where an ended one was
    }
    fio_ = std::thread([p = std::weak_ptr<Pool>(pool)] {
        if (auto pool = p.lock()) verificar_ao_arrancar(*pool);
    });
}

// A database on which a first call can be served, and from which the shop can restore a copy again: the
// first-run setup while it is empty (no company, no user, no document), else a sign-in by an active user
// whose password hash the sign-in can read and whose permissions let them restore. Throws Erro Msg with what
// is missing.
void exigir_entrada_possivel(Pool& pool) {
    struct Conta {
        std::string perfil;
        std::optional<std::string> permissoes;
        std::string senha_hash;
    };
    std::vector<Conta> contas;
    {
        auto c = pool.obter();
        if (c->valor<int64_t>(
                 "SELECT EXISTS (SELECT 1 FROM empresa) OR EXISTS (SELECT 1 FROM utilizadores) OR "
                 "EXISTS (SELECT 1 FROM documentos)")
                .value_or(1) == 0)
            return;
        auto st = c->preparar("SELECT perfil, permissoes, senha_hash FROM utilizadores WHERE ativo = 1");
        while (st.passo())
            contas.push_back({st.texto(0), st.texto_opcional(1), st.texto(2)});
    }
    bool entra = false;
    for (const Conta& conta : contas) {
        if (!hash_legivel(conta.senha_hash)) continue;
        entra = true;
        const auto permissoes = carregar_permissoes(pool, conta.perfil, conta.permissoes).second;
        if (tem_permissao(permissoes, "sistema.backup") && tem_permissao(permissoes, "sistema.configuracoes"))
            return;
    }
    if (!entra) throw Erro::msg("nenhum utilizador activo pode entrar");
    throw Erro::msg("nenhum utilizador que possa entrar pode restaurar cópias de segurança");
}

// Steps 5 to 7 of the start-up, and the station: the database with its migrations, the audit rows written
// while the program was not running (or left unsealed by a failed pass) joining the seal chain, the names'
// sort keys brought up to date, the encipherment of plain secrets, the state and the current station; on a
// restored database also the check that a call can be served. A failure closes what was opened (nothing holds
// the files afterwards) and is thrown.
std::unique_ptr<Estado> abrir_estado(const std::filesystem::path& pasta, bool instalacao_existente,
                                     const ConfigInternet& internet, bool restaurada,
                                     const std::function<void(const std::string&)>& aviso) {
    std::shared_ptr<Pool> pool;
    std::unique_ptr<Estado> estado;
    try {
        if (instalacao_existente) recusar_base_vazia(pasta);
        pool = Pool::criar(ConfigPool{.ficheiro = pasta / kFicheiroBase});
        // An update's scripts may take long on a large database: each step says so as it begins, so that
        // the first start after an update is not a silent wait. A new database is made in a moment.
        aplicar_migracoes(*pool->obter(), migracoes_embutidas(), [&aviso](const PassoMigracao& p) {
            if (p.base_nova) return;
            const std::string linha = "A actualizar a base de dados… (passo " + std::to_string(p.passo) +
                                      " de " + std::to_string(p.passos) + ")";
            imprimir_linha(linha);
            if (aviso) aviso(linha);
        });
        // SQLite's quick check: a damaged database still answers reads, but takes no write until it is
        // restored. It runs in the background whatever the database's size, so the first call is not kept
        // waiting; writes made meanwhile are refused from the moment damage is found. It ends with the
        // state.
        auto verificacao = std::make_unique<FioVerificacao>(pool);
        if (!pool->danificada()) {
            try {
                selar_auditoria(*pool);
            } catch (...) {
                imprimir_linha("Auditoria: não foi possível selar o registo ao abrir (" +
                               texto_erro(std::current_exception()) + ").");
            }
            // The lists keep their order without it (they work out a missing key), only slower.
            try {
                renovar_chaves_de_ordem(*pool);
            } catch (...) {
                imprimir_linha("Não foi possível actualizar as chaves de ordenação dos nomes: " +
                               texto_erro(std::current_exception()));
            }
        }

        // 6. Secret settings.
        try {
            migrar_segredos(*pool);
        } catch (...) {
            imprimir_linha("Não foi possível cifrar os segredos guardados: " +
                           texto_erro(std::current_exception()));
        }

        // 7. Application state and station.
        estado = std::make_unique<Estado>(pasta, pool);
        Estado& e = *estado;
        e.parte<VerificacaoArranque>().fio = std::move(verificacao);
        definir_internet_config(e, internet);
        recarregar_posto(e, ler_posto_json(pasta));
        if (restaurada) exigir_entrada_possivel(*pool);
        return estado;
    } catch (...) {
        if (estado) {
            encerrar(*estado);
        } else if (pool) {
            try {
                pool->fechar();
            } catch (...) {
            }
        }
        throw;
    }
}

// A client station's own database holds only its first station, which its read of "posto.json" stands in
// with: the station the file names is the one asked of the server and kept, the rest of its record coming
// from the server's answer.
void posto_do_ficheiro_no_cliente(Estado& e, const std::filesystem::path& pasta) {
    const int64_t id = ler_posto_json(pasta);
    Posto p = posto_atual(e);
    if (p.id == id) return;
    p.id = id;
    definir_posto(e, std::move(p));
}

// The client task's fetch of this station's record from the server, and what it says when that fails.
void buscar_posto_no_servidor(Estado& e) {
    try {
        ganchos(e).posto_obter_local(e);
    } catch (...) {
        const std::string texto = texto_erro(std::current_exception());
        const int64_t id = posto_atual(e).id;
        // The server answered, and does not have this station: that is no failure of the connection.
        if (texto == texto_posto_desconhecido(id))
            imprimir_linha("O posto " + std::to_string(id) + " deste computador (" + kFicheiroPosto +
                           ") não existe no servidor.");
        else
            imprimir_linha("Sem ligação ao servidor: " + texto);
    }
}

}  // namespace

Ganchos ganchos_do_programa() {
    Ganchos g;
    g.ler_rede_json = [](const std::filesystem::path& pasta) { return ler_rede_json(pasta); };
    g.abrir_servidor_rede = [](Estado& e) { abrir_servidor_rede(e, config_rede_actual(e)); };
    g.posto_obter_local = [](Estado& e) { posto_obter_local(e); };
    g.web_disponivel = [] { return ficheiro_web("index.html").has_value(); };
    g.guardar_estado_rede = [](Estado& e) { guardar_estado_rede(e); };
    // The API's controls go into the state, where "api.guardar" finds them.
    g.guardar_estado_global = [](Estado& e) { registar_servidor_api(e); };
    g.iniciar_servidor_api = [](Estado& e) { iniciar_servidor_api(e); };
    return g;
}

std::unique_ptr<Estado> arrancar(const OpcoesArranque& opcoes) {
    // 1. Data folder.
    // Every file the program makes from here on (the database and its -wal and -shm, copies) is the owner's
    // only.
    ::umask(077);
    std::filesystem::path pasta = opcoes.pasta_dados ? *opcoes.pasta_dados : pasta_dados_padrao();
    criar_pasta(pasta);
    proteger_ficheiros(pasta);

    // 2. Installation key.
    std::error_code ec;
    const bool instalacao_existente = std::filesystem::exists(pasta / kFicheiroChave, ec);
    carregar_chave_instalacao(pasta);

    // 3. Proxy settings, installed into the state once it exists.
    ConfigInternet internet = ler_internet_json(pasta);

    // 4. A restore whose start never completed is undone; then a pending restore, its copy checked again.
    repor_restauro_interrompido(pasta);
    std::optional<RestauroAplicado> restauro = aplicar_restauro_pendente(
        pasta, [](const std::filesystem::path& f) { validar_copia_a_restaurar(f); });

    // 5 to 7. A restored copy on which the start fails (it does not open, its migrations fail, it has no
    // station, nobody could sign in) gives its place back to the database it replaced, and the start runs
    // again on that one: the program starts on the previous database rather than not at all, and a copy
    // cannot lock the shop out. The previous database is removed only once this start has got that far.
    std::unique_ptr<Estado> estado;
    if (restauro) {
        try {
            estado = abrir_estado(pasta, instalacao_existente, internet, true, opcoes.aviso);
        } catch (...) {
            desfazer_restauro(pasta, *restauro, texto_erro(std::current_exception()));
            restauro.reset();
        }
        if (restauro) concluir_restauro(pasta, *restauro);
    }
    if (!estado) estado = abrir_estado(pasta, instalacao_existente, internet, false, opcoes.aviso);
    Estado& e = *estado;

    // 8. The backup at opening on every station.
    ganchos(e) = opcoes.ganchos ? *opcoes.ganchos : ganchos_do_programa();
    Ganchos& g = ganchos(e);
    try {
        if (g.copia_devida(e, true)) g.fazer_copia_seguranca(e, "Cópia automática ao abrir");
    } catch (...) {
        imprimir_linha("Cópia de segurança automática falhou: " + texto_erro(std::current_exception()));
    }

    // 9. Process-wide cells (the front-end file resolver is a constant of the program).
    g.guardar_estado_rede(e);
    g.guardar_estado_global(e);

    if (!opcoes.agendador) return estado;
    Agendador& ag = *opcoes.agendador;

    // 10. Network role.
    Config rede = g.ler_rede_json(pasta);
    definir_config_rede(e, rede);
    if (rede.modo == "servidor") {
        try {
            g.abrir_servidor_rede(e);
        } catch (...) {
            imprimir_linha("Servidor de rede não arrancou: " + texto_erro(std::current_exception()));
        }
    }
    bool cliente = e_posto_cliente(config_rede_actual(e));
    if (cliente) {
        posto_do_ficheiro_no_cliente(e, pasta);
        ag.depois(Duracao::zero(), [&e] { buscar_posto_no_servidor(e); });
    } else {
        try {
            g.iniciar_servidor_api(e);  // prints its own failures
        } catch (...) {
        }
    }

    // 11. Background tasks.
    iniciar_tarefas(e, ag);
    return estado;
}

void encerrar(Estado& e) {
    if (!e.pool) return;
    // The background work that reaches the database (task ticks, webhook deliveries) ends first: the
    // attempts under way finish and record their outcome, and nothing starts after them.
    parar_trabalhos(e);
    esvaziar_registo_api(e);  // the requests the API answered are logged before the database closes
    // The start-up check is interrupted and its thread waited for: the end's checkpoint cannot empty the log
    // while the check still reads.
    e.parte<VerificacaoArranque>().parar();
    try {
        e.pool->fechar();
    } catch (...) {
        imprimir_linha("Não foi possível fechar a base de dados: " + texto_erro(std::current_exception()));
    }
}

}  // namespace vormali
