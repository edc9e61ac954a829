// Issuing from end to end through `vormali --consola` on a new data folder with e-invoicing off: set-up,
// sign-in, two invoice-receipts of one service numbered in the automatic series of the year and signed with
// the installation's key, whose chain the openssl program verifies with the public key "agt.info" shows; and
// a console issuing while another program on the same data folder replaces the signing key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agt/apoio_agt.hpp"
#include "apoio/caminhos.hpp"
#include "core/cripto.hpp"
#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

TEST(DocumentosEmitirConsola, DuasFacturasReciboNaSerieAutomaticaComCadeiaVerificada) {
    teste::OficinaNaConsola oficina;
    teste::Instalacao& inst = oficina.inst;
    const json& fr = oficina.fr;
    std::vector<json> r;
    ASSERT_EQ(inst.pool().valor<std::string>("SELECT valor FROM config WHERE chave = 'fe.ativo'"), "0");

    r = teste::chamadas_consola(inst.pasta(),
                                {pedido_login("admin", "segredo-1"), pedido("documentos.emitir", fr),
                                 pedido("documentos.emitir", fr), pedido("agt.info")});
    ASSERT_EQ(r.size(), 4u);
    const std::string ano = hoje_iso().substr(0, 4);
    for (int i : {1, 2}) {
        ASSERT_TRUE(r[i].contains("ok")) << r[i].dump();
        const json& d = r[i]["ok"]["documento"];
        EXPECT_EQ(d["numero_doc"], "FR " + ano + "/" + std::to_string(i));
        EXPECT_EQ(d["serie"], ano);
        EXPECT_EQ(d["total"], 11400);
        EXPECT_EQ(d["hash_versao"], "0");
        const std::string hash = d["hash"];
        EXPECT_EQ(hash.size(), 172u);
        EXPECT_EQ(d["hash_controlo"], (std::string{hash[0], hash[10], hash[20], hash[30]}));
    }
    EXPECT_EQ(inst.pool().linhas("SELECT serie, descricao, data_inicio, data_fim, ultimo_numero FROM series"),
              (json{{{"serie", ano},
                     {"descricao", "Automática " + ano},
                     {"data_inicio", ano + "-01-01"},
                     {"data_fim", ano + "-12-31"},
                     {"ultimo_numero", 2}}}));

    const std::string publica = r[3]["ok"]["chave_publica"];
    EXPECT_THAT(teste::falhas_da_cadeia(inst.pool(), inst.pasta(), publica, "FR", ano), ::testing::IsEmpty());
    // The check is not a formality: a total changed after signing no longer verifies.
    const json segundo = r[2]["ok"]["documento"];
    const std::string alterado = segundo["data_emissao"].get<std::string>() + ";" +
                                 segundo["data_hora"].get<std::string>() + ";" +
                                 segundo["numero_doc"].get<std::string>() + ";114.01;" +
                                 r[1]["ok"]["documento"]["hash"].get<std::string>();
    EXPECT_NE(teste::verificar_com_openssl(inst.pasta(), publica, alterado, segundo["hash"]),
              "Verified OK\n");
}

namespace {

// Whether the Base64 RSA SHA-1 signature `hash` of `texto` verifies with the PEM public key.
bool assinado_por(const std::string& pem_publica, const std::string& texto, const std::string& hash) {
    BIO* bio = BIO_new_mem_buf(pem_publica.data(), static_cast<int>(pem_publica.size()));
    EVP_PKEY* chave = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    const auto assinatura = base64_decodificar_estrito(hash);
    bool ok = false;
    if (chave && assinatura) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, chave) == 1 &&
             EVP_DigestVerify(ctx, assinatura->data(), assinatura->size(),
                              reinterpret_cast<const unsigned char*>(texto.data()), texto.size()) == 1;
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(chave);
    ERR_clear_error();
    return ok;
}

}  // namespace

// A console issues invoice-receipts while another program on the same data folder (here the test process)
// imports signing keys one after another. Every key version a document carries must belong to one key only:
// the version written with a document is the version of the key that signed it, even when the key is replaced
// by another process between the reading of the key and the writing of the document.
TEST(DocumentosEmitirConsola, ChaveImportadaPorOutroProgramaNuncaDaASuaVersaoADocumentosDaAnterior) {
    teste::OficinaNaConsola oficina;
    teste::Instalacao& inst = oficina.inst;
    Estado& e = inst.estado();
    teste::entrar(e, teste::sessao_administrador(
                         *inst.pool().valor<int64_t>("SELECT id FROM utilizadores WHERE login = 'admin'")));
    teste::chamar(e, "agt.guardarCertificado", {{"certificado", "123"}});
    const std::string chaves[] = {teste::pem_rsa_teste(1024, "PrivateKeyInfo"),
                                  teste::pem_rsa_teste(1024, "PrivateKeyInfo")};

    constexpr int kLotes = 8, kPorLote = 10, kMaximoImportacoes = 1000;
    teste::ProgramaEmFundo consola({VORMALI_BIN, "--consola", "--dados", inst.pasta().string()});
    consola.escrever(pedido_login("admin", "segredo-1").dump() + "\n");
    ASSERT_TRUE(consola.esperar_linhas(1));

    std::atomic<bool> fim{false};
    std::atomic<int> importacoes{0};
    std::string falha_importacao;
    std::thread importador([&] {
        try {
            // Paced, as an operator's imports would be, so that the console keeps issuing between them.
            for (; !fim && importacoes < kMaximoImportacoes; ++importacoes) {
                teste::chamar(e, "agt.importarChave", {{"pem", chaves[importacoes % 2]}});
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } catch (const std::exception& x) {
            falha_importacao = x.what();
        }
    });
    const std::string emitir = pedido("documentos.emitir", oficina.fr).dump() + "\n";
    // Each batch is issued while keys are imported; a busy machine may hold the imports off during a whole
    // batch (the console's writes come back to back), so the next batch waits for one import at least, and
    // the documents are sure to span several keys.
    for (int lote = 1; lote <= kLotes; ++lote) {
        const int antes = importacoes.load();
        std::string entrada;
        for (int i = 0; i < kPorLote; ++i)
            entrada += emitir;
        consola.escrever(entrada);
        if (!consola.esperar_linhas(1 + lote * kPorLote)) break;
        for (int espera = 0; importacoes.load() == antes && espera < 500; ++espera)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fim = true;
    importador.join();
    const teste::ResultadoProcesso r = consola.terminar();
    EXPECT_EQ(falha_importacao, "");
    const std::vector<std::string> linhas = r.linhas();
    ASSERT_EQ(linhas.size(), 1u + kLotes * kPorLote) << r.erros;
    for (const std::string& l : linhas)
        ASSERT_TRUE(json::parse(l).contains("ok")) << l;

    // Which key signed each document: the chain is rebuilt from the stored columns, and each signature is
    // checked against every public key the installation has held.
    std::vector<std::string> publicas;
    for (const json& k : inst.pool().linhas("SELECT chave_publica FROM agt_chaves ORDER BY id"))
        publicas.push_back(k["chave_publica"]);
    std::map<std::string, std::set<size_t>> chaves_por_versao;
    std::string anterior;
    int sem_chave = 0;
    for (const json& d : inst.pool().linhas(
             "SELECT numero_doc, data_emissao, data_hora, total, hash, hash_versao FROM documentos "
             "WHERE tipo_codigo = 'FR' ORDER BY numero")) {
        const std::string texto = d["data_emissao"].get<std::string>() + ";" +
                                  d["data_hora"].get<std::string>() + ";" +
                                  d["numero_doc"].get<std::string>() + ";" +
                                  formatar_centimos(d["total"].get<int64_t>()) + ";" + anterior;
        anterior = d["hash"];
        size_t k = 0;
        while (k < publicas.size() && !assinado_por(publicas[k], texto, anterior))
            ++k;
        if (k == publicas.size())
            ++sem_chave;
        else
            chaves_por_versao[d["hash_versao"]].insert(k);
    }
    int versoes_de_duas_chaves = 0;
    for (const auto& [versao, ks] : chaves_por_versao)
        if (ks.size() > 1) ++versoes_de_duas_chaves;
    std::printf("[chave] %d documentos, %d importações, %zu versões, %d de duas chaves\n", kLotes * kPorLote,
                importacoes.load(), chaves_por_versao.size(), versoes_de_duas_chaves);
    EXPECT_EQ(sem_chave, 0);
    EXPECT_GT(chaves_por_versao.size(), 2u);  // the keys did change while documents were issued
    EXPECT_EQ(versoes_de_duas_chaves, 0);
}
