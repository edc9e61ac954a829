// The hold-back of PIN guessing over the whole installation: PIN logins and supervisor PINs of every station
// and device count together, so that naming another station, restarting the program or switching devices
// gives no fresh guesses. After kFalhasInstalacao failures within kJanelaInstalacao, every PIN attempt is
// refused until the oldest of them leaves the window.
//
// The counts live in the Estado and begin, at the first PIN attempt of a run, with the failures the access
// log holds for the last window, so a restart forgets nothing. Each hold-back that begins writes a
// "RETENCAO_PIN" row to the access log. Thread-safe: one lock, never held across database work.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/estado.hpp"
#include "core/relogio.hpp"

namespace vormali {

inline constexpr int kFalhasInstalacao = 10;
inline constexpr auto kJanelaInstalacao = std::chrono::minutes(15);

// The access log's detail of a failed PIN login and of a failed supervisor PIN.
inline constexpr const char* kDetalheFalhaPin = "PIN errado";
inline constexpr const char* kDetalheFalhaAutorizacao = "PIN de autorização errado";
inline constexpr const char* kEventoRetencao = "RETENCAO_PIN";

// Refuses with Erro Msg "Demasiadas tentativas com PIN nesta instalação. Aguarde 15 minutos." when the
// installation is held back; else counts this attempt as a failure now and returns its mark, to be given back
// to `pin_instalacao_desfazer` when the attempt turns out not to be a failure.
Instante pin_instalacao_reservar(Estado& e);
void pin_instalacao_desfazer(Estado& e, Instante marca);
// Called after the failure row of an attempt counted by `pin_instalacao_reservar` is written: when this
// failure begins a hold-back, writes its "RETENCAO_PIN" row (for the user, login and station of the call).
void pin_instalacao_falhou(Estado& e, std::optional<int64_t> utilizador_id, std::string_view login);

// The failures of the access log ("FALHA" rows) with a detail, of a station, user or device when given, after
// the given row id and within the last `segundos` seconds (by the database's clock), with whether the latest
// of them lies within `recente` seconds. Used to begin a run's counts.
struct FalhasRegistadas {
    int64_t n = 0;
    bool recente = false;
};
struct FiltroFalhas {
    std::optional<int64_t> posto;
    std::optional<int64_t> utilizador;
    std::optional<std::string> aparelho;
    int64_t desde_id = 0;
};
FalhasRegistadas falhas_registadas(Estado& e, std::string_view detalhe, const FiltroFalhas& filtro,
                                   int segundos, int recente);

}  // namespace vormali
