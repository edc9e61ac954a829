// Test support for the login tests: users made with real hashes, the access log as rows, a request context
// of a remote device, and a clock that tests move by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/relogio.hpp"

namespace vormali::teste {

struct ContaTeste {
    std::string login;
    std::string senha;
    std::string perfil = "CAIXA";
    std::optional<std::string> pin;
    int ativo = 1;
    std::optional<int64_t> armazem_id;
    std::optional<std::string> nome;  // the login when absent
};

// Inserts the user with hash_senha of the password (and PIN); returns the id.
int64_t criar_conta(Pool& pool, const ContaTeste& u);

// The access log as [evento, login, detalhe, utilizador_id] objects, oldest first.
json acessos(Pool& pool);

// A request context of a remote device (station server) on station `posto_id`.
ContextoPedido contexto_aparelho(Estado& e, std::string id_publico, bool pela_internet = false,
                                 int64_t posto_id = 1);

// Replaces the program's clock with a fixed local instant (moved with avancar) until it goes out of scope.
class RelogioFixo {
  public:
    explicit RelogioFixo(Instante inicio);
    ~RelogioFixo();
    void avancar(std::chrono::seconds s);
    Instante agora() const;

  private:
    std::shared_ptr<std::atomic<int64_t>> micros_;
};

// 2026-03-10 10:00:00 local time.
Instante instante_local(int ano, unsigned mes, unsigned dia, int hora, int minuto, int segundo);

}  // namespace vormali::teste
