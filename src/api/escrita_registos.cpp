// The article, customer and supplier write endpoints of the integration API.
#include <string>
#include <vector>

#include "api/despacho.hpp"
#include "api/escrita.hpp"
#include "api/formas.hpp"
#include "api/pipeline.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "metodos/executar.hpp"

namespace vormali {

namespace {

// The list has two uses: names a body may carry, and stored columns copied into an edit's
// parameters. A column missing here is dropped from the stored side of an edit. The preco*_iva
// names are accepted from a body but are turned into net prices before the save.
constexpr std::string_view kCamposArtigo[] = {"referencia",   "codigo_barras",   "codigo_balanca",
                                              "descricao",    "descricao_curta", "tipo",
                                              "familia_id",   "subfamilia_id",   "unidade_id",
                                              "taxa_iva_id",  "motivo_isencao",  "custo",
                                              "preco1",       "preco2",          "preco3",
                                              "preco4",       "preco1_iva",      "preco2_iva",
                                              "preco3_iva",   "preco4_iva",      "qtd_minima",
                                              "qtd_maxima",   "controla_stock",  "permite_negativo",
                                              "ativo",        "controla_lote",   "aviso_validade_dias",
                                              "composto",     "componentes",     "promo_desconto",
                                              "promo_inicio", "promo_fim",       "atributos"};

// Serves the same two purposes for customers and suppliers: checking the body and filtering the
// stored form, whose computed members such as saldo and credito are dropped this way.
constexpr std::string_view kCamposEntidade[] = {
    "tipo",   "nome",        "nif",      "endereco", "localidade",     "provincia", "pais",
    "estado", "observacoes", "telefone", "email",    "limite_credito", "desconto",  "nivel_preco"};

const std::vector<std::string_view> kFlagsArtigo = {
    "controla_stock", "permite_negativo", "controla_lote", "composto", "ativo", "tem_foto"};

// Being noreturn, it lets callers use a value straight after the check that refuses its absence,
// as the VAT rate is used below.
[[noreturn]] void invalido(const std::string& mensagem) {
    throw RecusaApi(resposta_erro(422, "validacao", mensagem));
}

// N is deduced from the array, so a name added to a field list needs no count changed elsewhere.
template <size_t N>
std::vector<std::string_view> lista(const std::string_view (&campos)[N]) {
    return {campos, campos + N};
}

template <size_t N>
bool aceite(const std::string_view (&campos)[N], const std::string& nome) {
    for (auto c : campos)
        if (c == nome) return true;
    return false;
}

// Gives nullptr only when the name is absent; a JSON null gives a pointer to that null, so callers
// must test both cases. The pointer looks into the object and lasts only while that object lives
// unchanged.
const json* membro(const json& objeto, const std::string& nome) {
    auto it = objeto.find(nome);
    return it == objeto.end() ? nullptr : &*it;
}

// The size test keeps size() - 4 from wrapping round on short names. "preco1_iva" matches from
// position 6, while "taxa_iva_id" does not match and passes as an ordinary field.
bool acaba_em_iva(const std::string& nome) {
    return nome.size() >= 4 && nome.compare(nome.size() - 4, 4, "_iva") == 0;
}

// The stored article as the starting parameters of an edit: its accepted fields, the flags as booleans and
// the sector data as the object its text holds (left out when the text is not an object, so the save keeps
// it as stored).
json artigo_guardado(Estado& e, int64_t id) {
    auto linha = e.pool->linha("SELECT * FROM artigos WHERE id = ?", id);
    if (!linha)
        throw RecusaApi(
            resposta_erro(404, "nao_encontrado", "O artigo " + std::to_string(id) + " não existe."));
    // Must run before the copy below, which takes the values as they stand in the row.
    campos_booleanos(*linha, kFlagsArtigo);
    json r = json::object();
    for (const auto& [nome, valor] : linha->items())
        if (aceite(kCamposArtigo, nome)) r[nome] = valor;
    // The loop copied the raw text; only a parsed object may take its place. The parse does not
    // throw, and a failed one gives a value that is not an object, so the member then stays out.
    r.erase("atributos");
    if (const json* texto = membro(*linha, "atributos"); texto && texto->is_string()) {
        json atributos = json::parse(texto->get<std::string>(), nullptr, false);
        if (atributos.is_object()) r["atributos"] = std::move(atributos);
    }
    // The id is not among the accepted fields, so the loop above leaves it out and it is set by
    // hand.
    r["id"] = id;
    return r;
}

}  // namespace

// Creates an article when id is empty, otherwise edits it as a merge: fields left out of the body
// keep their stored value. Refusals are thrown as RecusaApi before the save is called.
RespostaApi gravar_artigo_api(Estado& e, const PedidoApi& pedido, const ChaveAutenticada& chave,
                              std::optional<int64_t> id) {
    // 1-3. Body, fields and limits.
    const json corpo = ler_corpo_json(pedido.corpo);
    recusar_campos_desconhecidos(corpo, lista(kCamposArtigo));
    // Amounts are in cêntimos, so the limit of 1e13 is 1e11 Kz, the 100 mil milhões of the
    // message.
    for (const char* campo : {"custo", "preco1", "preco2", "preco3", "preco4", "preco1_iva", "preco2_iva",
                              "preco3_iva", "preco4_iva"})
        if (!valor_numerico_valido(membro(corpo, campo), 1e13))
            invalido(std::string(campo) + " inválido (cêntimos, não negativo, até 100 mil milhões de Kz).");
    if (!valor_numerico_valido(membro(corpo, "qtd_minima"), 10000000) ||
        !valor_numerico_valido(membro(corpo, "qtd_maxima"), 10000000) ||
        !valor_numerico_valido(membro(corpo, "promo_desconto"), 100))
        invalido("Quantidade mínima/máxima ou desconto da promoção inválido.");
    // 4-5. The stored article (on an edit) with the body's fields over it; prices with VAT come next.
    json params = id ? artigo_guardado(e, *id) : json::object();
    // An explicit null in the body replaces the stored value, unlike an absent field. Prices with
    // VAT are held back because the rate that divides them is not known yet.
    for (const auto& [nome, valor] : corpo.items())
        if (!acaba_em_iva(nome)) params[nome] = valor;
    // 6. The VAT rate.
    const json& taxa_id = params.contains("taxa_iva_id") ? params["taxa_iva_id"] : json();
    if (!taxa_id.is_number_integer())
        invalido("Indique a taxa de IVA (taxa_iva_id; ver GET /api/v1/tabelas).");
    const auto taxa =
        e.pool->valor<double>("SELECT percentagem FROM taxas_iva WHERE id = ?", taxa_id.get<int64_t>());
    if (!taxa) invalido("Taxa de IVA inválida: " + std::to_string(taxa_id.get<int64_t>()) + ".");
    // 7. Prices with VAT become prices without it.
    for (int n = 1; n <= 4; ++n) {
        const std::string sem = "preco" + std::to_string(n);
        const json* com = membro(corpo, sem + "_iva");
        // A null price with VAT counts as not sent and leaves the net price as it is.
        if (!com || com->is_null()) continue;
        const std::string k = std::to_string(n);
        // Looks in the body, not in params: on an edit params already holds the stored net price,
        // and every price with VAT would be refused.
        if (corpo.contains(sem)) invalido("Indique preco" + k + " ou preco" + k + "_iva, não os dois.");
        if (!com->is_number() || !(com->get<double>() >= 0))
            invalido("preco" + k + "_iva tem de ser um valor em cêntimos.");
        // Takes the VAT out and replaces any stored net price. At a rate of 14, 11400 becomes
        // 11400 * 100 / 114 = 10000.
        params[sem] = arredondar(com->get<double>() * 100.0 / (*taxa + 100.0));
    }
    // 8. A price.
    if (!params.contains("preco1") || params["preco1"].is_null())
        invalido("Indique o preço: preco1 (sem IVA) ou preco1_iva (com IVA), em cêntimos.");
    // 9-10. The save and the article read back.
    const json r = executar_com_contexto(contexto_da_chave(chave), e, "artigos.guardar", std::move(params));
    const json* novo = membro(r, "id");
    // A result without an integer id gives 0, which then goes through the same lookup and its 404.
    const int64_t guardado = novo && novo->is_number_integer() ? novo->get<int64_t>() : 0;
    // Read through the API's own article query for the key's store, so the stock in the reply is
    // that store's.
    auto linha = ler_artigo_api(*e.pool, chave.posto.armazem_id, guardado);
    if (!linha)
        return resposta_erro(404, "nao_encontrado", "O artigo " + std::to_string(guardado) + " não existe.");
    // The form depends on the key's permissions: a key without the cost permission may send custo
    // but does not get it back.
    RespostaApi resposta =
        resposta_json(id ? 200 : 201, artigo_api_json(std::move(*linha), chave.permissoes));
    if (!id) acrescentar_cabecalho(resposta, "Location", "/api/v1/artigos/" + std::to_string(guardado));
    return resposta;
}

// Works like the article save, for the side given by lado, "C" or "F". An empty id creates;
// otherwise the body is laid over the stored record.
RespostaApi gravar_entidade_api(Estado& e, const PedidoApi& pedido, const ChaveAutenticada& chave,
                                std::string_view lado, std::optional<int64_t> id) {
    // 1-4. Body, fields, limits and type.
    const json corpo = ler_corpo_json(pedido.corpo);
    recusar_campos_desconhecidos(corpo, lista(kCamposEntidade));
    if (!valor_numerico_valido(membro(corpo, "limite_credito"), 1e15) ||
        !valor_numerico_valido(membro(corpo, "desconto"), 100))
        invalido("limite_credito (cêntimos) ou desconto (0 a 100) inválido.");
    // An absent type passes, but a null is present and not a string, so it is refused. On side
    // "C", "C" and "A" pass and "F" does not.
    if (const json* tipo = membro(corpo, "tipo")) {
        const bool ok =
            tipo->is_string() && (tipo->get<std::string>() == lado || tipo->get<std::string>() == "A");
        if (!ok) invalido("O tipo tem de ser «" + std::string(lado) + "» ou «A» (cliente e fornecedor).");
    }
    // 5-6. The stored record (on an edit) with the body's fields over it.
    json params = json::object();
    if (id) {
        // Reading by side makes this throw a 404 for a record of the other side, so a supplier of
        // type "F" cannot be edited through /clientes.
        const json guardada = entidade_api_json(*e.pool, *id, lado);
        for (const auto& [nome, valor] : guardada.items())
            if (aceite(kCamposEntidade, nome)) params[nome] = valor;
        params["id"] = *id;
    } else {
        // Set before the body is applied, so a body that sends "A" replaces this default.
        params["tipo"] = std::string(lado);
    }
    for (const auto& [nome, valor] : corpo.items())
        params[nome] = valor;
    // 7-8. The save and the record read back.
    const json r = executar_com_contexto(contexto_da_chave(chave), e, "entidades.guardar", std::move(params));
    const json* novo = membro(r, "id");
    const int64_t guardado = novo && novo->is_number_integer() ? novo->get<int64_t>() : 0;
    // Throws its own 404 when the record is not found on this side, so no test is needed here.
    RespostaApi resposta = resposta_json(id ? 200 : 201, entidade_api_json(*e.pool, guardado, lado));
    if (!id)
        acrescentar_cabecalho(resposta, "Location",
                              std::string(lado == "C" ? "/api/v1/clientes/" : "/api/v1/fornecedores/") +
                                  std::to_string(guardado));
    return resposta;
}

// Routes are compared with their pattern, "{id}" included, not with the path as requested. The id
// itself is the second element of segmentos, and at() throws if it is not there.
std::optional<RespostaApi> atender_escrita_api(Estado& e, const ChaveAutenticada& chave,
                                               const PedidoApi& pedido, std::string_view metodo_rota,
                                               std::string_view caminho_rota,
                                               const std::vector<std::string>& segmentos) {
    // PUT and PATCH lead to the same merge; PUT does not clear the fields it leaves out.
    const bool edicao = metodo_rota == "PUT" || metodo_rota == "PATCH";
    if (metodo_rota == "POST" && caminho_rota == "/documentos") return criar_documento_api(e, pedido, chave);
    if (metodo_rota == "POST" && caminho_rota == "/documentos/{id}/anular")
        return anular_documento_api(e, pedido, chave, segmentos.at(1));
    if (metodo_rota == "POST" && caminho_rota == "/artigos")
        return gravar_artigo_api(e, pedido, chave, std::nullopt);
    if (edicao && caminho_rota == "/artigos/{id}")
        return gravar_artigo_api(e, pedido, chave, ler_id_caminho(segmentos.at(1)));
    // Pairs each path with its side letter, so customers and suppliers share the same two tests.
    for (const auto& [caminho, lado] :
         {std::pair<std::string_view, std::string_view>{"/clientes", "C"},
          std::pair<std::string_view, std::string_view>{"/fornecedores", "F"}}) {
        if (metodo_rota == "POST" && caminho_rota == caminho)
            return gravar_entidade_api(e, pedido, chave, lado, std::nullopt);
        if (edicao && caminho_rota == std::string(caminho) + "/{id}")
            return gravar_entidade_api(e, pedido, chave, lado, ler_id_caminho(segmentos.at(1)));
    }
    // An empty result tells the caller that no write route matched, as opposed to a refusal.
    return std::nullopt;
}

}  // namespace vormali
