import { describe, expect, it } from 'vitest';
import { lerEscaloes } from './Parametros';
import { diasCorridos } from './Pessoal';

const linha = (de: string, ate: string, parcela_fixa = '0,00', taxa = '0', excesso = '0,00') => ({
  chave: 0,
  de,
  ate,
  parcela_fixa,
  taxa,
  excesso,
});

describe('the IRT brackets as typed', () => {
  it('sends amounts in cêntimos and an empty upper limit as no limit', () => {
    expect(
      lerEscaloes([linha('0,00', '150 000,00'), linha('150 000,01', '', '12 500,00', '16,5', '150 000,00')]),
    ).toEqual({
      escaloes: [
        { de: 0, ate: 15000000, parcela_fixa: 0, taxa: 0, excesso: 0 },
        { de: 15000001, ate: null, parcela_fixa: 1250000, taxa: 16.5, excesso: 15000000 },
      ],
    });
  });

  it('names the first bracket it cannot read instead of sending a wrong table', () => {
    expect(lerEscaloes([linha('0,00', '10,00'), linha('abc', '')])).toEqual({
      erro: 'Escalão 2: escreva os valores em números.',
    });
    expect(lerEscaloes([linha('0,00', 'x')])).toEqual({ erro: 'Escalão 1: escreva os valores em números.' });
  });
});

describe('calendar days of a period', () => {
  it.each([
    ['2026-03-01', '2026-03-01', 1],
    ['2026-02-27', '2026-03-02', 4],
    ['2026-12-31', '2027-01-01', 2],
    ['2026-03-02', '2026-03-01', null],
    ['', '2026-03-01', null],
  ])('%s to %s is %s', (de, ate, n) => {
    expect(diasCorridos(de, ate)).toBe(n);
  });
});
