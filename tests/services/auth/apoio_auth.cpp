// Test support for the login tests.
#include "apoio_auth.hpp"

#include <atomic>
#include <ctime>

#include "core/db.hpp"
#include "services/auth/senhas.hpp"

namespace vormali::teste {

int64_t criar_conta(Pool& pool, const ContaTeste& u) {
    auto c = pool.obter();
    // The name falls back to the login when absent, and an account without a PIN gets a NULL
    // pin_hash, not the hash of an empty text.
    c->executar(
        "INSERT INTO utilizadores (nome, login, senha_hash, perfil, ativo, pin_hash, armazem_id) VALUES (?, "
        "?, ?, "
        "?, ?, ?, ?)",
        u.nome.value_or(u.login), u.login, hash_senha(u.senha), u.perfil, u.ativo,
        u.pin ? std::optional<std::string>(hash_senha(*u.pin)) : std::nullopt, u.armazem_id);
    // Asked of the connection that ran the INSERT, because the last id belongs to that connection.
    return c->ultimo_id();
}

json acessos(Pool& pool) {
    return pool.linhas("SELECT evento, login, detalhe, utilizador_id, posto_id FROM acessos ORDER BY id");
}

ContextoPedido contexto_aparelho(Estado& e, std::string id_publico, bool pela_internet, int64_t posto_id) {
    ContextoPedido ctx;
    // Station 1 supplies the other fields and only the id is replaced, so posto_id need not exist
    // as a station.
    ctx.posto = carregar_posto(e, 1);
    ctx.posto.id = posto_id;
    ctx.id_publico = std::move(id_publico);
    ctx.pela_internet = pela_internet;
    return ctx;
}

RelogioFixo::RelogioFixo(Instante inicio)
    : micros_(std::make_shared<std::atomic<int64_t>>(
          std::chrono::duration_cast<std::chrono::microseconds>(inicio.time_since_epoch()).count())) {
    // The callback copies the shared pointer instead of capturing this, so the counter stays alive
    // as long as the callback does.
    auto m = micros_;
    definir_relogio([m] { return Instante(std::chrono::microseconds(m->load())); });
}

RelogioFixo::~RelogioFixo() {
    // Passes an empty callback rather than restoring an earlier one, so two of these clocks must
    // not overlap.
    definir_relogio({});
}

void RelogioFixo::avancar(std::chrono::seconds s) {
    *micros_ += std::chrono::duration_cast<std::chrono::microseconds>(s).count();
}

Instante RelogioFixo::agora() const {
    return Instante(std::chrono::microseconds(micros_->load()));
}

Instante instante_local(int ano, unsigned mes, unsigned dia, int hora, int minuto, int segundo) {
    std::tm t{};
    t.tm_year = ano - 1900;
    t.tm_mon = static_cast<int>(mes) - 1;
    t.tm_mday = static_cast<int>(dia);
    t.tm_hour = hora;
    t.tm_min = minuto;
    t.tm_sec = segundo;
    // A negative value lets mktime decide whether daylight saving applies on that date.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

}  // namespace vormali::teste
