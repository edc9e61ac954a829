// The SQL Server source of the import: the conversion of db-lib's value forms (made by the library itself
// from text), the connection settings, the listing and the reading of a set through a played connection, an
// import from a played server equal to the import of the same data from an export file, and real db-lib
// connections to listeners on 127.0.0.1 (nothing else is reached).
#include "services/importar/sql_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/estado.hpp"
#include "core/texto.hpp"
#include "services/importar/exportacao_teste.hpp"
#include "services/importar/ficheiro.hpp"
#include "services/stock/apoio_stock.hpp"
#include "substitutos/servidores.hpp"

#include <sybdb.h>

using namespace vormali;
using teste::Exportacao;

namespace {

// A value in db-lib's own form, converted by the library from text.
std::vector<uint8_t> forma_dblib(int tipo, const std::string& texto, size_t tamanho, int precisao = -1,
                                 int escala = -1) {
    // The library is started once for the whole process, on the first call, and later calls only
    // check that this succeeded.
    static const bool iniciada = dbinit() == SUCCEED;
    EXPECT_TRUE(iniciada);
    std::vector<uint8_t> destino(tamanho);
    // Precision and scale matter to decimal and numeric alone. With the default -1 the library
    // gets no type information.
    DBTYPEINFO info{precisao, escala};
    // No connection is needed for a conversion, hence the null first argument. The result is the
    // number of bytes written, or -1 when the text cannot be converted.
    const DBINT n = dbconvert_ps(nullptr, SYBCHAR, reinterpret_cast<const BYTE*>(texto.data()),
                                 static_cast<DBINT>(texto.size()), tipo, destino.data(),
                                 static_cast<DBINT>(destino.size()), precisao >= 0 ? &info : nullptr);
    EXPECT_GT(n, 0) << texto;
    // The whole buffer goes back, not just the bytes written, so the length that converter passes
    // on is the size of the C structure.
    return destino;
}

// Day 0 is 1900-01-01. For 2023-07-14 there are 44925 days up to the start of 2023 and 194 more
// within the year, which gives 45119.
int32_t dias_desde_1900(std::chrono::year_month_day d) {
    using namespace std::chrono;
    return static_cast<int32_t>((sys_days(d) - sys_days(year(1900) / January / 1)).count());
}

// Copies the value as it lies in memory, in the machine's byte order, as the library delivers
// numbers. T must be trivially copyable.
template <class T>
std::vector<uint8_t> bytes_de(const T& v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

ValorOrigem converter(int tipo, const std::vector<uint8_t>& b) {
    return valor_sql_server(tipo, b.data(), static_cast<int32_t>(b.size()));
}

// A connection played by the test: each batch is recorded and answered by the function.
struct Servidor {
    // Guards lotes alone, as batches can come from an import running on another thread. responder
    // is called outside the lock, so an answer may block without stopping others from being
    // recorded.
    std::mutex m;
    std::vector<std::string> lotes;
    // Set it before the first query, since calling an empty std::function throws. A test that
    // expects no query can leave it empty.
    std::function<ResultadoSql(const std::string&)> responder;
};

// Connections share one Servidor, so the record of batches runs on from one connection to the
// next.
class LigacaoFalsa : public LigacaoSql {
  public:
    explicit LigacaoFalsa(std::shared_ptr<Servidor> s) : s_(std::move(s)) {}
    ResultadoSql consultar(const std::string& lote) override {
        {
            std::lock_guard l(s_->m);
            s_->lotes.push_back(lote);
        }
        return s_->responder(lote);
    }

  private:
    std::shared_ptr<Servidor> s_;
};

// The installation's connections go to the stand-in server.
struct Ligador {
    // The connector captures the pointer by value, so the server lives as long as the installation
    // keeps the connector, even after the Ligador is gone. The connection settings are ignored:
    // any server name leads here.
    std::shared_ptr<Servidor> servidor = std::make_shared<Servidor>();
    explicit Ligador(Estado& e) {
        definir_ligador_sql_server(
            e, [s = servidor](const ConexaoIn&) { return std::make_unique<LigacaoFalsa>(s); });
    }
};

// With 0 as the starting position rfind can match only at the beginning, so the rest of the text
// is not searched.
bool comeca(const std::string& texto, std::string_view prefixo) {
    return texto.rfind(prefixo, 0) == 0;
}

// The answers of a server holding the tables of an export file: its table list, its columns, and each
// table's rows.
std::function<ResultadoSql(const std::string&)> servir(const FicheiroExportacao& ficheiro) {
    // The file is held by reference and read on each query, so it has to outlive the function
    // returned. The kind of query is told from the start of its text, and whatever is neither of
    // the two catalogue queries counts as the reading of a table.
    return [&ficheiro](const std::string& lote) {
        ResultadoSql r;
        if (comeca(lote, "SELECT t.name")) {
            r.colunas = {"name", "linhas"};
            for (const auto& t : ficheiro.tabelas_presentes())
                r.linhas.push_back({t.nome, t.registos});
        } else if (comeca(lote, "SELECT TABLE_NAME")) {
            r.colunas = {"TABLE_NAME", "COLUMN_NAME"};
            for (const auto& t : ficheiro.indice)
                for (const auto& c : t.colunas)
                    r.linhas.push_back({t.nome, c});
        } else {
            // Takes the name between the first "[" and the last "]": "SELECT * FROM [tbClientes]"
            // gives tbClientes.
            const std::string nome = lote.substr(lote.find('[') + 1, lote.rfind(']') - lote.find('[') - 1);
            // The file is read by set, not by table, so a set named "x" is made up and bound to
            // the table asked for.
            MapaConjuntos mapa{{"x", TabelaEscolhida{nome, 0}}};
            std::vector<std::string> avisos;
            for (const auto& t : ficheiro.indice)
                if (t.nome == nome) r.colunas = t.colunas;
            // ler_conjunto gives rows keyed by lower-case column name, while a server answers by
            // position. The values are put back in the order of the columns, with a null for a
            // column the row lacks, so that each row is as long as the column list.
            for (const auto& linha : ficheiro.ler_conjunto("x", mapa, avisos)) {
                std::vector<ValorOrigem> valores;
                for (const auto& coluna : r.colunas) {
                    const ValorOrigem* v = linha.procurar(minusculas_unicode(coluna));
                    valores.push_back(v ? *v : ValorOrigem(Nulo{}));
                }
                r.linhas.push_back(std::move(valores));
            }
        }
        return r;
    };
}

// A TCP listener on 127.0.0.1 that reads the first TDS packet of each connection (the pre-login) and drops
// the connection.
class EscutaTds {
  public:
    // The address leaves the port at 0, so the system picks a free one and getsockname tells
    // which. The thread starts last, when the socket is listening and the port is known.
    EscutaTds() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            throw std::runtime_error("escuta");
        porta_ = ntohs(a.sin_port);
        fio_ = std::thread([this] { aceitar(); });
    }
    ~EscutaTds() {
        // The order matters: the flag goes first, so that the accept woken by shutdown ends the
        // loop instead of trying again. The descriptor is closed only after the join, or the
        // thread could still use a number already given to something else.
        parar_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        fio_.join();
        ::close(fd_);
    }
    uint16_t porta() const { return porta_; }
    // Returns a copy made under the lock, since the thread may still be adding packets.
    std::vector<std::string> pacotes() {
        std::lock_guard l(m_);
        return pacotes_;
    }

  private:
    void aceitar() {
        while (!parar_) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (parar_) return;
                continue;
            }
            // A client that connects and stays silent is given up after ten seconds, which also
            // bounds the wait of the destructor's join.
            timeval t{10, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
            std::string pacote;
            char b[4096];
            // Starts as the size of the TDS header. Once four bytes are in, it becomes the
            // packet's full length, header included, from bytes 2 and 3 with the high byte first:
            // 0x00 0x2f means 47. The packet may arrive in pieces, so reading goes on until that
            // many bytes are in.
            size_t esperado = 8;
            while (pacote.size() < esperado) {
                const ssize_t r = ::recv(c, b, sizeof b, 0);
                if (r <= 0) break;
                pacote.append(b, static_cast<size_t>(r));
                if (pacote.size() >= 4)
                    esperado = (static_cast<uint8_t>(pacote[2]) << 8) | static_cast<uint8_t>(pacote[3]);
            }
            {
                // Recorded before the close, so a client that has seen the connection drop finds
                // its packet already in the list. An empty or partial packet is recorded too,
                // which makes the number of packets the number of connections accepted.
                std::lock_guard l(m_);
                pacotes_.push_back(pacote);
            }
            ::close(c);
        }
    }
    int fd_ = -1;
    uint16_t porta_ = 0;
    std::atomic<bool> parar_{false};
    std::thread fio_;
    std::mutex m_;
    std::vector<std::string> pacotes_;
};

// The encryption option of a pre-login packet (type 0x12), or -1.
int encriptacao_prelogin(const std::string& p) {
    // At least one byte must follow the 8-byte header, and the packet must be of the pre-login
    // type.
    if (p.size() < 9 || static_cast<uint8_t>(p[0]) != 0x12) return -1;
    const std::string_view dados = std::string_view(p).substr(8);
    // The options form a table of 5-byte entries, closed by 0xff: one byte of type, two of offset,
    // two of length. The bound on i keeps a truncated table from being read past its end.
    for (size_t i = 0; i + 5 <= dados.size() && static_cast<uint8_t>(dados[i]) != 0xff; i += 5) {
        if (dados[i] != 0x01) continue;
        // The offset is big-endian and counts from the end of the header, which is where dados
        // starts: the bytes 0x00 0x20 point to dados[32].
        const size_t pos = (static_cast<uint8_t>(dados[i + 1]) << 8) | static_cast<uint8_t>(dados[i + 2]);
        return pos < dados.size() ? static_cast<uint8_t>(dados[pos]) : -1;
    }
    return -1;
}

// The fixture for the methods that import from a server. A test either creates a Ligador, which
// sends the connections to a played Servidor, or leaves it out and lets the real client connect to
// 127.0.0.1.
class ImportarSql : public ::testing::Test {
  protected:
    void SetUp() override { teste::entrar(e(), teste::sessao_administrador()); }
    void TearDown() override {
        // No configuration file of the library outlives its call.
        const auto privada = pasta_temporaria_importacao(inst.pasta());
        if (std::filesystem::exists(privada)) {
            EXPECT_TRUE(teste::nomes_na_pasta(privada).empty());
        }
    }
    Estado& e() { return inst.estado(); }
    // Complete, valid settings, so a test changes the one field it is about and knows what caused
    // the refusal.
    static json conexao(uint16_t porta) {
        return {{"servidor", "127.0.0.1"},
                {"porta", porta},
                {"base", "Empresa"},
                {"utilizador", "sa"},
                {"senha", "Segredo-1"}};
    }

    teste::Instalacao inst;
};

}  // namespace

TEST(SqlServerValores, FormasDaBiblioteca) {
    using namespace std::chrono;
    const int32_t dias = dias_desde_1900(year(2023) / July / 14);
    DBDATETIMEALL dt2{};
    dt2.date = dias;
    // The time counts units of 100 ns: 9 h 5 min is 32700 s, or 327000000000 units, and 9970000
    // more are 0.997 s. The expected text ends in 09:05:00, so the fraction is cut off and not
    // rounded up.
    dt2.time = (9ull * 3600 + 5 * 60) * 10000000ull + 9970000ull;
    dt2.has_date = 1;
    dt2.has_time = 1;
    const uint8_t guid[16] = {1, 2, 3};
    struct Caso {
        const char* nome;
        int tipo;
        std::vector<uint8_t> bytes;
        ValorOrigem esperado;
    };
    // The same dt2 bytes serve four types, and the type alone decides the outcome: text with date
    // and time for datetime2, the date alone for date, null for time and datetimeoffset. The
    // varchar case has "á" as its two UTF-8 bytes. uniqueidentifier and xml also become null,
    // whatever their content.
    const std::vector<Caso> casos = {
        {"int", SYBINT4, bytes_de(int32_t{-42}), int64_t{-42}},
        {"bigint", SYBINT8, bytes_de(int64_t{9000000000}), int64_t{9000000000}},
        {"smallint", SYBINT2, bytes_de(int16_t{-7}), int64_t{-7}},
        {"tinyint", SYBINT1, {255}, int64_t{255}},
        {"int com nulos", SYBINTN, bytes_de(int32_t{5}), int64_t{5}},
        {"bit 1", SYBBIT, {1}, int64_t{1}},
        {"bit 0", SYBBITN, {0}, int64_t{0}},
        {"float", SYBFLT8, bytes_de(1.25), 1.25},
        {"real", SYBREAL, bytes_de(0.5f), 0.5},
        {"money", SYBMONEY, forma_dblib(SYBMONEY, "12.3456", sizeof(DBMONEY)), 12.3456},
        {"money negativo", SYBMONEY, forma_dblib(SYBMONEY, "-1.5", sizeof(DBMONEY)), -1.5},
        {"smallmoney", SYBMONEY4, forma_dblib(SYBMONEY4, "7.25", sizeof(DBMONEY4)), 7.25},
        {"decimal(10,2)", SYBDECIMAL, forma_dblib(SYBDECIMAL, "12.50", sizeof(DBDECIMAL), 10, 2), 12.5},
        {"numeric(18,4) negativo", SYBNUMERIC, forma_dblib(SYBNUMERIC, "-3.1416", sizeof(DBNUMERIC), 18, 4),
         -3.1416},
        {"varchar", SYBVARCHAR, {'O', 'l', 0xc3, 0xa1}, std::string("Olá")},
        {"datetime", SYBDATETIME, forma_dblib(SYBDATETIME, "2023-07-14 09:05:00.997", sizeof(DBDATETIME)),
         std::string("2023-07-14 09:05:00")},
        {"smalldatetime", SYBDATETIME4, forma_dblib(SYBDATETIME4, "2023-07-14 09:05", sizeof(DBDATETIME4)),
         std::string("2023-07-14 09:05:00")},
        {"datetime2", SYBMSDATETIME2, bytes_de(dt2), std::string("2023-07-14 09:05:00")},
        {"date", SYBMSDATE, bytes_de(dt2), std::string("2023-07-14")},
        {"varbinary", SYBVARBINARY, {0, 0xff}, BytesOrigem{0, 0xff}},
        {"uniqueidentifier", 36, std::vector<uint8_t>(guid, guid + 16), Nulo{}},
        {"time", SYBMSTIME, bytes_de(dt2), Nulo{}},
        {"datetimeoffset", SYBMSDATETIMEOFFSET, bytes_de(dt2), Nulo{}},
        {"xml", 241, {'<', 'a', '/', '>'}, Nulo{}},
    };
    for (const Caso& c : casos) {
        const ValorOrigem v = converter(c.tipo, c.bytes);
        // Floating-point values are compared with a tolerance, as 12.3456 has no exact binary
        // form. If just one side is a double the exact comparison runs and fails, so an integer
        // that arrives as a double is noticed.
        if (std::holds_alternative<double>(c.esperado) && std::holds_alternative<double>(v))
            EXPECT_NEAR(std::get<double>(v), std::get<double>(c.esperado), 1e-9) << c.nome;
        else
            EXPECT_EQ(v, c.esperado) << c.nome;
    }
    // NULL of any type.
    EXPECT_EQ(valor_sql_server(SYBINT4, nullptr, 0), ValorOrigem(Nulo{}));
    // A null pointer with length 0 stands for NULL, which for text must stay distinct from an
    // empty string.
    EXPECT_EQ(valor_sql_server(SYBVARCHAR, nullptr, 0), ValorOrigem(Nulo{}));
    // The earliest datetime the type holds.
    EXPECT_EQ(converter(SYBDATETIME, forma_dblib(SYBDATETIME, "1753-01-01 00:00:00", sizeof(DBDATETIME))),
              ValorOrigem(std::string("1753-01-01 00:00:00")));
}

TEST(SqlServerLigacao, Destino) {
    struct Caso {
        const char* servidor;
        std::optional<std::string> instancia;
        std::optional<uint32_t> porta;
        std::string host;
        std::optional<std::string> instancia_usada;
        std::string nome;
    };
    // A separate instance replaces the one written after the backslash, "SRV\A" with "B" giving
    // SRV\B, unless it is empty or blank. Blanks around each part are dropped, and a blank
    // instance after the backslash counts as none.
    const std::vector<Caso> casos = {
        {"SRV\\SQLEXPRESS", std::nullopt, std::nullopt, "SRV", "SQLEXPRESS", "SRV\\SQLEXPRESS"},
        {"SRV\\SQLEXPRESS", "", std::nullopt, "SRV", "SQLEXPRESS", "SRV\\SQLEXPRESS"},
        {"SRV\\A", "B", std::nullopt, "SRV", "B", "SRV\\B"},
        {"  srv.loja.local  ", std::nullopt, std::nullopt, "srv.loja.local", std::nullopt, "srv.loja.local"},
        {" SRV \\ SQL2008 ", "   ", std::nullopt, "SRV", "SQL2008", "SRV\\SQL2008"},
        {"SRV\\ ", std::nullopt, std::nullopt, "SRV", std::nullopt, "SRV"},
        // With a port the instance is not looked up.
        {"SRV\\SQLEXPRESS", std::nullopt, 1450, "SRV", "SQLEXPRESS", "SRV:1450"},
        {"10.0.0.5", std::nullopt, 1433, "10.0.0.5", std::nullopt, "10.0.0.5:1433"},
    };
    for (const Caso& c : casos) {
        ConexaoIn in;
        in.servidor = c.servidor;
        in.instancia = c.instancia;
        in.porta = c.porta;
        const DestinoSql d = destino_sql(in);
        EXPECT_EQ(d.host, c.host) << c.servidor;
        EXPECT_EQ(d.instancia, c.instancia_usada) << c.servidor;
        // The name used to connect takes the port when there is one, "SRV:1450", and otherwise the
        // instance, "SRV\B". The instance is still kept in its own field when the port wins.
        EXPECT_EQ(d.nome_servidor(), c.nome) << c.servidor;
        EXPECT_EQ(d.seguranca, SegurancaSql::Verificada);
    }
    ConexaoIn in;
    in.confiar_certificado = true;
    EXPECT_EQ(destino_sql(in).seguranca, SegurancaSql::ConfiarCertificado);
    // confiar_certificado is still set from above, so this shows that sem_tls prevails when both
    // are given.
    in.sem_tls = true;
    EXPECT_EQ(destino_sql(in).seguranca, SegurancaSql::SemTls);
}

// The listing keeps the server's order, skips rows without a text name and counts views -1; a set is read
// by its table's name alone, only when the name is plain; equal column names keep the later value.
TEST(SqlServerLigacao, ListagemELeitura) {
    auto s = std::make_shared<Servidor>();
    s->responder = [](const std::string& lote) {
        ResultadoSql r;
        if (comeca(lote, "SELECT t.name")) {
            r.colunas = {"name", "linhas"};
            // Four rows give three tables, as the one with a null name is dropped. A null count,
            // as for tbVazia, becomes -1 just like the count of a view.
            r.linhas = {{std::string("tbClientes"), int64_t{7}},
                        {Nulo{}, int64_t{1}},
                        {std::string("vsClientes"), int64_t{-1}},
                        {std::string("tbVazia"), Nulo{}}};
        } else {
            r.colunas = {"Id", "Nome", "NOME"};
            r.linhas = {{int64_t{1}, std::string("a"), std::string("b")}};
        }
        return r;
    };
    LigacaoFalsa l(s);
    const auto tabelas = listar_tabelas_origem(l);
    ASSERT_EQ(tabelas.size(), 3u);
    EXPECT_EQ(tabelas[0].nome, "tbClientes");
    EXPECT_EQ(tabelas[0].registos, 7);
    EXPECT_EQ(tabelas[1].registos, -1);
    EXPECT_EQ(tabelas[2].registos, -1);
    EXPECT_NE(s->lotes[0].find("UNION ALL SELECT v.name, CAST(-1 AS BIGINT) FROM sys.views v"),
              std::string::npos);

    MapaConjuntos mapa = mapa_conjuntos(tabelas);
    // A set bound to no table reads as empty instead of failing.
    EXPECT_TRUE(ler_tabela_sql(l, mapa, "artigos").empty());
    const auto linhas = ler_tabela_sql(l, mapa, "clientes");
    EXPECT_EQ(s->lotes.back(), "SELECT * FROM [tbClientes]");
    ASSERT_EQ(linhas.size(), 1u);
    // Three columns become two entries, because names are folded to lower case and "Nome" and
    // "NOME" meet in "nome".
    EXPECT_EQ(linhas[0].size(), 2u);
    EXPECT_EQ(linhas[0].at("nome"), ValorOrigem(std::string("b")));
    EXPECT_EQ(linhas[0].at("id"), ValorOrigem(int64_t{1}));

    // Taken before the refused names, so that the comparison after the loop shows the name is
    // checked before any batch is sent.
    const size_t lotes = s->lotes.size();
    for (const char* nome :
         {"tb Clientes", "tbClientes]; DROP TABLE x; --", "dbo.tbClientes", "tbClientés", ""}) {
        // The name is put straight into the map, past the listing, so the check under test is that
        // of ler_tabela_sql itself. The names fail for a space, a bracket, a dot, an accented
        // letter and for being empty.
        mapa["clientes"].nome = nome;
        try {
            ler_tabela_sql(l, mapa, "clientes");
            ADD_FAILURE() << nome;
        } catch (const Erro& x) {
            EXPECT_EQ(x.texto(), "Nome de tabela inválido.") << nome;
        }
    }
    EXPECT_EQ(s->lotes.size(), lotes);
}

// An import from a server that holds an export file's rows gives the report of the import of that file,
// but for its origin text.
TEST_F(ImportarSql, MesmoRelatorioQueOFicheiro) {
    teste::PastaTemporaria ficheiros;
    const auto caminho = ficheiros / "dados.sardup";
    teste::escrever_ficheiro(
        caminho, Exportacao("SRV\\SQLEXPRESS/Empresa")
                     .tabela("tbArtigos", {"Codigo", "Descricao", "Preco"},
                             {json{1, "Arroz", 1500.5}, json{2, "Feijão", nullptr}})
                     .tabela("tbClientes", {"Codigo", "Nome", "Contribuinte"}, {json{1, "Ana", "5000000000"}})
                     .tabela("tbSemUso", {"a"}, {json{1}})
                     .concluido()
                     .texto());
    // Opened apart from the import, as the data behind the played server. It stays open to the end
    // of the test because servir reads from it on each query.
    auto ficheiro = abrir_exportacao(caminho.string(), pasta_temporaria_importacao(inst.pasta()));

    Ligador ligador(e());
    ligador.servidor->responder = servir(*ficheiro);

    const json params = {
        {"servidor", "SRV\\SQLEXPRESS"}, {"base", "Empresa"}, {"utilizador", "sa"}, {"senha", "Segredo-1"}};
    const json analise = teste::chamar(e(), "importar.analisar", params);
    EXPECT_EQ(analise["tabelas_total"], 3);
    EXPECT_EQ(analise["reconhecidas"][0]["tabela"], "tbArtigos");
    EXPECT_EQ(analise["reconhecidas"][0]["colunas"], json({"Codigo", "Descricao", "Preco"}));
    EXPECT_EQ(analise["nao_importadas"][0]["tabela"], "tbSemUso");

    const json sql =
        teste::chamar(e(), "importar.executar", {{"conexao", params}, {"opcoes", json::object()}});
    EXPECT_EQ(sql["origem"], "SRV\\SQLEXPRESS/Empresa");

    // A second installation, because the first already holds the imported rows, and a repeated
    // import there would not start from the same state.
    teste::Instalacao outra;
    teste::entrar(outra.estado(), teste::sessao_administrador());
    json pelo_ficheiro = teste::chamar(outra.estado(), "importar.executarFicheiro",
                                       {{"caminho", caminho.string()}, {"opcoes", json::object()}});
    EXPECT_EQ(pelo_ficheiro["origem"], "SRV\\SQLEXPRESS/Empresa (ficheiro dados.sardup)");
    // The origins were compared above and differ by the file's name. With that evened out, a
    // single comparison covers the rest of the two reports.
    pelo_ficheiro["origem"] = sql["origem"];
    EXPECT_EQ(sql, pelo_ficheiro);
    // The password is in no stored row.
    EXPECT_EQ(
        inst.pool().valor<int64_t>("SELECT COUNT(*) FROM importacoes WHERE relatorio LIKE '%Segredo-1%' "
                                   "OR origem LIKE '%Segredo-1%'"),
        0);
    // Joining a null with || gives null in SQL, and such a row would drop out of the count even if
    // another column held the password, hence the coalesce on each column.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE coalesce(detalhe, '') || "
                                         "coalesce(antes, '') || coalesce(depois, '') LIKE '%Segredo-1%'"),
              0);
    // One row for two calls: the import is audited under this action, the analysis is not.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'IMPORTAR'"), 1);

    // Without the catalogue's columns the analysis still answers, with empty column lists.
    ligador.servidor->responder = [previo = ligador.servidor->responder](const std::string& lote) {
        if (comeca(lote, "SELECT TABLE_NAME")) throw erro_msg("sem permissão");
        return previo(lote);
    };
    const json sem_colunas = teste::chamar(e(), "importar.analisar", params);
    EXPECT_EQ(sem_colunas["reconhecidas"][0]["colunas"], json::array());
    // Released only after the last call, since the played server answers from this file.
    ficheiro.reset();
}

// A history import holds the database for its whole run (here while the server takes its time with the
// documents): a sale of another till, refused once its wait for the database runs out, says that a history
// import is running and to try again when it ends. The import ends well, and the same sale then goes through.
TEST_F(ImportarSql, VendaDuranteOHistoricoDizPorQue) {
    // OR IGNORE, as the installation may already have these rows.
    inst.pool().executar("INSERT OR IGNORE INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5000000000')");
    inst.pool().executar(
        "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', "
        "'x', "
        "'ADMIN')");
    const int64_t arroz = teste::criar_artigo(
        inst.pool(),
        {.referencia = "ARZ", .descricao = "Arroz", .tipo = "S", .controla_stock = 0, .preco1 = 1000});
    // One unit at 1000 comes to a total of 1140, so the payment covers it exactly and the sale has
    // no reason of its own to be refused.
    const json venda = {{"tipo", "FR"},
                        {"linhas", {{{"artigo_id", arroz}, {"quantidade", 1}}}},
                        {"pagamentos", {{{"modo", "NU"}, {"valor", 1140}}}}};

    teste::PastaTemporaria ficheiros;
    const auto caminho = ficheiros / "dados.sardup";
    teste::escrever_ficheiro(caminho, Exportacao("SRV/Empresa")
                                          .tabela("tbDocumentosCabessalho", {"NumDocumento", "ValTotal"},
                                                  {json{"FT 2023/1", 100}, json{"FT 2023/2", 200}})
                                          .concluido()
                                          .texto());
    auto ficheiro = abrir_exportacao(caminho.string(), pasta_temporaria_importacao(inst.pasta()));
    // Two signals steer the threads: a_escrever tells the test that the import has reached the
    // documents, and continuar lets the played server answer.
    std::promise<void> a_escrever;
    std::promise<void> continuar;
    std::shared_future<void> pode_continuar = continuar.get_future().share();
    std::atomic<bool> retido{false};
    Ligador ligador(e());
    ligador.servidor->responder = [&, servido = servir(*ficheiro)](const std::string& lote) {
        // exchange lets just the first query on the documents table stop here. Later ones pass
        // through, and must, because a promise can be fulfilled only once and a second set_value
        // would throw.
        if (lote.find("[tbDocumentosCabessalho]") != std::string::npos && !retido.exchange(true)) {
            a_escrever.set_value();
            pode_continuar.wait();
        }
        return servido(lote);
    };
    const json conexao = {{"servidor", "SRV"}, {"base", "Empresa"}, {"utilizador", "sa"}, {"senha", "x"}};
    // The import runs on a thread of its own because its query stays blocked until this one has
    // tried the sale.
    auto importacao = std::async(std::launch::async, [&] {
        return teste::chamar(e(), "importar.executar", {{"conexao", conexao}, {"opcoes", json::object()}});
    });
    // From this point the import is known to be in the middle of its run, without relying on a
    // sleep. The limit is there for an import that never asks for the documents.
    ASSERT_EQ(a_escrever.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);

    {
        ContextoPedido ctx;  // another till of the shop's network
        ctx.sessao->sessao = teste::sessao_administrador();
        EscopoContexto escopo(ctx);
        // An EXPECT on purpose: returning here would leave continuar unset, and the future's
        // destructor would wait for ever for the import held by the played server.
        EXPECT_EQ(
            teste::erro_de(e(), "documentos.emitir", venda),
            "Está a decorrer uma importação do histórico: até ela terminar não se gravam vendas nem outras "
            "alterações. Tente de novo quando a importação terminar.");
        // Not before the refusal has been seen, or the import could end within the sale's wait and
        // let it through.
        continuar.set_value();
        // get() waits for the import to end, so the second attempt at the sale no longer meets it.
        EXPECT_EQ(importacao.get()["simulacao"], false);
        EXPECT_EQ(teste::chamar(e(), "documentos.emitir", venda)["documento"]["total"], 1140);
    }
    // Two attempts and one document: the refused sale left none.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM documentos WHERE tipo_codigo = 'FR'"), 1);
    ficheiro.reset();
}

// Parameter errors before anything; a caller from the Internet refused before any connection.
TEST_F(ImportarSql, Recusas) {
    // No answer is set on this server, as none of the calls below should get as far as a query.
    Ligador ligador(e());
    json p = conexao(1433);
    // A port has 16 bits, so the largest is 65535. Both methods must give the same message, though
    // importar.executar has the settings one level down, under "conexao".
    p["porta"] = 70000;
    EXPECT_EQ(teste::erro_de(e(), "importar.analisar", p),
              "Parâmetros inválidos: invalid value: integer `70000`, expected u16");
    EXPECT_EQ(teste::erro_de(e(), "importar.executar", {{"conexao", p}, {"opcoes", json::object()}}),
              "Parâmetros inválidos: invalid value: integer `70000`, expected u16");
    // Starting again from valid settings takes the bad port away, which leaves the line break in
    // the password as the only error.
    p = conexao(1433);
    p["senha"] = "abc\ndef";
    EXPECT_EQ(teste::erro_de(e(), "importar.analisar", p),
              "Os dados da ligação ao SQL Server não podem ter caracteres de controlo.");
    // The instance name is checked in its own text (a long one lives outside the string object).
    p = conexao(1433);
    p["instancia"] = "INSTANCIA-DA-LOJA-PRINCIPAL\tSEGUNDA";
    EXPECT_EQ(teste::erro_de(e(), "importar.analisar", p),
              "Os dados da ligação ao SQL Server não podem ter caracteres de controlo.");

    ContextoPedido ctx;
    // The settings and the session are both good here, so it is the origin of the call that is
    // refused.
    ctx.pela_internet = true;
    ctx.sessao->sessao = teste::sessao_administrador();
    {
        EscopoContexto escopo(ctx);
        EXPECT_EQ(teste::erro_de(e(), "importar.analisar", conexao(1433)),
                  "A importação só se faz num posto da loja, não pela Internet.");
        EXPECT_EQ(teste::erro_de(e(), "importar.executar",
                                 {{"conexao", conexao(1433)}, {"opcoes", json::object()}}),
                  "A importação só se faz num posto da loja, não pela Internet.");
    }
    // Covers all the calls above: no batch reached the played server.
    EXPECT_TRUE(ligador.servidor->lotes.empty());
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM importacoes"), 0);
}

// The real client against listeners of this machine: a closed port, and a listener that drops the connection
// after the pre-login; one attempt, which asked for TLS; the flag without TLS announces no encryption.
TEST_F(ImportarSql, LigacoesReais) {
    const std::string prefixo = "Não foi possível ligar ao SQL Server: ";
    // Nothing listens on this port, so the system refuses the connection at once and the message
    // can be compared in full.
    const uint16_t porta = teste::porta_fechada();
    EXPECT_EQ(teste::erro_de(e(), "importar.analisar", conexao(porta)),
              prefixo + "127.0.0.1:" + std::to_string(porta) +
                  " não está disponível ou não existe (ligação recusada)");
    // The name does not resolve, so this failure comes before any connection and has its own
    // message.
    json sem_nome = conexao(1433);
    sem_nome["servidor"] = "sql.vormali-teste";
    EXPECT_EQ(teste::erro_de(e(), "importar.analisar", sem_nome),
              prefixo + "o nome sql.vormali-teste:1433 não foi encontrado");

    {
        // The call is certain to fail, since the listener drops the connection. What matters is
        // the packet it leaves: the first one of the client, sent before any login.
        EscutaTds escuta;
        const std::string texto = teste::erro_de(e(), "importar.analisar", conexao(escuta.porta()));
        EXPECT_TRUE(comeca(texto, prefixo)) << texto;
        const auto pacotes = escuta.pacotes();
        ASSERT_FALSE(pacotes.empty());
        for (const auto& p : pacotes) {
            const int enc = encriptacao_prelogin(p);
            // A -1 would mean that the packet was no pre-login or had no encryption option, and
            // then the next check would pass without proving anything.
            EXPECT_NE(enc, -1);
            EXPECT_NE(enc, 2) << "pre-login sem encriptação";
        }
        // One connection accepted means one attempt: after the drop the client does not try again,
        // with or without TLS.
        EXPECT_EQ(pacotes.size(), 1u);
    }
    {
        EscutaTds escuta;
        json p = conexao(escuta.porta());
        // The single change from the case above, this time through importar.executar, so that both
        // methods are seen to reach the real client.
        p["sem_tls"] = true;
        EXPECT_TRUE(comeca(
            teste::erro_de(e(), "importar.executar", {{"conexao", p}, {"opcoes", json::object()}}), prefixo));
        const auto pacotes = escuta.pacotes();
        ASSERT_EQ(pacotes.size(), 1u);
        EXPECT_EQ(encriptacao_prelogin(pacotes[0]), 2);
    }
    // None of the failed connections left an import row.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM importacoes"), 0);
}
