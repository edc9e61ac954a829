import { describe, expect, it } from 'vitest';
import { SEM_PERMISSAO_DESCONTO, maiorDesconto, pinDoDesconto } from './desconto';

const base = { desconto: 5, promocao: 0, descontoCliente: 0, maior: 5, permitido: true, limite: 10 };

describe('a line discount at the till', () => {
  it.each([
    ['within the limit', {}, null],
    ['without the permission', { permitido: false }, SEM_PERMISSAO_DESCONTO],
    ['up to the line’s promotion, without the permission', { permitido: false, promocao: 5 }, null],
    [
      'up to the customer’s own discount, without the permission',
      { permitido: false, descontoCliente: 8 },
      null,
    ],
    [
      'above the limit',
      { desconto: 12.5, maior: 12.5 },
      'O desconto (12.50%) excede o seu limite. É necessária a autorização de um supervisor (PIN).',
    ],
    [
      'within the limit on a sale whose largest discount is above it',
      { maior: 30 },
      'O desconto (30.00%) excede o seu limite. É necessária a autorização de um supervisor (PIN).',
    ],
    ['of a user without limit', { desconto: 80, maior: 80, limite: 0 }, null],
    ['at the limit', { desconto: 10, maior: 10 }, null],
  ])('%s', (_, m, esperado) => expect(pinDoDesconto({ ...base, ...m })).toBe(esperado));

  it('weighs the sale’s largest discount with the global percentage, as the emission does', () => {
    expect(maiorDesconto([10, 0, 4], 0)).toBe(10);
    expect(maiorDesconto([10, 0], 5)).toBeCloseTo(14.5, 10);
    expect(maiorDesconto([], 0)).toBe(0);
  });
});
