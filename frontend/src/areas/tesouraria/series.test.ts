import { describe, expect, it } from 'vitest';
import { meses, saldoPorDia } from './series';
import type { LinhaFluxo } from './metodos';

const linha = (data: string, tipo: 'ENTRADA' | 'SAIDA', valor: number, anulado = 0) =>
  ({ data, tipo, valor, anulado }) as LinhaFluxo;

describe('cash-flow series', () => {
  it('places each month of the reply in its slot of the year', () => {
    const m = meses([
      { mes: '03', entradas: 500, saidas: 200 },
      { mes: '12', entradas: 1, saidas: 0 },
    ]);
    expect(m.rotulos).toHaveLength(12);
    expect(m.entradas).toEqual([0, 0, 500, 0, 0, 0, 0, 0, 0, 0, 0, 1]);
    expect(m.saidas[2]).toBe(200);
  });

  it('runs the balance day by day from the opening balance, leaving annulled rows out', () => {
    expect(
      saldoPorDia(10000, [
        linha('2026-02-03', 'SAIDA', 2500),
        linha('2026-02-01', 'ENTRADA', 5000),
        linha('2026-02-03', 'ENTRADA', 100),
        linha('2026-02-02', 'SAIDA', 99999, 1),
      ]),
    ).toEqual([
      ['2026-02-01', 15000],
      ['2026-02-03', 12600],
    ]);
    expect(saldoPorDia(700, [])).toEqual([]);
  });
});
