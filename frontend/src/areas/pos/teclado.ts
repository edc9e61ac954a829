// The till's keyboard and list, apart from the drawing: which element takes typed text of its own, and the
// scrolling that keeps a line of the sale in view.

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
