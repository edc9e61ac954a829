// The e-invoicing queue against the stand-in of the service: what enters the queue, batches and the cap of
// one run, every outcome of a submission, the verdicts of a status query, the lock that keeps runs one at a
// time, and the background task walked with the manual scheduler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "apoio/erros.hpp"
#include "core/config.hpp"
#include "core/ganchos.hpp"
#include "core/papel_rede.hpp"
#include "core/tarefas.hpp"
#include "services/fe/apoio_fe.hpp"
#include "services/fe/fila.hpp"

using namespace vormali;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

class FeFila : public ::testing::Test {
  protected:
    FeFila() { teste::ligar_fe(pool()); }
    Pool& pool() { return f.pool(); }
    json correr() { return processar_fe(f.e()); }
    // documento_id -> the row's columns that move.
    json fila() {
        return pool().linhas(
            "SELECT documento_id, estado, request_id, erros, tentativas FROM fe_envios ORDER BY "
            "documento_id");
    }
    json linha(int64_t documento_id) {
        return pool()
            .linha(
                "SELECT estado, request_id, erros, tentativas, corrige FROM fe_envios WHERE documento_id = ?",
                documento_id)
            .value_or(json());
    }
    int64_t contar(const std::string& onde) {
        return *pool().valor<int64_t>("SELECT COUNT(*) FROM fe_envios WHERE " + onde);
    }
    // The operations called, in order; the number of documents of each "registarFactura".
    std::vector<std::string> operacoes() {
        std::vector<std::string> r;
        for (const auto& c : f.agt->chamadas())
            r.push_back(c.operacao == "registarFactura"
                            ? "registarFactura " + std::to_string(c.envelope["documents"].size())
                            : c.operacao);
        return r;
    }

    teste::FeComServico f;
};

json contagem(std::initializer_list<std::pair<const char*, int>> estados) {
    json r = json::array();
    for (const auto& [estado, n] : estados)
        r.push_back({{"estado", estado}, {"n", n}});
    return r;
}

}  // namespace

TEST_F(FeFila, DesligadaNaoLeNemEscreve) {
    teste::criar_documentos_fe(pool(), 2);
    config_guardar(pool(), "fe.ativo", "0");
    EXPECT_EQ(correr(), (json{{"ativo", false}}));
    EXPECT_EQ(contar("1"), 0);
    EXPECT_TRUE(f.agt->chamadas().empty());
}

TEST_F(FeFila, EntramSoOsDocumentosComunicadosEUmaVezCada) {
    const int64_t ft = teste::criar_documentos_fe(pool(), 1, "FT");
    const int64_t fr = teste::criar_documentos_fe(pool(), 1, "FR");
    const int64_t rc = teste::criar_documentos_fe(pool(), 1, "RC", "2026-01-01");
    const int64_t antes = teste::criar_documentos_fe(pool(), 1, "FT", "2025-12-31");
    const int64_t importado = teste::criar_documentos_fe(pool(), 1, "FT", "2026-01-05", 1);
    const int64_t guia = teste::criar_documentos_fe(pool(), 1, "GT");
    // Cancelled while e-invoicing was off: never sent as a valid document.
    const int64_t anulado = teste::criar_documentos_fe(pool(), 1, "FT", "2026-01-05", 0, "A");
    // Its payload cannot be built: rejected here, the others of the batch still go.
    const int64_t sem_payload = teste::criar_documentos_fe(pool(), 1, "FT");
    pool().executar("UPDATE documentos SET moeda = 'USD', total_moeda = 1.5 WHERE id = ?", sem_payload);

    const json r = correr();
    EXPECT_EQ(r["enviados"], 3) << r.dump();
    EXPECT_EQ(r["validados"], 3);
    EXPECT_EQ(r["avisos"], json::array());
    EXPECT_EQ(r["contagem"], contagem({{"INVALIDO", 1}, {"VALIDO", 3}}));
    for (int64_t id : {ft, fr, rc})
        EXPECT_EQ(linha(id)["estado"], "VALIDO") << id;
    for (int64_t id : {antes, importado, guia, anulado})
        EXPECT_TRUE(linha(id).is_null()) << id;
    const json invalido = linha(sem_payload);
    EXPECT_EQ(invalido["estado"], "INVALIDO");
    EXPECT_EQ(invalido["tentativas"], 0);
    EXPECT_THAT(json::parse(invalido["erros"].get<std::string>()),
                ElementsAre(StartsWith("Local: Erro de base de dados: ")));
    EXPECT_EQ(contar("ambiente = 'HML'"), 4);
    EXPECT_THAT(operacoes(), ElementsAre("registarFactura 3", "obterEstado"));

    // A second run creates no second row; with no first date nothing new enters, while a pending row is
    // still sent.
    EXPECT_EQ(correr()["contagem"], contagem({{"INVALIDO", 1}, {"VALIDO", 3}}));
    config_guardar(pool(), "fe.desde", "");
    const int64_t novo = teste::criar_documentos_fe(pool(), 1, "FT");
    pool().executar("INSERT INTO fe_envios (documento_id) VALUES (?)", importado);
    EXPECT_EQ(correr()["enviados"], 1);
    EXPECT_TRUE(linha(novo).is_null());
    EXPECT_EQ(linha(importado)["estado"], "VALIDO");
}

// The cap of a run, walked with batches of 2 and 3 batches a run: what is left waits for the next run. (With
// the program's 30 and 20, 650 documents go as 600 and then 50; batches of 30 are seen below.)
TEST_F(FeFila, CadaPassagemEnviaAteAoLimiteDeLotes) {
    teste::criar_documentos_fe(pool(), 7);
    const LimitesFe limites{2, 3};
    const json r1 = processar_fe_com_limites(f.e(), limites);
    EXPECT_EQ(r1["enviados"], 6);
    EXPECT_EQ(r1["validados"], 6);
    EXPECT_EQ(r1["contagem"], contagem({{"PENDENTE", 1}, {"VALIDO", 6}}));
    EXPECT_THAT(operacoes(), ElementsAre("registarFactura 2", "registarFactura 2", "registarFactura 2",
                                         "obterEstado", "obterEstado", "obterEstado"));
    const auto chamadas = f.agt->chamadas();
    EXPECT_EQ(chamadas[1].envelope["documents"][0]["documentNo"], "FT T/3");  // in document order
    EXPECT_EQ(chamadas[1].envelope["documents"][1]["documentNo"], "FT T/4");
    const json r2 = processar_fe_com_limites(f.e(), limites);
    EXPECT_EQ(r2["enviados"], 1);
    EXPECT_EQ(r2["contagem"], contagem({{"VALIDO", 7}}));
    EXPECT_EQ(f.agt->chamadas().at(6).envelope["documents"][0]["documentNo"], "FT T/7");
}

TEST_F(FeFila, RespostasAoEnvioDeUmLote) {
    teste::criar_documentos_fe(pool(), 31);  // FT T/1 .. FT T/31
    auto fila_linha = [](const char* estado, json request_id, json erros, int tentativas) {
        return json{
            {"estado", estado}, {"request_id", request_id}, {"erros", erros}, {"tentativas", tentativas}};
    };
    auto erro_agt = [](const char* codigo, const char* texto, const char* documento = nullptr) {
        json e = {{"idError", codigo}, {"descriptionError", texto}};
        if (documento) e["documentNo"] = documento;
        return e;
    };
    const std::string sem_pedido = R"(A AGT respondeu sem n.º de pedido: {"ok":true,"requestID":""})";
    const std::string corpo_longo = R"({"mensagem":")" + std::string(400, 'x') + R"("})";
    const std::string http_400 = "HTTP 400: " + corpo_longo.substr(0, 300);
    struct Caso {
        std::string nome;
        teste::Resposta resposta;
        std::vector<std::string> operacoes;
        json avisos;
        json doc1;  // a document of the first batch that the reply does not name
        json doc2;  // FT T/2
        bool segundo_lote_oferecido;
        int enviados;
    };
    const std::vector<Caso> casos = {
        {"aceite com número inteiro",
         teste::resposta_json(200, {{"requestID", 77}}),
         {"registarFactura 30", "registarFactura 1", "obterEstado", "obterEstado"},
         json::array(),
         fila_linha("ENVIADO", "77", nullptr, 1),
         fila_linha("ENVIADO", "77", nullptr, 1),
         true,
         31},
        {"sem número de pedido",
         teste::resposta_json(200, {{"requestID", ""}, {"ok", true}}),
         {"registarFactura 30"},
         {sem_pedido},
         fila_linha("PENDENTE", nullptr, json::array({sem_pedido}).dump(), 1),
         fila_linha("PENDENTE", nullptr, json::array({sem_pedido}).dump(), 1),
         false,
         0},
        {"recusa que nomeia um documento",
         teste::resposta_json(400, {{"errorList", json::array({erro_agt("E01", "Falha", "FT T/2")})}}),
         {"registarFactura 30", "registarFactura 30", "obterEstado"},
         {"A AGT recusou o pedido (HTTP 400): E01 Falha"},
         fila_linha("VALIDO", "PED-1", nullptr, 2),  // left pending, then sent by the next batch
         fila_linha("INVALIDO", nullptr, R"(["E01 Falha"])", 1),
         true,
         30},
        {"recusa com problemas gerais",
         teste::resposta_json(
             400, {{"errorList", {erro_agt("E01", "Falha", "FT T/2"), erro_agt("E77", "Lote incompleto")}}}),
         {"registarFactura 30", "registarFactura 30", "obterEstado"},
         {"A AGT recusou o pedido (HTTP 400): E77 Lote incompleto"},
         fila_linha("VALIDO", "PED-1", nullptr, 2),
         fila_linha("INVALIDO", nullptr, R"(["E01 Falha"])", 1),
         true,
         30},
        {"recusa sem problemas",
         teste::resposta_http(400, corpo_longo),
         {"registarFactura 30"},
         {"A AGT recusou o pedido (HTTP 400)"},
         fila_linha("PENDENTE", nullptr, json::array({http_400}).dump(), 1),
         fila_linha("PENDENTE", nullptr, json::array({http_400}).dump(), 1),
         false,
         0},
        {"credenciais recusadas, só problemas gerais",
         teste::resposta_json(401, {{"errorList", json::array({erro_agt("E98", "Credenciais")})}}),
         {"registarFactura 30"},
         {"A AGT recusou o pedido (HTTP 401): E98 Credenciais"},
         fila_linha("PENDENTE", nullptr, R"(["E98 Credenciais"])", 1),
         fila_linha("PENDENTE", nullptr, R"(["E98 Credenciais"])", 1),
         false,
         0},
    };
    auto movel = [this](int64_t id) {
        json l = linha(id);
        l.erase("corrige");
        return l;
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        pool().executar("DELETE FROM fe_envios");
        f.agt = std::make_unique<teste::ServicoFeTeste>(f.ac, teste::Credenciais{"produtor", "s3nha"},
                                                        teste::chaves_fe_teste().software.pem_publica(),
                                                        teste::chaves_fe_teste().contribuinte.pem_publica());
        config_guardar(pool(), "fe.endereco", f.agt->endereco());
        f.agt->roteirizar(c.resposta);
        const json r = correr();
        EXPECT_EQ(r["enviados"], c.enviados);
        EXPECT_EQ(r["avisos"], c.avisos);
        EXPECT_EQ(operacoes(), c.operacoes);
        EXPECT_EQ(movel(1), c.doc1);
        EXPECT_EQ(movel(2), c.doc2);
        if (!c.segundo_lote_oferecido) {
            EXPECT_EQ(movel(31), fila_linha("PENDENTE", nullptr, nullptr, 0));
        }
    }

    // The service cannot be reached: the first batch keeps the transport's error and one attempt more, and
    // no second batch is offered.
    pool().executar("DELETE FROM fe_envios");
    config_guardar(pool(), "fe.endereco", "https://127.0.0.1:1/sigt/fe/v1");
    const json r = correr();
    ASSERT_EQ(r["avisos"].size(), 1u) << r.dump();
    const std::string texto = r["avisos"][0];
    EXPECT_FALSE(texto.empty());
    EXPECT_EQ(movel(2), fila_linha("PENDENTE", nullptr, json::array({texto}).dump(), 1));
    EXPECT_EQ(movel(31), fila_linha("PENDENTE", nullptr, nullptr, 0));
    EXPECT_EQ(r["contagem"], contagem({{"PENDENTE", 31}}));
}

TEST_F(FeFila, VereditosDaConsulta) {
    teste::criar_documentos_fe(pool(), 2);  // FT T/1, FT T/2
    const json sem_mudanca = {{"1", "ENVIADO"}, {"2", "ENVIADO"}};
    struct Caso {
        std::string nome;
        teste::Resposta resposta;
        json estados;  // documento_id -> estado
        json erros1;   // `erros` of document 1
        int validados;
    };
    auto estado = [](json codigo, json lista) {
        json r = {{"documentStatusList", std::move(lista)}};
        if (!codigo.is_null()) r["resultCode"] = std::move(codigo);
        return teste::resposta_json(200, r);
    };
    const json v1 = {{"documentNo", "FT T/1"}, {"documentStatus", "V"}};
    const std::vector<Caso> casos = {
        {"9 em texto devolve o pedido à fila",
         estado("9", json::array({v1})),
         {{"1", "PENDENTE"}, {"2", "PENDENTE"}},
         R"(["antigo"])",
         0},
        {"E09 vale como válido",
         estado(0, json::array({{{"documentNo", "FT T/1"},
                                 {"documentStatus", "R"},
                                 {"errorList", json::array({{{"idError", "E09"},
                                                             {"descriptionError", "Já registado"}}})}}})),
         {{"1", "VALIDO"}, {"2", "ENVIADO"}},
         nullptr,
         1},
        {"válido com avisos guarda-os",
         estado("+1", json::array({{{"documentNo", "FT T/1"},
                                    {"documentStatus", "V"},
                                    {"errorList",
                                     json::array({{{"idError", "W01"}, {"descriptionError", "Aviso"}}})}}})),
         {{"1", "VALIDO"}, {"2", "ENVIADO"}},
         R"(["W01 Aviso"])",
         1},
        {"inválido e válido",
         estado(2, json::array(
                       {{{"documentNo", "FT T/1"},
                         {"documentStatus", "I"},
                         {"errorList", json::array({{{"idError", "E05"}, {"descriptionError", "Mal"}}})}},
                        {{"documentNo", "FT T/2"}, {"documentStatus", "V"}}})),
         {{"1", "INVALIDO"}, {"2", "VALIDO"}},
         R"(["E05 Mal"])",
         1},
        {"válido sem linha que lhe corresponda conta na mesma",
         estado(0, json::array({{{"documentNo", "FT X/9"}, {"documentStatus", "V"}}, "não é objecto"})),
         sem_mudanca, R"(["antigo"])", 1},
        {"código 8", estado(8, json::array({v1})), sem_mudanca, R"(["antigo"])", 0},
        {"código fraccionário", estado(0.5, json::array({v1})), sem_mudanca, R"(["antigo"])", 0},
        {"código em texto inválido", estado("1a", json::array({v1})), sem_mudanca, R"(["antigo"])", 0},
        {"código com dois sinais", estado("+-1", json::array({v1})), sem_mudanca, R"(["antigo"])", 0},
        {"sem código", estado(nullptr, json::array({v1})), sem_mudanca, R"(["antigo"])", 0},
        {"HTTP 500",
         teste::resposta_json(500, {{"resultCode", 0}, {"documentStatusList", json::array({v1})}}),
         sem_mudanca, R"(["antigo"])", 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        pool().executar(
            "INSERT OR REPLACE INTO fe_envios (id, documento_id, estado, request_id, erros, tentativas) "
            "VALUES "
            "(1, 1, 'ENVIADO', 'P1', '[\"antigo\"]', 2), (2, 2, 'ENVIADO', 'P1', NULL, 1)");
        const size_t antes = f.agt->chamadas().size();
        f.agt->roteirizar(c.resposta);
        const json r = correr();
        EXPECT_EQ(r["validados"], c.validados);
        json estados = json::object();
        for (const json& l : fila())
            estados[std::to_string(l["documento_id"].get<int64_t>())] = l["estado"];
        EXPECT_EQ(estados, c.estados);
        const json d1 = linha(1);
        EXPECT_EQ(d1["erros"], c.erros1);
        EXPECT_EQ(d1["tentativas"], 2);
        EXPECT_EQ(d1["request_id"], c.estados["1"] == "PENDENTE" ? json() : json("P1"));
        const auto chamadas = f.agt->chamadas();
        ASSERT_EQ(chamadas.size(), antes + 1);  // no document was sent in this run
        EXPECT_EQ(chamadas.back().envelope["requestID"], "P1");
        EXPECT_THAT(chamadas.back().falhas, ::testing::IsEmpty());
    }
}

// A failure that is not the document's own (here the database: a table the payload reads is missing) ends
// the run and leaves the row pending, untouched, for a later run; only a payload that cannot be built from
// the stored document closes its row (see above).
TEST_F(FeFila, FalhaPassageiraAoMontarODocumentoDeixaOPendente) {
    const int64_t ft = teste::criar_documentos_fe(pool(), 1, "FT");
    pool().executar("ALTER TABLE documento_retencoes RENAME TO documento_retencoes_fora");
    try {
        correr();
        ADD_FAILURE() << "a falha da base de dados devia terminar a passagem";
    } catch (const Erro& erro) {
        EXPECT_EQ(erro.tipo(), Erro::Tipo::Db);
    }
    EXPECT_EQ(linha(ft), (json{{"estado", "PENDENTE"},
                               {"request_id", nullptr},
                               {"erros", nullptr},
                               {"tentativas", 0},
                               {"corrige", nullptr}}));
    EXPECT_THAT(operacoes(), ::testing::IsEmpty());

    pool().executar("ALTER TABLE documento_retencoes_fora RENAME TO documento_retencoes");
    EXPECT_EQ(correr()["enviados"], 1);
    EXPECT_EQ(linha(ft)["estado"], "VALIDO");
}

// A stored company NIF that breaks the NIF rule (kept from before that rule, or brought by an import) stops
// e-invoicing as it stops the SAF-T exports: the run, by hand or by the task, queues and sends nothing, and
// no other request goes to the service under it. Once corrected, the documents go.
TEST_F(FeFila, NifDaEmpresaInvalidoNadaEnvia) {
    teste::criar_documentos_fe(pool(), 2);
    for (const char* nif : {"123", "5000-111222", "999999999", ""}) {
        pool().executar("UPDATE empresa SET nif = ? WHERE id = 1", nif);
        const std::string recusa =
            std::string("O NIF da empresa (") + nif +
            ") não é válido: em Angola o NIF tem 10 algarismos (empresas) ou é o n.º do BI (9 algarismos, 2 "
            "letras e 3 algarismos). Corrija-o em Empresa → Dados da empresa; até lá, nada é enviado à AGT "
            "pela Facturação Electrónica.";
        EXPECT_EQ(teste::erro_de(f.e(), "fe.processar"), recusa);
        EXPECT_EQ(teste::texto_erro([&] { correr(); }), recusa);
        EXPECT_EQ(teste::erro_de(f.e(), "fe.listarSeries"), recusa);
        EXPECT_EQ(teste::erro_de(f.e(), "fe.solicitarSerie", {{"tipo", "FT"}, {"ano", 2026}}), recusa);
    }
    EXPECT_EQ(contar("1"), 0);
    EXPECT_THAT(operacoes(), ::testing::IsEmpty());

    pool().executar("UPDATE empresa SET nif = '5000111222' WHERE id = 1");
    EXPECT_EQ(teste::chamar(f.e(), "fe.processar")["enviados"], 2);
}

// A cancelled document is never sent: not one cancelled after the service rejected it whose row goes back to
// the queue (the service asks for its request again, code 9), nor one named as a correction. A queued
// document that was not cancelled cannot be, while the queue will still send it.
TEST_F(FeFila, DocumentoAnuladoNuncaEEnviado) {
    const int64_t rejeitado = teste::criar_documentos_fe(pool(), 4, "FT");  // FT T/1 .. FT T/4
    const int64_t companheiro = rejeitado + 1, outro = rejeitado + 2, na_fila = rejeitado + 3;
    pool().executar(
        "INSERT INTO fe_envios (documento_id, estado, request_id, erros, tentativas) VALUES "
        "(?1, 'INVALIDO', 'P1', '[\"E05 Mal\"]', 1), (?2, 'ENVIADO', 'P1', NULL, 1), "
        "(?3, 'INVALIDO', 'P2', '[\"E05 Mal\"]', 1)",
        rejeitado, companheiro, outro);
    teste::chamar(f.e(), "documentos.anular", {{"id", rejeitado}, {"motivo", "Rejeitado pela AGT"}});
    teste::chamar(f.e(), "documentos.anular", {{"id", outro}, {"motivo", "Rejeitado pela AGT"}});
    teste::chamar(f.e(), "fe.corrigir", {{"rejeitado_id", rejeitado}, {"numero_novo", "FT T/3"}});
    EXPECT_EQ(linha(outro)["estado"], "PENDENTE");

    // The fourth document is queued and its submission fails; then the service asks for request P1 again.
    f.agt->roteirizar(teste::resposta_json(500, json::object()));
    f.agt->roteirizar(teste::resposta_json(200, {{"resultCode", 9}}));
    correr();
    EXPECT_EQ(linha(na_fila)["estado"], "PENDENTE");
    EXPECT_EQ(linha(rejeitado)["estado"], "PENDENTE");
    EXPECT_EQ(teste::erro_de(f.e(), "documentos.anular", {{"id", na_fila}, {"motivo", "Engano no preço"}}),
              "Este documento foi comunicado à AGT (facturação electrónica) e não pode ser anulado só no "
              "Vormali. Corrija-o com uma nota de crédito, que também é comunicada.");

    // Only the documents that were not cancelled go.
    EXPECT_EQ(correr()["enviados"], 2);
    std::vector<std::string> enviados;
    for (const auto& c : f.agt->chamadas())
        if (c.operacao == "registarFactura")
            for (const json& d : c.envelope["documents"])
                enviados.push_back(d["documentNo"]);
    EXPECT_THAT(enviados, ElementsAre("FT T/4", "FT T/2", "FT T/4"));
    EXPECT_EQ(linha(companheiro)["estado"], "VALIDO");
    EXPECT_EQ(linha(na_fila)["estado"], "VALIDO");
    EXPECT_EQ(linha(rejeitado)["estado"], "PENDENTE");
    EXPECT_EQ(linha(outro)["estado"], "PENDENTE");
}

TEST_F(FeFila, PassagemManualEsperaPelaQueDecorre) {
    teste::criar_documentos_fe(pool(), 1);
    f.agt->reter();
    json de_fundo, manual;
    std::thread fundo([&] { de_fundo = correr(); });
    f.agt->esperar_retida();  // the first run holds the lock while the service answers
    std::thread pedido([&] { manual = teste::chamar(f.e(), "fe.processar"); });
    while (trinco_fe(f.e()).em_espera() == 0 && f.agt->chamadas().size() < 2)
        std::this_thread::yield();
    EXPECT_EQ(trinco_fe(f.e()).em_espera(), 1u);
    f.agt->soltar();
    fundo.join();
    pedido.join();
    EXPECT_EQ(de_fundo["enviados"], 1);
    // The second run found the queue as the first left it.
    EXPECT_EQ(manual, (json{{"ativo", true},
                            {"avisos", json::array()},
                            {"contagem", contagem({{"VALIDO", 1}})},
                            {"enviados", 0},
                            {"validados", 0}}));
    EXPECT_THAT(operacoes(), ElementsAre("registarFactura 1", "obterEstado"));
}

// The latch belongs to one installation: a run of another never waits for it.
TEST(TrincoFe, CadaInstalacaoTemOSeu) {
    teste::Instalacao a, b;
    std::lock_guard<TrincoFe> ocupado(trinco_fe(a.estado()));
    auto outra = std::async(std::launch::async, [&] {
        std::lock_guard<TrincoFe> l(trinco_fe(b.estado()));
        return true;
    });
    ASSERT_EQ(outra.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(trinco_fe(a.estado()).em_espera(), 0u);
}

TEST_F(FeFila, TarefaDeFundo) {
    teste::criar_documentos_fe(pool(), 1);
    ganchos(f.e()).copia_devida = [](Estado&, bool) { return false; };
    AgendadorManual ag;
    iniciar_tarefas(f.e(), ag);
    ag.avancar(119s);
    EXPECT_EQ(contar("1"), 0);
    ag.avancar(1s);
    EXPECT_EQ(contar("estado = 'VALIDO'"), 1);

    // A client station never works the queue.
    teste::criar_documentos_fe(pool(), 1);
    Config cliente;
    cliente.modo = "cliente";
    cliente.servidor = "servidor.loja:7799";
    definir_config_rede(f.e(), cliente);
    ag.avancar(600s);
    definir_config_rede(f.e(), Config{});
    EXPECT_EQ(contar("1"), 1);

    // Settings that cannot be read fail every tick, even with e-invoicing off.
    config_guardar(pool(), "fe.ativo", "0");
    config_guardar(pool(), "fe.senha", "qxs1:estragado");
    testing::internal::CaptureStderr();
    ag.avancar(240s);
    const std::string erros = testing::internal::GetCapturedStderr();
    EXPECT_THAT(erros, ::testing::MatchesRegex("(Facturação electrónica: [^\n]+\n){2}"));
}
