import { describe, expect, it } from 'vitest';
import { avisoDe } from './api';

describe('avisoDe', () => {
  it('gives the warning a reply carries, of whatever shape the back end joined it in', () => {
    const casos: [unknown, string | null][] = [
      [null, null],
      [{ id: 3 }, null],
      [{ aviso: null }, null],
      [{ aviso: '' }, null],
      [{ aviso: 'O ficheiro não foi substituído.' }, 'O ficheiro não foi substituído.'],
      [{ aviso: ['Primeiro.', { codigo: 3 }, 'Segundo.'] }, 'Primeiro. Segundo.'],
      [{ aviso: [{ codigo: 3 }] }, null],
      [{ valor: 7, aviso: 'Falhou.' }, 'Falhou.'],
      [['aviso'], null],
    ];
    for (const [resposta, esperado] of casos)
      expect(avisoDe(resposta), JSON.stringify(resposta)).toBe(esperado);
  });
});
