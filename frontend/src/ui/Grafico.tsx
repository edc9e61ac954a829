// A chart drawn by Apache ECharts. The library is large, so it lives in a chunk of its own that is loaded the
// first time a chart is shown; the screens only hand over the chart's options.
import { lazy, Suspense } from 'react';
import { Carregando } from './Estados';
import type { OpcoesGrafico } from './GraficoMotor';

export type { OpcoesGrafico };

const Motor = lazy(() => import('./GraficoMotor'));

export function Grafico({
  rotulo,
  opcoes,
  altura = 280,
}: {
  /** Said to screen readers and used to find the chart. */
  rotulo: string;
  opcoes: OpcoesGrafico;
  altura?: number;
}) {
  return (
    <div className="grafico" role="img" aria-label={rotulo} style={{ height: altura }}>
      <Suspense fallback={<Carregando texto="A preparar o gráfico…" />}>
        <Motor opcoes={opcoes} />
      </Suspense>
    </div>
  );
}
