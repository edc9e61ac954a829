// The migration runner.
#include "core/migracoes.hpp"

#include <chrono>
#include <string>

#include "core/db.hpp"
#include "core/erro.hpp"

namespace vormali {

// Brings the database up to date in one pass: the record table is created if absent, its rows are
// loaded into memory, and the loaded rows are checked against `scripts` before the loop runs those
// without a record. The list of records is read once and not extended as scripts are applied, so
// the lookups, the step count and `base_nova` all describe the database as it was at the start.
// Database errors caught here leave as Erro of the Migracao kind, whichever statement raised them.
void aplicar_migracoes(Conexao& c, std::span<const ScriptMigracao> scripts,
                       const std::function<void(const PassoMigracao&)>& antes) {
    try {
        c.executar_lote(
            "CREATE TABLE IF NOT EXISTS registo_migracoes ("
            " version BIGINT PRIMARY KEY,"
            " description TEXT NOT NULL,"
            " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
            " success BOOLEAN NOT NULL,"
            " checksum BLOB NOT NULL,"
            " execution_time BIGINT NOT NULL)");
    } catch (const Erro& e) {
        throw Erro::migracao(e.detalhe());
    }

    struct Registo {
        int64_t versao;
        std::vector<uint8_t> checksum;
    };
    std::vector<Registo> registos;
    try {
        if (auto falhada = c.valor<int64_t>(
                "SELECT version FROM registo_migracoes WHERE success = false ORDER BY version LIMIT 1"))
            throw Erro::migracao("migration " + std::to_string(*falhada) +
                                 " is partially applied; fix and remove this migration");
        auto st = c.preparar("SELECT version, checksum FROM registo_migracoes ORDER BY version");
        while (st.passo())
            registos.push_back({st.inteiro(0), st.blob(1)});
    } catch (const Erro& e) {
        // The refusal thrown inside this same try also lands here; it goes on unchanged, and only
        // database errors are converted.
        if (e.tipo() == Erro::Tipo::Migracao) throw;
        throw Erro::migracao(e.detalhe());
    }

    for (const auto& r : registos) {
        bool conhecida = false;
        for (const auto& s : scripts)
            conhecida = conhecida || s.versao == r.versao;
        if (!conhecida)
            throw Erro::migracao("migration " + std::to_string(r.versao) +
                                 " was previously applied but is missing in the resolved migrations");
    }

    // The pointer returned points into `registos`, so that vector must not change once the loop
    // below starts.
    auto registado = [&](int64_t versao) {
        for (const auto& r : registos)
            if (r.versao == versao) return &r;
        return static_cast<const Registo*>(nullptr);
    };
    // Counted beforehand so that the total stays fixed: with five scripts and three recorded,
    // `antes` sees 1 of 2, then 2 of 2.
    size_t passos = 0;
    for (const auto& s : scripts)
        if (!registado(s.versao)) ++passos;
    size_t passo = 0;
    for (const auto& s : scripts) {
        if (const Registo* registo = registado(s.versao)) {
            // Comparing with both ends makes a stored checksum of another length count as
            // different, with no read past the 48 bytes.
            if (!std::equal(registo->checksum.begin(), registo->checksum.end(), s.checksum.begin(),
                            s.checksum.end()))
                throw Erro::migracao("migration " + std::to_string(s.versao) +
                                     " was previously applied but has been modified");
            continue;
        }
        // Called before the clock starts and outside the try: its time is not counted, and an
        // exception from it leaves unconverted with no transaction begun here.
        if (antes) antes(PassoMigracao{s, ++passo, passos, registos.empty()});
        auto inicio = std::chrono::steady_clock::now();
        try {
            // The script and its record commit together, so a failure before COMMIT leaves
            // neither. The -1 stands until the duration, which includes the commit, is known.
            c.executar_lote("BEGIN");
            c.executar_lote(s.sql);
            auto st = c.preparar(
                "INSERT INTO registo_migracoes (version, description, success, checksum, execution_time) "
                "VALUES (?, ?, true, ?, -1)");
            st.ligar_todos(s.versao, s.descricao);
            st.ligar_blob(3, s.checksum);
            st.executar();
            c.executar_lote("COMMIT");
        } catch (const Erro& e) {
            // The failure may already have ended the transaction, and a ROLLBACK would then fail
            // too. An error from the rollback is dropped so that the script's own error is the one
            // reported.
            if (c.em_transacao()) {
                try {
                    c.executar_lote("ROLLBACK");
                } catch (const Erro&) {
                }
            }
            throw Erro::migracao("while executing migration " + std::to_string(s.versao) + ": " +
                                 e.detalhe());
        }
        auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - inicio);
        try {
            // Runs after the commit: if it fails, the script stays recorded with -1 and the next
            // run skips it.
            c.executar("UPDATE registo_migracoes SET execution_time = ? WHERE version = ?",
                       static_cast<int64_t>(ns.count()), s.versao);
        } catch (const Erro& e) {
            throw Erro::migracao(e.detalhe());
        }
    }
}

}  // namespace vormali
