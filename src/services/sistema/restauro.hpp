// The restore of a backup, prepared while the program runs and applied by the next start (core/pasta_dados):
// the chosen file (plain or encrypted) becomes the pending copy "copias/restauro-pendente-<ts>.db", is
// checked, and the hand-over file "restaurar.json" names it, with the path of the copy of the current
// database that the next start makes just before replacing it. The database in use is not touched here.
//
// Thread-safety: the methods may run on any worker thread; the file work runs on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/pasta_dados.hpp"

namespace vormali {

// The pending copy of a request is `kPrefixoPendente` + "<ts>.db" in "copias" (core/pasta_dados.hpp; a
// number added when that name is taken), each request its own: a request refused after its copy was written
// leaves the earlier one and its hand-over as they were. Once a hand-over is in place, the pending copies of
// earlier requests go. The hand-over names its files by absolute paths: a start from another folder, with a
// data folder given relatively, finds them.

struct RestaurarIn {
    std::string ficheiro;
    std::optional<std::string> senha;
    static constexpr std::string_view nome_registo = "RestaurarIn";
    static constexpr auto campos() {
        return std::tuple{campo("ficheiro", &RestaurarIn::ficheiro), campo("senha", &RestaurarIn::senha)};
    }
};

// Prepares the restore: refuses a call from another station, the browser access or the API and a client
// station; finds, deciphers, copies and checks the chosen file (`validar_copia_a_restaurar`); with
// `copia_da_base_atual` names the copy of the current database the next start makes; writes "restaurar.json".
// With `auditar` (the user's id) the RESTAURO_PEDIDO row is written in a transaction committed only once the
// hand-over file is in place (none on a database refused writes as damaged). Replies {"reiniciar": true,
// "copia_da_base_atual": path or null}. Throws Erro.
json preparar_restauro(Estado& e, const RestaurarIn& in, bool copia_da_base_atual,
                       std::optional<int64_t> auditar);

// The two methods check their caller, then prepare the restore once their transaction is over
// (apos_confirmar): the preparation's reply is theirs.

// "sistema.restaurar": permissions "sistema.backup" and "sistema.configuracoes"; the copy of the current
// database on, audited.
json sistema_restaurar(Estado& e, const RestaurarIn& in);

// "setup.restaurar": no session; only on an installation without a company, a user or a document.
json setup_restaurar(Estado& e, const RestaurarIn& in);

}  // namespace vormali
