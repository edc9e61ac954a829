// The browser client's pieces that need a real page: the exchanges by fetch with the same origin, the derived
// key kept in IndexedDB (a non-extractable CryptoKey, or the 32 bytes where the page has no Web Crypto), the
// token in localStorage, and the key prompt that the page draws (PedidoChave.tsx).
import { CHAVE_POSTO, MSG_NAO_LIGADO } from '../ponte';
import { RespostaPerdida, criarLigacao, novoToken, type ChaveGuardada, type Guarda } from './cliente';

export const CHAVE_TOKEN = 'vormali.token';
const BASE = 'vormali-rede';
const LOJA = 'chave';

/**
 * One exchange with the server the page came from (`OpcoesCliente.pedir`). A POST that fails may have reached
 * the server, whatever the failure: a page cannot tell a connection refused from one cut once the request
 * went out, so each of its failures (a reply not come within `espera` included) is a RespostaPerdida.
 */
export async function pedir(verbo: 'GET' | 'POST', corpo?: string, espera?: number): Promise<unknown> {
  const falha = (texto: string) => (verbo === 'POST' ? new RespostaPerdida(texto) : new Error(texto));
  const motivo = (e: unknown) => (e instanceof Error ? e.message : String(e));
  // The wait covers the body too: a reply that stops half-way is as lost as one that never starts.
  const parar = new AbortController();
  const prazo = espera === undefined ? undefined : setTimeout(() => parar.abort(), espera);
  try {
    let r: Response;
    try {
      r = await fetch(verbo === 'GET' ? '/rede/info' : '/', {
        method: verbo,
        headers: verbo === 'POST' ? { 'Content-Type': 'application/json; charset=utf-8' } : undefined,
        body: corpo,
        cache: 'no-store',
        credentials: 'omit',
        signal: parar.signal,
      });
    } catch (e) {
      throw falha(`Sem ligação ao servidor ${window.location.host}: ${motivo(e)}`);
    }
    let texto: string;
    try {
      texto = await r.text();
    } catch (e) {
      throw falha('Resposta do servidor interrompida: ' + motivo(e));
    }
    try {
      return JSON.parse(texto.trim());
    } catch {
      throw falha(`O servidor respondeu de forma inesperada: HTTP/1.1 ${r.status} ${r.statusText}`.trim());
    }
  } finally {
    clearTimeout(prazo);
  }
}

function abrirBase(): Promise<IDBDatabase> {
  return new Promise((resolver, rejeitar) => {
    const p = indexedDB.open(BASE, 1);
    p.onupgradeneeded = () => p.result.createObjectStore(LOJA);
    p.onsuccess = () => resolver(p.result);
    p.onerror = () => rejeitar(p.error);
  });
}

function naLoja<T>(modo: IDBTransactionMode, f: (l: IDBObjectStore) => IDBRequest): Promise<T> {
  return abrirBase().then((db) =>
    new Promise<T>((resolver, rejeitar) => {
      const p = f(db.transaction(LOJA, modo).objectStore(LOJA));
      p.onsuccess = () => resolver(p.result as T);
      p.onerror = () => rejeitar(p.error);
    }).finally(() => db.close()),
  );
}

/** The kept key in IndexedDB; where the browser has none (or refuses it), it lasts only for this page. */
export function guardaDoNavegador(): Guarda {
  let memoria: ChaveGuardada | null = null;
  const valido = (v: unknown): v is ChaveGuardada =>
    !!v && typeof (v as ChaveGuardada).sal === 'string' && !!(v as ChaveGuardada).chave;
  return {
    async ler() {
      try {
        const v = await naLoja<unknown>('readonly', (l) => l.get('actual'));
        return valido(v) ? v : memoria;
      } catch {
        return memoria;
      }
    },
    async guardar(c) {
      memoria = c;
      await naLoja('readwrite', (l) => l.put(c, 'actual')).catch(() => undefined);
    },
    async apagar() {
      memoria = null;
      await naLoja('readwrite', (l) => l.delete('actual')).catch(() => undefined);
    },
  };
}

function lerLocal(chave: string): string | null {
  try {
    return localStorage.getItem(chave);
  } catch {
    return null;
  }
}

let tokenDaPagina: string | null = null;
function token(): string {
  const t = lerLocal(CHAVE_TOKEN);
  if (t && /^[a-z]{24}$/.test(t)) return t;
  tokenDaPagina ??= novoToken();
  try {
    localStorage.setItem(CHAVE_TOKEN, tokenDaPagina);
  } catch {
    // private mode: the token lasts only for this page
  }
  return tokenDaPagina;
}

function posto(): number {
  const n = Number(lerLocal(CHAVE_POSTO));
  return Number.isSafeInteger(n) && n > 0 ? n : 1;
}

// ---- the key prompt: one question at a time, answered by the PedidoChave component

export interface PerguntaChave {
  motivo: string | null;
  responder: (chave: string) => void;
  recusar: () => void;
}

let pergunta: PerguntaChave | null = null;
const ouvintes = new Set<() => void>();

export function perguntaActual(): PerguntaChave | null {
  return pergunta;
}

export function ouvirPergunta(f: () => void): () => void {
  ouvintes.add(f);
  return () => ouvintes.delete(f);
}

function mudar(p: PerguntaChave | null) {
  pergunta = p;
  for (const f of ouvintes) f();
}

export function pedirChave(motivo: string | null): Promise<string> {
  return new Promise((resolver, rejeitar) =>
    mudar({
      motivo,
      responder: (c) => {
        mudar(null);
        resolver(c);
      },
      recusar: () => {
        mudar(null);
        rejeitar(new Error(MSG_NAO_LIGADO));
      },
    }),
  );
}

/** The client of this page: the station server it was loaded from. */
export function ligacaoDoNavegador() {
  return criarLigacao({ pedir, guarda: guardaDoNavegador(), pedirChave, token, posto });
}
