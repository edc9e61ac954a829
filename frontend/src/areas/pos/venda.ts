// The sale in progress at the till, kept for the window's session (its session storage) as it changes:
// leaving the till for another screen, a locked session or the page loaded again do not throw its lines away;
// the till shows it again when it opens. Only a sale paid, parked or emptied line by line leaves it. Not the
// browser's lasting storage: the window of every installation on a computer shares that one, and a sale
// belongs to its station.
import type { Artigo } from '../artigos/metodos';
import type { Entidade } from '../entidades/metodos';

export interface LinhaVenda {
  chave: number;
  artigo: Pick<Artigo, 'id' | 'referencia' | 'descricao' | 'taxa_pct' | 'promo_atual' | 'unidade'>;
  quantidade: number;
  /** Catalogue price (with VAT when the prices include it), cêntimos. */
  precoBase: number;
  preco: number | null;
  desconto: number | null;
}

export type ClienteVenda = Pick<Entidade, 'id' | 'nome' | 'nif'> & {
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

const CHAVE = 'vormali.pos.venda';

let proxima = 1;
/** A key for a new line, unique in this page. */
export const novaChave = () => proxima++;

/** The sale kept at this station, with new line keys; the empty sale when none is kept or it is unreadable. */
export function lerVenda(): VendaEmCurso {
  try {
    const t = sessionStorage.getItem(CHAVE);
    if (!t) return VENDA_VAZIA;
    const v = JSON.parse(t) as Partial<VendaEmCurso>;
    if (!Array.isArray(v.linhas)) return VENDA_VAZIA;
    const linhas = v.linhas.filter(
      (l): l is LinhaVenda =>
        !!l && typeof l.quantidade === 'number' && typeof l.precoBase === 'number' && !!l.artigo?.id,
    );
    return {
      linhas: linhas.map((l) => ({ ...l, chave: novaChave() })),
      cliente: v.cliente ?? null,
      cupao: v.cupao ?? null,
      vendedor: typeof v.vendedor === 'number' ? v.vendedor : null,
    };
  } catch {
    return VENDA_VAZIA;
  }
}

/** Keeps the sale (an empty one is forgotten). */
export function guardarVenda(v: VendaEmCurso): void {
  try {
    if (v.linhas.length === 0 && !v.cliente && !v.cupao && v.vendedor === null)
      sessionStorage.removeItem(CHAVE);
    else sessionStorage.setItem(CHAVE, JSON.stringify(v));
  } catch {
    // A station without storage keeps the sale while the till is open.
  }
}
