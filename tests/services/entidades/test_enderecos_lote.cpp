// Delivery addresses and bulk activation/deactivation of customers and suppliers: who may change an owner's
// addresses, the country code, hiding and showing; the bulk change's checks, its NIF rule on reactivation,
// its one audit row per changed record, and that a failure part-way changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"

using namespace vormali;
using teste::Instalacao;

namespace {

constexpr const char* kConsumidor = "O cliente \"Consumidor Final\" não pode ser eliminado nem desactivado.";
constexpr const char* kNaoEncontrado = "Registo não encontrado.";
constexpr const char* kSemPermissao = "Sem permissão para esta operação.";

// GoogleTest builds the fixture again for each test, so a test never meets the records, audit rows
// or session of another. The helpers go through the method names, as a client would; pool() goes
// past them, to read stored rows or to set up states the methods refuse.
class EntidadesEnderecosLote : public ::testing::Test {
  protected:
    // The administrator is the starting session; tests that need a narrower one create their
    // records first and then replace it.
    void SetUp() override { teste::entrar(e(), teste::sessao_administrador()); }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    // The default NIF is the placeholder, which many records may share, so repeated calls do not
    // clash over it.
    int64_t ficha(const std::string& nome, const std::string& tipo = "C",
                  const std::string& nif = "999999999") {
        return teste::chamar(e(), "entidades.guardar", {{"nome", nome}, {"tipo", tipo}, {"nif", nif}})["id"];
    }
    json endereco(json p) { return teste::chamar(e(), "entidades.enderecoGuardar", p); }
    json lote(json ids, const std::string& accao) {
        return teste::chamar(e(), "entidades.lote", {{"ids", ids}, {"accao", accao}});
    }
    std::string erro_lote(json ids, const std::string& accao) {
        return teste::erro_de(e(), "entidades.lote", {{"ids", ids}, {"accao", accao}});
    }
    int64_t ativo(int64_t id) {
        return *pool().valor<int64_t>("SELECT ativo FROM entidades WHERE id = ?", id);
    }
    // Creations are left out because ficha writes them; what remains is whatever audit rows the
    // bulk change wrote, under any other action name.
    int64_t linhas_lote() {
        return *pool().valor<int64_t>(
            "SELECT COUNT(*) FROM auditoria WHERE entidade = 'entidades' AND acao NOT IN ('CRIAR')");
    }

    Instalacao inst;
};

}  // namespace

TEST_F(EntidadesEnderecosLote, EnderecosGuardarEsconderMostrar) {
    int64_t ana = ficha("Ana");
    // The blanks, the lower-case country and the false ativo are there to be corrected: the list
    // below shows Casa, Rua 1 and PT.
    int64_t casa = endereco({{"entidade_id", ana},
                             {"descricao", " Casa "},
                             {"endereco", " Rua 1 "},
                             {"pais", "pt"},
                             {"ativo", false}})["id"];
    endereco({{"entidade_id", ana}, {"descricao", "Armazém"}, {"endereco", "Rua 2"}, {"pais", "Angola"}});
    endereco({{"entidade_id", 1}, {"descricao", "Balcão"}, {"endereco", "Loja"}});  // record 1 is accepted

    auto lista = teste::chamar(e(), "entidades.enderecos", {{"id", ana}});
    ASSERT_EQ(lista.size(), 2u);  // a new address is active whatever `ativo` said
    EXPECT_EQ(lista[0]["descricao"], "Armazém");
    EXPECT_EQ(lista[0]["pais"], "AO");
    EXPECT_EQ(lista[1]["descricao"], "Casa");
    EXPECT_EQ(lista[1]["endereco"], "Rua 1");
    EXPECT_EQ(lista[1]["pais"], "PT");

    // With an id the same method updates, and here ativo false does count: the address is hidden,
    // not deleted.
    EXPECT_EQ(endereco({{"id", casa},
                        {"entidade_id", ana},
                        {"descricao", "Casa"},
                        {"endereco", "Rua 1"},
                        {"ativo", false}}),
              (json{{"id", casa}}));
    EXPECT_EQ(teste::chamar(e(), "entidades.enderecos", {{"id", ana}}).size(), 1u);
    // Leaving ativo out of an update shows the address again, so a caller that edits a hidden one
    // must send false to keep it hidden.
    endereco({{"id", casa}, {"entidade_id", ana}, {"descricao", "Casa"}, {"endereco", "Rua 1"}});
    EXPECT_EQ(teste::chamar(e(), "entidades.enderecos", {{"id", ana}}).size(), 2u);
    EXPECT_EQ(teste::chamar(e(), "entidades.enderecos", {{"id", 999}}), json::array());

    EXPECT_EQ(teste::erro_de(e(), "entidades.enderecoGuardar",
                             {{"entidade_id", ana}, {"descricao", "  "}, {"endereco", "Rua"}}),
              "Indique a descrição e o endereço.");
    // Three creations, one of them for record 1, plus the hiding and the showing make five; the
    // refused save leaves no row.
    EXPECT_EQ(
        pool().linhas("SELECT acao FROM auditoria WHERE entidade = 'entidade_enderecos' ORDER BY id").size(),
        5u);
}

TEST_F(EntidadesEnderecosLote, EnderecoDeOutroDonoOuDonoInexistente) {
    int64_t ana = ficha("Ana");
    int64_t beto = ficha("Beto");
    int64_t casa = endereco({{"entidade_id", ana}, {"descricao", "Casa"}, {"endereco", "Rua 1"}})["id"];
    // The address exists, but under Ana. Its id together with another owner is answered as not
    // found, in the same words as an owner that does not exist.
    EXPECT_EQ(
        teste::erro_de(e(), "entidades.enderecoGuardar",
                       {{"id", casa}, {"entidade_id", beto}, {"descricao", "Roubada"}, {"endereco", "X"}}),
        kNaoEncontrado);
    EXPECT_EQ(*pool().valor<std::string>("SELECT descricao FROM entidade_enderecos WHERE id = ?", casa),
              "Casa");
    EXPECT_EQ(teste::erro_de(e(), "entidades.enderecoGuardar",
                             {{"entidade_id", 999}, {"descricao", "Casa"}, {"endereco", "X"}}),
              kNaoEncontrado);
}

TEST_F(EntidadesEnderecosLote, EnderecoPedeAPermissaoDoDono) {
    int64_t cliente = ficha("Cliente");
    int64_t fornecedor = ficha("Fornecedor", "F");
    // Saved while the administrator is signed in, since the session below may not create a
    // supplier's address.
    int64_t morada =
        endereco({{"entidade_id", fornecedor}, {"descricao", "Sede"}, {"endereco", "Rua"}})["id"];
    teste::entrar(e(), teste::sessao_teste({"clientes"}));
    EXPECT_EQ(endereco({{"entidade_id", cliente}, {"descricao", "Casa"}, {"endereco", "Rua"}}).size(), 1u);
    EXPECT_EQ(teste::erro_de(e(), "entidades.enderecoGuardar",
                             {{"entidade_id", fornecedor}, {"descricao", "Outra"}, {"endereco", "Rua"}}),
              kSemPermissao);
    EXPECT_EQ(teste::erro_de(
                  e(), "entidades.enderecoGuardar",
                  {{"id", morada}, {"entidade_id", fornecedor}, {"descricao", "Sede"}, {"endereco", "X"}}),
              kSemPermissao);
    // Reading stays open to any session.
    EXPECT_EQ(teste::chamar(e(), "entidades.enderecos", {{"id", fornecedor}}).size(), 1u);
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "entidades.enderecos", {{"id", fornecedor}}),
              "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(EntidadesEnderecosLote, LoteVerificaAccaoEIdsAntesDaSessao) {
    teste::sair(e());
    // With nobody signed in, a refusal other than the session's shows a check that comes before
    // it: the action, matched with its exact case, the empty list, and record 1. The id 999 passes
    // these and meets the session check, so the answer does not tell that there is no such record.
    EXPECT_EQ(erro_lote({2}, "Activar"), "Acção desconhecida.");
    EXPECT_EQ(erro_lote(json::array(), "activar"), "Escolha pelo menos uma ficha.");
    EXPECT_EQ(erro_lote({1}, "desactivar"), kConsumidor);
    EXPECT_EQ(erro_lote({999}, "desactivar"), "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(EntidadesEnderecosLote, LoteContaERegistaSoAsQueMudam) {
    int64_t a = ficha("A");
    int64_t b = ficha("B");
    EXPECT_EQ(lote({a, b, a}, "desactivar"), (json{{"alterados", 2}}));
    EXPECT_EQ(ativo(a), 0);
    EXPECT_EQ(ativo(b), 0);
    EXPECT_EQ(linhas_lote(), 2);
    // Both are inactive by now, so nothing is counted and the audit keeps its two rows.
    EXPECT_EQ(lote({a, b}, "desactivar"), (json{{"alterados", 0}}));
    EXPECT_EQ(linhas_lote(), 2);

    auto l = pool().linhas(
        "SELECT acao, registo_id, antes, depois, origem, selo IS NOT NULL AS selada FROM auditoria "
        "WHERE entidade = 'entidades' AND acao = 'ALTERAR' ORDER BY id");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0]["registo_id"], std::to_string(a));
    // antes and depois are stored as JSON text with just the changed column; parsing them keeps
    // spacing out of the comparison.
    EXPECT_EQ(json::parse(l[0]["antes"].get<std::string>()), (json{{"ativo", 1}}));
    EXPECT_EQ(json::parse(l[0]["depois"].get<std::string>()), (json{{"ativo", 0}}));
    EXPECT_EQ(l[0]["origem"], "local");
    EXPECT_EQ(l[1]["selada"], 1);
    EXPECT_EQ(teste::chamar(e(), "auditoria.verificar")["integra"], true);

    EXPECT_EQ(lote({a}, "activar"), (json{{"alterados", 1}}));
    EXPECT_EQ(ativo(a), 1);
}

TEST_F(EntidadesEnderecosLote, FalhaAMeioNaoMudaNada) {
    int64_t a = ficha("A");
    int64_t c = ficha("C");
    // In these lists a stands before the refused id, so if work done before the refusal were kept,
    // a would be inactive below.
    EXPECT_EQ(erro_lote({a, 1, c}, "desactivar"), kConsumidor);
    EXPECT_EQ(erro_lote({a, 999}, "desactivar"), kNaoEncontrado);
    // The supplier is created before the session changes, as one limited to clientes may not save
    // it.
    int64_t f = ficha("F", "F");
    teste::entrar(e(), teste::sessao_teste({"clientes"}));
    EXPECT_EQ(erro_lote({a, f}, "desactivar"), kSemPermissao);
    EXPECT_EQ(ativo(a), 1);
    EXPECT_EQ(ativo(c), 1);
    EXPECT_EQ(linhas_lote(), 0);
}

TEST_F(EntidadesEnderecosLote, ReactivacaoRespeitaONif) {
    int64_t a = ficha("Ana", "C", "5000123456");
    int64_t sem1 = ficha("Sem 1");
    int64_t sem2 = ficha("Sem 2");
    EXPECT_EQ(lote({a, sem1, sem2}, "desactivar"), (json{{"alterados", 3}}));
    int64_t b = ficha("Beatriz", "C", "5000123456");  // the NIF is free while Ana is inactive
    // sem1 could be reactivated and comes first in the list; that it is still inactive afterwards
    // shows that the refusal covers the whole call.
    EXPECT_EQ(erro_lote({sem1, a}, "activar"), "Não se reactiva: o NIF já está na ficha activa \"Beatriz\".");
    EXPECT_EQ(ativo(sem1), 0);
    // Already active but sharing its NIF with another active record: refused all the same.
    pool().executar("UPDATE entidades SET ativo = 1 WHERE id = ?", a);
    EXPECT_EQ(erro_lote({b}, "activar"), "Não se reactiva: o NIF já está na ficha activa \"Ana\".");
    // Two inactive records of one NIF in one change: the second clashes with the first, and nothing stays.
    lote({a, b}, "desactivar");
    // The message names Ana, who was inactive before the call, so the check for b sees what the
    // same call has just done to a.
    EXPECT_EQ(erro_lote({a, b}, "activar"), "Não se reactiva: o NIF já está na ficha activa \"Ana\".");
    EXPECT_EQ(ativo(a), 0);
    // The placeholder NIF reactivates freely.
    EXPECT_EQ(lote({sem1, sem2}, "activar"), (json{{"alterados", 2}}));
}
