// Payroll of the import: the lookup tables, employees (a re-import keeps what the source leaves out), family
// members and holidays; then the payroll history: processed runs with their payslips and lines, fees, and the
// pending monthly changes and advance instalments.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "core/texto.hpp"
#include "services/importar/etapas.hpp"
#include "services/importar/tardias.hpp"

namespace vormali {

namespace {

// The only three table names the SQL below is ever built with.
std::string_view nome_tabela(TabelaRh t) {
    // A table name cannot be bound as a statement parameter, so it is joined into the SQL text.
    // Taking it from this switch keeps source text out of that position.
    switch (t) {
        case TabelaRh::Departamentos:
            return "rh_departamentos";
        case TabelaRh::Funcoes:
            return "rh_funcoes";
        case TabelaRh::Categorias:
            return "rh_categorias";
    }
    return "rh_departamentos";
}

// Keeps "no amount in the source" apart from an amount of zero. The update of an existing employee
// depends on this: nothing leaves the stored amount alone, while zero overwrites it.
std::optional<int64_t> montante(const LinhaOrigem& l, NomesColuna nomes) {
    if (auto n = numero_origem(l, nomes)) return centimos_origem(*n);
    return std::nullopt;
}

// For rows being created, where a missing amount is stored as 0.
int64_t montante0(const LinhaOrigem& l, NomesColuna nomes) {
    return montante(l, nomes).value_or(0);
}

// Gives a day count rather than a text, so that two dates can be subtracted to get the length of a
// holiday. The text is validated first; "2024-03-05" is then read as 2024, 3 and 5.
std::optional<std::chrono::sys_days> dia(const std::string& t) {
    if (!data_iso_valida(t)) return std::nullopt;
    int a = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(t.c_str(), "%d-%u-%u", &a, &m, &d) != 3) return std::nullopt;
    return std::chrono::sys_days(std::chrono::year{a} / std::chrono::month{m} / std::chrono::day{d});
}

// An optional sign and digits only.
std::optional<int64_t> inteiro_texto(std::string_view t) {
    // There is no range check, so the text must be short enough for 64 bits; the caller here
    // passes the four characters of a year. An empty text or a lone sign gives nothing.
    std::string_view d = t;
    if (!d.empty() && (d.front() == '+' || d.front() == '-')) d.remove_prefix(1);
    if (d.empty() || !std::all_of(d.begin(), d.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    int64_t v = 0;
    for (char ch : d)
        v = v * 10 + (ch - '0');
    return t.front() == '-' ? -v : v;
}

// Expects lower-case text, and the order of the tests matters: "indeterminado" also contains
// "determ", so it has to be recognised first. Testing "est" and "gi" separately matches "estágio"
// with or without its accent. Empty or unrecognised text counts as "Indeterminado".
std::string tipo_contrato(const std::string& t) {
    auto tem = [&](std::string_view s) { return t.find(s) != std::string::npos; };
    if (tem("indeter")) return "Indeterminado";
    if (tem("determ") || tem("prazo")) return "Determinado";
    if (tem("est") && tem("gi")) return "Estágio";
    if (tem("prest") || tem("servi")) return "Prestação de serviços";
    return "Indeterminado";
}

// Resolves a reference first by the source's id through `mapa`, then by its text. An id that the
// lookup table did not supply is no failure: with id 7 unknown and the text "Vendas", the row
// "Vendas" is found or created. With neither, the employee is left without the reference.
std::optional<int64_t> referencia_rh(Transacao& tx, const std::unordered_map<int64_t, int64_t>& mapa,
                                     const LinhaOrigem& l, NomesColuna ids, NomesColuna textos,
                                     TabelaRh tabela) {
    if (auto id = inteiro_origem(l, ids))
        if (auto it = mapa.find(*id); it != mapa.end()) return it->second;
    if (auto t = coluna_origem(l, textos)) return id_por_descricao(tx, tabela, *t);
    return std::nullopt;
}

// Day 28 exists in every month, so the result is a valid date without consulting a calendar: year
// 2023 and month 2 give "2023-02-28".
std::string data_dia_28(int64_t ano, int mes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-28", static_cast<long long>(ano), mes);
    return buf;
}

}  // namespace

// Finds the row by its description, ignoring case as the database's lower() does, and inserts it
// when absent. That makes a repeated import reuse the rows of the first one. The description is
// bound as a parameter; just the table name is joined into the text.
int64_t id_por_descricao(Transacao& tx, TabelaRh tabela, const std::string& descricao) {
    const std::string t(nome_tabela(tabela));
    if (auto id = tx->valor<int64_t>("SELECT id FROM " + t + " WHERE lower(descricao) = lower(?)", descricao))
        return *id;
    tx->executar("INSERT INTO " + t + " (descricao) VALUES (?)", descricao);
    return tx->ultimo_id();
}

// Returns the map from the source's ids to the ids stored here. Two source rows with the same
// description lead to one stored row, and both of their ids point to it.
std::unordered_map<int64_t, int64_t> importar_tabela_rh(Transacao& tx, TabelaRh tabela,
                                                        const std::vector<LinhaOrigem>& linhas) {
    std::unordered_map<int64_t, int64_t> mapa;
    for (const auto& l : linhas) {
        auto descricao =
            coluna_origem(l, {"Descritivo", "Descricao", "Departamento", "Funcao", "Categoria", "Nome"});
        if (!descricao) continue;
        const int64_t id = id_por_descricao(tx, tabela, *descricao);
        // A row without an id still creates its description, which referencia_rh can later find by
        // text. If an id is repeated, the last row wins.
        if (auto origem = inteiro_origem(l, {"Id", "ID"})) mapa[*origem] = id;
    }
    return mapa;
}

// Works in a fixed order: lookup tables, employees, family members, holidays. Employees need the
// ids of the lookup tables, and the last two need `mapa`, which the employee loop fills. An empty
// employee set ends the step at once, so in that case the other sets are not read either.
void importar_funcionarios(ContextoEtapa& c) {
    const auto& funcionarios = c.conjuntos["rh_funcionarios"];
    if (funcionarios.empty()) return;
    const auto departamentos =
        importar_tabela_rh(c.tx, TabelaRh::Departamentos, c.conjuntos["rh_departamentos"]);
    const auto funcoes = importar_tabela_rh(c.tx, TabelaRh::Funcoes, c.conjuntos["rh_funcoes"]);
    const auto categorias = importar_tabela_rh(c.tx, TabelaRh::Categorias, c.conjuntos["rh_categorias"]);
    // Read once, so that the whole set is judged against the same day even if the run passes
    // midnight.
    const std::string hoje = hoje_iso();

    // The position in this list is the parameter number less one: "numero" is ?1 and
    // "independente" is ?40. The arguments of `ligar_todos` below follow the same order, so a
    // column added, removed or moved here must change there too, along with the size 40 and the
    // number ?41.
    static constexpr const char* kColunas[40] = {"numero",
                                                 "nome",
                                                 "sexo",
                                                 "data_nascimento",
                                                 "estado_civil",
                                                 "nacionalidade",
                                                 "naturalidade",
                                                 "bi_numero",
                                                 "bi_local_emissao",
                                                 "bi_validade",
                                                 "nif",
                                                 "inss_numero",
                                                 "morada",
                                                 "localidade",
                                                 "municipio",
                                                 "provincia",
                                                 "telefone",
                                                 "email",
                                                 "departamento_id",
                                                 "funcao_id",
                                                 "categoria_id",
                                                 "tipo_contrato",
                                                 "data_admissao",
                                                 "data_saida",
                                                 "motivo_saida",
                                                 "salario_base",
                                                 "sub_alimentacao",
                                                 "sub_transporte",
                                                 "sub_chefia",
                                                 "sub_turno",
                                                 "abono_falhas",
                                                 "sub_arrendamento",
                                                 "sub_atavio",
                                                 "sub_isencao_horario",
                                                 "sub_deslocacao",
                                                 "desconta_inss",
                                                 "desconta_irt",
                                                 "iban",
                                                 "ativo",
                                                 "independente"};
    // Both statements are built with the same numbered parameters, so one binding routine serves
    // either. For i = 1 the pieces are "nome, " and "?2, " for the insertion and ", nome =
    // COALESCE(?2, nome)" for the update.
    std::string insercao = "INSERT INTO funcionarios (", valores = "",
                atualizacao = "UPDATE funcionarios SET ";
    for (int i = 0; i < 40; ++i) {
        const std::string n = "?" + std::to_string(i + 1);
        insercao += std::string(kColunas[i]) + ", ";
        valores += n + ", ";
        // A re-import keeps every stored value for which the source gives nothing.
        atualizacao +=
            std::string(i ? ", " : "") + kColunas[i] + " = COALESCE(" + n + ", " + kColunas[i] + ")";
    }
    // Parameter 41 is the source's key: the insertion stores it in id_origem and the update finds
    // its row by it. The comma left by the loop after the last column and the last value is what
    // joins these final pieces.
    insercao += "id_origem) VALUES (" + valores + "?41)";
    atualizacao += " WHERE id_origem = ?41";

    // From the employee's key in lower case to the stored id; the family members and holidays
    // below find their employee through it.
    std::unordered_map<std::string, int64_t> mapa;
    int64_t contador = 0;
    for (const auto& l : funcionarios) {
        const auto nome = coluna_origem(l, {"Nome", "NomeFuncionario"});
        if (!nome) continue;
        // Without an id the name serves as the key, so rows without an id that carry the same name
        // lead to the same employee.
        const std::string chave = coluna_origem(l, {"Id", "IdFuncionario", "Codigo"}).value_or(*nome);
        const auto departamento = referencia_rh(c.tx, departamentos, l, {"Id_Departamento"}, {"Departamento"},
                                                TabelaRh::Departamentos);
        const auto funcao =
            referencia_rh(c.tx, funcoes, l, {"Id_Funcao"}, {"Funcao", "Profissao"}, TabelaRh::Funcoes);
        const auto categoria = referencia_rh(c.tx, categorias, l, {"Id_categoria", "Id_Categoria"},
                                             {"Categoria"}, TabelaRh::Categorias);
        const auto saida = data_origem(l, {"Termino_Funcoes", "DataSaida"});
        const auto flag_ativo = booleano_origem(l, {"Ativa_Salario", "Ativo"});
        // A missing flag compares unequal to false, so it counts as active; what remains is the
        // leaving date. ISO dates compare as text: with no flag and today 2024-01-10, a leaving
        // date of 2023-05-31 gives 0, while one of 2024-01-10 still gives 1.
        const int ativo = flag_ativo != false && (!saida || *saida >= hoje) ? 1 : 0;
        const auto processamento = coluna_origem(l, {"TipoProcessamento"});
        int independente = 0;
        // A part of the text is enough, in either spelling of "própria": "Conta Própria" makes the
        // employee independent.
        if (processamento) {
            const std::string t = minusculas_unicode(*processamento);
            for (std::string_view p : {"própria", "propria", "diarista", "independente"})
                if (t.find(p) != std::string::npos) independente = 1;
        }
        const auto contrato = coluna_origem(l, {"Contrato", "TipoContrato"});
        const auto flag_inss = booleano_origem(l, {"Desconto_INSS"});
        const auto flag_irt = booleano_origem(l, {"Desconto_IRT"});

        // The answer chooses between insertion and update. A key that comes twice in one import is
        // inserted the first time and updated the second.
        const bool existe =
            c.tx->valor<int64_t>("SELECT id FROM funcionarios WHERE id_origem = ?", chave).has_value();
        // With `novo` the missing values get defaults, since there is nothing stored to keep.
        // Without it they stay empty and reach the database as NULL, which COALESCE turns into the
        // value already there.
        auto bind = [&](Instrucao& st, bool novo) {
            // An absent amount becomes 0 for a new employee and stays absent for an existing one,
            // whose stored amount then remains.
            auto m = [&](NomesColuna nomes) -> std::optional<int64_t> {
                return novo ? std::optional<int64_t>(montante0(l, nomes)) : montante(l, nomes);
            };
            // A missing flag compares unequal to false, so a new employee without one is subject
            // to the deduction. For an existing employee a missing flag changes nothing.
            auto flag = [&](const std::optional<bool>& f) -> std::optional<int64_t> {
                if (!f && !novo) return std::nullopt;
                return f == false ? 0 : 1;
            };
            std::optional<std::string> tipo;
            // A new employee without a contract text gets the default that tipo_contrato gives for
            // an empty text, "Indeterminado". An existing one keeps the stored type.
            if (contrato || novo) tipo = tipo_contrato(minusculas_unicode(contrato.value_or("")));
            // What the source gives nothing for: ativo when neither the flag nor the leaving date is there,
            // independente without a processing type.
            std::optional<int64_t> ativo_v = ativo, independente_v = independente;
            if (!novo && !flag_ativo && !saida) ativo_v.reset();
            if (!novo && !processamento) independente_v.reset();
            // The arguments follow kColunas one by one. The key is passed twice: first as the
            // employee's number (?1) and last as the source key (?41).
            st.ligar_todos(
                chave, *nome, coluna_origem(l, {"Sexo"}), data_origem(l, {"DataNascimento"}),
                coluna_origem(l, {"EstadoCivil"}), coluna_origem(l, {"Nacionalidade"}),
                coluna_origem(l, {"Naturalidade"}), coluna_origem(l, {"N_BI", "BI", "NumeroBI"}),
                coluna_origem(l, {"LocalEmissao"}), data_origem(l, {"BI_DataValidade"}),
                coluna_origem(l, {"NIF"}), coluna_origem(l, {"NumeroINSS", "INSS"}),
                coluna_origem(l, {"Morada", "Endereco"}), coluna_origem(l, {"Localidade"}),
                coluna_origem(l, {"Municipio"}), coluna_origem(l, {"Provincia"}),
                coluna_origem(l, {"Telefone", "Telemovel"}), coluna_origem(l, {"Email"}), departamento,
                funcao, categoria, tipo, data_origem(l, {"Inicio_Funcoes", "DataAdmissao", "DataCadastro"}),
                saida, coluna_origem(l, {"MotivoFimContrato"}), m({"Salario_Base", "SalarioBase"}),
                m({"Subsidio_Alimentacao"}), m({"Subsidio_Transporte"}), m({"Sub_Chefia"}), m({"Sub_Turno"}),
                m({"Sub_Falhas"}), m({"Sub_Arrendamento"}), m({"SubsidioAtavio"}),
                m({"SubsidioIsencaoHorario"}), m({"SubsidioDeslocacao"}), flag(flag_inss), flag(flag_irt),
                coluna_origem(l, {"Func_pagto_IBAN", "IBAN"}), ativo_v, independente_v, chave);
        };
        auto st = c.tx->preparar(existe ? atualizacao : insercao);
        bind(st, !existe);
        st.executar();
        // The id is read back by key because an update inserts nothing, so ultimo_id() would not
        // give this employee's id. The row exists, as the statement above has just written or
        // updated it.
        mapa[minusculas_unicode(chave)] =
            *c.tx->valor<int64_t>("SELECT id FROM funcionarios WHERE id_origem = ?", chave);
        // Counts the source rows handled, whether inserted or updated.
        ++contador;
    }
    contar_importados(c.rel.contagens, "Funcionários", contador);

    const auto& agregado = c.conjuntos["rh_agregado"];
    // Holds the employees whose stored family members were already removed in this run. The
    // removal happens at the first usable row of an employee, so the list is replaced, not
    // extended, and an employee for whom the source has no usable row keeps the stored members.
    std::set<int64_t> limpos;
    int64_t membros = 0;
    for (const auto& l : agregado) {
        auto k = coluna_origem(l, {"IdFuncionario"});
        if (!k) continue;
        auto it = mapa.find(minusculas_unicode(*k));
        if (it == mapa.end()) continue;
        auto nome = coluna_origem(l, {"NomeAgregado", "Nome"});
        // This test has to stay before the removal below; otherwise a row without a name would
        // empty the employee's list and put nothing in its place.
        if (!nome) continue;
        if (limpos.insert(it->second).second)
            c.tx->executar("DELETE FROM rh_agregado WHERE funcionario_id = ?", it->second);
        c.tx->executar(
            "INSERT INTO rh_agregado (funcionario_id, nome, parentesco, data_nascimento) VALUES (?, ?, ?, ?)",
            it->second, *nome, coluna_origem(l, {"Parentesco", "GrauParentesco"}),
            data_origem(l, {"DataNascimento"}));
        ++membros;
    }
    // Recounted for every employee that has a source key, including those from earlier imports, so
    // the number agrees with the member rows even where this run changed none.
    c.tx->executar(
        "UPDATE funcionarios SET dependentes = (SELECT COUNT(*) FROM rh_agregado a WHERE "
        "a.funcionario_id = funcionarios.id) WHERE id_origem IS NOT NULL");
    if (!agregado.empty()) contar_importados(c.rel.contagens, "Agregado familiar", membros);

    const auto& ferias = c.conjuntos["rh_ferias"];
    // Catches a period that the source repeats, without asking the database again. The query below
    // catches the periods that an earlier import or a user already stored.
    std::set<std::tuple<int64_t, std::string, std::string>> vistas;
    int64_t n_ferias = 0;
    for (const auto& l : ferias) {
        auto k = coluna_origem(l, {"IdFuncionario"});
        if (!k) continue;
        auto it = mapa.find(minusculas_unicode(*k));
        if (it == mapa.end()) continue;
        auto inicio = data_origem(l, {"DataInicial", "Ferias_Inicio"});
        auto fim = data_origem(l, {"DataFinal", "Ferias_Termino"});
        if (!inicio || !fim) continue;
        if (!vistas.insert({it->second, *inicio, *fim}).second) continue;
        if (c.tx->valor<int64_t>("SELECT COUNT(*) FROM rh_ferias WHERE funcionario_id = ? AND data_inicio = "
                                 "? AND data_fim = ?",
                                 it->second, *inicio, *fim)
                .value_or(0) >= 1)
            continue;
        // The source's number of days is taken as it stands. Otherwise both end days count:
        // 2024-08-01 to 2024-08-15 is a difference of 14, plus 1, so 15 days. If a date cannot be
        // read the value stays 0.
        int64_t dias = 0;
        if (auto d = inteiro_origem(l, {"Dias"}))
            dias = *d;
        else if (auto a = dia(*inicio), b = dia(*fim); a && b)
            dias = (*b - *a).count() + 1;
        // Without a year in the source, the year of the first day is used: a holiday from
        // 2023-12-27 to 2024-01-05 belongs to 2023.
        int64_t ano = 0;
        if (auto a = inteiro_origem(l, {"Ano"}))
            ano = *a;
        else
            ano = inteiro_texto(inicio->substr(0, 4)).value_or(0);
        // The state comes from the last day alone: a holiday that ended before today is "GOZADA",
        // and one that ends today or later is "MARCADA".
        c.tx->executar(
            "INSERT INTO rh_ferias (funcionario_id, ano, data_inicio, data_fim, dias, estado, observacoes) "
            "VALUES (?, ?, ?, ?, ?, ?, 'Importado do SARDUP')",
            it->second, ano, *inicio, *fim, dias, *fim < hoje ? "GOZADA" : "MARCADA");
        ++n_ferias;
    }
    if (!ferias.empty()) contar_importados(c.rel.contagens, "Férias", n_ferias);

    c.rel.avisos.push_back(
        "Funcionários importados: confirme subsídios, IBAN e a tabela de IRT na Configuração "
        "Salarial antes do primeiro processamento.");
}

// ---------------------------------------------------------------------------------------------------------
// Payroll history.

std::optional<int> mes_origem(const LinhaOrigem& linha, NomesColuna nomes) {
    // A numeric value is decisive: 5 gives May, while 0 or 13 gives nothing and is not tried as a
    // name. Other text is matched by its first three letters in lower case, so "Março" and "MAR"
    // both give 3.
    auto v = valor_coluna(linha, nomes);
    if (!v) return std::nullopt;
    if (auto n = valor_numero(*v)) {
        const int64_t m = arredondar(*n);
        if (m >= 1 && m <= 12) return static_cast<int>(m);
        return std::nullopt;
    }
    const std::string t = minusculas_unicode(valor_texto(*v).value_or(""));
    static constexpr std::string_view kMeses[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                                  "jul", "ago", "set", "out", "nov", "dez"};
    for (int i = 0; i < 12; ++i)
        if (t.starts_with(kMeses[i])) return i + 1;
    return std::nullopt;
}

// Asks the database and not the map of importar_funcionarios, so payroll rows also find employees
// stored by an earlier import. The key is compared without regard to case.
std::optional<int64_t> funcionario_por_origem(Transacao& tx, const LinhaOrigem& linha, NomesColuna nomes) {
    auto t = coluna_origem(linha, nomes);
    if (!t) return std::nullopt;
    return tx->valor<int64_t>("SELECT id FROM funcionarios WHERE lower(id_origem) = lower(?)", *t);
}

namespace {

// The key a payslip line and its payslip share: the employee key (or its absence), year and month.
std::string chave_recibo(const std::optional<std::string>& funcionario, int64_t ano, int mes) {
    // The leading "1" or "0" keeps an absent employee key apart from a present one, and the
    // separator character keeps the three parts from running together. Key "A7" in May 2023 gives
    // "1a7", "2023" and "5" joined by it.
    return (funcionario ? "1" + minusculas_unicode(*funcionario) : std::string("0")) + '\x1f' +
           std::to_string(ano) + '\x1f' + std::to_string(mes);
}

void linhas_recibo(ContextoEtapa& c, const std::unordered_map<std::string, std::string>& rubricas,
                   const std::vector<const LinhaOrigem*>& linhas, int64_t recibo) {
    for (const LinhaOrigem* p : linhas) {
        const LinhaOrigem& l = *p;
        // A line without a code is kept under "OUT", so its value still shows on the payslip.
        const std::string rubrica = coluna_origem(l, {"CodDescritivo", "Codigo", "Rubrica"}).value_or("OUT");
        std::string tipo;
        // The type recorded here for a known code takes precedence over what the source says about
        // the line.
        if (auto it = rubricas.find(rubrica); it != rubricas.end()) {
            tipo = it->second;
        } else {
            // For an unknown code the source's movement decides: text beginning with "d", or
            // exactly "-1" or "2", makes a deduction. Everything else, including a missing
            // movement, is a remuneration.
            const std::string m = minusculas_unicode(coluna_origem(l, {"Movimento", "Tipo"}).value_or(""));
            tipo = m.starts_with("d") || m == "-1" || m == "2" ? "DESCONTO" : "REMUNERACAO";
        }
        // A missing description falls back to the code. A missing quantity stays empty, whereas a
        // missing value is stored as 0.
        c.tx->executar(
            "INSERT INTO rh_recibo_linhas (recibo_id, rubrica, descricao, tipo, quantidade, valor) VALUES "
            "(?, ?, ?, ?, ?, ?)",
            recibo, rubrica, coluna_origem(l, {"Descritivo", "Descricao", "Abreviatura"}).value_or(rubrica),
            tipo, numero_origem(l, {"Quantidade", "QTD", "Qtd"}), montante0(l, {"Valor"}));
    }
}

}  // namespace

// Runs after the employees are stored, because payslips, fees and changes are attached to them by
// source key. It takes the payroll months first, then the fees, then the pending changes and
// advances; what is already stored is passed over, so a repeated import does not double the
// history.
void importar_salarios(ContextoEtapa& c) {
    // Code to type of the pay items known here. It gives the payslip lines their type, and further
    // down it decides which monthly changes can be accepted.
    std::unordered_map<std::string, std::string> rubricas;
    {
        auto st = c.tx->preparar("SELECT codigo, tipo FROM rh_rubricas");
        while (st.passo())
            rubricas[st.texto(0)] = st.texto(1);
    }

    const auto& cabecalhos = c.conjuntos["rh_proc_cab"];
    // Each source row is one employee's payslip, and the rows sharing a year and month form one
    // processed run. The ordered map makes the months go in from oldest to newest. The pointers
    // refer to rows inside `c.conjuntos`, which must not change while they are in use.
    std::map<std::pair<int64_t, int>, std::vector<const LinhaOrigem*>> meses;
    for (const auto& l : cabecalhos) {
        auto ano = inteiro_origem(l, {"Ano", "AnoProcessamento"});
        auto mes = mes_origem(l, {"Mes", "MesProcessamento", "MesExtenso"});
        if (ano && mes) meses[{*ano, *mes}].push_back(&l);
    }
    // The payslip lines grouped once by (employee key, year, month), each group in source order: the same
    // lines, in the same order, as a scan of the whole list per payslip would attach.
    std::unordered_map<std::string, std::vector<const LinhaOrigem*>> linhas;
    for (const auto& l : c.conjuntos["rh_proc_linhas"]) {
        auto ano = inteiro_origem(l, {"Ano", "AnoProcessamento"});
        auto mes = mes_origem(l, {"Mes", "MesProcessamento", "MesExtenso"});
        if (ano && mes) linhas[chave_recibo(coluna_origem(l, {"IdFuncionario"}), *ano, *mes)].push_back(&l);
    }
    // A named empty list lets the choice further down yield a reference in both cases, so no list
    // is copied for a payslip.
    static const std::vector<const LinhaOrigem*> kSemLinhas;

    int64_t processamentos = 0, recibos = 0, meses_sem_funcionario = 0;
    std::string primeiro_sem_funcionario;
    for (const auto& [periodo, linhas_mes] : meses) {
        const auto [ano, mes] = periodo;
        // A month already processed is passed over whole, even if the source now has more payslips
        // for it. This covers runs made here as well as those from an earlier import.
        if (c.tx->valor<int64_t>("SELECT COUNT(*) FROM rh_processamentos WHERE ano = ? AND mes = ? AND "
                                 "estado = 'PROCESSADO'",
                                 ano, mes)
                .value_or(0) >= 1)
            continue;
        // The employees are resolved before anything is written, since whether the run gets
        // created depends on at least one being found. Rows of unknown employees are dropped from
        // a month that has others.
        std::vector<std::pair<const LinhaOrigem*, int64_t>> recibos_mes;
        for (const LinhaOrigem* p : linhas_mes)
            if (auto f = funcionario_por_origem(c.tx, *p, {"IdFuncionario", "Id"}))
                recibos_mes.emplace_back(p, *f);
        // A month none of whose payslips names a known employee is left out: an empty processed run would
        // block the month for good.
        if (recibos_mes.empty()) {
            // Just the first such month is kept as the example for the warning, in the form
            // "03/2021"; as the map is ordered, it is the earliest one.
            if (meses_sem_funcionario++ == 0) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%02d/%04lld", mes, static_cast<long long>(ano));
                primeiro_sem_funcionario = buf;
            }
            continue;
        }
        // The run is written before its payslips because they carry its id. Its total starts at 0
        // and is set once the payslips have been summed. It is stored as paid and marked as
        // imported.
        c.tx->executar(
            "INSERT INTO rh_processamentos (ano, mes, data, estado, utilizador_id, total_liquido, pago, "
            "importado) VALUES (?, ?, ?, 'PROCESSADO', ?, 0, 1, 1)",
            ano, mes, data_dia_28(ano, mes), c.utilizador);
        // Taken at once, as the payslip insertions below change the last id.
        const int64_t processamento = c.tx->ultimo_id();
        int64_t soma = 0;
        for (const auto& [p, funcionario] : recibos_mes) {
            const LinhaOrigem& l = *p;
            // The employee's stored data stands in for the name, tax number and social security
            // number that the payslip lacks; the employee number comes from here alone.
            auto f = c.tx->linha("SELECT nome, numero, nif, inss_numero FROM funcionarios WHERE id = ?",
                                 funcionario);
            // Gives nothing for a missing employee row or for a column that holds no text, such as
            // NULL.
            auto campo = [&](const char* k) -> std::optional<std::string> {
                if (!f || !(*f)[k].is_string()) return std::nullopt;
                return (*f)[k].get<std::string>();
            };
            const int64_t liquido = montante0(l, {"Liquido", "TotalLiquido", "ValorLiquido"});
            int64_t bruto = montante0(l, {"Iliquido", "TotalIliquido", "TotalRemuneracoes"});
            // Without a gross amount the net one is used, which makes the deductions below come
            // out as 0 instead of negative.
            if (bruto < 1) bruto = liquido;
            const int64_t base_inss = montante0(l, {"BaseTributavelINSS", "BaseINSS"});
            int64_t inss_empregador =
                montante0(l, {"INSSEmpresa", "ContribuicaoINSSEmpresa", "INSSEntidade"});
            // Without an employer's contribution, 8% of the contribution base is used: a base of
            // 100000 gives 8000.
            if (inss_empregador < 1) inss_empregador = arredondar(static_cast<double>(base_inss) * 0.08);
            // The deductions are derived, not read: a gross of 120000 and a net of 105000 give
            // 15000. If the net exceeds the gross the result is held at 0.
            const int64_t descontos = std::max<int64_t>(0, bruto - liquido);
            c.tx->executar(
                "INSERT INTO rh_recibos (processamento_id, funcionario_id, numero, nome, nif, inss_numero, "
                "departamento, funcao, categoria, iban, salario_base, total_remuneracoes, base_inss, "
                "inss_trabalhador, inss_empregador, base_irt, irt, total_descontos, liquido) VALUES (?, ?, "
                "?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                processamento, funcionario, campo("numero"),
                coluna_origem(l, {"Nome"}).has_value() ? coluna_origem(l, {"Nome"}) : campo("nome"),
                coluna_origem(l, {"NIF"}).has_value() ? coluna_origem(l, {"NIF"}) : campo("nif"),
                coluna_origem(l, {"NumeroINSS"}).has_value() ? coluna_origem(l, {"NumeroINSS"})
                                                             : campo("inss_numero"),
                coluna_origem(l, {"Departamento"}), coluna_origem(l, {"Funcao"}),
                coluna_origem(l, {"Categoria"}), coluna_origem(l, {"pagto_IBAN", "IBAN"}),
                montante0(l, {"SalarioBase", "Salario_Base"}), bruto, base_inss,
                montante0(l, {"ContribuicaoINSS", "INSS", "INSSTrabalhador"}), inss_empregador,
                montante0(l, {"BaseTributavelIRT", "BaseIRT"}), montante0(l, {"IRT"}), descontos, liquido);
            const int64_t recibo = c.tx->ultimo_id();
            // Finds the lines grouped earlier under the same employee key, year and month; a
            // payslip for which there are none is stored without lines.
            auto it = linhas.find(chave_recibo(coluna_origem(l, {"IdFuncionario", "Id"}), ano, mes));
            linhas_recibo(c, rubricas, it == linhas.end() ? kSemLinhas : it->second, recibo);
            // The saturating sum stops at the limit of the type, where a plain addition of extreme
            // source values could overflow.
            soma = somar_saturado(soma, liquido);
            ++recibos;
        }
        // Replaces the 0 written with the run by the sum of the net amounts of the payslips
        // actually stored.
        c.tx->executar("UPDATE rh_processamentos SET total_liquido = ? WHERE id = ?", soma, processamento);
        ++processamentos;
    }
    // Reported whenever the source has payslip headers, so a repeated import that adds nothing
    // shows 0 instead of leaving the lines out.
    if (!cabecalhos.empty()) {
        contar_importados(c.rel.contagens, "Processamentos salariais (meses)", processamentos);
        contar_importados(c.rel.contagens, "Recibos de salário", recibos);
    }

    const auto& honorarios = c.conjuntos["rh_honorarios"];
    int64_t n_honorarios = 0;
    for (const auto& l : honorarios) {
        auto f = funcionario_por_origem(c.tx, l, {"IdDiarista", "IdFuncionario"});
        if (!f) continue;
        auto ano = inteiro_origem(l, {"Ano"});
        auto mes = mes_origem(l, {"Mes", "MesExtenso"});
        if (!ano || !mes) continue;
        const int64_t iliquido = montante0(l, {"ValorIliquido", "Iliquido"});
        // A fee is recognised by employee, year, month and gross amount. Rows that agree in these
        // four count as the same fee, whether they come from this source or were stored before.
        if (c.tx->valor<int64_t>("SELECT COUNT(*) FROM rh_honorarios WHERE funcionario_id = ? AND ano = ? "
                                 "AND mes = ? AND iliquido = ?",
                                 *f, *ano, *mes, iliquido)
                .value_or(0) >= 1)
            continue;
        const std::string t = minusculas_unicode(coluna_origem(l, {"TipoProcessamento"}).value_or(""));
        // "hora" is looked for before "dia", and a text with neither is monthly. "Diarista"
        // contains "dia" and so gives "DIA".
        const char* tipo = t.find("hora") != std::string::npos  ? "HORA"
                           : t.find("dia") != std::string::npos ? "DIA"
                                                                : "MENSAL";
        // Having a fee is itself the sign of an independent worker, so this holds even if the
        // employee's own row did not say so. It is set for newly stored fees, after the duplicates
        // have been passed over.
        c.tx->executar("UPDATE funcionarios SET independente = 1 WHERE id = ?", *f);
        // Past fees go in as processed and paid. Missing details get neutral values: day 28 of the
        // month as the date, a quantity of 1 and a tax rate of 0.
        c.tx->executar(
            "INSERT INTO rh_honorarios (funcionario_id, data, ano, mes, tipo, valor_base, quantidade, "
            "iliquido, "
            "irt_pct, irt, liquido, descricao, estado, pago, utilizador_id, importado) VALUES (?, ?, ?, ?, "
            "?, ?, ?, ?, "
            "?, ?, ?, 'Importado do SARDUP', 'PROCESSADO', 1, ?, 1)",
            *f, data_origem(l, {"DataProcessamento", "Data"}).value_or(data_dia_28(*ano, *mes)), *ano, *mes,
            tipo, montante0(l, {"Honorario", "ValorBase"}),
            numero_origem(l, {"TotalDias", "Quantidade"}).value_or(1.0), iliquido,
            numero_origem(l, {"IRTPorcento", "TaxaIRT"}).value_or(0.0), montante0(l, {"IRT"}),
            montante0(l, {"TotalLiquido", "Liquido"}), c.utilizador);
        ++n_honorarios;
    }
    if (!honorarios.empty()) contar_importados(c.rel.contagens, "Honorários (histórico)", n_honorarios);

    const auto& alteracoes = c.conjuntos["rh_alteracoes"];
    const auto& adiantamentos = c.conjuntos["rh_adiantamentos"];
    int64_t n_alteracoes = 0, sem_rubrica = 0;
    const std::string hoje = hoje_iso();
    // One routine serves both sets, since changes and advance instalments end up as rows of the
    // same table; `adiantamento` selects how the pay item, value and description are obtained.
    auto importar_alteracao = [&](const LinhaOrigem& l, bool adiantamento) {
        const std::string estado =
            minusculas_unicode(coluna_origem(l, {"StatusProcessamento", "Estado"}).value_or(""));
        auto tem = [&](std::string_view s) { return estado.find(s) != std::string::npos; };
        // "process" alone is not enough, because "não processado" contains it too; the next line
        // therefore looks for a negation or "pend". "Processado" is left out as already settled,
        // while "Não processado", "Pendente" and an empty state are imported.
        const bool processado = tem("process") || estado == "1" || estado == "s" || estado == "sim";
        if (processado && !tem("não") && !tem("nao") && !tem("pend")) return;
        auto f = funcionario_por_origem(c.tx, l, {"IdFuncionario"});
        if (!f) return;
        auto ano = inteiro_origem(l, {"AnoProcessamento", "Ano"});
        auto mes = mes_origem(l, {"MesProcessamento", "Mes"});
        if (!ano || !mes) return;
        std::string rubrica;
        int64_t valor;
        double quantidade;
        std::optional<std::string> descricao;
        // An instalment has no pay item of its own in this branch: it goes under the fixed code
        // "102" with quantity 0, and its number is kept in the description.
        if (adiantamento) {
            rubrica = "102";
            valor = montante0(l, {"ValorParcela", "Valor"});
            quantidade = 0;
            descricao = "Adiantamento (SARDUP) — parcela " + coluna_origem(l, {"Parcela"}).value_or("");
        } else {
            auto r = coluna_origem(l, {"CodDescritivo", "Codigo"});
            if (!r) return;
            rubrica = *r;
            valor = montante0(l, {"Valor"});
            quantidade = numero_origem(l, {"Quantidade", "QTD"}).value_or(0.0);
            descricao = coluna_origem(l, {"Descritivo"});
        }
        // A change with an unknown code is not stored but counted for the warning at the end, so
        // the user can enter it by hand. The fixed code of the advances passes through the same
        // test.
        if (!rubricas.contains(rubrica)) {
            ++sem_rubrica;
            return;
        }
        // Value and quantity are part of the comparison, so two changes of the same item in one
        // month are both kept if they differ in either.
        if (c.tx->valor<int64_t>(
                    "SELECT COUNT(*) FROM rh_alteracoes WHERE funcionario_id = ? AND ano = ? AND mes = ? "
                    "AND rubrica = ? AND valor = ? AND quantidade = ?",
                    *f, *ano, *mes, rubrica, valor, quantidade)
                .value_or(0) >= 1)
            return;
        c.tx->executar(
            "INSERT INTO rh_alteracoes (funcionario_id, ano, mes, rubrica, quantidade, valor, descricao, "
            "data) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            *f, *ano, *mes, rubrica, quantidade, valor, descricao, hoje);
        ++n_alteracoes;
    };
    for (const auto& l : alteracoes)
        importar_alteracao(l, false);
    for (const auto& l : adiantamentos)
        importar_alteracao(l, true);
    // Both sets share one count, which is why either of them being present is enough to report it.
    if (!alteracoes.empty() || !adiantamentos.empty())
        contar_importados(c.rel.contagens, "Alterações e adiantamentos por processar", n_alteracoes);
    if (sem_rubrica >= 1)
        c.rel.avisos.push_back(std::to_string(sem_rubrica) +
                               " alteração(ões) mensal(is) com rubricas que não existem no Vormali não foram "
                               "importadas; lance-as em Alterações do Mês.");
    if (meses_sem_funcionario >= 1)
        c.rel.avisos.push_back(
            std::to_string(meses_sem_funcionario) +
            " mês(es) de salários do SARDUP não foram importados: nenhum recibo corresponde a um "
            "funcionário (ex.: " +
            primeiro_sem_funcionario + ").");
}

// ---------------------------------------------------------------------------------------------------------
// Verification line 8.

std::optional<json> conferir_funcionarios(Transacao& tx, const Opcoes& o, const MapasImportacao&,
                                          const ConjuntosLidos& cj) {
    // No line is produced when payroll was not chosen or the source has no employees, as there
    // would be nothing to compare.
    if (!o.rh.valor || cj["rh_funcionarios"].empty()) return std::nullopt;
    // Compares the source's row count with the stored employees that have a source key. The first
    // includes rows without a name, which are not imported, and the second includes employees from
    // earlier imports, so the two can differ without a failure in this run.
    return linha_conferencia(
        "Funcionários", "n", static_cast<int64_t>(cj["rh_funcionarios"].size()),
        consulta_inteira(tx, "SELECT COUNT(*) FROM funcionarios WHERE id_origem IS NOT NULL"));
}

}  // namespace vormali
