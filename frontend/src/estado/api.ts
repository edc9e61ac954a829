// Back-end calls from the screens, typed by the call map (estado/metodos.ts). They go through the page's bridge
// (program window or browser); when a reply says that the session ended, is locked or must change its
// password (the texts of estado/erros.ts), the listeners are told, so that the sign-in screens appear without
// every screen handling it.
import { chamar as chamarPonte, type OpcoesChamada } from '../ponte';
import { TEXTOS_DE_SESSAO } from './erros';
import type { ArgParams, NomeMetodo, RespostaDe } from './metodos';

type Ouvinte = (mensagem: string) => void;
const ouvintes = new Set<Ouvinte>();

/** Listens for a session changed elsewhere; returns the function that stops listening. */
export function aoMudarSessao(f: Ouvinte): () => void {
  ouvintes.add(f);
  return () => ouvintes.delete(f);
}

/** The warning a reply carries when its change was kept but what was meant to follow it failed ("aviso"); the
 * texts of a list of warnings are said together. */
export function avisoDe(resposta: unknown): string | null {
  if (!resposta || typeof resposta !== 'object' || Array.isArray(resposta)) return null;
  const aviso = (resposta as Record<string, unknown>).aviso;
  const textos = (Array.isArray(aviso) ? aviso : [aviso]).filter(
    (t): t is string => typeof t === 'string' && t !== '',
  );
  return textos.length > 0 ? textos.join(' ') : null;
}

export function mensagemDeErro(e: unknown): string {
  if (e instanceof Error) return e.message || 'Erro desconhecido';
  if (typeof e === 'string') return e;
  return 'Erro desconhecido';
}

/** Calls method `metodo`; resolves with its reply or rejects with an Error holding the back end's text. */
export async function chamar<M extends NomeMetodo>(
  metodo: M,
  ...[params]: ArgParams<M>
): Promise<RespostaDe<M>> {
  return chamarCom({}, metodo, params);
}

/** `chamar` of a method that only reads (a lookup, a list): a server that cannot be reached is said at once,
 * never waited for. */
export async function ler<M extends NomeMetodo>(
  metodo: M,
  ...[params]: ArgParams<M>
): Promise<RespostaDe<M>> {
  return chamarCom({ leitura: true }, metodo, params);
}

/** `chamar` under the key the caller made for the operation and keeps with it (a sale's): the id of its
 * request, so that the operation confirmed again under it shows what became of it and is never made twice. */
export async function chamarSobChave<M extends NomeMetodo>(
  chave: string,
  metodo: M,
  ...[params]: ArgParams<M>
): Promise<RespostaDe<M>> {
  return chamarCom({ chave }, metodo, params);
}

async function chamarCom<M extends NomeMetodo>(
  opcoes: OpcoesChamada,
  metodo: M,
  params: unknown,
): Promise<RespostaDe<M>> {
  try {
    return (await chamarPonte(metodo, params ?? null, undefined, opcoes)) as RespostaDe<M>;
  } catch (e) {
    const m = mensagemDeErro(e);
    if (TEXTOS_DE_SESSAO.includes(m)) {
      for (const f of ouvintes) f(m);
    }
    throw e instanceof Error ? e : new Error(m);
  }
}
