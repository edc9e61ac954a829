// The customer-facing window: opening it (a second window of the desktop shell, fullscreen on another
// monitor when there is one, or a browser tab) and feeding it the state of the sale.
import { concha, type Concha, type Monitor } from './concha';

export type ResultadoVisor = 'ja-aberto' | 'segundo-monitor' | 'janela' | 'separador';

export const ROTULO_VISOR = 'visor';
export const CANAL_VISOR = 'sardup-visor-cliente';
export const EVENTO_VISOR = 'visor-cliente';
export const EVENTO_VISOR_PRONTO = 'visor-pronto';

/** One state of the sale as the customer sees it; `fase` "livre" means no sale in progress. */
export interface EstadoVisor {
  fase: string;
  [campo: string]: unknown;
}

export const ESTADO_LIVRE: EstadoVisor = { fase: 'livre' };

/** Opens (or shows) the customer window. */
export async function abrirVisor(c: Concha | undefined = concha()): Promise<ResultadoVisor> {
  if (!c) {
    const base = window.location.href.split('#')[0];
    window.open(base + '#/visor-cliente', 'sardup-visor');
    return 'separador';
  }
  if (await c.janela('existe', { rotulo: ROTULO_VISOR })) {
    await c.janela('mostrar', { rotulo: ROTULO_VISOR });
    return 'ja-aberto';
  }
  const monitores = ((await c.janela('monitores')) as Monitor[]) ?? [];
  const atual = (await c.janela('monitorAtual')) as Monitor | null;
  const outro = atual ? monitores.find((m) => m.x !== atual.x || m.y !== atual.y) : undefined;
  const s = outro?.escala || 1;
  await c.janela('criar', {
    rotulo: ROTULO_VISOR,
    url: 'index.html#/visor-cliente',
    titulo: 'Vormali — Ecrã do cliente',
    largura: outro ? outro.largura / s : 800,
    altura: outro ? outro.altura / s : 600,
    ...(outro ? { x: outro.x / s, y: outro.y / s } : {}),
    decoracoes: !outro,
    barraTarefas: !outro,
    foco: false,
  });
  if (!outro) return 'janela';
  try {
    await c.janela('ecraInteiro', { rotulo: ROTULO_VISOR, monitor: outro.nome });
  } catch {
    await c.janela('ecraInteiro', { rotulo: ROTULO_VISOR });
  }
  return 'segundo-monitor';
}

let canal: BroadcastChannel | undefined;
function canalVisor(): BroadcastChannel | undefined {
  if (!canal && typeof BroadcastChannel !== 'undefined') canal = new BroadcastChannel(CANAL_VISOR);
  return canal;
}

/** Sends a state of the sale to the customer window (browser channel and shell event). */
export function enviarAoVisor(estado: EstadoVisor, c: Concha | undefined = concha()): void {
  canalVisor()?.postMessage(estado);
  if (c) void c.emitir(EVENTO_VISOR, estado, ROTULO_VISOR).catch(() => undefined);
}

/** In the main window: answers each "visor-pronto" of the customer window by sending the current state again. */
export function responderAoVisor(
  estadoAtual: () => EstadoVisor,
  c: Concha | undefined = concha(),
): () => void {
  if (!c) return () => undefined;
  return c.ouvir(EVENTO_VISOR_PRONTO, () => enviarAoVisor(estadoAtual(), c));
}

/** In the customer window: listens to both channels, then tells the main window it is ready. */
export function ouvirVisor(tratar: (e: EstadoVisor) => void, c: Concha | undefined = concha()): () => void {
  const bc = typeof BroadcastChannel !== 'undefined' ? new BroadcastChannel(CANAL_VISOR) : undefined;
  if (bc) bc.onmessage = (ev) => tratar(ev.data as EstadoVisor);
  let parar = () => undefined as void;
  if (c) {
    parar = c.ouvir(EVENTO_VISOR, (carga) => tratar(carga as EstadoVisor));
    void c.emitir(EVENTO_VISOR_PRONTO, null, 'main').catch(() => undefined);
  }
  return () => {
    bc?.close();
    parar();
  };
}
