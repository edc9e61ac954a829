import { describe, expect, it } from 'vitest';
import { colunasDoStock, figurasDasVendas, rotuloDoGrupo, valorMostrado } from './formato';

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

describe('the sales report’s figures', () => {
  // Rows as the back end gives them for a grouping of documents, of lines, and of payment modes.
  it.each([
    [
      'by day',
      { chave: '2026-03-05', docs: 2, liquido: 1, iva: 1, total: 2 },
      ['Documentos', 'Sem IVA', 'IVA', 'Total'],
    ],
    [
      'by month, with the IRT',
      { chave: '2026-03', docs: 2, liquido: 1, iva: 1, total: 2, irt: 0 },
      ['Documentos', 'Sem IVA', 'IVA', 'Total', 'IRT grupo C'],
    ],
    [
      'by article',
      {
        chave: 'A — B',
        artigo_id: 4,
        referencia: 'A',
        quantidade: 10,
        liquido: 1,
        iva: 1,
        total: 2,
        lucro: 0,
      },
      ['Quantidade', 'Sem IVA', 'IVA', 'Total', 'Lucro'],
    ],
    [
      'by document',
      { chave: '2026-03-05  FT A/1 · X · Y', quantidade: 10, liquido: 1, iva: 1, total: 2 },
      ['Quantidade', 'Sem IVA', 'IVA', 'Total'],
    ],
    ['by VAT rate', { chave: 'IVA 14.0%', liquido: 1, iva: 1, total: 2 }, ['Sem IVA', 'IVA', 'Total']],
    ['by payment mode', { chave: 'Numerário', docs: 3, total: 2 }, ['Documentos', 'Total']],
  ])('%s shows only the figures its rows carry', (_, linha, titulos) =>
    expect(figurasDasVendas([linha]).map((f) => f.titulo)).toEqual(titulos),
  );

  it('keeps a figure whose value is null in some rows, and shows none without rows', () => {
    expect(figurasDasVendas([{ chave: 'x', docs: null, total: 1 }]).map((f) => f.chave)).toEqual([
      'docs',
      'total',
    ]);
    expect(figurasDasVendas([])).toEqual([]);
  });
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

  it('leaves out the price levels, the promotion and the subfamily no article of the price list has', () => {
    const chaves = ['descricao', 'subfamilia', 'pvp1', 'pvp2', 'pvp3', 'pvp4', 'promo_atual'];
    const linha = {
      descricao: 'Caneta',
      subfamilia: null,
      pvp1: 2850,
      pvp2: 0,
      pvp3: 0,
      pvp4: 0,
      promo_atual: 0,
    };
    const colunas = (linhas: Array<Record<string, unknown>>) =>
      colunasDoStock('precos', chaves, linhas).map((x) => x.chave);
    expect(colunas([linha])).toEqual(['descricao', 'pvp1']);
    expect(colunas([linha, { ...linha, subfamilia: 'Escrita', pvp3: 2500, promo_atual: 10 }])).toEqual([
      'descricao',
      'subfamilia',
      'pvp1',
      'pvp3',
      'promo_atual',
    ]);
    // Elsewhere an empty column is a figure of its own (no stock is 0 in stock).
    expect(
      colunasDoStock('existencias', ['descricao', 'quantidade'], [{ descricao: 'x', quantidade: 0 }]),
    ).toHaveLength(2);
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
