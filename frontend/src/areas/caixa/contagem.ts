// The count of the cash drawer at the Z close: the 12 notes and coins of the kwanza, each typed as a number
// of pieces, the coins below 1 Kz typed as their value (change is given in cêntimos), and the total they make,
// in cêntimos, as the back end adds them.
import { lerDinheiro } from '../../ui/numeros';

/** The notes and coins in kwanzas, largest first (the back end's list). */
export const DENOMINACOES = [5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5, 2, 1] as const;

export type Contagem = Partial<Record<(typeof DENOMINACOES)[number], string>> & {
  /** The value of the coins below 1 Kz, typed in kwanzas ("0,60"). */
  centimos?: string;
};

/** The key under which the back end keeps the cêntimos of a stored count, one piece a cêntimo. */
export const CHAVE_CENTIMOS = '0.01';

/** The pieces typed for one denomination: a whole number of 0 or more, or null when it does not read. */
export function pecas(texto: string | undefined): number | null {
  const t = (texto ?? '').replace(/\s/g, '');
  if (t === '') return 0;
  return /^\d+$/.test(t) ? Number(t) : null;
}

export interface Total {
  /** Cêntimos counted. */
  total: number;
  /** The denominations whose text does not read as a number of pieces. */
  invalidas: number[];
  /** What goes to "caixa.fechar": the denominations with pieces, keyed by the value in kwanzas. */
  contagem: Record<string, number>;
  /** The cêntimos of the coins below 1 Kz (0 when none are typed). */
  centimos: number;
  /** Why the value of the coins below 1 Kz does not read, if it does not. */
  erroCentimos: string | null;
}

export function totalContado(c: Contagem): Total {
  let total = 0;
  const invalidas: number[] = [];
  const contagem: Record<string, number> = {};
  for (const d of DENOMINACOES) {
    const n = pecas(c[d]);
    if (n === null) {
      invalidas.push(d);
      continue;
    }
    if (n > 0) {
      contagem[String(d)] = n;
      total += d * 100 * n;
    }
  }
  const lido = lerDinheiro(c.centimos ?? '', { minimo: 0 });
  const centimos = 'erro' in lido ? 0 : (lido.valor ?? 0);
  return {
    total: total + centimos,
    invalidas,
    contagem,
    centimos,
    erroCentimos: 'erro' in lido ? lido.erro : null,
  };
}

/** One figure of the close that does not match what the session expects, in cêntimos. */
export interface Diferenca {
  descricao: string;
  esperado: number;
  contado: number;
}

/**
 * What the count differs in from the session's expected figures: the cash in kwanzas and each other mode
 * whose count was typed. A blind close shows no expected figure, so it has none.
 */
export function diferencasDoFecho(
  r: {
    cego: boolean;
    numerario_esperado: number | null;
    por_modo: Array<{ codigo: string; descricao: string; total: number | null }>;
  },
  numerario: number,
  modos: Record<string, number>,
): Diferenca[] {
  if (r.cego) return [];
  const l: Diferenca[] = [];
  if (r.numerario_esperado !== null && r.numerario_esperado !== numerario)
    l.push({ descricao: 'Numerário', esperado: r.numerario_esperado, contado: numerario });
  for (const m of r.por_modo) {
    const contado = modos[m.codigo];
    if (contado !== undefined && m.total !== null && m.total !== contado)
      l.push({ descricao: m.descricao, esperado: m.total, contado });
  }
  return l;
}
