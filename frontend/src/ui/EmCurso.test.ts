import { expect, it } from 'vitest';
import { tempoDecorrido } from './EmCurso';
import { tamanhoLegivel } from './numeros';

it.each([
  [0, '0:00'],
  [7.9, '0:07'],
  [65, '1:05'],
  [750, '12:30'],
  [3723, '1:02:03'],
  [-3, '0:00'],
])('%j seconds elapsed read %j', (s, texto) => {
  expect(tempoDecorrido(s)).toBe(texto);
});

it.each([
  [0, '0 bytes'],
  [1023, '1 023 bytes'],
  [1024, '1 KB'],
  [1536, '1,5 KB'],
  [5 * 1024 * 1024 * 1024, '5 GB'],
])('%j bytes read %j', (b, texto) => {
  expect(tamanhoLegivel(b)).toBe(texto);
});
