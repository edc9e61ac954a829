// The route dispatcher, the shared operations of the handlers and the general endpoints.
#include "api/despacho.hpp"

#include <cmath>
#include <limits>

#include "api/consulta.hpp"
#include "api/escrita.hpp"
#include "api/leitura.hpp"
#include "api/rotas.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/pedido_json.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Routes an authenticated request to its handler and holds the checks that handlers share.
// `atender_rota_api` finds the first table entry matching method and path, demands the entry's
// permission, answers the two general endpoints itself and offers the rest to the read handlers,
// then to the write handlers. A handler that does not know the route gives none, which passes the
// request on. The helpers do not return refusals: they throw a finished reply, so code after a
// check can rely on it having held.
[[noreturn]] void recusar(uint16_t estado, std::string_view codigo, const std::string& mensagem) {
    throw RecusaApi(resposta_erro(estado, codigo, mensagem));
}

RespostaApi indice(Estado& e, const ChaveAutenticada& chave) {
    auto empresa = e.pool->linha("SELECT nome, nif FROM empresa WHERE id = 1");
    // A missing company row and a column that holds no text both give "", so the reply keeps its
    // shape on an installation not yet filled in.
    auto texto = [&](const char* nome) -> std::string {
        if (!empresa || !(*empresa)[nome].is_string()) return "";
        return (*empresa)[nome].get<std::string>();
    };
    return resposta_json(200, json{{"app", "Vormali"},
                                   {"versao", VORMALI_VERSAO},
                                   {"api", "v1"},
                                   {"hora", agora_iso()},
                                   {"empresa", {{"nome", texto("nome")}, {"nif", texto("nif")}}},
                                   {"chave",
                                    {{"id", chave.chave_id},
                                     {"nome", chave.chave_nome},
                                     {"prefixo", chave.chave_prefixo},
                                     {"permissoes", chave.permissoes},
                                     {"limite_minuto", chave.limite_minuto},
                                     {"utilizador", chave.sessao.nome}}},
                                   {"posto",
                                    {{"id", chave.posto.id},
                                     {"descricao", chave.posto.descricao},
                                     {"armazem_id", chave.posto.armazem_id},
                                     {"serie_prefixo", chave.posto.serie_prefixo}}}});
}

// Each pair is the member's name in the reply and the query that fills it; a new reference table
// needs one more pair and nothing else.
RespostaApi tabelas(Estado& e) {
    static constexpr std::pair<const char*, const char*> kConsultas[] = {
        {"familias", "SELECT id, descricao FROM familias ORDER BY descricao"},
        {"subfamilias", "SELECT id, familia_id, descricao FROM subfamilias ORDER BY descricao"},
        {"unidades", "SELECT id, descricao, abreviatura FROM unidades ORDER BY descricao"},
        {"taxas_iva",
         "SELECT id, codigo, descricao, percentagem FROM taxas_iva WHERE ativo = 1 ORDER BY percentagem "
         "DESC"},
        {"motivos_isencao", "SELECT codigo, descricao FROM motivos_isencao ORDER BY codigo"},
        {"armazens", "SELECT id, nome FROM armazens WHERE ativo = 1 ORDER BY id"},
        {"postos", "SELECT id, descricao, armazem_id, serie_prefixo FROM postos ORDER BY id"},
        {"modos_pagamento", "SELECT codigo, descricao FROM modos_pagamento WHERE ativo = 1 ORDER BY ordem"},
        {"tipos_documento",
         "SELECT codigo, descricao, classe, grupo FROM tipos_documento WHERE ativo = 1 ORDER BY ordem"},
        {"prazos_pagamento", "SELECT codigo, descricao, dias FROM prazos_pagamento ORDER BY dias"},
        {"retencoes",
         "SELECT codigo, descricao, percentagem, base FROM retencoes WHERE ativo = 1 ORDER BY codigo"},
        {"moedas", "SELECT codigo, descricao, simbolo, cambio FROM moedas WHERE ativo = 1 ORDER BY codigo"},
    };
    json r = json::object();
    for (const auto& [membro, sql] : kConsultas)
        r[membro] = e.pool->linhas(sql);
    return resposta_json(200, r);
}

}  // namespace

json ler_corpo_json(const std::string& corpo) {
    // Decided before parsing, since an empty text is not valid JSON; routes whose body is optional
    // can then look up fields in {} as usual.
    if (corpo.find_first_not_of(" \t\n\r") == std::string::npos) return json::object();
    json j;
    try {
        j = ler_json_pedido(corpo, "o corpo");
    } catch (const Erro& erro) {
        // The reader's own error is replaced by a 400 reply that keeps its detail; `recusar` does
        // not return, so `j` is set whenever the next check runs.
        recusar(400, "pedido_invalido", "JSON inválido: " + erro.detalhe());
    }
    if (!j.is_object()) recusar(400, "pedido_invalido", "O corpo do pedido tem de ser um objecto JSON.");
    return j;
}

int64_t ler_id_caminho(const std::string& segmento) {
    std::string_view s = segmento;
    bool negativo = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negativo = s[0] == '-';
        s.remove_prefix(1);
    }
    bool valido = !s.empty();
    uint64_t v = 0;
    for (char c : s) {
        // The bound is tested before the multiplication, so a long run of digits ends as an
        // invalid id and cannot wrap round to the id of another record.
        if (c < '0' || c > '9' ||
            v > (uint64_t(std::numeric_limits<int64_t>::max()) - uint64_t(c - '0')) / 10) {
            valido = false;
            break;
        }
        v = v * 10 + uint64_t(c - '0');
    }
    // The zero test works on the value, so "0", "000" and "+0" are refused alike, while "+7" and
    // "007" both give 7. The message repeats the segment as it was sent, sign included.
    if (!valido || negativo || v == 0) recusar(404, "nao_encontrado", "Identificador inválido: " + segmento);
    return static_cast<int64_t>(v);
}

// Compares whole codes, byte for byte: holding "vendas.fatura" does not satisfy
// "vendas.fatura_recibo".
void exigir_permissao_api(const std::vector<std::string>& permissoes, std::string_view codigo) {
    for (const auto& p : permissoes)
        if (p == codigo) return;
    recusar(403, "sem_permissao",
            "Sem permissão: «" + rotulo_permissao_chave(codigo) + "» (" + std::string(codigo) +
                "). Dê-a à chave e ao utilizador em nome de quem ela age.");
}

// With `maximo` 100, both 0 and 100 pass while -1, 100.5 and the text "5" fail. Since absent and
// null pass, a caller that requires the field must check its presence itself.
bool valor_numerico_valido(const json* valor, double maximo) {
    if (!valor || valor->is_null()) return true;
    if (!valor->is_number()) return false;
    const double v = valor->get<double>();
    return std::isfinite(v) && v >= 0 && v <= maximo;
}

void recusar_campos_desconhecidos(const json& corpo, const std::vector<std::string_view>& aceites) {
    std::string lista;
    // Gathers the unknown names before refusing, so a client with two misspelt fields learns of
    // both in one reply.
    for (const auto& [chave, valor] : corpo.items()) {
        bool aceite = false;
        for (auto a : aceites)
            if (a == chave) aceite = true;
        if (!aceite) lista += (lista.empty() ? "" : ", ") + chave;
    }
    if (!lista.empty()) recusar(400, "campo_desconhecido", "Campo(s) desconhecido(s): " + lista + ".");
}

void campos_booleanos(json& objeto, const std::vector<std::string_view>& nomes) {
    for (auto nome : nomes) {
        auto it = objeto.find(std::string(nome));
        // Null, fractions and values that are already boolean stay as they are, so a second pass
        // over the same object changes nothing.
        if (it != objeto.end() && it->is_number_integer()) *it = it->get<int64_t>() != 0;
    }
}

json filtro_relatorio_api(const PedidoApi& p) {
    json r = json::object();
    if (auto v = parametro_inteiro(p, "posto_id")) r["posto_id"] = *v;
    if (auto v = parametro_inteiro(p, "armazem_id")) r["armazem_id"] = *v;
    if (auto canal = parametro_consulta(p, "canal")) {
        // Compared as typed apart from outer blanks: "API" is refused, not read as "api".
        if (*canal != "api" && *canal != "balcao")
            recusar(400, "pedido_invalido", "canal tem de ser «api» ou «balcao».");
        r["canal"] = *canal;
    }
    return r;
}

RespostaApi atender_rota_api(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p,
                             const std::vector<std::string>& segmentos) {
    const RotaApi* rota = nullptr;
    // The first match wins, so where two patterns fit one path the order of the table decides.
    for (const RotaApi& r : rotas_api())
        if (r.metodo == p.metodo && caminho_corresponde(segmentos, r.caminho)) {
            rota = &r;
            break;
        }
    // Reached whenever no entry fits both method and path; this function does not tell the two
    // cases apart, so a path unknown under every method must be sorted out by the caller.
    if (!rota)
        return resposta_erro(405, "metodo_nao_permitido",
                             "O método " + p.metodo + " não é aceite em " + p.caminho + ".");
    // Placed before every handler, so a refused key causes no query or write here. An entry with
    // an empty permission is open to any authenticated key.
    if (!rota->permissao.empty()) exigir_permissao_api(chave.permissoes, rota->permissao);
    if (rota->caminho == "/") return indice(e, chave);
    if (rota->caminho == "/tabelas") return tabelas(e);
    // The handlers get the table's pattern, not the path sent, and take ids from `segmentos`.
    if (auto r = atender_leitura_api(e, chave, p, rota->caminho, segmentos)) return std::move(*r);
    if (auto r = atender_escrita_api(e, chave, p, rota->metodo, rota->caminho, segmentos))
        return std::move(*r);
    // A route of the table that no handler answers.
    return resposta_erro(404, "nao_encontrado", "Rota desconhecida: " + p.metodo + " " + p.caminho + ".");
}

}  // namespace vormali
