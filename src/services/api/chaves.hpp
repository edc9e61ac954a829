// API keys: the 25 permission codes a key may carry (`permissoes_chave`), the accepted key as the handlers
// receive it (`ChaveAutenticada`), the key text, and the four methods of the key screens ("api.chaveCriar",
// "api.chaveGuardar", "api.chaveRenovar", "api.chaveRevogar").
//
// A key acts for one user and never does more than the caller who made it may: of the twenty user codes a
// caller gives a key only those it holds itself (the "api." scopes are free), and only an administrator
// (level 3) makes, edits or renews a key acting for another user. Each method writes its change and its
// "API_CHAVE" audit row in one write transaction. The full key text exists only in the reply of the method
// that drew it; the table keeps its first 11 characters and its SHA-256.
//
// Thread-safe: no state of its own; the UNIQUE prefix keeps two keys drawn at once apart.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct PermissaoChave {
    std::string_view codigo;
    std::string_view rotulo;
    std::string_view grupo;
};

// The 25 codes in their fixed order.
std::span<const PermissaoChave> permissoes_chave();
bool e_permissao_de_chave(std::string_view codigo);
// The label of a code of the table, or the code itself.
std::string rotulo_permissao_chave(std::string_view codigo);

struct ChaveAutenticada {
    Sessao sessao;  // the key's user with the key's effective permissions and the user's store
    std::string chave_nome;
    std::string chave_prefixo;
    std::vector<std::string> permissoes;
    Posto posto;
    int64_t chave_id = 0;
    int64_t limite_minuto = 0;
};

// The request context of a method call made for the key: origin "api", its user's session, its station.
ContextoPedido contexto_da_chave(const ChaveAutenticada& chave);

// "qx_" and 48 letters and digits from the secure random source.
std::string gerar_chave_api();

// The key's effective permissions: its codes, in order, that are in the table and begin "api." or are in
// the user's list.
std::vector<std::string> permissoes_efectivas(const std::vector<std::string>& da_chave,
                                              const std::vector<std::string>& do_utilizador);
// The stored permission text read as a list of texts (empty when it does not read).
std::vector<std::string> ler_permissoes_guardadas(const std::optional<std::string>& texto);

struct ChaveApiIn {
    std::optional<int64_t> id;
    std::string nome;
    int64_t utilizador_id = 0;
    std::optional<int64_t> posto_id;
    std::vector<std::string> permissoes;
    std::optional<std::string> ips;
    std::optional<int64_t> limite_minuto;
    std::optional<std::string> expira_em;
    std::optional<bool> ativa;
    static constexpr std::string_view nome_registo = "ChaveIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &ChaveApiIn::id),
                          campo("nome", &ChaveApiIn::nome),
                          campo("utilizador_id", &ChaveApiIn::utilizador_id),
                          campo("posto_id", &ChaveApiIn::posto_id),
                          campo_padrao("permissoes", &ChaveApiIn::permissoes),
                          campo("ips", &ChaveApiIn::ips),
                          campo("limite_minuto", &ChaveApiIn::limite_minuto),
                          campo("expira_em", &ChaveApiIn::expira_em),
                          campo("ativa", &ChaveApiIn::ativa)};
    }
};

// The edit: every field but `id` may be left out (or null) and keeps its stored value.
struct ChaveGuardarIn {
    std::optional<int64_t> id;
    std::optional<std::string> nome;
    std::optional<int64_t> utilizador_id;
    std::optional<int64_t> posto_id;
    std::optional<std::vector<std::string>> permissoes;
    std::optional<std::string> ips;
    std::optional<int64_t> limite_minuto;
    std::optional<std::string> expira_em;
    std::optional<bool> ativa;
    static constexpr std::string_view nome_registo = "ChaveIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &ChaveGuardarIn::id),
                          campo("nome", &ChaveGuardarIn::nome),
                          campo("utilizador_id", &ChaveGuardarIn::utilizador_id),
                          campo("posto_id", &ChaveGuardarIn::posto_id),
                          campo("permissoes", &ChaveGuardarIn::permissoes),
                          campo("ips", &ChaveGuardarIn::ips),
                          campo("limite_minuto", &ChaveGuardarIn::limite_minuto),
                          campo("expira_em", &ChaveGuardarIn::expira_em),
                          campo("ativa", &ChaveGuardarIn::ativa)};
    }
};

struct IdChaveIn : IdIn {
    static constexpr std::string_view nome_registo = "IdChaveIn";
};

json api_chave_criar(Estado& e, const ChaveApiIn& in);
json api_chave_guardar(Estado& e, const ChaveGuardarIn& in);
json api_chave_renovar(Estado& e, const IdChaveIn& in);
json api_chave_revogar(Estado& e, const IdChaveIn& in);

// The state a key shows: "REVOGADA", "INACTIVA", "EXPIRADA" or "ACTIVA".
std::string estado_chave(bool revogada, bool ativa, const std::optional<std::string>& expira_em);

}  // namespace vormali
