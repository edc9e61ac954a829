// Issuing a signed 5-line invoice-receipt through the whole method layer (dispatcher, input record, the
// documents lock and write transaction, checks, lines, totals, series, RSA signature, rows, stock and payment
// effects, the EMITIR audit row and its seal, the reply read back), beside one bare RSA signature with the
// same key: the floor of the emission. Target: median under 2 ms. And what 10,000 such documents write to
// disk, counted from the process's own I/O counters (every thread's, the background checkpoint's included,
// with a last checkpoint at the end so that nothing issued stays only in the write-ahead log). And where
// those bytes come from: the pages one issue writes to the log, per table and index. And the largest size of
// the write-ahead log while 20,000 documents are issued back to back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agt/chave.hpp"
#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "metodos/executar.hpp"

namespace {

struct InstalacaoDocumentos : vormali::bench::InstalacaoAdmin {
    vormali::json factura;

    explicit InstalacaoDocumentos(std::string_view nome = "documentos") : InstalacaoAdmin(nome) {
        auto tx = vormali::iniciar_transacao(*estado->pool);
        tx->executar_lote(R"sql(
INSERT INTO empresa (id, nome, nif) VALUES (1, 'Empresa', '5000000000');
INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', 'ADMIN');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, preco1, permite_negativo)
SELECT i, 'R' || i, 'Artigo ' || i, 1, 100 * i, 1 FROM n;
)sql");
        tx.confirmar();
        vormali::json linhas = vormali::json::array();
        int64_t total = 0;
        for (int i = 1; i <= 5; ++i) {
            linhas.push_back({{"artigo_id", i * 7}, {"quantidade", i}});
            total += vormali::arredondar(700.0 * i * i * 1.14);
        }
        factura = {{"tipo", "FR"},
                   {"linhas", linhas},
                   {"pagamentos", {{{"modo", "NU"}, {"valor", total + 100000}}}}};
        vormali::executar_com_auditoria(*estado, "documentos.emitir", factura);  // key made, series created
    }
};

InstalacaoDocumentos& instalacao() {
    static InstalacaoDocumentos i;
    return i;
}

void BM_EmitirFacturaReciboCincoLinhas(benchmark::State& s) {
    auto& inst = instalacao();
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(*inst.estado, "documentos.emitir", inst.factura);
        benchmark::DoNotOptimize(r);
        if (r["linhas"].size() != 5) s.SkipWithError("document not issued");
    }
}
BENCHMARK(BM_EmitirFacturaReciboCincoLinhas)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The process's I/O counters: "wchar" (bytes handed to write calls) and "write_bytes" (bytes sent towards
// the storage).
std::map<std::string, int64_t> contadores_io() {
    std::map<std::string, int64_t> r;
    std::ifstream f("/proc/self/io");
    std::string nome;
    int64_t valor = 0;
    while (f >> nome >> valor)
        r[nome.substr(0, nome.size() - 1)] = valor;
    return r;
}

int64_t tamanho_base(const std::filesystem::path& pasta) {
    std::error_code ec;
    auto n = std::filesystem::file_size(pasta / "sardup.db", ec);
    return ec ? 0 : static_cast<int64_t>(n);
}

void BM_EscritaDeDezMilDocumentos(benchmark::State& s) {
    constexpr int kDocumentos = 10000;
    for (auto _ : s) {
        InstalacaoDocumentos inst("documentos-escrita");
        inst.estado->pool->executar("PRAGMA wal_checkpoint(TRUNCATE)");
        const auto antes = contadores_io();
        const int64_t base_antes = tamanho_base(inst.pasta);
        for (int i = 0; i < kDocumentos; ++i)
            vormali::executar_com_auditoria(*inst.estado, "documentos.emitir", inst.factura);
        inst.estado->pool->executar("PRAGMA wal_checkpoint(PASSIVE)");
        const auto depois = contadores_io();
        const double n = kDocumentos;
        s.counters["wchar_por_doc"] = static_cast<double>(depois.at("wchar") - antes.at("wchar")) / n;
        s.counters["write_bytes_por_doc"] =
            static_cast<double>(depois.at("write_bytes") - antes.at("write_bytes")) / n;
        s.counters["base_por_doc"] = static_cast<double>(tamanho_base(inst.pasta) - base_antes) / n;
    }
}
BENCHMARK(BM_EscritaDeDezMilDocumentos)->Unit(benchmark::kMillisecond)->Iterations(1);

int64_t tamanho_ficheiro(const std::filesystem::path& f) {
    std::error_code ec;
    auto n = std::filesystem::file_size(f, ec);
    return ec ? 0 : static_cast<int64_t>(n);
}

// 20,000 documents issued back to back, as a console, an API client or an import does: the write-ahead log
// must stay bounded whatever the rate. Its size (and that of its index, "-shm", which is mapped into every
// connection) is read after every issue; the largest sizes and the ones at the end are reported, with the
// issue's mean time (checkpoints included) and the spread of each issue's own time: median, 99th percentile,
// the slowest, and how many took more than twice the median (those that waited for a checkpoint).
void BM_LogDeVinteMilDocumentos(benchmark::State& s) {
    constexpr int kDocumentos = 20000;
    for (auto _ : s) {
        InstalacaoDocumentos inst("documentos-log");
        const auto wal = inst.pasta / "sardup.db-wal";
        const auto shm = inst.pasta / "sardup.db-shm";
        int64_t wal_maximo = 0, shm_maximo = 0;
        std::vector<double> tempos;
        tempos.reserve(kDocumentos);
        const auto inicio = std::chrono::steady_clock::now();
        for (int i = 0; i < kDocumentos; ++i) {
            const auto antes = std::chrono::steady_clock::now();
            vormali::executar_com_auditoria(*inst.estado, "documentos.emitir", inst.factura);
            tempos.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - antes).count());
            wal_maximo = std::max(wal_maximo, tamanho_ficheiro(wal));
            shm_maximo = std::max(shm_maximo, tamanho_ficheiro(shm));
        }
        const std::chrono::duration<double, std::milli> decorrido = std::chrono::steady_clock::now() - inicio;
        constexpr double kMiB = 1024.0 * 1024.0;
        s.counters["wal_maximo_MiB"] = static_cast<double>(wal_maximo) / kMiB;
        s.counters["wal_final_MiB"] = static_cast<double>(tamanho_ficheiro(wal)) / kMiB;
        s.counters["shm_maximo_MiB"] = static_cast<double>(shm_maximo) / kMiB;
        s.counters["ms_por_doc"] = decorrido.count() / kDocumentos;
        std::vector<double> ordenados = tempos;
        std::sort(ordenados.begin(), ordenados.end());
        const double mediana = ordenados[ordenados.size() / 2];
        s.counters["ms_p50"] = mediana;
        s.counters["ms_p99"] = ordenados[ordenados.size() * 99 / 100];
        s.counters["ms_max"] = ordenados.back();
        s.counters["lentos"] = static_cast<double>(
            std::count_if(tempos.begin(), tempos.end(), [mediana](double t) { return t > 2 * mediana; }));
    }
}
BENCHMARK(BM_LogDeVinteMilDocumentos)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same issues with a pause between two of them, as a till's sales come: 3,000 documents 5 ms apart. The
// spread of each issue's own time shows what the documents that take the log past its size pay for the
// checkpoint that bounds it.
void BM_LogComPausaEntreDocumentos(benchmark::State& s) {
    constexpr int kDocumentos = 3000;
    for (auto _ : s) {
        InstalacaoDocumentos inst("documentos-pausa");
        std::vector<double> tempos;
        tempos.reserve(kDocumentos);
        for (int i = 0; i < kDocumentos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto antes = std::chrono::steady_clock::now();
            vormali::executar_com_auditoria(*inst.estado, "documentos.emitir", inst.factura);
            tempos.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - antes).count());
        }
        std::vector<double> ordenados = tempos;
        std::sort(ordenados.begin(), ordenados.end());
        const double mediana = ordenados[ordenados.size() / 2];
        s.counters["ms_p50"] = mediana;
        s.counters["ms_p99"] = ordenados[ordenados.size() * 99 / 100];
        s.counters["ms_max"] = ordenados.back();
        s.counters["lentos"] = static_cast<double>(
            std::count_if(tempos.begin(), tempos.end(), [mediana](double t) { return t > 2 * mediana; }));
        s.counters["wal_final_MiB"] =
            static_cast<double>(tamanho_ficheiro(inst.pasta / "sardup.db-wal")) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_LogComPausaEntreDocumentos)->Unit(benchmark::kMillisecond)->Iterations(1);

uint32_t grande_endiao(const std::string& b, size_t i) {
    return (uint32_t{static_cast<uint8_t>(b[i])} << 24) | (uint32_t{static_cast<uint8_t>(b[i + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(b[i + 2])} << 8) | uint32_t{static_cast<uint8_t>(b[i + 3])};
}

// The pages each issue appends to the write-ahead log, by the table or index they belong to: the log is
// emptied, 100 documents are issued on a database that already holds 100 (under the size that asks for a
// checkpoint), and the log's frames are read (each names its page; a commit's last frame carries the
// database size) and matched with "dbstat". The distinct pages among them are what one checkpoint of that
// log copies into the database. A checkpoint of the background thread in between starts the log again: only
// the frames of the current log (those with its header's salt) are counted.
void BM_PaginasPorDocumento(benchmark::State& s) {
    for (auto _ : s) {
        InstalacaoDocumentos inst("documentos-paginas");
        for (int i = 0; i < 100; ++i)
            vormali::executar_com_auditoria(*inst.estado, "documentos.emitir", inst.factura);
        inst.estado->pool->executar("PRAGMA wal_checkpoint(TRUNCATE)");
        for (int i = 0; i < 100; ++i)
            vormali::executar_com_auditoria(*inst.estado, "documentos.emitir", inst.factura);

        std::ifstream f(inst.pasta / "sardup.db-wal", std::ios::binary);
        const std::string wal((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (wal.size() < 32) {
            s.SkipWithError("no write-ahead log");
            break;
        }
        const uint32_t pagina = grande_endiao(wal, 8);
        const uint32_t sal1 = grande_endiao(wal, 16), sal2 = grande_endiao(wal, 20);
        std::map<int64_t, std::string> dono;
        for (const auto& l : inst.estado->pool->linhas("SELECT name, pageno FROM dbstat"))
            dono[l["pageno"].get<int64_t>()] = l["name"].get<std::string>();
        std::map<std::string, int64_t> por_nome;
        std::set<int64_t> distintas;
        int64_t confirmacoes = 0, quadros = 0, pendentes = 0;
        for (size_t i = 32; i + 24 + pagina <= wal.size(); i += 24 + pagina) {
            if (grande_endiao(wal, i + 8) != sal1 || grande_endiao(wal, i + 12) != sal2) break;
            const int64_t numero = grande_endiao(wal, i);
            distintas.insert(numero);
            auto it = dono.find(numero);
            ++por_nome[it != dono.end() ? it->second : "(livre)"];
            ++pendentes;
            if (grande_endiao(wal, i + 4) != 0) {  // the commit's last frame
                ++confirmacoes;
                quadros += pendentes;
                pendentes = 0;
            }
        }
        if (confirmacoes == 0) {
            s.SkipWithError("no commit in the log");
            break;
        }
        const double n = static_cast<double>(confirmacoes);
        s.counters["paginas_por_doc"] = static_cast<double>(quadros) / n;
        s.counters["bytes_por_doc"] = static_cast<double>(quadros) * (24 + pagina) / n;
        s.counters["checkpoint_paginas_por_doc"] = static_cast<double>(distintas.size()) / n;
        for (const auto& [nome, quantas] : por_nome)
            s.counters["p:" + nome] = static_cast<double>(quantas) / n;
    }
}
BENCHMARK(BM_PaginasPorDocumento)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AssinaturaRsaDaMesmaChave(benchmark::State& s) {
    auto& inst = instalacao();
    const auto chave = vormali::carregar_chave_assinatura(*inst.estado->pool);
    const std::string anterior =
        *inst.estado->pool->valor<std::string>("SELECT hash FROM documentos LIMIT 1");
    const std::string texto = "2026-12-15;2026-12-15T09:30:00;FR 2026/123;2508.00;" + anterior;
    for (auto _ : s) {
        auto a = vormali::assinar_sha1_base64(chave, texto);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_AssinaturaRsaDaMesmaChave)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
