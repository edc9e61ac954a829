// The tuition grid of a school year through the whole method layer: 1,500 enrolments in 30 classes, each
// with a tuition retainer and ten billed months whose invoices are paid, partly paid or unpaid. Target: under
// 200 ms.
#include <benchmark/benchmark.h>

#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"

namespace {

// Times "escola.propinas", called with empty parameters, against a seeded database. The
// constructor writes the rows in one transaction, `instalacao` keeps the result for the rest of
// the process, and the benchmark reads from it. `instalacao` is first called ahead of the timed
// loop, so seeding stays out of the measured time.
struct InstalacaoEscola : vormali::bench::InstalacaoAdmin {
    InstalacaoEscola() : InstalacaoAdmin("escola") {
        auto tx = vormali::iniciar_transacao(*estado->pool);
        // Later statements select from the rows of earlier ones, so their order matters. An
        // invoice number packs retainer and month as `a.id * 10 + m.k`, and the last statement
        // unpacks it: retainer 7 with k = 3 gives 73, hence 73 / 10 = 7 and period 2026-12-01. Its
        // pending value follows (7 + 3) % 3 = 1, so 500000 stays open. k must stay within 0 to 9,
        // or the numbers of neighbouring retainers collide.
        tx->executar_lote(R"(
INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'Secretaria', 'sec', 'x');
INSERT INTO artigos (id, referencia, descricao, tipo, preco1, taxa_iva_id, controla_stock)
VALUES (1, 'PROP', 'Propina mensal', 'S', 1500000, 1, 0);
INSERT INTO anos_lectivos (id, designacao, inicio, fim, corrente) VALUES (1, '2026/2027', '2026-09-01', '2027-07-01', 1);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
INSERT INTO turmas (id, ano_lectivo_id, classe, turma, propina) SELECT i, 1, ((i - 1) / 3 + 1) || '.ª classe',
       char(65 + (i - 1) % 3), 1500000 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)
INSERT INTO entidades (id, tipo, nome, nif) SELECT 1000 + i, 'C', 'Aluno ' || i, '999999999' FROM n;
INSERT INTO avencas (id, entidade_id, descricao, periodicidade, proxima, fim, observacoes)
SELECT id - 1000, id, 'Propina — ' || nome, 'MENSAL', '2027-07-01', '2027-07-01', 'Propina de {periodo}'
  FROM entidades WHERE id > 1000;
INSERT INTO avenca_linhas (avenca_id, artigo_id, descricao, quantidade, preco, desconto)
SELECT id, 1, 'Propina {periodo}', 1, 1500000, (id % 4) * 10 FROM avencas;
INSERT INTO matriculas (id, entidade_id, turma_id, ano_lectivo_id, data, desconto, avenca_id)
SELECT id, entidade_id, (id - 1) % 30 + 1, 1, '2026-09-01', (id % 4) * 10, id FROM avencas;
WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < 9)
INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, entidade_id,
                        entidade_nome, entidade_nif, utilizador_id, total, valor_pendente)
SELECT 'FT', 'E', a.id * 10 + m.k, 'FT E/' || (a.id * 10 + m.k), '2026-09-05', '2026-09-05T10:00:00',
       a.entidade_id, 'Aluno', '999999999', 1, 1710000,
       CASE (a.id + m.k) % 3 WHEN 0 THEN 0 WHEN 1 THEN 500000 ELSE 1710000 END
  FROM avencas a, m;
INSERT INTO avenca_emissoes (avenca_id, periodo, documento_id)
SELECT (numero / 10), date('2026-09-01', '+' || (numero % 10) || ' months'), id FROM documentos WHERE serie = 'E';
)");
        tx.confirmar();
    }
};

InstalacaoEscola& instalacao() {
    // Built on the first call only: the library may run the benchmark function several times while
    // it settles the iteration count, and those runs share this database.
    static InstalacaoEscola i;
    return i;
}

void BM_GrelhaDePropinas(benchmark::State& s) {
    auto& e = *instalacao().estado;
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "escola.propinas", vormali::json::object());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_GrelhaDePropinas)->Unit(benchmark::kMillisecond);

}  // namespace
