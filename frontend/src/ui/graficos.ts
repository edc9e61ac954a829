// Numbers on charts in the program's own form: the value axes and the tooltips of every chart read "30 000" and
// "1 234,5", as the tables do, and not the library's "30,000". A screen's own formatter is kept.
import { formatarNumero } from './numeros';

/** A number on a chart: thousands apart by a space, a comma before at most two decimals. */
export function numeroDoGrafico(v: unknown): string {
  const n = typeof v === 'number' ? v : Number(v);
  if (!Number.isFinite(n)) return typeof v === 'string' ? v : '';
  // Axis steps such as 0.1 + 0.2 come back as 0.30000000000000004.
  return formatarNumero(Math.round(n * 100) / 100);
}

type Objecto = Record<string, unknown>;

const objecto = (v: unknown): v is Objecto => typeof v === 'object' && v !== null && !Array.isArray(v);

function eixoComFormato(eixo: unknown, porOmissao: 'value' | 'category'): unknown {
  if (!objecto(eixo)) return eixo;
  if ((eixo.type ?? porOmissao) !== 'value') return eixo;
  const rotulo = objecto(eixo.axisLabel) ? eixo.axisLabel : {};
  if (rotulo.formatter) return eixo;
  return { ...eixo, axisLabel: { ...rotulo, formatter: numeroDoGrafico } };
}

function eixosComFormato(eixos: unknown, porOmissao: 'value' | 'category'): unknown {
  return Array.isArray(eixos)
    ? eixos.map((e) => eixoComFormato(e, porOmissao))
    : eixoComFormato(eixos, porOmissao);
}

/** The chart's options with the program's number form on its value axes and tooltip, where none is set. */
export function comFormatos<T extends object>(opcoes: T): T {
  const o = opcoes as Objecto;
  const r: Objecto = { ...o };
  // ECharts' defaults: the x axis is of categories and the y axis of values.
  if ('xAxis' in o) r.xAxis = eixosComFormato(o.xAxis, 'category');
  if ('yAxis' in o) r.yAxis = eixosComFormato(o.yAxis, 'value');
  if (objecto(o.tooltip) && !o.tooltip.formatter && !o.tooltip.valueFormatter)
    r.tooltip = { ...o.tooltip, valueFormatter: numeroDoGrafico };
  return r as T;
}
