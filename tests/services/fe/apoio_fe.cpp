#include "services/fe/apoio_fe.hpp"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "core/config.hpp"
#include "core/segredos.hpp"

namespace vormali::teste {

namespace {

ChaveRsa gerar_2048() {
    EVP_PKEY* k = EVP_RSA_gen(2048);
    if (!k) throw std::runtime_error("EVP_RSA_gen falhou");
    return ChaveRsa(k);
}

}  // namespace

const ChavesFeTeste& chaves_fe_teste() {
    // A function-local static is initialised once, even with several threads. The first key is the
    // software producer's, the second the taxpayer's.
    static const ChavesFeTeste chaves{gerar_2048(), gerar_2048()};
    return chaves;
}

std::string pem_pkcs1(const ChaveRsa& chave) {
    // For an RSA key, "type-specific" selects the PKCS#1 structure instead of PKCS#8. No cipher is
    // set, so the PEM is not encrypted.
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(chave.bruta(), OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM",
                                                          "type-specific", nullptr);
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    if (ctx && bio && OSSL_ENCODER_to_bio(ctx, bio)) {
        char* p = nullptr;
        long n = BIO_get_mem_data(bio, &p);
        // p points into memory owned by the BIO, so the text must be copied before BIO_free. If
        // encoding fails, the result stays an empty string.
        pem.assign(p, static_cast<size_t>(n));
    }
    BIO_free(bio);
    OSSL_ENCODER_CTX_free(ctx);
    return pem;
}

FeComServico::FeComServico() {
    ac.confiar();
    const auto& k = chaves_fe_teste();
    agt = std::make_unique<ServicoFeTeste>(ac, Credenciais{"produtor", "s3nha"}, k.software.pem_publica(),
                                           k.contribuinte.pem_publica());
    pool().executar(
        "INSERT OR IGNORE INTO empresa (id, nome, nif) VALUES (1, 'Empresa Teste', '5000111222')");
    pool().executar(
        "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', "
        "'x', "
        "'ADMIN')");
    entrar(e(), sessao_administrador());
    config_guardar(pool(), "fe.utilizador", "produtor");
    guardar_segredo(pool(), "fe.senha", "s3nha");
    config_guardar(pool(), "fe.numero_validacao", "123/AGT/2026");
    guardar_segredo(pool(), "fe.chave_software", k.software.pem_pkcs8());
    guardar_segredo(pool(), "fe.chave_contribuinte", k.contribuinte.pem_pkcs8());
    config_guardar(pool(), "fe.endereco", agt->endereco());
}

int64_t criar_documentos_fe(Pool& pool, int n, const std::string& tipo, const std::string& data,
                            int importado, const std::string& estado) {
    const int64_t primeiro = *pool.valor<int64_t>("SELECT COALESCE(MAX(id), 0) + 1 FROM documentos");
    // The recursive query counts from ?1 to ?1 + ?2 - 1: with an empty table and n = 3 it yields
    // ids 1, 2 and 3, numbered "FT T/1" to "FT T/3". The first row comes out whatever n is, so n
    // must be at least 1.
    pool.executar(
        "WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 + ?2 - 1) "
        "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_nome, entidade_nif, utilizador_id, total_liquido, total_iva, total, importado, estado) "
        "SELECT i, ?3, 'T', i, ?3 || ' T/' || i, ?4, ?4 || ' 10:00:00', 'Cliente', '5417000001', 1, 100, 14, "
        "114, ?5, ?6 FROM n",
        primeiro, n, tipo, data, importado, estado);
    return primeiro;
}

void ligar_fe(Pool& pool, const std::string& desde) {
    config_guardar(pool, "fe.ativo", "1");
    config_guardar(pool, "fe.desde", desde);
}

}  // namespace vormali::teste
