// Payroll parameters and rubrics: settings readers, the rubric catalogue, payslip-line helpers and the
// closed-month test.
#include "services/rh/parametros.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/config.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

struct SubsidioFixo {
    const char* rubrica;
    // Used as a key into the employee's JSON row. A name that matches no key raises no error:
    // subsidios_fixos skips it and the allowance goes unpaid.
    const char* coluna;
};

// The allowance columns of `funcionarios`, in payslip order, each with the rubric it is paid under.
constexpr std::array<SubsidioFixo, 9> kSubsidiosFixos = {{
    {"002", "sub_alimentacao"},
    {"003", "sub_transporte"},
    {"008", "sub_chefia"},
    {"009", "sub_turno"},
    {"010", "abono_falhas"},
    {"011", "sub_arrendamento"},
    {"012", "sub_atavio"},
    {"013", "sub_isencao_horario"},
    {"014", "sub_deslocacao"},
}};

}  // namespace

// Since commas only turn into points, "6,5" gives 6.5, but "1.234,5" becomes "1.234.5" and is
// refused: thousands separators are not accepted.
std::optional<double> ler_numero_rh(std::string_view texto) {
    std::string t(texto);
    for (auto& ch : t)
        if (ch == ',') ch = '.';
    // from_chars takes a leading minus but no plus; a plus is allowed once, before the digits.
    size_t inicio = 0;
    // The second character is tested because from_chars would take the minus left after a skipped
    // plus and read "+-5" as -5.
    if (!t.empty() && t[0] == '+') {
        inicio = 1;
        if (t.size() > 1 && (t[1] == '-' || t[1] == '+')) return std::nullopt;
    }
    const char* a = t.data() + inicio;
    const char* b = t.data() + t.size();
    if (a == b) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(a, b, v, std::chars_format::general);
    // Parsing stops at the first character that does not fit, so the end must be reached: "12abc"
    // and "5 " are refused. from_chars also accepts "inf" and "nan", which the last test keeps
    // out.
    if (r.ec != std::errc() || r.ptr != b || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string numero_curto(double v) {
    // Fixed notation can be long: the largest double has 309 digits and the smallest ones need
    // some 326 characters. 400 holds them all, so the error code is not tested.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

double config_numero_rh(Conexao& c, std::string_view chave, double omissao) {
    auto t = config_ler(c, chave);
    if (!t) return omissao;
    // A stored text that cannot be read falls back to the default silently, just like a missing
    // row.
    return ler_numero_rh(*t).value_or(omissao);
}

CatalogoRubricas carregar_rubricas(Conexao& c) {
    CatalogoRubricas r;
    auto st = c.preparar(
        "SELECT codigo, descricao, tipo, incide_inss, incide_irt, isento_irt_ate FROM rh_rubricas");
    while (st.passo()) {
        Rubrica ru;
        ru.codigo = st.texto(0);
        ru.descricao = st.texto(1);
        ru.tipo = st.texto(2);
        // A NULL column gives an empty optional, which is unequal to 1, so the incidence stays
        // false.
        ru.incide_inss = st.inteiro_opcional(3) == 1;
        ru.incide_irt = st.inteiro_opcional(4) == 1;
        ru.isento_irt_ate = st.inteiro(5);
        // The key needs its own copy, because ru is moved into the map by the same call.
        std::string codigo = ru.codigo;
        r.emplace(std::move(codigo), std::move(ru));
    }
    return r;
}

std::string descricao_rubrica(const CatalogoRubricas& catalogo, std::string_view codigo) {
    auto it = catalogo.find(codigo);
    return it == catalogo.end() ? std::string(codigo) : it->second.descricao;
}

void juntar_remuneracao(std::vector<LinhaRecibo>& linhas, const CatalogoRubricas& catalogo,
                        std::string_view codigo, int64_t valor, std::optional<double> quantidade,
                        std::optional<std::string> descricao) {
    if (valor == 0) return;
    linhas.push_back(LinhaRecibo{quantidade, std::string(codigo),
                                 descricao ? std::move(*descricao) : descricao_rubrica(catalogo, codigo),
                                 "REMUNERACAO", valor});
}

std::vector<std::pair<std::string, int64_t>> subsidios_fixos(const json& funcionario) {
    std::vector<std::pair<std::string, int64_t>> r;
    for (const auto& s : kSubsidiosFixos) {
        auto it = funcionario.find(s.coluna);
        if (it == funcionario.end() || !it->is_number_integer()) continue;
        int64_t v = it->get<int64_t>();
        if (v > 0) r.emplace_back(s.rubrica, v);
    }
    return r;
}

bool mes_processado(Conexao& c, int64_t ano, int64_t mes) {
    // Cancelled runs do not count, which is what lets a month be processed again after rh_anular.
    auto n = c.valor<int64_t>(
        "SELECT COUNT(*) FROM rh_processamentos WHERE ano = ? AND mes = ? AND estado = 'PROCESSADO'", ano,
        mes);
    return n.value_or(0) > 0;
}

std::string mes_barra_ano(int64_t ano, int64_t mes) {
    // Two 64-bit numbers of up to 20 characters, the slash and the terminator take 42 bytes, so
    // any arguments fit.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld/%lld", static_cast<long long>(mes), static_cast<long long>(ano));
    return buf;
}

}  // namespace vormali
