// Cash sessions of the point of sale: opening with a float, the summary of the station's session, the
// sessions of every station, cash-in and cash-out vouchers and the Z close counted by notes and coins.
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct AbrirIn {
    int64_t valor_inicial = 0;
    static constexpr std::string_view nome_registo = "AbrirIn";
    static constexpr auto campos() { return std::tuple{campo("valor_inicial", &AbrirIn::valor_inicial)}; }
};

struct MovLinhaIn {
    std::string descricao;
    std::optional<std::string> rubrica;
    int64_t valor = 0;
    static constexpr std::string_view nome_registo = "MovLinhaIn";
    static constexpr auto campos() {
        return std::tuple{campo("descricao", &MovLinhaIn::descricao), campo("rubrica", &MovLinhaIn::rubrica),
                          campo("valor", &MovLinhaIn::valor)};
    }
};

struct MovIn {
    std::string tipo;
    int64_t valor = 0;
    std::string descricao;
    std::optional<std::string> rubrica;
    std::optional<std::string> modo;
    std::optional<std::string> beneficiario;
    std::vector<MovLinhaIn> linhas;
    static constexpr std::string_view nome_registo = "MovIn";
    static constexpr auto campos() {
        return std::tuple{campo("tipo", &MovIn::tipo),
                          campo_padrao("valor", &MovIn::valor),
                          campo_padrao("descricao", &MovIn::descricao),
                          campo("rubrica", &MovIn::rubrica),
                          campo("modo", &MovIn::modo),
                          campo("beneficiario", &MovIn::beneficiario),
                          campo_padrao("linhas", &MovIn::linhas)};
    }
};

struct FecharIn {
    std::optional<int64_t> valor_contado;
    std::optional<std::map<std::string, int64_t>> contagem;
    std::optional<std::map<std::string, int64_t>> contado_modos;
    std::optional<std::string> observacoes;
    // The coins below 1 Kz the drawer holds, as their value in cêntimos (change given after a discount or a
    // coupon is in cêntimos): added to a count by notes and coins, which it makes on its own when there is
    // none. Stored in `contagem` as the denomination "0.01" with that many pieces.
    std::optional<int64_t> centimos;
    static constexpr std::string_view nome_registo = "FecharIn";
    static constexpr auto campos() {
        return std::tuple{
            campo("valor_contado", &FecharIn::valor_contado), campo("contagem", &FecharIn::contagem),
            campo("contado_modos", &FecharIn::contado_modos), campo("observacoes", &FecharIn::observacoes),
            campo("centimos", &FecharIn::centimos)};
    }
};

json caixa_abrir(Estado& e, const AbrirIn& in);         // a session
json caixa_estado_metodo(Estado& e);                    // a session
json caixa_obter(Estado& e, const IdIn& in);            // a session
json caixa_sessoes(Estado& e);                          // a session
json caixa_movimento(Estado& e, const MovIn& in);       // "caixa.movimentos"
json caixa_movimento_obter(Estado& e, const IdIn& in);  // a session
json caixa_fechar(Estado& e, const FecharIn& in);       // "pos.fecho_caixa"

// The 12 notes and coins in kwanzas, largest first.
inline constexpr int64_t kDenominacoes[] = {5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5, 2, 1};
// The key of a stored count under which the cêntimos below 1 Kz are kept, one piece a cêntimo.
inline constexpr const char* kChaveCentimos = "0.01";

}  // namespace vormali
