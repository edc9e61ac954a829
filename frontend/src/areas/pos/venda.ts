// The sale in progress at the till, kept for the window's session (its session storage) as it changes:
// leaving the till for another screen, a locked session or the page loaded again do not throw its lines away;
// the till shows it again when it opens. Only a sale paid, parked or emptied line by line leaves it. Not the
// browser's lasting storage: the window of every installation on a computer shares that one, and a sale
// belongs to its station. Each user's sale is kept apart, under the user's id: another user signing in at the
// same station (after a lock, or after the first signed out) never finds it, and its maker gets it back.
// Signing out parks it under its maker (`suspenderAoSair`), since the maker may not come back to this window.
import { chamar } from '../../estado/api';
import { contagem } from '../../ui/numeros';
import type { Artigo } from '../artigos/metodos';
import type { Entidade } from '../entidades/metodos';

export interface LinhaVenda {
  chave: number;
  /** The article as the till last read it: its prices price the line again when the customer changes (a line
   *  kept from before may lack them). */
  artigo: Pick<Artigo, 'id' | 'referencia' | 'descricao' | 'taxa_pct' | 'promo_atual' | 'unidade'> &
    Partial<Pick<Artigo, 'preco1' | 'preco2' | 'preco3' | 'preco4' | 'pvp1' | 'pvp2' | 'pvp3' | 'pvp4'>> &
    Pick<Artigo, 'niveis_com_iva'>;
  quantidade: number;
  /** Catalogue price (with VAT when the line starts from its price with VAT), cêntimos. */
  precoBase: number;
  /** The price typed at the till, with VAT when the line starts from its price with VAT. */
  preco: number | null;
  desconto: number | null;
  /** The line starts from its price with VAT: always in a shop whose prices include VAT, and in one whose
   *  prices do not for an article priced with VAT or a price typed at the till. Absent (a sale kept from
   *  before): as the shop's prices. */
  comIva?: boolean;
}

export type ClienteVenda = Pick<Entidade, 'id' | 'nome' | 'nif'> & {
  /** The customer's price level (the lines are priced at it) and own discount (a line's discount up to it
   *  needs no authorisation); absent in a sale kept from before: level 1, no discount. */
  nivel_preco?: number | null;
  desconto?: number | null;
  vendedor_id?: number | null;
  /** The customer's usual withholding, which the sale applies. */
  retencao?: string | null;
};

export interface Cupao {
  codigo: string;
  tipo: string;
  valor: number;
}

export interface VendaEmCurso {
  linhas: LinhaVenda[];
  cliente: ClienteVenda | null;
  cupao: Cupao | null;
  vendedor: number | null;
}

export const VENDA_VAZIA: VendaEmCurso = { linhas: [], cliente: null, cupao: null, vendedor: null };

const PREFIXO = 'vormali.pos.venda.';
const chaveDe = (utilizador: number) => PREFIXO + utilizador;

let proxima = 1;
/** A key for a new line, unique in this page. */
export const novaChave = () => proxima++;

/** What is kept: the sale with the total the till showed for it (the total of its parking). */
type Guardada = VendaEmCurso & { total?: number };

function lerGuardada(utilizador: number): Guardada | null {
  try {
    const t = sessionStorage.getItem(chaveDe(utilizador));
    if (!t) return null;
    const v = JSON.parse(t) as Partial<Guardada>;
    if (!Array.isArray(v.linhas)) return null;
    const linhas = v.linhas.filter(
      (l): l is LinhaVenda =>
        !!l && typeof l.quantidade === 'number' && typeof l.precoBase === 'number' && !!l.artigo?.id,
    );
    return {
      linhas: linhas.map((l) => ({ ...l, chave: novaChave() })),
      cliente: v.cliente ?? null,
      cupao: v.cupao ?? null,
      vendedor: typeof v.vendedor === 'number' ? v.vendedor : null,
      total: typeof v.total === 'number' ? v.total : undefined,
    };
  } catch {
    return null;
  }
}

/** The sale this user keeps at this station, with new line keys; the empty sale when none is kept or it is
 * unreadable. */
export function lerVenda(utilizador: number): VendaEmCurso {
  const g = lerGuardada(utilizador);
  return g ? { linhas: g.linhas, cliente: g.cliente, cupao: g.cupao, vendedor: g.vendedor } : VENDA_VAZIA;
}

/** Keeps this user's sale with its total (an empty sale is forgotten). */
export function guardarVenda(utilizador: number, v: VendaEmCurso, total = 0): void {
  try {
    if (v.linhas.length === 0 && !v.cliente && !v.cupao && v.vendedor === null)
      sessionStorage.removeItem(chaveDe(utilizador));
    else sessionStorage.setItem(chaveDe(utilizador), JSON.stringify({ ...v, total }));
  } catch {
    // A station without storage keeps the sale while the till is open.
  }
}

/** The parking of a sale: its customer, a note of what it holds, its total and the cart itself. */
export function pedidoDeSuspensao(v: VendaEmCurso, total: number) {
  return {
    entidade_id: v.cliente?.id ?? null,
    entidade_nome: v.cliente?.nome ?? null,
    descricao: `${contagem(v.linhas.length, 'artigo', 'artigos')}: ${v.linhas[0]?.artigo.descricao ?? ''}`,
    total,
    dados: { pos: true, cliente: v.cliente, linhas: v.linhas, vendedor: v.vendedor },
  };
}

/**
 * Before this user signs out: parks the sale kept for them, under their name, and forgets it here. True when
 * a sale was parked, false when there was none; rejects with the refusal when it could not be parked (the
 * sale is still kept for them).
 */
export async function suspenderAoSair(utilizador: number): Promise<boolean> {
  const g = lerGuardada(utilizador);
  if (!g || g.linhas.length === 0) return false;
  await chamar('suspensos.guardar', pedidoDeSuspensao(g, g.total ?? 0));
  try {
    sessionStorage.removeItem(chaveDe(utilizador));
  } catch {
    // Nothing kept to forget.
  }
  return true;
}
