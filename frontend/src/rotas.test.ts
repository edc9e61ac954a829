import { afterEach, describe, expect, it, vi } from 'vitest';
import { seguirRota } from './rotas';

// An address with its own hash-change events, which fire only when the test says.
function enderecoFalso(hash: string) {
  const ouvintes = new Set<() => void>();
  const w = {
    location: { hash },
    addEventListener: (_: string, f: () => void) => ouvintes.add(f),
    removeEventListener: (_: string, f: () => void) => ouvintes.delete(f),
  };
  vi.stubGlobal('window', w);
  return {
    mudar: (h: string, avisar: boolean) => {
      w.location.hash = h;
      if (avisar) ouvintes.forEach((f) => f());
    },
    ouvintes,
  };
}

afterEach(() => vi.unstubAllGlobals());

describe('a rota segue o endereço', () => {
  it('um endereço mudado antes de a aplicação o ouvir abre o seu ecrã', () => {
    // The first screen was drawn for "#/"; "#/pos" came before the listener was in place.
    const e = enderecoFalso('#/');
    e.mudar('#/pos', false);
    const rotas: string[] = [];
    const parar = seguirRota((r) => rotas.push(r));
    expect(rotas).toEqual(['/pos']);
    e.mudar('#/caixa?x=1', true);
    expect(rotas).toEqual(['/pos', '/caixa']);
    parar();
    expect(e.ouvintes.size).toBe(0);
    e.mudar('#/artigos', true);
    expect(rotas).toEqual(['/pos', '/caixa']);
  });
});
