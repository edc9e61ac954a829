// The header checks of the emission, in order, on the emission's transaction over fixture rows: each refusal
// with its exact text, the values the checks fill in, and the store rule of a user tied to a store.
#include <gtest/gtest.h>

#include <functional>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/documentos/verificacoes.hpp"
#include "services/stock/apoio_stock.hpp"

using namespace vormali;
using teste::inserir_documento;
using teste::texto_erro;

namespace {

// Rows shared by the header checks: one entity for each side (customer, supplier, both), an active
// and an inactive seller, and an article for the lines. The tests change an input that would pass
// and compare either the refusal or the filled header.
class Cabecalho : public ::testing::Test {
  protected:
    void SetUp() override {
        pool().executar(
            "INSERT OR IGNORE INTO empresa (id, nome, nif) VALUES (1, 'Empresa Teste', '5000000000')");
        pool().executar("INSERT OR IGNORE INTO armazens (id, nome) VALUES (2, 'Loja 2')");
        // The EUR rate serves the test of filled values, where it must be used when the input
        // brings none.
        pool().executar("UPDATE moedas SET cambio = 950 WHERE codigo = 'EUR'");
        pool().executar(
            "INSERT INTO funcionarios (id, nome, ativo) VALUES (10, 'Vendedor', 1), (11, 'Saiu', 0)");
        // Seller 10 is this customer's usual seller; the other entities have none.
        cliente = entidade("C", "Cliente", 10);
        fornecedor = entidade("F", "Fornecedor");
        ambos = entidade("A", "Ambos");
        artigo = teste::criar_artigo(pool(), {.referencia = "ARR", .descricao = "Arroz", .preco1 = 1000});
        // An administrator tied to no store, so that neither permissions nor the store rule refuse
        // a case meant for another check.
        teste::entrar(e(), teste::sessao_administrador());
    }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    // Price level 2 and discount 5 are the same for all entities, so a test can tell that the
    // header took them from the entity.
    int64_t entidade(const std::string& tipo, const std::string& nome, std::optional<int64_t> vendedor = {}) {
        pool().executar(
            "INSERT INTO entidades (tipo, nome, nivel_preco, desconto, vendedor_id) VALUES (?, ?, 2, 5, ?)",
            tipo, nome, vendedor);
        return *pool().valor<int64_t>("SELECT MAX(id) FROM entidades");
    }
    // The smallest input with a line. No entity is set, which on a sale means the final consumer,
    // so types that need a named entity must have one added.
    EmitirIn base(const std::string& tipo) {
        EmitirIn in;
        in.tipo = tipo;
        LinhaIn l;
        l.artigo_id = artigo;
        l.quantidade = 1;
        in.linhas = {l};
        return in;
    }
    // Each call opens its own transaction, so the cases can follow one another on the same rows.
    // The header is returned by value and outlives it. The last argument comes back as
    // `versao_chave`.
    CabecalhoEmissao verificar(const EmitirIn& in) {
        Transacao t(pool().obter());
        return verificar_cabecalho(t.conexao(), e(), in, 1, Posto{}, "1");
    }
    // Gives an empty text when the header passes, which is how the accepted cases are written.
    std::string erro(const EmitirIn& in) {
        return texto_erro([&] { verificar(in); });
    }

    teste::Instalacao inst;
    int64_t cliente = 0, fornecedor = 0, ambos = 0, artigo = 0;
};

}  // namespace

// The checks stop at the first refusal, so each case fills in what the earlier checks want and
// breaks only the one it names. Moving a check in the code can therefore change the message of a
// case that seems unrelated. The credit note without a reason, for example, also lacks its source
// document, yet it is the reason that is reported.
TEST_F(Cabecalho, MensagensPorOrdem) {
    const int64_t manual = inserir_documento(pool(), {.tipo = "FR", .numero_doc = "FR A/1"});
    pool().executar("UPDATE documentos SET doc_manual = 'M-7' WHERE id = ?", manual);
    // The number is already taken by this supplier: FT12, dated January 2026. The repeated-number
    // case and the ones after the loop depend on it.
    const int64_t vfr =
        inserir_documento(pool(), {.tipo = "VFR", .entidade_id = fornecedor, .numero_doc = "VFR A/1"});
    pool().executar(
        "UPDATE documentos SET doc_externo = 'FT12', doc_externo_data = '2026-01-15' WHERE id = ?", vfr);
    const int64_t anulado = inserir_documento(pool(), {.tipo = "FT", .entidade_id = cliente, .estado = "A"});
    const int64_t recibo = inserir_documento(pool(), {.tipo = "RC", .entidade_id = cliente});
    const int64_t nota = inserir_documento(pool(), {.tipo = "NC", .entidade_id = cliente});
    const int64_t proforma = inserir_documento(pool(), {.tipo = "PP", .entidade_id = cliente});
    // An invoice of the right type but of another entity, so that the entity alone is what refuses
    // its credit note.
    const int64_t de_outro = inserir_documento(pool(), {.tipo = "FT", .entidade_id = ambos});
    const int64_t factura = inserir_documento(pool(), {.tipo = "FT", .entidade_id = cliente});

    const std::string kFornecedor = "Seleccione o fornecedor.";
    const std::string kMesmaEntidade = "A nota de crédito deve referir uma factura da mesma entidade.";
    const std::string kVendasNovas = "Os cupões só se usam em vendas novas.";
    using Mudar = std::function<void(EmitirIn&)>;
    // `mudar` turns the input from `base(tipo)` into the faulty one. The lambdas capture by
    // reference where they need the ids created above.
    struct Caso {
        const char* nome;
        std::string tipo;
        Mudar mudar;
        std::string erro;
    } casos[] = {
        {"tipo desconhecido", "XX", [](EmitirIn&) {}, "Tipo de documento inválido: XX"},
        {"manual numa compra", "FC",
         [&](EmitirIn& in) {
             in.entidade_id = fornecedor;
             in.manual = ManualIn{"1", "2026-01-01"};
         },
         "Só facturas, notas de crédito e de débito e guias emitidas à mão podem ser recuperadas."},
        {"manual sem número", "FR",
         [](EmitirIn& in) {
             // Spaces alone count as missing, since the number is trimmed first.
             in.manual = ManualIn{"  ", "2026-01-01"};
         },
         "Indique o número do documento manual."},
        {"manual no futuro", "FR",
         [](EmitirIn& in) {
             in.manual = ManualIn{"5", "2999-01-01"};
         },
         "Data do documento manual inválida."},
        {"manual data impossível", "FR",
         [](EmitirIn& in) {
             // Right in form but not in the calendar: 30 February has to be refused as a date, not
             // just matched as a pattern.
             in.manual = ManualIn{"5", "2026-02-30"};
         },
         "Data do documento manual inválida."},
        {"manual repetido", "FR",
         [](EmitirIn& in) {
             // Trimmed to M-7 before the search, and the message quotes the trimmed number with
             // the document that already holds it.
             in.manual = ManualIn{" M-7 ", "2026-01-01"};
         },
         "O documento manual M-7 já foi recuperado em FR A/1."},
        {"vendedor inexistente", "FR", [](EmitirIn& in) { in.vendedor_id = 99; }, "Vendedor inválido."},
        {"vendedor inactivo", "FR", [](EmitirIn& in) { in.vendedor_id = 11; }, "Vendedor inválido."},
        {"câmbio a 0", "FR", [](EmitirIn& in) { in.moeda = " usd "; },
         "Indique o câmbio de USD (Kz por unidade)."},
        {"moeda sem linha", "FR", [](EmitirIn& in) { in.moeda = "XYZ"; },
         "Indique o câmbio de XYZ (Kz por unidade)."},
        {"compra sem fornecedor", "FC", [](EmitirIn&) {}, kFornecedor},
        {"compra ao consumidor final", "FC", [](EmitirIn& in) { in.entidade_id = 1; }, kFornecedor},
        {"entidade inexistente", "FR", [](EmitirIn& in) { in.entidade_id = 999; },
         "Entidade não encontrada."},
        {"fornecedor numa venda", "FR", [&](EmitirIn& in) { in.entidade_id = fornecedor; },
         "A entidade seleccionada não é um cliente."},
        {"cliente numa compra", "FC", [&](EmitirIn& in) { in.entidade_id = cliente; },
         "A entidade seleccionada não é um fornecedor."},
        {"factura ao consumidor final", "FT", [](EmitirIn&) {},
         "Factura a crédito exige um cliente identificado (não Consumidor Final)."},
        {"adiantamento ao consumidor final", "RA", [](EmitirIn& in) { in.linhas.clear(); },
         "Identifique o cliente do adiantamento (não Consumidor Final)."},
        {"transferência sem destino", "TS", [](EmitirIn&) {},
         "Seleccione um armazém de destino diferente do de origem."},
        {"transferência para o mesmo", "TS", [](EmitirIn& in) { in.armazem_destino_id = 1; },
         "Seleccione um armazém de destino diferente do de origem."},
        {"nota de crédito sem motivo", "NC",
         [&](EmitirIn& in) {
             in.entidade_id = cliente;
             // A reason made of spaces is no reason; the debit note below leaves it out and gets
             // the same text.
             in.motivo = "  ";
         },
         "Indique o motivo de emissão do documento."},
        {"nota de débito sem motivo", "ND", [&](EmitirIn& in) { in.entidade_id = cliente; },
         "Indique o motivo de emissão do documento."},
        {"sem número do fornecedor", "VFR", [&](EmitirIn& in) { in.entidade_id = fornecedor; },
         "Indique o número do documento do fornecedor."},
        {"assinatura de 3", "FC",
         [&](EmitirIn& in) {
             in.entidade_id = fornecedor;
             in.doc_externo = "F-1";
             // Three characters are neither the four of a signature nor the single "0" that stands
             // for none.
             in.doc_externo_hash = "abc";
         },
         "A assinatura do documento do fornecedor tem 4 caracteres (ou 0 quando não se aplica)."},
        {"data do fornecedor futura", "FC",
         [&](EmitirIn& in) {
             in.entidade_id = fornecedor;
             in.doc_externo = "F-1";
             in.doc_externo_data = "2999-01-01";
         },
         "Data do documento do fornecedor inválida."},
        {"número do fornecedor repetido", "VFR",
         [&](EmitirIn& in) {
             in.entidade_id = fornecedor;
             // " ft 12 " matches the stored FT12 because case and spaces, inner ones too, are
             // ignored in the comparison. The message shows what was typed, only trimmed.
             in.doc_externo = " ft 12 ";
             // Another day of the same year as the stored document; the year is part of what makes
             // a number repeated.
             in.doc_externo_data = "2026-02-01";
         },
         "O documento «ft 12» deste fornecedor já foi registado em VFR A/1. Confirme o número; se for outro "
         "documento, escreva-o como aparece no original (com a série)."},
        {"vencimento anterior", "FR", [](EmitirIn& in) { in.data_vencimento = ontem_iso(); },
         "A data de vencimento não pode ser anterior à data do documento."},
        {"dedução desconhecida", "FR", [](EmitirIn& in) { in.deducao_tipo = "xx"; },
         "Tipo de dedução do IVA inválido."},
        {"origem inexistente", "FR", [](EmitirIn& in) { in.doc_origem_id = 9999; },
         "Documento de origem não encontrado."},
        {"origem anulada", "FR", [&](EmitirIn& in) { in.doc_origem_id = anulado; },
         "O documento de origem está anulado."},
        {"nota de crédito sem origem", "NC",
         [&](EmitirIn& in) {
             // Entity and reason are given, so the missing source document is the first thing left
             // to refuse.
             in.entidade_id = cliente;
             in.motivo = "Devolução";
         },
         "A nota de crédito exige o documento de origem."},
        {"crédito de um recibo", "NC",
         [&](EmitirIn& in) {
             in.entidade_id = cliente;
             in.motivo = "Devolução";
             // The receipt, the credit note and the pro-forma of the next cases belong to the same
             // customer, so it is their type that refuses them even though the message also speaks
             // of the entity.
             in.doc_origem_id = recibo;
         },
         kMesmaEntidade},
        {"crédito de uma nota de crédito", "NC",
         [&](EmitirIn& in) {
             in.entidade_id = cliente;
             in.motivo = "Devolução";
             in.doc_origem_id = nota;
         },
         kMesmaEntidade},
        {"crédito de uma pró-forma", "NC",
         [&](EmitirIn& in) {
             in.entidade_id = cliente;
             in.motivo = "Devolução";
             in.doc_origem_id = proforma;
         },
         kMesmaEntidade},
        {"crédito de outro cliente", "NC",
         [&](EmitirIn& in) {
             in.entidade_id = cliente;
             in.motivo = "Devolução";
             // Here the type is right and the entity is not.
             in.doc_origem_id = de_outro;
         },
         kMesmaEntidade},
        {"adiantamento com linhas", "RA", [&](EmitirIn& in) { in.entidade_id = cliente; },
         "O recibo de adiantamento não tem linhas: indique só o valor recebido."},
        {"sem linhas", "FR", [](EmitirIn& in) { in.linhas.clear(); }, "O documento não tem linhas."},
        {"cupão numa nota de crédito", "NC",
         [&](EmitirIn& in) {
             in.entidade_id = cliente;
             in.motivo = "Devolução";
             // With a valid invoice as source the credit note passes the earlier checks, so the
             // coupon is what stops it.
             in.doc_origem_id = factura;
             in.cupao = "DEZ";
         },
         kVendasNovas},
        {"cupão num recibo", "RC",
         [&](EmitirIn& in) {
             in.entidade_id = cliente;
             in.linhas.clear();
             in.cupao = "DEZ";
         },
         kVendasNovas},
        {"cupão numa conversão", "FR",
         [&](EmitirIn& in) {
             // A document made from another one is not a new sale, even when its type is one that
             // accepts coupons.
             in.doc_origem_id = proforma;
             in.entidade_id = cliente;
             in.cupao = "DEZ";
         },
         kVendasNovas},
        {"cupão inexistente", "FR", [](EmitirIn& in) { in.cupao = " nada "; }, "O cupão nada não existe."},
        // What the database's foreign keys would refuse, told in words before anything is written.
        {"armazém inexistente", "FR", [](EmitirIn& in) { in.armazem_id = 99; }, "Registo não encontrado."},
        {"armazém de destino inexistente", "GT", [](EmitirIn& in) { in.armazem_destino_id = 99; },
         "Registo não encontrado."},
        {"modo de pagamento inexistente", "FR",
         [](EmitirIn& in) {
             // The mode is looked up while the header is checked, so an unknown one gets this text
             // instead of a database error during the writing.
             PagamentoIn p;
             p.modo = "ZZ";
             p.valor = 1140;
             in.pagamentos = {p};
         },
         "Modo de pagamento desconhecido: ZZ"},
        {"tipo de custo inexistente", "FC",
         [&](EmitirIn& in) {
             in.entidade_id = fornecedor;
             // The supplier's number is required on purchases and checked earlier; without it this
             // case would not reach the cost.
             in.doc_externo = "F-9";
             CustoIn k;
             k.tipo = "PORTE";
             k.valor = 500;
             in.custos = {k};
         },
         "Tipo de custo desconhecido: PORTE"},
    };
    for (const auto& c : casos) {
        // A new input for each case keeps one change from leaking into the next.
        EmitirIn in = base(c.tipo);
        c.mudar(in);
        EXPECT_EQ(erro(in), c.erro) << c.nome;
    }

    // What passes: the same number in another year, or of a cancelled document; the signature "0" or of four
    // characters (not bytes); a due date equal to the document date; an entity of both sides.
    pool().executar("UPDATE documentos SET doc_externo_data = '2025-01-15' WHERE id = ?", vfr);
    EmitirIn in = base("VFR");
    // VFR needs a supplier, and an entity of type A is accepted as one; further below the same
    // entity serves as a customer.
    in.entidade_id = ambos;
    in.doc_externo = "FT12";
    // Four characters but six bytes in UTF-8, so a check on the byte length would refuse it.
    in.doc_externo_hash = "ãbçd";
    in.data_vencimento = hoje_iso();
    EXPECT_EQ(erro(in), "");
    in.entidade_id = fornecedor;
    // The stored document was moved to 2025-01-15, so this date falls in the same year again and
    // the number counts as repeated.
    in.doc_externo_data = "2025-03-01";
    in.doc_externo_hash = "0";
    EXPECT_NE(erro(in), "") << "same supplier, same year 2025";
    pool().executar("UPDATE documentos SET estado = 'A' WHERE id = ?", vfr);
    // The same input passes once the stored document is cancelled: only live documents hold a
    // number.
    EXPECT_EQ(erro(in), "");
    in = base("FR");
    in.entidade_id = ambos;
    EXPECT_EQ(erro(in), "");
}

TEST_F(Cabecalho, ValoresPreenchidos) {
    EmitirIn in = base("FR");
    in.entidade_id = cliente;
    // The input is untidy on purpose: lower case, spaces around values and a rate that must not be
    // used.
    in.moeda = "aoa";
    in.cambio = 5;
    in.deducao_tipo = " serv ";
    in.motivo = "  ";
    in.doc_externo = " X-1 ";
    CabecalhoEmissao cab = verificar(in);
    EXPECT_EQ(cab.tipo.codigo, "FR");
    EXPECT_EQ(cab.moeda, "AOA");
    // The local currency is worth 1, so the rate of 5 from the input is dropped.
    EXPECT_EQ(cab.cambio, 1);
    EXPECT_EQ(cab.entidade_nome, "Cliente");
    // Price level and discount come from the customer's row, not from the input.
    EXPECT_EQ(cab.nivel_preco, 2);
    EXPECT_EQ(cab.desconto, 5);
    EXPECT_EQ(cab.vendedor_id, 10) << "the customer's usual seller";
    EXPECT_EQ(cab.deducao_tipo, "SERV");
    // A reason of spaces becomes no value at all, so that no blank text is kept.
    EXPECT_EQ(cab.motivo, std::nullopt);
    EXPECT_EQ(cab.doc_externo, "X-1");
    // The input names no warehouse, so the header falls back to warehouse 1.
    EXPECT_EQ(cab.armazem_id, 1);
    EXPECT_EQ(cab.data_emissao, hoje_iso());
    EXPECT_TRUE(cab.venda_nova);
    EXPECT_EQ(cab.versao_chave, "1");

    in.moeda = "EUR";
    in.cambio.reset();
    // Without a rate in the input the one in the currency table is used; a rate that is given
    // takes its place, as the next lines show.
    EXPECT_EQ(verificar(in).cambio, 950);
    in.cambio = 900;
    EXPECT_EQ(verificar(in).cambio, 900);

    // An inactive usual seller is no seller; an internal document is the company's.
    pool().executar("UPDATE entidades SET vendedor_id = 11 WHERE id = ?", cliente);
    EXPECT_EQ(verificar(base("FR")).vendedor_id, std::nullopt);
    in = base("CI");
    cab = verificar(in);
    // A stock document names no customer or supplier: the entity stays empty while name and tax
    // number are those of the company.
    EXPECT_EQ(cab.entidade_id, std::nullopt);
    EXPECT_EQ(cab.entidade_nome, "Empresa Teste");
    EXPECT_EQ(cab.entidade_nif, "5000000000");

    // A manual entry dated a past day is issued on that day; it is no new sale.
    in = base("FR");
    in.manual = ManualIn{" 12 ", "2026-01-02"};
    cab = verificar(in);
    EXPECT_EQ(cab.data_emissao, "2026-01-02");
    EXPECT_EQ(cab.manual->numero, "12");
    EXPECT_FALSE(cab.venda_nova);
    // Only the issue date goes back to the day on paper. The date and time of the record stay
    // those of today.
    EXPECT_EQ(cab.data_hora.substr(0, 10), hoje_iso());

    // A manual entry needs its permission.
    teste::entrar(e(), teste::sessao_teste({"vendas.fatura_recibo"}));
    // The input is still the manual one, and the session holds only the permission for FR, which
    // does not cover it.
    EXPECT_EQ(erro(in), Erro::sem_permissao().texto());
}

TEST_F(Cabecalho, DescontoGlobalECupao) {
    pool().executar(
        "INSERT INTO cupoes (codigo, tipo, valor) VALUES ('MUITO', 'PCT', 150), ('VALE', 'VALOR', 1000.5)");
    // A coupon replaces both typed discounts: " muito " drops 5 and 300 and gives 150 % brought
    // down to 100, and "vale" gives 1000.5 rounded to 1001 with no percentage. Without a coupon
    // the typed values are kept within range: -5 becomes 0, 150 becomes 100 and -3 becomes 0. A
    // coupon of spaces counts as none, so 7.5 stays.
    struct Caso {
        std::optional<std::string> cupao;
        std::optional<double> pct;
        std::optional<int64_t> valor;
        double esperado_pct;
        int64_t esperado_valor;
    } casos[] = {
        {" muito ", 5, 300, 100, 0},        {"vale", 5, 300, 0, 1001}, {std::nullopt, -5, 0, 0, 0},
        {std::nullopt, 150, 300, 100, 300}, {"  ", 7.5, -3, 7.5, 0},
    };
    for (const auto& c : casos) {
        EmitirIn in = base("FR");
        in.cupao = c.cupao;
        in.desconto_global_pct = c.pct;
        in.desconto_global_valor = c.valor;
        CabecalhoEmissao cab = verificar(in);
        EXPECT_EQ(cab.desconto_global_pct, c.esperado_pct) << c.cupao.value_or("-");
        EXPECT_EQ(cab.desconto_global_valor, c.esperado_valor) << c.cupao.value_or("-");
    }
    EmitirIn in = base("FR");
    in.cupao = " muito ";
    // The header carries the code as found in the table, not as typed.
    EXPECT_EQ(verificar(in).cupao->codigo, "MUITO");
}

TEST_F(Cabecalho, UtilizadorDeUmaLojaSoEmiteNaSua) {
    const int64_t da_loja1 =
        inserir_documento(pool(), {.tipo = "FT", .entidade_id = cliente, .armazem_id = 1});
    // A document without a warehouse belongs to no store; the end of this test needs it.
    const int64_t sem_armazem =
        inserir_documento(pool(), {.tipo = "FT", .entidade_id = cliente, .armazem_id = std::nullopt});
    Sessao s = teste::sessao_administrador();
    // The session is an administrator's in all but the store, so a refusal can only come from the
    // store rule.
    s.armazem_id = 2;
    teste::entrar(e(), s);

    const std::string kOutraLoja = "Este documento é de outra loja.";
    EmitirIn in = base("FR");
    EXPECT_EQ(erro(in), kOutraLoja) << "the station's warehouse is store 1";
    in.armazem_id = 2;
    EXPECT_EQ(erro(in), "");
    in.armazem_id = 1;
    EXPECT_EQ(erro(in), kOutraLoja);

    in = base("NC");
    // The note itself is issued in the user's own store, so what is refused next is the store of
    // its source document.
    in.armazem_id = 2;
    in.entidade_id = cliente;
    in.motivo = "Devolução";
    in.doc_origem_id = da_loja1;
    EXPECT_EQ(erro(in), kOutraLoja);
    in.doc_origem_id = sem_armazem;
    // A source without a warehouse does not count as another store's.
    EXPECT_EQ(erro(in), "");

    // A user of every store issues anywhere.
    teste::entrar(e(), teste::sessao_administrador());
    // The same source and warehouse 1, both refused to the user of store 2, now pass because this
    // session is tied to no store.
    in.doc_origem_id = da_loja1;
    in.armazem_id = 1;
    EXPECT_EQ(erro(in), "");
}
