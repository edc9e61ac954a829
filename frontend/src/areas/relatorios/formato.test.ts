import { describe, expect, it } from 'vitest';
import { colunasDoStock, rotuloDoGrupo, valorMostrado } from './formato';

describe('the sales report’s group labels', () => {
  it.each([
    ['2026-03-05', '05/03/2026'],
    ['2026-03', '03/2026'],
    ['2026-03 · Posto#1', '03/2026 · Posto#1'],
    ['IVA 14.0%', 'IVA 14 %'],
    ['IVA 6.5% — M00', 'IVA 6,5 % — M00'],
    ['2026-03-05  ·  IVA 0.0% — M02', '05/03/2026  ·  IVA 0 % — M02'],
    ['2026-03-05  FT A/12 · Escola Primária · Ana', '05/03/2026  FT A/12 · Escola Primária · Ana'],
    ['Caderno A4 (CAD-A4)', 'Caderno A4 (CAD-A4)'],
  ])('%j reads %j', (chave, rotulo) => expect(rotuloDoGrupo(chave)).toBe(rotulo));
});

describe('the stock report’s columns', () => {
  it('shows the known columns by name in the report’s order, ids left out, the others after them', () => {
    const chaves = [
      'valor_custo',
      'quantidade',
      'artigo_id',
      'descricao',
      'referencia',
      'custo_medio',
      'extra',
    ];
    expect(colunasDoStock('existencias', chaves).map((c) => c.titulo)).toEqual([
      'Referência',
      'Artigo',
      'Quantidade',
      'Custo médio',
      'Valor ao custo',
      'extra',
    ]);
  });

  it('leaves out the price list’s cost value, which is always 0', () => {
    const c = colunasDoStock('precos', ['descricao', 'valor_custo', 'pvp1']).map((x) => x.chave);
    expect(c).toEqual(['descricao', 'pvp1']);
  });

  it.each([
    ['dinheiro', 123456, '1 234,56 Kz'],
    ['quantidade', 1500.5, '1 500,5'],
    ['dias', -3, '-3'],
    ['percentagem', 14, '14 %'],
    ['data', '2026-01-31', '31/01/2026'],
    ['data', '2026-01-31T10:00:00', '31/01/2026'],
    ['texto', null, '—'],
  ] as const)('a %s of %j shows %j', (forma, v, texto) => expect(valorMostrado(forma, v)).toBe(texto));
});
