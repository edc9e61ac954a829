// The car workshop: the vehicles customers bring in (`of_viaturas`) and the numbered service orders opened
// for them (`of_ordens`, `of_ordem_linhas`), tied to the invoice that bills them. Every method needs the
// permission "oficina"; the method layer audits the saves of vehicles and orders and the change of an order's
// state with snapshots of the row.
//
// A vehicle's plate check and its write are one write transaction, so two stations cannot both take one
// plate; an order's number is computed and inserted inside its "BEGIN IMMEDIATE"; the state change and the
// tie to an invoice are each one conditional statement, so an invoiced order stays invoiced.
//
// Thread-safe: the bodies run on pooled connections; the database's write lock orders the saves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

// Input of "oficina.viaturas" and "oficina.ordens" (the record "FiltroIn").
struct OficinaFiltroIn {
    std::optional<std::string> q;
    std::optional<int64_t> entidade_id;
    std::optional<std::string> estado;
    static constexpr std::string_view nome_registo = "FiltroIn";
    static constexpr auto campos() {
        return std::tuple{campo("q", &OficinaFiltroIn::q),
                          campo("entidade_id", &OficinaFiltroIn::entidade_id),
                          campo("estado", &OficinaFiltroIn::estado)};
    }
};

// Input of "oficina.viaturaGuardar".
struct ViaturaIn {
    std::optional<int64_t> id;
    std::optional<int64_t> entidade_id;
    std::optional<std::string> matricula;
    std::string marca;
    std::optional<std::string> modelo;
    std::optional<std::string> cor;
    std::optional<int64_t> ano;
    std::optional<std::string> chassi;
    std::optional<std::string> motor;
    std::optional<std::string> combustivel;
    std::optional<std::string> categoria;
    std::optional<int64_t> km;
    std::optional<std::string> observacoes;
    std::optional<bool> ativo;
    static constexpr std::string_view nome_registo = "ViaturaIn";
    static constexpr auto campos() {
        using R = ViaturaIn;
        return std::tuple{campo("id", &R::id),
                          campo("entidade_id", &R::entidade_id),
                          campo("matricula", &R::matricula),
                          campo("marca", &R::marca),
                          campo("modelo", &R::modelo),
                          campo("cor", &R::cor),
                          campo("ano", &R::ano),
                          campo("chassi", &R::chassi),
                          campo("motor", &R::motor),
                          campo("combustivel", &R::combustivel),
                          campo("categoria", &R::categoria),
                          campo("km", &R::km),
                          campo("observacoes", &R::observacoes),
                          campo("ativo", &R::ativo)};
    }
};

// Input of "oficina.ordem" (the record "IdIn").
struct OficinaIdIn {
    int64_t id = 0;
    static constexpr std::string_view nome_registo = "IdIn";
    static constexpr auto campos() { return std::tuple{campo("id", &OficinaIdIn::id)}; }
};

// One line of a service order (the record "LinhaIn" of this module).
struct OrdemLinhaIn {
    std::optional<int64_t> artigo_id;
    std::string descricao;
    std::optional<double> quantidade;
    std::optional<std::string> mecanico;
    static constexpr std::string_view nome_registo = "LinhaIn";
    static constexpr auto campos() {
        return std::tuple{
            campo("artigo_id", &OrdemLinhaIn::artigo_id), campo("descricao", &OrdemLinhaIn::descricao),
            campo("quantidade", &OrdemLinhaIn::quantidade), campo("mecanico", &OrdemLinhaIn::mecanico)};
    }
};

// Input of "oficina.ordemGuardar".
struct OrdemIn {
    std::optional<int64_t> id;
    int64_t viatura_id = 0;
    std::optional<int64_t> entidade_id;
    std::optional<int64_t> km_entrada;
    std::optional<int64_t> km_saida;
    std::optional<std::string> referencia;
    std::optional<std::string> avaria;
    std::optional<std::string> diagnostico;
    std::optional<std::string> tecnico;
    std::optional<std::string> estado;
    std::optional<std::string> observacoes;
    std::vector<OrdemLinhaIn> linhas;
    static constexpr std::string_view nome_registo = "OrdemIn";
    static constexpr auto campos() {
        using R = OrdemIn;
        return std::tuple{campo("id", &R::id),
                          campo("viatura_id", &R::viatura_id),
                          campo("entidade_id", &R::entidade_id),
                          campo("km_entrada", &R::km_entrada),
                          campo("km_saida", &R::km_saida),
                          campo("referencia", &R::referencia),
                          campo("avaria", &R::avaria),
                          campo("diagnostico", &R::diagnostico),
                          campo("tecnico", &R::tecnico),
                          campo("estado", &R::estado),
                          campo("observacoes", &R::observacoes),
                          campo_padrao("linhas", &R::linhas)};
    }
};

// Input of "oficina.ordemEstado" (the record "EstadoIn" of this module).
struct OrdemEstadoIn {
    int64_t id = 0;
    std::string estado;
    static constexpr std::string_view nome_registo = "EstadoIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &OrdemEstadoIn::id), campo("estado", &OrdemEstadoIn::estado)};
    }
};

// Input of "oficina.associar".
struct AssociarIn {
    int64_t ordem_id = 0;
    int64_t documento_id = 0;
    static constexpr std::string_view nome_registo = "AssociarIn";
    static constexpr auto campos() {
        return std::tuple{campo("ordem_id", &AssociarIn::ordem_id),
                          campo("documento_id", &AssociarIn::documento_id)};
    }
};

// "oficina.viaturas": the active vehicles matching `q` (plate, make, model, chassis, owner) of an owner, by
// plate, with the owner's name and tax number and the number of orders.
json oficina_viaturas(Estado& e, const OficinaFiltroIn& in);
// "oficina.viaturaGuardar": plate and chassis trimmed and upper-cased; "Já existe uma viatura com a matrícula
// X." when another active vehicle holds the plate; an update overwrites every column; an id no vehicle has:
// Erro NaoEncontrado. {"id"}.
json oficina_viatura_guardar(Estado& e, const ViaturaIn& in);
// "oficina.sugestoes": {"marcas", "modelos", "cores", "tecnicos"}: the distinct values already saved.
json oficina_sugestoes(Estado& e);

// "oficina.ordens": the orders matching `q` (number, plate, customer, fault) and the state, newest first, at
// most 500.
json oficina_ordens(Estado& e, const OficinaFiltroIn& in);
// "oficina.ordem": one order with its vehicle, customer, document, creator and lines. Erro NaoEncontrado.
json oficina_ordem(Estado& e, const OficinaIdIn& in);
// "oficina.ordemGuardar": a new order numbered "OS <year>/<n>", or the order replaced with its lines; raises
// the vehicle's reading. {"id"}.
json oficina_ordem_guardar(Estado& e, const OrdemIn& in);
// "oficina.ordemEstado": one of the four working states, refused for an invoiced order. {"id", "estado"}.
json oficina_ordem_estado(Estado& e, const OrdemEstadoIn& in);
// "oficina.associar": ties the order to a valid FT or FR and makes it FACTURADA. null.
json oficina_associar(Estado& e, const AssociarIn& in);

}  // namespace vormali
