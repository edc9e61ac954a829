// The later stages of the import: employees (a re-import keeps what the source leaves out), holidays, the
// payroll history (runs, payslips and their lines, months that name no employee), batches that switch an
// article to batch control, the workshop, and treasury with verification line 7.
#include <gtest/gtest.h>

#include "core/erro.hpp"
#include "services/importar/fixture_importacao.hpp"
#include "services/importar/tardias.hpp"

using namespace vormali;
using teste::Exportacao;

namespace {

// Fixture for the tests below that need a database. The base set-up runs first, because the user
// row is inserted through inst.pool().
class ImportarTardias : public teste::ImportacaoTeste {
  protected:
    void SetUp() override {
        ImportacaoTeste::SetUp();
        inst.pool().executar(
            "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', "
            "'ADMIN')");
    }
    // The error text of a call, "" when it succeeds.
    std::string texto_erro(const std::string& metodo, const json& params) {
        // Catches Erro alone: an exception of another type leaves the helper and fails the test.
        // Since success gives "", a check that the text differs from some message also passes when
        // the call succeeds.
        try {
            teste::chamar(e(), metodo, params);
            return "";
        } catch (const Erro& x) {
            return x.texto();
        }
    }
};

// Source data shared by the two employee tests. The employee id comes both as "F1" and "f1" and
// must meet the same person, and March comes as "Março", 3 and "mar". X9 is in no employee row and
// is the only payroll header for April, so that month has nobody to be written for.
Exportacao pessoal() {
    return Exportacao()
        .tabela("tbRhFuncionarios", {"Id", "Nome", "Salario_Base", "Departamento", "Contrato"},
                {json{"F1", "Ana Costa", 1000, "COMERCIAL", "Contrato a prazo"},
                 json{"F2", "Bruno Lima", 800, nullptr, nullptr}})
        .tabela("tbRhMapaFerias", {"IdFuncionario", "DataInicial", "DataFinal"},
                {json{"f1", "2024-08-01", "2024-08-22"}, json{"F1", "2024-08-01", "2024-08-22"}})
        .tabela(
            "tbRhProcessamentoCabessalho", {"IdFuncionario", "Ano", "Mes", "Liquido", "BaseINSS"},
            {json{"F1", 2023, "Março", 6, 7.5}, json{"F2", 2023, 3, 3.5, 0}, json{"X9", 2023, "abr", 1, 0}})
        .tabela("tbRhProcessamentoRecibo", {"IdFuncionario", "Ano", "Mes", "Codigo", "Valor", "Movimento"},
                {json{"f1", 2023, 3, nullptr, 6, "D"}, json{"F2", 2023, 4, "OUT", 1, nullptr},
                 json{"F1", 2023, "mar", "ZZ", 2, nullptr}});
}

}  // namespace

TEST(ImportarTardiasTabelas, MesEMovimentos) {
    // A month may come as a name or its three-letter form, whatever the case or accent, or as a
    // number held as integer, double or text. Numbers outside 1 to 12 give no month, and so does
    // "Sept", which is neither a full name nor the three-letter form.
    const std::pair<ValorOrigem, std::optional<int>> meses[] = {
        {std::string("Março"), 3},
        {std::string("MAR"), 3},
        {int64_t{3}, 3},
        {3.0, 3},
        {std::string("12"), 12},
        {int64_t{13}, {}},
        {int64_t{0}, {}},
        {std::string("Sept"), {}},
        {Nulo{}, {}},
    };
    // The row holds the column as "mes" while the lookup asks for "Mes", so this also checks that
    // column names match without regard to case.
    for (const auto& [v, esperado] : meses)
        EXPECT_EQ(mes_origem(LinhaOrigem{{"mes", v}}, {"Mes"}), esperado) << valor_texto(v).value_or("-");

    using R = std::optional<std::pair<std::string, int64_t>>;
    // Direction and amount of a movement, in hundredths. A non-zero credit wins over a debit and
    // the two are not netted: 100 and 30 give an entry of 10000, not 7000. With a single value, a
    // negative sign means money out and the amount is stored positive, so -50 becomes SAIDA 5000.
    // A positive value takes its direction from the type text. Zero gives no movement.
    const std::pair<LinhaOrigem, R> movimentos[] = {
        {{{"valorcredito", 100.0}, {"valordebito", 30.0}}, R{{"ENTRADA", 10000}}},
        {{{"valorcredito", 0.0}, {"valordebito", 30.0}}, R{{"SAIDA", 3000}}},
        {{{"valor", -50.0}}, R{{"SAIDA", 5000}}},
        {{{"valor", 50.0}, {"tipo", std::string("Pagamento")}}, R{{"SAIDA", 5000}}},
        {{{"valor", 50.0}, {"tipo", std::string("Despesa")}}, R{{"SAIDA", 5000}}},
        {{{"valor", 50.0}, {"tipo", std::string("Recebimento")}}, R{{"ENTRADA", 5000}}},
        {{{"valor", 0.0}}, std::nullopt},
    };
    for (const auto& [linha, esperado] : movimentos)
        EXPECT_EQ(tipo_valor_movimento(linha), esperado);
}

// Follows the data of pessoal() through every table it reaches. In the payslip lines a null code
// becomes OUT, movement "D" makes a DESCONTO and a null movement a REMUNERACAO. Ana's lines match
// her March payslip although one says 3 and the other "mar".
TEST_F(ImportarTardias, FuncionariosFeriasESalarios) {
    json r = importar(pessoal());
    // Salaries are kept in hundredths, so 1000 reads 100000. "Contrato a prazo" maps to
    // Determinado and a null contract to Indeterminado, while a null department stays unlinked.
    // The id_origem filter leaves out employees that did not come from the import.
    EXPECT_EQ(
        linhas("SELECT numero, nome, salario_base, tipo_contrato, departamento_id IS NOT NULL, ativo FROM "
               "funcionarios WHERE id_origem IS NOT NULL ORDER BY id"),
        (std::vector<std::string>{"F1|Ana Costa|100000|Determinado|1|1",
                                  "F2|Bruno Lima|80000|Indeterminado|0|1"}));
    // "COMERCIAL" meets the seeded "Comercial" department.
    EXPECT_EQ(contar("rh_departamentos WHERE lower(descricao) = 'comercial'"), 1);
    // Holidays without "Dias": both days included; the same holiday twice is written once.
    EXPECT_EQ(linhas("SELECT ano, dias, estado, observacoes FROM rh_ferias"),
              std::vector<std::string>{"2024|22|GOZADA|Importado do SARDUP"});

    // March 2023: one run of 6 + 3.5, written processed and paid.
    EXPECT_EQ(linhas("SELECT ano, mes, data, estado, total_liquido, pago, importado FROM rh_processamentos"),
              std::vector<std::string>{"2023|3|2023-03-28|PROCESSADO|950|1|1"});
    // With no other pay columns in the source, the total pay equals the net pay. The employer's
    // share is 8% of the base: 750 gives 60, and a base of 0 gives 0. Total deductions stay 0
    // although Ana has a DESCONTO line of 600, so the payslip totals are not summed from the
    // lines.
    EXPECT_EQ(linhas("SELECT r.nome, r.liquido, r.total_remuneracoes, r.base_inss, r.inss_empregador, "
                     "r.total_descontos FROM rh_recibos r ORDER BY r.id"),
              (std::vector<std::string>{"Ana Costa|600|600|750|60|0", "Bruno Lima|350|350|0|0|0"}));
    // Lines grouped by (employee, year, month): Ana's two March lines in source order; Bruno's April line
    // not.
    EXPECT_EQ(
        linhas(
            "SELECT r.nome, l.rubrica, l.tipo, l.valor FROM rh_recibo_linhas l JOIN rh_recibos r ON r.id = "
            "l.recibo_id ORDER BY l.id"),
        (std::vector<std::string>{"Ana Costa|OUT|DESCONTO|600", "Ana Costa|ZZ|REMUNERACAO|200"}));
    // Counts the runs written, not the months met in the source: March only, since April had no
    // known employee.
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Processamentos salariais (meses)"), 1);
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Recibos de salário"), 2);
    // back() ties the test to this warning being the last one added. The example month 04/2023
    // comes from the "abr" of X9's header; Bruno's April line alone does not make a payslip.
    EXPECT_EQ(r["avisos"].back(),
              "1 mês(es) de salários do SARDUP não foram importados: nenhum recibo corresponde a "
              "um funcionário (ex.: 04/2023).");
    EXPECT_EQ(teste::ImportacaoTeste::conferencia(r, "Funcionários"),
              json({{"item", "Funcionários"}, {"unidade", "n"}, {"sardup", 2}, {"sardup_novo", 2}}));

    // March cannot be processed again; April, which named no employee, was not blocked.
    EXPECT_EQ(texto_erro("rh.processar", {{"ano", 2023}, {"mes", 3}}), "Este mês já foi processado.");
    // Only rules out the "already processed" text. Success or a different error passes, because
    // the point is that no April run was left behind.
    EXPECT_NE(texto_erro("rh.processar", {{"ano", 2023}, {"mes", 4}}), "Este mês já foi processado.");
}

TEST_F(ImportarTardias, ReimportacaoGuardaOQueAOrigemNaoDa) {
    importar(pessoal());
    // Read before the second import, so the later query by this id proves that the same row was
    // updated and not replaced. The dereference relies on the first import having written F1.
    const int64_t ana = *inst.pool().valor<int64_t>("SELECT id FROM funcionarios WHERE id_origem = 'F1'");
    teste::chamar(e(), "rh.funcionarioGuardar",
                  {{"id", ana}, {"nome", "Ana Costa"}, {"email", "ana@loja.ao"}});
    // Both values differ from what the first import wrote: the contract type was Determinado. A
    // re-import that fell back to the imported values or to defaults would therefore show up
    // below.
    inst.pool().executar("UPDATE funcionarios SET tipo_contrato = 'Estágio', independente = 1 WHERE id = ?",
                         ana);
    // The salary and contract columns are absent here, not null. Sub_Turno is an amount, so 5 is
    // stored as 500.
    importar(Exportacao().tabela("tbRhFuncionarios", {"Id", "Nome", "Sub_Turno"},
                                 {json{"F1", "Ana C. Costa", 5}}));
    // The name and the amount the source gives are written; the e-mail, the contract type, the base salary
    // and the self-employed flag it does not give stay.
    EXPECT_EQ(
        linhas("SELECT nome, email, tipo_contrato, salario_base, sub_turno, independente FROM funcionarios "
               "WHERE id = " +
               std::to_string(ana)),
        std::vector<std::string>{"Ana C. Costa|ana@loja.ao|Estágio|100000|500|1"});
    // The source id is the match key, so a changed name must not create a second employee.
    EXPECT_EQ(contar("funcionarios WHERE id_origem = 'F1'"), 1);
}

TEST_F(ImportarTardias, LotesLigamOControloQuandoBatemComOStock) {
    // Builds the same source twice with a different quantity for B's only batch. Both articles
    // have 10 in stock: A's batches add up to 4 + 6 = 10, while B matches only when segundo is 10.
    // L3 has no article id and is found by the reference "b", ignoring case. L4 has neither id nor
    // reference.
    const auto exp = [](double segundo) {
        return Exportacao()
            .tabela("tbArtigos", {"IdArtigo", "Referencia"}, {json{1, "A"}, json{2, "B"}})
            .tabela("tbArtigosStock", {"IdArtigo", "QtdExistente"}, {json{1, 10}, json{2, 10}})
            .tabela("tbArtigosLotes", {"IdArtigo", "Referencia", "Lote", "Qtd", "DiasAviso", "PrecoCusto"},
                    {json{1, nullptr, "L1", 4, 45, 12.345}, json{1, nullptr, "L2", 6, 10, 0},
                     json{nullptr, "b", "L3", segundo, 5000, nullptr},
                     json{nullptr, nullptr, "L4", 1, nullptr, nullptr}});
    };
    // 9.99 against a stock of 10 is already a mismatch, so a difference of one hundredth is not
    // rounded away. L4 belongs to no article, which leaves 3 batches of the 4 rows.
    json r = importar(exp(9.99));
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Lotes"), 3);
    // A is switched on and takes its warning days from a batch. B stays off and keeps 30, so the
    // 5000 days of L3 are not applied while control is off.
    EXPECT_EQ(linhas("SELECT referencia, controla_lote, aviso_validade_dias FROM artigos ORDER BY id"),
              (std::vector<std::string>{"A|1|10", "B|0|30"}));
    // L3 is written even though B stays off. The cost goes to hundredths with rounding, 12.345 to
    // 1235, and a null cost becomes 0.
    EXPECT_EQ(linhas("SELECT lote, quantidade, saldo_inicial, custo FROM lotes ORDER BY id"),
              (std::vector<std::string>{"L1|4.0|4.0|1235", "L2|6.0|6.0|0", "L3|9.99|9.99|0"}));
    // The warning counts articles, not batches.
    EXPECT_EQ(r["avisos"].back(),
              "1 artigo(s) têm lotes cuja soma não coincide com o stock: os lotes foram "
              "importados, mas o controlo por lote ficou desligado nesses artigos (ver Lotes de "
              "Artigo).");
    // Matching now, with 5000 days clamped to 3650; a re-import refreshes the batches without adding any.
    importar(exp(10));
    EXPECT_EQ(linhas("SELECT referencia, controla_lote, aviso_validade_dias FROM artigos ORDER BY id"),
              (std::vector<std::string>{"A|1|10", "B|1|3650"}));
    EXPECT_EQ(contar("lotes"), 3);
}

TEST_F(ImportarTardias, Oficina) {
    // OS 2 names V9, which is no known vehicle. The state of OS 1 holds both a cancelled and a
    // concluded word, to fix which one wins. Its second detail row has neither description nor
    // reference and is dropped.
    json r =
        importar(Exportacao()
                     .tabela("tbClientes", {"IdCliente", "Nome", "NIF"}, {json{"7", "Ana", "5417000009"}})
                     .tabela("vsOficinaFichaAutomovel", {"IdViatura", "IdCliente", "Matricula", "Km"},
                             {json{"V1", "7", "LD-11-22-AA", 1000}})
                     .tabela("vsOrdemServicoCabessalho", {"RefDocumento", "IdViatura", "Estado"},
                             {json{"OS 1", "V1", "Anulada e concluída"}, json{"OS 2", "V9", nullptr}})
                     .tabela("vsOrdemServicoDetalhes", {"RefDocumento", "Descricao", "Referencia"},
                             {json{"OS 1", "Mudança de óleo", "NADA"}, json{"OS 1", nullptr, nullptr}}));
    // Cancellation wins over conclusion. A vehicle without a make in the source gets a dash.
    EXPECT_EQ(
        linhas(
            "SELECT v.marca, v.km, o.numero, o.estado, o.observacoes FROM of_ordens o JOIN of_viaturas v ON "
            "v.id = o.viatura_id"),
        std::vector<std::string>{"—|1000|OS 1|CANCELADA|Importada do SARDUP"});
    // The reference "NADA" matches no article, so the line is kept by its description with no
    // article link. The missing quantity becomes 1.
    EXPECT_EQ(linhas("SELECT IFNULL(artigo_id, '-'), descricao, quantidade FROM of_ordem_linhas"),
              std::vector<std::string>{"-|Mudança de óleo|1.0"});
    EXPECT_EQ(r["avisos"].back(), "1 ordem(ns) de serviço sem viatura correspondente não foram importadas.");

    // Again with a lower mileage: the vehicle keeps the higher one; the order is not touched again.
    r = importar(
        Exportacao()
            .tabela("vsOficinaFichaAutomovel", {"IdViatura", "Km"}, {json{"V1", 10}})
            .tabela("vsOrdemServicoCabessalho", {"RefDocumento", "IdViatura"}, {json{"OS 1", "V1"}}));
    EXPECT_EQ(linhas("SELECT km FROM of_viaturas"), std::vector<std::string>{"1000"});
    // An order already imported is skipped and not counted, so its line stays single below.
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Ordens de serviço"), 0);
    EXPECT_EQ(contar("of_ordem_linhas"), 1);
}

TEST_F(ImportarTardias, TesourariaSemDuplicados) {
    // Called twice with identical rows. Of the three movements, the first is usable, the second
    // has zero credit and debit, and the third names account 5, which is not among the accounts.
    // On the source side the balance check adds 100 + 10 = 11000 hundredths; only the first,
    // 10000, is written.
    const auto exp = [] {
        return Exportacao()
            .tabela("tbzconfigCentroCusto", {"Id", "Descricao"}, {json{1, "Vendas"}, json{nullptr, "Outro"}})
            .tabela("tbFluxoCaixaContas", {"ID", "Descricao", "IBAN"}, {json{1, "CAIXA PRINCIPAL", "AO06"}})
            .tabela("tbFlulxoaixaCabessalho",
                    {"IdConta", "ValorCredito", "ValorDebito", "Id_CentroCusto", "Data"},
                    {json{1, 100.0, 30.0, 1, "2024-02-01"}, json{1, 0, 0, nullptr, nullptr},
                     json{5, 10.0, 0, nullptr, nullptr}})
            .tabela("tbCaixaDiaria", {"DataAbertura", "DataFecho"},
                    {json{"2024-03-01 08:00:00", "2024-03-01"}})
            .tabela("tbzconfigMoeda", {"Simbolo", "Descricao", "Cambio"},
                    {json{"Kz", "Kwanza", 1}, json{"$", "Dólar americano", 0}, json{"x", "Nada", 2}})
            .tabela("tbzconfigTiposPagamento", {"Descricao", "Dias"},
                    {json{"30 dias", 30}, json{"50 dias", 50}});
    };
    // One row holding the size of each table, so a single comparison shows whether a second import
    // added or removed rows. It does not show changed values.
    const std::string estado =
        "SELECT (SELECT COUNT(*) FROM movimentos_tesouraria), (SELECT COUNT(*) FROM contas), "
        "(SELECT COUNT(*) FROM caixa_sessoes), (SELECT COUNT(*) FROM moedas), "
        "(SELECT COUNT(*) FROM prazos_pagamento), (SELECT COUNT(*) FROM centros_custo)";
    json r = importar(exp());
    // The installation's unmarked "Caixa Principal" is taken over; credit 100 with debit 30 is an entry of
    // 10000.
    EXPECT_EQ(linhas("SELECT descricao, tipo, iban, id_origem FROM contas WHERE id_origem IS NOT NULL"),
              std::vector<std::string>{"Caixa Principal|CAIXA|AO06|FC:1"});
    // A single row proves that the zero movement and the one on account 5 were left out. The cost
    // centre link comes from source id 1.
    EXPECT_EQ(linhas("SELECT tipo, valor, data, centro_custo_id IS NOT NULL FROM movimentos_tesouraria"),
              std::vector<std::string>{"ENTRADA|10000|2024-02-01|1"});
    // A closing moment given as a bare date is taken as the end of that day.
    EXPECT_EQ(linhas("SELECT fechada_em, estado FROM caixa_sessoes WHERE id_origem IS NOT NULL"),
              std::vector<std::string>{"2024-03-01T23:59:59|FECHADA"});
    // The 50-day term gets a code made of Q and its number of days.
    EXPECT_EQ(contar("prazos_pagamento WHERE codigo = 'Q50'"), 1);
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Centros de custo"), 1);
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Moedas e câmbios"), 1);
    EXPECT_EQ(r["avisos"].back(),
              "1 movimento(s) do fluxo de caixa sem conta conhecida não foram importados.");
    // The movement on an unknown account counts on the source side only.
    EXPECT_EQ(teste::ImportacaoTeste::conferencia(r, "Saldo das contas de tesouraria"),
              json({{"item", "Saldo das contas de tesouraria"},
                    {"unidade", "kz"},
                    {"sardup", 11000},
                    {"sardup_novo", 10000}}));

    // Taken after the first import and before the second, which must leave the counts as they are.
    const auto antes = linhas(estado);
    r = importar(exp());
    EXPECT_EQ(linhas(estado), antes);
    // The source movements carry no id column, yet the second run must recognise them as already
    // written.
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Movimentos do fluxo de caixa"), 0);
}
