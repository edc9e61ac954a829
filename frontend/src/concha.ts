// The desktop shell's script interface, present in the page only when it runs inside the program's window.
// The shell injects it before the page's own script runs.

export interface Monitor {
  nome: string;
  x: number;
  y: number;
  largura: number;
  altura: number;
  escala: number;
}

export interface OpcoesJanela {
  rotulo: string;
  url: string;
  titulo: string;
  largura: number;
  altura: number;
  x?: number;
  y?: number;
  decoracoes: boolean;
  barraTarefas: boolean;
  foco: boolean;
}

export interface Concha {
  /** The label of the window this page is in ("main" or "visor"). */
  rotulo: string;
  /** Runs one of the shell commands ("rpc", "imprimir", "reiniciar"); rejects with the command's error. */
  invocar(comando: string, argumentos?: unknown): Promise<unknown>;
  /** Window operations granted to the page. */
  janela(operacao: string, argumentos?: Record<string, unknown>): Promise<unknown>;
  /** Listens to a shell event addressed to this window; returns the function that stops listening. */
  ouvir(evento: string, tratar: (carga: unknown) => void): () => void;
  /** Sends a shell event to the window with the label `destino`. */
  emitir(evento: string, carga: unknown, destino: string): Promise<unknown>;
}

declare global {
  interface Window {
    __VORMALI__?: Concha;
  }
}

export function concha(): Concha | undefined {
  return typeof window === 'undefined' ? undefined : window.__VORMALI__;
}

export function naConcha(): boolean {
  return concha() !== undefined;
}
