// The one error of every operation. An `Erro` carries its kind and the text the user reads (and, for a
// database error, SQLite's extended result code); it is thrown as an exception and caught where a chain of
// work ends (the method layer, a start-up step, a background task), which shows `erro_texto`. Thread-safe:
// plain value type.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace vormali {

class Erro : public std::exception {
  public:
    // Kinds in their fixed order; code that classifies errors (the integration API) follows it.
    enum class Tipo { Msg, NaoAutenticado, SemPermissao, NaoEncontrado, Db, Migracao, Json };

    Erro(Tipo tipo, std::string detalhe);

    static Erro msg(std::string texto) { return Erro(Tipo::Msg, std::move(texto)); }
    static Erro nao_autenticado() { return Erro(Tipo::NaoAutenticado, {}); }
    static Erro sem_permissao() { return Erro(Tipo::SemPermissao, {}); }
    static Erro nao_encontrado() { return Erro(Tipo::NaoEncontrado, {}); }
    // `codigo_sqlite`: SQLite's extended result code, 0 when the failure did not come from SQLite itself. The
    // common failures a user can act on (damaged file, not a database, read-only, disk full, a file that
    // cannot be opened, a read or write of the disk that failed, busy or locked) get a Portuguese display
    // text; SQLite's own English text stays in `detalhe` and the debug form.
    static Erro db(std::string detalhe, int codigo_sqlite = 0);
    static Erro migracao(std::string detalhe) { return Erro(Tipo::Migracao, std::move(detalhe)); }
    static Erro json(std::string detalhe) { return Erro(Tipo::Json, std::move(detalhe)); }

    Tipo tipo() const { return tipo_; }
    // The carried text of Msg, or the wrapped layer's own description for Db, Migracao and Json.
    const std::string& detalhe() const { return detalhe_; }
    // The display text, the only form the user sees.
    const std::string& texto() const { return texto_; }
    // SQLite's extended result code of a Db error (SQLITE_CONSTRAINT_UNIQUE...), 0 for every other error.
    // Code that reacts to a kind of database failure tests this code, never the text.
    int codigo_sqlite() const { return codigo_sqlite_; }
    const char* what() const noexcept override { return texto_.c_str(); }

  private:
    Tipo tipo_;
    std::string detalhe_;
    std::string texto_;
    int codigo_sqlite_ = 0;
};

// An Erro of kind Msg holding a copy of the text.
Erro erro_msg(std::string_view texto);
// The display text of an error.
std::string erro_texto(const Erro& e);
// The diagnostic form: kind name, with the payload in parentheses (Msg quoted).
std::string erro_debug(const Erro& e);

// Turns any exception caught at the end of a chain of work into an Erro: an Erro passes unchanged, a JSON
// error becomes Json, anything else a Msg with a clear text.
Erro erro_de_excecao(std::exception_ptr ex);

}  // namespace vormali
