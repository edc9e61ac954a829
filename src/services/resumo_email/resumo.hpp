// The daily summary e-mail: its settings (the `config` row "inteligencia.resumo_email" as JSON), the three
// methods of the insights panel that read, save and send it, the send shared by the button and the schedule,
// and the work of one tick of the summary task (core/tarefas runs it every 300 s, skips it on a client
// station and pauses an hour after a failure).
//
// The scheduled send goes out once a day, at the first tick from the chosen hour, and records the day in
// `enviado`; a day whose summary could not go out before midnight is not sent later. The send-now button
// never touches `enviado`.
//
// Thread-safe: nothing is cached; every call and every tick reads the settings anew. A tick records its send
// by changing `enviado` alone, so a save made while the summary is going out is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

inline constexpr const char* kChaveResumoEmail = "inteligencia.resumo_email";

struct ResumoCfg {
    bool ativo = false;
    std::string para;                    // as saved: the addresses joined with ", "
    uint32_t hora = 8;                   // local hour from which the day's summary may go out
    std::optional<std::string> enviado;  // local date of the last scheduled send
};

// The settings of a stored value: a JSON object whose present members have the right types; anything else,
// or nothing, reads as the defaults. Pure.
ResumoCfg resumo_cfg_de(const std::optional<std::string>& valor);
// Compact JSON, members in the order ativo, para, hora, enviado.
std::string resumo_cfg_json(const ResumoCfg& c);
// Throws Erro Db.
ResumoCfg resumo_cfg_ler(Estado& e);
void resumo_cfg_guardar(Estado& e, const ResumoCfg& c);

struct GuardarResumoIn {
    bool ativo = false;
    std::string para;
    std::optional<uint32_t> hora;  // absent or null: keep the stored hour
    static constexpr std::string_view nome_registo = "GuardarIn";
    static constexpr auto campos() {
        return std::tuple{campo("ativo", &GuardarResumoIn::ativo),
                          campo_padrao("para", &GuardarResumoIn::para),
                          campo("hora", &GuardarResumoIn::hora)};
    }
};

// "inteligencia.resumoConfig" ("relatorios.ver"): {ativo, para, hora, enviado, email_configurado}.
json resumo_config(Estado& e);
// "inteligencia.resumoGuardar" ("sistema.configuracoes"): checks the addresses (and, when on, that there is
// one and that mail can be sent), stores the settings with `hora` at most 23, replies as resumo_config.
// Throws Erro NaoAutenticado, SemPermissao, Msg, Db.
json resumo_guardar(Estado& e, const GuardarResumoIn& in);
// "inteligencia.resumoEnviar" ("sistema.configuracoes"): sends the summary now to the stored addresses;
// {"ok": true, "mensagem": "Resumo enviado para ..."}. Throws Erro as the e-mail send, Msg, Db.
json resumo_enviar(Estado& e);

// Sends the summary of yesterday to `para` (never to the mail settings' copy addresses); the server's reply.
// Throws Erro as email_preparar, construir_resumo_diario and email_enviar.
std::string enviar_resumo_diario(Estado& e, const std::vector<std::string>& para);

// One tick of the summary task: sends when it is on, the clock's hour has reached `hora` and today's
// summary has not gone out, then sets `enviado` to today. Throws Erro on any failure (the task prints it).
void verificar_resumo_email(Estado& e);

}  // namespace vormali
