import { describe, expect, it } from 'vitest';
import { dataParaIso, isoParaData, semanasDoMes, somarDias, somarMeses } from './datas';
import { dataHora } from './Pagina';

describe('dates shown day first and sent as YYYY-MM-DD', () => {
  it.each([
    ['14/12/2026', '2026-12-14'],
    ['14-12-2026', '2026-12-14'],
    ['14.12.2026', '2026-12-14'],
    ['14122026', '2026-12-14'],
    ['1/2/2026', '2026-02-01'],
    [' 29/02/2028 ', '2028-02-29'],
    ['12/07/2026', '2026-07-12'],
  ])('%j is %j', (texto, iso) => {
    expect(dataParaIso(texto)).toBe(iso);
  });

  it.each([
    ['29/02/2026'],
    ['31/04/2026'],
    ['14/13/2026'],
    ['00/01/2026'],
    ['2026-12-14'],
    ['14/12/26'],
    ['abc'],
    [''],
  ])('%j is no date', (texto) => {
    expect(dataParaIso(texto)).toBeNull();
  });

  it('shows the back end date as dd/mm/aaaa, and back', () => {
    expect(isoParaData('2026-12-14')).toBe('14/12/2026');
    expect(isoParaData('2026-07-12')).toBe('12/07/2026');
    expect(dataParaIso(isoParaData('2024-02-29'))).toBe('2024-02-29');
    expect(isoParaData('')).toBe('');
  });

  // The moments of lists and reports (parked sales, sessions, the audit): day first, to the minute.
  it.each([
    ['2026-03-05T14:07:33', '05/03/2026 14:07'],
    ['2026-03-05 09:00:00', '05/03/2026 09:00'],
    ['2026-03-05T23:59', '05/03/2026 23:59'],
    [null, '—'],
    ['', '—'],
    ['2026-03-05', '05/03/2026'],
    ['ontem', 'ontem'],
  ])('the moment %j reads %j', (texto, visto) => {
    expect(dataHora(texto)).toBe(visto);
  });

  it('moves days and months across year ends', () => {
    expect(somarDias('2026-12-31', 1)).toBe('2027-01-01');
    expect(somarDias('2024-03-01', -1)).toBe('2024-02-29');
    expect(somarMeses(2026, 12, 1)).toEqual([2027, 1]);
    expect(somarMeses(2026, 1, -1)).toEqual([2025, 12]);
  });

  it('lays a month out in whole weeks from Monday', () => {
    const dez = semanasDoMes(2026, 12); // 1 December 2026 is a Tuesday
    expect(dez[0][0]).toBe('2026-11-30');
    expect(dez[0][1]).toBe('2026-12-01');
    expect(dez.at(-1)!.includes('2026-12-31')).toBe(true);
    expect(dez.every((s) => s.length === 7)).toBe(true);
    const fev = semanasDoMes(2027, 2); // 1 February 2027 is a Monday, 28 days: four weeks exactly
    expect(fev).toHaveLength(4);
    expect(fev[0][0]).toBe('2027-02-01');
  });
});
