// The document endpoints of the integration API: the issue with its replay protection, and the
// cancellation.
#include <cmath>
#include <map>
#include <utility>

#include "api/despacho.hpp"
#include "api/escrita.hpp"
#include "api/formas.hpp"
#include "api/pipeline.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "metodos/executar.hpp"
#include "services/artigos/etiqueta.hpp"
#include "services/artigos/resolver.hpp"
#include "services/documentos/emitir.hpp"

namespace vormali {

namespace {

// Turns an API request into calls of the program's own document methods and answers with the
// stored document. An issue rewrites one JSON body step by step: the type is normalised, limits
// are checked, customer and articles become ids, and lines taken from an origin document are held
// to its prices and discounts. The order matters, because the origin check needs the article ids
// and net prices that line resolution writes. The fingerprint of the body is taken before any of
// these changes and tells a repeated request from a different one under the same header value. A
// cancellation runs the cancelling method, then reads the document back.
constexpr double kValorMaximo = 1e15;
constexpr size_t kLinhasMaximas = 2000;
// Applies to each of the lists of payments, settlements, costs and withholdings separately, not to
// their sum.
constexpr size_t kElementosMaximos = 500;
// Counted in characters, not bytes, so accented text is not cut short.
constexpr size_t kIdempotenciaMaxima = 100;

[[noreturn]] void recusar(uint16_t estado, std::string_view codigo, const std::string& mensagem) {
    throw RecusaApi(resposta_erro(estado, codigo, mensagem));
}

[[noreturn]] void invalido(const std::string& mensagem) {
    recusar(422, "validacao", mensagem);
}

// Gives a pointer into the object, so it is good only while that member stays in place. Null means
// there is no such member or `objeto` is no object; a member holding JSON null still gives a
// pointer.
const json* membro(const json& objeto, const char* nome) {
    if (!objeto.is_object()) return nullptr;
    auto it = objeto.find(nome);
    return it == objeto.end() ? nullptr : &*it;
}

// An explicit null counts as not sent, so {"entidade_id": null} still lets "cliente" decide the
// customer.
bool presente(const json& objeto, const char* nome) {
    const json* v = membro(objeto, nome);
    return v && !v->is_null();
}

// Lines are counted from 1 in messages, so callers raise their counter before using it.
std::string linha_n(size_t n) {
    return "Linha " + std::to_string(n);
}

// The replace of the first occurrence of `parte` by nothing.
void retirar_primeira(std::string& texto, std::string_view parte) {
    if (auto p = texto.find(parte); p != std::string::npos) texto.erase(p, parte.size());
}

// The key's replay record: its document, and the fingerprint of the body it was made with (none for records
// older than the fingerprints).
struct RegistoIdempotencia {
    int64_t documento_id = 0;
    std::optional<std::string> impressao;
};
std::optional<RegistoIdempotencia> documento_da_chave(Estado& e, int64_t chave_id, const std::string& idem) {
    auto linha = e.pool->linha(
        "SELECT documento_id, corpo_sha256 FROM api_idempotencia WHERE chave_id = ? AND idem = ?", chave_id,
        idem);
    // A row without a whole-number document id counts as no record, so the request goes on as a
    // first one.
    if (!linha || !(*linha)["documento_id"].is_number_integer()) return std::nullopt;
    RegistoIdempotencia r;
    r.documento_id = (*linha)["documento_id"].get<int64_t>();
    if ((*linha)["corpo_sha256"].is_string()) r.impressao = (*linha)["corpo_sha256"].get<std::string>();
    return r;
}

RespostaApi com_localizacao(RespostaApi r, int64_t id) {
    acrescentar_cabecalho(r, "Location", "/api/v1/documentos/" + std::to_string(id));
    return r;
}

// The stored document of a used header value, as 200 with "Idempotent-Replayed"; the value used with another
// body is refused (422): the client would otherwise take the first document for the one it asked for.
RespostaApi repeticao(Estado& e, const ChaveAutenticada& chave, const RegistoIdempotencia& anterior,
                      const std::string& impressao) {
    // Compared only when the record has a fingerprint; a record without one is replayed whatever
    // the body says.
    if (anterior.impressao && *anterior.impressao != impressao)
        return resposta_erro(422, "idempotencia",
                             "Esta Idempotency-Key já foi usada com outro pedido. Use uma chave nova para um "
                             "documento diferente.");
    const int64_t documento_id = anterior.documento_id;
    // The document is read again now, not kept from the first reply, so a replay after a
    // cancellation shows its current state. It runs under the key's own context, and the fields
    // shown depend on the key's present permissions.
    const json doc =
        executar_com_contexto(contexto_da_chave(chave), e, "documentos.obter", json{{"id", documento_id}});
    RespostaApi r = resposta_json(200, documento_api_json(doc, chave.permissoes));
    acrescentar_cabecalho(r, "Idempotent-Replayed", "true");
    return com_localizacao(std::move(r), documento_id);
}

// `cliente` of the body becomes `entidade_id`: a NIF on file names its customer; a new one is created.
void resolver_cliente(Estado& e, const ChaveAutenticada& chave, json& corpo) {
    // An id sent by the client outranks "cliente", which is removed on this path and the other, so
    // the issue receives the customer in one form only.
    if (presente(corpo, "entidade_id")) {
        corpo.erase("cliente");
        return;
    }
    json cliente = corpo.contains("cliente") ? corpo["cliente"] : json();
    corpo.erase("cliente");
    if (cliente.is_null()) return;
    if (!cliente.is_object()) invalido("«cliente» tem de ser um objecto {nif, nome, …}.");
    std::string nif;
    if (const json* v = membro(cliente, "nif"); v && v->is_string()) nif = aparar(v->get<std::string>());
    // No NIF, a blank one and one that is not text all join the 999999999 case: the document goes
    // to entity 1, and a name sent along is not used. {"nome": "Ana"} therefore creates no
    // customer.
    if (nif.empty()) nif = "999999999";
    if (nif == "999999999") {
        corpo["entidade_id"] = 1;
        return;
    }
    // Only active entities of type C or A match, and the lowest id wins when several share the
    // NIF. The stored record is used unchanged: a different name or address in the request does
    // not update it.
    if (auto id = e.pool->valor<int64_t>(
            "SELECT id FROM entidades WHERE nif = ? AND ativo = 1 AND tipo IN ('C', 'A') ORDER BY id LIMIT 1",
            nif)) {
        corpo["entidade_id"] = *id;
        return;
    }
    // Asked for only once a new record is needed, so a key without "clientes" can still issue to
    // customers already on file.
    exigir_permissao_api(chave.permissoes, "clientes");
    const json* nome = membro(cliente, "nome");
    if (!nome || !nome->is_string() || aparar(nome->get<std::string>()).empty())
        invalido("O cliente com o NIF " + nif + " não existe: indique também cliente.nome para o criar.");
    json novo = json::object();
    // A fixed list of fields is copied; anything else in "cliente" is ignored, so a client cannot
    // set other columns of the entity this way.
    for (const char* campo : {"nome", "endereco", "localidade", "provincia", "pais", "telefone", "email"})
        if (presente(cliente, campo)) novo[campo] = cliente[campo];
    novo["nif"] = nif;
    novo["tipo"] = "C";
    // Saved by a call of its own, ahead of the issue and outside its replay scope. A retry of the
    // request finds the customer by NIF in the query above if it was kept.
    const json r = executar_com_contexto(contexto_da_chave(chave), e, "entidades.guardar", novo);
    const json* id = membro(r, "id");
    corpo["entidade_id"] = id && id->is_number_integer() ? id->get<int64_t>() : int64_t{1};
}

// A quantity rounded to 3 decimals half away from zero; null when it is not finite.
json quantidade_arredondada(double q) {
    // For example 0.0625 becomes 62.5, rounds to 63 and gives 0.063. An overflowing product
    // becomes null, which the second limits check refuses as an invalid quantity.
    const double r = std::round(q * 1000.0) / 1000.0;
    if (!std::isfinite(r)) return nullptr;
    return r;
}

// Each line gets its article (by id, reference or scanned code) and a price without VAT.
void resolver_linhas(Estado& e, json& corpo) {
    json* linhas = corpo.contains("linhas") ? &corpo["linhas"] : nullptr;
    if (!linhas || !linhas->is_array()) return;
    size_t n = 0;
    for (json& linha : *linhas) {
        ++n;
        if (!linha.is_object()) continue;
        // The first of id, reference and barcode that is usable decides, and the others are not
        // compared with it: a line with an id and a reference to another article keeps the id.
        if (presente(linha, "artigo_id")) {
            // Used as sent.
        } else if (const json* ref = membro(linha, "referencia"); ref && ref->is_string()) {
            const std::string r = aparar(ref->get<std::string>());
            // References are matched exactly after trimming; among active articles that share one,
            // the lowest id is taken.
            auto id = e.pool->valor<int64_t>(
                "SELECT id FROM artigos WHERE referencia = ? AND ativo = 1 ORDER BY id LIMIT 1", r);
            if (!id) invalido(linha_n(n) + ": nenhum artigo activo com a referência «" + r + "».");
            linha["artigo_id"] = *id;
        } else if (const json* cod = membro(linha, "codigo_barras"); cod && cod->is_string()) {
            const std::string codigo = aparar(cod->get<std::string>());
            // The label reader receives the code untrimmed; the trimmed form serves the message
            // only.
            auto achado = resolver_codigo_artigo(*e.pool, ler_etiqueta_gs1(cod->get<std::string>()));
            if (!achado)
                invalido(linha_n(n) + ": nenhum artigo activo com o código de barras «" + codigo + "».");
            // A code may stand for several units, or for a quantity carried in the label. With 12
            // in the detail and 2 sent, the line becomes 24 units; without a detail quantity the
            // factor stays 1.
            double fator = 1.0;
            if (achado->detalhe)
                if (const json* q = membro(*achado->detalhe, "quantidade"); q && q->is_number())
                    fator = q->get<double>();
            const json* propria = membro(linha, "quantidade");
            const double q = propria && propria->is_number() ? propria->get<double>() : 1.0;
            linha["quantidade"] = quantidade_arredondada(fator * q);
            linha["artigo_id"] = achado->artigo_id;
        } else {
            invalido(linha_n(n) + " sem artigo: indique artigo_id, referencia ou codigo_barras.");
        }

        // Copied before the member is removed, as a reference would be left dangling by the erase.
        // The removal also covers a null, so the issue never receives this field from here.
        json com_iva = linha.contains("preco_com_iva") ? linha["preco_com_iva"] : json();
        linha.erase("preco_com_iva");
        if (!com_iva.is_null()) {
            if (presente(linha, "preco_unitario"))
                invalido(linha_n(n) + ": indique preco_unitario ou preco_com_iva, não os dois.");
            if (!com_iva.is_number() || !(com_iva.get<double>() >= 0))
                invalido(linha_n(n) + ": preco_com_iva tem de ser um valor em cêntimos.");
            // An id that is no whole number is bound as SQL NULL, which matches no row, so it ends
            // in the same refusal as an unknown article.
            const json& artigo = linha["artigo_id"];
            auto taxa = e.pool->valor<double>(
                "SELECT t.percentagem FROM artigos a JOIN taxas_iva t ON t.id = a.taxa_iva_id WHERE a.id = ?",
                artigo.is_number_integer() ? std::optional<int64_t>(artigo.get<int64_t>()) : std::nullopt);
            if (!taxa) invalido(linha_n(n) + ": artigo não encontrado.");
            // The price contains the tax, so it is divided by 100 plus the rate: 1140 at 14 %
            // gives 114000 / 114 = 1000. Later steps see an ordinary net price, and the origin
            // check compares that one.
            linha["preco_unitario"] = arredondar(com_iva.get<double>() * 100.0 / (*taxa + 100.0));
        }
        // Done after the messages that quote them; from here on a line names its article by
        // "artigo_id" alone.
        linha.erase("referencia");
        linha.erase("codigo_barras");
    }
}

// What a line of the origin document lends to a new line. The amounts stay JSON values, so a null
// in the database remains null when copied or compared. `usada` marks a line already paired, so
// two request lines for one article draw on different origin lines while there are enough.
struct LinhaOrigem {
    json preco_unitario;
    json pvp_unitario;
    json desconto_pct;
    std::string descricao;
    bool usada = false;
};

// Lines of a document made from another (a credit note, an invoice of an order...): prices and discounts
// come from the origin unless the key may change them. A credit note's line that gives neither keeps
// neither: the issue prices the units it takes back at what the customer paid for them, whichever of the
// article's lines they stood on.
void verificar_origem(Estado& e, const ChaveAutenticada& chave, json& corpo, int64_t origem_id) {
    const bool altera_preco = tem_permissao(chave.permissoes, "pos.alterar_preco");
    const bool desconta = tem_permissao(chave.permissoes, "pos.desconto");
    const json* tipo = membro(corpo, "tipo");
    // Whether this is a credit note is read from the type's record, not from its code; a type
    // without a record counts as none.
    const bool credito = tipo && tipo->is_string() &&
                         e.pool->valor<int64_t>("SELECT credito FROM tipos_documento WHERE codigo = ?",
                                                tipo->get<std::string>())
                                 .value_or(0) == 1;
    const json* pct = membro(corpo, "desconto_global_pct");
    const json* valor = membro(corpo, "desconto_global_valor");
    // A global discount would lower every line without showing in the line checks below, so it is
    // judged first. A percentage or value of 0 asks for no permission.
    if (((pct && pct->is_number() && pct->get<double>() > 0) ||
         (valor && valor->is_number_integer() && valor->get<int64_t>() > 0)) &&
        !desconta)
        exigir_permissao_api(chave.permissoes, "pos.desconto");

    // Grouped by article because one article can stand on several lines with different prices. The
    // order of the lines is kept inside each group, and the pairing below relies on it.
    std::map<int64_t, std::vector<LinhaOrigem>> por_artigo;
    for (const json& l :
         e.pool->linhas("SELECT artigo_id, preco_unitario, pvp_unitario, desconto_pct, descricao FROM "
                        "documento_linhas WHERE documento_id = ? ORDER BY linha",
                        origem_id)) {
        if (!l["artigo_id"].is_number_integer()) continue;
        por_artigo[l["artigo_id"].get<int64_t>()].push_back(
            {l["preco_unitario"], l["pvp_unitario"], l["desconto_pct"],
             l["descricao"].is_string() ? aparar(l["descricao"].get<std::string>()) : std::string()});
    }

    json* linhas = corpo.contains("linhas") ? &corpo["linhas"] : nullptr;
    if (!linhas || !linhas->is_array()) return;
    size_t n = 0;
    for (json& linha : *linhas) {
        ++n;
        if (!linha.is_object()) continue;
        const json& artigo = linha["artigo_id"];
        auto it = artigo.is_number_integer() ? por_artigo.find(artigo.get<int64_t>()) : por_artigo.end();
        // Without an origin line there is no price or discount to hold the new line to, so it
        // takes both permissions to add such an article. The line then goes on as sent.
        if (it == por_artigo.end()) {
            if (!(altera_preco && desconta))
                invalido(linha_n(n) + ": o artigo não está no documento de origem.");
            continue;
        }
        std::vector<LinhaOrigem>& candidatas = it->second;
        LinhaOrigem* escolhida = nullptr;
        // A description equal to an unused origin line picks that line, whatever its position.
        // With origin lines "A" at 500 and "B" at 400, a request line described "B" is compared
        // with 400, not with the first price.
        if (const json* d = membro(linha, "descricao"); d && d->is_string()) {
            const std::string descricao = aparar(d->get<std::string>());
            if (!descricao.empty())
                for (LinhaOrigem& o : candidatas)
                    if (!o.usada && o.descricao == descricao) {
                        escolhida = &o;
                        break;
                    }
        }
        // With no matching description, the first unused line in document order is taken.
        if (!escolhida)
            for (LinhaOrigem& o : candidatas)
                if (!o.usada) {
                    escolhida = &o;
                    break;
                }
        // More request lines than origin lines: the extra ones are measured against the last one.
        // The list cannot be empty, since a group comes into being only when a line is added to
        // it.
        if (!escolhida) escolhida = &candidatas.back();
        escolhida->usada = true;

        // A price with VAT given is held to the origin's as one without is: the emission starts the line
        // from it.
        const auto igual = [&](const char* campo, const json& origem) {
            // Called only for a price that is present; indexing an absent member here would insert
            // a null into the line. The comparison is exact, and a null at the origin equals no
            // number, so a price with VAT sent against an origin line without one counts as
            // different.
            const json& p = linha[campo];
            return p.is_number() && origem.is_number() && p.get<double>() == origem.get<double>();
        };
        const bool com_preco = presente(linha, "preco_unitario"), com_pvp = presente(linha, "pvp_unitario");
        if (com_preco || com_pvp) {
            // When both prices are sent, both must agree; one matching price does not excuse the
            // other. A lower price counts as different just as a higher one does.
            const bool iguais = (!com_preco || igual("preco_unitario", escolhida->preco_unitario)) &&
                                (!com_pvp || igual("pvp_unitario", escolhida->pvp_unitario));
            if (!iguais && !altera_preco)
                recusar(403, "sem_permissao",
                        linha_n(n) +
                            ": preço diferente do documento de origem. Omita o preço ou dê à chave «Vender "
                            "com preço diferente do da ficha» (pos.alterar_preco).");
        } else if (!credito) {
            // A line that started from its price with VAT is taken over at that price, so that the new
            // document's line comes to the same amount.
            if (escolhida->pvp_unitario.is_number_integer())
                linha["pvp_unitario"] = escolhida->pvp_unitario;
            else
                linha["preco_unitario"] = escolhida->preco_unitario;
        }
        if (presente(linha, "desconto_pct")) {
            const json& d = linha["desconto_pct"];
            const double origem =
                escolhida->desconto_pct.is_number() ? escolhida->desconto_pct.get<double>() : 0.0;
            // The small margin absorbs floating-point noise. Against an origin discount of 10,
            // both 10 and 5 pass without the permission, while 10.5 needs it; a discount is
            // limited upwards only.
            const bool aceite = d.is_number() && d.get<double>() <= origem + 0.000000001;
            if (!aceite && !desconta)
                recusar(403, "sem_permissao",
                        linha_n(n) +
                            ": desconto maior do que no documento de origem. Dê à chave «Vender com "
                            "desconto» (pos.desconto).");
        } else if (!credito) {
            // Copied even when the origin holds null, so the line carries the origin's state and
            // not a discount worked out anew.
            linha["desconto_pct"] = escolhida->desconto_pct;
        }
    }
}

}  // namespace

// Looks the type up by exact comparison, so the caller must trim it and turn it to upper case
// first: "fr" finds nothing. The result points at constant text and stays valid. Being absent from
// this table is what keeps a type from being issued here, so a new entry opens it to every key
// with the permission named.
std::string_view permissao_tipo_api(std::string_view tipo) {
    static constexpr std::pair<std::string_view, std::string_view> kTipos[] = {
        {"FR", "vendas.fatura_recibo"}, {"FT", "vendas.fatura"},      {"GT", "vendas.fatura"},
        {"PP", "vendas.proforma"},      {"OR", "vendas.proforma"},    {"NE", "vendas.proforma"},
        {"NC", "vendas.nota_credito"},  {"ND", "vendas.nota_debito"}, {"RC", "tesouraria.recibo"},
        {"FC", "compras.fatura"},       {"AF", "compras.fatura"},     {"VFR", "compras.fatura"},
        {"VNC", "compras.fatura"},      {"VND", "compras.fatura"},    {"VNE", "compras.fatura"},
        {"VOR", "compras.fatura"},      {"VGT", "compras.fatura"},    {"ES", "stock.entrada"},
        {"SS", "stock.saida"},          {"CI", "stock.saida"},        {"TS", "stock.transferencia"},
    };
    for (const auto& [codigo, permissao] : kTipos)
        if (codigo == tipo) return permissao;
    return {};
}

// Stops at the first fault by throwing, and leaves the body unchanged, so it can be run again
// after the lines are rewritten. An absent or null list passes; whether a document needs lines is
// not decided here.
void validar_limites_documento(const json& corpo) {
    if (const json* linhas = membro(corpo, "linhas"); linhas && !linhas->is_null()) {
        if (!linhas->is_array()) invalido("«linhas» tem de ser uma lista.");
        if (linhas->size() > kLinhasMaximas)
            invalido("No máximo " + std::to_string(kLinhasMaximas) + " linhas por documento.");
        size_t n = 0;
        for (const json& linha : *linhas) {
            ++n;
            const json* q = membro(linha, "quantidade");
            // The quantity is required on each line and may be negative, as its magnitude is what
            // is limited. An element that is no object has no quantity either, so it is refused
            // here and later steps meet only objects.
            if (!q || !q->is_number() || !std::isfinite(q->get<double>()) ||
                std::fabs(q->get<double>()) > 10000000.0)
                invalido(linha_n(n) + ": quantidade inválida (um número até 10 000 000).");
            // Price and quantity can each be in range while their product is not: 1e9 cêntimos
            // times 10 000 000 units is 1e16, above the limit of 1e15.
            const double quantidade = std::fabs(q->get<double>());
            for (const char* campo : {"preco_unitario", "preco_com_iva"}) {
                const json* v = membro(linha, campo);
                // A price that is not a number passes this test on purpose; the check of the
                // single value right after it refuses it.
                const bool produto_ok =
                    !v || !v->is_number() || v->get<double>() * quantidade <= kValorMaximo;
                if (!produto_ok || !valor_numerico_valido(v, kValorMaximo))
                    invalido(linha_n(n) + ": " + campo + " inválido (cêntimos, não negativo).");
            }
            if (!valor_numerico_valido(membro(linha, "desconto_pct"), 100))
                invalido(linha_n(n) + ": desconto_pct tem de estar entre 0 e 100.");
        }
    }
    for (const char* lista : {"pagamentos", "liquidar", "custos", "retencoes"}) {
        const json* v = membro(corpo, lista);
        if (!v || v->is_null()) continue;
        if (!v->is_array()) invalido(std::string("«") + lista + "» tem de ser uma lista.");
        bool ok = v->size() <= kElementosMaximos;
        // Faults are only noted, so the refusal names the list and not the element. An element
        // that is not an object is passed over.
        for (const json& elemento : *v)
            if (elemento.is_object() && (!valor_numerico_valido(membro(elemento, "valor"), kValorMaximo) ||
                                         !valor_numerico_valido(membro(elemento, "percentagem"), 100)))
                ok = false;
        if (!ok) invalido(std::string("Valores inválidos em «") + lista + "».");
    }
    if (!valor_numerico_valido(membro(corpo, "desconto_global_valor"), kValorMaximo) ||
        !valor_numerico_valido(membro(corpo, "valor"), kValorMaximo) ||
        !valor_numerico_valido(membro(corpo, "desconto_global_pct"), 100))
        invalido("Valor ou desconto global inválido.");
    if (!valor_numerico_valido(membro(corpo, "cambio"), 1e9)) invalido("Câmbio inválido.");
}

std::optional<RespostaApi> traduzir_erro_supervisor(const Erro& erro) {
    // Other kinds of error keep their own reply. Recognition rests on the wording of the message,
    // so the phrases searched for here must change together with the texts that raise them.
    if (erro.tipo() != Erro::Tipo::Msg) return std::nullopt;
    const std::string& texto = erro.texto();
    if (texto.find("supervisor (PIN)") == std::string::npos) return std::nullopt;
    std::string motivo = texto;
    // The request for a PIN is cut out because no one can enter one through the API. "Desconto
    // excede o seu limite. É necessária a autorização de um supervisor (PIN)." leaves "Desconto
    // excede o seu limite."; the loop then drops the full stop, as the reply adds its own.
    retirar_primeira(motivo, " É necessária a autorização de um supervisor (PIN).");
    retirar_primeira(motivo, ": é necessária a autorização de um supervisor (PIN).");
    while (!motivo.empty() && motivo.back() == '.')
        motivo.pop_back();
    std::string permissao;
    // The cases go from the specific to the general: a message with neither phrase is taken to be
    // about a price or a discount, and both permissions are named.
    if (texto.find("Limite de crédito") != std::string::npos)
        permissao = "«Vender acima do limite de crédito do cliente» (vendas.limite_credito)";
    else if (texto.find("excede o seu limite") != std::string::npos)
        permissao = "um limite de desconto maior no utilizador da chave";
    else
        permissao =
            "«Vender com preço diferente do da ficha» (pos.alterar_preco) ou «Vender com desconto» "
            "(pos.desconto)";
    return resposta_erro(403, "sem_permissao",
                         motivo + ". Pela API não há PIN de supervisor: é preciso " + permissao + ".");
}

RespostaApi criar_documento_api(Estado& e, const PedidoApi& pedido, const ChaveAutenticada& chave) {
    // 1-4. Body, type and the type's permission.
    json corpo = ler_corpo_json(pedido.corpo);
    // Made from the parsed body, so spacing between the members does not alter it, and made before
    // the body is changed or moved away. Invalid UTF-8 is replaced while writing the text, where
    // the default handling would throw.
    const std::string impressao =
        hex_minusculo(sha256(corpo.dump(-1, ' ', false, json::error_handler_t::replace)));
    std::string tipo;
    // Trimmed and put in upper case for the permission table, so " fr " is issued as FR. A type
    // that is not text is treated as missing.
    if (const json* t = membro(corpo, "tipo"); t && t->is_string())
        tipo = maiusculas_unicode(aparar(t->get<std::string>()));
    if (tipo.empty()) invalido("Indique o tipo do documento (ex.: FR, FT, PP; ver GET /api/v1/tabelas).");
    const std::string_view permissao = permissao_tipo_api(tipo);
    if (permissao.empty()) invalido("O tipo de documento " + tipo + " não se emite pela API.");
    exigir_permissao_api(chave.permissoes, permissao);
    // 5-6. Limits; neither a supervisor's PIN nor hand-written numbering comes through the API.
    validar_limites_documento(corpo);
    // The normalised type replaces the one sent, so the origin check and the issue see the same
    // code the permission was checked for.
    corpo["tipo"] = tipo;
    corpo.erase("autorizacao_pin");
    corpo.erase("manual");
    // 7-8. Replay protection.
    std::optional<std::string> idem;
    if (const std::string* h = pedido.cabecalho("idempotency-key")) {
        // A value is compared byte for byte: one that is not UTF-8 is refused, never made into another.
        if (pedido.cabecalhos_nao_utf8.contains("idempotency-key"))
            recusar(400, "pedido_invalido", "A Idempotency-Key tem de ser texto UTF-8 válido.");
        std::string v = aparar(*h);
        // Measured after trimming. A header holding only blanks is left out of `idem`, and the
        // request then runs without replay protection.
        if (numero_caracteres(v) > kIdempotenciaMaxima)
            recusar(400, "pedido_invalido", "A Idempotency-Key tem no máximo 100 caracteres.");
        if (!v.empty()) idem = std::move(v);
    }
    // Looked up before customer and lines are resolved, so a replay creates no customer and does
    // not fail because an article has since been deactivated.
    if (idem)
        if (auto anterior = documento_da_chave(e, chave.chave_id, *idem))
            return repeticao(e, chave, *anterior, impressao);
    // 9-13. Customer, lines, limits again, origin document and store.
    resolver_cliente(e, chave, corpo);
    resolver_linhas(e, corpo);
    // Resolution can push a line past limits it met as sent: 5 000 000 packs of 12 become 60 000
    // 000 units. It can also leave a null quantity, which is refused here.
    validar_limites_documento(corpo);
    // The id is copied out as a number at once, because the steps below change the body this
    // pointer leads into.
    const json* origem = membro(corpo, "doc_origem_id");
    const std::optional<int64_t> origem_id =
        origem && origem->is_number_integer() ? std::optional<int64_t>(origem->get<int64_t>()) : std::nullopt;
    if (origem_id) verificar_origem(e, chave, corpo, *origem_id);
    // A store named by the client stands; the origin's fills the gap only when none was sent.
    if (origem_id && !presente(corpo, "armazem_id"))
        if (auto armazem =
                e.pool->valor<int64_t>("SELECT armazem_id FROM documentos WHERE id = ?", *origem_id))
            corpo["armazem_id"] = *armazem;
    // 14-15. The issue. The header value goes with the call: the issue records it in its own write
    // transaction, so of two requests with one value only the first keeps its document, and the other is
    // answered with it.
    json emitido;
    try {
        // Lives to the end of the try block, so the header value and fingerprint cover the issue
        // alone and are withdrawn before the error handling runs.
        EscopoIdempotencia escopo(idem, impressao);
        emitido = executar_com_contexto(contexto_da_chave(chave), e, "documentos.emitir", std::move(corpo));
    } catch (const Erro& erro) {
        // Any failure may mean that a parallel request with the same value got there first, so the
        // record is looked up again before the error is judged. If there is one, its document is
        // the answer, or a 422 when the bodies differ.
        if (idem)
            if (auto anterior = documento_da_chave(e, chave.chave_id, *idem))
                return repeticao(e, chave, *anterior, impressao);
        if (auto traduzida = traduzir_erro_supervisor(erro)) return *traduzida;
        throw;
    }
    // 16-18. The new document.
    const json* documento = membro(emitido, "documento");
    const json* id = documento ? membro(*documento, "id") : nullptr;
    // The issue has already returned at this point, so the reply says the document exists; a plain
    // failure would invite the client to issue it twice.
    if (!id || !id->is_number_integer())
        return resposta_erro(500, "erro_interno",
                             "O documento foi emitido mas não devolveu o número interno.");
    const int64_t documento_id = id->get<int64_t>();
    return com_localizacao(resposta_json(201, documento_api_json(emitido, chave.permissoes)), documento_id);
}

RespostaApi anular_documento_api(Estado& e, const PedidoApi& pedido, const ChaveAutenticada& chave,
                                 const std::string& segmento_id) {
    // The id is read before the body, so a bad id gives 404 even when the body is malformed too.
    const int64_t id = ler_id_caminho(segmento_id);
    const json corpo = ler_corpo_json(pedido.corpo);
    const json* m = membro(corpo, "motivo");
    // A missing or non-text reason is passed on as empty text; whether that will do is left to the
    // cancelling method.
    const std::string motivo = m && m->is_string() ? m->get<std::string>() : std::string();
    executar_com_contexto(contexto_da_chave(chave), e, "documentos.anular",
                          json{{"id", id}, {"motivo", motivo}});
    // The result of the cancellation is not used: the reply shows the document as stored after it,
    // in the same form as the other document replies.
    const json doc = executar_com_contexto(contexto_da_chave(chave), e, "documentos.obter", json{{"id", id}});
    return resposta_json(200, documento_api_json(doc, chave.permissoes));
}

}  // namespace vormali
