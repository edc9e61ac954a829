import { describe, expect, it } from 'vitest';
import { FilaDeLeituras } from './leituras';

describe('the queue of codes read', () => {
  it('looks codes up one at a time in the order read, though the first takes longer and one fails', async () => {
    const tratados: string[] = [];
    let aoMesmoTempo = 0;
    let maximo = 0;
    let fim: () => void = () => {};
    const acabou = new Promise<void>((r) => (fim = r));
    const fila = new FilaDeLeituras(async (c) => {
      maximo = Math.max(maximo, ++aoMesmoTempo);
      await new Promise((r) => setTimeout(r, c === 'A' ? 20 : 1));
      aoMesmoTempo--;
      tratados.push(c);
      if (c === 'B') throw new Error('falhou');
      if (tratados.length === 4) fim();
    });
    for (const c of ['A', 'B', 'C', 'D']) fila.ler(c);
    expect(fila.pendentes).toBe(4);
    await acabou;
    await new Promise((r) => setTimeout(r, 0));
    expect(tratados).toEqual(['A', 'B', 'C', 'D']);
    expect(maximo).toBe(1);
    expect(fila.pendentes).toBe(0);
  });

  it('once stopped, drops what waits and takes no more', async () => {
    const tratados: string[] = [];
    const fila = new FilaDeLeituras(async (c) => {
      tratados.push(c);
      await new Promise((r) => setTimeout(r, 5));
    });
    fila.ler('A');
    fila.ler('B');
    fila.parar();
    fila.ler('C');
    await new Promise((r) => setTimeout(r, 20));
    expect(tratados).toEqual(['A']);
  });
});
