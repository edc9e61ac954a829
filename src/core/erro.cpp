// Display and diagnostic forms of the error type.
#include "core/erro.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/erro_sistema.hpp"

namespace vormali {

namespace {

// Two texts are kept for each error: the detail as given, and a display text built from it once,
// when the error is constructed. Erro::db may then replace the display text with advice chosen by
// SQLite's result code, leaving the detail for erro_debug. erro_de_excecao is the way in for
// foreign exceptions, which it sorts by type into the Json and Msg kinds.
std::string texto_de(Erro::Tipo tipo, const std::string& detalhe) {
    switch (tipo) {
        case Erro::Tipo::Msg:
            return detalhe;
        case Erro::Tipo::NaoAutenticado:
            return "Sessão inválida. Inicie sessão novamente.";
        case Erro::Tipo::SemPermissao:
            return "Sem permissão para esta operação.";
        case Erro::Tipo::NaoEncontrado:
            return "Registo não encontrado.";
        case Erro::Tipo::Db:
            return "Erro de base de dados: " + detalhe;
        case Erro::Tipo::Migracao:
            return "Erro de migração: " + detalhe;
        case Erro::Tipo::Json:
            return "Parâmetros inválidos: " + detalhe;
    }
    return detalhe;
}

// What the user reads for the SQLite failures he can act on, by their primary result code.
const char* texto_sqlite(int codigo) {
    // Extended codes carry the primary code in their low byte, so the mask lets one case serve a
    // whole family: SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, SQLITE_IOERR.
    switch (codigo & 0xff) {
        case SQLITE_CORRUPT:
            return "a base de dados está danificada. Restaure uma cópia de segurança.";
        case SQLITE_NOTADB:
            return "o ficheiro não é uma base de dados válida (danificado ou de outro programa). Restaure "
                   "uma "
                   "cópia de segurança.";
        case SQLITE_READONLY:
            return "a base de dados só pode ser lida. Verifique as permissões do ficheiro e da pasta de "
                   "dados.";
        case SQLITE_FULL:
            return "o disco está cheio. Liberte espaço e tente de novo.";
        case SQLITE_CANTOPEN:
            return "não foi possível abrir ou criar o ficheiro. Verifique a pasta e as suas permissões.";
        case SQLITE_IOERR:
            return "erro de leitura ou escrita no disco. Verifique o disco e tente de novo.";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "a base de dados está ocupada por outra operação. Tente de novo.";
        // Null tells Erro::db to keep the text made from the detail. Code 0, a failure not from
        // SQLite, ends here too.
        default:
            return nullptr;
    }
}

}  // namespace

// The display text is built from the members, not the parameters, since `detalhe` has been moved
// from by then. This relies on texto_ being declared after tipo_ and detalhe_ in the class,
// because members are initialised in declaration order.
Erro::Erro(Tipo tipo, std::string detalhe)
    : tipo_(tipo), detalhe_(std::move(detalhe)), texto_(texto_de(tipo_, detalhe_)) {}

Erro Erro::db(std::string detalhe, int codigo_sqlite) {
    Erro e(Tipo::Db, std::move(detalhe));
    e.codigo_sqlite_ = codigo_sqlite;
    // Only the display text changes. The prefix repeats the one in texto_de, so the two must be
    // changed together.
    if (const char* t = texto_sqlite(codigo_sqlite)) e.texto_ = std::string("Erro de base de dados: ") + t;
    return e;
}

Erro erro_msg(std::string_view texto) {
    return Erro::msg(std::string(texto));
}

std::string erro_texto(const Erro& e) {
    return e.texto();
}

// Built from the detail, so a Db error shows the original description even when the user reads the
// Portuguese advice. Msg is dumped as a JSON string, which keeps a line break visible as \n.
std::string erro_debug(const Erro& e) {
    switch (e.tipo()) {
        case Erro::Tipo::Msg:
            return "Msg(" + nlohmann::json(e.detalhe()).dump() + ")";
        case Erro::Tipo::NaoAutenticado:
            return "NaoAutenticado";
        case Erro::Tipo::SemPermissao:
            return "SemPermissao";
        case Erro::Tipo::NaoEncontrado:
            return "NaoEncontrado";
        case Erro::Tipo::Db:
            return "Db(" + e.detalhe() + ")";
        case Erro::Tipo::Migracao:
            return "Migracao(" + e.detalhe() + ")";
        case Erro::Tipo::Json:
            return "Json(" + e.detalhe() + ")";
    }
    return {};
}

// `ex` must hold an exception, as rethrowing a null pointer is undefined. The handlers go from
// specific to general: Erro and the library types all derive from std::exception, so that handler
// placed earlier would take them and lose the kind, the SQLite code or the path.
Erro erro_de_excecao(std::exception_ptr ex) {
    try {
        std::rethrow_exception(ex);
    } catch (const Erro& e) {
        return e;
    } catch (const nlohmann::json::exception& e) {
        return Erro::json(e.what());
    } catch (const std::bad_alloc&) {
        return Erro::msg("Memória insuficiente para concluir a operação.");
    } catch (const std::filesystem::filesystem_error& e) {
        // A file-system failure no caller worded: the system's reason in Portuguese, and the path.
        return Erro::msg("Erro interno: " + texto_erro_sistema(e.code()) +
                         (e.path1().empty() ? std::string() : " (" + e.path1().string() + ")"));
    } catch (const std::exception& e) {
        return Erro::msg(std::string("Erro interno: ") + e.what());
    } catch (...) {
        // Reached by thrown values outside std::exception, such as an int, which carry no text to
        // show.
        return Erro::msg("Erro interno inesperado.");
    }
}

}  // namespace vormali
