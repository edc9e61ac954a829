import { describe, expect, it } from 'vitest';
import { aPagarDo, linhasDoVisorPago, retencaoDaVenda } from './retencao';

const TABELA = [
  { codigo: 'II', descricao: 'Imposto Industrial', percentagem: 6.5, base: 'LIQUIDO' },
  { codigo: 'IVA', descricao: 'IVA Cativo', percentagem: 50, base: 'IVA' },
];
const TOTAIS = { total_liquido: 800000, total_iva: 112000 };

describe('the customer’s usual withholding at the till', () => {
  it.each([
    [
      'on the amount without VAT',
      'II',
      { codigo: 'II', descricao: 'Imposto Industrial', percentagem: 6.5, valor: 52000 },
    ],
    ['on the VAT', 'IVA', { codigo: 'IVA', descricao: 'IVA Cativo', percentagem: 50, valor: 56000 }],
    ['not in the active table', 'IRT', { codigo: 'IRT', inactiva: true }],
    ['none', null, null],
  ])('%s', (_, codigo, esperada) => expect(retencaoDaVenda(codigo, TABELA, TOTAIS)).toEqual(esperada));

  it('rounds half away from zero, drops less than a cêntimo, and waits for the table', () => {
    expect(retencaoDaVenda('II', TABELA, { total_liquido: 10, total_iva: 0 })).toMatchObject({ valor: 1 });
    expect(retencaoDaVenda('II', TABELA, { total_liquido: 7, total_iva: 0 })).toBeNull();
    expect(retencaoDaVenda('II', undefined, TOTAIS)).toBeNull();
  });
});

describe('a sale paid net of its withholding', () => {
  it('leaves its total less what was kept back to pay, and the pole display shows that amount', () => {
    const doc = { total: 213921, total_retencao: 12197 };
    expect(aPagarDo(doc)).toBe(201724);
    expect(linhasDoVisorPago(doc, 0)).toEqual(['A pagar 2 017,24', 'Troco 0,00']);
    expect(linhasDoVisorPago({ total: 213921, total_retencao: 0 }, 7900)).toEqual([
      'Total 2 139,21',
      'Troco 79,00',
    ]);
  });
});
