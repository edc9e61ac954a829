import { describe, expect, it } from 'vitest';
import { filtrar, normalizarPesquisa, ordenar, paginar, proximaOrdem } from './tabela-logica';

const linhas = [
  { id: 1, nome: 'Álvaro Neto', perfil: 'Caixa', n: 10 },
  { id: 2, nome: 'ana', perfil: 'Gestor', n: 2 },
  { id: 3, nome: 'Beatriz', perfil: null as string | null, n: null as number | null },
  { id: 4, nome: 'bruno', perfil: 'Caixa', n: 2 },
];
const valores = (l: (typeof linhas)[number]) => [l.nome, l.perfil];
const valor = (l: (typeof linhas)[number], k: string) => (l as Record<string, string | number | null>)[k];

describe('table search', () => {
  it('ignores case and accents and needs every word', () => {
    expect(normalizarPesquisa('  ÁLVARO ')).toBe('alvaro');
    expect(filtrar(linhas, 'alvaro', valores).map((l) => l.id)).toEqual([1]);
    expect(filtrar(linhas, 'caixa b', valores).map((l) => l.id)).toEqual([4]);
    expect(filtrar(linhas, '   ', valores)).toBe(linhas);
    expect(filtrar(linhas, 'zzz', valores)).toEqual([]);
  });
});

describe('table sort', () => {
  it('sorts text the Portuguese way, numbers as numbers, and keeps blanks last both ways', () => {
    expect(ordenar(linhas, { chave: 'nome', crescente: true }, valor).map((l) => l.id)).toEqual([1, 2, 3, 4]);
    expect(ordenar(linhas, { chave: 'n', crescente: true }, valor).map((l) => l.id)).toEqual([2, 4, 1, 3]);
    expect(ordenar(linhas, { chave: 'n', crescente: false }, valor).map((l) => l.id)).toEqual([1, 2, 4, 3]);
    expect(ordenar(linhas, { chave: 'perfil', crescente: false }, valor).map((l) => l.id)).toEqual([
      2, 1, 4, 3,
    ]);
  });

  it('is stable and leaves the rows alone without an order', () => {
    expect(ordenar(linhas, { chave: 'perfil', crescente: true }, valor).map((l) => l.id)).toEqual([
      1, 4, 2, 3,
    ]);
    expect(ordenar(linhas, null, valor)).toBe(linhas);
  });

  it('a new column sorts up, the same column flips', () => {
    expect(proximaOrdem(null, 'a')).toEqual({ chave: 'a', crescente: true });
    expect(proximaOrdem({ chave: 'a', crescente: true }, 'a')).toEqual({ chave: 'a', crescente: false });
    expect(proximaOrdem({ chave: 'a', crescente: false }, 'b')).toEqual({ chave: 'b', crescente: true });
  });
});

describe('table paging', () => {
  const cem = Array.from({ length: 101 }, (_, i) => i);
  it('cuts pages and clamps the page to the ones that exist', () => {
    expect(paginar(cem, 1, 25)).toMatchObject({ pagina: 1, paginas: 5, total: 101, de: 1, ate: 25 });
    expect(paginar(cem, 5, 25)).toMatchObject({ linhas: [100], de: 101, ate: 101 });
    expect(paginar(cem, 9, 25).pagina).toBe(5);
    expect(paginar(cem, 0, 25).pagina).toBe(1);
    expect(paginar([], 3, 25)).toMatchObject({ pagina: 1, paginas: 1, total: 0, de: 0, ate: 0 });
  });
});
