import { expect, it } from 'vitest';
import { kzInteiro, larguraBarra, metasParaEnviar } from './dados';

it('sends only the goals above zero', () => {
  expect(metasParaEnviar({ '1': 5000000, '2': 0, '3': null, '10': 1 })).toEqual({ '1': 5000000, '10': 1 });
});

it.each([
  [123456789, '1 234 568 Kz'],
  [0, '0 Kz'],
  [-15060, '-151 Kz'],
])('%j cêntimos on the wall read %j', (c, t) => {
  expect(kzInteiro(c)).toBe(t);
});

it.each([
  [null, 0],
  [-5, 0],
  [42.5, 42.5],
  [180, 100],
])('a percentage of %j fills %j of the bar', (p, l) => {
  expect(larguraBarra(p)).toBe(l);
});
