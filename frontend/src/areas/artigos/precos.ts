// The price levels of the article form: each level shows its price without and with VAT side by side, and
// typing either fills the other at the article's rate, rounded half away from zero to the cêntimo as the
// back end rounds. What is saved is the back end's answer; these figures only keep the two sides in step.

/** The price with VAT of a price without VAT at `taxa` percent. */
export function comIva(semIva: number, taxa: number): number {
  return arredondar(semIva * (1 + taxa / 100));
}

/** The price without VAT of a price with VAT at `taxa` percent. */
export function semIva(comIva: number, taxa: number): number {
  return arredondar(comIva / (1 + taxa / 100));
}

function arredondar(x: number): number {
  // Half away from zero; the small offset absorbs the binary error of products such as 1,15 * 100.
  const r = Math.round(Math.abs(x) + 1e-9);
  return x < 0 ? -r : r;
}

/** Which side of a level the user typed last: that side is sent, the other is the server's to derive. */
export type Lado = 'sem' | 'com';

export interface NivelForm {
  sem: number | null;
  com: number | null;
  lado: Lado;
}

/** The level after one side was typed: the typed side kept, the other derived (or emptied). */
export function mudarNivel(lado: Lado, valor: number | null, taxa: number): NivelForm {
  if (valor === null) return { sem: null, com: null, lado };
  return lado === 'sem'
    ? { sem: valor, com: comIva(valor, taxa), lado }
    : { sem: semIva(valor, taxa), com: valor, lado };
}

/** The level again at a new rate: the side typed last stays, the other follows the rate. */
export function novaTaxa(n: NivelForm, taxa: number): NivelForm {
  return mudarNivel(n.lado, n.lado === 'sem' ? n.sem : n.com, taxa);
}

/** The pair to send for a level: only the side typed last, so that the back end derives the other. */
export function paraEnviar(n: NivelForm): { preco: number | null; pvp: number | null } {
  if (n.sem === null && n.com === null) return { preco: null, pvp: null };
  return n.lado === 'com' ? { preco: null, pvp: n.com } : { preco: n.sem, pvp: null };
}

/** Whether level `nivel` (1 to 4) of an article was written with VAT. */
export function escritoComIva(a: { niveis_com_iva?: number }, nivel: number): boolean {
  return (((a.niveis_com_iva ?? 0) >> (nivel - 1)) & 1) === 1;
}

/** The price a sale line starts from at a level, as the back end's emission takes it: with VAT in a shop
 * whose prices include it, and in one whose prices do not when the level was written with VAT and its two
 * prices still go together (then the customer pays that price for any quantity); else without VAT. */
export function precoDeVenda(
  preco: number,
  pvp: number | null | undefined,
  taxa: number,
  comIvaNaLoja: boolean,
  escrito: boolean,
): { preco: number; comIva: boolean } {
  const par = pvp != null && semIva(pvp, taxa) === preco ? pvp : null;
  if (comIvaNaLoja) return { preco: par ?? comIva(preco, taxa), comIva: true };
  if (escrito && par !== null) return { preco: par, comIva: true };
  return { preco, comIva: false };
}
