// The e-invoicing methods. "fe.guardar" stores the settings (every check before its one write transaction,
// the secrets enciphered, `fe.desde` fixed at the first activation, its FE_CONFIG audit row) and "fe.estado"
// shows them with the state of the queue and the series the tax authority gave; no secret is ever returned.
// "fe.listarSeries" and "fe.solicitarSerie" ask the service for its series (series_agt.cpp); "fe.corrigir",
// "fe.reenviar", "fe.envios" and "fe.processar" work on the queue (envios.cpp). None writes an audit row.
//
// Thread-safe: each body runs on pooled connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

// Input of "fe.guardar".
struct FeGuardarIn {
    bool ativo = false;
    std::string ambiente;
    std::string utilizador;
    std::optional<std::string> senha;
    std::string numero_validacao;
    std::optional<std::string> produto;
    std::string estabelecimento;
    std::optional<std::string> chave_software;
    std::optional<std::string> chave_contribuinte;

    static constexpr std::string_view nome_registo = "GuardarIn";
    static constexpr auto campos() {
        return std::tuple{campo("ativo", &FeGuardarIn::ativo),
                          campo("ambiente", &FeGuardarIn::ambiente),
                          campo_padrao("utilizador", &FeGuardarIn::utilizador),
                          campo("senha", &FeGuardarIn::senha),
                          campo_padrao("numero_validacao", &FeGuardarIn::numero_validacao),
                          campo("produto", &FeGuardarIn::produto),
                          campo("estabelecimento", &FeGuardarIn::estabelecimento),
                          campo("chave_software", &FeGuardarIn::chave_software),
                          campo("chave_contribuinte", &FeGuardarIn::chave_contribuinte)};
    }
};

// Stores the settings; null. Permission "sistema.fe". Throws Erro Msg with the first failed check (nothing
// written), or Erro Db (rolled back).
json fe_guardar(Estado& e, const FeGuardarIn& in);

// The settings as booleans for the secrets, the program version, the standard endpoint of the environment,
// the count of submissions per state and the series registered with the tax authority. Permission
// "sistema.fe".
json fe_estado(Estado& e);

// Input of "fe.solicitarSerie".
struct FeSerieIn {
    std::string tipo;
    int64_t ano = 0;
    std::optional<bool> contingencia;  // absent = false

    static constexpr std::string_view nome_registo = "SerieIn";
    static constexpr auto campos() {
        return std::tuple{campo("tipo", &FeSerieIn::tipo), campo("ano", &FeSerieIn::ano),
                          campo("contingencia", &FeSerieIn::contingencia)};
    }
};

// Input of "fe.reenviar".
struct FeIdIn {
    int64_t documento_id = 0;

    static constexpr std::string_view nome_registo = "IdIn";
    static constexpr auto campos() { return std::tuple{campo("documento_id", &FeIdIn::documento_id)}; }
};

// Input of "fe.corrigir".
struct CorrigirIn {
    int64_t rejeitado_id = 0;
    std::string numero_novo;

    static constexpr std::string_view nome_registo = "CorrigirIn";
    static constexpr auto campos() {
        return std::tuple{campo("rejeitado_id", &CorrigirIn::rejeitado_id),
                          campo("numero_novo", &CorrigirIn::numero_novo)};
    }
};

// Input of "fe.envios".
struct EnviosIn {
    std::optional<std::string> estado;  // absent or empty: every state

    static constexpr std::string_view nome_registo = "EnviosIn";
    static constexpr auto campos() { return std::tuple{campo("estado", &EnviosIn::estado)}; }
};

// The series the service has given the taxpayer, as it sends them (an empty array when the reply has none).
// Permission "sistema.fe". Throws the settings' or keys' Erro, `chamar_agt`'s, or Erro Msg "A AGT respondeu
// HTTP <status>[: <problems>]".
json fe_listar_series(Estado& e);

// Asks the service for a series of a communicated type and makes it the default of that type on every
// station (`fe_agt` 1; a series of that code already there is reactivated and made the default, its other
// columns kept); {"resultado": the reply's `seriesFEResult` or null, "serie": the code}. Permission
// "sistema.fe". Throws Erro Msg "Esse tipo de documento não é comunicado à AGT." before any call, the
// settings', keys' or `chamar_agt`'s Erro, "A AGT não criou a série (HTTP <status>)[: <problems>]", or Erro
// Db (nothing stored).
json fe_solicitar_serie(Estado& e, const FeSerieIn& in);

// Names the document numbered `numero_novo` (trimmed) as the correction of the rejected document
// `rejeitado_id`: its queue row gets `corrige` and goes back to "PENDENTE" when it was pending or rejected;
// a new row takes the stored `fe.ambiente`. Null. Permission "sistema.fe". Throws Erro NaoEncontrado (the
// rejected document was never queued) or Erro Msg.
json fe_corrigir(Estado& e, const CorrigirIn& in);

// Puts a pending or sent document back in the queue without its request number; null. Permission
// "sistema.fe". Throws Erro Msg when the document has no such row.
json fe_reenviar(Estado& e, const FeIdIn& in);

// The queue rows (of one state when `estado` is given), each with its document's number, date, customer
// name, total and state (`estado_doc`), newest document first, at most 500. Permission "relatorios.ver".
json fe_envios(Estado& e, const EnviosIn& in);

// One run of the queue now (`processar_fe`), waiting for a run under way, once the call's transaction is over
// (apos_confirmar); its reply is the run's. Permission "sistema.fe".
json fe_processar(Estado& e);

}  // namespace vormali
