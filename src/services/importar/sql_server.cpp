// The SQL Server source of the import, over FreeTDS's db-lib.
#include "services/importar/sql_server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/estado.hpp"
#include "core/execucao.hpp"
#include "core/texto.hpp"

// db-lib last: its C header defines names (BOOL, STATUS, SUCCEED, FAIL) the program's headers do not use.
#include <sybdb.h>

namespace vormali {

namespace {

constexpr const char* kPrefixoLigacao = "Não foi possível ligar ao SQL Server: ";

constexpr const char* kConsultaTabelas =
    "SELECT t.name, CAST(SUM(p.rows) AS BIGINT) AS linhas FROM sys.tables t\n"
    "JOIN sys.partitions p ON p.object_id = t.object_id AND p.index_id IN (0, 1) GROUP BY t.name\n"
    "UNION ALL SELECT v.name, CAST(-1 AS BIGINT) FROM sys.views v";

// The library's configuration for each choice of the user: fixed texts, nothing typed by the user. The
// library reads the [global] section of this file first, then those of the user's and the system's
// freetds.conf, which could only set what they name themselves.
const char* configuracao_dblib(SegurancaSql s) {
    switch (s) {
        case SegurancaSql::Verificada:
            return "[global]\n"
                   "\ttds version = 7.4\n"
                   "\tencryption = require\n"
                   "\tca file = system\n"
                   "\tcheck certificate hostname = yes\n";
        case SegurancaSql::ConfiarCertificado:
            return "[global]\n"
                   "\ttds version = 7.4\n"
                   "\tencryption = require\n";
        case SegurancaSql::SemTls:
            break;
    }
    return "[global]\n"
           "\ttds version = 7.4\n"
           "\tencryption = off\n";
}

// ---- the library's errors, collected on the thread that called it ----

struct Captura {
    std::string texto;
    std::vector<int> codigos;  // the library's error numbers, in order
    std::string servidor;      // while a connection opens: the server as handed to the library
};
thread_local Captura* t_captura = nullptr;

class EscopoCaptura {
  public:
    EscopoCaptura() : anterior_(t_captura) { t_captura = &captura; }
    ~EscopoCaptura() { t_captura = anterior_; }
    Captura captura;
    std::string texto(const char* omissao = "erro desconhecido do cliente de SQL Server") const {
        return captura.texto.empty() ? std::string(omissao) : captura.texto;
    }

  private:
    Captura* anterior_;
};

void acrescentar(const std::string& parte) {
    if (!t_captura || parte.empty()) return;
    std::string limpa = aparar(utf8_valido(parte) ? parte : std::string("?"));
    if (limpa.empty()) return;
    if (!t_captura->texto.empty()) t_captura->texto += "; ";
    t_captura->texto += limpa;
}

// The library's failures of a connection, in Portuguese and naming the server (the library words them in
// English, with the host alone); none for the others, which keep the library's words.
std::optional<std::string> falha_de_ligacao(int dberr, const std::string& servidor) {
    switch (dberr) {
        case SYBECONN:
            return servidor + " não está disponível ou não existe";
        case SYBEUHST:
            return "o nome " + servidor + " não foi encontrado";
        case SYBETIME:
            return servidor + " não respondeu a tempo";
        case SYBEFCON:
            return "a ligação a " + servidor + " falhou";
        case SYBESEOF:
            return servidor + " fechou a ligação";
        case SYBEREAD:
            return "a leitura da ligação a " + servidor + " falhou";
        case SYBEWRIT:
            return "o envio pela ligação a " + servidor + " falhou";
        case SYBESOCK:
            return "não foi possível abrir uma ligação a " + servidor;
        default:
            return std::nullopt;
    }
}

int tratar_erro(DBPROCESS*, int, int dberr, int oserr, char* dberrstr, char*) {
    // Said while it looks the name up in its configuration files, and followed by what came of the name
    // itself: not a failure of its own.
    if (dberr == SYBEINTF) return INT_CANCEL;
    if (t_captura) t_captura->codigos.push_back(dberr);
    std::optional<std::string> parte;
    if (t_captura && !t_captura->servidor.empty()) parte = falha_de_ligacao(dberr, t_captura->servidor);
    if (!parte) parte = dberrstr ? dberrstr : "";
    if (oserr > 0) *parte += " (" + texto_erro_sistema(oserr) + ")";
    acrescentar(*parte);
    return INT_CANCEL;
}

int tratar_mensagem(DBPROCESS*, DBINT, int, int severidade, char* texto, char*, char*, int) {
    // Severity 10 and below is information ("Changed database context to ...").
    if (severidade > 10 && texto) acrescentar(texto);
    return 0;
}

// The library once, and this module's handlers before each use (a later dbinit would put back the
// library's own, which end the process on a connection failure).
void iniciar_dblib() {
    static std::once_flag feito;
    std::call_once(feito, [] { dbinit(); });
    dberrhandle(tratar_erro);
    dbmsghandle(tratar_mensagem);
}

// Opening connections one at a time: the configuration file the library reads is process-wide.
std::mutex g_mutex_ligar;

// How this installation opens a connection (a part of its Estado): db-lib unless a test put its own.
struct LigadorDaInstalacao {
    std::mutex m;
    LigadorSql ligador;  // GUARDED_BY(m)
};

bool tem_controlo(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// The import's private folder (0700, this user's), created when missing.
void pasta_privada_pronta(const std::filesystem::path& pasta) {
    if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST)
        throw erro_msg(std::string(kPrefixoLigacao) + texto_erro_sistema(errno));
    struct stat st {};
    if (::lstat(pasta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw erro_msg(std::string(kPrefixoLigacao) + pasta.string() +
                       " não é uma pasta privada deste utilizador");
    if ((st.st_mode & 0777) != 0700 && ::chmod(pasta.c_str(), 0700) != 0)
        throw erro_msg(std::string(kPrefixoLigacao) + texto_erro_sistema(errno));
}

// The library's configuration file for one opening: created new (0600), removed by the destructor.
class ConfiguracaoDblib {
  public:
    ConfiguracaoDblib(const std::filesystem::path& pasta, SegurancaSql s) {
        pasta_privada_pronta(pasta);
        caminho_ = pasta / ("freetds-" + hex_minusculo(bytes_aleatorios(8)) + ".conf");
        const int fd = ::open(caminho_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw erro_msg(std::string(kPrefixoLigacao) + texto_erro_sistema(errno));
        const std::string texto = configuracao_dblib(s);
        const bool escrito = ::write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size());
        ::close(fd);
        if (!escrito) {
            std::filesystem::remove(caminho_);
            throw erro_msg(std::string(kPrefixoLigacao) + "não foi possível escrever a configuração");
        }
    }
    ~ConfiguracaoDblib() {
        std::error_code ec;
        std::filesystem::remove(caminho_, ec);
    }
    ConfiguracaoDblib(const ConfiguracaoDblib&) = delete;
    ConfiguracaoDblib& operator=(const ConfiguracaoDblib&) = delete;
    const std::filesystem::path& caminho() const { return caminho_; }

  private:
    std::filesystem::path caminho_;
};

class LigacaoDblib : public LigacaoSql {
  public:
    explicit LigacaoDblib(DBPROCESS* p) : p_(p) {}
    ~LigacaoDblib() override {
        DBPROCESS* p = p_;
        execucao().em_bloqueio([p] { dbclose(p); }).wait();
    }
    ResultadoSql consultar(const std::string& lote) override {
        auto futuro = execucao().em_bloqueio([this, &lote] {
            ResultadoSql r;
            percorrer_aqui(
                lote,
                [&](const std::vector<std::string>&, std::vector<ValorOrigem>&& v) {
                    r.linhas.push_back(std::move(v));
                },
                &r.colunas);
            return r;
        });
        return futuro.get();
    }

    // On the calling thread, which then writes each row away (the import's transaction belongs to it) and
    // waits on the server as it waits on its own database.
    void consultar_linhas(const std::string& lote, const CadaLinhaSql& cada) override {
        try {
            percorrer_aqui(lote, cada, nullptr);
        } catch (...) {
            dbcancel(p_);  // the connection is ready for the next batch
            throw;
        }
    }

  private:
    // The rows of the first result that has columns, one at a time to `cada`; the other results are read
    // past. `colunas`, when given, also receives the names of a result without rows.
    void percorrer_aqui(const std::string& lote, const CadaLinhaSql& cada,
                        std::vector<std::string>* colunas) {
        iniciar_dblib();
        EscopoCaptura escopo;
        if (dbcmd(p_, lote.c_str()) == FAIL || dbsqlexec(p_) == FAIL) throw erro_msg(escopo.texto());
        std::vector<std::string> nomes;
        bool tido = false;
        for (;;) {
            const RETCODE rc = dbresults(p_);
            if (rc == NO_MORE_RESULTS) break;
            if (rc == FAIL) throw erro_msg(escopo.texto());
            const int n = dbnumcols(p_);
            const bool este = !tido && n > 0;
            if (este) {
                tido = true;
                for (int c = 1; c <= n; ++c) {
                    const char* nome = dbcolname(p_, c);
                    nomes.emplace_back(nome ? nome : "");
                }
                if (colunas) *colunas = nomes;
            }
            for (;;) {
                const STATUS s = dbnextrow(p_);
                if (s == NO_MORE_ROWS) break;
                if (s == FAIL) throw erro_msg(escopo.texto());
                if (!este || s != REG_ROW) continue;
                std::vector<ValorOrigem> linha;
                linha.reserve(static_cast<size_t>(n));
                for (int c = 1; c <= n; ++c)
                    linha.push_back(valor_sql_server(dbcoltype(p_, c), dbdata(p_, c), dbdatlen(p_, c)));
                cada(nomes, std::move(linha));
            }
        }
    }

    DBPROCESS* p_;
};

std::unique_ptr<LigacaoSql> ligar_dblib(const ConexaoIn& c, const std::filesystem::path& pasta_privada) {
    const DestinoSql d = destino_sql(c);
    const std::string servidor = d.nome_servidor();
    auto futuro = execucao().em_bloqueio([&]() -> std::unique_ptr<LigacaoSql> {
        iniciar_dblib();
        std::lock_guard guarda(g_mutex_ligar);
        ConfiguracaoDblib conf(pasta_privada, d.seguranca);
        // Read at each opening; the next opening names its own file before the library reads it again.
        std::string caminho = conf.caminho().string();
        dbsetifile(caminho.data());
        EscopoCaptura escopo;
        escopo.captura.servidor = servidor;
        LOGINREC* login = dblogin();
        if (login == nullptr) throw erro_msg(std::string(kPrefixoLigacao) + escopo.texto());
        DBSETLUSER(login, c.utilizador.c_str());
        DBSETLPWD(login, c.senha.c_str());
        DBSETLCHARSET(login, "UTF-8");
        // The protocol version through the login, which wins over every configuration file ("auto" in the
        // system's would try again with another protocol after a failure).
        DBSETLVERSION(login, DBVERSION_74);
        DBSETLDBNAME(login, c.base.c_str());
        DBPROCESS* p = dbopen(login, servidor.c_str());
        dbloginfree(login);
        if (p == nullptr) {
            std::string texto = std::string(kPrefixoLigacao) + escopo.texto();
            // A session refused during its TLS handshake (a certificate this computer does not trust, among
            // other causes) leaves the library's "connection failed" alone, with no error of the network.
            if (d.seguranca == SegurancaSql::Verificada &&
                escopo.captura.codigos == std::vector<int>{SYBEFCON})
                texto +=
                    ". Se o certificado do servidor não for reconhecido por este computador, marque «Confiar "
                    "no certificado do servidor» (menos seguro).";
            throw erro_msg(texto);
        }
        return std::make_unique<LigacaoDblib>(p);
    });
    return futuro.get();
}

// Days since 1900-01-01 as a civil date (proleptic Gregorian).
std::string data_de_dias(int64_t dias_1900) {
    int64_t z = dias_1900 + 693901;  // days from 0000-03-01 to 1900-01-01 is 693901
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char b[64];
    std::snprintf(b, sizeof b, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                  static_cast<long long>(d));
    return b;
}

std::string hora_de_segundos(int64_t segundos) {
    char b[64];
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld", static_cast<long long>(segundos / 3600),
                  static_cast<long long>(segundos / 60 % 60), static_cast<long long>(segundos % 60));
    return b;
}

template <class T>
T ler(const uint8_t* dados) {
    T v;
    std::memcpy(&v, dados, sizeof v);
    return v;
}

}  // namespace

void validar_conexao(const ConexaoIn& c) {
    if (c.porta && *c.porta > 65535)
        throw Erro::json("invalid value: integer `" + std::to_string(*c.porta) + "`, expected u16");
    for (std::string_view s :
         {std::string_view(c.servidor), c.instancia ? std::string_view(*c.instancia) : std::string_view(),
          std::string_view(c.base), std::string_view(c.utilizador), std::string_view(c.senha)})
        if (tem_controlo(s))
            throw erro_msg("Os dados da ligação ao SQL Server não podem ter caracteres de controlo.");
}

std::string DestinoSql::nome_servidor() const {
    if (porta) return host + ":" + std::to_string(*porta);
    if (instancia) return host + "\\" + *instancia;
    return host;
}

DestinoSql destino_sql(const ConexaoIn& c) {
    DestinoSql d;
    const auto barra = c.servidor.find('\\');
    d.host = aparar(c.servidor.substr(0, barra));
    if (c.instancia && !aparar(*c.instancia).empty())
        d.instancia = *c.instancia;
    else if (barra != std::string::npos)
        if (std::string i = aparar(c.servidor.substr(barra + 1)); !i.empty()) d.instancia = i;
    if (c.porta) d.porta = static_cast<uint16_t>(*c.porta);
    if (c.sem_tls.value_or(false))
        d.seguranca = SegurancaSql::SemTls;
    else if (c.confiar_certificado.value_or(false))
        d.seguranca = SegurancaSql::ConfiarCertificado;
    return d;
}

std::unique_ptr<LigacaoSql> ligar_sql_server(Estado& e, const ConexaoIn& conexao,
                                             const std::filesystem::path& pasta_privada) {
    validar_conexao(conexao);
    LigadorSql ligador;
    {
        LigadorDaInstalacao& l = e.parte<LigadorDaInstalacao>();
        std::lock_guard guarda(l.m);
        ligador = l.ligador;
    }
    if (ligador) return ligador(conexao);
    return ligar_dblib(conexao, pasta_privada);
}

std::vector<TabelaPresente> listar_tabelas_origem(LigacaoSql& ligacao) {
    const ResultadoSql r = ligacao.consultar(kConsultaTabelas);
    std::vector<TabelaPresente> tabelas;
    for (const auto& linha : r.linhas) {
        if (linha.empty() || !std::holds_alternative<std::string>(linha[0])) continue;
        TabelaPresente t;
        t.nome = std::get<std::string>(linha[0]);
        t.registos =
            linha.size() > 1 && std::holds_alternative<int64_t>(linha[1]) ? std::get<int64_t>(linha[1]) : -1;
        tabelas.push_back(std::move(t));
    }
    return tabelas;
}

namespace {

// The lower-cased column names of a result, shared by its rows.
std::shared_ptr<const ColunasOrigem> colunas_sql(const std::vector<std::string>& colunas) {
    std::vector<std::string> nomes;
    nomes.reserve(colunas.size());
    for (const auto& c : colunas)
        nomes.push_back(minusculas_unicode(c));
    return std::make_shared<const ColunasOrigem>(std::move(nomes));
}

}  // namespace

LinhaOrigem linha_sql(const std::vector<std::string>& colunas, std::vector<ValorOrigem> valores) {
    return LinhaOrigem(colunas_sql(colunas), std::move(valores));
}

namespace {

// The statement that reads the table bound to `chave`, none when the set is not bound. Throws "Nome de tabela
// inválido." for a name outside [A-Za-z0-9_].
std::optional<std::string> consulta_tabela(const MapaConjuntos& mapa, std::string_view chave) {
    auto it = mapa.find(std::string(chave));
    if (it == mapa.end()) return std::nullopt;
    const std::string& nome = it->second.nome;
    const bool valido = !nome.empty() && std::all_of(nome.begin(), nome.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!valido) throw erro_msg("Nome de tabela inválido.");
    return "SELECT * FROM [" + nome + "]";
}

}  // namespace

std::vector<LinhaOrigem> ler_tabela_sql(LigacaoSql& ligacao, const MapaConjuntos& mapa,
                                        std::string_view chave) {
    const auto consulta = consulta_tabela(mapa, chave);
    if (!consulta) return {};
    ResultadoSql r = ligacao.consultar(*consulta);
    std::vector<LinhaOrigem> linhas;
    linhas.reserve(r.linhas.size());
    const auto colunas = colunas_sql(r.colunas);  // one column set shared by every row
    for (auto& valores : r.linhas)
        linhas.emplace_back(colunas, std::move(valores));
    return linhas;
}

void percorrer_tabela_sql(LigacaoSql& ligacao, const MapaConjuntos& mapa, std::string_view chave,
                          const std::function<void(const LinhaOrigem&)>& cada) {
    const auto consulta = consulta_tabela(mapa, chave);
    if (!consulta) return;
    std::shared_ptr<const ColunasOrigem> colunas;  // made from the first row's names, shared by the others
    ligacao.consultar_linhas(*consulta,
                             [&](const std::vector<std::string>& nomes, std::vector<ValorOrigem>&& v) {
                                 if (!colunas) colunas = colunas_sql(nomes);
                                 cada(LinhaOrigem(colunas, std::move(v)));
                             });
}

ValorOrigem valor_sql_server(int tipo, const uint8_t* dados, int32_t tamanho) {
    if (dados == nullptr || tamanho < 0) return Nulo{};
    const auto n = static_cast<size_t>(tamanho);
    switch (tipo) {
        case SYBINT1:
            if (n >= 1) return int64_t{dados[0]};
            break;
        case SYBINT2:
            if (n >= 2) return int64_t{ler<int16_t>(dados)};
            break;
        case SYBINT4:
            if (n >= 4) return int64_t{ler<int32_t>(dados)};
            break;
        case SYBINT8:
            if (n >= 8) return ler<int64_t>(dados);
            break;
        case SYBINTN:
            if (n == 1) return int64_t{dados[0]};
            if (n == 2) return int64_t{ler<int16_t>(dados)};
            if (n == 4) return int64_t{ler<int32_t>(dados)};
            if (n == 8) return ler<int64_t>(dados);
            break;
        case SYBBIT:
        case SYBBITN:
            if (n >= 1) return int64_t{dados[0] != 0 ? 1 : 0};
            break;
        case SYBFLT8:
            if (n >= 8) return ler<double>(dados);
            break;
        case SYBREAL:
            if (n >= 4) return static_cast<double>(ler<float>(dados));
            break;
        case SYBFLTN:
            if (n == 8) return ler<double>(dados);
            if (n == 4) return static_cast<double>(ler<float>(dados));
            break;
        case SYBMONEY:
        case SYBMONEY4:
        case SYBMONEYN:
            if (n == 8) {
                const auto m = ler<DBMONEY>(dados);
                const int64_t v = static_cast<int64_t>(
                    (static_cast<uint64_t>(static_cast<uint32_t>(m.mnyhigh)) << 32) | m.mnylow);
                return static_cast<double>(v) / 10000.0;
            }
            if (n == 4) return static_cast<double>(ler<DBMONEY4>(dados).mny4) / 10000.0;
            break;
        case SYBDECIMAL:
        case SYBNUMERIC: {
            // The library's own reading of its numeric form: the unscaled integer over 10 to the scale.
            iniciar_dblib();
            DBFLT8 d = 0;
            if (dbconvert(nullptr, tipo, dados, tamanho, SYBFLT8, reinterpret_cast<BYTE*>(&d), sizeof d) > 0)
                return static_cast<double>(d);
            break;
        }
        case SYBCHAR:
        case SYBVARCHAR:
        case SYBTEXT:
        case SYBNVARCHAR:
        case SYBNTEXT:
        case 167:  // varchar, nvarchar, char and nchar as the protocol names them
        case 175:
        case 231:
        case 239:
            return std::string(reinterpret_cast<const char*>(dados), n);
        case SYBDATETIME:
        case SYBDATETIME4:
        case SYBDATETIMN:
            if (n == 8) {
                // Days since 1900-01-01 and three-hundredths of a second since midnight; fractions dropped.
                const auto dt = ler<DBDATETIME>(dados);
                return data_de_dias(dt.dtdays) + " " + hora_de_segundos(dt.dttime / 300);
            }
            if (n == 4) {
                const auto dt = ler<DBDATETIME4>(dados);
                return data_de_dias(dt.days) + " " + hora_de_segundos(int64_t{dt.minutes} * 60);
            }
            break;
        case SYBMSDATETIME2:
        case SYBMSDATE:
            if (n >= sizeof(DBDATETIMEALL)) {
                // Days since 1900-01-01 and hundreds of nanoseconds since midnight.
                const auto dt = ler<DBDATETIMEALL>(dados);
                if (tipo == SYBMSDATE) return data_de_dias(dt.date);
                return data_de_dias(dt.date) + " " +
                       hora_de_segundos(static_cast<int64_t>(dt.time / 10000000u));
            }
            break;
        case SYBBINARY:
        case SYBVARBINARY:
        case SYBIMAGE:
        case 165:  // varbinary and binary as the protocol names them
        case 173:
            return BytesOrigem(dados, dados + n);
        default:
            break;
    }
    return Nulo{};
}

OrigemSqlServer::OrigemSqlServer(LigacaoSql& ligacao)
    : ligacao_(ligacao), tabelas_(listar_tabelas_origem(ligacao)) {}

std::vector<LinhaOrigem> OrigemSqlServer::ler_conjunto(std::string_view chave, const MapaConjuntos& mapa,
                                                       std::vector<std::string>&) const {
    return ler_tabela_sql(ligacao_, mapa, chave);
}

void OrigemSqlServer::percorrer_conjunto(std::string_view chave, const MapaConjuntos& mapa,
                                         std::vector<std::string>&,
                                         const std::function<void(const LinhaOrigem&)>& cada) const {
    percorrer_tabela_sql(ligacao_, mapa, chave, cada);
}

void definir_ligador_sql_server(Estado& e, LigadorSql ligador) {
    LigadorDaInstalacao& l = e.parte<LigadorDaInstalacao>();
    std::lock_guard guarda(l.m);
    l.ligador = std::move(ligador);
}

}  // namespace vormali
