// What became of the sales the till sent without getting their answer (chave.ts): at the start of the page
// and at each sign-in, and again every few seconds while the server cannot be reached, the till asks the
// server about each one under its key ("pedidos.desfecho"), which tells without carrying the sale out, and
// settles it. The server records a sale it never received as not made at that moment, so that a copy still
// on its way is never made afterwards; one still being made is waited for. No session is needed: after a
// restart of the server the sign-in asks, and says, before anything else. A sale made that was the one on the
// till becomes the sale done shown to its maker (feita.ts) instead of being rung again.
import { useSyncExternalStore } from 'react';
import { ler } from '../../estado/api';
import type { DocumentoCompleto } from '../documentos/metodos';
import { assentar, chaveActual, enviosPorConfirmar, type Envio } from './chave';
import { guardarVendaFeita } from './feita';
import { VENDA_VAZIA, guardarVenda, lerVenda } from './venda';

declare module '../../estado/metodos' {
  interface Metodos {
    'pedidos.desfecho': {
      params: { id: string; metodo: string };
      resposta: { feito: boolean; dados?: unknown; erro?: string };
    };
  }
}

/** The answer for one sale: its document when it was made, null when it was not. */
export interface Desfecho extends Envio {
  doc: DocumentoCompleto | null;
  /** The sale made became the sale done its maker's till shows. */
  mostrada: boolean;
}

export const NAO_REGISTADA = 'A venda não chegou a ser registada.';

/** What the till says of a sale whose answer it learned. */
export function textoDesfecho(d: Desfecho): string {
  return d.doc ? `A venda ficou registada: ${d.doc.documento.numero_doc}.` : NAO_REGISTADA;
}

/** How long a question the server could not be asked waits before it is asked again. */
export const PAUSA_PERGUNTA = 3000;

let desfechos: Desfecho[] = [];
const ouvintes = new Set<() => void>();
let aPerguntar: Promise<void> | null = null;
let proxima: ReturnType<typeof setTimeout> | null = null;

function publicar(d: Desfecho) {
  desfechos = [...desfechos.filter((x) => x.chave !== d.chave), d];
  for (const f of ouvintes) f();
}

/** Forgets the answers shown (the cashier read them). */
export function esquecerDesfechos(utilizador?: number): void {
  desfechos = utilizador === undefined ? [] : desfechos.filter((d) => d.utilizador !== utilizador);
  for (const f of ouvintes) f();
}

async function perguntar(): Promise<void> {
  let falta = false;
  for (const e of enviosPorConfirmar()) {
    let r: { feito: boolean; dados?: unknown };
    try {
      r = await ler('pedidos.desfecho', { id: e.chave, metodo: 'documentos.emitir' });
    } catch {
      falta = true;
      continue;
    }
    const doc = r.feito ? (r.dados as DocumentoCompleto) : null;
    // Made while it was still the sale on the till (or the till holds none, as after a restart): the till
    // shows it done to its maker, and it leaves the sale in progress. Not made: the sale stays as it is, and
    // gets a new key when confirmed again.
    const noEcra = chaveActual(e.utilizador) === e.chave || lerVenda(e.utilizador).linhas.length === 0;
    assentar(e.chave);
    const mostrada = !!doc && noEcra;
    if (doc && mostrada) {
      guardarVenda(e.utilizador, VENDA_VAZIA);
      guardarVendaFeita(e.utilizador, {
        doc,
        troco: doc.documento.troco ?? 0,
        preVisualizar: false,
        impressao: null,
      });
    }
    publicar({ ...e, doc, mostrada });
  }
  if (falta && !proxima)
    proxima = setTimeout(() => {
      proxima = null;
      void perguntarDesfechos();
    }, PAUSA_PERGUNTA);
}

/** Asks about every sale sent without an answer (once at a time); those the server cannot be asked about now
 * are asked again a little later. */
export function perguntarDesfechos(): Promise<void> {
  aPerguntar ??= perguntar().finally(() => (aPerguntar = null));
  return aPerguntar;
}

/** The answers learned, as they come. */
export function useDesfechos(): Desfecho[] {
  return useSyncExternalStore(
    (f) => {
      ouvintes.add(f);
      return () => ouvintes.delete(f);
    },
    () => desfechos,
  );
}
