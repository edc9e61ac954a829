// The wall-screen sales board and the monthly sales goal of each store it measures against.
//
// The goals are one setting, `tv.metas`: the compact JSON object of store id (canonical decimal) to goal in
// cêntimos, only goals above 0, members in byte order of their names. `metas_tv` reads it leniently (a value
// it cannot read is no goals); "tv.metasGuardar" replaces it whole, with its 'METAS_TV' audit row in the same
// write transaction. The board ("tv.painel") computes every figure from the sales documents on each call,
// through the shared sales predicate of services/relatorios, limited to the signed-in user's store when he is
// tied to one (the store is always a bound parameter).
//
// The "tv." methods arrive through the method table's prefix route (tv_despachar). "tv.painel" and "tv.metas"
// need a session only; "tv.metasGuardar" needs "sistema.configuracoes".
//
// Thread-safe: every body runs on pooled connections; a save is one write transaction.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;
class Conexao;

// Input of "tv.metasGuardar": store id (as text) to goal in cêntimos.
struct MetasIn {
    std::map<std::string, int64_t> metas;
    static constexpr std::string_view nome_registo = "MetasIn";
    static constexpr auto campos() { return std::tuple{campo("metas", &MetasIn::metas)}; }
};

// The highest goal of a store: 10 000 000 000 Kz in cêntimos.
inline constexpr int64_t kMetaMaxima = 1'000'000'000'000;

// Store id to goal (cêntimos, never below 0), ordered by id; a store that is absent has no goal. An absent
// setting, or one that is not a JSON object of whole 64-bit numbers, gives no goals; members whose name is
// not a signed decimal are skipped; when two names denote one store, the later in byte order wins. Throws
// Erro Db only.
std::map<int64_t, int64_t> metas_tv(Conexao& c);
std::map<int64_t, int64_t> metas_tv(Estado& e);

// "tv.metas": {`lojas`: [{`id`, `nome`, `meta`}]} for every active store, by id.
json tv_metas(Estado& e);
// "tv.metasGuardar": checks every member (first failure in byte order of the names decides the message),
// then writes the setting and its audit row in one transaction. {`mensagem`: "Metas guardadas."}.
json tv_metas_guardar(Estado& e, const MetasIn& in);

// "tv.painel": the board's figures for today and this month (dates and hour from the program's clock).
json painel_tv(Estado& e);

// The sub-dispatcher of the "tv." methods: `resto` is the name after the prefix, compared byte for byte.
json tv_despachar(Estado& e, std::string_view resto, json&& params);

}  // namespace vormali
