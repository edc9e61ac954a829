// The monthly payroll computation: who is paid, each payslip's lines and totals, INSS and IRT.
#include "services/rh/calculo.hpp"

#include <cstdio>
#include <unordered_map>
#include <utility>

namespace vormali {

namespace {

// A missing column, a NULL or a number with decimals reads as 0, so an empty salary adds nothing
// and an empty flag does not count as 1.
int64_t inteiro_de(const json& linha, const char* coluna) {
    auto it = linha.find(coluna);
    return it != linha.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// Takes whole numbers as well as decimals: a percentage stored as 1 and one stored as 1.5 are both
// read, and NULL or text gives 0.
double real_de(const json& linha, const char* coluna) {
    auto it = linha.find(coluna);
    return it != linha.end() && it->is_number() ? it->get<double>() : 0.0;
}

// A `valor` of 1 or more is the final amount of the line. Below that, calcular_recibo works the
// amount out from `quantidade`, whose meaning (days, hours or a percentage) depends on the code.
struct Alteracao {
    std::string rubrica;
    double quantidade = 0;
    int64_t valor = 0;
    std::optional<std::string> descricao;
};

// Percentages are held as written, 3 meaning 3%, and divided by 100 where they are used.
// calcular_salarios fills the fields by position, so their order matters.
struct Parametros {
    double pct_trabalhador;
    double pct_empregador;
    double dias;
    double horas;
    double acrescimo;
};

// The steps depend on each other: all remunerations and ordinary discounts are gathered first,
// then the INSS base, then the IRT base, which needs the worker's INSS, and last the totals. The
// INSS and IRT lines join the discounts only after these have been summed.
ReciboCalculado calcular_recibo(json funcionario, const std::vector<Alteracao>& alteracoes,
                                const Parametros& p, const CatalogoRubricas& catalogo,
                                const std::vector<Escalao>& escaloes) {
    ReciboCalculado r;
    const double base = static_cast<double>(inteiro_de(funcionario, "salario_base"));
    // With no working days or hours configured the rates are 0 instead of a division by zero. A
    // base of 220000 with 22 days of 8 hours gives 10000 a day and 1250 an hour.
    const double diaria = p.dias > 0 ? base / p.dias : 0.0;
    const double horaria = p.dias * p.horas > 0 ? base / (p.dias * p.horas) : 0.0;
    const double fator = 1 + p.acrescimo / 100;

    std::vector<LinhaRecibo> rem;
    std::vector<LinhaRecibo> desc;

    juntar_remuneracao(rem, catalogo, "001", inteiro_de(funcionario, "salario_base"), std::nullopt,
                       std::nullopt);
    for (auto& [codigo, valor] : subsidios_fixos(funcionario))
        juntar_remuneracao(rem, catalogo, codigo, valor, std::nullopt, std::nullopt);

    for (const auto& a : alteracoes) {
        auto ru = catalogo.find(a.rubrica);
        const std::optional<double> quantidade =
            a.quantidade > 0 ? std::optional<double>(a.quantidade) : std::nullopt;
        // A code the catalogue does not know takes the other branch and is handled as a
        // remuneration.
        if (ru != catalogo.end() && ru->second.tipo == "DESCONTO") {
            int64_t valor = 0;
            if (a.valor >= 1) {
                valor = a.valor;
            } else if (a.rubrica == "101") {
                // Code 101 without an amount is priced in days: 2 days at 10000 take off 20000. A
                // result below 1 leaves no line.
                valor = arredondar(a.quantidade * diaria);
                if (valor < 1) continue;
            } else {
                // No other discount has a formula, so one without an amount is left out of the
                // payslip.
                continue;
            }
            desc.push_back(LinhaRecibo{quantidade, a.rubrica,
                                       a.descricao ? *a.descricao : descricao_rubrica(catalogo, a.rubrica),
                                       "DESCONTO", valor});
        } else {
            int64_t valor = 0;
            if (a.valor >= 1) {
                valor = a.valor;
            } else if (a.rubrica == "006") {
                // Hours at the hourly rate plus the surcharge: 10 hours at 1250 with 50% extra
                // give 1250 * 10 * 1.5 = 18750.
                valor = arredondar(horaria * a.quantidade * fator);
            } else if (a.rubrica == "004" || a.rubrica == "005") {
                // For these two codes the quantity is a percentage of the base salary, 50 when
                // none is given: on 220000 that is 110000.
                const double pct = a.quantidade > 0 ? a.quantidade : 50.0;
                valor = arredondar(pct * base / 100);
            } else {
                // Any other code, unknown ones included, counts its quantity as days at the daily
                // rate.
                valor = arredondar(diaria * a.quantidade);
            }
            juntar_remuneracao(rem, catalogo, a.rubrica, valor, quantidade, a.descricao);
        }
    }

    const double sindicato = real_de(funcionario, "desconto_sindicato");
    // The quantity shown on this line is the percentage itself: 1% of 220000 is 2200. It is added
    // before the sums below, so the catalogue's flags for 103 decide whether it lowers the INSS
    // and IRT bases.
    if (sindicato > 0)
        desc.push_back(LinhaRecibo{sindicato, "103", descricao_rubrica(catalogo, "103"), "DESCONTO",
                                   arredondar(base * sindicato / 100)});

    int64_t descontos_inss = 0;
    int64_t descontos_irt = 0;
    for (const auto& l : desc) {
        auto ru = catalogo.find(l.rubrica);
        // A discount with an unknown code still lowers the net pay but neither of the two bases.
        if (ru == catalogo.end()) continue;
        if (ru->second.incide_inss) descontos_inss += l.valor;
        if (ru->second.incide_irt) descontos_irt += l.valor;
    }

    int64_t soma_inss = 0;
    int64_t soma_irt = 0;
    for (const auto& l : rem) {
        r.total_remuneracoes += l.valor;
        auto ru = catalogo.find(l.rubrica);
        // An unknown code counts towards the INSS base but not towards the IRT base.
        if (ru == catalogo.end() || ru->second.incide_inss) soma_inss += l.valor;
        // Only the part of each line above its exemption is taxed: with 30000 exempt, a line of
        // 40000 adds 10000 and one of 25000 adds 0, never a negative amount that would eat into
        // other lines.
        if (ru != catalogo.end() && ru->second.incide_irt)
            soma_irt += std::max<int64_t>(0, l.valor - ru->second.isento_irt_ate);
    }

    r.base_inss = soma_inss - descontos_inss;
    // Discounts larger than the remunerations would make the base negative, and the contributions
    // with it.
    if (r.base_inss < 1) r.base_inss = 0;
    if (inteiro_de(funcionario, "desconta_inss") == 1) {
        const double b = static_cast<double>(r.base_inss);
        r.inss_trabalhador = arredondar(b * p.pct_trabalhador / 100);
        // The employer's share is reported beside the payslip and does not enter the employee's
        // discounts.
        r.inss_empregador = arredondar(b * p.pct_empregador / 100);
    }

    // The worker's INSS comes off before tax, so it must already be known here: 220000 taxable
    // less 6600 of INSS leaves 213400. It is 0 for an employee who does not pay INSS.
    r.base_irt = soma_irt - (descontos_irt + r.inss_trabalhador);
    if (r.base_irt < 1) r.base_irt = 0;
    if (inteiro_de(funcionario, "desconta_irt") == 1) r.irt = irt_por_escaloes(escaloes, r.base_irt);

    // Summed before the INSS and IRT lines are appended, because the total below adds those two
    // amounts on their own; a later sum would count them twice.
    int64_t descontos_linhas = 0;
    for (const auto& l : desc)
        descontos_linhas += l.valor;
    if (r.inss_trabalhador >= 1)
        desc.push_back(LinhaRecibo{std::nullopt, "INSS",
                                   "Segurança Social (" + numero_curto(p.pct_trabalhador) + "%)", "DESCONTO",
                                   r.inss_trabalhador});
    if (r.irt >= 1) desc.push_back(LinhaRecibo{std::nullopt, "IRT", "IRT", "DESCONTO", r.irt});

    r.total_descontos = descontos_linhas + r.inss_trabalhador + r.irt;
    r.liquido = r.total_remuneracoes - r.total_descontos;
    r.linhas = std::move(rem);
    r.linhas.insert(r.linhas.end(), std::make_move_iterator(desc.begin()),
                    std::make_move_iterator(desc.end()));
    // Moved last, since the steps above still read the salary, the allowances and the flags from
    // it.
    r.funcionario = std::move(funcionario);
    return r;
}

}  // namespace

// The order by `de` matters to irt_por_escaloes, which stops at the first bracket that fits. The
// selected columns follow the order of the fields of Escalao.
std::vector<Escalao> carregar_escaloes(Conexao& c) {
    std::vector<Escalao> r;
    auto st = c.preparar("SELECT de, ate, parcela_fixa, taxa, excesso FROM rh_irt_escaloes ORDER BY de");
    while (st.passo())
        r.push_back(Escalao{st.inteiro(0), st.inteiro_opcional(1), st.inteiro(2), st.real(3), st.inteiro(4)});
    return r;
}

int64_t irt_por_escaloes(const std::vector<Escalao>& escaloes, int64_t base_irt) {
    if (base_irt < 1) return 0;
    for (const auto& e : escaloes) {
        if (base_irt < e.de || (e.ate && base_irt > *e.ate)) continue;
        // A bracket without a rate charges its fixed part alone, and `excesso` is not used.
        if (e.taxa <= 0) return e.parcela_fixa;
        // With a fixed part of 10000, a rate of 13 and an `excesso` of 100000, a base of 150000
        // pays 10000 + 13% of 50000 = 16500.
        return e.parcela_fixa + arredondar(e.taxa * static_cast<double>(base_irt - e.excesso) / 100);
    }
    return 0;
}

std::pair<std::string, std::string> limites_mes(int64_t ano, int64_t mes) {
    int dia = 31;
    if (mes == 4 || mes == 6 || mes == 9 || mes == 11) {
        dia = 30;
    } else if (mes == 2) {
        // 2024 and 2000 have 29 days in February, 2023 and 1900 have 28.
        const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
        dia = bissexto ? 29 : 28;
    }
    // Two 64-bit numbers of up to 20 characters each fit with the dashes and the day, so an odd
    // year or month is not cut short. The zero padding makes the dates compare correctly as text,
    // which the queries of calcular_salarios rely on.
    char inicio[64];
    char fim[64];
    std::snprintf(inicio, sizeof inicio, "%04lld-%02lld-01", static_cast<long long>(ano),
                  static_cast<long long>(mes));
    std::snprintf(fim, sizeof fim, "%04lld-%02lld-%02d", static_cast<long long>(ano),
                  static_cast<long long>(mes), dia);
    return {inicio, fim};
}

// Parameters, catalogue and brackets are read once and shared by all payslips. The employees and
// the month's changes are then loaded separately and matched in memory by employee id.
std::vector<ReciboCalculado> calcular_salarios(Conexao& c, int64_t ano, int64_t mes) {
    const Parametros p{
        config_numero_rh(c, "rh.inss_trabalhador", 3),
        config_numero_rh(c, "rh.inss_empregador", 8),
        config_numero_rh(c, "rh.dias_uteis", 22),
        config_numero_rh(c, "rh.horas_dia", 8),
        config_numero_rh(c, "rh.acrescimo_horas_extra", 50),
    };
    const CatalogoRubricas catalogo = carregar_rubricas(c);
    const std::vector<Escalao> escaloes = carregar_escaloes(c);
    const auto [inicio, fim] = limites_mes(ano, mes);

    std::vector<json> funcionarios;
    {
        auto st = c.preparar(
            "SELECT f.*, d.descricao AS departamento, fu.descricao AS funcao, c.descricao AS categoria\n"
            "  FROM funcionarios f\n"
            "  LEFT JOIN rh_departamentos d ON d.id = f.departamento_id\n"
            "  LEFT JOIN rh_funcoes fu ON fu.id = f.funcao_id\n"
            "  LEFT JOIN rh_categorias c ON c.id = f.categoria_id\n"
            " WHERE f.ativo = 1 AND f.independente = 0 AND (f.data_admissao IS NULL OR f.data_admissao <= "
            "?1)\n"
            "   AND (f.data_saida IS NULL OR f.data_saida >= ?2)\n"
            "   AND NOT EXISTS (SELECT 1 FROM rh_prestacoes pr WHERE pr.funcionario_id = f.id AND "
            "pr.suspensao = 1\n"
            "                      AND pr.data_inicio <= ?2 AND pr.data_fim >= ?1)\n"
            " ORDER BY f.nome COLLATE PT");
        // ?1 is the last day and ?2 the first, so whoever joins or leaves during the month is
        // included. Swapped, they would drop those people and would exclude anyone suspended for
        // even part of the month.
        st.ligar(1, fim);
        st.ligar(2, inicio);
        while (st.passo())
            funcionarios.push_back(st.linha());
    }

    std::unordered_map<int64_t, std::vector<Alteracao>> alteracoes;
    {
        // Changes already processed are left out, and the order by id fixes the order of their
        // lines on the payslip.
        auto st = c.preparar(
            "SELECT funcionario_id, rubrica, quantidade, valor, descricao FROM rh_alteracoes\n"
            " WHERE ano = ? AND mes = ? AND processado = 0 ORDER BY id");
        st.ligar_todos(ano, mes);
        while (st.passo())
            alteracoes[st.inteiro(0)].push_back(
                Alteracao{st.texto(1), st.real(2), st.inteiro(3), st.texto_opcional(4)});
    }

    // Gives employees without changes an empty list to refer to, so neither case copies a vector.
    static const std::vector<Alteracao> kNenhuma;
    std::vector<ReciboCalculado> r;
    r.reserve(funcionarios.size());
    for (auto& f : funcionarios) {
        // The id is looked up before the row is moved into calcular_recibo on the next line.
        auto it = alteracoes.find(inteiro_de(f, "id"));
        r.push_back(calcular_recibo(std::move(f), it == alteracoes.end() ? kNenhuma : it->second, p, catalogo,
                                    escaloes));
    }
    return r;
}

}  // namespace vormali
