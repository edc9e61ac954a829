import { describe, expect, it } from 'vitest';
import { conversaoDe } from './conversao';
import type { DocumentoCompleto } from './metodos';

const linhaPP = (m: Record<string, unknown>) => ({
  linha: 1,
  artigo_id: 5,
  referencia: 'CAD',
  descricao: 'Caderno',
  quantidade: 3,
  unidade: 'un',
  preco_unitario: 1000,
  pvp_unitario: null,
  desconto_pct: 14.5,
  taxa_iva_pct: 14,
  ...m,
});

const proforma = (entidade_id: number, linhas: unknown[]) =>
  ({
    documento: {
      id: 12,
      numero_doc: 'PP 2026/3',
      tipo_codigo: 'PP',
      tipo_desc: 'Factura Proforma',
      classe: 'PROFORMA',
      estado: 'N',
      entidade_id,
      entidade_nome: 'Escola',
      entidade_nif: '5000123456',
      referencia: 'Req. 7',
      endereco_entrega: null,
      vendedor_id: 4,
    },
    linhas,
  }) as unknown as DocumentoCompleto;

describe('an invoice made from a pro-forma', () => {
  it('takes its customer, seller, reference and lines at its prices and discounts', () => {
    const d = proforma(7, [
      linhaPP({}),
      linhaPP({ artigo_id: null }),
      linhaPP({ artigo_id: 6, pvp_unitario: 1140 }),
    ]);
    const c = conversaoDe(d, 'FT', false);
    expect([c.codigoTipo, c.origem.id, c.entidade?.id, c.vendedor, c.referencia]).toEqual([
      'FT',
      12,
      7,
      4,
      'Req. 7',
    ]);
    // A line without an article is not invoiced; each keeps its price while left alone, and its discount.
    expect(
      c.linhas.map((l) => [l.artigo_id, l.quantidade, l.preco, l.pvpBase, l.desconto, l.daOrigem]),
    ).toEqual([
      [5, '3', '10,00', undefined, '14,5', { preco_unitario: 1000, descricao: 'Caderno' }],
      [6, '3', '10,00', 1140, '14,5', { pvp_unitario: 1140, descricao: 'Caderno' }],
    ]);
    expect(c.linhas.every((l) => l.descontoMudado && !l.precoMudado)).toBe(true);
    // In a shop whose prices include VAT the form shows the price with VAT.
    expect(conversaoDe(d, 'FT', true).linhas.map((l) => l.preco)).toEqual(['11,40', '11,40']);
  });

  it('leaves the customer to be chosen when the pro-forma was made to the final consumer', () => {
    expect(conversaoDe(proforma(1, []), 'FT', false).entidade).toBeNull();
  });
});
