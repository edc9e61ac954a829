import { describe, expect, it } from 'vitest';
import { DENOMINACOES, pecas, totalContado } from './contagem';

describe('the cash count of the Z close', () => {
  it('has the twelve notes and coins of the back end, largest first', () => {
    expect(DENOMINACOES).toEqual([5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5, 2, 1]);
  });

  it('adds the pieces into cêntimos and keeps only the denominations counted', () => {
    const r = totalContado({ 5000: '3', 1000: '2', 200: '0', 5: '4', 1: '7' });
    expect(r.total).toBe((15000 + 2000 + 20 + 7) * 100);
    expect(r.contagem).toEqual({ '5000': 3, '1000': 2, '5': 4, '1': 7 });
    expect(r.invalidas).toEqual([]);
  });

  it.each([
    ['', 0],
    [' 12 ', 12],
    ['1 000', 1000],
    ['-1', null],
    ['2,5', null],
    ['abc', null],
  ])('reads %j as %j pieces', (t, n) => expect(pecas(t)).toBe(n));

  it('names the denominations that do not read and leaves them out of the total', () => {
    const r = totalContado({ 2000: '1', 100: '1,5' });
    expect(r.invalidas).toEqual([100]);
    expect(r.total).toBe(200000);
  });
});
