import { describe, expect, it } from 'vitest';
import type { Artigo } from '../artigos/metodos';
import { aplicarPrecos, noNivel, precoEnviado, precoNaVenda } from './precos';
import type { LinhaVenda } from './venda';

// 1 000,00 Kz without VAT at 14 %: 1 140,00 Kz with it; level 2 at 900,00 (1 026,00 with VAT).
const artigo = (m: Partial<Artigo> = {}) =>
  ({
    id: 7,
    referencia: 'CAD-A4',
    descricao: 'Caderno A4',
    taxa_pct: 14,
    promo_atual: null,
    unidade: null,
    preco1: 100000,
    preco2: 90000,
    preco3: 0,
    preco4: null,
    pvp1: 114000,
    pvp2: null,
    pvp3: null,
    pvp4: null,
    niveis_com_iva: 0,
    ...m,
  }) as Artigo;

const linha = (a: Artigo, m: Partial<LinhaVenda> = {}): LinhaVenda => {
  const base = precoNaVenda(a, 1, true);
  return {
    chave: 1,
    artigo: a,
    quantidade: 2,
    precoBase: base.preco,
    preco: null,
    desconto: null,
    comIva: true,
    ...m,
  };
};

describe('the prices of a sale at the till', () => {
  it.each([
    ['level 1', 1, true, { preco: 114000, comIva: true }],
    ['level 2, which the article has', 2, true, { preco: 102600, comIva: true }],
    ['level 3 at 0: the first level', 3, true, { preco: 114000, comIva: true }],
    ['level 4 missing: the first level', 4, true, { preco: 114000, comIva: true }],
    ['no level', null, true, { preco: 114000, comIva: true }],
    ['level 2 in a shop whose prices exclude VAT', 2, false, { preco: 90000, comIva: false }],
  ])('start from the price of the customer’s level: %s', (_, nivel, comIva, esperado) => {
    expect(precoNaVenda(artigo(), nivel, comIva)).toEqual(esperado);
  });

  it('names each article whose price moved, once, and prices its lines at the new price', () => {
    const caderno = artigo();
    const caneta = artigo({ id: 8, descricao: 'Caneta azul', preco1: 25000, pvp1: 28500 });
    const linhas = [linha(caderno), linha(caneta, { chave: 2 }), linha(caderno, { chave: 3 })];
    const { linhas: novas, mensagens } = aplicarPrecos(
      linhas,
      [
        artigo({ preco1: 110000, pvp1: 125400 }),
        artigo({ id: 8, descricao: 'Caneta azul', preco1: 20000, pvp1: 22800 }),
      ],
      1,
      true,
    );
    expect(mensagens).toEqual([
      'O preço de Caderno A4 mudou para 1 254,00 Kz.',
      'O preço de Caneta azul mudou para 228,00 Kz.',
    ]);
    expect(novas.map((l) => l.precoBase)).toEqual([125400, 22800, 125400]);
    expect(novas.map((l) => l.artigo.preco1)).toEqual([110000, 20000, 110000]);
  });

  it('says nothing of prices that stayed, of an article it was not told of, nor of a price typed at the till', () => {
    const tipado = linha(artigo(), { preco: 50000, comIva: true });
    const outro = linha(artigo({ id: 9, descricao: 'Régua' }), { chave: 2 });
    const { linhas, mensagens } = aplicarPrecos(
      [tipado, outro],
      [artigo({ preco1: 110000, pvp1: 125400 })],
      1,
      true,
    );
    expect(mensagens).toEqual([]);
    expect(precoEnviado(linhas[0], true)).toEqual({ pvp_unitario: 50000 });
    expect(linhas[1]).toBe(outro);
  });

  it('sends each line at the price shown, with or without VAT as the line takes it', () => {
    const semIva = noNivel(linha(artigo(), { comIva: false }), 2, false);
    expect(precoEnviado(semIva, false)).toEqual({ preco_unitario: 90000 });
    expect(precoEnviado(noNivel(linha(artigo()), 2, true), true)).toEqual({ pvp_unitario: 102600 });
    // A line kept from before, without its article's prices, stays as it was.
    const antiga = linha(artigo(), {
      artigo: { id: 7, referencia: 'X', descricao: 'X', taxa_pct: 14, promo_atual: null, unidade: null },
    });
    expect(noNivel(antiga, 2, true)).toBe(antiga);
  });
});
