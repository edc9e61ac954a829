import { expect, it } from 'vitest';
import { ALFABETO_CHAVE, gerarChave } from './dados';

it('a generated key has 20 characters of the alphabet, from the secure source, and differs each time', () => {
  const a = gerarChave();
  expect(a).toHaveLength(20);
  expect([...a].every((c) => ALFABETO_CHAVE.includes(c))).toBe(true);
  expect(gerarChave()).not.toBe(a);
});

it('draws again the bytes that would favour the first characters of the alphabet', () => {
  // 255 is past the largest multiple of the alphabet's length: it is skipped, never taken as a character.
  const fonte = (b: Uint8Array) => b.fill(255).fill(1, b.length - 3);
  expect(gerarChave(3, fonte)).toBe(ALFABETO_CHAVE[1].repeat(3));
});
