// The wall-screen sales board "#/tv": full screen without the frame, big figures legible across a shop, read
// again every 30 seconds: today against the same time last week, the month against its goal with the
// projection, sales by hour, the stores by how near they are to their goals, the last sales and today's top.
import { useEffect } from 'react';
import { useCarga } from '../../estado/useCarga';
import { ErroCarga, Grafico, dataHora, formatarNumero, contagem, type OpcoesGrafico } from '../../ui';
import { kzInteiro, larguraBarra } from './dados';
import type { Painel as TPainel } from './metodos';

const INTERVALO_MS = 30_000;

export function Painel() {
  const carga = useCarga('tv.painel');
  const { recarregar } = carga;
  useEffect(() => {
    document.title = 'Painel de vendas — Vormali';
    const t = window.setInterval(() => void recarregar(), INTERVALO_MS);
    return () => window.clearInterval(t);
  }, [recarregar]);

  return (
    <main className="painel-tv">
      {carga.dados ? (
        <Quadro p={carga.dados} />
      ) : carga.erro ? (
        <ErroCarga mensagem={carga.erro} aoTentar={() => void recarregar()} />
      ) : (
        <p className="painel-tv-espera">A carregar…</p>
      )}
      {carga.dados && carga.erro && <p className="painel-tv-aviso">Sem actualização: {carga.erro}</p>}
    </main>
  );
}

function Quadro({ p }: { p: TPainel }) {
  const horas: OpcoesGrafico = {
    grid: { left: 12, right: 20, top: 40, bottom: 8, containLabel: true },
    legend: { data: ['Hoje', 'Há uma semana'], textStyle: { fontSize: 16 } },
    xAxis: { type: 'category', data: p.horas.map((h) => `${h.hora}h`), axisLabel: { fontSize: 14 } },
    // Whole kwanzas: a day without sales shows 0 and 1, not a scale of fractions rounded to "1 1 1 0 0 0".
    yAxis: {
      type: 'value',
      minInterval: 1,
      axisLabel: { fontSize: 14, formatter: (v: number) => formatarNumero(v, 0) },
    },
    series: [
      { name: 'Hoje', type: 'bar', data: p.horas.map((h) => h.hoje / 100) },
      { name: 'Há uma semana', type: 'line', data: p.horas.map((h) => h.semana_passada / 100) },
    ],
  } as OpcoesGrafico;
  return (
    <>
      <header className="painel-tv-cabeca">
        <h1>{p.empresa ?? 'Vormali'}</h1>
        <span>Actualizado {dataHora(p.agora)}</span>
      </header>
      <section className="painel-tv-numeros">
        <div>
          <small>Hoje</small>
          <strong>{kzInteiro(p.hoje.total)}</strong>
          <span>
            {contagem(p.hoje.documentos, 'venda', 'vendas')} · há uma semana, a esta hora:{' '}
            {kzInteiro(p.hoje.semana_passada_ate_agora)}
          </span>
        </div>
        <div>
          <small>
            Este mês (dia {p.dia} de {p.dias_mes})
          </small>
          <strong>{kzInteiro(p.mes.total)}</strong>
          <span>
            Projecção: {kzInteiro(p.mes.projeccao)}
            {p.mes.meta > 0 && ` · meta ${kzInteiro(p.mes.meta)}`}
          </span>
        </div>
        <div>
          <small>Meta do mês</small>
          <strong>
            {p.mes.percentagem === null ? '—' : `${String(p.mes.percentagem).replace('.', ',')} %`}
          </strong>
          {p.mes.meta > 0 && (
            <span>
              Ritmo certo hoje: {kzInteiro(p.mes.ritmo_ideal)}
              <Barra percentagem={p.mes.percentagem} />
            </span>
          )}
        </div>
      </section>
      <section className="painel-tv-grelha">
        <div className="painel-tv-caixa">
          <h2>Vendas por hora</h2>
          <Grafico rotulo="Vendas por hora, hoje e há uma semana" opcoes={horas} altura={300} />
        </div>
        {!p.loja_unica && p.lojas.length > 1 ? (
          <div className="painel-tv-caixa">
            <h2>Lojas</h2>
            <ul className="painel-tv-lista">
              {p.lojas.map((l) => (
                <li key={l.id}>
                  <span>{l.nome}</span>
                  <strong>{kzInteiro(l.mes)}</strong>
                  <em>
                    {l.percentagem === null ? 'sem meta' : `${String(l.percentagem).replace('.', ',')} %`}
                  </em>
                  <Barra percentagem={l.percentagem} />
                </li>
              ))}
            </ul>
          </div>
        ) : (
          <div className="painel-tv-caixa">
            <h2>Mais vendidos hoje</h2>
            <ul className="painel-tv-lista">
              {p.top.map((t) => (
                <li key={t.descricao}>
                  <span>{t.descricao}</span>
                  <strong>{kzInteiro(t.total)}</strong>
                </li>
              ))}
              {p.top.length === 0 && <li>Ainda sem vendas hoje.</li>}
            </ul>
          </div>
        )}
        <div className="painel-tv-caixa">
          <h2>Últimas vendas</h2>
          <ul className="painel-tv-lista">
            {p.ultimas.slice(0, 6).map((u) => (
              <li key={u.numero}>
                <span>
                  {u.numero} · {u.artigo ?? ''}
                  {u.artigos > 1 ? ` e mais ${u.artigos - 1}` : ''}
                </span>
                <strong>{kzInteiro(u.total)}</strong>
              </li>
            ))}
            {p.ultimas.length === 0 && <li>Ainda sem vendas.</li>}
          </ul>
        </div>
      </section>
    </>
  );
}

function Barra({ percentagem }: { percentagem: number | null }) {
  return (
    <span className="painel-tv-barra" aria-hidden="true">
      <span style={{ width: `${larguraBarra(percentagem)}%` }} />
    </span>
  );
}
