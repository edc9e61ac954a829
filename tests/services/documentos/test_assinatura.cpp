// The signed text, the control characters, the signature checked by the openssl program, and the numbering
// and signing step on a series head.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agt/apoio_agt.hpp"
#include "agt/chave.hpp"
#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/segredos.hpp"
#include "services/documentos/apoio_documentos.hpp"
#include "services/documentos/assinatura.hpp"
#include "services/documentos/tipos.hpp"

using namespace vormali;
using teste::Instalacao;

// Pins the exact signed text and the characters picked from a signature, because later tests write
// that text out by hand and give it to openssl. A change of separator or number format would
// invalidate those checks too.
TEST(DocumentosAssinatura, TextoAssinadoECaracteresDeControlo) {
    // The total arrives in hundredths and is written with two decimals, 114000 as 1140.00. With no
    // previous signature the last field is empty, but its semicolon stays.
    EXPECT_EQ(mensagem_a_assinar("2026-03-05", "2026-03-05T10:15:02", "FR N2026/15", 114000, ""),
              "2026-03-05;2026-03-05T10:15:02;FR N2026/15;1140.00;");
    // The leading space survives, so fields are joined as given, without trimming. Amounts under
    // one unit keep their zeros: 5 becomes 0.05.
    EXPECT_EQ(mensagem_a_assinar(" 2026-03-05", "x", "FT A/1", 5, "abc="), " 2026-03-05;x;FT A/1;0.05;abc=");
    EXPECT_EQ(mensagem_a_assinar("d", "h", "n", 0, ""), "d;h;n;0.00;");
    EXPECT_EQ(mensagem_a_assinar("d", "h", "n", -250, "z"), "d;h;n;-2.50;z");

    struct Caso {
        std::string assinatura;
        std::string controlo;
    };
    const std::string trinta_e_um = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
    // The picks are characters 1, 11, 21 and 31, as far as the signature reaches: 15 characters
    // give two, 25 give three and 31 give four. The last case has 41 characters and still gives
    // four, so the picking stops there.
    for (const Caso& c :
         {Caso{"abcdefghijklmno", "ak"}, Caso{"", ""}, Caso{"x", "x"}, Caso{trinta_e_um.substr(0, 25), "AKU"},
          Caso{trinta_e_um, "AKUe"}, Caso{trinta_e_um + "0123456789", "AKUe"}})
        EXPECT_EQ(caracteres_controlo(c.assinatura), c.controlo) << c.assinatura;
}

TEST(DocumentosAssinatura, OpensslConfirmaAAssinaturaComAChaveDaInstalacaoEComUmaImportada) {
    Instalacao inst;
    Estado& e = inst.estado();
    teste::entrar(e, teste::sessao_teste({"sistema.certificacao"}));
    const std::string texto = "2026-03-05;2026-03-05T10:15:02;FR N2026/15;1140.00;";

    // The key is loaded from the database for each signature, which is how the import below takes
    // effect.
    std::string assinatura = assinar_texto(carregar_chave_assinatura(inst.pool()), texto);
    // A 1024-bit key gives 128 signature bytes, which Base64 turns into 43 groups of 4 characters,
    // 172 in all with no line breaks.
    EXPECT_EQ(assinatura.size(), 172u);
    std::string publica = teste::chamar(e, "agt.info")["chave_publica"];
    EXPECT_EQ(teste::verificar_com_openssl(inst.pasta(), publica, texto, assinatura), "Verified OK\n");
    // One extra character must spoil the check, which shows that the openssl helper can also
    // reject.
    EXPECT_NE(teste::verificar_com_openssl(inst.pasta(), publica, texto + "x", assinatura), "Verified OK\n");

    teste::chamar(e, "agt.importarChave", {{"pem", teste::pem_rsa_teste(1024, "PrivateKeyInfo")}});
    assinatura = assinar_texto(carregar_chave_assinatura(inst.pool()), texto);
    EXPECT_EQ(assinatura.size(), 172u);
    std::string nova = teste::chamar(e, "agt.info")["chave_publica"];
    // Stops the test if the import left the old key in place, since the two checks that follow
    // only mean something with different keys.
    ASSERT_NE(nova, publica);
    EXPECT_EQ(teste::verificar_com_openssl(inst.pasta(), nova, texto, assinatura), "Verified OK\n");
    EXPECT_NE(teste::verificar_com_openssl(inst.pasta(), publica, texto, assinatura), "Verified OK\n");

    // A larger key stored before imports were held to 1024 bits still signs, and its signature is whole.
    guardar_segredo(inst.pool(), kAgtChavePrivada, teste::pem_rsa_teste(2048, "PrivateKeyInfo"));
    assinatura = assinar_texto(carregar_chave_assinatura(inst.pool()), texto);
    // 2048 bits are 256 bytes, or 86 Base64 groups: 344 characters.
    EXPECT_EQ(assinatura.size(), 344u);
    EXPECT_EQ(teste::verificar_com_openssl(inst.pasta(), carregar_chave_assinatura(inst.pool()).pem_publica(),
                                           texto, assinatura),
              "Verified OK\n");
}

namespace {

class DocumentosNumeracao : public ::testing::Test {
  protected:
    // Runs after the members are built, so the pool is ready. The heads are inserted without a
    // number, hash or date, and the first document numbered on one gets 1.
    void SetUp() override {
        inst.pool().executar(
            "INSERT INTO series (tipo_codigo, serie) VALUES ('FR', 'A'), ('FC', 'A'), ('FT', 'B')");
    }
    // Numbers one document on the caller's transaction and leaves confirming to the caller. The
    // time is fixed at 10:00:00 on the given date, so a test can write out the signed text in
    // full.
    DocumentoNumerado numerar(Conexao& tx, const std::string& tipo, const std::string& serie,
                              const std::string& data, int64_t total, const std::string& versao = "0") {
        TipoDocumento t = tipo_documento(tx, tipo);
        return numerar_e_assinar(tx, PedidoAssinatura{.tipo = t,
                                                      .serie = serie,
                                                      .data_emissao = data,
                                                      .data_hora = data + "T10:00:00",
                                                      .total = total,
                                                      .chave = chave,
                                                      .versao_chave = versao});
    }
    // Reads through the pool, not a test's transaction, so the tests call it once that transaction
    // has been confirmed or dropped.
    json cabeca(const std::string& tipo, const std::string& serie) {
        return *inst.pool().linha(
            "SELECT ultimo_numero, ultimo_hash, data_ultimo FROM series WHERE tipo_codigo = ? AND serie = ?",
            tipo, serie);
    }

    Instalacao inst;
    // Must stay declared after inst: members are initialised in declaration order, and this one
    // reads the key from that installation's pool.
    ChaveRsa chave = carregar_chave_assinatura(inst.pool());
};

}  // namespace

TEST_F(DocumentosNumeracao, DoisDocumentosEncadeiamEACabecaFicaNoSegundo) {
    auto tx = iniciar_transacao(inst.pool());
    DocumentoNumerado a = numerar(tx.conexao(), "FR", "A", "2026-03-05", 114000, "1");
    // Numbered before the first document is confirmed, so it must find the head as that call left
    // it inside the same transaction.
    DocumentoNumerado b = numerar(tx.conexao(), "FR", "A", "2026-03-05", 5);
    tx.confirmar();

    EXPECT_EQ(a.numero, 1);
    EXPECT_EQ(a.numero_doc, "FR A/1");
    EXPECT_EQ(a.hash_versao, "1");
    EXPECT_EQ(a.hash_controlo, caracteres_controlo(a.hash));
    EXPECT_EQ(b.numero, 2);
    EXPECT_EQ(b.numero_doc, "FR A/2");
    EXPECT_EQ(b.hash_versao, "0");

    // One public key verifies both documents although their versions are 1 and 0: the version is
    // recorded with the document and does not choose the key.
    std::string publica = carregar_chave_assinatura(inst.pool()).pem_publica();
    EXPECT_EQ(teste::verificar_com_openssl(inst.pasta(), publica,
                                           "2026-03-05;2026-03-05T10:00:00;FR A/1;1140.00;", a.hash),
              "Verified OK\n");
    // The first document's whole signature closes the second one's text, which is what links them.
    EXPECT_EQ(teste::verificar_com_openssl(inst.pasta(), publica,
                                           "2026-03-05;2026-03-05T10:00:00;FR A/2;0.05;" + a.hash, b.hash),
              "Verified OK\n");
    EXPECT_EQ(cabeca("FR", "A"),
              (json{{"ultimo_numero", 2}, {"ultimo_hash", b.hash}, {"data_ultimo", "2026-03-05"}}));
}

TEST_F(DocumentosNumeracao, TipoNaoAssinadoAvancaNumeroEDataMasNaoAAssinatura) {
    // A marker in the head tells a hash left alone from one overwritten with an empty string.
    inst.pool().executar("UPDATE series SET ultimo_hash = 'cadeia' WHERE tipo_codigo = 'FC'");
    auto tx = iniciar_transacao(inst.pool());
    DocumentoNumerado d = numerar(tx.conexao(), "FC", "A", "2026-04-01", 1000);
    tx.confirmar();
    EXPECT_EQ(d.numero, 1);
    EXPECT_EQ(d.numero_doc, "FC A/1");
    EXPECT_EQ(d.hash, "");
    EXPECT_EQ(d.hash_controlo, "");
    // The helper passes version 0 here too, but an unsigned document comes back with none.
    EXPECT_FALSE(d.hash_versao.has_value());
    EXPECT_EQ(cabeca("FC", "A"),
              (json{{"ultimo_numero", 1}, {"ultimo_hash", "cadeia"}, {"data_ultimo", "2026-04-01"}}));
}

TEST_F(DocumentosNumeracao, DataAnteriorRecusadaEDesistirDeixaACabecaComoEstava) {
    {
        auto tx = iniciar_transacao(inst.pool());
        numerar(tx.conexao(), "FT", "B", "2026-03-10", 100);
        tx.confirmar();
    }
    // Taken after the confirmed document, so it holds number 1 and 2026-03-10, the date the next
    // attempt falls short of by a day.
    const json antes = cabeca("FT", "B");
    {
        auto tx = iniciar_transacao(inst.pool());
        try {
            numerar(tx.conexao(), "FT", "B", "2026-03-09", 100);
            ADD_FAILURE() << "uma data anterior devia ser recusada";
        } catch (const Erro& erro) {
            EXPECT_EQ(erro.texto(),
                      "A data do documento (2026-03-09) é anterior à do último documento da série B "
                      "(2026-03-10). Para continuar a emitir FT, crie outra série de FT em AGT e fiscal → "
                      "Séries e marque-a como série por defeito; a série B volta a aceitar documentos a "
                      "partir de 2026-03-10.");
        }
        // The same day passes; dropping the transaction undoes it.
        EXPECT_EQ(numerar(tx.conexao(), "FT", "B", "2026-03-10", 100).numero, 2);
    }
    // The block ended without confirming, so number 2 was given back and the head is again at 1.
    EXPECT_EQ(cabeca("FT", "B"), antes);

    auto tx = iniciar_transacao(inst.pool());
    try {
        numerar(tx.conexao(), "FT", "NAOHA", "2026-03-10", 100);
        ADD_FAILURE() << "uma série inexistente devia falhar";
    } catch (const Erro& erro) {
        // A missing series surfaces as a database error, unlike the early date, whose message
        // tells the user what to do.
        EXPECT_EQ(erro.tipo(), Erro::Tipo::Db);
    }
}
