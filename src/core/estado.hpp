// The application state shared by every call and task, the signed-in session, the station, and the per-call
// request context of calls that come from another station, a browser or the integration API.
//
// Thread-safety: `Estado` is shared by reference across threads; its session, session start and station are
// each behind their own lock (session lock before session-start lock), and each area's part (`parte<T>`)
// keeps its own fields behind its own lock. The request context is thread-local and is installed for exactly
// one call by `EscopoContexto`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "core/db.hpp"
#include "core/json.hpp"

namespace vormali {

struct Sessao {
    int64_t id = 0;
    std::string nome;
    std::string login;
    std::string perfil;
    std::vector<std::string> permissoes;
    double limite_desconto = 0;  // percentage, 0 = no limit
    int nivel = 1;               // 1 cashier, 2 manager, 3 administrator
    bool mudar_senha = false;
    bool bloqueada = false;
    std::optional<std::string> perfil_descricao;
    std::optional<int64_t> armazem_id;  // none = all stores
};

struct Posto {
    int64_t id = 1;
    std::string descricao = "Posto#1";
    int64_t armazem_id = 1;
    std::string serie_prefixo;
    json opcoes;  // null when absent or not valid JSON
};

// A session shared between the calls of one remote device.
struct CelulaSessao {
    std::mutex m;
    std::optional<Sessao> sessao;
};

struct ContextoPedido {
    std::optional<int64_t> api_chave_id;
    Posto posto;
    std::optional<std::string> id_publico;
    std::shared_ptr<CelulaSessao> sessao = std::make_shared<CelulaSessao>();
    bool pela_internet = false;
    // The id of the station protocol's request a call is handed over to carry out: what the call answers is
    // recorded under it with its change, in its transaction (rede/desfechos.hpp). The method layer takes it
    // out of the context it installs: the calls that call makes, and what runs after its commit, carry none.
    std::optional<std::string> id_pedido;
    // The device that owns that record, when not the calling device itself: the calling program's lasting
    // identity (a client station's token lasts only as long as its program runs).
    std::optional<std::string> dono_pedido;

    // "api", "internet" or "rede".
    std::string origem() const;
    // The public id of the calling device, or "local".
    std::string chave_dispositivo() const;
};

struct Estado {
    // Where files made for the user are written (core/pasta_exportacoes.hpp: its rule, and its making).
    std::filesystem::path pasta_exportacoes;
    std::filesystem::path pasta_dados;
    std::shared_ptr<Pool> pool;

    std::mutex mutex_sessao;
    std::optional<Sessao> sessao;  // GUARDED_BY(mutex_sessao)
    std::mutex mutex_sessao_inicio;
    std::optional<std::string> sessao_inicio;  // GUARDED_BY(mutex_sessao_inicio)

    // Held by the operations that number or change issued documents, across their write transaction.
    std::mutex bloqueio_documentos;

    mutable std::shared_mutex mutex_posto;
    Posto posto;  // GUARDED_BY(mutex_posto)

    Estado(std::filesystem::path dados, std::shared_ptr<Pool> pool);

    // The in-memory state of an area that lives as long as the program runs (PIN failure counts, recovery
    // tokens, the device session registry, the later subsystems' entry points...): one object of type T per
    // Estado, made with T's default constructor on first use and destroyed with the Estado, so a new Estado
    // starts clean. T keeps its fields private behind its own lock; the lock here guards only the lookup.
    template <class T>
    T& parte() {
        std::lock_guard<std::mutex> l(mutex_partes_);
        std::shared_ptr<void>& p = partes_[std::type_index(typeid(T))];
        if (!p) p = std::make_shared<T>();
        return *static_cast<T*>(p.get());
    }

  private:
    std::mutex mutex_partes_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> partes_;  // GUARDED_BY(mutex_partes_)
};

// Installs a request context for the current call on this thread and removes it when it goes out of scope.
class EscopoContexto {
  public:
    explicit EscopoContexto(std::optional<ContextoPedido> ctx);
    ~EscopoContexto();
    EscopoContexto(const EscopoContexto&) = delete;
    EscopoContexto& operator=(const EscopoContexto&) = delete;

  private:
    std::optional<ContextoPedido> anterior_;
};

// A copy of the running call's context (its session cell shared); none for local calls, start-up and tasks.
std::optional<ContextoPedido> contexto_pedido();
// "local" without context, else the context's origin.
std::string origem_pedido();

std::optional<Sessao> sessao_opcional(Estado& e);
void definir_sessao(Estado& e, std::optional<Sessao> s);
Posto posto_atual(Estado& e);
void definir_posto(Estado& e, Posto p);
// Reads a station, station 1 standing in for a missing id. Throws Erro Db when neither exists.
Posto carregar_posto(Estado& e, int64_t id);
// carregar_posto, stored as the state's station when the call has no context.
Posto recarregar_posto(Estado& e, int64_t id);
std::optional<int64_t> armazem_da_sessao(Estado& e);

}  // namespace vormali
