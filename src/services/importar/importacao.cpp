// The one import run: read phase, write lock and transaction, the stage table, the report and its records.
#include "services/importar/importacao.hpp"

#include <mutex>
#include <stdexcept>

#include "auditoria/selo.hpp"
#include "core/erro.hpp"
#include "core/escrita.hpp"
#include "core/ordem_nomes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/importar/etapas.hpp"
#include "services/importar/historico.hpp"
#include "services/importar/tardias.hpp"

namespace vormali {

// ---------------------------------------------------------------------------------------------------------
// The rows read.

namespace {

size_t indice_de(std::string_view chave) {
    auto i = indice_conjunto(chave);
    if (!i) throw std::logic_error("conjunto de importação desconhecido: " + std::string(chave));
    return *i;
}

}  // namespace

const std::vector<LinhaOrigem>& ConjuntosLidos::operator[](std::string_view chave) const {
    const size_t i = indice_de(chave);
    if (correntes_[i])
        throw std::logic_error("conjunto de importação lido sem ser guardado: " + std::string(chave));
    return listas[i];
}

std::vector<LinhaOrigem>& ConjuntosLidos::operator[](std::string_view chave) {
    const size_t i = indice_de(chave);
    if (correntes_[i])
        throw std::logic_error("conjunto de importação lido sem ser guardado: " + std::string(chave));
    return listas[i];
}

void ConjuntosLidos::ligar_corrente(std::string_view chave, const OrigemImportacao& origem,
                                    const MapaConjuntos& mapa) {
    const size_t i = indice_de(chave);
    listas[i].clear();
    correntes_[i] = Corrente{&origem, &mapa, std::nullopt, {}};
}

void ConjuntosLidos::percorrer(std::string_view chave,
                               const std::function<void(const LinhaOrigem&)>& cada) const {
    const size_t i = indice_de(chave);
    auto& c = correntes_[i];
    if (!c) {
        for (const auto& l : listas[i])
            cada(l);
        return;
    }
    std::vector<std::string> avisos;
    int64_t n = 0;
    c->origem->percorrer_conjunto(chave, *c->mapa, avisos, [&](const LinhaOrigem& l) {
        ++n;
        cada(l);
    });
    if (!c->vistos) c->avisos = std::move(avisos);
    c->vistos = n;
}

bool ConjuntosLidos::vazio(std::string_view chave) const {
    const size_t i = indice_de(chave);
    const auto& c = correntes_[i];
    if (!c) return listas[i].empty();
    if (!c->vistos) {
        auto m = c->mapa->find(std::string(chave));
        if (m == c->mapa->end()) return true;
        if (m->second.registos > 0) return false;
        percorrer(chave, [](const LinhaOrigem&) {});
    }
    return *c->vistos == 0;
}

std::vector<std::string> ConjuntosLidos::avisos_correntes() const {
    std::vector<std::string> r;
    for (const auto& c : correntes_)
        if (c) r.insert(r.end(), c->avisos.begin(), c->avisos.end());
    return r;
}

void iniciar_listas_tardias(ConjuntosLidos& conjuntos) {
    for (size_t i = kPrimeiroConjuntoTardio; i < kNumeroConjuntos; ++i)
        conjuntos.listas[i].clear();
}

namespace {

// ---------------------------------------------------------------------------------------------------------
// The read phase: which sets are read, in this order, for which options.

struct LeituraConjunto {
    std::string_view chave;
    bool (*quando)(const Opcoes&);
    bool corrente = false;  // walked from the source by its stage, never held
};

bool sempre(const Opcoes&) {
    return true;
}
bool op_empresa(const Opcoes& o) {
    return o.empresa.valor;
}
bool op_catalogo_ou_documentos(const Opcoes& o) {
    return o.artigos.valor || o.documentos.valor;
}
bool op_artigos_lidos(const Opcoes& o) {
    return o.artigos.valor || o.documentos.valor || o.lotes.valor || o.oficina.valor;
}
bool op_artigos(const Opcoes& o) {
    return o.artigos.valor;
}
bool op_stock(const Opcoes& o) {
    return o.stock.valor;
}
bool op_clientes_lidos(const Opcoes& o) {
    return o.clientes.valor || o.documentos.valor || o.oficina.valor;
}
bool op_fornecedores_lidos(const Opcoes& o) {
    return o.fornecedores.valor || o.documentos.valor;
}
bool op_utilizadores(const Opcoes& o) {
    return o.utilizadores.valor;
}
bool op_documentos(const Opcoes& o) {
    return o.documentos.valor;
}
bool op_rh(const Opcoes& o) {
    return o.rh.valor;
}
bool op_lotes(const Opcoes& o) {
    return o.lotes.valor;
}
bool op_tesouraria(const Opcoes& o) {
    return o.tesouraria.valor;
}
bool op_oficina(const Opcoes& o) {
    return o.oficina.valor;
}

constexpr LeituraConjunto kLeituras[] = {
    {"empresa", op_empresa},
    {"taxas", op_catalogo_ou_documentos},
    {"motivos", op_catalogo_ou_documentos},
    {"unidades", op_catalogo_ou_documentos},
    {"familias", op_catalogo_ou_documentos},
    {"subfamilias", op_catalogo_ou_documentos},
    {"armazens", sempre},
    {"artigos", op_artigos_lidos},
    {"tipos_inventario", op_artigos},
    {"stock", op_stock},
    {"clientes", op_clientes_lidos},
    {"fornecedores", op_fornecedores_lidos},
    {"utilizadores", op_utilizadores},
    {"tipos", op_documentos},
    {"documentos", op_documentos, true},
    {"linhas", op_documentos, true},
    {"pagamentos", op_documentos, true},
    {"conta_corrente", op_documentos, true},
    {"rh_departamentos", op_rh},
    {"rh_funcoes", op_rh},
    {"rh_categorias", op_rh},
    {"rh_funcionarios", op_rh},
    {"rh_agregado", op_rh},
    {"rh_ferias", op_rh},
    {"lotes", op_lotes},
    {"recibos", op_documentos, true},
    {"recibo_linhas", op_documentos, true},
    {"recibo_pagamentos", op_documentos, true},
    {"retencoes", op_documentos},
    {"custos", op_documentos},
    {"tipos_custo", op_documentos},
    {"proformas", op_documentos},
    {"proforma_linhas", op_documentos},
    {"tes_contas", op_tesouraria},
    {"bancos", op_tesouraria},
    {"bancos_contas", op_tesouraria},
    {"centros_custo", op_tesouraria},
    {"tes_movimentos", op_tesouraria},
    {"caixa_fechos", op_tesouraria},
    {"moedas", op_tesouraria},
    {"prazos", op_tesouraria},
    {"rh_alteracoes", op_rh},
    {"rh_adiantamentos", op_rh},
    {"rh_proc_cab", op_rh},
    {"rh_proc_linhas", op_rh},
    {"rh_honorarios", op_rh},
    {"viaturas", op_oficina},
    {"ordens", op_oficina},
    {"ordem_linhas", op_oficina},
};
static_assert(std::size(kLeituras) == kNumeroConjuntos);

// ---------------------------------------------------------------------------------------------------------
// The stages. Later stages are plugged in here: their body in the row, built in this folder.

bool corre_sempre(const ContextoEtapa&) {
    return true;
}
bool corre_empresa(const ContextoEtapa& c) {
    return !c.conjuntos["empresa"].empty();
}
bool corre_stock(const ContextoEtapa& c) {
    return c.opcoes.stock.valor;
}
bool corre_utilizadores(const ContextoEtapa& c) {
    return c.opcoes.utilizadores.valor;
}
bool corre_historico(const ContextoEtapa& c) {
    return c.opcoes.documentos.valor && !c.conjuntos.vazio("documentos");
}
// The history brought numbers of the earlier system: documents, receipts or proformas. Read after the last
// of them is written, so that the stations' prefixes and the default series meet every type it holds.
bool corre_depois_historico(const ContextoEtapa& c) {
    return c.opcoes.documentos.valor && (!c.conjuntos.vazio("documentos") || !c.conjuntos.vazio("recibos") ||
                                         !c.conjuntos.vazio("proformas"));
}

void etapa_conferencia(ContextoEtapa& c) {
    c.conferencia = conferir_importacao(c.tx, c.opcoes, c.mapas, c.conjuntos);
}

constexpr int kEtapaSeries = 21;

const std::array<EtapaImportacao, 24> kEtapas = {{
    {1, "Empresa", corre_empresa, etapa_empresa},
    {2, "Taxas de IVA", corre_sempre, etapa_taxas},
    {3, "Motivos de isenção", corre_sempre, etapa_motivos},
    {4, "Unidades", corre_sempre, etapa_unidades},
    {5, "Famílias", corre_sempre, etapa_familias},
    {6, "Subfamílias", corre_sempre, etapa_subfamilias},
    {7, "Armazéns", corre_sempre, etapa_armazens},
    {8, "Tipos de inventário", corre_sempre, etapa_tipos_inventario},
    {9, "Artigos", corre_sempre, etapa_artigos},
    {10, "Stock", corre_stock, etapa_stock},
    {11, "Clientes e fornecedores", corre_sempre, etapa_entidades},
    {12, "Utilizadores", corre_utilizadores, etapa_utilizadores},
    {13, "Histórico de documentos", corre_historico, importar_documentos},
    {14, "Funcionários", corre_sempre, importar_funcionarios},
    {15, "Lotes", corre_sempre, importar_lotes},
    {16, "Oficina", corre_sempre, importar_oficina},
    {17, "Recibos", corre_sempre, importar_recibos},
    {18, "Retenções", corre_sempre, importar_retencoes},
    {19, "Custos adicionais", corre_sempre, importar_custos},
    {20, "Proformas", corre_sempre, importar_proformas},
    {kEtapaSeries, "Prefixo de série dos postos e séries por defeito", corre_depois_historico,
     etapa_prefixo_posto},
    {22, "Tesouraria", corre_sempre, importar_tesouraria},
    {23, "Histórico de salários", corre_sempre, importar_salarios},
    {24, "Conferência", corre_sempre, etapa_conferencia},
}};

// ---------------------------------------------------------------------------------------------------------
// The verification lines, in their fixed order. Each line is built by the stage that imports its data.

using ConstruirLinha = std::optional<json> (*)(Transacao&, const Opcoes&, const MapasImportacao&,
                                               const ConjuntosLidos&);

struct LinhaConferencia {
    std::string_view item;
    ConstruirLinha construir;  // nullptr: not built yet
};

constexpr LinhaConferencia kLinhasConferencia[] = {
    {"Artigos", conferir_artigos},
    {"Quantidade total em stock", conferir_stock},
    {"Clientes", conferir_clientes},
    {"Fornecedores", conferir_fornecedores},
    {"Documentos", conferir_documentos},
    {"Valores em dívida (conta corrente)", conferir_divida},
    {"Saldo das contas de tesouraria", conferir_tesouraria},
    {"Funcionários", conferir_funcionarios},
};

}  // namespace

const std::array<EtapaImportacao, 24>& etapas_importacao() {
    return kEtapas;
}

json linha_conferencia(std::string_view item, std::string_view unidade, json sardup, json sardup_novo) {
    return {{"item", item},
            {"unidade", unidade},
            {"sardup", std::move(sardup)},
            {"sardup_novo", std::move(sardup_novo)}};
}

int64_t consulta_inteira(Transacao& tx, std::string_view sql) {
    return tx->valor<int64_t>(sql).value_or(0);
}

json conferir_importacao(Transacao& tx, const Opcoes& opcoes, const MapasImportacao& mapas,
                         const ConjuntosLidos& conjuntos) {
    json linhas = json::array();
    for (const auto& l : kLinhasConferencia)
        if (l.construir)
            if (auto linha = l.construir(tx, opcoes, mapas, conjuntos)) linhas.push_back(std::move(*linha));
    return linhas;
}

json executar_importacao(Estado& e, const OrigemImportacao& origem_dados, const Opcoes& opcoes,
                         const std::string& origem) {
    const Sessao s = exigir_permissao(e, "sistema.importar");

    // Read phase: the source only, no lock, no transaction.
    const MapaConjuntos mapa = mapa_conjuntos(origem_dados.tabelas_presentes());
    ConjuntosLidos conjuntos;
    iniciar_listas_tardias(conjuntos);
    std::vector<std::string> avisos_leitura;
    for (const auto& l : kLeituras)
        if (!l.quando(opcoes))
            continue;
        else if (l.corrente)
            conjuntos.ligar_corrente(l.chave, origem_dados, mapa);
        else
            conjuntos[l.chave] = origem_dados.ler_conjunto(l.chave, mapa, avisos_leitura);

    // Argon2 belongs to the read phase: the write transaction never waits for it.
    auto credenciais = opcoes.utilizadores.valor ? preparar_credenciais(conjuntos["utilizadores"])
                                                 : std::vector<std::optional<CredenciaisPreparadas>>{};

    RelatorioImportacao rel;
    rel.avisos = std::move(avisos_leitura);
    const auto avisos_da_origem = static_cast<std::ptrdiff_t>(rel.avisos.size());
    MapasImportacao mapas;
    const bool simular = opcoes.simular.valor;

    // Write phase: the call's write transaction, then the documents' write lock (the database's lock is
    // always taken first). The import is all the call writes: its transaction is the call's own, not a
    // savepoint of it, which would keep the undo pages of millions of statements in memory to the end.
    json relatorio;
    bool historico_importado = false;
    {
        Transacao tx = iniciar_transacao_da_chamada(*e.pool);
        // A history of many documents holds the database longer than another station's sale waits for it:
        // that sale is refused saying why (the import screen warns before it starts).
        const bool com_historico = opcoes.documentos.valor && !conjuntos.vazio("documentos");
        const OcupacaoLonga ocupacao(*e.pool, com_historico ? kTextoImportacaoHistorico : kTextoImportacao);
        std::unique_lock<std::mutex> bloqueio(e.bloqueio_documentos);
        // A history of millions of rows outgrows the connection's usual cache (the unique indexes of the
        // document numbers take their rows in no order, and each miss is a read of the file): the run keeps
        // up to 128 MB of pages, and the connection goes back to the pool with its usual cache.
        const int64_t cache_habitual = tx->valor<int64_t>("PRAGMA cache_size").value_or(-8000);
        tx->executar_lote("PRAGMA cache_size = -131072");
        struct RepoeCache {
            Conexao& c;
            int64_t paginas;
            ~RepoeCache() {
                try {
                    c.executar_lote("PRAGMA cache_size = " + std::to_string(paginas));
                } catch (...) {
                    // A pragma on an open connection does not fail; the next start sets it again anyway.
                }
            }
        } repoe_cache{tx.conexao(), cache_habitual};
        ContextoEtapa ctx{tx, rel, mapas, conjuntos, opcoes, s.id};
        ctx.credenciais = std::move(credenciais);
        for (const auto& etapa : kEtapas) {
            if (!etapa.executar || !etapa.corre(ctx)) continue;
            etapa.executar(ctx);
            if (etapa.numero == kEtapaSeries) ctx.historico_importado = true;
        }
        // The names brought in or renamed take their place in the lists' order.
        preencher_chaves_de_ordem(tx.conexao());
        historico_importado = ctx.historico_importado;
        // The source's warnings of the walked sets go with those of the held ones, before the stages' own.
        const auto correntes = conjuntos.avisos_correntes();
        rel.avisos.insert(rel.avisos.begin() + avisos_da_origem, correntes.begin(), correntes.end());

        json contagens = json::array();
        for (const auto& [rotulo, n] : rel.contagens)
            contagens.push_back({{"conjunto", rotulo}, {"registos", n}});
        relatorio = {{"origem", origem},
                     {"contagens", std::move(contagens)},
                     {"avisos", rel.avisos},
                     {"conferencia", std::move(ctx.conferencia)}};
        tx->executar("INSERT INTO importacoes (data_hora, origem, relatorio) VALUES (?, ?, ?)", agora_iso(),
                     origem, relatorio.dump());
        registar_auditoria_simples(tx.conexao(), s.id, "IMPORTAR", origem);
        // A dry run is rolled back when its transaction is dropped unconfirmed.
        if (!simular) tx.confirmar();
    }

    // The current station carries the series prefix the document history may have set, once it is kept.
    if (historico_importado && !simular)
        apos_confirmar([&e](json& resposta) {
            try {
                recarregar_posto(e, posto_atual(e).id);
            } catch (const Erro& x) {
                resposta["avisos"].push_back(
                    "A importação foi gravada, mas o posto actual não foi recarregado: " + x.texto() +
                    ". Reinicie o programa.");
            }
        });

    relatorio["simulacao"] = simular;
    json senhas = json::array();
    if (!simular)
        for (const auto& [login, senha] : rel.senhas)
            senhas.push_back({{"login", login}, {"senha", senha}});
    relatorio["senhas"] = std::move(senhas);
    return relatorio;
}

}  // namespace vormali
