// The accounting journal of a period and the account plan it posts on.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/documentos/pagamentos.hpp"
#include "services/gestao/gestao.hpp"

namespace vormali {

namespace {

// The settings key of the saved plan, a JSON object of role to account, written by
// contabilidade_contas_guardar and read by plano_em_vigor.
constexpr std::string_view kChavePlano = "contabilidade.contas";

// The closed set of roles with their default accounts. Every role name passed to Diario::lancar
// must appear here, because the lookup there does not handle a missing one. The array size must
// follow the number of entries: too large a size would add an empty role.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kPadrao = {{
    {"clientes", "31.1.1"},
    {"fornecedores", "32.1.1"},
    {"caixa", "45.1"},
    {"bancos", "43.1"},
    {"vendas_produtos", "61.1"},
    {"vendas_servicos", "62.1"},
    {"compras", "21.1"},
    {"iva_liquidado", "34.5.3"},
    {"iva_dedutivel", "34.5.2"},
    {"retencoes_clientes", "34.1"},
    {"retencoes_fornecedores", "34.3"},
    {"fidelizacao", "37.9"},
}};

using Plano = std::map<std::string, std::string, std::less<>>;

const Plano& padrao() {
    // Built on the first call and constant afterwards; the language makes this initialisation safe
    // between threads.
    static const Plano p = [] {
        Plano r;
        for (const auto& [papel, conta] : kPadrao)
            r.emplace(papel, conta);
        return r;
    }();
    return p;
}

bool e_papel(std::string_view chave) {
    return padrao().contains(chave);
}

Plano plano_em_vigor(Conexao& c) {
    // Starting from the defaults guarantees that the result holds every role, whatever was saved.
    Plano plano = padrao();
    const auto texto = config_ler(c, kChavePlano);
    if (!texto) return plano;
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // defaults apply.
    const json guardado = json::parse(*texto, nullptr, false);
    if (!guardado.is_object()) return plano;
    // Checked in full before anything is applied: a single value that is not text rejects the
    // whole saved plan, instead of mixing part of it with the defaults.
    for (const auto& [chave, valor] : guardado.items())
        if (!valor.is_string()) return plano;
    for (const auto& [chave, valor] : guardado.items()) {
        if (!e_papel(chave)) continue;
        // A blank account keeps the default: a saved caixa of " 45.2 " and bancos of "" give 45.2
        // and 43.1.
        std::string conta = aparar(valor.get<std::string>());
        if (!conta.empty()) plano[chave] = std::move(conta);
    }
    return plano;
}

json resposta_contas(Conexao& c) {
    return json{{"contas", plano_em_vigor(c)}, {"padrao", padrao()}};
}

// One document of the period as the journal reads it.
struct Documento {
    int64_t id = 0;
    // Held as JSON so that a NULL column reaches the journal line as null, not as empty text.
    json data, numero, nome, nif;
    std::string grupo, classe;
    // The first swaps debit and credit in the lines of sales and purchases; the second makes a
    // sale post to the accounts of its payments instead of the customer's, unless it is a credit.
    bool credito = false, pago_no_acto = false;
    // The services amount is a part of the net amount, not an addition to it; the rest of the net
    // is posted as products.
    int64_t total = 0, liquido = 0, iva = 0, retencao = 0, servicos = 0;
};

struct Pagamento {
    std::string modo;
    int64_t valor = 0;
    std::string tipo_conta;  // of the treasury account the payment names ("CAIXA", "BANCO"); empty: none
};

// The journal as it is built: its lines, the trial balance per account (ordered as text) and the totals.
class Diario {
  public:
    // The plan must contain every role that will be posted, which plano_em_vigor ensures.
    explicit Diario(Plano plano) : plano_(std::move(plano)) {}

    // Makes a line of `papel` for the document; `debito` says on which side the amount goes before a credit
    // type swaps it. Lines of 0 are left out.
    void lancar(const Documento& d, std::string_view papel, bool debito, int64_t valor, const json& descricao,
                bool troca) {
        if (valor == 0) return;
        // A credit note of 11400 posted to clientes as a debit becomes a credit of 11400; the
        // amount keeps its sign and only the side changes.
        if (troca) debito = !debito;
        const int64_t deb = debito ? valor : 0;
        const int64_t cred = debito ? 0 : valor;
        // Dereferenced without a test, on the strength of the plan being complete. The map's
        // transparent comparison allows the lookup by string_view.
        const std::string& conta = plano_.find(papel)->second;
        linhas_.push_back({{"data", d.data},
                           {"documento", d.numero},
                           {"diario", d.grupo == "VENDAS" ? "Vendas" : "Compras"},
                           {"conta", conta},
                           {"descricao", descricao},
                           {"nif", d.nif},
                           {"debito", deb},
                           {"credito", cred}});
        // Keyed by account, not role: two roles configured with the same account share one balance
        // row. The sums are saturated, so extreme amounts stop at a bound instead of overflowing.
        auto& [sd, sc] = balancete_[conta];
        sd = somar_saturado(sd, deb);
        sc = somar_saturado(sc, cred);
        debito_ = somar_saturado(debito_, deb);
        credito_ = somar_saturado(credito_, cred);
    }

    // Callable only on an expiring journal, because it moves the lines out; nothing may be posted
    // afterwards.
    json resposta(const LancamentosIn& in) && {
        json balancete = json::array();
        for (const auto& [conta, somas] : balancete_)
            balancete.push_back({{"conta", conta},
                                 {"debito", somas.first},
                                 {"credito", somas.second},
                                 {"saldo", subtrair_saturado(somas.first, somas.second)}});
        return json{{"de", in.de},
                    {"ate", in.ate},
                    {"linhas", std::move(linhas_)},
                    {"balancete", std::move(balancete)},
                    {"debito", debito_},
                    {"credito", credito_},
                    {"equilibrado", debito_ == credito_},
                    {"gerado", agora_iso()}};
    }

  private:
    Plano plano_;
    json linhas_ = json::array();
    std::map<std::string, std::pair<int64_t, int64_t>> balancete_;
    int64_t debito_ = 0, credito_ = 0;
};

// A payment that names its treasury account posts where that account is, cash or bank; any other, where its
// mode puts it.
std::string_view papel_do_pagamento(const Pagamento& p) {
    // The type of the named account wins over the payment mode, so a payment of mode NU into a
    // BANCO account posts to bancos. A mode not tested below also ends in bancos.
    if (p.tipo_conta == "CAIXA") return "caixa";
    if (p.tipo_conta == "BANCO") return "bancos";
    if (p.modo == "NU") return "caixa";
    if (p.modo == "DE") return "fidelizacao";
    return "bancos";
}

// Copies just the mode and the value into the type that soma_pagamentos_cs takes, so the rule for
// these payments stays in one place.
int64_t soma_cs(const std::vector<Pagamento>& pagamentos) {
    std::vector<LinhaPagamento> linhas;
    linhas.reserve(pagamentos.size());
    for (const auto& p : pagamentos)
        linhas.push_back({.modo = p.modo, .valor = p.valor});
    return soma_pagamentos_cs(linhas);
}

// The withholding, revenue and VAT lines of a sale.
void lancar_receitas(Diario& j, const Documento& d, bool troca) {
    // Completes the customer or payment debit made by lancar_documento. With net 10000, of which
    // 4000 services, VAT 1400 and 650 withheld, the customer's 10750 plus this 650 equal the
    // credits 6000 + 4000 + 1400 = 11400.
    if (d.retencao > 0) j.lancar(d, "retencoes_clientes", true, d.retencao, "Retenção na fonte", troca);
    j.lancar(d, "vendas_produtos", false, subtrair_saturado(d.liquido, d.servicos), "Vendas", troca);
    j.lancar(d, "vendas_servicos", false, d.servicos, "Prestações de serviços", troca);
    j.lancar(d, "iva_liquidado", false, d.iva, "IVA liquidado", troca);
}

// Only invoice-receipts, receipts and supplier payments post their payments.
bool le_pagamentos(const Documento& d) {
    // Must agree with the branches of lancar_documento that loop over payments: a document refused
    // here arrives there with an empty list and would post no treasury line.
    return (d.classe == "VENDA" && d.pago_no_acto && !d.credito) || d.classe == "RECIBO" ||
           d.classe == "PAGAMENTO";
}

json texto_ou_nulo(const Instrucao& st, int col) {
    if (st.nulo(col)) return nullptr;
    return st.texto(col);
}

void lancar_documento(Diario& j, const Documento& d, const std::vector<Pagamento>& pagamentos) {
    const bool troca = d.credito;
    if (d.grupo == "VENDAS" && d.classe == "VENDA") {
        // A credit type goes through the customer's account even when its type is paid on the
        // spot, and its payments are not read.
        if (!d.pago_no_acto || d.credito) {
            j.lancar(d, "clientes", true, subtrair_saturado(d.total, d.retencao), d.nome, troca);
        } else {
            for (const auto& p : pagamentos)
                j.lancar(d, papel_do_pagamento(p), true, p.valor, d.nome, false);
        }
        lancar_receitas(j, d, troca);
    } else if (d.grupo == "VENDAS" && d.classe == "RECIBO") {
        // Payments of mode CS get no treasury line, and their sum is taken off the customer's
        // credit below, so both sides leave out the same amount. For a total of 10000 with 500 of
        // them, 9500 is posted on each side.
        for (const auto& p : pagamentos)
            if (p.modo != "CS") j.lancar(d, papel_do_pagamento(p), true, p.valor, d.nome, false);
        j.lancar(d, "clientes", false, subtrair_saturado(d.total, soma_cs(pagamentos)), d.nome, false);
    } else if (d.grupo == "COMPRAS" && d.classe == "COMPRA") {
        // The mirror of a sale: net and VAT are debited, while the withholding and the remainder
        // owed to the supplier are credited. Net 10000, VAT 1400 and 650 withheld give 11400
        // against 650 + 10750.
        j.lancar(d, "compras", true, d.liquido, "Compras", troca);
        j.lancar(d, "iva_dedutivel", true, d.iva, "IVA dedutível", troca);
        if (d.retencao > 0)
            j.lancar(d, "retencoes_fornecedores", false, d.retencao, "Retenção na fonte", troca);
        j.lancar(d, "fornecedores", false, subtrair_saturado(d.total, d.retencao), d.nome, troca);
    } else if (d.grupo == "COMPRAS" && d.classe == "PAGAMENTO") {
        // The mirror of a receipt: the supplier is debited and the treasury accounts credited,
        // again without the CS payments on either side.
        j.lancar(d, "fornecedores", true, subtrair_saturado(d.total, soma_cs(pagamentos)), d.nome, false);
        for (const auto& p : pagamentos)
            if (p.modo != "CS") j.lancar(d, papel_do_pagamento(p), false, p.valor, d.nome, false);
    }
}

}  // namespace

json contabilidade_lancamentos(Estado& e, const LancamentosIn& in) {
    exigir_permissao(e, "relatorios.ver");
    // ISO dates order as text the same way as in the calendar, so a string comparison finds a
    // reversed period. Equal dates are accepted as a period of one day.
    if (!data_iso_valida(in.de) || !data_iso_valida(in.ate) || in.de > in.ate)
        throw erro_msg("Período inválido.");
    // The plan, the documents and their payments are all read through this one connection.
    auto l = iniciar_leitura(*e.pool);
    Conexao& c = l.conexao();
    Diario diario(plano_em_vigor(c));

    // The documents are collected first, and the inner block ends their statement before the
    // payment queries are prepared on the same connection.
    std::vector<Documento> documentos;
    {
        // Both ends of the period are included; documents in state A and imported ones are left
        // out. A line without a matching article is not counted as a service, so its amount stays
        // with the products. The order by date and id fixes the order of the journal lines.
        auto st = c.preparar(
            "SELECT d.id, d.data_emissao, d.numero_doc, d.entidade_nome, d.entidade_nif, t.grupo, t.classe, "
            "t.credito, t.pago_no_acto, d.total, d.total_liquido, d.total_iva, d.total_retencao,\n"
            "  COALESCE((SELECT SUM(l.valor_liquido) FROM documento_linhas l JOIN artigos a ON a.id = "
            "l.artigo_id\n"
            "            WHERE l.documento_id = d.id AND a.tipo = 'S'), 0)\n"
            "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo\n"
            "WHERE d.data_emissao BETWEEN ?1 AND ?2 AND d.estado <> 'A' AND d.importado = 0\n"
            "  AND t.classe IN ('VENDA', 'RECIBO', 'COMPRA', 'PAGAMENTO')\n"
            "ORDER BY d.data_emissao, d.id");
        st.ligar_todos(in.de, in.ate);
        while (st.passo()) {
            Documento d;
            d.id = st.inteiro(0);
            d.data = texto_ou_nulo(st, 1);
            d.numero = texto_ou_nulo(st, 2);
            d.nome = texto_ou_nulo(st, 3);
            d.nif = texto_ou_nulo(st, 4);
            d.grupo = st.texto(5);
            d.classe = st.texto(6);
            d.credito = st.inteiro(7) == 1;
            d.pago_no_acto = st.inteiro(8) == 1;
            d.total = st.inteiro(9);
            d.liquido = st.inteiro(10);
            d.iva = st.inteiro(11);
            d.retencao = st.inteiro(12);
            d.servicos = st.inteiro(13);
            documentos.push_back(std::move(d));
        }
    }
    std::vector<Pagamento> pagamentos;
    for (const Documento& d : documentos) {
        // The vector is reused between documents; clearing it before the test matters, because
        // documents that read no payments pass it on empty.
        pagamentos.clear();
        if (!le_pagamentos(d)) {
            lancar_documento(diario, d, pagamentos);
            continue;
        }
        // The LEFT JOIN keeps payments that name no treasury account; their type becomes empty
        // text, and papel_do_pagamento then decides by mode.
        auto st = c.preparar(
            "SELECT p.modo_codigo, p.valor, c.tipo FROM documento_pagamentos p LEFT JOIN contas c ON c.id = "
            "p.conta_id WHERE p.documento_id = ?");
        st.ligar_todos(d.id);
        while (st.passo())
            pagamentos.push_back({st.texto(0), st.inteiro(1), st.nulo(2) ? std::string() : st.texto(2)});
        lancar_documento(diario, d, pagamentos);
    }
    return std::move(diario).resposta(in);
}

json contabilidade_contas(Estado& e) {
    exigir_permissao(e, "relatorios.ver");
    return resposta_contas(*e.pool->obter());
}

json contabilidade_contas_guardar(Estado& e, const std::map<std::string, std::string>& contas) {
    exigir_permissao(e, "sistema.configuracoes");
    // Built from this request alone: a role left out is not carried over from the earlier plan and
    // returns to its default, and an unknown role is dropped without an error. Accounts are stored
    // as given and trimmed when read.
    json guardar = json::object();
    for (const auto& [papel, conta] : contas)
        if (e_papel(papel)) guardar[papel] = conta;
    config_guardar(*e.pool, kChavePlano, guardar.dump());
    // A saved plan is answered to whoever may save it, reports permission or not.
    return resposta_contas(*e.pool->obter());
}

}  // namespace vormali
