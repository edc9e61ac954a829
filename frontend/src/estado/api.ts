// Back-end calls from the screens. They go through the page's bridge (program window or browser); when a reply
// says that the session ended, is locked or must change its password, the listeners are told, so that the
// sign-in screens appear without every screen handling it.
import { chamar as chamarPonte } from '../ponte';

export const MSG_SESSAO_INVALIDA = 'Sessão inválida. Inicie sessão novamente.';
export const MSG_SESSAO_BLOQUEADA = 'A sessão está bloqueada. Introduza a sua senha ou PIN para continuar.';
export const MSG_MUDAR_SENHA = 'Mude a sua senha provisória antes de continuar.';

type Ouvinte = (mensagem: string) => void;
const ouvintes = new Set<Ouvinte>();

/** Listens for a session changed elsewhere; returns the function that stops listening. */
export function aoMudarSessao(f: Ouvinte): () => void {
  ouvintes.add(f);
  return () => ouvintes.delete(f);
}

export function mensagemDeErro(e: unknown): string {
  if (e instanceof Error) return e.message || 'Erro desconhecido';
  if (typeof e === 'string') return e;
  return 'Erro desconhecido';
}

export async function chamar<T = unknown>(metodo: string, params?: unknown): Promise<T> {
  try {
    return (await chamarPonte(metodo, params ?? null)) as T;
  } catch (e) {
    const m = mensagemDeErro(e);
    if (m === MSG_SESSAO_INVALIDA || m === MSG_SESSAO_BLOQUEADA || m === MSG_MUDAR_SENHA) {
      for (const f of ouvintes) f(m);
    }
    throw e instanceof Error ? e : new Error(m);
  }
}
