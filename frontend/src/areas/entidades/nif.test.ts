import { describe, expect, it } from 'vitest';
import { avisoNif, avisoNifEmpresa, nifValido, normalizarNif } from './nif';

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

  it("shows the back end's refusal of a company NIF until it is fixed", () => {
    const regra =
      'Em Angola o NIF tem 10 algarismos (empresas) ou é o n.º do BI: 9 algarismos, 2 letras e 3 algarismos (ex.: 001234567LA041).';
    expect(avisoNifEmpresa('123')).toBe('NIF inválido (123). ' + regra);
    expect(avisoNifEmpresa('999 999 999')).toBe('NIF inválido (999999999). ' + regra);
    expect(avisoNifEmpresa(' 5417-000.000 ')).toBeNull();
    expect(avisoNifEmpresa('')).toBeNull();
  });
});
