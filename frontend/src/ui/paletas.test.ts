import { describe, expect, it } from 'vitest';
import { JOGOS, contraste, resolverCores, textoSobre, variaveisCores } from './paletas';

describe('palettes', () => {
  it('knows the seven named palettes of the back end, petroleo first with the page theme colour', () => {
    expect(JOGOS.map((j) => j.nome)).toEqual([
      'petroleo',
      'azul',
      'oceano',
      'vinho',
      'floresta',
      'grafite',
      'violeta',
    ]);
    expect(JOGOS[0].marca).toBe('#0b433e');
  });

  it.each([
    [null, '#0b433e'],
    [{ paleta: 'vinho' }, '#6e1f3a'],
    [{ paleta: 'Vinho' }, '#0b433e'],
    [{ paleta: 'azul', marca: '#000000', destaque: '#ffffff' }, '#1f4e8c'],
    [{ paleta: 'personalizada', marca: ' #1A2B3C ', destaque: '#ffAA00' }, '#1a2b3c'],
    [{ paleta: 'personalizada', marca: '#abc', destaque: '#ffaa00' }, '#0b433e'],
  ])('%j draws with the main colour %s', (cores, marca) => {
    expect(resolverCores(cores as never).marca).toBe(marca);
  });

  it('keeps text readable on every palette and on a very light custom colour', () => {
    for (const j of JOGOS) {
      const v = variaveisCores({ paleta: j.nome });
      expect(contraste(v['--cor-marca'], v['--cor-sobre-marca'])).toBeGreaterThanOrEqual(4.5);
      expect(contraste(v['--cor-marca-texto'], '#f6f5f1')).toBeGreaterThanOrEqual(4.5);
    }
    const claro = variaveisCores({ paleta: 'personalizada', marca: '#f5f0a0', destaque: '#ffffff' });
    expect(claro['--cor-sobre-marca']).toBe('#1b1f23');
    expect(contraste(claro['--cor-marca-texto'], '#f6f5f1')).toBeGreaterThanOrEqual(4.5);
    expect(textoSobre('#000000')).toBe('#ffffff');
  });
});
