// The board's and the goals' data, apart from the drawing.
import { formatarKz } from '../../ui';

/** The goals as sent: store id to cêntimos, only the goals above 0 (a blank or 0 removes a store's goal). */
export function metasParaEnviar(valores: Record<string, number | null>): Record<string, number> {
  const r: Record<string, number> = {};
  for (const [id, v] of Object.entries(valores)) if (v !== null && v > 0) r[id] = v;
  return r;
}

/** An amount for a wall screen: whole kwanzas with their thousands, "1 234 568 Kz". */
export function kzInteiro(centimos: number): string {
  return formatarKz(Math.round(centimos / 100) * 100).replace(/,00$/, '') + ' Kz';
}

/** The progress bar's width: 0 to 100 %, whatever the percentage. */
export function larguraBarra(percentagem: number | null): number {
  if (percentagem === null || !Number.isFinite(percentagem)) return 0;
  return Math.max(0, Math.min(100, percentagem));
}
