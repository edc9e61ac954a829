// How a lot stands against its expiry date: expired, near (within the article's warning period, 30 days
// when the article sets none), or fine; a lot without a date never expires.
export type EstadoValidade = 'expirado' | 'proximo' | 'ok' | 'sem';

export function estadoValidade(dias: number | null, aviso: number | null): EstadoValidade {
  if (dias === null) return 'sem';
  if (dias < 0) return 'expirado';
  return dias <= (aviso ?? 30) ? 'proximo' : 'ok';
}

/** A stock row at or below its minimum (an article without a minimum is never short). */
export function abaixoDoMinimo(quantidade: number, minimo: number | null): boolean {
  return minimo !== null && minimo > 0 && quantidade <= minimo;
}
