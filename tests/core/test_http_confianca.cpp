// The trust store of outgoing TLS: OpenSSL's default paths, so that the standard variables SSL_CERT_FILE and
// SSL_CERT_DIR make the HTTP client (and the clients built on it) trust an authority with no other setting.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "apoio/erros.hpp"
#include "core/erro.hpp"
#include "core/http.hpp"
#include "core/ligacao.hpp"
#include "core/servico_web.hpp"
#include "substitutos/ambiente.hpp"
#include "substitutos/servidores.hpp"

namespace vormali {
namespace {

std::string erro_tls(const std::string& url) {
    return teste::texto_erro([&] { pedido_http(ConfigInternet{}, "GET", url, {}, std::nullopt, 5); },
                             "(sucesso)");
}

// The name OpenSSL looks a certificate up by in a SSL_CERT_DIR folder: its subject's hash, ".0".
std::string nome_no_directorio(const std::filesystem::path& pem) {
    FILE* f = std::fopen(pem.c_str(), "r");
    X509* c = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    if (!c) return "";
    char nome[32];
    std::snprintf(nome, sizeof nome, "%08lx.0", X509_subject_name_hash(c));
    X509_free(c);
    return nome;
}

class ConfiancaTls : public ::testing::Test {
  protected:
    teste::Ambiente ambiente_{{"SSL_CERT_FILE", "SSL_CERT_DIR", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                               "all_proxy", std::string(kVariavelServicoWeb)}};
};

TEST_F(ConfiancaTls, SslCertFileApontaAAutoridade) {
    teste::AutoridadeTeste ac;
    teste::ServidorHttp srv(
        [](const teste::PedidoRecebido&) {
            return teste::resposta_json(200, {{"ok", true}, {"valor", 7}});
        },
        &ac);
    // The test authority is in no system store.
    EXPECT_NE(erro_tls(srv.url("/")).find("certificate verify failed"), std::string::npos);

    ambiente_.definir("SSL_CERT_FILE", ac.ficheiro_ac().string());
    EXPECT_EQ(pedido_http(ConfigInternet{}, "GET", srv.url("/a"), {}, std::nullopt, 5).status, 200);
    // A client built on the HTTP client: the maker's web service.
    ambiente_.definir(kVariavelServicoWeb, srv.url());
    EXPECT_EQ(servico_web_post(ConfigInternet{}, "/v1/web/humano", json::object())["valor"], 7);
}

TEST_F(ConfiancaTls, SslCertDirComAAutoridade) {
    teste::AutoridadeTeste ac;
    teste::ServidorHttp srv([](const teste::PedidoRecebido&) { return teste::resposta_http(200, "ok"); },
                            &ac);
    teste::PastaTemporaria pasta;
    const std::string nome = nome_no_directorio(ac.ficheiro_ac());
    ASSERT_FALSE(nome.empty());
    std::filesystem::copy_file(ac.ficheiro_ac(), pasta / nome);
    ambiente_.definir("SSL_CERT_DIR", pasta.caminho().string());
    EXPECT_EQ(pedido_http(ConfigInternet{}, "GET", srv.url("/"), {}, std::nullopt, 5).corpo, "ok");
}

}  // namespace
}  // namespace vormali
