// The earlier system's live SQL Server database as an import source, over FreeTDS's db-lib (kept inside the
// .cpp). A connection lives for one method call: opened from the connection fields the user typed
// (`ConexaoIn`), used for one query at a time, closed when the call ends. Nothing of `ConexaoIn` is stored,
// logged or audited; the password goes only to the library.
//
// Security of the session: by default TLS is required and the server's certificate chain and host name are
// checked against the system trust store. Two flags, off unless the user sets them (the screen shows them as
// insecure), loosen it: `confiar_certificado` (TLS without checking the certificate) and `sem_tls` (no
// encryption). One attempt is made with the settings chosen, never a fall-back to plain text after a TLS
// failure. db-lib takes the encryption level and the trust store only from a configuration file: the program
// writes its own (fixed text only, 0600, in the import's private temporary folder); host, port, instance,
// login and password go through the library's calls.
//
// The queries and the value conversion go through `LigacaoSql`, so that the run's source can be played by a
// test (`definir_ligador_sql_server`).
//
// Thread-safety: a connection belongs to the one call that opened it; opening one is serialised (db-lib's
// configuration file is process-wide).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "services/importar/conjuntos.hpp"
#include "services/importar/origem.hpp"

namespace vormali {

struct Estado;

struct ConexaoIn {
    std::string servidor;                  // host, optionally "\" and an instance name
    std::optional<std::string> instancia;  // wins over the one in `servidor` when not blank
    std::optional<uint32_t> porta;         // at most 65535 (checked by the methods)
    std::string base;
    std::string utilizador;
    std::string senha;
    std::optional<bool> confiar_certificado;  // TLS without checking the server's certificate
    std::optional<bool> sem_tls;              // no encryption at all
    static constexpr std::string_view nome_registo = "ConexaoIn";
    static constexpr auto campos() {
        return std::tuple{campo("servidor", &ConexaoIn::servidor),
                          campo("instancia", &ConexaoIn::instancia),
                          campo("porta", &ConexaoIn::porta),
                          campo("base", &ConexaoIn::base),
                          campo("utilizador", &ConexaoIn::utilizador),
                          campo("senha", &ConexaoIn::senha),
                          campo("confiar_certificado", &ConexaoIn::confiar_certificado),
                          campo("sem_tls", &ConexaoIn::sem_tls)};
    }
};

// The port refused as the input reader refuses a value out of a field's range, and control characters in
// any text. Throws Erro Json or Erro Msg.
void validar_conexao(const ConexaoIn& c);

// How the connection is made.
enum class SegurancaSql { Verificada, ConfiarCertificado, SemTls };
struct DestinoSql {
    std::string host;                      // trimmed
    std::optional<std::string> instancia;  // looked up through the SQL Server Browser only without a port
    std::optional<uint16_t> porta;
    SegurancaSql seguranca = SegurancaSql::Verificada;
    // The server name handed to the library: "host:port", "host\instance" or "host".
    std::string nome_servidor() const;
};
DestinoSql destino_sql(const ConexaoIn& c);

// One result of a plain batch: the column names from its metadata, the rows converted.
struct ResultadoSql {
    std::vector<std::string> colunas;
    std::vector<std::vector<ValorOrigem>> linhas;
};

// An open connection: one plain batch at a time. Throws Erro Msg with the client's error text.
class LigacaoSql {
  public:
    virtual ~LigacaoSql() = default;
    virtual ResultadoSql consultar(const std::string& lote) = 0;
    // The same first result handed over one row at a time (its column names with each), never held whole.
    // A failure of `cada` cancels the rest of the result and is passed on. This default reads it whole first.
    using CadaLinhaSql =
        std::function<void(const std::vector<std::string>& colunas, std::vector<ValorOrigem>&&)>;
    virtual void consultar_linhas(const std::string& lote, const CadaLinhaSql& cada) {
        ResultadoSql r = consultar(lote);
        for (auto& linha : r.linhas)
            cada(r.colunas, std::move(linha));
    }
};

// Opens a connection (db-lib, client charset UTF-8, on the blocking pool). `pasta_privada`: where the
// library's configuration file is written. Throws Erro Msg "Não foi possível ligar ao SQL Server: " + the
// client's text (and, for a failure of a checked TLS session, the option that would allow it).
std::unique_ptr<LigacaoSql> ligar_sql_server(Estado& e, const ConexaoIn& conexao,
                                             const std::filesystem::path& pasta_privada);

// The tables and views of the database with their counts (views -1), in the server's order.
std::vector<TabelaPresente> listar_tabelas_origem(LigacaoSql& ligacao);

// The rows of the table bound to `chave` (none when it is not bound). Throws Erro Msg "Nome de tabela
// inválido." for a name outside [A-Za-z0-9_], or the client's text.
std::vector<LinhaOrigem> ler_tabela_sql(LigacaoSql& ligacao, const MapaConjuntos& mapa,
                                        std::string_view chave);
// The same rows handed to `cada` one at a time.
void percorrer_tabela_sql(LigacaoSql& ligacao, const MapaConjuntos& mapa, std::string_view chave,
                          const std::function<void(const LinhaOrigem&)>& cada);

// A result row as a source row: column names lower-cased, the later of two equal names kept.
LinhaOrigem linha_sql(const std::vector<std::string>& colunas, std::vector<ValorOrigem> valores);

// One column value in db-lib's form (its type code, its bytes and their length; no data for NULL) as a
// source value.
ValorOrigem valor_sql_server(int tipo, const uint8_t* dados, int32_t tamanho);

// The SQL Server database as the import run's source: its listing, taken once, and the rows of each set.
class OrigemSqlServer : public OrigemImportacao {
  public:
    explicit OrigemSqlServer(LigacaoSql& ligacao);
    std::vector<TabelaPresente> tabelas_presentes() const override { return tabelas_; }
    std::vector<LinhaOrigem> ler_conjunto(std::string_view chave, const MapaConjuntos& mapa,
                                          std::vector<std::string>& avisos) const override;
    void percorrer_conjunto(std::string_view chave, const MapaConjuntos& mapa,
                            std::vector<std::string>& avisos,
                            const std::function<void(const LinhaOrigem&)>& cada) const override;

  private:
    LigacaoSql& ligacao_;
    std::vector<TabelaPresente> tabelas_;
};

// For tests: replaces how this installation opens a connection; an empty function restores db-lib.
using LigadorSql = std::function<std::unique_ptr<LigacaoSql>(const ConexaoIn&)>;
void definir_ligador_sql_server(Estado& e, LigadorSql ligador);

}  // namespace vormali
