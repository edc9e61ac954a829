import { describe, expect, it } from 'vitest';
import { Rajada, deslocamento } from './teclado';

// A list from 100 to 400 px on screen with a 40 px heading: rows show between 140 and 400.
const lista = { top: 100, bottom: 400 };

describe('keeping a line of the sale in view', () => {
  it.each([
    ['in view', { top: 200, bottom: 250 }, 0],
    ['below: down to it', { top: 420, bottom: 470 }, 70],
    ['half hidden below', { top: 380, bottom: 430 }, 30],
    ['under the heading: up to it', { top: 120, bottom: 170 }, -20],
    ['above the list', { top: -60, bottom: -10 }, -200],
    ['taller than the list: its top', { top: 500, bottom: 900 }, 360],
  ])('%s', (_, linha, d) => {
    expect(deslocamento(lista, 40, linha)).toBe(d);
  });
});

/** The keys of `texto`, the first at 1000 ms and each `passos[i]` ms after the one before (the last step is
 * the Enter's); what the Enter says of them. */
function rajada(texto: string, passos: number[]): string | null {
  const r = new Rajada();
  let t = 1000;
  [...texto].forEach((c, i) => {
    t += i === 0 ? 0 : passos[(i - 1) % passos.length];
    r.caracter(c, t);
  });
  return r.enter(t + passos[(texto.length - 1) % passos.length]);
}

describe("a scanner's burst told from typing", () => {
  it.each([
    ['a barcode, keys 0 to 20 ms apart', '5601234000108', [3, 17, 0, 9, 20, 5, 12], '5601234000108'],
    ['four characters sent at once', 'A-12', [0], 'A-12'],
    ['a scanner on a busy machine, 45 ms a key', '56012340', [45], '56012340'],
    ['a quantity typed by a person', '1000', [120, 90, 150], null],
    ['a fast typist, 60 ms a key', '56012340', [60], null],
    ['three characters at once are no code', '100', [0], null],
    [
      'a burst, then a pause before the Enter',
      '5601234000108',
      [5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 400],
      null,
    ],
  ])('%s', (_, texto, passos, esperado) => {
    expect(rajada(texto, passos)).toBe(esperado);
  });

  it('a pause starts a new run, and another key ends it', () => {
    const r = new Rajada();
    for (const [c, t] of [
      ['9', 0],
      ['9', 300],
      ['5', 305],
      ['6', 310],
      ['0', 315],
      ['1', 320],
    ] as const)
      r.caracter(c, t);
    expect(r.enter(325)).toBe('95601');
    r.caracter('1', 400);
    r.caracter('2', 402);
    r.limpar();
    r.caracter('3', 404);
    r.caracter('4', 406);
    expect(r.enter(408)).toBeNull();
    expect(r.enter(409)).toBeNull();
  });
});
