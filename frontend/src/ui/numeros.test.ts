import { describe, expect, it } from 'vitest';
import {
  contagem,
  erroSemRemedio,
  formatarKz,
  formatarNumero,
  kwanzas,
  lerDinheiro,
  lerNumero,
} from './numeros';

const DINHEIRO = { decimais: 2 };

describe('reading numbers in the Angolan form', () => {
  it.each([
    ['1 500,50', 1500.5],
    ['1.500,50', 1500.5],
    ['1500,5', 1500.5],
    ['1500.5', 1500.5],
    ['1 500', 1500],
    ['1.500', 1500],
    ['1.234.567,89', 1234567.89],
    ['1 234 567', 1234567],
    ['1\u00a0500,50', 1500.5],
    ['  42 ', 42],
    ['0,99', 0.99],
    ['0.75', 0.75],
    ['-12,5', -12.5],
    ['', null],
  ])('%j reads as %j', (texto, esperado) => {
    expect(lerNumero(texto, DINHEIRO)).toEqual({ valor: esperado });
  });

  it.each([
    ['abc'],
    ['1,2,3'],
    ['1 50,00'],
    ['15 00'],
    ['1.50.0'],
    ['1 500.000,00'],
    ['12,'],
    [',5'],
    ['1e3'],
    ['12abc'],
    ['1.5.'],
  ])('%j is refused, not guessed', (texto) => {
    expect(lerNumero(texto, DINHEIRO)).toEqual({ erro: 'Não é um número: escreva, por exemplo, 1 500,50.' });
  });

  it('refuses more decimals than the field keeps, and decimals in a whole-number field', () => {
    expect(lerNumero('1,555', DINHEIRO)).toEqual({ erro: 'Escreva no máximo 2 casas decimais.' });
    expect(lerNumero('2,5', { decimais: 0 })).toEqual({
      erro: 'Escreva um número inteiro, sem casas decimais.',
    });
    // A dot with three digits after it is a thousands mark, even in a whole-number field.
    expect(lerNumero('1.500', { decimais: 0 })).toEqual({ valor: 1500 });
  });

  it.each([
    ['9', { decimais: 0, minimo: 1, maximo: 4 }, 'Escreva um valor de 1 a 4.'],
    ['0', { decimais: 0, minimo: 1, maximo: 4 }, 'Escreva um valor de 1 a 4.'],
    ['150', { decimais: 2, minimo: 0, maximo: 100 }, 'Escreva um valor de 0 a 100.'],
    ['-1', { decimais: 2, minimo: 0 }, 'Escreva um valor de 0 ou mais.'],
    ['2 000', { decimais: 0, maximo: 1440 }, 'Escreva um valor até 1 440.'],
  ])('%j outside %j says %j', (texto, regra, mensagem) => {
    expect(lerNumero(texto, regra)).toEqual({ erro: mensagem });
  });

  it('keeps the limits themselves', () => {
    expect(lerNumero('4', { decimais: 0, minimo: 1, maximo: 4 })).toEqual({ valor: 4 });
    expect(lerNumero('100', { decimais: 2, minimo: 0, maximo: 100 })).toEqual({ valor: 100 });
  });
});

describe('writing numbers in the Angolan form', () => {
  it.each([
    [1500.5, 2, '1 500,50'],
    [1234567.891, 2, '1 234 567,89'],
    [0, 2, '0,00'],
    [-1500, 0, '-1 500'],
    [999, 0, '999'],
    [12.5, undefined, '12,5'],
    [1000000, undefined, '1 000 000'],
  ])('%j with %j decimals is %j', (valor, decimais, texto) => {
    expect(formatarNumero(valor, decimais)).toBe(texto);
  });

  it('turns cêntimos into kwanzas and back without losing a cêntimo', () => {
    expect(formatarKz(150050)).toBe('1 500,50');
    expect(formatarKz(1)).toBe('0,01');
    for (const c of [0, 1, 10, 99, 150050, 123456789, 1999999])
      expect(lerDinheiro(formatarKz(c))).toEqual({ valor: c });
    expect(lerDinheiro('0,29')).toEqual({ valor: 29 });
    expect(lerDinheiro('1 500,50')).toEqual({ valor: 150050 });
    expect(lerDinheiro('')).toEqual({ valor: null });
    expect(lerDinheiro('abc')).toHaveProperty('erro');
  });
});

describe('money in kwanzas', () => {
  it.each([
    [123456789, '1 234 567,89 Kz'],
    [0, '0,00 Kz'],
    [5, '0,05 Kz'],
    [100, '1,00 Kz'],
    [-150050, '-1 500,50 Kz'],
    [-1, '-0,01 Kz'],
    [99999999999999, '999 999 999 999,99 Kz'],
    [null, '—'],
    [undefined, '—'],
  ])('%j cêntimos are shown as %j', (centimos, texto) => {
    expect(kwanzas(centimos)).toBe(texto);
  });

  it.each([
    ['1 234 567,89', 123456789],
    ['1.234.567,89', 123456789],
    ['4,35', 435],
    ['1,15', 115],
    ['0,07', 7],
    ['1 000', 100000],
    ['-2,5', -250],
    ['999 999 999 999,99', 99999999999999],
  ])('%j typed is %j cêntimos', (texto, centimos) => {
    expect(lerDinheiro(texto)).toEqual({ valor: centimos });
  });

  it('refuses a third decimal place instead of rounding it away', () => {
    expect(lerDinheiro('1,005')).toEqual({ erro: 'Escreva no máximo 2 casas decimais.' });
    expect(lerDinheiro('-5', { minimo: 0 })).toEqual({ erro: 'Escreva um valor de 0 ou mais.' });
  });
});

describe('a refusal said while typing', () => {
  // An amount handed over at the till.
  const ENTREGUE = { decimais: 2, minimo: 0, maximo: 1_000_000_000_000 };
  const NAO_LIDO = 'Não é um número: escreva, por exemplo, 1 500,50.';
  const LIMITE = 'Escreva um valor de 0 a 1 000 000 000 000.';
  it.each([
    ['letters', '12abc', NAO_LIDO],
    ['an exponent', '1e30', NAO_LIDO],
    ['more digits than a number holds', '9'.repeat(5000), LIMITE],
    ['a barcode', '5601234000108', LIMITE],
    ['below the bound', '-5', LIMITE],
    ['a third decimal', '1,555', 'Escreva no máximo 2 casas decimais.'],
    ['two commas', '1,5,0', NAO_LIDO],
    ['thousands half typed', '1 5', null],
    ['thousands half typed, one digit short', '1 50', null],
    ['the decimals to come', '12,', null],
    ['a decimal point to come', '12.', null],
    ['a minus sign alone', '-', null],
    ['an amount', '1 500,50', null],
    ['nothing', '', null],
  ])('%s: %j', (_, texto, erro) => {
    expect(erroSemRemedio(texto, ENTREGUE)).toBe(erro);
  });
});

describe('counts with their noun', () => {
  it.each([
    [0, '0 artigos'],
    [1, '1 artigo'],
    [2, '2 artigos'],
    [1500, '1 500 artigos'],
  ])('%j reads %j', (n, texto) => expect(contagem(n, 'artigo', 'artigos')).toBe(texto));
});
