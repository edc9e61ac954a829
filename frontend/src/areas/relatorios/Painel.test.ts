import { describe, expect, it } from 'vitest';
import { alertasActivos, rotuloVendas } from './Painel';

describe('the dashboard’s alert counters', () => {
  it('say one in the singular and several in the plural, and leave out the zeros', () => {
    const um = alertasActivos({
      alertas: { proformas_a_expirar: 1, lotes_expirados: 1, fe_pendentes: 0, compras_vencidas: 1 },
      stock_baixo: 1,
    });
    expect(um.map((a) => `${a.n} ${a.texto}`)).toEqual([
      '1 Compra vencida por pagar',
      '1 Pró-forma a expirar (7 dias)',
      '1 Lote expirado',
      '1 Artigo abaixo do mínimo',
    ]);
    const varios = alertasActivos({
      alertas: { lotes_a_expirar: 2, fe_pendentes: 3, fe_rejeitadas: 12 },
      stock_baixo: 5,
    });
    expect(varios.map((a) => `${a.n} ${a.texto}`)).toEqual([
      '2 Lotes a expirar',
      '3 Facturas por comunicar à AGT',
      '12 Facturas rejeitadas pela AGT',
      '5 Artigos abaixo do mínimo',
    ]);
    expect(varios.at(-1)?.rota).toBe('/relatorios/stock?situacao=minimo');
  });
});

describe('the count of the day’s sales', () => {
  it.each([
    [3, 0, 'Vendas de hoje (3)'],
    [4, 1, 'Vendas de hoje (3 e 1 nota de crédito)'],
    [5, 2, 'Vendas de hoje (3 e 2 notas de crédito)'],
    [1, 1, 'Vendas de hoje (0 e 1 nota de crédito)'],
  ])('%i documents, %i credit notes: %s', (docs, nc, texto) =>
    expect(rotuloVendas('Vendas de hoje', docs, nc)).toBe(texto),
  );
});
