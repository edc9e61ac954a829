// Support for the schema tests: a database built by the embedded migration scripts (all of them, or the first
// N only, to reproduce an older database), and the error text of a statement that must fail.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "apoio/apoio.hpp"
#include "core/db.hpp"

namespace vormali::teste {

// A "sardup.db" in a fresh folder. Not thread-safe; one per test.
class BaseMigrada {
  public:
    // Applies every embedded script.
    BaseMigrada();
    // Applies scripts 1..ate only (an older installation).
    explicit BaseMigrada(size_t ate);

    // Opens the file again with every embedded script, applying those not yet applied.
    void migrar_resto();

    Pool& pool() { return *pool_; }
    Emprestimo conexao() { return pool_->obter(); }
    const std::filesystem::path& ficheiro() const { return ficheiro_; }

  private:
    PastaTemporaria pasta_;
    std::filesystem::path ficheiro_;
    std::shared_ptr<Pool> pool_;
};

// Runs the batch; "" when it succeeds, else the database's error text.
std::string erro_de(Conexao& c, std::string_view sql);

}  // namespace vormali::teste
