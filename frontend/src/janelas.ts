// Screens that live in a window of their own, beside the main one: the wall-screen sales board. In the
// program it is a second window of the shell (brought to the front when it is open already), in a browser a
// tab of its own; the main window keeps its screen either way.
import { concha, type Concha } from './concha';

/** The shell's label of each such screen's window (the shell opens no other). */
export const ROTULOS_JANELA: Readonly<Record<string, string>> = { '/tv': 'painel' };

export type ResultadoJanela = 'janela' | 'ja-aberta' | 'separador';

export async function abrirJanela(
  rota: string,
  titulo: string,
  c: Concha | undefined = concha(),
): Promise<ResultadoJanela> {
  const rotulo = ROTULOS_JANELA[rota];
  if (!c || !rotulo) {
    const base = window.location.href.split('#')[0];
    window.open(base + '#' + rota, 'vormali-' + (rotulo ?? rota.replace(/\W/g, '')));
    return 'separador';
  }
  if (await c.janela('existe', { rotulo })) {
    await c.janela('mostrar', { rotulo });
    return 'ja-aberta';
  }
  await c.janela('criar', {
    rotulo,
    url: 'index.html#' + rota,
    titulo: 'Vormali — ' + titulo,
    largura: 1280,
    altura: 720,
    decoracoes: true,
    barraTarefas: true,
    foco: true,
  });
  return 'janela';
}
