// Test support for the sales documents: checking a document signature with Debian's own openssl program,
// given the PEM public key that "agt.info" shows.
#pragma once

#include <fstream>
#include <string>

#include "apoio/apoio.hpp"
#include "core/cripto.hpp"

namespace vormali::teste {

// Writes the public key, the signed text and the decoded signature into `pasta` and runs
// "openssl dgst -sha1 -verify pub.pem -signature sig.bin texto.txt"; returns its standard output ("Verified
// OK\n" when the signature holds).
inline std::string verificar_com_openssl(const std::filesystem::path& pasta, const std::string& pem_publica,
                                         const std::string& texto, const std::string& assinatura_base64) {
    auto escrever = [&](const char* nome, std::string_view conteudo) {
        std::ofstream f(pasta / nome, std::ios::binary);
        f.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    };
    auto assinatura = base64_decodificar_estrito(assinatura_base64);
    if (!assinatura) return "assinatura não é Base64";
    escrever("pub.pem", pem_publica);
    escrever("texto.txt", texto);
    escrever("sig.bin", como_texto(*assinatura));
    auto r = correr_programa({"openssl", "dgst", "-sha1", "-verify", (pasta / "pub.pem").string(),
                              "-signature", (pasta / "sig.bin").string(), (pasta / "texto.txt").string()});
    return r.saida;
}

}  // namespace vormali::teste
