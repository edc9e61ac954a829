// A line's discount at the till is decided when it is given: the rule the emission applies at the end (a
// discount above the line's promotion and the customer's own discount needs the "pos.desconto" permission,
// and the largest discount of the sale must be within the user's limit) is applied as the discount is typed,
// so that a discount the cashier may not give asks for a supervisor's PIN there, not once the money is
// counted. The supervisor's PIN then goes with the sale, so that the emission does not ask again.

const TOLERANCIA = 0.000000001;

export const SEM_PERMISSAO_DESCONTO =
  'Alteração de preço ou desconto: é necessária a autorização de um supervisor (PIN).';

/** The largest discount of the sale as the emission weighs it: each line's with the global percentage. */
export function maiorDesconto(descontos: number[], globalPct: number): number {
  return descontos.reduce((m, d) => Math.max(m, 100 - ((100 - d) * (100 - globalPct)) / 100), 0);
}

/**
 * Why a discount given on a line needs a supervisor's PIN, in the emission's words; null when the user's
 * session gives it. `maior` is the sale's largest discount with this one in place (`maiorDesconto`);
 * `limite` 0 or less (or none) is no limit.
 */
export function pinDoDesconto(p: {
  desconto: number;
  promocao: number;
  descontoCliente: number;
  maior: number;
  permitido: boolean;
  limite: number | null;
}): string | null {
  if (p.desconto <= Math.max(p.promocao, p.descontoCliente) + TOLERANCIA) return null;
  if (!p.permitido) return SEM_PERMISSAO_DESCONTO;
  if (p.limite !== null && p.limite > 0 && p.maior > p.limite + TOLERANCIA)
    return `O desconto (${p.maior.toFixed(2)}%) excede o seu limite. É necessária a autorização de um supervisor (PIN).`;
  return null;
}

/** Whether the emission refused the supervisor's PIN the sale carried (it matches no one now, or its user
 * may not give what the sale holds): another PIN is asked. */
export function recusaDoPin(m: string): boolean {
  return m === 'PIN de autorização inválido.' || m.startsWith('O utilizador deste PIN não tem permissão');
}
