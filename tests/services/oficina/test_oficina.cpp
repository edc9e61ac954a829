// The workshop through the method layer: vehicles with their plate rule, orders with their yearly number,
// readings and lines, the states and the tie to an invoice, also when a state change races the tie.
#include <gtest/gtest.h>

#include <thread>

#include "core/relogio.hpp"
#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

class OficinaTeste : public teste::EmissaoTeste {
  protected:
    void TearDown() override { definir_relogio({}); }
    int64_t viatura(json params) { return chamar(e(), "oficina.viaturaGuardar", params)["id"]; }
    int64_t ordem(json params) { return chamar(e(), "oficina.ordemGuardar", params)["id"]; }
    json linha_ordem(int64_t id) { return *pool().linha("SELECT * FROM of_ordens WHERE id = ?", id); }
};

TEST_F(OficinaTeste, ViaturasMatriculaUnicaEntreAsActivas) {
    const int64_t dono = cliente("Dono");
    const int64_t a = viatura({{"marca", " Toyota "},
                               {"matricula", " ld-12-34-ab "},
                               {"chassi", " jt123 "},
                               {"km", -5},
                               {"entidade_id", dono},
                               {"modelo", " "}});
    EXPECT_EQ(
        pool().linha("SELECT matricula, marca, chassi, km, modelo, ativo FROM of_viaturas WHERE id = ?", a),
        (json{{"matricula", "LD-12-34-AB"},
              {"marca", "Toyota"},
              {"chassi", "JT123"},
              {"km", 0},
              {"modelo", nullptr},
              {"ativo", 1}}));
    const std::string tomada = "Já existe uma viatura com a matrícula LD-12-34-AB.";
    EXPECT_EQ(erro_de(e(), "oficina.viaturaGuardar", {{"marca", "Nissan"}, {"matricula", "LD-12-34-AB"}}),
              tomada);
    // Also when the vehicle being saved is itself inactive.
    EXPECT_EQ(erro_de(e(), "oficina.viaturaGuardar",
                      {{"marca", "Nissan"}, {"matricula", "ld-12-34-ab"}, {"ativo", false}}),
              tomada);
    EXPECT_EQ(erro_de(e(), "oficina.viaturaGuardar", {{"marca", "  "}}), "Indique a marca da viatura.");
    // Its own plate again; a blank plate skips the check and is stored null.
    EXPECT_EQ(viatura({{"id", a}, {"marca", "Toyota"}, {"matricula", "LD-12-34-AB"}}), a);
    EXPECT_EQ(pool().linha("SELECT entidade_id, chassi FROM of_viaturas WHERE id = ?", a),
              (json{{"entidade_id", nullptr}, {"chassi", nullptr}}));
    const int64_t sem = viatura({{"marca", "Kia"}, {"matricula", "   "}});
    EXPECT_EQ(pool().valor<std::string>("SELECT matricula FROM of_viaturas WHERE id = ?", sem), std::nullopt);

    // The plate of an inactive vehicle may be taken; inactive vehicles are not listed.
    viatura({{"id", a}, {"marca", "Toyota"}, {"matricula", "LD-12-34-AB"}, {"ativo", false}});
    const int64_t b = viatura({{"marca", "Nissan"}, {"matricula", "LD-12-34-AB"}, {"modelo", "Patrol"}});
    const json lista = chamar(e(), "oficina.viaturas", json::object());
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0]["id"], sem);  // null plates first
    EXPECT_EQ(lista[1]["id"], b);
    EXPECT_EQ(lista[1]["ordens"], 0);
    EXPECT_EQ(chamar(e(), "oficina.viaturas", {{"q", "patrol"}}).size(), 1u);

    // An update of an id no vehicle has is not a success; an owner that does not exist is refused.
    EXPECT_EQ(erro_de(e(), "oficina.viaturaGuardar", {{"id", 999}, {"marca", "Kia"}}),
              "Registo não encontrado.");
    EXPECT_EQ(erro_de(e(), "oficina.viaturaGuardar", {{"marca", "Kia"}, {"entidade_id", 999}}),
              "Registo não encontrado.");

    ordem({{"viatura_id", b}, {"tecnico", "Zé"}});
    ordem({{"viatura_id", b}, {"tecnico", "Ana"}});
    EXPECT_EQ(chamar(e(), "oficina.sugestoes"), (json{{"marcas", {"Kia", "Nissan", "Toyota"}},
                                                      {"modelos", {"Patrol"}},
                                                      {"cores", json::array()},
                                                      {"tecnicos", {"Ana", "Zé"}}}));
}

TEST_F(OficinaTeste, OrdensNumeroDoAnoLeiturasELinhas) {
    const std::string ano = hoje_iso().substr(0, 4);
    const int64_t v = viatura({{"marca", "Toyota"}, {"km", 1000}});
    for (const char* n : {"/1", "/2", "/7"})
        pool().executar(
            "INSERT INTO of_ordens (numero, data_entrada, viatura_id, utilizador_id) VALUES (?, "
            "'2026-01-01T00:00:00', "
            "?, 1)",
            "OS " + ano + n, v);
    pool().executar(
        "INSERT INTO of_ordens (numero, data_entrada, viatura_id, utilizador_id) VALUES ('OS 1999/50', "
        "'1999-01-01T00:00:00', ?, 1)",
        v);
    const int64_t o = ordem({{"viatura_id", v},
                             {"avaria", " Travões "},
                             {"linhas",
                              {{{"descricao", "Pastilhas"}, {"quantidade", -2}},
                               {{"descricao", "  "}},
                               {{"descricao", "Mão de obra"}, {"mecanico", " "}}}}});
    const json r = linha_ordem(o);
    EXPECT_EQ(r["numero"], "OS " + ano + "/8");
    EXPECT_EQ(r["km_entrada"], 1000);  // the vehicle's reading
    EXPECT_EQ(r["avaria"], "Travões");
    EXPECT_EQ(r["estado"], "ABERTA");
    EXPECT_EQ(pool().linhas("SELECT descricao, quantidade, mecanico FROM of_ordem_linhas ORDER BY id"),
              (json{{{"descricao", "Pastilhas"}, {"quantidade", 0.0}, {"mecanico", nullptr}},
                    {{"descricao", "Mão de obra"}, {"quantidade", 1.0}, {"mecanico", nullptr}}}));

    EXPECT_EQ(erro_de(e(), "oficina.ordemGuardar", {{"viatura_id", v}, {"km_entrada", 10}, {"km_saida", 5}}),
              "A quilometragem de saída não pode ser inferior à de entrada.");
    EXPECT_EQ(erro_de(e(), "oficina.ordemGuardar", {{"viatura_id", 999}}), "Viatura não encontrada.");
    EXPECT_EQ(erro_de(e(), "oficina.ordemGuardar", {{"id", 999}, {"viatura_id", v}}),
              "Registo não encontrado.");
    // A customer or an article that does not exist is refused before anything is written.
    const int64_t ordens_antes = contar("SELECT COUNT(*) FROM of_ordens");
    EXPECT_EQ(erro_de(e(), "oficina.ordemGuardar", {{"viatura_id", v}, {"entidade_id", 999}}),
              "Registo não encontrado.");
    EXPECT_EQ(erro_de(e(), "oficina.ordemGuardar",
                      {{"viatura_id", v}, {"linhas", {{{"descricao", "Peça"}, {"artigo_id", 999}}}}}),
              "Registo não encontrado.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM of_ordens"), ordens_antes);
    // Readings raise the vehicle's, never lower it; an update without km_entrada sets it null.
    ordem({{"id", o}, {"viatura_id", v}, {"km_entrada", 1200}, {"km_saida", 1250}});
    EXPECT_EQ(contar("SELECT km FROM of_viaturas WHERE id = " + std::to_string(v)), 1250);
    ordem({{"id", o}, {"viatura_id", v}, {"km_saida", 900}});
    EXPECT_EQ(contar("SELECT km FROM of_viaturas WHERE id = " + std::to_string(v)), 1250);
    EXPECT_EQ(linha_ordem(o)["km_entrada"], nullptr);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM of_ordem_linhas"), 0);

    const json detalhe = chamar(e(), "oficina.ordem", {{"id", o}});
    EXPECT_EQ(detalhe["marca"], "Toyota");
    EXPECT_EQ(detalhe["utilizador"], "Ana");
    EXPECT_EQ(detalhe["linhas"], json::array());
    EXPECT_EQ(chamar(e(), "oficina.ordens", {{"q", "OS " + ano + "/8"}}).size(), 1u);
    EXPECT_EQ(chamar(e(), "oficina.ordens", {{"estado", ""}}).size(), 5u);

    // The first order of a new year is number 1.
    const Instante ano_novo = std::chrono::sys_days{std::chrono::year{std::stoi(ano) + 1} / 1 / 2};
    definir_relogio([ano_novo] { return ano_novo; });
    EXPECT_EQ(linha_ordem(ordem({{"viatura_id", v}}))["numero"],
              "OS " + std::to_string(std::stoi(ano) + 1) + "/1");
}

TEST_F(OficinaTeste, EstadosEFacturacao) {
    const int64_t v = viatura({{"marca", "Toyota"}});
    const int64_t o = ordem({{"viatura_id", v}, {"estado", "CONCLUIDA"}});
    EXPECT_EQ(linha_ordem(o)["data_conclusao"], nullptr);
    for (const char* mau : {"concluida", " CONCLUIDA", "", "FACTURADA"}) {
        EXPECT_EQ(erro_de(e(), "oficina.ordemEstado", {{"id", o}, {"estado", mau}}), "Estado inválido.")
            << mau;
        EXPECT_EQ(erro_de(e(), "oficina.ordemGuardar", {{"viatura_id", v}, {"estado", mau}}),
                  "Estado inválido.");
    }
    EXPECT_EQ(chamar(e(), "oficina.ordemEstado", {{"id", o}, {"estado", "CONCLUIDA"}}),
              (json{{"id", o}, {"estado", "CONCLUIDA"}}));
    const json primeira = linha_ordem(o)["data_conclusao"];
    EXPECT_TRUE(primeira.is_string());
    const Instante depois = agora() + std::chrono::hours(30);
    definir_relogio([depois] { return depois; });
    chamar(e(), "oficina.ordemEstado", {{"id", o}, {"estado", "ABERTA"}});
    chamar(e(), "oficina.ordemEstado", {{"id", o}, {"estado", "CONCLUIDA"}});
    EXPECT_EQ(linha_ordem(o)["data_conclusao"], primeira);
    definir_relogio({});
    EXPECT_EQ(erro_de(e(), "oficina.ordemEstado", {{"id", 999}, {"estado", "ABERTA"}}),
              "Registo não encontrado.");

    const int64_t artigo = produto("Peça", 1000);
    const int64_t proforma = teste::criar_documento(pool(), "PP", "PP T/1");
    const int64_t anulada = teste::criar_documento(pool(), "FT", "FT T/1", 1, "A");
    const int64_t ft = teste::criar_documento(pool(), "FT", "FT T/2");
    (void)artigo;
    const std::string invalida =
        "A ordem de serviço só pode ser associada a uma factura ou factura-recibo válida.";
    EXPECT_EQ(erro_de(e(), "oficina.associar", {{"ordem_id", o}, {"documento_id", proforma}}), invalida);
    EXPECT_EQ(erro_de(e(), "oficina.associar", {{"ordem_id", o}, {"documento_id", anulada}}), invalida);
    EXPECT_EQ(erro_de(e(), "oficina.associar", {{"ordem_id", o}, {"documento_id", 999}}),
              "Documento não encontrado.");
    EXPECT_EQ(erro_de(e(), "oficina.associar", {{"ordem_id", 999}, {"documento_id", ft}}),
              "Registo não encontrado.");
    EXPECT_EQ(chamar(e(), "oficina.associar", {{"ordem_id", o}, {"documento_id", ft}}), nullptr);
    EXPECT_EQ(linha_ordem(o)["estado"], "FACTURADA");
    EXPECT_EQ(linha_ordem(o)["documento_id"], ft);
    EXPECT_EQ(erro_de(e(), "oficina.ordemGuardar", {{"id", o}, {"viatura_id", v}}),
              "A ordem de serviço já foi facturada e não pode ser alterada.");
    EXPECT_EQ(erro_de(e(), "oficina.ordemEstado", {{"id", o}, {"estado", "ABERTA"}}),
              "A ordem de serviço já foi facturada e não pode ser alterada.");
    EXPECT_EQ(erro_de(e(), "oficina.associar", {{"ordem_id", o}, {"documento_id", ft}}),
              "A ordem de serviço já está facturada.");
    // A second order may be tied to the same invoice.
    const int64_t outra = ordem({{"viatura_id", v}});
    EXPECT_EQ(chamar(e(), "oficina.associar", {{"ordem_id", outra}, {"documento_id", ft}}), nullptr);
}

// A change of state racing the tie to an invoice never undoes the tie.
TEST_F(OficinaTeste, EstadoEmParaleloComAssociacaoTerminaFacturada) {
    const int64_t v = viatura({{"marca", "Toyota"}});
    const int64_t ft = teste::criar_documento(pool(), "FT", "FT T/1");
    for (int i = 0; i < 40; ++i) {
        const int64_t o = ordem({{"viatura_id", v}});
        std::thread estado([&] {
            for (const char* s : {"EM_CURSO", "CONCLUIDA", "ABERTA"})
                try {
                    chamar(e(), "oficina.ordemEstado", {{"id", o}, {"estado", s}});
                } catch (const Erro&) {
                }
        });
        std::thread associar([&] {
            chamar(e(), "oficina.associar", {{"ordem_id", o}, {"documento_id", ft}});
        });
        estado.join();
        associar.join();
        const json r = linha_ordem(o);
        EXPECT_EQ(r["estado"], "FACTURADA") << i;
        EXPECT_EQ(r["documento_id"], ft) << i;
    }
}

}  // namespace
