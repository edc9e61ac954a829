import { describe, expect, it } from 'vitest';
import { abaixoDoMinimo, estadoValidade } from './validade';

describe('lots against their expiry and stock against its minimum', () => {
  it.each([
    [null, 10, 'sem'],
    [-1, 10, 'expirado'],
    [0, 10, 'proximo'],
    [10, 10, 'proximo'],
    [11, 10, 'ok'],
    [30, null, 'proximo'],
    [31, null, 'ok'],
    [5, 0, 'ok'],
  ] as const)('%j days with a warning of %j is %j', (dias, aviso, estado) => {
    expect(estadoValidade(dias, aviso)).toBe(estado);
  });

  it.each([
    [5, 5, true],
    [4.5, 5, true],
    [5.001, 5, false],
    [0, 0, false],
    [-3, null, false],
  ])('%j against a minimum of %j is short: %j', (q, min, sim) => {
    expect(abaixoDoMinimo(q, min)).toBe(sim);
  });
});
