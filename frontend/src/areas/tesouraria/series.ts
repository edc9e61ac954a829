// The figures the cash-flow charts draw, read from the back end's replies.
import type { LinhaFluxo } from './metodos';

const MESES = ['Jan', 'Fev', 'Mar', 'Abr', 'Mai', 'Jun', 'Jul', 'Ago', 'Set', 'Out', 'Nov', 'Dez'];

/** The twelve months of a year with their money in and out (months without flows at 0). */
export function meses(resumo: Array<{ mes: string; entradas: number; saidas: number }>): {
  rotulos: string[];
  entradas: number[];
  saidas: number[];
} {
  const entradas = new Array<number>(12).fill(0);
  const saidas = new Array<number>(12).fill(0);
  for (const r of resumo) {
    const i = Number(r.mes) - 1;
    if (i >= 0 && i < 12) {
      entradas[i] = r.entradas;
      saidas[i] = r.saidas;
    }
  }
  return { rotulos: MESES, entradas, saidas };
}

/**
 * The balance at the end of each day with movements in the period, from the opening balance: annulled rows
 * do not count, money in adds and everything else subtracts (as the back end sums the cash flow).
 */
export function saldoPorDia(saldoInicial: number, movimentos: LinhaFluxo[]): Array<[string, number]> {
  const porDia = new Map<string, number>();
  for (const m of movimentos) {
    if (m.anulado) continue;
    const v = m.tipo === 'ENTRADA' ? m.valor : -m.valor;
    porDia.set(m.data, (porDia.get(m.data) ?? 0) + v);
  }
  let saldo = saldoInicial;
  return [...porDia.keys()].sort().map((d) => {
    saldo += porDia.get(d)!;
    return [d, saldo];
  });
}
