// The part of the chart that holds ECharts (loaded lazily by Grafico.tsx): only the chart types and
// components the screens use are registered, so the chunk stays small. The chart follows its box's size and
// marks itself `data-desenhado` once ECharts has finished drawing. It is drawn as SVG: sharp on paper, and its
// texts (the names and figures of the axes) are text of the page, which the tests read.
import { useEffect, useRef } from 'react';
import * as echarts from 'echarts/core';
import { BarChart, LineChart, PieChart } from 'echarts/charts';
import { GridComponent, LegendComponent, TooltipComponent } from 'echarts/components';
import { SVGRenderer } from 'echarts/renderers';
import type { EChartsOption } from 'echarts';
import { comFormatos } from './graficos';

echarts.use([BarChart, LineChart, PieChart, GridComponent, LegendComponent, TooltipComponent, SVGRenderer]);

export type OpcoesGrafico = EChartsOption;

/** The installation's palette (tema.css variables), so that charts wear the same colours as the screens. */
function coresDoTema(): string[] {
  const estilo = getComputedStyle(document.documentElement);
  return ['--cor-marca', '--cor-destaque', '--cor-sucesso', '--cor-erro', '--cor-foco', '--cor-aviso']
    .map((v) => estilo.getPropertyValue(v).trim())
    .filter(Boolean);
}

export default function GraficoMotor({ opcoes }: { opcoes: OpcoesGrafico }) {
  const caixa = useRef<HTMLDivElement>(null);
  const grafico = useRef<echarts.ECharts | null>(null);

  useEffect(() => {
    const el = caixa.current;
    if (!el) return;
    const g = echarts.init(el, undefined, { locale: 'EN', renderer: 'svg' });
    grafico.current = g;
    g.on('finished', () => el.setAttribute('data-desenhado', ''));
    const observador = new ResizeObserver(() => g.resize());
    observador.observe(el);
    return () => {
      observador.disconnect();
      g.dispose();
      grafico.current = null;
    };
  }, []);

  useEffect(() => {
    grafico.current?.setOption({ color: coresDoTema(), ...comFormatos(opcoes) }, true);
  }, [opcoes]);

  return <div ref={caixa} className="grafico-tela" />;
}
