import { afterEach, describe, expect, it, vi } from 'vitest';
import { conversaoDe } from './conversao';
import { estadoInicial, reduzirEditor } from './editorEstado';
import type { DocumentoCompleto } from './metodos';
import { guardarRascunho, largarRascunho, lerRascunho } from './rascunho';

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

describe('the document kept while away', () => {
  const guardados = new Map<string, string>();
  vi.stubGlobal('sessionStorage', {
    getItem: (k: string) => guardados.get(k) ?? null,
    setItem: (k: string, v: string) => guardados.set(k, v),
    removeItem: (k: string) => guardados.delete(k),
  });
  afterEach(() => guardados.clear());

  it('is kept per user, without its messages, and forgotten once empty', () => {
    let e = reduzirEditor(estadoInicial('FC'), {
      tipo: 'mudar',
      campo: 'observacoes',
      valor: 'Frete a pagar',
    });
    e = reduzirEditor(e, { tipo: 'mudar', campo: 'erro', valor: 'Recusado.' });
    guardarRascunho(3, e);
    expect(lerRascunho(4)).toBeNull();
    const lido = lerRascunho(3);
    expect([lido?.codigoTipo, lido?.observacoes, lido?.erro]).toEqual(['FC', 'Frete a pagar', null]);
    // A field added since it was kept takes its starting value.
    const antigo = JSON.parse(guardados.get('vormali.documento.3')!);
    delete antigo.vencimentoEscrito;
    delete antigo.custos;
    guardados.set('vormali.documento.3', JSON.stringify(antigo));
    expect([lerRascunho(3)?.vencimentoEscrito, lerRascunho(3)?.custos]).toEqual([false, []]);
    guardarRascunho(3, estadoInicial('FC'));
    expect(lerRascunho(3)).toBeNull();
    guardarRascunho(3, e);
    largarRascunho(3);
    expect(lerRascunho(3)).toBeNull();
  });

  it('a kept text that is not a document is no document', () => {
    guardados.set('vormali.documento.3', '{"linhas": 1}');
    expect(lerRascunho(3)).toBeNull();
    guardados.set('vormali.documento.3', 'não é json');
    expect(lerRascunho(3)).toBeNull();
  });
});
