// The integrity verification: the walk of one series on chains signed here (numbering, signatures with known
// and unknown keys, control characters, totals, the series head, the cap of listed problems), and the method
// through the whole method layer on issued documents, with a trigger dropped and a signed total changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "agt/chave.hpp"
#include "core/texto.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/documentos/assinatura.hpp"
#include "services/integridade/integridade.hpp"

using namespace vormali;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const std::string kAssinatura =
    "A assinatura não confere: os dados do documento foram alterados, a cadeia foi quebrada ou foi assinado "
    "com uma chave desconhecida.";

const std::string kMarcadoImportado =
    "Documento marcado como importado numa série com documentos emitidos neste sistema: fica fora da "
    "verificação e dos ficheiros SAF-T.";

std::shared_ptr<evp_pkey_st> publica(const ChaveRsa& k) {
    return ler_chave_publica_rsa(k.pem_publica());
}

// A key made once for the file: key generation is slow.
const ChaveRsa& chave() {
    static const ChaveRsa k = gerar_chave_rsa();
    return k;
}
const ChaveRsa& outra_chave() {
    static const ChaveRsa k = gerar_chave_rsa();
    return k;
}

struct Doc {
    int64_t numero;
    bool importado = false;
    int64_t total = 11400;
};

// A series "FR T" of sound documents with the given numbers, each signed over the one before it.
std::vector<DocumentoCadeia> cadeia(const std::vector<Doc>& numeros, const ChaveRsa& k = chave()) {
    std::vector<DocumentoCadeia> docs;
    std::string anterior;
    for (const Doc& n : numeros) {
        DocumentoCadeia d;
        d.numero = n.numero;
        d.numero_doc = "FR T/" + std::to_string(n.numero);
        d.data_emissao = "2026-03-10";
        d.data_hora = "2026-03-10T10:00:00";
        d.total = n.total;
        d.total_liquido = n.total - n.total * 14 / 114;
        d.total_iva = n.total * 14 / 114;
        d.soma_total = d.total;
        d.soma_liquido = d.total_liquido;
        d.soma_iva = d.total_iva;
        d.verificar_totais = true;
        d.importado = n.importado;
        d.hash = assinar_texto(
            k, mensagem_a_assinar(d.data_emissao, d.data_hora, d.numero_doc, d.total, anterior));
        d.hash_controlo = caracteres_controlo(d.hash);
        anterior = d.hash;
        docs.push_back(d);
    }
    return docs;
}

std::vector<std::string> problemas(const ResultadoCadeia& r) {
    std::vector<std::string> v;
    for (const json& p : r.erros)
        v.push_back(p["documento"].get<std::string>() + ": " + p["problema"].get<std::string>());
    return v;
}

ResultadoCadeia verificar(const std::vector<DocumentoCadeia>& docs, const CabecaSerie* cabeca = nullptr) {
    return verificar_cadeia({publica(chave())}, docs, cabeca);
}

TEST(IntegridadeCadeia, ChavesSemRepetidasEOnlyRsaPublicKeyPem) {
    ChavesConhecidas chaves;
    juntar_chave(chaves, publica(chave()));
    juntar_chave(chaves, publica(chave()));
    juntar_chave(chaves, publica(outra_chave()));
    EXPECT_EQ(chaves.size(), 2u);
    // A private key, or a public key under another label, is not a public key of the list.
    EXPECT_EQ(ler_chave_publica_rsa(chave().pem_pkcs8()), nullptr);
    std::string rotulo = chave().pem_publica();
    for (const std::string& de :
         {std::string("-----BEGIN PUBLIC KEY-----"), std::string("-----END PUBLIC KEY-----")})
        rotulo.replace(rotulo.find(de), de.size(), de.substr(0, de.size() - 15) + "RSA PUBLIC KEY-----");
    EXPECT_EQ(ler_chave_publica_rsa(rotulo), nullptr);
    EXPECT_EQ(ler_chave_publica_rsa("lixo"), nullptr);
}

TEST(IntegridadeCadeia, CadeiaIntegraEChaves) {
    const auto docs = cadeia({{1}, {2}, {3}});
    const CabecaSerie cabeca{3, docs.back().hash};
    ResultadoCadeia r = verificar(docs, &cabeca);
    EXPECT_EQ(r.verificados, 3);
    EXPECT_THAT(problemas(r), IsEmpty());

    // An older key still known verifies; a chain of a key never known, or no key at all, does not.
    EXPECT_EQ(verificar_cadeia({publica(outra_chave()), publica(chave())}, docs, nullptr).total_erros, 0);
    r = verificar_cadeia({publica(outra_chave())}, docs, nullptr);
    EXPECT_THAT(problemas(r),
                ElementsAre("FR T/1: " + kAssinatura, "FR T/2: " + kAssinatura, "FR T/3: " + kAssinatura));
    EXPECT_EQ(verificar_cadeia({}, docs, nullptr).total_erros, 3);
}

TEST(IntegridadeCadeia, NumeracaoEImportados) {
    EXPECT_THAT(problemas(verificar(cadeia({{1}, {2}, {4}}))),
                ElementsAre("FR T/4: Numeração com salto: falta o n.º 3 (documentos apagados?)."));
    EXPECT_THAT(problemas(verificar(cadeia({{1}, {2}, {7}}))),
                ElementsAre("FR T/7: Numeração com salto: falta os n.ºs 3 a 6 (documentos apagados?)."));
    EXPECT_THAT(problemas(verificar(cadeia({{5}, {6}}))),
                ElementsAre("FR T/5: A série começa no n.º 5 em vez do n.º 1."));

    // Imported documents are not verified, but the first one after them is numbered and chained on them.
    // Beside documents of this installation each is reported: the mark takes a document out of the check.
    ResultadoCadeia r = verificar(cadeia({{1, true}, {2, true}, {3}, {4}}));
    EXPECT_EQ(r.verificados, 2);
    EXPECT_THAT(problemas(r), ElementsAre("FR T/1: " + kMarcadoImportado, "FR T/2: " + kMarcadoImportado));
    r = verificar(cadeia({{1}, {2, true}, {3}}));
    EXPECT_EQ(r.verificados, 2);
    EXPECT_THAT(problemas(r), ElementsAre("FR T/2: " + kMarcadoImportado));
    auto docs = cadeia({{1, true}, {3}});
    docs[0].hash = "xx";  // the imported one is never checked, but the next was signed over its old hash
    EXPECT_THAT(problemas(verificar(docs)),
                ElementsAre("FR T/1: " + kMarcadoImportado,
                            "FR T/3: Numeração com salto: falta o n.º 2 (documentos apagados?).",
                            "FR T/3: " + kAssinatura));
    // A series of imported history alone has nothing verified and nothing to report; one this installation
    // numbered (its head is past 0) whose documents all carry the mark has each of them reported.
    r = verificar(cadeia({{1, true}, {2, true}}));
    EXPECT_EQ(r.verificados, 0);
    EXPECT_THAT(problemas(r), IsEmpty());
    docs = cadeia({{1, true}, {2, true}});
    const CabecaSerie numerada{2, docs.back().hash};
    r = verificar(docs, &numerada);
    EXPECT_EQ(r.verificados, 0);
    EXPECT_THAT(problemas(r), ElementsAre("FR T/1: " + kMarcadoImportado, "FR T/2: " + kMarcadoImportado));
}

TEST(IntegridadeCadeia, AssinaturaControloETotais) {
    auto docs = cadeia({{1}, {2}, {3}, {4}, {5}});
    docs[0].total += 100;  // signed data changed: its signature and its totals
    docs[1].hash_controlo = "abcd";
    docs[2].hash = " \t ";  // no signature: no control characters compared, totals still are
    docs[2].soma_iva += 1;
    docs[3].hash.back() = docs[3].hash.back() == 'A' ? 'B' : 'A';
    docs[3].hash_controlo = caracteres_controlo(docs[3].hash);
    docs[4].hash += "=";  // not canonical Base64
    docs[4].hash_controlo = caracteres_controlo(docs[4].hash);
    EXPECT_THAT(problemas(verificar(docs)),
                ElementsAre("FR T/1: " + kAssinatura,
                            "FR T/1: Os totais não correspondem às linhas (documento 115.00, linhas 114.00).",
                            "FR T/2: Os 4 caracteres de controlo não correspondem à assinatura.",
                            "FR T/3: Documento sem assinatura.",
                            "FR T/3: Os totais não correspondem às linhas (documento 114.00, linhas 114.00).",
                            "FR T/4: " + kAssinatura, "FR T/5: " + kAssinatura));

    // Receipts, payments, advance receipts and documents without lines carry no totals check.
    auto recibo = cadeia({{1}});
    recibo[0].soma_total = 0;
    recibo[0].verificar_totais = false;
    EXPECT_EQ(verificar(recibo).total_erros, 0);
}

TEST(IntegridadeCadeia, CabecaDaSerieELimiteDeProblemasListados) {
    const auto docs = cadeia({{1}, {2}});
    const CabecaSerie adiante{10, docs.back().hash};
    EXPECT_THAT(
        problemas(verificar(docs, &adiante)),
        ElementsAre(
            "FR T/2: A série indica o n.º 10 como último documento, mas o último existente é o n.º 2."));
    const CabecaSerie vazia{2, ""};
    EXPECT_THAT(problemas(verificar(docs, &vazia)),
                ElementsAre("FR T/2: A assinatura guardada na série não é a do último documento."));

    std::vector<Doc> numeros;
    for (int64_t n = 1; n <= 60; ++n)
        numeros.push_back({n});
    ResultadoCadeia r = verificar_cadeia({}, cadeia(numeros), &vazia);  // 60 signatures and the head
    EXPECT_EQ(r.total_erros, 61);
    EXPECT_EQ(r.erros.size(), 50u);
    EXPECT_EQ(r.erros[49]["documento"], "FR T/50");
}

class IntegridadeTeste : public teste::EmissaoTeste {
  protected:
    json verificar_metodo() { return teste::chamar(e(), "agt.verificarIntegridade", json::object()); }
    int64_t linhas_auditoria() {
        return contar("SELECT COUNT(*) FROM auditoria WHERE acao = 'VERIFICAR_INTEGRIDADE'");
    }
};

TEST_F(IntegridadeTeste, SemDocumentosDuasFacturasEDepoisAlteradas) {
    // A new installation has no key until its first signature: nothing to verify, but nothing to verify
    // with either.
    json r = verificar_metodo();
    EXPECT_EQ(r["chaves"], 0);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["resumo"], "0 documentos verificados: 0 série(s) com problemas; 0 protecção(ões) em falta.");
    carregar_chave_assinatura(pool());
    r = verificar_metodo();
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["resumo"], "0 documentos verificados: cadeia íntegra.");
    EXPECT_EQ(r["series"], json::array());
    EXPECT_EQ(r["protecao"], (json{{"ativa", true}, {"em_falta", json::array()}}));

    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    emitir(fr(json::array({linha(servico, 1)}), 11400));
    const json segundo = emitir(fr(json::array({linha(servico, 1)}), 11400))["documento"];
    emitir({{"tipo", "ES"}, {"linhas", {linha(servico, 1)}}});  // unsigned: not a series to verify
    r = verificar_metodo();
    EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["verificados"], 2);
    EXPECT_EQ(r["chaves"], 1);
    EXPECT_EQ(r["resumo"], "2 documentos verificados: cadeia íntegra.");
    EXPECT_EQ(r["series"], (json{{{"tipo", "FR"},
                                  {"serie", ano},
                                  {"documentos", 2},
                                  {"primeiro", "FR " + ano + "/1"},
                                  {"ultimo", "FR " + ano + "/2"},
                                  {"erros", json::array()},
                                  {"total_erros", 0}}}));
    EXPECT_EQ(r["data"].get<std::string>().size(), 19u);
    EXPECT_EQ(linhas_auditoria(), 3);

    pool().executar("DROP TRIGGER trg_doc_assinado_upd");
    pool().executar("UPDATE documentos SET total = total + 100 WHERE id = ?", segundo["id"].get<int64_t>());
    r = verificar_metodo();
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["protecao"], (json{{"ativa", false}, {"em_falta", {"trg_doc_assinado_upd"}}}));
    EXPECT_EQ(r["resumo"], "2 documentos verificados: 1 série(s) com problemas; 1 protecção(ões) em falta.");
    EXPECT_EQ(
        r["series"][0]["erros"],
        (json{{{"documento", segundo["numero_doc"]}, {"problema", kAssinatura}},
              {{"documento", segundo["numero_doc"]},
               {"problema", "Os totais não correspondem às linhas (documento 115.00, linhas 114.00)."}}}));
    EXPECT_EQ(linhas_auditoria(), 4);
    EXPECT_EQ(
        pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'VERIFICAR_INTEGRIDADE' ORDER "
                                  "BY id DESC LIMIT 1"),
        r["resumo"]);
}

// The import mark is fixed at insert; set on a signed invoice by a writer that first drops that protection,
// the invoice is still reported within its series, and the protection as missing.
TEST_F(IntegridadeTeste, FacturaMarcadaComoImportadaPorSqlNumaSerieDestaInstalacao) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    std::vector<json> docs;
    for (int i = 0; i < 3; ++i)
        docs.push_back(emitir(fr(json::array({linha(servico, 1)}), 11400))["documento"]);
    const std::string marcar = "UPDATE documentos SET importado = 1 WHERE numero_doc = 'FR " + ano + "/2'";
    EXPECT_THROW(pool().executar(marcar), Erro);
    EXPECT_EQ(verificar_metodo()["resumo"], "3 documentos verificados: cadeia íntegra.");

    pool().executar("DROP TRIGGER trg_doc_importado_fixo");
    pool().executar(marcar);
    const json r = verificar_metodo();
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["resumo"], "2 documentos verificados: 1 série(s) com problemas; 1 protecção(ões) em falta.");
    EXPECT_EQ(r["protecao"], (json{{"ativa", false}, {"em_falta", {"trg_doc_importado_fixo"}}}));
    EXPECT_EQ(r["series"],
              (json{{{"tipo", "FR"},
                     {"serie", ano},
                     {"documentos", 2},
                     {"primeiro", "FR " + ano + "/1"},
                     {"ultimo", "FR " + ano + "/3"},
                     {"erros", {{{"documento", docs[1]["numero_doc"]}, {"problema", kMarcadoImportado}}}},
                     {"total_erros", 1}}}));
}

// One REPLACE would mark a whole series of this installation as imported, taking it out of the check and
// of the SAF-T files: refused while the program runs, from another connection on its database, as are a
// change of a signed invoice's id or user. A writer that first drops that protection gets it through, and
// then the series is still reported, every document in it, with the protection missing.
TEST_F(IntegridadeTeste, SerieInteiraMarcadaComoImportadaPorReplaceEReportada) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    std::vector<json> docs;
    for (int i = 0; i < 3; ++i)
        docs.push_back(emitir(fr(json::array({linha(servico, 1)}), 11400))["documento"]);
    // Every column as it is but the mark.
    std::string colunas, valores;
    for (const json& l : pool().linhas("SELECT name FROM pragma_table_info('documentos') ORDER BY cid")) {
        const std::string c = l["name"];
        colunas += (colunas.empty() ? "" : ", ") + c;
        valores += (valores.empty() ? "" : ", ") + (c == "importado" ? std::string("1") : c);
    }
    const std::string marcar = "INSERT OR REPLACE INTO documentos (" + colunas + ") SELECT " + valores +
                               " FROM documentos WHERE tipo_codigo = 'FR'";
    const std::string id = std::to_string(docs[1]["id"].get<int64_t>());
    EXPECT_EQ(teste::escrever_por_fora(inst.pasta(), marcar),
              "Documento assinado: não pode ser substituído por outro com o mesmo identificador ou número.");
    for (const std::string& mudar : {"id = 900", "utilizador_id = 0"})
        EXPECT_EQ(
            teste::escrever_por_fora(inst.pasta(), "UPDATE documentos SET " + mudar + " WHERE id = " + id),
            "Documento assinado: o identificador e o utilizador que o emitiu não podem ser alterados.");
    EXPECT_EQ(verificar_metodo()["resumo"], "3 documentos verificados: cadeia íntegra.");

    ASSERT_EQ(teste::escrever_por_fora(inst.pasta(), "DROP TRIGGER trg_doc_substituir_ins; " + marcar), "");
    ASSERT_EQ(contar("SELECT COUNT(*) FROM documentos WHERE tipo_codigo = 'FR' AND importado = 1"), 3);
    const json r = verificar_metodo();
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["resumo"], "0 documentos verificados: 1 série(s) com problemas; 1 protecção(ões) em falta.");
    EXPECT_EQ(r["protecao"], (json{{"ativa", false}, {"em_falta", {"trg_doc_substituir_ins"}}}));
    EXPECT_EQ(r["series"], (json{{{"tipo", "FR"},
                                  {"serie", ano},
                                  {"documentos", 0},
                                  {"primeiro", nullptr},
                                  {"ultimo", nullptr},
                                  {"erros",
                                   {{{"documento", docs[0]["numero_doc"]}, {"problema", kMarcadoImportado}},
                                    {{"documento", docs[1]["numero_doc"]}, {"problema", kMarcadoImportado}},
                                    {{"documento", docs[2]["numero_doc"]}, {"problema", kMarcadoImportado}}}},
                                  {"total_erros", 3}}}));
}

// Which types are signed does not hang on their row: with the row's mark cleared by a writer that first
// drops its protection, an FT is still signed and the check still walks FT.
TEST_F(IntegridadeTeste, FacturaAssinadaEVerificadaComAMarcaDoTipoApagada) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    const std::string desmarcar = "UPDATE tipos_documento SET assinado = 0 WHERE codigo = 'FT'";
    EXPECT_EQ(teste::escrever_por_fora(inst.pasta(), desmarcar),
              "Tipo de documento: o código e a marca de assinatura não podem ser alterados.");
    ASSERT_EQ(teste::escrever_por_fora(inst.pasta(), "DROP TRIGGER trg_tipo_assinado_fixo; " + desmarcar),
              "");
    const json ft =
        emitir({{"tipo", "FT"}, {"entidade_id", cliente()}, {"linhas", {linha(servico, 1)}}})["documento"];
    EXPECT_NE(pool().valor<std::string>("SELECT hash FROM documentos WHERE id = ?", ft["id"]), "");
    const json r = verificar_metodo();
    EXPECT_EQ(r["verificados"], 1);
    EXPECT_EQ(r["protecao"], (json{{"ativa", false}, {"em_falta", {"trg_tipo_assinado_fixo"}}}));
    ASSERT_EQ(r["series"].size(), 1u);
    EXPECT_EQ(r["series"][0]["tipo"], "FT");
    EXPECT_EQ(r["series"][0]["total_erros"], 0) << r.dump();
}

// The key version a signed document carries (its HashControl in the SAF-T files) is fixed once written: a
// writer that first drops that protection can rewrite it, and the check then says the protection is missing.
TEST_F(IntegridadeTeste, VersaoDaChaveReescritaComAProteccaoApagada) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    const json fr1 = emitir(fr(json::array({linha(servico, 1)}), 11400))["documento"];
    const std::string reescrever =
        "UPDATE documentos SET hash_versao = 'outra' WHERE id = " + std::to_string(fr1["id"].get<int64_t>());
    EXPECT_EQ(teste::escrever_por_fora(inst.pasta(), reescrever),
              "Documento assinado: a versão da chave não pode ser alterada.");
    EXPECT_EQ(verificar_metodo()["resumo"], "1 documentos verificados: cadeia íntegra.");

    ASSERT_EQ(teste::escrever_por_fora(inst.pasta(), "DROP TRIGGER trg_doc_hash_versao; " + reescrever), "");
    const json r = verificar_metodo();
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["resumo"], "1 documentos verificados: 0 série(s) com problemas; 1 protecção(ões) em falta.");
    EXPECT_EQ(r["protecao"], (json{{"ativa", false}, {"em_falta", {"trg_doc_hash_versao"}}}));
}

// No producer key comes with the program: every document signed here verifies with the installation's own
// keys, through a key replaced by an imported one, and the chain holds across the change of key.
TEST_F(IntegridadeTeste, ChavesDaPropriaInstalacaoVerificamTudoOQueAssinou) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    emitir(fr(json::array({linha(servico, 1)}), 11400));
    teste::chamar(e(), "agt.importarChave", {{"pem", outra_chave().pem_pkcs8()}});
    emitir(fr(json::array({linha(servico, 1)}), 11400));
    emitir(fr(json::array({linha(servico, 1)}), 11400));
    json r = verificar_metodo();
    EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["chaves"], 2);
    EXPECT_EQ(r["verificados"], 3);
    EXPECT_EQ(r["series"][0]["total_erros"], 0);
    EXPECT_EQ(r["resumo"], "3 documentos verificados: cadeia íntegra.");
}

// A series longer than one page of the walk is walked whole: the chain, the numbering and the head hold
// across the pages, and a number missing just past a page is found there.
TEST_F(IntegridadeTeste, SerieDeVariasPaginasPercorridaInteira) {
    pool().executar("INSERT INTO agt_chaves (chave_publica, origem) VALUES (?, 'TESTE')",
                    chave().pem_publica());
    std::vector<Doc> numeros;
    for (int64_t n = 1; n <= 4200; ++n)
        if (n != 2050) numeros.push_back({n});
    const std::vector<DocumentoCadeia> docs = cadeia(numeros);
    {
        auto tx = iniciar_transacao(pool());
        for (const DocumentoCadeia& d : docs)
            tx->executar(
                "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
                "entidade_nome, entidade_nif, utilizador_id, total, total_liquido, total_iva, hash, "
                "hash_controlo) VALUES ('FR', 'T', ?, ?, ?, ?, 'Consumidor Final', '999999999', 1, ?, ?, ?, "
                "?, "
                "?)",
                d.numero, d.numero_doc, d.data_emissao, d.data_hora, d.total, d.total_liquido, d.total_iva,
                d.hash, d.hash_controlo);
        tx->executar(
            "INSERT INTO series (tipo_codigo, serie, ultimo_numero, ultimo_hash) VALUES ('FR', 'T', "
            "4200, ?)",
            docs.back().hash);
        tx.confirmar();
    }
    const json r = verificar_metodo();
    EXPECT_EQ(r["verificados"], 4199);
    EXPECT_EQ(r["series"],
              (json{{{"tipo", "FR"},
                     {"serie", "T"},
                     {"documentos", 4199},
                     {"primeiro", "FR T/1"},
                     {"ultimo", "FR T/4200"},
                     {"erros",
                      {{{"documento", "FR T/2051"},
                        {"problema", "Numeração com salto: falta o n.º 2050 (documentos apagados?)."}}}},
                     {"total_erros", 1}}}));
}

TEST_F(IntegridadeTeste, ChavesArquivadasGatilhosEPermissao) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    emitir(fr(json::array({linha(servico, 1)}), 11400));
    // The key is replaced: the archived public key keeps the older document verifiable; without it and
    // without the key that signed it, the document no longer verifies.
    pool().executar("DELETE FROM config WHERE chave = 'agt.chave_privada'");
    pool().executar(
        "INSERT INTO agt_chaves (chave_publica, origem) VALUES (?, 'TESTE'), ('não é PEM', 'TESTE')",
        outra_chave().pem_publica());
    json r = verificar_metodo();
    EXPECT_EQ(r["chaves"], 2);
    EXPECT_EQ(r["ok"], true) << r.dump();
    pool().executar("DELETE FROM agt_chaves WHERE origem <> 'TESTE'");
    r = verificar_metodo();
    EXPECT_EQ(r["chaves"], 1);
    EXPECT_EQ(r["series"][0]["total_erros"], 1);

    // No key at all: every signed document fails its signature.
    pool().executar("DELETE FROM agt_chaves");
    r = verificar_metodo();
    EXPECT_EQ(r["chaves"], 0);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["resumo"], "1 documentos verificados: 1 série(s) com problemas; 0 protecção(ões) em falta.");

    // A trigger whose name differs only in letter case is missing.
    pool().executar("DROP TRIGGER trg_serie_del");
    pool().executar("CREATE TRIGGER TRG_SERIE_DEL BEFORE DELETE ON series BEGIN SELECT 1; END");
    r = verificar_metodo();
    EXPECT_EQ(r["protecao"], (json{{"ativa", false}, {"em_falta", {"trg_serie_del"}}}));

    Sessao caixa = teste::sessao_administrador();
    caixa.permissoes = {"vendas.emitir"};
    teste::entrar(e(), caixa);
    const int64_t antes = linhas_auditoria();
    EXPECT_EQ(teste::erro_de(e(), "agt.verificarIntegridade", json::object()),
              "Sem permissão para esta operação.");
    caixa.permissoes = {"sistema.auditoria"};
    teste::entrar(e(), caixa);
    EXPECT_EQ(verificar_metodo()["chaves"], 0);
    EXPECT_EQ(linhas_auditoria(), antes + 1);
}

}  // namespace
