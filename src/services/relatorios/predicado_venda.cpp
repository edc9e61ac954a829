// The shared sales predicate: the channel check and the store restriction.
#include "services/relatorios/predicado_venda.hpp"

#include <cstdio>

#include "core/erro.hpp"
#include "core/estado.hpp"

namespace vormali {

void validar_canal(const std::optional<std::string>& canal) {
    if (canal && *canal != "api" && *canal != "balcao")
        throw erro_msg("Canal inválido: use «api» ou «balcao».");
}

std::string filtro_loja(std::optional<int64_t> armazem_sessao) {
    if (!armazem_sessao) return {};
    return " AND d.armazem_id = " + std::to_string(*armazem_sessao);
}

std::string filtro_loja(Estado& e) {
    return filtro_loja(armazem_da_sessao(e));
}

namespace {

bool escrita_como_data(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) return false;
    return true;
}

// The month `delta` months from "YYYY-MM".
std::string mes_somado(const std::string& mes, int delta) {
    int ano = std::stoi(mes.substr(0, 4));
    int m = std::stoi(mes.substr(5, 2)) - 1 + delta;
    ano += m >= 0 ? m / 12 : (m - 11) / 12;
    m = ((m % 12) + 12) % 12;
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d", ano, m + 1);
    return b;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> meses_inteiros(const std::string& de,
                                                                  const std::string& ate) {
    if (!escrita_como_data(de) || !escrita_como_data(ate)) return std::nullopt;
    std::string primeiro = de.substr(0, 7);
    if (de > primeiro + "-01") primeiro = mes_somado(primeiro, 1);
    std::string ultimo = ate.substr(0, 7);
    if (ate < ultimo + "-31") ultimo = mes_somado(ultimo, -1);
    // The text order is what counts (a month "13" written in a date lies between "12" and the next year),
    // so the two ends are checked as text; past year 9999 no month is found.
    if (primeiro.size() != 7 || ultimo.size() != 7 || primeiro > ultimo || de > primeiro + "-01" ||
        ultimo + "-31" > ate)
        return std::nullopt;
    return std::make_pair(primeiro, ultimo);
}

std::optional<int64_t> loja_vinculada(Estado& e, std::optional<int64_t> pedida) {
    if (auto s = armazem_da_sessao(e)) return s;
    return pedida;
}

}  // namespace vormali
