// The school: school years (`anos_lectivos`) with the months in which tuition is due, classes (`turmas`) with
// their monthly tuition, enrolments (`matriculas`) that place a pupil (a customer) in a class and give the
// pupil a monthly tuition retainer (services/avencas), and the tuition grid and debtors read from the billed
// periods and their invoices. The "escola." methods arrive through the method table's prefix route; all need
// the permission "escola" (they do not look at the management mode).
//
// Each changing method is one write transaction with its 'ESCOLA' audit row; the reading methods and
// "escola.turmaApagar" run on pooled connections.
//
// Thread-safe: as above; the database's write lock orders concurrent saves.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;
class Conexao;

// Input of "escola.anoGuardar".
struct AnoLectivoIn {
    std::optional<int64_t> id;
    std::string designacao;
    std::string inicio;
    std::string fim;
    ComPadrao<bool, false> corrente;
    static constexpr std::string_view nome_registo = "AnoIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &AnoLectivoIn::id), campo("designacao", &AnoLectivoIn::designacao),
                          campo("inicio", &AnoLectivoIn::inicio), campo("fim", &AnoLectivoIn::fim),
                          campo("corrente", &AnoLectivoIn::corrente)};
    }
};

// Input of "escola.turmas", "escola.propinas" and "escola.devedores".
struct AnoFiltro {
    std::optional<int64_t> ano_lectivo_id;
    std::optional<int64_t> turma_id;
    static constexpr std::string_view nome_registo = "AnoFiltro";
    static constexpr auto campos() {
        return std::tuple{campo("ano_lectivo_id", &AnoFiltro::ano_lectivo_id),
                          campo("turma_id", &AnoFiltro::turma_id)};
    }
};

// Input of "escola.turmaGuardar".
struct TurmaIn {
    std::optional<int64_t> id;
    int64_t ano_lectivo_id = 0;
    std::string classe;
    std::optional<std::string> turma;
    ComPadrao<int64_t, 0> propina;
    std::optional<SimNao> ativo;
    static constexpr std::string_view nome_registo = "TurmaIn";
    static constexpr auto campos() {
        return std::tuple{
            campo("id", &TurmaIn::id),           campo("ano_lectivo_id", &TurmaIn::ano_lectivo_id),
            campo("classe", &TurmaIn::classe),   campo("turma", &TurmaIn::turma),
            campo("propina", &TurmaIn::propina), campo("ativo", &TurmaIn::ativo)};
    }
};

// Input of "escola.turmaApagar" and "escola.matriculaAnular" (the record "IdIn").
struct EscolaIdIn {
    int64_t id = 0;
    static constexpr std::string_view nome_registo = "IdIn";
    static constexpr auto campos() { return std::tuple{campo("id", &EscolaIdIn::id)}; }
};

// A new pupil of "escola.matricular".
struct AlunoNovoIn {
    std::string nome;
    std::optional<std::string> nif;
    std::optional<std::string> telefone;
    static constexpr std::string_view nome_registo = "AlunoNovoIn";
    static constexpr auto campos() {
        return std::tuple{campo("nome", &AlunoNovoIn::nome), campo("nif", &AlunoNovoIn::nif),
                          campo("telefone", &AlunoNovoIn::telefone)};
    }
};

// Input of "escola.matricular".
struct MatricularIn {
    std::optional<int64_t> entidade_id;
    std::optional<AlunoNovoIn> aluno;
    int64_t turma_id = 0;
    ComPadrao<double, 0> desconto;
    std::optional<std::string> primeiro_mes;
    static constexpr std::string_view nome_registo = "MatricularIn";
    static constexpr auto campos() {
        return std::tuple{campo("entidade_id", &MatricularIn::entidade_id),
                          campo("aluno", &MatricularIn::aluno), campo("turma_id", &MatricularIn::turma_id),
                          campo("desconto", &MatricularIn::desconto),
                          campo("primeiro_mes", &MatricularIn::primeiro_mes)};
    }
};

// Input of "escola.mudarTurma".
struct MudarTurmaIn {
    int64_t id = 0;
    int64_t turma_id = 0;
    static constexpr std::string_view nome_registo = "MudarTurmaIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &MudarTurmaIn::id), campo("turma_id", &MudarTurmaIn::turma_id)};
    }
};

// An active class with its year, as `turma_activa` reads it.
struct TurmaActiva {
    int64_t ano_lectivo_id = 0;
    std::string designacao;
    std::chrono::year_month_day inicio;
    std::chrono::year_month_day fim;
    std::string nome;  // grade, blank, letter ("7.ª classe A")
    int64_t propina = 0;
};

// The first day of the month of a text "AAAA-MM" or "AAAA-MM-DD" (trimmed). Throws Erro Msg "Data inválida: "
// + the trimmed text.
std::chrono::year_month_day ler_mes_propina(std::string_view texto);
// The first days of the months from `primeiro` to `ultimo`, both included; empty when `ultimo` is before;
// at most 36.
std::vector<std::chrono::year_month_day> meses_entre(const std::chrono::year_month_day& primeiro,
                                                     const std::chrono::year_month_day& ultimo);
// The month text "AAAA-MM" of a date.
std::string texto_mes(const std::chrono::year_month_day& data);
// "AAAA-MM" of each month.
std::vector<std::string> rotulos_meses(const std::vector<std::chrono::year_month_day>& meses);
// The active class `id` with its year. Throws Erro Msg "A turma não existe ou está desactivada.".
TurmaActiva turma_activa(Conexao& c, int64_t id);
// The active tuition article (reference "PROP"), if any.
std::optional<int64_t> artigo_propina(Conexao& c);
// The 'ESCOLA' audit row of the caller's transaction.
void auditar_escola(Conexao& c, int64_t utilizador_id, std::string_view detalhe);
// The given year unchanged, else the current one, else the one with the latest first month.
std::optional<int64_t> ano_lectivo_corrente(Conexao& c, std::optional<int64_t> id);

// Years and classes.
json escola_anos(Estado& e);
json escola_ano_guardar(Estado& e, const AnoLectivoIn& in);
json escola_turmas(Estado& e, const AnoFiltro& in);
json escola_turma_guardar(Estado& e, const TurmaIn& in);
json escola_turma_apagar(Estado& e, const EscolaIdIn& in);

// Enrolments.
json escola_matricular(Estado& e, const MatricularIn& in);
json escola_matricula_anular(Estado& e, const EscolaIdIn& in);
json escola_mudar_turma(Estado& e, const MudarTurmaIn& in);

// The grid of one year (and class): its month texts and one row per enrolment with a cell per month.
struct GrelhaPropinas {
    std::vector<std::string> meses;
    json linhas = json::array();
};
GrelhaPropinas grelha_propinas(Estado& e, int64_t ano_lectivo_id, std::optional<int64_t> turma_id);
// Whether debtor `a` goes before `b`: `desde` ascending (none first), then `valor` descending (none last).
bool ordenar_devedores(const json& a, const json& b);
// The sum of the integer values of `chave` over the rows (anything else adds 0).
int64_t somar_campo(const json& linhas, std::string_view chave);
json escola_propinas(Estado& e, const AnoFiltro& in);
json escola_devedores(Estado& e, const AnoFiltro& in);

// The sub-dispatcher of the "escola." methods: `resto` is the name after the prefix.
json escola_despachar(Estado& e, std::string_view resto, json&& params);

}  // namespace vormali
