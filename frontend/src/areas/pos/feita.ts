// The sale done at the till, kept for the window's session (its session storage, as the sale in progress is)
// from the moment its document comes back until the cashier starts the next sale, leaves the till or signs
// out. A call after the sale that finds the session gone (a server station started again forgets the sessions
// it held) takes the window to the sign-in at once: the sign-in says which sale was issued, and the till shows
// it again to its maker once signed in, so that it is never rung a second time.
import { useSyncExternalStore } from 'react';
import type { DocumentoCompleto } from '../documentos/metodos';

/** The sale done; `impressao`, why it was not printed on the thermal printer (the page is printed instead). */
export interface Feita {
  doc: DocumentoCompleto;
  troco: number;
  preVisualizar: boolean;
  impressao: string | null;
}

/** Why the receipt was not printed when its call found the session ended or locked: it is printed from the
 * sale done once the session is open again. */
export const TALAO_SEM_SESSAO = 'O talão não foi impresso porque a sessão foi interrompida.';

const CHAVE = 'vormali.pos.feita';

type Guardada = Feita & { utilizador: number };

const ouvintes = new Set<() => void>();
// The text last read, with what it reads as: the same text gives the same object, as a store must.
let lido: { texto: string | null; valor: Guardada | null } = { texto: null, valor: null };

function ler(): Guardada | null {
  let texto: string | null;
  try {
    texto = sessionStorage.getItem(CHAVE);
  } catch {
    return null;
  }
  if (texto === lido.texto) return lido.valor;
  let valor: Guardada | null = null;
  try {
    const v = texto ? (JSON.parse(texto) as Partial<Guardada>) : null;
    if (v && typeof v.utilizador === 'number' && typeof v.doc?.documento?.numero_doc === 'string')
      valor = {
        utilizador: v.utilizador,
        doc: v.doc,
        troco: typeof v.troco === 'number' ? v.troco : 0,
        preVisualizar: !!v.preVisualizar,
        impressao: typeof v.impressao === 'string' ? v.impressao : null,
      };
  } catch {
    valor = null;
  }
  lido = { texto, valor };
  return valor;
}

function escrever(v: Guardada | null) {
  try {
    if (v) sessionStorage.setItem(CHAVE, JSON.stringify(v));
    else sessionStorage.removeItem(CHAVE);
  } catch {
    // A window without storage shows the sale done only while the till is open.
  }
  for (const f of ouvintes) f();
}

/** The sale done this user left on the till, or null. */
export function lerVendaFeita(utilizador: number): Feita | null {
  const g = ler();
  if (!g || g.utilizador !== utilizador) return null;
  return { doc: g.doc, troco: g.troco, preVisualizar: g.preVisualizar, impressao: g.impressao };
}

/** Keeps the sale done that the till shows now to this user. */
export function guardarVendaFeita(utilizador: number, f: Feita): void {
  escrever({ ...f, utilizador });
}

/** Changes the kept sale done, when it is still this document's (the next sale may have started meanwhile). */
export function mudarVendaFeita(documento: number, m: Partial<Feita>): void {
  const g = ler();
  if (g && g.doc.documento.id === documento) escrever({ ...g, ...m });
}

/** Forgets the sale done: the next sale started, or the cashier left the till or signed out. */
export function esquecerVendaFeita(): void {
  if (ler()) escrever(null);
}

/** The kept sale done, whoever made it, as it changes: what the sign-in shows. */
export function useVendaFeitaGuardada(): Feita | null {
  return useSyncExternalStore((f) => {
    ouvintes.add(f);
    return () => ouvintes.delete(f);
  }, ler);
}
