// The permission catalogue and checks.
#include "core/permissoes.hpp"

#include <algorithm>

#include "core/manifesto.hpp"

namespace vormali {

namespace {

// The fixed catalogue, in its order; codes areas add come after it (see catalogo_permissoes).
const std::vector<CodigoPermissao>& catalogo_base() {
    // The last two values of a row are the defaults for the GESTOR profile and for the profiles
    // below it, read as `gestor` and `outros` in permissoes_padrao. A row with both false, such as
    // "sistema.api", is by default ADMIN's alone.
    static const std::vector<CodigoPermissao> c = {
        {"artigos.criar", "Stock", "Adicionar artigo", true, false},
        {"artigos.editar", "Stock", "Editar artigo", true, false},
        {"stock.entrada", "Stock", "Entrada de stock", true, false},
        {"stock.saida", "Stock", "Saída de stock", true, false},
        {"stock.transferencia", "Stock", "Transferência", true, false},
        {"stock.inventario", "Stock", "Inventário", true, false},
        {"vendas.fatura", "Vendas", "Factura", true, true},
        {"vendas.fatura_recibo", "Vendas", "Factura/Recibo", true, true},
        {"vendas.proforma", "Vendas", "Proforma / Orçamento", true, true},
        {"vendas.nota_credito", "Vendas", "Nota de crédito", true, false},
        {"vendas.nota_debito", "Vendas", "Nota de débito", true, false},
        {"vendas.limite_credito", "Vendas", "Vender acima do limite de crédito", true, false},
        {"vendas.documento_manual", "Vendas", "Recuperar documentos manuais", true, false},
        {"clientes", "Vendas", "Clientes", true, true},
        {"compras.fatura", "Compras e tesouraria", "Facturas de compra", true, false},
        {"fornecedores", "Compras e tesouraria", "Fornecedores", true, false},
        {"tesouraria.recibo", "Compras e tesouraria", "Recibo de cliente", true, true},
        {"tesouraria.pagamento", "Compras e tesouraria", "Pagamento a fornecedor", true, false},
        {"tesouraria.fluxo", "Compras e tesouraria", "Fluxo de caixa e contas", true, false},
        {"documentos.anular", "Vendas", "Anular documentos", true, false},
        {"caixa.movimentos", "Compras e tesouraria", "Inserir/retirar dinheiro do caixa", true, false},
        {"caixa.ver_totais", "Compras e tesouraria",
         "Ver o valor esperado do caixa antes de fechar (fecho cego)", true, false},
        {"pos.alterar_preco", "POS (retalho)", "Alterar preço", true, false},
        {"pos.desconto", "POS (retalho)", "Desconto", true, false},
        {"pos.quantidade", "POS (retalho)", "Alterar quantidade", true, true},
        {"pos.eliminar_linha", "POS (retalho)", "Eliminar linha", true, true},
        {"pos.suspenso", "POS (retalho)", "Documentos suspensos", true, true},
        {"pos.fecho_caixa", "POS (retalho)", "Fecho de caixa", true, true},
        {"pos.relatorio", "POS (retalho)", "Documentos emitidos", true, true},
        {"pos.config_posto", "POS (retalho)", "Configurar posto e impressora", true, false},
        {"relatorios.ver", "Relatórios e fiscal", "Relatórios", true, false},
        {"rh.funcionarios", "Recursos humanos e oficina", "Fichas de funcionários e férias", true, false},
        {"rh.processamento", "Recursos humanos e oficina", "Processamento salarial e mapas", true, false},
        {"oficina", "Recursos humanos e oficina", "Oficina (viaturas e ordens de serviço)", true, false},
        {"escola", "Recursos humanos e oficina", "Escola (turmas, matrículas, propinas e devedores)", true,
         true},
        {"sistema.saft", "Relatórios e fiscal", "Exportar SAF-T", true, false},
        {"sistema.backup", "Administração", "Cópia de segurança", true, false},
        {"sistema.series", "Relatórios e fiscal", "Séries de documentos", true, false},
        {"sistema.utilizadores", "Administração", "Utilizadores, perfis e segurança", false, false},
        {"sistema.configuracoes", "Administração", "Empresa e rede", false, false},
        {"sistema.tabelas", "Administração", "Tabelas (famílias, unidades, armazéns, IVA)", true, false},
        {"sistema.atualizacoes", "Administração", "Actualizações", false, false},
        {"sistema.fe", "Relatórios e fiscal", "Facturação Electrónica (AGT)", false, false},
        {"sistema.importar", "Administração", "Importar dados do SARDUP", false, false},
        {"sistema.parametrizacao", "Administração", "Parametrização de documentos", false, false},
        {"sistema.certificacao", "Relatórios e fiscal", "Certificação AGT", false, false},
        {"sistema.auditoria", "Administração", "Registo de acessos e auditoria", false, false},
        {"tesouraria.regularizar", "Compras e tesouraria", "Regularizar conta corrente", true, false},
        {"rh.configuracao", "Recursos humanos e oficina", "Configuração salarial (IRT, INSS, rubricas)",
         false, false},
        {"sistema.api", "Administração", "API e integrações (chaves de acesso)", false, false},
    };
    return c;
}

}  // namespace

// The fixed codes followed by those of each manifest, in the order manifestos() gives them.
// Nothing removes duplicates, so a code declared twice is listed twice.
const std::vector<CodigoPermissao>& catalogo_permissoes() {
    // The lambda runs once, on the first call, and C++ makes that initialisation thread-safe. The
    // returned reference stays valid from then on, but a manifest added after that call would not
    // appear.
    static const auto c = [] {
        std::vector<CodigoPermissao> r = catalogo_base();
        for (const Manifesto* m : manifestos())
            r.insert(r.end(), m->permissoes.begin(), m->permissoes.end());
        return r;
    }();
    return c;
}

// Compares whole codes, case included: "vendas" is not found just because "vendas.fatura" exists.
bool permissao_no_catalogo(std::string_view codigo) {
    const auto& c = catalogo_permissoes();
    return std::any_of(c.begin(), c.end(), [&](const CodigoPermissao& p) { return codigo == p.codigo; });
}

// There are no wildcards or implied codes: holding "pos.desconto" says nothing about
// "pos.quantidade", and an empty list grants nothing. The catalogue is not consulted here, as
// carregar_permissoes already drops unknown codes from the lists it returns.
bool tem_permissao(const std::vector<std::string>& lista, std::string_view codigo) {
    return std::find(lista.begin(), lista.end(), codigo) != lista.end();
}

// Turns the absence of a session into an error, so callers get a usable session or an exception,
// never an empty value.
Sessao sessao_atual(Estado& e) {
    auto s = sessao_opcional(e);
    if (!s) throw Erro::nao_autenticado();
    return std::move(*s);
}

// A missing session is reported before a missing permission. The check looks at the session's own
// list and has no exception for ADMIN, so that profile passes through its full list. The session
// is returned so the caller need not look it up again.
Sessao exigir_permissao(Estado& e, std::string_view codigo) {
    Sessao s = sessao_atual(e);
    if (!tem_permissao(s.permissoes, codigo)) throw Erro::sem_permissao();
    return s;
}

std::vector<std::string> permissoes_padrao(std::string_view perfil) {
    std::vector<std::string> r;
    for (const auto& p : catalogo_permissoes()) {
        // ADMIN takes the whole catalogue whatever the flags say, including codes contributed by
        // manifests.
        bool inclui = perfil == "ADMIN" ? true : perfil == "GESTOR" ? p.gestor : p.outros;
        if (inclui) r.emplace_back(p.codigo);
    }
    // The assignment replaces what the loop gathered, so any profile other than ADMIN and GESTOR,
    // an unknown name included, gets exactly these codes.
    if (perfil != "ADMIN" && perfil != "GESTOR") {
        // The cashier's list has its own order.
        r = {"vendas.fatura",   "vendas.fatura_recibo", "vendas.proforma",
             "clientes",        "tesouraria.recibo",    "escola",
             "pos.quantidade",  "pos.eliminar_linha",   "pos.suspenso",
             "pos.fecho_caixa", "pos.relatorio"};
    }
    return r;
}

namespace {

// Reads a stored JSON list, all or nothing: absent text, invalid JSON, a non-array or one element
// that is not text, as in ["clientes", 1], gives none. "[]" gives an empty list instead, a
// difference carregar_permissoes relies on.
std::optional<std::vector<std::string>> lista_de_texto(const std::optional<std::string>& texto) {
    if (!texto) return std::nullopt;
    // With exceptions turned off, invalid text comes back as a discarded value, tested on the next
    // line.
    json j = json::parse(*texto, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    std::vector<std::string> r;
    for (const auto& v : j) {
        if (!v.is_string()) return std::nullopt;
        r.push_back(v.get<std::string>());
    }
    return r;
}

}  // namespace

// Returns the access level, from 1 to 3, and the effective permission codes. The level comes from
// the profile alone; `propria` affects just the codes.
std::pair<int, std::vector<std::string>> carregar_permissoes(Pool& pool, std::string_view perfil,
                                                             const std::optional<std::string>& propria) {
    // Decided before the database is touched, so neither a stored list nor a failed query can
    // reduce ADMIN's access.
    if (perfil == "ADMIN") return {3, permissoes_padrao("ADMIN")};
    std::optional<int64_t> nivel;
    std::optional<std::string> lista_perfil;
    try {
        auto c = pool.obter();
        auto st = c->preparar("SELECT nivel, permissoes FROM perfis WHERE codigo = ?");
        st.ligar(1, perfil);
        if (st.passo()) {
            nivel = st.inteiro(0);
            lista_perfil = st.texto_opcional(1);
        }
    } catch (const Erro&) {
        // The error may come after the level was read; clearing both values makes level and list
        // fall back together instead of using half a row.
        nivel.reset();
        lista_perfil.reset();
    }
    // Clamping before the cast keeps a huge stored number from being narrowed wrongly: 0 becomes 1
    // and 9 becomes 3. Without a row, GESTOR gets 2 and the others 1.
    int n = nivel ? static_cast<int>(std::clamp<int64_t>(*nivel, 1, 3)) : (perfil == "GESTOR" ? 2 : 1);
    std::vector<std::string> escolhida;
    // The first readable list wins whole; lists are never merged. An own list of "[]" therefore
    // leaves the user with no permissions even when the profile grants some, while an unreadable
    // one passes on to the profile's list and then to the defaults.
    if (auto p = lista_de_texto(propria))
        escolhida = std::move(*p);
    else if (auto l = lista_de_texto(lista_perfil))
        escolhida = std::move(*l);
    else
        escolhida = permissoes_padrao(perfil);
    std::vector<std::string> r;
    // Stored lists may name codes the catalogue does not have; these are dropped silently, and the
    // rest keep their order.
    for (auto& codigo : escolhida)
        if (permissao_no_catalogo(codigo)) r.push_back(std::move(codigo));
    return {n, r};
}

}  // namespace vormali
