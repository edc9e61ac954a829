// The device session registry: the sessions of the browsers and stations that reach this station when it
// works as the server. The station server identifies each device by the session token it sends with every
// call and keeps, in memory only, one entry per token: the device's own session slot (where login, logout,
// lock and resume keep the session of that device's calls) and what users are shown about it (who, from which
// device, from where, since when, last activity). Entries idle for 12 hours are pruned; everything is gone
// after a restart. The token never leaves the registry: a device session is known outside by its public id,
// the first 12 hexadecimal digits of the token's SHA-256 digest. The station's own window is not registered;
// it is the session held in `Estado`, known as "local".
//
// Thread-safety: `RegistoSessoes` is thread-safe; every operation on the map holds the registry lock for its
// whole duration. Lock order: the registry lock before a device's session-slot lock; the state's session lock
// before the lock of the recorded session start. No lock is held across database work.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// An entry is removed once its latest call is this old.
inline constexpr int64_t kSessaoAparelhoInactivaSegundos = 43200;

// One registered device.
struct SessaoAparelho {
    std::optional<int64_t> utilizador_visto;  // user id noted after the latest call; only to notice a change
    std::string posto;                        // station description named by the device's calls
    std::string aparelho;                     // device label (rotulo_aparelho)
    std::string local;                        // "Rede da loja", the tunnel's location, or "Internet"
    std::string endereco;                     // network address of the latest call
    std::string ultimo;                       // "%Y-%m-%dT%H:%M:%S" of the latest call
    std::optional<std::string> utilizador;    // name of the session's user after the latest call
    std::optional<std::string> entrada;       // when the current user's session began on this device
    std::shared_ptr<CelulaSessao> sessao = std::make_shared<CelulaSessao>();
    int64_t posto_id = 0;
    uint64_t pedidos = 0;
    bool pela_internet = false;
};

// The listing record of one signed-in device session.
struct ResumoSessao {
    std::string id;  // public id
    int64_t utilizador_id = 0;
    std::string utilizador;
    std::string aparelho;
    std::string posto;
    std::string local;
    std::string endereco;
    std::optional<std::string> entrada;
    std::string ultimo;
    bool pela_internet = false;
};

// The JSON object of a record: its ten fields under their own names.
json resumo_sessao_json(const ResumoSessao& r);

// What the station server knows about one remote call when it registers it.
struct ChamadaAparelho {
    std::string endereco;
    std::optional<std::string> posto;  // the station description the call names, if any
    int64_t posto_id = 0;
    std::string local;
    bool pela_internet = false;
    std::string user_agent;  // empty when the call has none; only its first 300 characters are used
};

// What a registered call runs with: the device's session slot and its public id.
struct EntradaRegistada {
    std::shared_ptr<CelulaSessao> sessao;
    std::string id_publico;
};

// Per-entry figures for the station server's network state.
struct EstadoAparelho {
    int64_t posto_id = 0;
    std::string posto;
    std::optional<std::string> utilizador;
    std::string endereco;
    std::string ultimo;
    uint64_t pedidos = 0;
};

class RegistoSessoes {
  public:
    // Before a remote call runs: prunes, finds or creates the token's entry, refreshes it and counts the
    // call.
    EntradaRegistada registar_chamada(const std::string& token, const ChamadaAparelho& chamada);
    // After the call: notes the slot's user; `entrada` becomes now when the user changed (none when the slot
    // emptied). Unknown tokens are ignored.
    void notar_utilizador(const std::string& token);

    // Prunes, then one record per entry whose slot holds a session, in the map's order.
    std::vector<ResumoSessao> sessoes_registadas();
    // Empties the slot of the first entry with that public id; true when it held a session. No pruning.
    bool terminar_sessao_registada(std::string_view id_publico);
    // Every entry, for the station server's network state (no pruning).
    std::vector<EstadoAparelho> aparelhos();

    size_t tamanho();

  private:
    void limpar_sessoes_inactivas();  // REQUIRES: m_ held

    std::mutex m_;
    std::map<std::string, SessaoAparelho> entradas_;  // GUARDED_BY(m_)
};

// The registry of the running program, kept in its Estado and created empty on first use.
RegistoSessoes& registo_sessoes(Estado& e);

// The public id of a token: the first 6 bytes of SHA-256 of its UTF-8 bytes, as 12 lower-case hex digits.
std::string id_publico_sessao(std::string_view token);

// The device label from a call's User-Agent and the entry's station description.
std::string rotulo_aparelho(std::string_view user_agent, std::string_view posto);

// The public id of the running call's registered device session; "local" for the station's own window and
// for a call whose context carries none.
std::string id_sessao_chamador();

// Ends every open session of a user but the one with the public id to spare (none: spare nothing): the
// registered device sessions and, unless "local" is spared, the station's own window's session. Gives how
// many it ended.
int64_t terminar_sessoes_do_utilizador(Estado& e, int64_t utilizador_id,
                                       const std::optional<std::string>& poupar);

// The same for a change of the running call (a new password, an account changed): the sessions end once the
// change is committed (apos_confirmar), none when it fails. Gives how many are open now, for the call's
// record.
int64_t terminar_sessoes_apos_confirmar(Estado& e, int64_t utilizador_id,
                                        const std::optional<std::string>& poupar);

}  // namespace vormali
