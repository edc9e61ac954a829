// The audited methods and their snapshots. Only the methods named here leave a change record when they
// succeed; the table and key column of each come from these fixed lists, never from the call's input.
#include "metodos/auditado.hpp"

#include <unicode/unistr.h>

#include <array>
#include <string_view>

#include "core/texto.hpp"

namespace vormali {

namespace {

// Configuration methods: their snapshots are the whole (audited) configuration table.
constexpr std::array<std::string_view, 19> kMetodosConfig = {
    "seguranca.guardar",
    "parametros.opcoesGuardar",
    "fidelizacao.configGuardar",
    "email.configGuardar",
    "fe.guardar",
    "aparencia.guardar",
    "rh.configGuardar",
    "atualizacao.guardar",
    "sistema.copiasGuardar",
    "internet.guardar",
    "rede.guardar",
    "relatorios.irtCGuardar",
    "contabilidade.contasGuardar",
    "ramo.definir",
    "modo.definir",
    "api.guardar",
    "web.activar",
    "web.activarProprio",
    "web.desactivar",
};

struct MetodoRegisto {
    std::string_view metodo;
    std::string_view tabela;
    std::string_view chave;  // key column and params field ("" for empresa: the key is always "1")
    std::string_view acao;   // "" = none
};

// Record methods. rh.tabelaGuardar and tabela.guardar take their table from params (see below).
constexpr MetodoRegisto kMetodosRegisto[] = {
    {"posto.guardar", "postos", "id", ""},
    {"perfis.guardar", "perfis", "codigo", ""},
    {"perfis.eliminar", "perfis", "codigo", "ELIMINAR"},
    {"moedas.guardar", "moedas", "codigo", ""},
    {"series.guardar", "series", "id", ""},
    {"series.eliminar", "series", "id", "ELIMINAR"},
    {"empresa.guardar", "empresa", "", ""},
    {"artigos.guardar", "artigos", "id", ""},
    {"artigos.eliminar", "artigos", "id", "ELIMINAR"},
    {"entidades.guardar", "entidades", "id", ""},
    {"entidades.eliminar", "entidades", "id", "ELIMINAR"},
    {"entidades.enderecoGuardar", "entidade_enderecos", "id", ""},
    {"utilizadores.guardar", "utilizadores", "id", ""},
    {"parametros.modoGuardar", "modos_pagamento", "codigo", ""},
    {"parametros.tipoGuardar", "tipos_documento", "codigo", ""},
    {"promocoes.regraGuardar", "promocao_regras", "id", ""},
    {"promocoes.cupaoGuardar", "cupoes", "id", ""},
    {"tesouraria.contaGuardar", "contas", "id", ""},
    {"tesouraria.centroGuardar", "centros_custo", "id", ""},
    {"tesouraria.anular", "movimentos_tesouraria", "id", "ANULAR"},
    {"documentos.anular", "documentos", "id", "ANULAR"},
    {"contas.regularizacaoAnular", "cc_regularizacoes", "id", "ANULAR"},
    {"rh.funcionarioGuardar", "funcionarios", "id", ""},
    {"oficina.viaturaGuardar", "of_viaturas", "id", ""},
    {"oficina.ordemGuardar", "of_ordens", "id", ""},
    {"oficina.ordemEstado", "of_ordens", "id", ""},
    {"api.chaveCriar", "api_chaves", "id", ""},
    {"api.chaveGuardar", "api_chaves", "id", ""},
    {"api.chaveRenovar", "api_chaves", "id", ""},
    {"api.chaveRevogar", "api_chaves", "id", "REVOGAR"},
    {"api.webhookGuardar", "api_webhooks", "id", ""},
    {"api.webhookSegredo", "api_webhooks", "id", ""},
    {"api.webhookApagar", "api_webhooks", "id", "ELIMINAR"},
};

struct TabelaDeParams {
    std::string_view valor;
    std::string_view tabela;
};

constexpr TabelaDeParams kTabelasRh[] = {
    {"funcoes", "rh_funcoes"}, {"categorias", "rh_categorias"}, {"departamentos", "rh_departamentos"}};
constexpr TabelaDeParams kTabelasCatalogo[] = {{"taxas", "taxas_iva"},
                                               {"subfamilias", "subfamilias"},
                                               {"familias", "familias"},
                                               {"unidades", "unidades"},
                                               {"armazens", "armazens"}};

template <size_t N>
std::optional<AlvoAuditoria> alvo_de_params(const TabelaDeParams (&tabelas)[N], const json& params) {
    if (!params.is_object()) return std::nullopt;
    auto it = params.find("tabela");
    if (it == params.end() || !it->is_string()) return std::nullopt;
    const auto& v = it->get_ref<const std::string&>();
    for (const auto& t : tabelas)
        if (v == t.valor) return AlvoAuditoria{std::string(t.tabela), "id", "id", std::nullopt};
    return std::nullopt;
}

std::string maiusculas(const std::string& t) {
    std::string r;
    icu::UnicodeString::fromUTF8(t).toUpper().toUTF8String(r);
    return r;
}

// An optional sign and at least one digit, within the signed 64-bit range.
std::optional<int64_t> inteiro_decimal(const std::string& t) {
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i == t.size()) return std::nullopt;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
    try {
        size_t usado = 0;
        long long v = std::stoll(t, &usado, 10);
        if (usado != t.size()) return std::nullopt;
        return static_cast<int64_t>(v);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

bool chave_config_auditada(std::string_view chave) {
    for (std::string_view p : {"auditoria.", "rede.ultimo", "fe.ultimo", "atualizacao.ultima"})
        if (chave.starts_with(p)) return false;
    return true;
}

std::optional<AlvoAuditoria> alvo_auditoria(std::string_view metodo, const json& params) {
    for (auto m : kMetodosConfig)
        if (m == metodo) return AlvoAuditoria{"config", "chave", "", std::nullopt};
    for (const auto& m : kMetodosRegisto) {
        if (m.metodo == metodo) {
            return AlvoAuditoria{
                std::string(m.tabela), m.chave.empty() ? "id" : std::string(m.chave), std::string(m.chave),
                m.acao.empty() ? std::nullopt : std::optional<std::string>(std::string(m.acao))};
        }
    }
    if (metodo == "rh.tabelaGuardar") return alvo_de_params(kTabelasRh, params);
    if (metodo == "tabela.guardar") return alvo_de_params(kTabelasCatalogo, params);
    return std::nullopt;
}

std::optional<std::string> json_texto(const json& v) {
    if (v.is_string()) {
        std::string t = aparar(v.get_ref<const std::string&>());
        if (t.empty() || t == "0") return std::nullopt;
        return t;
    }
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u == 0) return std::nullopt;
        return std::to_string(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<int64_t>();
        if (i == 0) return std::nullopt;
        return std::to_string(i);
    }
    if (v.is_number_float()) return v.dump();
    return std::nullopt;
}

std::optional<std::string> registo_id_de_params(const AlvoAuditoria& alvo, const json& params) {
    if (!alvo.campo_params.empty()) {
        if (!params.is_object()) return std::nullopt;
        auto it = params.find(alvo.campo_params);
        if (it == params.end()) return std::nullopt;
        auto t = json_texto(*it);
        if (t && alvo.tabela == "moedas") t = maiusculas(*t);
        return t;
    }
    if (alvo.tabela == "empresa") return "1";
    return std::nullopt;
}

std::optional<json> ler_estado_registo(Pool& pool, const AlvoAuditoria& alvo,
                                       const std::optional<std::string>& chave) {
    try {
        if (alvo.tabela == "config") {
            auto c = pool.obter();
            auto st = c->preparar("SELECT chave, valor FROM config");
            json r = json::object();
            while (st.passo()) {
                std::string k = st.texto(0);
                if (!chave_config_auditada(k)) continue;
                r[k] = st.nulo(1) ? json(nullptr) : json(st.texto(1));
            }
            return r;
        }
        if (!chave) return std::nullopt;
        // Table and column come from the fixed lists above, never from input.
        std::string sql = "SELECT * FROM " + alvo.tabela + " WHERE " + alvo.coluna_chave + " = ?";
        auto c = pool.obter();
        auto st = c->preparar(sql);
        std::optional<int64_t> n = alvo.coluna_chave == "id" ? inteiro_decimal(*chave) : std::nullopt;
        if (n)
            st.ligar(1, *n);
        else
            st.ligar(1, *chave);
        if (!st.passo()) return std::nullopt;
        return linha_json(st);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vormali
