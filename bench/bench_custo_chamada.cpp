// The fixed cost of one call through the method layer, against the bare statement the body runs: a read
// method (ramo.obter: one setting read), a read of many rows (auditoria.historico: the 200 change records of
// one record, each a JSON object, or the reply's JSON text as the entrances send it) and an audited save
// (parametros.tipoGuardar: one row changed, its change record and seal). Each reports, as the counter
// "escritas", the write transactions it commits per call, counted by a commit hook on every connection of the
// pool.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "core/permissoes.hpp"
#include "metodos/executar.hpp"
#include "shell/arranque.hpp"

namespace {

std::atomic<int64_t> commits{0};

int contar_commit(void*) {
    commits.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

struct InstalacaoCusto {
    std::filesystem::path pasta;
    std::unique_ptr<vormali::Estado> estado;
    InstalacaoCusto() {
        pasta =
            std::filesystem::temp_directory_path() / ("vormali-bench-custo-" + std::to_string(::getpid()));
        std::filesystem::remove_all(pasta);
        estado = vormali::arrancar({.pasta_dados = pasta});
        vormali::Sessao s;
        s.id = 1;
        s.perfil = "ADMIN";
        s.nivel = 3;
        for (const auto& c : vormali::catalogo_permissoes())
            s.permissoes.emplace_back(c.codigo);
        vormali::definir_sessao(*estado, s);
        // Every connection the pool may lend gets the commit hook: borrow all of them at once.
        std::vector<vormali::Emprestimo> todas;
        for (size_t i = 0; i < estado->pool->config().maximo; ++i) {
            todas.push_back(estado->pool->obter());
            sqlite3_commit_hook(todas.back()->bruta(), contar_commit, nullptr);
        }
    }
    ~InstalacaoCusto() {
        estado.reset();
        std::filesystem::remove_all(pasta);
    }
};

InstalacaoCusto& instalacao() {
    static InstalacaoCusto i;
    return i;
}

void por_chamada(benchmark::State& s, int64_t inicio) {
    s.counters["escritas"] = benchmark::Counter(static_cast<double>(commits.load() - inicio) /
                                                static_cast<double>(s.iterations()));
}

// The statement ramo.obter runs, on a connection already borrowed.
void BM_LeituraSimplesDireta(benchmark::State& s) {
    auto c = instalacao().estado->pool->obter();
    for (auto _ : s) {
        auto v = c->valor<std::string>("SELECT valor FROM config WHERE chave = 'empresa.ramo'");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_LeituraSimplesDireta);

// The same statement with a borrow of the pool around it.
void BM_LeituraSimplesPeloPool(benchmark::State& s) {
    auto& pool = *instalacao().estado->pool;
    for (auto _ : s) {
        auto v = pool.valor<std::string>("SELECT valor FROM config WHERE chave = 'empresa.ramo'");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_LeituraSimplesPeloPool);

// ramo.obter through executar_com_auditoria, the dispatcher and the body.
void BM_LeituraPeloMetodo(benchmark::State& s) {
    auto& e = *instalacao().estado;
    int64_t inicio = commits.load();
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "ramo.obter", nullptr);
        benchmark::DoNotOptimize(r);
    }
    por_chamada(s, inicio);
}
BENCHMARK(BM_LeituraPeloMetodo);

// The history of one record: 200 changes of one document type, made once through the audited save.
const vormali::json& historico_params() {
    static const vormali::json p = [] {
        auto& e = *instalacao().estado;
        for (int i = 0; i < 200; ++i)
            vormali::executar_com_auditoria(
                e, "parametros.tipoGuardar",
                {{"codigo", "OR"}, {"descricao", "Orçamento " + std::to_string(i)}, {"vias", 1 + i % 2}});
        auto l = e.pool->linha("SELECT entidade, registo_id FROM auditoria ORDER BY id DESC LIMIT 1");
        return vormali::json{{"entidade", (*l)["entidade"]}, {"registo_id", (*l)["registo_id"]}};
    }();
    return p;
}

// The statement auditoria.historico runs, every column of every row read as it comes (text without a copy),
// on a connection already borrowed.
void BM_HistoricoDireto(benchmark::State& s) {
    const auto& p = historico_params();
    auto c = instalacao().estado->pool->obter();
    const std::string entidade = p["entidade"], registo = p["registo_id"];
    int64_t linhas = 0;
    for (auto _ : s) {
        auto st = c->preparar(
            "SELECT a.id, a.data_hora, a.acao, a.detalhe, a.entidade, a.registo_id, a.antes, a.depois, "
            "a.origem, a.utilizador_id,\n        u.nome AS utilizador, p.descricao AS posto\n   FROM "
            "auditoria "
            "a LEFT JOIN utilizadores u ON u.id = a.utilizador_id LEFT JOIN postos p ON p.id = a.posto_id "
            "WHERE a.entidade = ? AND a.registo_id = ? ORDER BY a.id DESC LIMIT 1000");
        st.ligar_todos(entidade, registo);
        while (st.passo()) {
            for (int i = 0; i < st.colunas(); ++i) {
                if (sqlite3_column_type(st.bruta(), i) == SQLITE_INTEGER) {
                    benchmark::DoNotOptimize(sqlite3_column_int64(st.bruta(), i));
                } else {
                    const unsigned char* t = sqlite3_column_text(st.bruta(), i);
                    benchmark::DoNotOptimize(t);
                    benchmark::DoNotOptimize(sqlite3_column_bytes(st.bruta(), i));
                }
            }
            ++linhas;
        }
    }
    s.counters["linhas"] =
        benchmark::Counter(static_cast<double>(linhas) / static_cast<double>(s.iterations()));
}
BENCHMARK(BM_HistoricoDireto)->Unit(benchmark::kMicrosecond);

// auditoria.historico of the same record through the method layer: rows as JSON objects, their before and
// after values parsed and labelled.
void BM_HistoricoPeloMetodo(benchmark::State& s) {
    const auto& p = historico_params();
    auto& e = *instalacao().estado;
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "auditoria.historico", p);
        benchmark::DoNotOptimize(r);
        if (r.size() != 200) s.SkipWithError("history not read");
    }
}
BENCHMARK(BM_HistoricoPeloMetodo)->Unit(benchmark::kMicrosecond);

// auditoria.historico of the same record as an entrance that sends text takes it (the station server, the
// window, the console): through the same frame, the reply written as JSON text straight from the statement.
void BM_HistoricoTextoPeloMetodo(benchmark::State& s) {
    const auto& p = historico_params();
    auto& e = *instalacao().estado;
    size_t bytes = 0;
    for (auto _ : s) {
        std::string r = vormali::executar_resposta(e, "auditoria.historico", p).em_texto();
        bytes = r.size();
        benchmark::DoNotOptimize(r);
        if (r.size() < 1000) s.SkipWithError("history not read");
    }
    s.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HistoricoTextoPeloMetodo)->Unit(benchmark::kMicrosecond);

// The reply of auditoria.historico copied and let go: what building its 200 objects (their members, texts and
// the before and after values) and freeing them costs alone, without reading a row.
void BM_HistoricoCopiaDaResposta(benchmark::State& s) {
    const auto& p = historico_params();
    const vormali::json resposta =
        vormali::executar_com_auditoria(*instalacao().estado, "auditoria.historico", p);
    for (auto _ : s) {
        vormali::json copia = resposta;
        benchmark::DoNotOptimize(copia);
    }
}
BENCHMARK(BM_HistoricoCopiaDaResposta)->Unit(benchmark::kMicrosecond);

// The statement parametros.tipoGuardar changes, in one write transaction of its own.
void BM_GravacaoDireta(benchmark::State& s) {
    auto& pool = *instalacao().estado->pool;
    int64_t i = 0, inicio = commits.load();
    for (auto _ : s) {
        auto tx = vormali::iniciar_transacao(pool);
        tx->executar("UPDATE tipos_documento SET vias = ? WHERE codigo = 'PP'", 1 + (++i % 2));
        tx.confirmar();
    }
    por_chamada(s, inicio);
}
BENCHMARK(BM_GravacaoDireta);

// parametros.tipoGuardar with a change every call: the save, its change record and the seal.
void BM_GravacaoAuditadaPeloMetodo(benchmark::State& s) {
    auto& e = *instalacao().estado;
    int64_t i = 0, inicio = commits.load();
    for (auto _ : s) {
        vormali::json p = {{"codigo", "PP"}, {"descricao", "Pró-forma"}, {"vias", 1 + (++i % 2)}};
        auto r = vormali::executar_com_auditoria(e, "parametros.tipoGuardar", p);
        benchmark::DoNotOptimize(r);
    }
    por_chamada(s, inicio);
}
BENCHMARK(BM_GravacaoAuditadaPeloMetodo);

}  // namespace
