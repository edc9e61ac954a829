// The payroll methods ("rh."): employees and family members, lookup tables and parameters, monthly changes,
// social benefits, the monthly run with its simulation, payment and cancellation, payslips and the payroll
// map. Each body begins with its session or permission check and throws Erro. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/entrada.hpp"

namespace vormali {

// ---- input records ----------------------------------------------------------------------------------------

struct FiltroFuncionariosIn {
    std::optional<std::string> q;
    std::optional<bool> inativos;
    static constexpr std::string_view nome_registo = "FiltroIn";
    // Pairs each key with the member it belongs to. A member added to a record but not to its
    // tuple has no key, so struct and tuple must change together; the other records here follow
    // the same pattern.
    static constexpr auto campos() {
        return std::tuple{campo("q", &FiltroFuncionariosIn::q),
                          campo("inativos", &FiltroFuncionariosIn::inativos)};
    }
};

// The optional id lets an absent id be told from 0. The record name is "TabelaIn", which differs
// from the type's name, so renaming the struct leaves that string as it is.
struct TabelaRhIn {
    std::string tabela;
    std::optional<int64_t> id;
    std::string descricao;
    static constexpr std::string_view nome_registo = "TabelaIn";
    static constexpr auto campos() {
        return std::tuple{campo("tabela", &TabelaRhIn::tabela), campo("id", &TabelaRhIn::id),
                          campo("descricao", &TabelaRhIn::descricao)};
    }
};

// The amounts are whole cêntimos while taxa is a real number. Only ate may be absent, which keeps
// a bracket without that limit distinct from one whose limit is 0.
struct EscalaoIn {
    int64_t de = 0;
    std::optional<int64_t> ate;
    int64_t parcela_fixa = 0;
    double taxa = 0;
    int64_t excesso = 0;
    static constexpr std::string_view nome_registo = "EscalaoIn";
    static constexpr auto campos() {
        return std::tuple{campo("de", &EscalaoIn::de), campo("ate", &EscalaoIn::ate),
                          campo("parcela_fixa", &EscalaoIn::parcela_fixa), campo("taxa", &EscalaoIn::taxa),
                          campo("excesso", &EscalaoIn::excesso)};
    }
};

struct RubricaIn {
    std::string codigo;
    bool incide_inss = false;
    bool incide_irt = false;
    // In the catalogue this is the exempt amount that rh_mapa takes off each line of a rubric with
    // IRT incidence. With 30000 here, a line of 45000 adds 15000 to the excess; at 0 the rubric
    // adds nothing to it.
    int64_t isento_irt_ate = 0;
    static constexpr std::string_view nome_registo = "RubricaIn";
    static constexpr auto campos() {
        return std::tuple{campo("codigo", &RubricaIn::codigo), campo("incide_inss", &RubricaIn::incide_inss),
                          campo("incide_irt", &RubricaIn::incide_irt),
                          campo("isento_irt_ate", &RubricaIn::isento_irt_ate)};
    }
};

struct ConfigRhIn {
    double inss_trabalhador = 0;
    double inss_empregador = 0;
    double dias_uteis = 0;
    double horas_dia = 0;
    double acrescimo_horas_extra = 0;
    bool tabela_confirmada = false;
    // Optional, so that a request without the rate can be told from one that sets it to 0.
    std::optional<double> irt_independentes;
    // Unlike rubricas below, this list is a plain vector: an absent list and an empty one look the
    // same once they are in the record.
    std::vector<EscalaoIn> escaloes;
    std::optional<std::vector<RubricaIn>> rubricas;
    static constexpr std::string_view nome_registo = "ConfigIn";
    static constexpr auto campos() {
        return std::tuple{campo("inss_trabalhador", &ConfigRhIn::inss_trabalhador),
                          campo("inss_empregador", &ConfigRhIn::inss_empregador),
                          campo("dias_uteis", &ConfigRhIn::dias_uteis),
                          campo("horas_dia", &ConfigRhIn::horas_dia),
                          campo("acrescimo_horas_extra", &ConfigRhIn::acrescimo_horas_extra),
                          campo("tabela_confirmada", &ConfigRhIn::tabela_confirmada),
                          campo("irt_independentes", &ConfigRhIn::irt_independentes),
                          campo("escaloes", &ConfigRhIn::escaloes),
                          campo("rubricas", &ConfigRhIn::rubricas)};
    }
};

// A change belongs to one employee and one month. rh_processar marks the whole month's changes as
// processed and rh_anular opens them again, in both cases by ano and mes alone.
struct AlteracaoIn {
    int64_t funcionario_id = 0;
    int64_t ano = 0;
    int64_t mes = 0;
    std::string rubrica;
    std::optional<double> quantidade;
    std::optional<int64_t> valor;
    std::optional<std::string> descricao;
    static constexpr std::string_view nome_registo = "AlteracaoIn";
    static constexpr auto campos() {
        return std::tuple{campo("funcionario_id", &AlteracaoIn::funcionario_id),
                          campo("ano", &AlteracaoIn::ano),
                          campo("mes", &AlteracaoIn::mes),
                          campo("rubrica", &AlteracaoIn::rubrica),
                          campo("quantidade", &AlteracaoIn::quantidade),
                          campo("valor", &AlteracaoIn::valor),
                          campo("descricao", &AlteracaoIn::descricao)};
    }
};

// rh_prestacoes compares the year as text with the first four characters of the dates, so it needs
// a four-digit year. With 2026, a benefit from 2025-12-20 to 2026-01-10 is listed, and it is
// listed for 2025 as well.
struct AnoIn {
    int64_t ano = 0;
    static constexpr std::string_view nome_registo = "AnoIn";
    static constexpr auto campos() { return std::tuple{campo("ano", &AnoIn::ano)}; }
};

// An update writes the whole record: an optional field left out is stored with its default and
// does not keep the old value, so the caller must send back all the values it wants kept.
struct PrestacaoIn {
    // Present, it selects the row to update, and an unknown id is refused as not found. Absent, a
    // new row is inserted with today's date and the user of the session.
    std::optional<int64_t> id;
    int64_t funcionario_id = 0;
    std::string tipo;
    std::string data_inicio;
    // The last day of the period. It may equal data_inicio, which makes a benefit of one day, but
    // may not come before it; both must be valid ISO dates, because they are compared as text.
    std::string data_fim;
    // Stored as 0 when absent.
    std::optional<int64_t> liquido_mensal;
    // Stored as 1 when absent.
    std::optional<int64_t> meses;
    // Absent means true: a benefit suspends pay unless the caller sends false.
    std::optional<bool> suspensao;
    std::optional<std::string> observacoes;
    static constexpr std::string_view nome_registo = "PrestacaoIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &PrestacaoIn::id),
                          campo("funcionario_id", &PrestacaoIn::funcionario_id),
                          campo("tipo", &PrestacaoIn::tipo),
                          campo("data_inicio", &PrestacaoIn::data_inicio),
                          campo("data_fim", &PrestacaoIn::data_fim),
                          campo("liquido_mensal", &PrestacaoIn::liquido_mensal),
                          campo("meses", &PrestacaoIn::meses),
                          campo("suspensao", &PrestacaoIn::suspensao),
                          campo("observacoes", &PrestacaoIn::observacoes)};
    }
};

// Shared by rh_pagar and rh_honorario_pagar. For rh_pagar, id is the payroll run and conta_id goes
// on unchanged to the treasury movement.
struct PagarIn {
    int64_t id = 0;
    int64_t conta_id = 0;
    static constexpr std::string_view nome_registo = "PagarIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &PagarIn::id), campo("conta_id", &PagarIn::conta_id)};
    }
};

struct AdiantamentoIn {
    int64_t funcionario_id = 0;
    int64_t valor = 0;
    int64_t parcelas = 0;
    int64_t ano = 0;
    int64_t mes = 0;
    std::optional<std::string> descricao;
    // Optional here, while PagarIn always carries an account.
    std::optional<int64_t> conta_id;
    static constexpr std::string_view nome_registo = "AdiantamentoIn";
    static constexpr auto campos() {
        return std::tuple{campo("funcionario_id", &AdiantamentoIn::funcionario_id),
                          campo("valor", &AdiantamentoIn::valor),
                          campo("parcelas", &AdiantamentoIn::parcelas),
                          campo("ano", &AdiantamentoIn::ano),
                          campo("mes", &AdiantamentoIn::mes),
                          campo("descricao", &AdiantamentoIn::descricao),
                          campo("conta_id", &AdiantamentoIn::conta_id)};
    }
};

struct FeriasIn {
    std::optional<int64_t> id;
    int64_t funcionario_id = 0;
    std::string data_inicio;
    std::string data_fim;
    // Sent on its own beside the two dates, so the record can hold a number of days that differs
    // from the calendar span between them.
    int64_t dias = 0;
    std::optional<std::string> estado;
    std::optional<std::string> observacoes;
    static constexpr std::string_view nome_registo = "FeriasIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &FeriasIn::id),
                          campo("funcionario_id", &FeriasIn::funcionario_id),
                          campo("data_inicio", &FeriasIn::data_inicio),
                          campo("data_fim", &FeriasIn::data_fim),
                          campo("dias", &FeriasIn::dias),
                          campo("estado", &FeriasIn::estado),
                          campo("observacoes", &FeriasIn::observacoes)};
    }
};

struct HonorarioIn {
    int64_t funcionario_id = 0;
    int64_t ano = 0;
    int64_t mes = 0;
    // A real number, so fractions such as 1.5 can be given, while valor_base is a whole amount and
    // may be absent.
    double quantidade = 0;
    std::optional<int64_t> valor_base;
    std::optional<std::string> descricao;
    static constexpr std::string_view nome_registo = "HonorarioIn";
    static constexpr auto campos() {
        return std::tuple{campo("funcionario_id", &HonorarioIn::funcionario_id),
                          campo("ano", &HonorarioIn::ano),
                          campo("mes", &HonorarioIn::mes),
                          campo("quantidade", &HonorarioIn::quantidade),
                          campo("valor_base", &HonorarioIn::valor_base),
                          campo("descricao", &HonorarioIn::descricao)};
    }
};

// ---- employees and family members (permission "rh.funcionarios"; "rh.vendedores" needs a session) --------

json rh_funcionarios(Estado& e, const FiltroFuncionariosIn& in);
json rh_funcionario(Estado& e, const IdIn& in);
// The params object is the employee: only the keys present are written (from a fixed list of columns).
json rh_funcionario_guardar(Estado& e, const json& params);
json rh_agregados(Estado& e);
json rh_vendedores(Estado& e);

// ---- lookup tables and parameters ------------------------------------------------------------------------

json rh_tabelas(Estado& e);                               // a session
json rh_tabela_guardar(Estado& e, const TabelaRhIn& in);  // "rh.funcionarios"
json rh_config_guardar(Estado& e, const ConfigRhIn& in);  // "rh.configuracao"

// ---- monthly changes (permission "rh.processamento") -----------------------------------------------------

json rh_alteracoes(Estado& e, const MesIn& in);
json rh_alteracao_guardar(Estado& e, const AlteracaoIn& in);
json rh_alteracao_eliminar(Estado& e, const IdIn& in);

// ---- social benefits (permission "rh.funcionarios") ------------------------------------------------------

json rh_prestacoes(Estado& e, const AnoIn& in);
// Inserts or updates depending on in.id, and answers with the row's id in both cases. The employee
// must exist, also on an update, since funcionario_id is rewritten too.
json rh_prestacao_guardar(Estado& e, const PrestacaoIn& in);
// Answers null whether or not a row had that id, so deleting twice is no error.
json rh_prestacao_eliminar(Estado& e, const IdIn& in);

// ---- payroll runs, payment, cancellation, payslips (permission "rh.processamento") -----------------------

json rh_processar(Estado& e, const MesIn& in);
// Runs the same calculation as rh_processar but stores nothing and closes nothing. It does not
// refuse a month that already has a run, and it gives an empty array where rh_processar throws
// because there is nobody to pay.
json rh_simular(Estado& e, const MesIn& in);
// Lists cancelled runs too, so a month can appear more than once.
json rh_processamentos(Estado& e);
// Pays a run once, and only while its state is "PROCESSADO". The payment is for the total stored
// with the run; nothing is calculated again.
json rh_pagar(Estado& e, const PagarIn& in);
// Needs a reason and a run that is not yet paid. Afterwards the month can be processed again,
// because only a run in state "PROCESSADO" closes it.
json rh_anular(Estado& e, const AnularIn& in);
// The id is that of the run, not of one payslip; the answer holds all payslips of the run.
json rh_recibos(Estado& e, const IdIn& in);
// Takes the id of a run as well and builds its rows from the answer of rh_recibos, so a change to
// the shape of that answer also reaches the map.
json rh_mapa(Estado& e, const IdIn& in);

// ---- advances, holidays, self-employed fees ---------------------------------------------------------------

json rh_adiantamento(Estado& e, const AdiantamentoIn& in);  // "rh.processamento"
json rh_ferias(Estado& e, const AnoIn& in);                 // "rh.funcionarios"
json rh_ferias_guardar(Estado& e, const FeriasIn& in);      // "rh.funcionarios"
json rh_honorarios(Estado& e, const MesIn& in);             // "rh.processamento" (and the three below)
json rh_honorario_processar(Estado& e, const HonorarioIn& in);
json rh_honorario_anular(Estado& e, const AnularIn& in);
json rh_honorario_pagar(Estado& e, const PagarIn& in);

}  // namespace vormali
