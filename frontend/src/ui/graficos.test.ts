import { describe, expect, it } from 'vitest';
import { comFormatos, numeroDoGrafico } from './graficos';

describe('numbers on charts', () => {
  it.each([
    [30000, '30 000'],
    [1234567.5, '1 234 567,5'],
    [0.1 + 0.2, '0,3'],
    [-2500, '-2 500'],
    [0, '0'],
    ['12000', '12 000'],
    ['Jan', 'Jan'],
  ])('%j reads %j', (v, texto) => expect(numeroDoGrafico(v)).toBe(texto));

  it('formats the value axes and the tooltip, and keeps what a screen set itself', () => {
    const proprio = (v: number) => v + ' Kz';
    const o = comFormatos({
      tooltip: { trigger: 'axis' },
      xAxis: { type: 'category', data: ['a'] },
      yAxis: [{ type: 'value' }, { type: 'value', axisLabel: { formatter: proprio, fontSize: 14 } }],
    }) as Record<string, any>;
    expect(o.xAxis.axisLabel).toBeUndefined();
    expect(o.yAxis[0].axisLabel.formatter(45000)).toBe('45 000');
    expect(o.yAxis[1].axisLabel).toEqual({ formatter: proprio, fontSize: 14 });
    expect(o.tooltip.valueFormatter(3363)).toBe('3 363');
    // ECharts' default: an x axis without a type is of categories, a y axis of values.
    const h = comFormatos({ xAxis: { type: 'value' }, yAxis: {} }) as Record<string, any>;
    expect(h.xAxis.axisLabel.formatter(1500)).toBe('1 500');
    expect(h.yAxis.axisLabel.formatter(2)).toBe('2');
  });
});
