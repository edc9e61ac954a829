import { describe, expect, it } from 'vitest';
import { calcularTroco } from '../documentos/calculo';
import { podePagarComPontos, valorPontosInvalido } from './pontos';

const saldo = { pontos: 120, valor: 120000, pode_pagar: true };

describe('paying with loyalty points at the till', () => {
  it('offers the points only when the scheme lets the customer spend a balance worth something', () => {
    expect(podePagarComPontos(saldo)).toBe(true);
    expect(podePagarComPontos({ ...saldo, pode_pagar: false })).toBe(false);
    expect(podePagarComPontos({ pontos: 0, valor: 0, pode_pagar: true })).toBe(false);
    expect(podePagarComPontos(undefined)).toBe(false);
  });

  it.each([
    ['no points line', [{ modo: 'NU', valor: 500000 }], saldo, null],
    ['points within the balance', [{ modo: 'DE', valor: 120000 }], saldo, null],
    [
      'two points lines adding up above the balance',
      [
        { modo: 'DE', valor: 100000 },
        { modo: 'DE', valor: 20001 },
      ],
      saldo,
      'Os pontos do cliente só pagam até 1 200,00 Kz.',
    ],
    [
      'points for a customer who may not spend them',
      [{ modo: 'DE', valor: 100 }],
      { ...saldo, pode_pagar: false },
      'Este cliente não pode pagar com pontos.',
    ],
    [
      'points with no balance read',
      [{ modo: 'DE', valor: 100 }],
      undefined,
      'Este cliente não pode pagar com pontos.',
    ],
  ])('%s', (_, pagamentos, s, esperado) => {
    expect(valorPontosInvalido(pagamentos, s)).toBe(esperado);
  });

  it('counts points towards the total and gives the change only from the cash', () => {
    const t = calcularTroco(500000, [
      { modo: 'DE', valor: 120000 },
      { modo: 'NU', valor: 400000 },
    ]);
    expect(t).toMatchObject({ entregue: 520000, falta: 0, troco: 20000, semNumerario: false });
    expect(calcularTroco(100000, [{ modo: 'DE', valor: 120000 }]).semNumerario).toBe(true);
  });
});
