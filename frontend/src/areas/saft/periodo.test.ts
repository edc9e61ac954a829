import { describe, expect, it } from 'vitest';
import { descreverPeriodo, fimDoAnoSeCruza, mesDe, partesDoCaminho, tamanho } from './periodo';

describe('the SAF-T period and the file written', () => {
  it.each([
    [new Date(2026, 1, 14), false, { de: '2026-02-01', ate: '2026-02-28' }],
    [new Date(2024, 1, 14), false, { de: '2024-02-01', ate: '2024-02-29' }],
    [new Date(2026, 11, 31), false, { de: '2026-12-01', ate: '2026-12-31' }],
    [new Date(2026, 0, 5), true, { de: '2025-12-01', ate: '2025-12-31' }],
  ])('month of %s (previous: %s)', (dia, anterior, periodo) => expect(mesDe(dia, anterior)).toEqual(periodo));

  // Seen on the 14th of January 2026.
  it.each([
    ['2026-01-01', '2026-01-31', 'Período: Janeiro de 2026 (este mês), de 01/01/2026 a 31/01/2026.'],
    ['2025-12-01', '2025-12-31', 'Período: Dezembro de 2025 (o mês anterior), de 01/12/2025 a 31/12/2025.'],
    ['2024-02-01', '2024-02-29', 'Período: Fevereiro de 2024, de 01/02/2024 a 29/02/2024.'],
    ['2026-01-01', '2026-01-30', 'Período: de 01/01/2026 a 30/01/2026.'],
    ['2025-12-01', '2026-01-31', 'Período: de 01/12/2025 a 31/01/2026.'],
    ['2026-01-01', '', ''],
  ])('the period from %j to %j reads %j', (de, ate, texto) =>
    expect(descreverPeriodo(de, ate, new Date(2026, 0, 14))).toBe(texto),
  );

  it.each([
    ['2026-12-01', '2027-01-31', '2026-12-31'],
    ['2025-06-01', '2027-01-01', '2025-12-31'],
    ['2026-01-01', '2026-12-31', null],
    ['2026-12-01', '', null],
    ['', '2027-01-31', null],
  ])('a period from %s to %s ends at the year end %s', (de, ate, fim) =>
    expect(fimDoAnoSeCruza(de, ate)).toBe(fim),
  );

  it('splits the path into the folder and the file name', () => {
    expect(partesDoCaminho('/home/ana/Downloads/SAFT_AO_5417000000_2026-12-01_2026-12-31.xml')).toEqual({
      pasta: '/home/ana/Downloads',
      nome: 'SAFT_AO_5417000000_2026-12-01_2026-12-31.xml',
    });
    expect(partesDoCaminho('/x.xml')).toEqual({ pasta: '/', nome: 'x.xml' });
  });

  it('writes sizes in bytes, KB and MB', () => {
    expect([tamanho(900), tamanho(2048), tamanho(5 * 1024 * 1024)]).toEqual(['900 B', '2,0 KB', '5,0 MB']);
  });
});
