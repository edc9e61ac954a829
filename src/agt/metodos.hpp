// The methods of the document-signing key: import a private key from a PEM file ("agt.importarChave"), store
// the software certificate number ("agt.guardarCertificado") and show the key and certificate ("agt.info").
// All three need the permission "sistema.certificacao". Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct ChaveIn {
    std::string pem;
    static constexpr std::string_view nome_registo = "ChaveIn";
    static constexpr auto campos() { return std::tuple{campo("pem", &ChaveIn::pem)}; }
};

struct CertIn {
    std::string certificado;
    static constexpr std::string_view nome_registo = "CertIn";
    static constexpr auto campos() { return std::tuple{campo("certificado", &CertIn::certificado)}; }
};

// Replaces the signing key by an RSA private key of at least 1024 bits in PKCS#8 or PKCS#1 PEM (unencrypted),
// keeping the public key of the replaced one; replies {"chave_publica"}.
json agt_importar_chave(Estado& e, const ChaveIn& in);
// Stores the trimmed certificate number (an empty text means none); replies null.
json agt_guardar_certificado(Estado& e, const CertIn& in);
// {"certificado", "certificado_anterior", "chave_importada_em", "chave_origem", "chave_publica",
// "versao_chave"}; loads (on a new installation, creates) the signing key.
json agt_info(Estado& e);

}  // namespace vormali
