// The report and SAF-T endpoints: the sales summary, the year's synthesis and the stock reports run their
// methods under the key's request context; the SAF-T (AO) files are built in memory by their builders, with
// the key's context in force but outside the method layer, and sent as an attachment.
#include <algorithm>

#include "api/consulta.hpp"
#include "api/despacho.hpp"
#include "api/formas.hpp"
#include "api/leitura.hpp"
#include "core/entrada.hpp"
#include "core/texto.hpp"
#include "metodos/executar.hpp"
#include "services/saft/aquisicoes.hpp"
#include "services/saft/comum.hpp"
#include "services/saft/facturacao.hpp"

namespace vormali {

namespace {

// The values `agrupar` may take. api_relatorio_vendas checks the parameter against this list and
// prints it in the refusal, in this order. The default "dia" goes through the same check, so it
// has to stay in the list.
constexpr std::string_view kAgrupamentos[] = {
    "dia",       "mes",      "artigo",  "familia",     "operador",        "cliente",
    "pagamento", "vendedor", "posto",   "armazem",     "mes_posto",       "mes_armazem",
    "documento", "iva",      "iva_dia", "iva_familia", "artigo_operador", "artigo_entidade"};

// The values `situacao` may take, used by api_relatorio_stock in the same way; its default,
// "existencias", must stay among them.
constexpr std::string_view kSituacoes[] = {"existencias", "ruptura",  "minimo", "excesso",
                                           "parado",      "validade", "precos", "previsao"};

// Throws instead of returning a reply, so a helper such as periodo can end the request from
// inside; the pipeline catches the RecusaApi and sends the response it carries.
[[noreturn]] void pedido_invalido(const std::string& mensagem) {
    throw RecusaApi(resposta_erro(400, "pedido_invalido", mensagem));
}

// N is deduced from the array, so a list can grow without a count to update. {"dia", "mes"} gives
// "dia, mes".
template <size_t N>
std::string juntar(const std::string_view (&lista)[N]) {
    std::string r;
    for (auto v : lista) {
        if (!r.empty()) r += ", ";
        r += v;
    }
    return r;
}

// The match is exact, case included: "Dia" is not found where the list has "dia".
template <size_t N>
bool na_lista(const std::string_view (&lista)[N], const std::string& valor) {
    return std::find(std::begin(lista), std::end(lista), valor) != std::end(lista);
}

// The period of the sales summary and the SAF-T files: both dates required, `de` first.
std::pair<std::string, std::string> periodo(const PedidoApi& p) {
    std::string datas[2];
    const char* nomes[2] = {"de", "ate"};
    for (int i = 0; i < 2; ++i) {
        auto v = parametro_data(p, nomes[i]);
        if (!v) pedido_invalido("Indique o período: de=AAAA-MM-DD&ate=AAAA-MM-DD.");
        // Keeps the ten characters of AAAA-MM-DD and drops anything parametro_data may return
        // after them.
        datas[i] = v->substr(0, 10);
    }
    return {datas[0], datas[1]};
}

// The period record given to the SAF-T builders.
PeriodoIn periodo_api(std::string_view de, std::string_view ate) {
    // `substr` from position 0 does not throw on a text shorter than ten characters; it takes what
    // there is.
    return PeriodoIn{aparar(de.substr(0, 10)), aparar(ate.substr(0, 10))};
}

}  // namespace

// Checks its main parameters before the method runs, then trims the result and echoes the period,
// grouping and filters beside the data, so the caller sees what the figures cover.
RespostaApi api_relatorio_vendas(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p) {
    const auto [de, ate] = periodo(p);
    const std::string agrupar = parametro_consulta(p, "agrupar").value_or("dia");
    if (!na_lista(kAgrupamentos, agrupar))
        pedido_invalido("agrupar tem de ser um de: " + juntar(kAgrupamentos) + ".");
    const json filtros = filtro_relatorio_api(p);
    const auto entidade_id = parametro_inteiro(p, "entidade_id");

    // `entidade_id` is present in the method's parameters even when the request has none; it is
    // then null.
    json params = {{"de", de}, {"ate", ate}, {"agrupar", agrupar}, {"entidade_id", nullptr}};
    if (entidade_id) params["entidade_id"] = *entidade_id;
    params.update(filtros);
    json valor = executar_com_contexto(contexto_da_chave(chave), e, "relatorios.vendas", std::move(params));

    // The limit cuts the finished result, not the method's work: the report is computed in full
    // first. Without `limite` every row is sent, and a result that is not an array is left whole.
    if (auto limite = parametro_inteiro(p, "limite"); limite && valor.is_array()) {
        // Clamped while still signed, since a negative number cast to size_t would become huge. 0
        // gives 1 row and 5000 gives 1000.
        const size_t n = static_cast<size_t>(std::clamp<int64_t>(*limite, 1, 1000));
        if (valor.size() > n) valor.erase(valor.begin() + static_cast<std::ptrdiff_t>(n), valor.end());
    }
    // Has to come before `valor` is moved into the reply.
    if (!ve_custos(chave.permissoes)) retirar_custos(valor);
    json r = {{"de", de}, {"ate", ate}, {"agrupar", agrupar}, {"dados", std::move(valor)}};
    r.update(filtros);
    return resposta_json(200, r);
}

RespostaApi api_relatorio_sintese(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p) {
    const auto ano = parametro_inteiro(p, "ano");
    const json filtros = filtro_relatorio_api(p);
    // Without `ano` the current year is used, read from the first four characters of today's date:
    // "2031-05-09" gives 2031.
    json params = {{"ano", ano ? *ano : std::stoll(hoje_iso().substr(0, 4))}};
    params.update(filtros);
    return resposta_json(
        200, executar_com_contexto(contexto_da_chave(chave), e, "relatorios.sintese", std::move(params)));
}

RespostaApi api_relatorio_stock(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p) {
    const std::string situacao = parametro_consulta(p, "situacao").value_or("existencias");
    if (!na_lista(kSituacoes, situacao))
        pedido_invalido("situacao tem de ser uma de: " + juntar(kSituacoes) + ".");
    // The store of the key's station goes in with the request; the id that comes back is both
    // given to the method and echoed in the reply.
    const int64_t armazem = parametro_armazem(p, chave.posto.armazem_id);
    const auto dias = parametro_inteiro(p, "dias");
    json valor = executar_com_contexto(
        contexto_da_chave(chave), e, "relatorios.stock",
        json{{"situacao", situacao}, {"armazem_id", armazem}, {"dias", dias ? json(*dias) : json(nullptr)}});
    if (!ve_custos(chave.permissoes)) retirar_custos(valor);
    return resposta_json(200,
                         json{{"situacao", situacao}, {"armazem_id", armazem}, {"dados", std::move(valor)}});
}

RespostaApi api_saft(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p) {
    const auto [de, ate] = periodo(p);
    const std::string tipo = parametro_consulta(p, "tipo").value_or("facturacao");
    const PeriodoIn periodo_saft = periodo_api(de, ate);
    // Declared outside the block so that the built file outlives the context, which ends at the
    // closing brace, also when an unknown type returns early.
    FicheiroSaft ficheiro;
    {
        // The builders look up the acting user and station as a method would, but write no audit row.
        EscopoContexto escopo(contexto_da_chave(chave));
        // "facturacao" and "estado" share one builder and differ only in its last argument, true
        // for "estado".
        if (tipo == "aquisicao")
            ficheiro = saft_aquisicoes(e, periodo_saft.de, periodo_saft.ate);
        else if (tipo == "facturacao" || tipo == "estado")
            ficheiro = saft_facturacao(e, periodo_saft.de, periodo_saft.ate, tipo == "estado");
        else
            return resposta_erro(422, "validacao",
                                 "Tipo de SAF-T inválido (facturacao, estado ou aquisicao).");
    }
    RespostaApi r;
    r.estado = 200;
    r.tipo = "application/xml; charset=utf-8";
    // Only the XML is moved out; `nome` is a separate member and is still read for the header
    // below.
    r.corpo = std::move(ficheiro.xml);
    acrescentar_cabecalho(r, "Content-Disposition", "attachment; filename=\"" + ficheiro.nome + "\"");
    return r;
}

}  // namespace vormali
