// "impressao.talao", "impressao.gaveta" and "impressao.teste" through the method layer, printing to a spool
// file: the drawer rules of the station and of the request, the drawer's limits for a caller who may not
// move the cash, the copies of a receipt in one job, the test receipt and the refusals.
#include "services/impressao/imprimir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/metodos.hpp"
#include "core/texto.hpp"
#include "services/impressao/talao.hpp"

namespace vormali {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The printer start at 32 columns with accents, and the pulse on pin 2.
const std::string kInicio = "\x1b\x40\x1b\x4d\x00\x1b\x74\x02"s;
const std::string kPulso = "\x1b\x70\x00\x19\xfa"s;

bool termina_com(const std::string& s, const std::string& fim) {
    return s.size() >= fim.size() && s.compare(s.size() - fim.size(), fim.size(), fim) == 0;
}

enum class Pagamento { Numerario, Cartao };
enum class Origem { HojeNestePosto, Ontem, OutroPosto };

class ImprimirTeste : public ::testing::Test {
  protected:
    void SetUp() override {
        inst.pool().executar(
            "INSERT OR IGNORE INTO empresa (id, nome, nif) VALUES (1, 'Loja Teste', '5000000000')");
        inst.pool().executar(
            "INSERT OR IGNORE INTO postos (id, descricao, armazem_id) VALUES (2, 'Posto#2', 1)");
        escpos("numerario");
    }
    Estado& e() { return inst.estado(); }

    void escpos(const std::string& gaveta, bool ativo = true, const std::string& destino = "") {
        Posto p = posto_atual(e());
        p.opcoes = {{"escpos",
                     {{"ativo", ativo},
                      {"ligacao", "ficheiro"},
                      {"destino", destino.empty() ? spool.string() : destino},
                      {"colunas", 32},
                      {"gaveta", gaveta}}}};
        definir_posto(e(), p);
    }
    void sessao(bool caixa_movimentos) {
        std::vector<std::string> codigos{"pos.config_posto"};
        if (caixa_movimentos) codigos.push_back("caixa.movimentos");
        teste::entrar(e(), teste::sessao_teste(codigos));
    }
    int64_t documento(Pagamento pg, Origem o) {
        const int64_t id = teste::inserir_documento(
            inst.pool(),
            {.tipo = "FR", .total = 11400, .data_emissao = o == Origem::Ontem ? ontem_iso() : hoje_iso()});
        inst.pool().executar("UPDATE documentos SET posto_id = ? WHERE id = ?",
                             o == Origem::OutroPosto ? 2 : 1, id);
        teste::inserir_linha(inst.pool(), id,
                             {.total = 11400, .descricao = "Mão de obra", .preco_unitario = 10000});
        inst.pool().executar(
            "INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) VALUES (?, ?, 11400)", id,
            pg == Pagamento::Numerario ? "NU" : "MB");
        return id;
    }
    // What reached the printer since the last look.
    std::string impresso() {
        std::string s = teste::ler_ficheiro(spool);
        fs::remove(spool);
        return s;
    }

    teste::Instalacao inst;
    teste::PastaTemporaria pasta;
    fs::path spool = pasta / "spool";
};

// Every drawer rule of the station, applied by each method, with and without `gaveta` in the request, and
// the pulse a document asks for when the caller may not move the cash.
TEST_F(ImprimirTeste, RegrasDaGaveta) {
    struct Caso {
        std::string regra;
        std::string metodo;  // "talao", "gaveta" (with the document), "teste"
        std::optional<bool> pedido;
        Pagamento pagamento;
        Origem origem;
        bool caixa_movimentos;
        bool pulso;
    };
    using enum Pagamento;
    using enum Origem;
    const Caso casos[] = {
        {"numerario", "talao", {}, Numerario, HojeNestePosto, true, true},
        {"numerario", "talao", {}, Cartao, HojeNestePosto, true, false},
        {"numerario", "talao", true, Cartao, HojeNestePosto, true, true},
        {"numerario", "talao", false, Numerario, HojeNestePosto, true, false},
        {"numerario", "gaveta", {}, Numerario, HojeNestePosto, true, true},
        {"numerario", "gaveta", {}, Cartao, HojeNestePosto, true, false},
        {"numerario", "teste", {}, Cartao, HojeNestePosto, true, true},
        {"sempre", "talao", {}, Cartao, HojeNestePosto, true, true},
        {"sempre", "gaveta", {}, Cartao, HojeNestePosto, true, true},
        {"sempre", "teste", {}, Cartao, HojeNestePosto, true, true},
        {"nunca", "talao", {}, Numerario, HojeNestePosto, true, false},
        {"nunca", "talao", true, Numerario, HojeNestePosto, true, true},
        {"nunca", "gaveta", {}, Numerario, HojeNestePosto, true, false},
        {"nunca", "teste", {}, Numerario, HojeNestePosto, true, false},
        {"gavetinha", "talao", {}, Numerario, HojeNestePosto, true, false},
        {"gavetinha", "gaveta", {}, Cartao, HojeNestePosto, true, true},
        {"gavetinha", "teste", {}, Cartao, HojeNestePosto, true, true},
        // A caller without "caixa.movimentos": only a document of today issued at this station opens.
        {"numerario", "talao", {}, Numerario, HojeNestePosto, false, true},
        {"numerario", "talao", {}, Numerario, Ontem, false, false},
        {"numerario", "talao", {}, Numerario, OutroPosto, false, false},
        {"numerario", "talao", true, Cartao, Ontem, false, false},
        {"sempre", "gaveta", {}, Cartao, OutroPosto, false, false},
        {"sempre", "gaveta", {}, Cartao, Ontem, false, false},
        {"sempre", "gaveta", {}, Cartao, Ontem, true, true},
        {"sempre", "gaveta", {}, Cartao, HojeNestePosto, false, true},
        {"nunca", "talao", true, Numerario, Ontem, true, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.regra + " " + c.metodo +
                     (c.pedido ? (*c.pedido ? " gaveta:true" : " gaveta:false") : "") +
                     (c.pagamento == Numerario ? " NU" : " MB") + " origem " + std::to_string(int(c.origem)) +
                     (c.caixa_movimentos ? " com caixa.movimentos" : " sem caixa.movimentos"));
        escpos(c.regra);
        sessao(c.caixa_movimentos);
        const int64_t id = documento(c.pagamento, c.origem);
        if (c.metodo == "talao") {
            json params = {{"id", id}};
            if (c.pedido) params["gaveta"] = *c.pedido;
            EXPECT_EQ(teste::chamar(e(), "impressao.talao", params),
                      (json{{"vias", 1}, {"gaveta", c.pulso}}));
            const std::string job = impresso();
            EXPECT_EQ(termina_com(job, kInicio + kPulso), c.pulso);
            EXPECT_NE(job.find("M\xc6o de obra"), std::string::npos);
        } else if (c.metodo == "gaveta") {
            EXPECT_EQ(teste::chamar(e(), "impressao.gaveta", {{"documento_id", id}}),
                      (json{{"gaveta", c.pulso}}));
            EXPECT_EQ(impresso(), c.pulso ? kInicio + kPulso : "");
        } else {
            EXPECT_EQ(teste::chamar(e(), "impressao.teste"), (json{{"ok", true}}));
            const std::string job = impresso();
            EXPECT_EQ(termina_com(job, "\x1d\x56\x01"s + kPulso), c.pulso);
            EXPECT_TRUE(c.pulso || termina_com(job, "\x1d\x56\x01"));
        }
    }
}

TEST_F(ImprimirTeste, GavetaAMaoEComDocumentoQuandoAImpressaoEstaDesligada) {
    sessao(false);
    EXPECT_EQ(teste::erro_de(e(), "impressao.gaveta"), "Sem permissão para esta operação.");
    sessao(true);
    EXPECT_EQ(teste::chamar(e(), "impressao.gaveta", json::object()), (json{{"gaveta", true}}));
    EXPECT_EQ(impresso(), kInicio + kPulso);
    // The array form may leave out its trailing fields: [] is the drawer opened by hand.
    EXPECT_EQ(teste::chamar(e(), "impressao.gaveta", json::array()), (json{{"gaveta", true}}));
    EXPECT_EQ(impresso(), kInicio + kPulso);

    // With a document the rule "sempre" still reads it: a document that cannot be read opens nothing.
    escpos("sempre");
    EXPECT_EQ(teste::erro_de(e(), "impressao.gaveta", {{"documento_id", 999}}),
              teste::erro_de(e(), "documentos.obter", {{"id", 999}}));
    EXPECT_EQ(impresso(), "");

    const int64_t id = documento(Pagamento::Numerario, Origem::HojeNestePosto);
    escpos("sempre", /*ativo=*/false);
    EXPECT_EQ(teste::chamar(e(), "impressao.gaveta", {{"documento_id", id}}), (json{{"gaveta", false}}));
    EXPECT_EQ(teste::erro_de(e(), "impressao.gaveta"),
              "A impressão directa (ESC/POS) não está activada neste posto. Active-a em Configurações → "
              "Impressora térmica.");
    escpos("sempre", true, " ");
    EXPECT_EQ(teste::chamar(e(), "impressao.gaveta", {{"documento_id", id}}), (json{{"gaveta", false}}));
    EXPECT_EQ(teste::erro_de(e(), "impressao.gaveta"),
              "Indique o destino da impressora térmica nas opções do posto.");
    EXPECT_FALSE(fs::exists(spool));

    teste::sair(e());
    escpos("sempre");
    EXPECT_EQ(teste::erro_de(e(), "impressao.gaveta", {{"documento_id", id}}),
              "Sessão inválida. Inicie sessão novamente.");
    EXPECT_FALSE(fs::exists(spool));
}

// The copies go out in one job, each the document's receipt with its label.
TEST_F(ImprimirTeste, ViasNumSoTrabalho) {
    sessao(true);
    const int64_t id = documento(Pagamento::Cartao, Origem::HojeNestePosto);
    const json doc = teste::chamar(e(), "documentos.obter", {{"id", id}});
    ConfigEscpos config;
    config.colunas = 32;
    const auto copias = [&](std::initializer_list<const char*> rotulos) {
        std::string r;
        for (const char* rotulo : rotulos)
            r += talao_escpos(config, doc, rotulo).bytes;
        return r;
    };
    struct Caso {
        json params;
        int vias;
        std::string job;
    };
    const Caso casos[] = {
        {{{"id", id}}, 1, copias({"Original"})},
        {{{"id", id}, {"vias", 0}}, 1, copias({"Original"})},
        {{{"id", id}, {"vias", 9}}, 4, copias({"Original", "Duplicado", "Triplicado", "Quadruplicado"})},
        {{{"id", id}, {"vias", 2}, {"segunda_via", true}},
         2,
         copias({"2.ª via (Original)", "2.ª via (Duplicado)"})},
        {json::array({id, 3, false, nullptr}), 3, copias({"Original", "Duplicado", "Triplicado"})},
        // Trailing fields left out of the array take their defaults.
        {json::array({id, 0}), 1, copias({"Original"})},
        {json::array({id}), 1, copias({"Original"})},
        {json::array({id, 2, true}), 2, copias({"2.ª via (Original)", "2.ª via (Duplicado)"})},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.params.dump());
        EXPECT_EQ(teste::chamar(e(), "impressao.talao", c.params),
                  (json{{"vias", c.vias}, {"gaveta", false}}));
        EXPECT_EQ(impresso(), c.job);
    }
    EXPECT_EQ(rotulo_via(2, true), "2.ª via (Duplicado)");
}

TEST_F(ImprimirTeste, TalaoRecusado) {
    sessao(true);
    const int64_t id = documento(Pagamento::Numerario, Origem::HojeNestePosto);
    EXPECT_NE(teste::erro_de(e(), "impressao.talao", {{"id", id}, {"vias", -1}}).find("integer `-1`"),
              std::string::npos);
    EXPECT_NE(teste::erro_de(e(), "impressao.talao", {{"id", id}, {"gaveta", "sim"}}).find("string \"sim\""),
              std::string::npos);
    EXPECT_NE(teste::erro_de(e(), "impressao.talao", "x").find("struct TalaoIn"), std::string::npos);
    EXPECT_NE(teste::erro_de(e(), "impressao.gaveta", 7).find("struct GavetaIn"), std::string::npos);
    EXPECT_NE(teste::erro_de(e(), "impressao.talao", {{"vias", 1}}).find("missing field `id`"),
              std::string::npos);
    EXPECT_EQ(teste::erro_de(e(), "impressao.talao", json::array()),
              "Parâmetros inválidos: invalid length 0, expected struct TalaoIn with 4 elements");
    EXPECT_EQ(teste::erro_de(e(), "impressao.talao", {{"id", 999}}),
              teste::erro_de(e(), "documentos.obter", {{"id", 999}}));
    escpos("numerario", false);
    EXPECT_EQ(teste::erro_de(e(), "impressao.talao", {{"id", id}}),
              "A impressão directa (ESC/POS) não está activada neste posto. Active-a em Configurações → "
              "Impressora térmica.");
    // The delivery's own failure is the call's.
    escpos("numerario", true, (pasta / "nao-existe" / "spool").string());
    EXPECT_EQ(teste::erro_de(e(), "impressao.talao", {{"id", id}}),
              "Não foi possível abrir " + (pasta / "nao-existe" / "spool").string() +
                  ": o ficheiro ou a pasta não existe");
    escpos("numerario");
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "impressao.talao", {{"id", id}}),
              "Sessão inválida. Inicie sessão novamente.");
    EXPECT_FALSE(fs::exists(spool));
}

TEST_F(ImprimirTeste, TalaoDeTeste) {
    teste::entrar(e(), teste::sessao_teste({"caixa.movimentos"}));
    EXPECT_EQ(teste::erro_de(e(), "impressao.teste"), "Sem permissão para esta operação.");
    sessao(false);
    escpos("nunca");
    EXPECT_EQ(teste::chamar(e(), "impressao.teste"), (json{{"ok", true}}));
    const std::string job = impresso();
    EXPECT_EQ(job.substr(0, kInicio.size() + 6), kInicio + "\x1b\x61\x01\x1b\x45\x01");
    for (const std::string& parte : {
             "Loja Teste\n\x1b\x45\x00TESTE DE IMPRESS\xc7O\n\x1b\x61\x00"s,
             "Posto: Posto#1 (#1)\n"s,
             "Liga\x87\xc6o: ficheiro ?"s,
             "Colunas: 32\n"s,
             "Acentua\x87\xc6o: a\x87\xc6o, portugu\x88s,\nJos\x82, N\xa7 1 - \x87\x80\xc6\xe4\xa0\x82\n"s,
             "Exemplo de valor       12.345,67\n"s,
             "Quantidade                   2,5\n"s,
             "\x1b\x45\x01\x1d\x21\x11TOTAL  12.345,67\n\x1d\x21\x00\x1b\x45\x00"s,
             "\x1b\x61\x01Se este tal\xc6o saiu direito, a\nimpressora est\xa0 pronta.\n"s,
         })
        EXPECT_NE(job.find(parte), std::string::npos) << parte;
    EXPECT_TRUE(std::regex_search(job, std::regex("\nData: [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}\n")));
    EXPECT_TRUE(termina_com(job, "\x1b\x61\x00\x1b\x64\x04\x1d\x56\x01"s));

    escpos("nunca", false);
    EXPECT_EQ(teste::erro_de(e(), "impressao.teste"),
              "A impressão directa (ESC/POS) não está activada neste posto. Active-a em Configurações → "
              "Impressora térmica.");
}

}  // namespace
}  // namespace vormali
