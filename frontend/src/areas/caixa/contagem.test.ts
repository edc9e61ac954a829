import { describe, expect, it } from 'vitest';
import { DENOMINACOES, diferencasDoFecho, pecas, totalContado } from './contagem';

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

  it('adds the value of the coins below 1 Kz to the pieces', () => {
    // A cash sale of 1 326,60 Kz paid with 2 000: the change leaves cêntimos in the drawer.
    const r = totalContado({ 1000: '1', 200: '1', 100: '1', 20: '1', 5: '1', 1: '1', centimos: '0,60' });
    expect(r.total).toBe(132660);
    expect(r.centimos).toBe(60);
    expect(r.erroCentimos).toBeNull();
    expect(totalContado({ centimos: '3,70' }).total).toBe(370);
    expect(totalContado({ centimos: '0,605' }).erroCentimos).not.toBeNull();
    expect(totalContado({ centimos: '-0,10' })).toMatchObject({ total: 0, centimos: 0 });
  });

  it('names the denominations that do not read and leaves them out of the total', () => {
    const r = totalContado({ 2000: '1', 100: '1,5' });
    expect(r.invalidas).toEqual([100]);
    expect(r.total).toBe(200000);
  });
});

describe('the differences the close asks about', () => {
  const sessao = {
    cego: false,
    numerario_esperado: 606300,
    por_modo: [
      { codigo: 'NU', descricao: 'Numerário', total: 336300 },
      { codigo: 'CC', descricao: 'Cartão', total: 50000 },
    ],
  };
  it.each([
    ['the count matches', sessao, 606300, {}, []],
    ['cash is short', sessao, 606000, {}, [['Numerário', 606300, 606000]]],
    ['a card total typed differs', sessao, 606300, { CC: 45000 }, [['Cartão', 50000, 45000]]],
    ['a blind close expects nothing', { ...sessao, cego: true, numerario_esperado: null }, 1, { CC: 1 }, []],
  ] as const)('%s', (_, r, numerario, modos, esperadas) => {
    const d = diferencasDoFecho({ ...r, por_modo: [...r.por_modo] }, numerario, { ...modos });
    expect(d.map((x) => [x.descricao, x.esperado, x.contado])).toEqual(esperadas);
  });
});
