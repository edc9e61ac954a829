import { describe, expect, it } from 'vitest';
import { comIva, escritoComIva, mudarNivel, novaTaxa, paraEnviar, precoDeVenda, semIva } from './precos';

describe('prices with and without VAT', () => {
  it.each([
    // sem IVA, taxa, com IVA
    [100000, 14, 114000],
    [1, 14, 1],
    [4, 14, 5],
    [877193, 14, 1000000],
    [50000, 0, 50000],
    [12345, 7, 13209],
    [115, 14, 131],
  ])('%j at %j%% is %j with VAT', (sem, taxa, com) => {
    expect(comIva(sem, taxa)).toBe(com);
  });

  it.each([
    [114000, 14, 100000],
    [1000000, 14, 877193],
    [100, 14, 88],
    [50000, 0, 50000],
    [13209, 7, 12345],
  ])('%j with VAT at %j%% is %j without', (com, taxa, sem) => {
    expect(semIva(com, taxa)).toBe(sem);
  });

  it('keeps the side typed last and sends only that side', () => {
    const n = mudarNivel('com', 1000000, 14);
    expect(n).toEqual({ sem: 877193, com: 1000000, lado: 'com' });
    expect(paraEnviar(n)).toEqual({ preco: null, pvp: 1000000 });
    // A new rate moves the other side, never the typed one.
    expect(novaTaxa(n, 7)).toEqual({ sem: 934579, com: 1000000, lado: 'com' });
    const s = mudarNivel('sem', 100000, 14);
    expect(paraEnviar(novaTaxa(s, 0))).toEqual({ preco: 100000, pvp: null });
    expect(novaTaxa(s, 0).com).toBe(100000);
    expect(paraEnviar(mudarNivel('sem', null, 14))).toEqual({ preco: null, pvp: null });
  });
});

describe('the price a sale line starts from', () => {
  it.each([
    // preco, pvp, com IVA na loja, escrito com IVA -> preço, com IVA
    [30702, 35000, false, true, 35000, true],
    [30702, 35000, false, false, 30702, false],
    // The price without VAT changed since the level was written with VAT: that price is in force.
    [31000, 35000, false, true, 31000, false],
    [30702, null, false, true, 30702, false],
    [30702, 35000, true, false, 35000, true],
    [31000, 35000, true, true, 35340, true],
  ])('%j / %j (loja com IVA %j, escrito com IVA %j) -> %j, %j', (preco, pvp, loja, escrito, r, com) => {
    expect(precoDeVenda(preco, pvp, 14, loja, escrito)).toEqual({ preco: r, comIva: com });
  });

  it('reads each level’s bit', () => {
    expect([1, 2, 3, 4].map((n) => escritoComIva({ niveis_com_iva: 5 }, n))).toEqual([
      true,
      false,
      true,
      false,
    ]);
    expect(escritoComIva({}, 1)).toBe(false);
  });
});
