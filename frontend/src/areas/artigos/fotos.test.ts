import { describe, expect, it } from 'vitest';
import { bytesDe, medidas } from './fotos';

describe('photo sizes', () => {
  it.each([
    [4000, 3000, 800, 800, 600],
    [3000, 4000, 160, 120, 160],
    [500, 500, 800, 500, 500],
    [1601, 1, 160, 160, 1],
    [0, 0, 160, 1, 1],
  ])('%jx%j inside %j is %jx%j', (l, a, lado, el, ea) => {
    expect(medidas(l, a, lado)).toEqual({ largura: el, altura: ea });
  });

  it('counts the bytes of a base64 data URL', () => {
    expect(bytesDe('data:image/png;base64,' + btoa('abcd'))).toBe(4);
    expect(bytesDe('data:image/png;base64,' + btoa('abcde'))).toBe(5);
    expect(bytesDe('data:image/png;base64,' + btoa('abcdef'))).toBe(6);
  });
});
