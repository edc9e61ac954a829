// The client of the tax authority's e-invoicing service: the address rule, the compact JSON the service
// receives, the RS256 compact JWS, the shared envelope values, the four envelopes, the one HTTPS exchange and
// the reading of the service's error lists.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <memory>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/execucao.hpp"
#include "core/http.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/fe/fe.hpp"

namespace vormali {

namespace {

// This exact text is encoded into the signed input of each JWS, so changing even its spacing or
// member order changes the signatures.
constexpr const char* kCabecalhoJws = R"({"typ":"JOSE","alg":"RS256"})";
constexpr const char* kVersaoEsquema = "2.0";
constexpr size_t kCaracteresCorpoNaoJson = 500;
constexpr uint64_t kTempoLeituraSegundos = 60;

// Lets a unique_ptr own the OpenSSL context, which is then freed on the error paths of assinar_jws
// as well.
struct LibertarMdCtx {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The shortest text that reads back as the same double, in fixed notation unless the value is below
// 0.00001 or at least 1e21 (then "1e-6", "1.5e21").
std::string numero_real_fe(double v) {
    // JSON has no form for infinity or NaN, so they are written as null.
    if (!std::isfinite(v)) return "null";
    // Catches negative zero too, which would otherwise keep its sign.
    if (v == 0) return "0";
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double. The
    // scientific form is asked for so that digits and exponent can be separated and laid out by
    // hand: 1234.5 arrives as 1.2345e+03.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    const size_t e = s.find('e');
    std::string digitos;
    // Drops the sign and the point, leaving 12345 for 1234.5; the sign is put back when the result
    // is started.
    for (char c : s.substr(0, e))
        if (c >= '0' && c <= '9') digitos += c;
    int expoente = 0;
    // from_chars accepts a minus sign but not a plus sign, so a plus is stepped over.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), expoente);
    std::string t = v < 0 ? "-" : "";
    const int n = static_cast<int>(digitos.size());
    if (expoente < -5 || expoente >= 21) {
        t += digitos[0];
        if (n > 1) t += "." + digitos.substr(1);
        return t + "e" + std::to_string(expoente);
    }
    // The zeros between the point and the first digit follow from the exponent: 0.00012 has digits
    // 12 and exponent -4, hence three zeros.
    if (expoente < 0) return t + "0." + std::string(static_cast<size_t>(-expoente - 1), '0') + digitos;
    // No digit falls after the point, so the number is padded and written without one: digits 15
    // with exponent 3 give 1500.
    if (n <= expoente + 1) return t + digitos + std::string(static_cast<size_t>(expoente + 1 - n), '0');
    // The point goes after exponent + 1 digits: 12345 with exponent 3 becomes 1234.5.
    return t + digitos.substr(0, static_cast<size_t>(expoente + 1)) + "." +
           digitos.substr(static_cast<size_t>(expoente + 1));
}

// Walks the value recursively and differs from the library's compact dump in the form of
// floating-point numbers. Strings and keys still go through dump, which escapes them and throws on
// invalid UTF-8; json_texto_fe turns that into the program's own error.
void escrever_fe(const json& v, std::string& t) {
    switch (v.type()) {
        case json::value_t::object: {
            t += '{';
            bool primeiro = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!primeiro) t += ',';
                primeiro = false;
                t += json(it.key()).dump();
                t += ':';
                escrever_fe(it.value(), t);
            }
            t += '}';
            break;
        }
        case json::value_t::array: {
            t += '[';
            for (size_t i = 0; i < v.size(); ++i) {
                if (i) t += ',';
                escrever_fe(v[i], t);
            }
            t += ']';
            break;
        }
        case json::value_t::number_float:
            t += numero_real_fe(v.get<double>());
            break;
        default:
            t += v.dump();
    }
}

// The JWS signed payload of a request that concerns the taxpayer.
std::string jws_contribuinte(const ChavesFe& chaves, const std::string& payload) {
    return assinar_jws(chaves.contribuinte, payload);
}

// The members every envelope shares.
json envelope_base(const ConfigFe& cfg, const ChavesFe& chaves) {
    // The software signature and the timestamp are made anew each time, so an envelope describes
    // the moment it was built.
    return json{{"schemaVersion", kVersaoEsquema},
                {"softwareInfo", software_info(cfg, chaves.software)},
                {"submissionTimeStamp", agora_utc()},
                {"taxRegistrationNumber", cfg.nif}};
}

// A member that counts only when it is a JSON string.
std::string texto_membro(const json& o, const char* nome) {
    auto it = o.find(nome);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string endereco_padrao_fe(std::string_view ambiente) {
    // Any value other than PROD leads to the test address, so a mistyped environment does not
    // reach production.
    return ambiente == "PROD" ? kEnderecoFeProducao : kEnderecoFeHomologacao;
}

std::string endereco_base_fe(const ConfigFe& cfg) {
    if (cfg.endereco.empty()) return endereco_padrao_fe(cfg.ambiente);
    std::string base = cfg.endereco;
    // chamar_agt adds its own slash before the operation. An address made of slashes alone ends up
    // empty and is refused there, as it does not begin with https.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

// Quotes and escapes one string for the signed payloads that are assembled as text. Input that is
// not valid UTF-8 makes dump throw, and an empty JSON string takes its place, so the payload
// remains well-formed.
std::string json_compacto_fe(std::string_view texto) {
    try {
        return json(std::string(texto)).dump();
    } catch (const json::exception&) {
        return "\"\"";
    }
}

std::string json_texto_fe(const json& valor) {
    std::string t;
    try {
        escrever_fe(valor, t);
    } catch (const json::exception& e) {
        throw Erro::json(e.what());
    }
    return t;
}

// Signs the encoded header and payload joined by a point, then appends the encoded signature as
// the third part. The payload is taken byte for byte, so the caller fixes its member order and
// number forms.
std::string assinar_jws(const ChaveRsa& chave, std::string_view payload) {
    const std::string assinado =
        base64url_codificar(std::string_view(kCabecalhoJws)) + "." + base64url_codificar(payload);
    std::unique_ptr<EVP_MD_CTX, LibertarMdCtx> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    size_t tamanho = 0;
    const auto* dados = reinterpret_cast<const unsigned char*>(assinado.data());
    // The conditions run in order and stop at the first failure, so a null context is not used.
    // RS256 means PKCS#1 v1.5 padding with SHA-256, which is why the padding is set explicitly.
    // The last call has no output buffer and just asks for the largest signature size.
    if (!ctx ||
        EVP_DigestSignInit_ex(ctx.get(), &pctx, "SHA256", nullptr, nullptr, chave.bruta(), nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &tamanho, dados, assinado.size()) != 1)
        throw erro_msg("Não foi possível assinar o pedido à AGT (RS256).");
    Bytes assinatura(tamanho);
    if (EVP_DigestSign(ctx.get(), assinatura.data(), &tamanho, dados, assinado.size()) != 1)
        throw erro_msg("Não foi possível assinar o pedido à AGT (RS256).");
    // The second call stores the real length, which may be below the size first reported; surplus
    // bytes would spoil the encoded signature.
    assinatura.resize(tamanho);
    return assinado + "." + base64url_codificar(assinatura);
}

std::string novo_uuid() {
    Bytes b = bytes_aleatorios(16);
    // Marks the random bytes as a version 4 UUID: the high half of byte 6 becomes 4, and the top
    // two bits of byte 8 become 10. A byte of FF turns into 4F in the first place and BF in the
    // second.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    const std::string h = hex_minusculo(b);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20);
}

// Gives UTC in whole seconds, so the literal Z at the end is true whatever the machine's time
// zone. gmtime_r writes to a local structure and can run on several threads at once.
std::string agora_utc() {
    const std::time_t t = std::chrono::system_clock::to_time_t(agora());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The signed text is assembled by hand to fix its member order. The same three values go unsigned
// into the detail object, so a change to one side must be made on the other too.
json software_info(const ConfigFe& cfg, const ChaveRsa& chave_software) {
    const std::string payload = "{\"productId\":" + json_compacto_fe(cfg.produto) +
                                ",\"productVersion\":" + json_compacto_fe(kVersaoFe) +
                                ",\"softwareValidationNumber\":" + json_compacto_fe(cfg.numero_validacao) +
                                "}";
    return json{{"jwsSoftwareSignature", assinar_jws(chave_software, payload)},
                {"softwareInfoDetail",
                 {{"productId", cfg.produto},
                  {"productVersion", kVersaoFe},
                  {"softwareValidationNumber", cfg.numero_validacao}}}};
}

json envelope_registar_factura(const ConfigFe& cfg, const ChavesFe& chaves, json documentos) {
    json env = envelope_base(cfg, chaves);
    // The count must be read before the documents are moved into the envelope on the next step.
    env["numberOfEntries"] = documentos.size();
    env["documents"] = std::move(documentos);
    env["submissionUUID"] = novo_uuid();
    return env;
}

// The signature covers the taxpayer number and the request id, so the id placed in the envelope
// must be the one that was signed.
json envelope_obter_estado(const ConfigFe& cfg, const ChavesFe& chaves, std::string_view request_id) {
    json env = envelope_base(cfg, chaves);
    env["jwsSignature"] =
        jws_contribuinte(chaves, "{\"taxRegistrationNumber\":" + json_compacto_fe(cfg.nif) +
                                     ",\"requestID\":" + json_compacto_fe(request_id) + "}");
    env["requestID"] = std::string(request_id);
    env["submissionUUID"] = novo_uuid();
    return env;
}

// Here the signature covers just the taxpayer number; the establishment is sent outside it, and no
// submission UUID is added.
json envelope_listar_series(const ConfigFe& cfg, const ChavesFe& chaves) {
    json env = envelope_base(cfg, chaves);
    env["establishmentNumber"] = cfg.estabelecimento;
    env["jwsSignature"] =
        jws_contribuinte(chaves, "{\"taxRegistrationNumber\":" + json_compacto_fe(cfg.nif) + "}");
    return env;
}

json envelope_solicitar_serie(const ConfigFe& cfg, const ChavesFe& chaves, std::string_view tipo, int64_t ano,
                              bool contingencia) {
    json env = envelope_base(cfg, chaves);
    env["documentType"] = std::string(tipo);
    env["establishmentNumber"] = cfg.estabelecimento;
    // The year is signed as a bare number, matching the integer stored in the envelope, while the
    // other signed members are quoted strings. The contingency mark is sent but is not part of the
    // signed text.
    env["jwsSignature"] =
        jws_contribuinte(chaves, "{\"taxRegistrationNumber\":" + json_compacto_fe(cfg.nif) +
                                     ",\"establishmentNumber\":" + json_compacto_fe(cfg.estabelecimento) +
                                     ",\"seriesYear\":" + std::to_string(ano) +
                                     ",\"documentType\":" + json_compacto_fe(tipo) + "}");
    env["seriesContingencyIndicator"] = contingencia ? "C" : "N";
    env["seriesYear"] = ano;
    env["submissionUUID"] = novo_uuid();
    return env;
}

// Checks the credentials, the company's tax number and the address in that order, and throws
// before any network use. Afterwards it returns the HTTP status with the body as JSON without
// judging the status, so the caller must look at both.
RespostaAgt chamar_agt(const ConfigInternet& internet, const ConfigFe& cfg, std::string_view operacao,
                       const json& envelope) {
    if (cfg.utilizador.empty()) throw erro_msg("Faltam as credenciais da AGT para a Facturação Electrónica.");
    exigir_nif_empresa_fe(cfg);
    // Every request carries the credentials: they never leave over anything but TLS.
    const std::string base = endereco_base_fe(cfg);
    if (!base.starts_with("https://"))
        throw erro_msg(
            "O endereço do serviço da AGT (fe.endereco) tem de começar por https://; nada foi enviado.");
    std::string endereco = base + "/" + std::string(operacao);
    CabecalhosHttp cabecalhos = {
        {"Authorization", "Basic " + base64_codificar(cfg.utilizador + ":" + cfg.senha)},
        {"Content-Type", "application/json"},
        {"Accept", "application/json"}};
    // Serialised outside the try block, so an error in the envelope keeps its own form and is not
    // converted as a transport failure.
    std::string corpo = json_texto_fe(envelope);
    RespostaHttp r;
    try {
        // The closure owns its settings, headers and body, so it does not depend on this
        // function's variables while it runs elsewhere. The caller waits at get, where an
        // exception from the request is raised again.
        r = execucao()
                .em_bloqueio([internet, endereco = std::move(endereco), cabecalhos = std::move(cabecalhos),
                              corpo = std::move(corpo)] {
                    return pedido_http(internet, "POST", endereco, cabecalhos, corpo, kTempoLeituraSegundos);
                })
                .get();
    } catch (...) {
        throw erro_de_excecao(std::current_exception());
    }
    // With exceptions turned off, a body that is not JSON, or is empty, gives a discarded value
    // and not an exception.
    RespostaAgt resposta{r.status, json::parse(r.corpo, nullptr, false)};
    // An answer in another format, such as an HTML error page, is kept as a short text member so
    // that it can still be shown. The bytes are repaired to valid UTF-8 before the cut, which
    // counts characters.
    if (resposta.valor.is_discarded())
        resposta.valor = json{
            {"text", std::string(primeiros_caracteres(utf8_reparado(r.corpo), kCaracteresCorpoNaoJson))}};
    return resposta;
}

// Reads both list members in a fixed order and accepts two spellings of the code and description.
// Members or entries of an unexpected type are skipped, so an odd answer gives a shorter or empty
// list and no exception.
std::vector<ErroAgt> erros_agt(const json& resposta) {
    std::vector<ErroAgt> lista;
    if (!resposta.is_object()) return lista;
    for (const char* membro : {"errorList", "requestErrorList"}) {
        auto it = resposta.find(membro);
        if (it == resposta.end() || !it->is_array()) continue;
        for (const json& el : *it) {
            if (!el.is_object()) continue;
            // The choice depends on the key being present, not on its value: a non-string idError
            // gives an empty code and errorCode is not tried.
            const std::string codigo = texto_membro(el, el.contains("idError") ? "idError" : "errorCode");
            const std::string descricao =
                texto_membro(el, el.contains("descriptionError") ? "descriptionError" : "errorDescription");
            if (codigo.empty() && descricao.empty()) continue;
            std::optional<std::string> documento;
            if (auto d = el.find("documentNo"); d != el.end() && d->is_string())
                documento = d->get<std::string>();
            // Trimming removes the space left over when either the code or the description is
            // empty.
            lista.push_back({std::move(documento), aparar(codigo + " " + descricao)});
        }
    }
    return lista;
}

}  // namespace vormali
