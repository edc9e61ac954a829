// The prices of the sale at the till. A line starts from the article's price at the customer's price level,
// as the emission takes it; before the money is counted (the payment opening, a parked sale taken back) the
// till asks the catalogue again, since a price changed at another station since the scan would otherwise be
// paid at one figure and issued at another. Each article whose price moved is named with its new price, and
// the lines, the total, the payment and the customer's screen follow. A price typed at the till stays as
// typed. The sale then sends the price of every line, so that the document is issued at the price shown or
// refused (a price changed after that is a price the cashier did not see).
import { chamar } from '../../estado/api';
import { kwanzas } from '../../ui';
import type { Artigo } from '../artigos/metodos';
import { comIva as comIvaDe, escritoComIva, precoDeVenda } from '../artigos/precos';
import type { LinhaVenda } from './venda';

/** What of an article prices a line. */
export type PrecosArtigo = Pick<Artigo, 'preco1' | 'taxa_pct' | 'niveis_com_iva'> &
  Partial<Pick<Artigo, 'preco2' | 'preco3' | 'preco4' | 'pvp1' | 'pvp2' | 'pvp3' | 'pvp4'>>;

/** The price a sale line starts from for a customer of price level `nivel`: the level's price when the
 * article has one above 0 (levels 2 to 4), else the first; with VAT as `precoDeVenda` says. */
export function precoNaVenda(
  a: PrecosArtigo,
  nivel: number | null | undefined,
  comIvaNaLoja: boolean,
): { preco: number; comIva: boolean } {
  const precos = [a.preco1, a.preco2, a.preco3, a.preco4];
  const pvps = [a.pvp1, a.pvp2, a.pvp3, a.pvp4];
  const n = nivel ?? 1;
  const i = n >= 2 && n <= 4 && (precos[n - 1] ?? 0) > 0 ? n - 1 : 0;
  return precoDeVenda(precos[i] ?? 0, pvps[i], a.taxa_pct, comIvaNaLoja, escritoComIva(a, i + 1));
}

/** Whether the line's price is taken with VAT (a line kept from before says nothing: as the shop's prices). */
export const linhaComIva = (l: LinhaVenda, comIvaNaLoja: boolean) => l.comIva ?? comIvaNaLoja;

/** The unit price the customer pays: the line's own with VAT, or its price without VAT with the VAT added. */
export function precoAoCliente(l: LinhaVenda, comIvaNaLoja: boolean): number {
  const p = l.preco ?? l.precoBase;
  return linhaComIva(l, comIvaNaLoja) ? p : comIvaDe(p, l.artigo.taxa_pct);
}

/** The price of a line as the sale sends it: the price shown, with VAT or without as the line takes it. */
export function precoEnviado(l: LinhaVenda, comIvaNaLoja: boolean) {
  const p = l.preco ?? l.precoBase;
  return linhaComIva(l, comIvaNaLoja) ? { pvp_unitario: p } : { preco_unitario: p };
}

/** The line priced from these prices of its article at level `nivel`; a price typed at the till stays the
 * line's price whatever the catalogue says, with VAT as typed. */
function comPrecos(l: LinhaVenda, a: PrecosArtigo, nivel: number | null | undefined, comIvaNaLoja: boolean) {
  const base = precoNaVenda(a, nivel, comIvaNaLoja);
  return { ...l, precoBase: base.preco, comIva: l.preco !== null ? l.comIva : base.comIva };
}

/** The line at another price level, from the prices of its article it keeps (a line kept without them stays
 * as it is). */
export function noNivel(l: LinhaVenda, nivel: number | null | undefined, comIvaNaLoja: boolean): LinhaVenda {
  const a = l.artigo;
  if (a.preco1 === undefined) return l;
  return comPrecos(l, { ...a, preco1: a.preco1 }, nivel, comIvaNaLoja);
}

/** The lines priced afresh from the articles as they are now (a line whose article is not among them is left
 * as it was), with a sentence for each article whose price to the customer changed. */
export function aplicarPrecos(
  linhas: LinhaVenda[],
  artigos: Artigo[],
  nivel: number | null | undefined,
  comIvaNaLoja: boolean,
): { linhas: LinhaVenda[]; mensagens: string[] } {
  const porId = new Map(artigos.map((a) => [a.id, a]));
  const ditos = new Set<number>();
  const mensagens: string[] = [];
  const novas = linhas.map((l) => {
    const a = porId.get(l.artigo.id);
    if (!a) return l;
    const nova = comPrecos({ ...l, artigo: { ...l.artigo, ...a } }, a, nivel, comIvaNaLoja);
    const agora = precoAoCliente(nova, comIvaNaLoja);
    if (agora !== precoAoCliente(l, comIvaNaLoja) && !ditos.has(a.id)) {
      ditos.add(a.id);
      mensagens.push(`O preço de ${a.descricao} mudou para ${kwanzas(agora)}.`);
    }
    return nova;
  });
  return { linhas: novas, mensagens };
}

/** The articles of these lines as the catalogue has them now; null when they could not be read. */
export async function artigosDoMomento(linhas: LinhaVenda[]): Promise<Artigo[] | null> {
  const ids = [...new Set(linhas.map((l) => l.artigo.id))];
  if (ids.length === 0) return [];
  try {
    return await chamar('artigos.porIds', { ids });
  } catch {
    return null;
  }
}
