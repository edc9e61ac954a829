// Search, sorting and paging of the tables, apart from the drawing so that they can be tested without a browser.

export type Valor = string | number | boolean | null | undefined;

export interface Ordem {
  chave: string;
  crescente: boolean;
}

/** Text reduced for searching: lower case, no accents. */
export function normalizarPesquisa(texto: string): string {
  return texto
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .trim();
}

/** The rows whose searchable values contain every word of the search. */
export function filtrar<T>(linhas: T[], pesquisa: string, valores: (linha: T) => Valor[]): T[] {
  const palavras = normalizarPesquisa(pesquisa).split(/\s+/).filter(Boolean);
  if (palavras.length === 0) return linhas;
  return linhas.filter((l) => {
    const texto = normalizarPesquisa(
      valores(l)
        .filter((v) => v !== null && v !== undefined)
        .map(String)
        .join(' '),
    );
    return palavras.every((p) => texto.includes(p));
  });
}

const colador = new Intl.Collator('pt', { sensitivity: 'base', numeric: true });

export function comparar(a: Valor, b: Valor): number {
  const vazioA = a === null || a === undefined || a === '';
  const vazioB = b === null || b === undefined || b === '';
  if (vazioA || vazioB) return vazioA === vazioB ? 0 : vazioA ? 1 : -1; // empty values last
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  if (typeof a === 'boolean' && typeof b === 'boolean') return Number(a) - Number(b);
  return colador.compare(String(a), String(b));
}

/** Stable sort; empty values stay last in either direction. */
export function ordenar<T>(linhas: T[], ordem: Ordem | null, valor: (linha: T, chave: string) => Valor): T[] {
  if (!ordem) return linhas;
  const sinal = ordem.crescente ? 1 : -1;
  return linhas
    .map((l, i) => ({ l, i }))
    .sort((x, y) => {
      const a = valor(x.l, ordem.chave);
      const b = valor(y.l, ordem.chave);
      const vazioA = a === null || a === undefined || a === '';
      const vazioB = b === null || b === undefined || b === '';
      const c = vazioA || vazioB ? comparar(a, b) : sinal * comparar(a, b);
      return c !== 0 ? c : x.i - y.i;
    })
    .map((x) => x.l);
}

export interface Pagina<T> {
  linhas: T[];
  pagina: number;
  paginas: number;
  total: number;
  de: number;
  ate: number;
}

/** One page (counted from 1), the page number clamped to the pages that exist. */
export function paginar<T>(linhas: T[], pagina: number, tamanho: number): Pagina<T> {
  const total = linhas.length;
  const paginas = Math.max(1, Math.ceil(total / tamanho));
  const p = Math.min(Math.max(1, pagina), paginas);
  const inicio = (p - 1) * tamanho;
  const fatia = linhas.slice(inicio, inicio + tamanho);
  return {
    linhas: fatia,
    pagina: p,
    paginas,
    total,
    de: total === 0 ? 0 : inicio + 1,
    ate: inicio + fatia.length,
  };
}

/** A click on a header: a new column sorts ascending, the same column flips. */
export function proximaOrdem(actual: Ordem | null, chave: string): Ordem {
  if (actual && actual.chave === chave) return { chave, crescente: !actual.crescente };
  return { chave, crescente: true };
}
