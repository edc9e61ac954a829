// The e-invoicing service stand-in: credentials, envelope members and RS256 signatures checked with OpenSSL,
// standard or scripted answers.
#include "substitutos/servico_fe.hpp"
#include "apoio/caminhos.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "core/cripto.hpp"

namespace vormali::teste {

namespace {

constexpr std::string_view kCaminho = "/sigt/fe/v1/";
constexpr std::string_view kCabecalhoJws = "eyJ0eXAiOiJKT1NFIiwiYWxnIjoiUlMyNTYifQ";

// Turns the URL alphabet into the standard one and restores the padding before the strict decoder
// runs. "+", "/" and "=" are refused first, or plain Base64 would pass as Base64url.
std::optional<std::string> base64url_decodificar(std::string_view s) {
    std::string t(s);
    for (char& c : t) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '=' || c == '+' || c == '/')
            return std::nullopt;
    }
    // A text of 22 characters gets two "=" to reach 24.
    while (t.size() % 4)
        t += '=';
    auto b = base64_decodificar_estrito(t);
    if (!b) return std::nullopt;
    return std::string(como_texto(*b));
}

// The country codes the tax authority's schema accepts: the pattern of `Country` in the SAF-T (AO) schema
// kept with the test fixtures ("AO|PT|...|Desconhecido").
const std::set<std::string>& paises_do_esquema() {
    // Read once, at the first call, and shared by later ones. If the schema or its pattern isn't
    // found the set stays empty, and each country checked against it is then refused.
    static const std::set<std::string> paises = [] {
        std::ifstream f(std::filesystem::path(VORMALI_FONTES) / "tests/fixtures/saft-ao/SAFTAO1.01_01.xsd");
        const std::string xsd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::set<std::string> r;
        const size_t elemento = xsd.find("<xs:element name=\"Country\">");
        const std::string inicio = "<xs:pattern value=\"";
        // A missing element carries npos into `p`, so the one test below covers both searches.
        const size_t p = elemento == std::string::npos ? elemento : xsd.find(inicio, elemento);
        if (p == std::string::npos) return r;
        const size_t fim = xsd.find('"', p + inicio.size());
        // The pattern's alternatives are split at "|": "AO|PT" gives "AO" and "PT".
        std::stringstream lista(xsd.substr(p + inicio.size(), fim - p - inicio.size()));
        for (std::string codigo; std::getline(lista, codigo, '|');)
            r.insert(codigo);
        return r;
    }();
    return paises;
}

}  // namespace

// Returns the decoded payload only once its signature has been verified; otherwise returns nothing
// and puts the reason in `falha`, which is left untouched on success.
std::optional<std::string> verificar_jws(const std::string& jws, const std::string& pem_publica,
                                         std::string& falha) {
    const size_t p1 = jws.find('.');
    const size_t p2 = p1 == std::string::npos ? p1 : jws.find('.', p1 + 1);
    // Exactly two dots are required: "a.b.c" goes on, "a.b" and "a.b.c.d" do not.
    if (p2 == std::string::npos || jws.find('.', p2 + 1) != std::string::npos) {
        falha = "não é um JWS compacto";
        return std::nullopt;
    }
    // Compared as encoded text, so a header with the same members in another order or with other
    // spacing is refused as well.
    if (jws.substr(0, p1) != kCabecalhoJws) {
        falha = "cabeçalho JWS inesperado";
        return std::nullopt;
    }
    auto payload = base64url_decodificar(std::string_view(jws).substr(p1 + 1, p2 - p1 - 1));
    auto assinatura = base64url_decodificar(std::string_view(jws).substr(p2 + 1));
    if (!payload || !assinatura) {
        falha = "Base64url inválido";
        return std::nullopt;
    }
    BIO* bio = BIO_new_mem_buf(pem_publica.data(), static_cast<int>(pem_publica.size()));
    EVP_PKEY* chave = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The signature covers the encoded text up to the second dot, not the decoded payload: for
    // "a.b.c" it is "a.b".
    const std::string assinado = jws.substr(0, p2);
    // A PEM that can't be read leaves the key null and ends in the same message as a wrong
    // signature; the two frees below accept null.
    const bool ok =
        chave && ctx &&
        EVP_DigestVerifyInit_ex(ctx, nullptr, "SHA256", nullptr, nullptr, chave, nullptr) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(assinatura->data()), assinatura->size(),
                         reinterpret_cast<const unsigned char*>(assinado.data()), assinado.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(chave);
    if (!ok) {
        falha = "assinatura RS256 inválida";
        return std::nullopt;
    }
    return payload;
}

namespace {

// Writes a string with its quotes and escapes, and anything else, a missing member included, as an
// empty string. The expected payloads below can thus be built even from an incomplete envelope.
std::string literal(const json& v) {
    return v.is_string() ? v.dump() : "\"\"";
}

json lista_erros(const std::vector<std::string>& falhas) {
    json l = json::array();
    for (const auto& f : falhas)
        l.push_back({{"idError", "E98"}, {"descriptionError", f}});
    return {{"errorList", l}};
}

}  // namespace

ServicoFeTeste::ServicoFeTeste(const AutoridadeTeste& ac, Credenciais credenciais,
                               std::string pem_publica_software, std::string pem_publica_contribuinte)
    : credenciais_(std::move(credenciais)),
      pem_software_(std::move(pem_publica_software)),
      pem_contribuinte_(std::move(pem_publica_contribuinte)) {
    // Started last, because tratar() reads the credentials and the public keys without the lock.
    servidor_ = std::make_unique<ServidorHttp>([this](const PedidoRecebido& p) { return tratar(p); }, &ac);
}

ServicoFeTeste::~ServicoFeTeste() {
    // A held request waits with no time limit, so it is released before the server is destroyed.
    soltar();
    servidor_.reset();
}

std::string ServicoFeTeste::endereco(std::string_view sufixo) const {
    return servidor_->url("/sigt/fe/v1") + std::string(sufixo);
}

// Answers queue up and are used one per request, in the order given, ahead of the standard ones.
void ServicoFeTeste::roteirizar(Resposta r) {
    std::lock_guard<std::mutex> l(mutex_);
    roteiro_.push_back(std::move(r));
}

std::vector<ChamadaFe> ServicoFeTeste::chamadas() const {
    std::lock_guard<std::mutex> l(mutex_);
    return chamadas_;
}

// Arms the hold for a single request, the next one that tratar() finishes checking; requests after
// it pass unless reter() is called again.
void ServicoFeTeste::reter() {
    std::lock_guard<std::mutex> l(mutex_);
    retencao_estado_ = Retencao::Pedida;
}

// Call it between reter() and soltar(), as it has no time limit. When it returns, the held request
// is already in chamadas().
void ServicoFeTeste::esperar_retida() {
    std::unique_lock<std::mutex> l(mutex_);
    retencao_.wait(l, [this] { return retencao_estado_ == Retencao::Retida; });
}

// Also cancels a hold that no request has reached yet.
void ServicoFeTeste::soltar() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        retencao_estado_ = Retencao::Nenhuma;
    }
    retencao_.notify_all();
}

// Checks the whole request first, without the lock, gathering failures instead of stopping at the
// first. Then, under the lock, it records the call, holds it if asked, and picks the reply:
// scripted, else 401 for the credentials, 400 for other failures, or the standard answer.
Resposta ServicoFeTeste::tratar(const PedidoRecebido& p) {
    ChamadaFe c;
    c.autorizacao = p.cabecalho("authorization");
    c.corpo = p.corpo;
    // "/sigt/fe/v1/obterEstado" gives "obterEstado"; a target outside the prefix leaves the
    // operation empty, which counts as unknown.
    if (p.alvo.starts_with(kCaminho)) c.operacao = p.alvo.substr(kCaminho.size());
    auto falhar = [&c](std::string f) { c.falhas.push_back(std::move(f)); };

    const bool conhecida = c.operacao == "registarFactura" || c.operacao == "obterEstado" ||
                           c.operacao == "solicitarSerie" || c.operacao == "listarSeries";
    if (p.metodo != "POST") falhar("método " + p.metodo);
    if (!conhecida) falhar("operação desconhecida: " + p.alvo);
    // Kept apart from the list of failures because it decides between 401 and 400 at the end.
    const bool credenciais_certas =
        c.autorizacao == "Basic " + base64_codificar(credenciais_.utilizador + ":" + credenciais_.senha);
    if (!credenciais_certas) falhar("credenciais");
    if (p.cabecalho("content-type") != "application/json") falhar("Content-Type");
    if (p.cabecalho("accept") != "application/json") falhar("Accept");

    // With exceptions off, text that isn't JSON gives a discarded value. That, or a body such as
    // "[1]", is replaced by null, and the envelope checks are skipped.
    c.envelope = json::parse(p.corpo, nullptr, false);
    if (c.envelope.is_discarded() || !c.envelope.is_object()) {
        c.envelope = nullptr;
        falhar("corpo não é um objecto JSON");
    }
    // Refers into `c`, so it must not be used after `c` is moved into chamadas_.
    const json& env = c.envelope;
    // Keeps in `payloads` each payload whose signature holds, even if its content is refused
    // afterwards.
    auto verificar = [&](const json& jws, const std::string& pem,
                         const std::string& o_que) -> std::optional<std::string> {
        if (!jws.is_string()) {
            falhar(o_que + ": assinatura em falta");
            return std::nullopt;
        }
        std::string falha;
        auto payload = verificar_jws(jws.get<std::string>(), pem, falha);
        if (!payload) {
            falhar(o_que + ": " + falha);
            return std::nullopt;
        }
        c.payloads.push_back(*payload);
        return payload;
    };
    // For the operations signed as a whole by the taxpayer's key: the payload must equal the
    // expected text byte for byte, so member order and spacing count.
    auto exigir_payload = [&](const json& jws, const std::string& esperado, const std::string& o_que) {
        auto payload = verificar(jws, pem_contribuinte_, o_que);
        if (payload && *payload != esperado)
            falhar(o_que + ": payload " + *payload + " em vez de " + esperado);
    };

    if (env.is_object() && conhecida) {
        if (env.value("schemaVersion", "") != "2.0") falhar("schemaVersion");
        if (!env.contains("submissionTimeStamp")) falhar("submissionTimeStamp em falta");
        // The null default lets a missing member be reported as a failure rather than thrown as an
        // exception.
        const json nif = env.value("taxRegistrationNumber", json());
        if (!nif.is_string()) falhar("taxRegistrationNumber em falta");
        const json info = env.value("softwareInfo", json::object());
        const json detalhe = info.value("softwareInfoDetail", json::object());
        auto payload = verificar(info.value("jwsSoftwareSignature", json()), pem_software_, "softwareInfo");
        // Rebuilt from the details sent beside the signature, in this fixed order and without
        // spaces, and checked with the software's key instead of the taxpayer's.
        const std::string esperado =
            "{\"productId\":" + literal(detalhe.value("productId", json())) +
            ",\"productVersion\":" + literal(detalhe.value("productVersion", json())) +
            ",\"softwareValidationNumber\":" + literal(detalhe.value("softwareValidationNumber", json())) +
            "}";
        if (payload && *payload != esperado) falhar("softwareInfo: payload " + *payload);

        const bool tem_uuid = env.contains("submissionUUID");
        if (c.operacao == "listarSeries") {
            if (tem_uuid) falhar("listarSeries com submissionUUID");
            exigir_payload(env.value("jwsSignature", json()),
                           "{\"taxRegistrationNumber\":" + literal(nif) + "}", "jwsSignature");
        } else if (!tem_uuid) {
            falhar("submissionUUID em falta");
        }
        if (c.operacao == "obterEstado")
            exigir_payload(env.value("jwsSignature", json()),
                           "{\"taxRegistrationNumber\":" + literal(nif) +
                               ",\"requestID\":" + literal(env.value("requestID", json())) + "}",
                           "jwsSignature");
        if (c.operacao == "solicitarSerie") {
            // The year is signed as a bare number, 2025 and not "2025". Any other type puts "?" in
            // the expected text, so a payload with a proper year fails to match.
            const json ano = env.value("seriesYear", json());
            exigir_payload(env.value("jwsSignature", json()),
                           "{\"taxRegistrationNumber\":" + literal(nif) + ",\"establishmentNumber\":" +
                               literal(env.value("establishmentNumber", json())) +
                               ",\"seriesYear\":" + (ano.is_number_integer() ? ano.dump() : "?") +
                               ",\"documentType\":" + literal(env.value("documentType", json())) + "}",
                           "jwsSignature");
        }
        if (c.operacao == "registarFactura") {
            // Here each document carries its own signature, and one on the envelope is a failure.
            if (env.contains("jwsSignature")) falhar("registarFactura com jwsSignature");
            const json docs = env.value("documents", json());
            if (!docs.is_array()) {
                falhar("documents em falta");
            } else {
                // A missing count is null and so differs from any size; the text "2" doesn't match
                // two documents either.
                if (env.value("numberOfEntries", json()) != docs.size()) falhar("numberOfEntries");
                for (const json& d : docs) {
                    const std::string numero = d.value("documentNo", "");
                    auto pd = verificar(d.value("jwsDocumentSignature", json()), pem_contribuinte_,
                                        "documento " + numero);
                    // verificar() has already noted the failure, and there is no payload to
                    // compare.
                    if (!pd) continue;
                    json lido = json::parse(*pd, nullptr, false);
                    const json totais = d.value("documentTotals", json::object());
                    // The discarded test comes first because value() throws on such a value. The
                    // payload's totals must be just these three with the document's amounts; other
                    // totals in the document are not compared.
                    if (lido.is_discarded() || lido.value("documentNo", "") != numero ||
                        lido.value("taxRegistrationNumber", json()) != nif ||
                        lido.value("documentTotals", json()) !=
                            json{{"taxPayable", totais.value("taxPayable", json())},
                                 {"netTotal", totais.value("netTotal", json())},
                                 {"grossTotal", totais.value("grossTotal", json())}})
                        falhar("documento " + numero + ": payload não corresponde ao documento");
                    // A member absent from both sides counts as equal, since both read as null.
                    for (const char* membro : {"customerTaxID", "customerCountry", "companyName"})
                        if (lido.is_discarded() || lido.value(membro, json()) != d.value(membro, json()))
                            falhar("documento " + numero + ": " + membro +
                                   " do payload não é o do documento");
                    // This catches a country that is missing, or unlisted, in document and payload
                    // alike, which the comparison above lets through.
                    const json pais = d.value("customerCountry", json());
                    if (!pais.is_string() || !paises_do_esquema().contains(pais.get<std::string>()))
                        falhar("documento " + numero + ": customerCountry fora da lista: " + pais.dump());
                }
            }
        }
    }

    std::unique_lock<std::mutex> l(mutex_);
    // Copied because the next move empties `c`.
    const std::vector<std::string> falhas = c.falhas;
    const std::string operacao = c.operacao;
    chamadas_.push_back(std::move(c));
    if (retencao_estado_ == Retencao::Pedida) {
        retencao_estado_ = Retencao::Retida;
        retencao_.notify_all();
        // The wait frees the mutex, so the test can read chamadas() or add a scripted answer
        // meanwhile; the script is read afterwards, so that answer can still serve this request.
        retencao_.wait(l, [this] { return retencao_estado_ != Retencao::Retida; });
    }
    // A scripted answer goes out even when checks failed; the failures can still be read in
    // chamadas().
    if (!roteiro_.empty()) {
        Resposta r = std::move(roteiro_.front());
        roteiro_.pop_front();
        return r;
    }
    if (!credenciais_certas) return resposta_json(401, lista_erros({"credenciais inválidas"}));
    if (!falhas.empty()) return resposta_json(400, lista_erros(falhas));
    return resposta_json(200, resposta_padrao(operacao, chamadas_.back().envelope));
}

// Under the lock.
json ServicoFeTeste::resposta_padrao(const std::string& operacao, const json& env) {
    if (operacao == "registarFactura") {
        // Numbered from the entries already held: with one in the map, the next is "PED-2".
        const std::string id = "PED-" + std::to_string(pedidos_.size() + 1);
        auto& docs = pedidos_[id];
        for (const json& d : env["documents"])
            docs.push_back(d.value("documentNo", ""));
        return {{"requestID", id}};
    }
    if (operacao == "obterEstado") {
        const std::string id = env.value("requestID", "");
        json lista = json::array();
        // An id not seen before gives an empty list.
        for (const auto& n : pedidos_[id])
            lista.push_back({{"documentNo", n}, {"documentStatus", "V"}});
        return {{"resultCode", 0}, {"requestID", id}, {"documentStatusList", lista}};
    }
    if (operacao == "solicitarSerie") {
        // The count runs across types and years: "FT" for 2025 as the first series is "FT2025E1",
        // and "FR" after it "FR2025E2".
        const std::string codigo = env.value("documentType", "") +
                                   std::to_string(env.value("seriesYear", 0)) + "E" +
                                   std::to_string(series_.size() + 1);
        series_.push_back({{"seriesCode", codigo},
                           {"documentType", env.value("documentType", "")},
                           {"seriesYear", env.value("seriesYear", 0)},
                           {"establishmentNumber", env.value("establishmentNumber", "")}});
        return {{"seriesFEResult", {{"seriesCode", codigo}}}};
    }
    // Only listarSeries is left, as an unknown operation was answered 400; it lists the series
    // created so far, unfiltered.
    return {{"seriesListResult", {{"seriesInfo", series_}}}};
}

}  // namespace vormali::teste
