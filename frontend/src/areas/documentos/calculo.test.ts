import { describe, expect, it } from 'vitest';
import { arredondar, calcularTotais, calcularTroco, precoEmKwanzas } from './calculo';

const linha = (quantidade: number, preco: number, desconto = 0, taxa = 14) => ({
  quantidade,
  preco,
  desconto,
  taxa,
});

describe('the editor’s live totals', () => {
  it('3 × 100 at 10 % with 14 % VAT: discount 30, net 270, VAT 38 (37.8 rounded), total 308', () => {
    const t = calcularTotais([linha(3, 100, 10)], { comIva: false });
    expect(t.linhas[0]).toMatchObject({ valor_desconto: 30, valor_liquido: 270, valor_iva: 38, total: 308 });
    expect(t.total).toBe(308);
    expect(t.resumo_iva).toEqual([{ taxa: 14, base: 270, iva: 38 }]);
  });

  it('a global 100 over three lines of 1000 is spread 33, 33, 34 and gives 3305', () => {
    const t = calcularTotais([linha(1, 1000), linha(1, 1000), linha(1, 1000)], {
      comIva: false,
      descontoGlobalValor: 100,
    });
    expect(t.linhas.map((l) => l.valor_desconto)).toEqual([33, 33, 34]);
    expect(t.linhas.map((l) => l.total)).toEqual([1102, 1102, 1101]);
    expect(t.total).toBe(3305);
    expect(t.total_desconto).toBe(100);
    expect(t.linhas[2].desconto_pct).toBe(3.4);
    expect(t.erro).toBeNull();
  });

  it('prices with VAT: 114 000 at 14 % is 100 000 net and 14 000 VAT', () => {
    const t = calcularTotais([linha(1, 114000)], { comIva: true });
    expect(t.linhas[0]).toMatchObject({ total: 114000, valor_iva: 14000, valor_liquido: 100000 });
  });

  it('a line priced with VAT in a document without VAT in its prices: 12 × 350,00 is 4 200,00', () => {
    const t = calcularTotais([{ ...linha(12, 35000), comIva: true }, linha(12, 30702)], { comIva: false });
    expect(t.linhas[0]).toMatchObject({ total: 420000, valor_iva: 51579, valor_liquido: 368421 });
    expect(t.linhas[1]).toMatchObject({ total: 420003, valor_iva: 51579, valor_liquido: 368424 });
    expect(t.total).toBe(840003);
  });

  it('folds a 5 % global percentage into a 10 % line discount (14.5 %)', () => {
    const t = calcularTotais([linha(1, 10000, 10)], { comIva: false, descontoGlobalPct: 5 });
    expect(t.linhas[0].desconto_pct).toBeCloseTo(14.5, 9);
    expect(t.linhas[0].valor_liquido).toBe(8550);
  });

  it('a credit line at what was paid takes its share, all of it for every unit, less the note’s own global %', () => {
    const pago = { quantidade: 3, total: 1000, iva: 123, desconto: 77 };
    const parte = (quantidade: number, descontoGlobalPct = 0) =>
      calcularTotais([{ ...linha(quantidade, 100000, 20), pago }], { comIva: false, descontoGlobalPct })
        .linhas[0];
    expect(parte(0.5)).toMatchObject({ total: 167, valor_iva: 21, valor_liquido: 146, valor_desconto: 13 });
    expect(parte(3)).toMatchObject({ total: 1000, valor_iva: 123, valor_liquido: 877, valor_desconto: 77 });
    expect(parte(3, 10)).toMatchObject({
      total: 900,
      valor_iva: 111,
      valor_liquido: 789,
      valor_desconto: 165,
      desconto_pct: 17.2956,
    });
  });

  it('refuses a global amount above the lines and accepts one equal to them', () => {
    expect(calcularTotais([linha(1, 1000)], { comIva: false, descontoGlobalValor: 1001 }).erro).toBe(
      'O desconto global não pode ser superior ao total.',
    );
    const igual = calcularTotais([linha(1, 1000)], { comIva: false, descontoGlobalValor: 1000 });
    expect(igual.erro).toBeNull();
    expect(igual.total).toBe(0);
  });

  it('groups the VAT summary by rate, highest first, exempt lines at 0', () => {
    const t = calcularTotais([linha(1, 500, 0, 0), linha(2, 1000), linha(1, 200, 0, 7)], { comIva: false });
    expect(t.resumo_iva.map((r) => [r.taxa, r.base, r.iva])).toEqual([
      [14, 2000, 280],
      [7, 200, 14],
      [0, 500, 0],
    ]);
  });
});

describe('rounding, currency and change', () => {
  it.each([
    [2.5, 3],
    [-2.5, -3],
    [37.8, 38],
    [0.49, 0],
    [NaN, 0],
  ])('rounds %d half away from zero to %d', (x, r) => expect(arredondar(x)).toBe(r));

  it('reads a price in dollars at the rate into kwanza; kwanza stays as typed', () => {
    expect(precoEmKwanzas(1000, 'USD', 900)).toBe(900000);
    expect(precoEmKwanzas(1000, 'AOA', 900)).toBe(1000);
  });

  it('gives the change in kwanza of a payment partly in foreign cash', () => {
    // 20 USD at 900 Kz and 5 000 Kz in cash for 20 000 Kz: 23 000 handed over, 3 000 back.
    const t = calcularTroco(2000000, [
      { modo: 'NU', valor: 0, moeda: 'USD', valor_moeda: 2000, cambio: 900 },
      { modo: 'NU', valor: 500000 },
    ]);
    expect(t).toEqual({ entregue: 2300000, falta: 0, troco: 300000, semNumerario: false });
  });

  it('says what is missing, and that change cannot come out of a card payment', () => {
    expect(calcularTroco(1000, [{ modo: 'NU', valor: 400 }])).toMatchObject({ falta: 600, troco: 0 });
    expect(calcularTroco(1000, [{ modo: 'MC', valor: 1500 }]).semNumerario).toBe(true);
  });
});
