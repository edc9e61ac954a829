// Customers and suppliers: the table `entidades` (one row per party; "C" customer, "F" supplier, "A" both;
// record 1 is the final consumer and is never changed, deleted or deactivated here), its search, its record
// with the open balance, the save with the NIF rule and the personal fields, and the delete that falls back
// to deactivation when documents name the record. Delivery addresses and bulk changes are in enderecos.hpp.
//
// Other modules read `entidades` but never write it; the guard validar_eliminar_entidade protects a record
// before it is deleted or deactivated.
//
// Thread-safe: each body runs on pooled connections; the checks and writes of a save, and the delete, are
// each one write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;
class Conexao;

// Input of "entidades.guardar". Fields tipo .. nivel_preco are written on every save (absent = default);
// retencao .. profissao only when present.
struct EntidadeIn {
    std::optional<int64_t> id;  // none: a new record
    std::optional<std::string> tipo;
    std::string nome;
    std::optional<std::string> nif;
    std::optional<std::string> endereco;
    std::optional<std::string> localidade;
    std::optional<std::string> provincia;
    std::optional<std::string> pais;
    std::optional<SimNao> estado;  // public entity (the State)
    std::optional<std::string> observacoes;
    std::optional<std::string> telefone;
    std::optional<std::string> email;
    std::optional<int64_t> limite_credito;
    std::optional<double> desconto;
    std::optional<int64_t> nivel_preco;
    std::optional<std::string> retencao;
    std::optional<int64_t> vendedor_id;
    std::optional<std::string> pessoa_contacto;
    std::optional<std::string> telefone2;
    std::optional<std::string> data_nascimento;
    std::optional<std::string> sexo;
    std::optional<std::string> documento_identificacao;
    std::optional<std::string> nacionalidade;
    std::optional<std::string> profissao;

    static constexpr std::string_view nome_registo = "EntidadeIn";
    static constexpr auto campos() {
        using R = EntidadeIn;
        return std::tuple{campo("id", &R::id),
                          campo("tipo", &R::tipo),
                          campo("nome", &R::nome),
                          campo("nif", &R::nif),
                          campo("endereco", &R::endereco),
                          campo("localidade", &R::localidade),
                          campo("provincia", &R::provincia),
                          campo("pais", &R::pais),
                          campo("estado", &R::estado),
                          campo("observacoes", &R::observacoes),
                          campo("telefone", &R::telefone),
                          campo("email", &R::email),
                          campo("limite_credito", &R::limite_credito),
                          campo("desconto", &R::desconto),
                          campo("nivel_preco", &R::nivel_preco),
                          campo("retencao", &R::retencao),
                          campo("vendedor_id", &R::vendedor_id),
                          campo("pessoa_contacto", &R::pessoa_contacto),
                          campo("telefone2", &R::telefone2),
                          campo("data_nascimento", &R::data_nascimento),
                          campo("sexo", &R::sexo),
                          campo("documento_identificacao", &R::documento_identificacao),
                          campo("nacionalidade", &R::nacionalidade),
                          campo("profissao", &R::profissao)};
    }
};

// Input of "entidades.listar" (the record "Filtro").
struct EntidadeFiltro {
    std::optional<std::string> tipo;  // none: every type
    std::optional<std::string> q;     // none: no search
    std::optional<bool> inativos;     // none: false

    static constexpr std::string_view nome_registo = "Filtro";
    static constexpr auto campos() {
        return std::tuple{campo("tipo", &EntidadeFiltro::tipo), campo("q", &EntidadeFiltro::q),
                          campo("inativos", &EntidadeFiltro::inativos)};
    }
};

// Input of "entidades.nifUsado".
struct NifIn {
    std::string nif;
    std::optional<int64_t> id;  // none: a record not yet saved

    static constexpr std::string_view nome_registo = "NifIn";
    static constexpr auto campos() { return std::tuple{campo("nif", &NifIn::nif), campo("id", &NifIn::id)}; }
};

// The guard run before a record is deleted or deactivated: record 1 fails with 'O cliente "Consumidor
// Final" não pode ser eliminado nem desactivado.' (even without a session); then the caller's session; then
// the record (Erro NaoEncontrado when missing); then the permission of its stored type ("fornecedores" for
// "F", "clientes" otherwise). Reads on a pooled connection; throws Erro.
void validar_eliminar_entidade(Estado& e, int64_t id);
// The same reading the record on the caller's connection (a bulk change's write transaction).
void validar_eliminar_entidade(Estado& e, Conexao& c, int64_t id);

// Active records of every type (or of `tipo`, with "A" records too) whose name, NIF, telephone or e-mail
// matches `q`; inactive ones too with `inativos`. Record 1 first, then active then inactive by name in
// Portuguese order; at most 2000 rows, each with `saldo` and `credito`. Requires a session.
json entidades_listar(Estado& e, const EntidadeFiltro& in);

// The statement that chooses the ids of a page of records of one state after record 1, in Portuguese order
// (core/ordem_nomes.hpp), walking the name keys' index to the limit, never sorting every record. Bound ?1
// the type, ?2 the pattern, ?3 the state (1 the active ones, 0 the others), ?4 the limit.
const std::string& sql_pagina_entidades();

// One record (inactive ones too) with `saldo` and `credito`; Erro NaoEncontrado. Requires a session.
json entidades_obter(Estado& e, const IdIn& in);

// Creates or changes a record after all its checks; {"id"}. Permission by the sent and the stored type. A
// record named by signed documents keeps its NIF (a record without one, or with the generic one, may receive
// one): "O NIF <stored> já está em documentos assinados desta ficha e não pode ser alterado. Para outro NIF,
// crie uma nova ficha de cliente." ("de fornecedor" for a supplier's record).
json entidades_guardar(Estado& e, const EntidadeIn& in);

// Deletes a record that no document names (with its addresses), else deactivates it; {"eliminado": true}
// or {"eliminado": false, "desactivado": true, "documentos": n}. The guard above. A record no document names
// but other rows do (treasury movements, settlements, loyalty points, retainers, enrolments, workshop
// vehicles and orders) is neither: "Não é possível eliminar «<name>»: tem <what names it>. Desactive-o em
// vez de o eliminar.", and nothing changes.
json entidades_eliminar(Estado& e, const IdIn& in);

// The other active record that holds the NIF, {"id", "nome"}, or null (also for "" and "999999999").
// Requires a session.
json entidades_nif_usado(Estado& e, const NifIn& in);

// The open documents of a record (not annulled, something pending), oldest first. Requires a session.
json entidades_pendentes(Estado& e, const IdIn& in);

}  // namespace vormali
