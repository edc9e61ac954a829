// Paying with the customer's loyalty points at the till: the mode the back end keeps out of the lookup list
// (it is offered only for an identified customer whose balance may be spent), and the check of a points line
// against the balance before the sale is sent.
import { kwanzas } from '../../ui';
import type { PagamentoEntrada } from '../documentos/calculo';

export const MODO_PONTOS = { codigo: 'DE', descricao: 'Pontos de fidelização' } as const;

export interface SaldoPontos {
  pontos: number;
  valor: number;
  pode_pagar: boolean;
}

export function podePagarComPontos(s: SaldoPontos | undefined | null): boolean {
  return !!s && s.pode_pagar && s.valor > 0;
}

/** The message for points lines worth more than the customer's points, or null when they fit. */
export function valorPontosInvalido(
  pagamentos: readonly PagamentoEntrada[],
  s: SaldoPontos | undefined | null,
): string | null {
  const emPontos = pagamentos.filter((p) => p.modo === MODO_PONTOS.codigo).reduce((t, p) => t + p.valor, 0);
  if (emPontos <= 0) return null;
  if (!podePagarComPontos(s)) return 'Este cliente não pode pagar com pontos.';
  if (emPontos > s!.valor) return `Os pontos do cliente só pagam até ${kwanzas(s!.valor)}.`;
  return null;
}
