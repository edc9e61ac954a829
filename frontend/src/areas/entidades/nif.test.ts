import { describe, expect, it } from 'vitest';
import { avisoNif, nifValido, normalizarNif } from './nif';

describe('the Angolan NIF', () => {
  it.each([
    [' 001234567-la041 ', '001234567LA041'],
    ['5417.000.000', '5417000000'],
    ['54 17 00 00 00', '5417000000'],
    ['- . ', ''],
  ])('%j is kept as %j', (texto, nif) => {
    expect(normalizarNif(texto)).toBe(nif);
  });

  it.each([
    ['5417000000', true],
    ['001234567LA041', true],
    ['999999999', true],
    ['541700000', false],
    ['54170000001', false],
    ['001234567L0041', false],
    ['001234567la041', false],
    ['00123456LA0411', false],
    ['', false],
  ])('%j valid: %j', (nif, valido) => {
    expect(nifValido(nif)).toBe(valido);
  });

  it('warns only for an Angolan record with a number that breaks the rule', () => {
    expect(avisoNif('', 'AO')).toBeNull();
    expect(avisoNif('001234567-la041', 'AO')).toBeNull();
    expect(avisoNif('123', 'PT')).toBeNull();
    expect(avisoNif('123', '')).toMatch(/^Em Angola o NIF/);
  });
});
