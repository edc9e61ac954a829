// Monthly changes and social benefits through the method layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/texto.hpp"
#include "services/rh/apoio_rh.hpp"

using namespace vormali;
using teste_rh::InstalacaoRh;

namespace {
// Drives the monthly changes and the benefits through `InstalacaoRh`, comparing the methods'
// replies and error texts with rows read straight from the tables. Each test starts its own
// installation, and the literal ids it expects count from 1 in order of insertion. Adding or
// moving a successful save therefore shifts the ids used further down, while refused calls must
// leave no row behind.
const std::string kProcessado = "Este mês já foi processado. Anule o processamento para fazer alterações.";
const std::string kQuantidade = "Indique a quantidade ou o valor.";
const std::string kPeriodo =
    "Indique o tipo e um período válido (a data final não pode ser anterior à inicial).";
}  // namespace

TEST(RhAlteracoes, GuardarValidaEGuarda) {
    InstalacaoRh i;
    const int64_t f = i.funcionario({{"nome", "Ana"}});
    // Only builds the parameters and calls nothing. Keys in `extra` overwrite the base ones, so
    // each case names just what it varies.
    auto guardar = [&](json extra) {
        json p = {{"funcionario_id", f}, {"ano", 2026}, {"mes", 5}, {"rubrica", "015"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            p[it.key()] = it.value();
        return p;
    };
    // The rubric is wrong too, so getting the month's message shows that the month is checked
    // first.
    for (int mes : {0, 13})
        EXPECT_EQ(i.erro("rh.alteracaoGuardar", guardar({{"mes", mes}, {"rubrica", "nada"}})),
                  "Mês inválido.");
    // "4" is refused while "004" is accepted further down: the code is matched as text with its
    // leading zeros, not as a number.
    EXPECT_EQ(i.erro("rh.alteracaoGuardar", guardar({{"rubrica", "4"}, {"quantidade", 1}})),
              "Rubrica inválida.");
    EXPECT_EQ(i.erro("rh.alteracaoGuardar", guardar({{"rubrica", "001"}})), kQuantidade);
    EXPECT_EQ(i.erro("rh.alteracaoGuardar", guardar({{"rubrica", "101"}, {"quantidade", 0}, {"valor", 0}})),
              kQuantidade);
    // A negative quantity does not count as one given, so with a zero value the change is still
    // refused.
    EXPECT_EQ(i.erro("rh.alteracaoGuardar", guardar({{"quantidade", -1}, {"valor", 0}})), kQuantidade);
    // The value is valid here, which leaves the unknown employee as the reason for the refusal.
    EXPECT_EQ(i.erro("rh.alteracaoGuardar", guardar({{"funcionario_id", 99}, {"valor", 1}})),
              "Registo não encontrado.");
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_alteracoes"), 0);

    // Unlike "001", rubric "004" is accepted with neither quantity nor value; the row read below
    // holds zero for both.
    EXPECT_EQ(i.chamar("rh.alteracaoGuardar", guardar({{"rubrica", "004"}})), (json{{"id", 1}}));
    // The descriptions test trimming: the outer spaces go, and the next call's text of only a
    // space and a tab is stored as NULL.
    i.chamar("rh.alteracaoGuardar", guardar({{"quantidade", 0.5}, {"descricao", "  meio dia  "}}));
    i.chamar("rh.alteracaoGuardar", guardar({{"quantidade", 2}, {"valor", -500}, {"descricao", " \t"}}));
    auto linhas = i.pool().linhas(
        "SELECT rubrica, quantidade, valor, descricao, data, processado, adiantamento_id "
        "FROM rh_alteracoes ORDER BY id");
    EXPECT_EQ(linhas[0], (json{{"rubrica", "004"},
                               {"quantidade", 0.0},
                               {"valor", 0},
                               {"descricao", nullptr},
                               {"data", hoje_iso()},
                               {"processado", 0},
                               {"adiantamento_id", nullptr}}));
    EXPECT_EQ(linhas[1]["descricao"], "meio dia");
    EXPECT_EQ(linhas[1]["quantidade"], 0.5);
    EXPECT_TRUE(linhas[2]["descricao"].is_null());
    EXPECT_EQ(linhas[2]["valor"], -500);

    // A processed month refuses new changes and deleting its changes; after the run is cancelled, both work.
    const int64_t run = i.chamar("rh.processar", {{"ano", 2026}, {"mes", 5}})["id"].get<int64_t>();
    // An unknown rubric still gets the processed-month message, so that check runs before the
    // rubric's.
    EXPECT_EQ(i.erro("rh.alteracaoGuardar", guardar({{"rubrica", "nada"}})), kProcessado);
    EXPECT_EQ(i.erro("rh.alteracaoEliminar", {{"id", 1}}),
              "Não é possível eliminar uma alteração já processada.");
    // An id that does not exist gets the same message as a processed change; the caller cannot
    // tell the two apart.
    EXPECT_EQ(i.erro("rh.alteracaoEliminar", {{"id", 999}}),
              "Não é possível eliminar uma alteração já processada.");
    // Cancelling the run opens the month again, so the delete that was refused above now works and
    // leaves two of the three changes.
    i.chamar("rh.anular", {{"id", run}, {"motivo", "Refazer"}});
    EXPECT_TRUE(i.chamar("rh.alteracaoEliminar", {{"id", 1}}).is_null());
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_alteracoes"), 2);
    // No audit row is written for the changes themselves.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade = 'rh_alteracoes'"), 0);
}

TEST(RhAlteracoes, ListaPorNomeEOrdemDaRubrica) {
    InstalacaoRh i;
    const int64_t z = i.funcionario({{"nome", "Zé"}});
    const int64_t a = i.funcionario({{"nome", "Ana"}});
    // Inserted in the reverse of the expected order, Zé before Ana and the higher code first for
    // each, so the list cannot pass by returning rows as they were entered.
    for (auto [f, r] : {std::pair{z, "101"}, {z, "006"}, {a, "104"}, {a, "002"}})
        i.chamar("rh.alteracaoGuardar",
                 {{"funcionario_id", f}, {"ano", 2026}, {"mes", 1}, {"rubrica", r}, {"valor", 10}});
    auto l = i.chamar("rh.alteracoes", {{"ano", 2026}, {"mes", 1}});
    ASSERT_EQ(l.size(), 4u);
    std::vector<std::pair<std::string, std::string>> ordem;
    for (const auto& x : l)
        ordem.emplace_back(x["nome"], x["rubrica"]);
    EXPECT_EQ(ordem, (std::vector<std::pair<std::string, std::string>>{
                         {"Ana", "002"}, {"Ana", "104"}, {"Zé", "006"}, {"Zé", "101"}}));
    EXPECT_EQ(l[0]["rubrica_desc"], "Subsídio de alimentação");
    EXPECT_EQ(l[1]["tipo"], "DESCONTO");
    // Listing an impossible month gives an empty array, whereas saving a change with one is an
    // error.
    EXPECT_EQ(i.chamar("rh.alteracoes", {{"ano", 2026}, {"mes", 14}}), json::array());
    // Same user, but with a session holding only "rh.funcionarios", which is not enough to list
    // the changes.
    teste::entrar(i.estado(), teste::sessao_teste({"rh.funcionarios"}, i.utilizador));
    EXPECT_EQ(i.erro("rh.alteracoes", {{"ano", 2026}, {"mes", 1}}), "Sem permissão para esta operação.");
}

TEST(RhPrestacoes, GuardarListarEliminar) {
    InstalacaoRh i;
    const int64_t f = i.funcionario({{"nome", "Sara"}, {"numero", "12"}});
    auto prest = [&](const char* inicio, const char* fim) {
        return json{
            {"funcionario_id", f}, {"tipo", " Maternidade "}, {"data_inicio", inicio}, {"data_fim", fim}};
    };
    // End before start, dates that are not of ten bytes, and ten-byte texts that are no dates.
    for (auto [ini, fim] : {std::pair{"2026-03-10", "2026-03-09"},
                            {"2026-3-1", "2026-03-10"},
                            {"2026-02-30", "2026-03-10"},
                            {"2026-03-01", "31/12/2026"},
                            {"aaaaaaaaaa", "bbbbbbbbbb"}})
        EXPECT_EQ(i.erro("rh.prestacaoGuardar", prest(ini, fim)), kPeriodo) << ini << " " << fim;
    // The dates are valid, so the blank type alone causes the refusal; it shares its message with
    // the bad periods.
    json sem_tipo = prest("2026-03-10", "2026-03-10");
    sem_tipo["tipo"] = "  ";
    EXPECT_EQ(i.erro("rh.prestacaoGuardar", sem_tipo), kPeriodo);
    // `suspensao` must arrive as a JSON boolean: the number 1 is refused, although the table and
    // the list give it back as 0 or 1.
    json suspensao_numero = prest("2026-03-10", "2026-03-10");
    suspensao_numero["suspensao"] = 1;
    EXPECT_THAT(i.erro("rh.prestacaoGuardar", suspensao_numero),
                ::testing::StartsWith("Parâmetros inválidos: "));

    // Start and end on the same day is the shortest period accepted. The row read next also shows
    // what omitted fields become: `suspensao` 1, `meses` 1 and `liquido_mensal` 0.
    json um_dia = prest("2026-03-10", "2026-03-10");
    um_dia["observacoes"] = "   ";
    EXPECT_EQ(i.chamar("rh.prestacaoGuardar", um_dia), (json{{"id", 1}}));
    auto r = i.pool().linha("SELECT * FROM rh_prestacoes WHERE id = 1");
    EXPECT_EQ((*r)["tipo"], "Maternidade");
    EXPECT_EQ((*r)["suspensao"], 1);
    EXPECT_EQ((*r)["meses"], 1);
    EXPECT_EQ((*r)["liquido_mensal"], 0);
    EXPECT_TRUE((*r)["observacoes"].is_null());
    EXPECT_EQ((*r)["utilizador_id"], i.utilizador);
    EXPECT_EQ((*r)["data"], hoje_iso());

    // These become ids 2, 3 and 4: one crossing from 2025 into 2026, one from 2026 into 2027, and
    // one wholly inside 2025.
    i.chamar("rh.prestacaoGuardar", prest("2025-12-15", "2026-01-31"));
    i.chamar("rh.prestacaoGuardar", prest("2026-06-01", "2027-05-31"));
    i.chamar("rh.prestacaoGuardar", prest("2025-01-01", "2025-02-01"));
    json editar = prest("2026-06-01", "2027-05-31");
    editar["id"] = 3;
    editar["suspensao"] = false;
    editar["meses"] = 12;
    EXPECT_EQ(i.chamar("rh.prestacaoGuardar", editar), (json{{"id", 3}}));
    // An id that matches no row is an error; the save does not fall back to inserting a new
    // benefit.
    editar["id"] = 40;
    EXPECT_EQ(i.erro("rh.prestacaoGuardar", editar), "Registo não encontrado.");
    // An employee that does not exist, new or changed.
    for (const json& id : {json(nullptr), json(3)}) {
        json outro = prest("2026-06-01", "2027-05-31");
        // A null id takes the path of a new benefit and 3 that of a change, so both are tested
        // with the missing employee.
        outro["id"] = id;
        outro["funcionario_id"] = 99;
        EXPECT_EQ(i.erro("rh.prestacaoGuardar", outro), "Registo não encontrado.");
    }

    auto lista = i.chamar("rh.prestacoes", {{"ano", 2026}});
    std::vector<int64_t> ids;
    for (const auto& x : lista)
        ids.push_back(x["id"]);
    // The year picks periods that touch it, not just those starting in it: id 2 began in December
    // 2025 but ends in January 2026, while id 4 ended in February 2025 and is left out. The latest
    // start comes first: 2026-06-01, 2026-03-10, 2025-12-15.
    EXPECT_EQ(ids, (std::vector<int64_t>{3, 1, 2}));
    EXPECT_EQ(lista[0]["suspensao"], 0);
    EXPECT_EQ(lista[0]["meses"], 12);
    EXPECT_EQ(lista[0]["nome"], "Sara");
    EXPECT_EQ(lista[0]["numero"], "12");
    EXPECT_THAT(i.erro("rh.prestacoes"), ::testing::StartsWith("Parâmetros inválidos: "));

    EXPECT_TRUE(i.chamar("rh.prestacaoEliminar", {{"id", 2}}).is_null());
    // Deleting the same id again is not an error; it returns null just as the first time.
    EXPECT_TRUE(i.chamar("rh.prestacaoEliminar", {{"id", 2}}).is_null());
    // Ids 2 and 4 both touch 2025, so with 2 deleted only 4 remains.
    EXPECT_EQ(i.chamar("rh.prestacoes", {{"ano", 2025}}).size(), 1u);
}
