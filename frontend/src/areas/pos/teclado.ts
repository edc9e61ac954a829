// The till's keyboard and list, apart from the drawing: which element takes typed text of its own, a
// scanner's burst told from typing, and the scrolling that keeps a line of the sale in view.

const SEM_TEXTO = new Set([
  'button',
  'checkbox',
  'radio',
  'submit',
  'reset',
  'range',
  'color',
  'file',
  'image',
]);

/** Whether typing goes into this element as text (a text field, a text area, editable content). */
export function eCampoDeTexto(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) return !SEM_TEXTO.has(el.type);
  return el instanceof HTMLElement && el.isContentEditable;
}

/** Fewest characters of a scanner's code. */
export const RAJADA_MINIMO = 4;
/** Most milliseconds per key, on average from a burst's first character to its Enter: a scanner types a
 * code's keys 0 to 20 ms apart (more when the machine is busy), the fastest person takes some 80 ms a key. */
export const RAJADA_MEDIA = 50;
/** A pause longer than this between two keys starts another run (a person typing after a scan). */
export const RAJADA_PAUSA = 150;

/** Keys that type nothing by themselves and come inside a code: a scanner presses Shift for its capitals. */
const NEUTRAS = new Set(['Shift', 'CapsLock', 'AltGraph']);

/** Whether a key neither types a character nor ends a run of them. */
export function eTeclaNeutra(tecla: string): boolean {
  return NEUTRAS.has(tecla);
}

/**
 * The characters typed since the last other key, with the moment of each (an event's `timeStamp`): at the
 * Enter, whether they came as a scanner sends a code (at least RAJADA_MINIMO characters, no pause longer
 * than RAJADA_PAUSA, RAJADA_MEDIA ms a key or less) or as a person types.
 */
export class Rajada {
  private texto = '';
  private inicio = 0;
  private ultimo = 0;

  /** Whether a character typed at `t` would go on with the run under way (rather than start a new one). */
  seguida(t: number): boolean {
    return this.texto !== '' && t - this.ultimo <= RAJADA_PAUSA;
  }

  /** A character typed at `t`; after a long pause it starts a new run. */
  caracter(c: string, t: number): void {
    if (!this.seguida(t)) {
      this.texto = '';
      this.inicio = t;
    }
    this.texto += c;
    this.ultimo = t;
  }

  /** Any other key: the run ends. */
  limpar(): void {
    this.texto = '';
  }

  /** The Enter at `t`: the code when the run was a scanner's, else null. The run ends either way. */
  enter(t: number): string | null {
    const n = this.texto.length;
    const codigo = this.texto;
    this.texto = '';
    if (n < RAJADA_MINIMO || t - this.ultimo > RAJADA_PAUSA) return null;
    return (t - this.inicio) / n <= RAJADA_MEDIA ? codigo : null;
  }
}

/** How far to scroll a list so that a row shows whole below its fixed heading: the change of `scrollTop`. */
export function deslocamento(
  lista: { top: number; bottom: number },
  cabeca: number,
  linha: { top: number; bottom: number },
): number {
  const altura = lista.bottom - lista.top - cabeca;
  if (linha.bottom - linha.top >= altura || linha.top < lista.top + cabeca)
    return linha.top - (lista.top + cabeca);
  if (linha.bottom > lista.bottom) return linha.bottom - lista.bottom;
  return 0;
}

/** Scrolls the list of the sale so that row `i` of its body is in view. */
export function linhaAVista(lista: HTMLElement, i: number): void {
  const linha = lista.querySelectorAll('tbody tr')[i];
  if (!linha) return;
  const cabeca = lista.querySelector('thead')?.getBoundingClientRect().height ?? 0;
  const d = deslocamento(lista.getBoundingClientRect(), cabeca, linha.getBoundingClientRect());
  if (d !== 0) lista.scrollTop += d;
}
