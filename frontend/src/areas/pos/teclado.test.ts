import { describe, expect, it } from 'vitest';
import { deslocamento } from './teclado';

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
