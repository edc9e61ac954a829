import { describe, expect, it, vi } from 'vitest';
import type { Concha } from './concha';
import { abrirJanela } from './janelas';

function concha(existe: boolean) {
  const pedidos: Array<[string, unknown]> = [];
  const c: Concha = {
    rotulo: 'main',
    invocar: async () => null,
    janela: async (op, args) => {
      pedidos.push([op, args]);
      return op === 'existe' ? existe : null;
    },
    ouvir: () => () => undefined,
    emitir: async () => null,
  };
  return { c, pedidos };
}

describe('o painel de vendas abre numa janela sua', () => {
  it('cria a janela «painel» da página embutida, ou mostra a que já existe', async () => {
    const nova = concha(false);
    expect(await abrirJanela('/tv', 'Painel de vendas', nova.c)).toBe('janela');
    expect(nova.pedidos[1]).toEqual([
      'criar',
      expect.objectContaining({
        rotulo: 'painel',
        url: 'index.html#/tv',
        titulo: 'Vormali — Painel de vendas',
      }),
    ]);
    const aberta = concha(true);
    expect(await abrirJanela('/tv', 'Painel de vendas', aberta.c)).toBe('ja-aberta');
    expect(aberta.pedidos.map(([op]) => op)).toEqual(['existe', 'mostrar']);
  });

  it('num navegador abre um separador com o endereço do ecrã', async () => {
    const abrir = vi.fn();
    vi.stubGlobal('window', { location: { href: 'http://192.168.1.5:7799/#/metas' }, open: abrir });
    try {
      expect(await abrirJanela('/tv', 'Painel de vendas', undefined)).toBe('separador');
      expect(abrir).toHaveBeenCalledWith('http://192.168.1.5:7799/#/tv', 'vormali-painel');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
