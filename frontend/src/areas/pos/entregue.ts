// The amount handed over at the till, apart from the drawing. The field opens on the amount offered (the
// amount due, or what is left of it), and that offer is the till's, not the cashier's: the first figure typed
// replaces it whole, wherever a click, a tap or a double click left the caret and whatever the selection,
// also when the offer changed under the cashier (a coupon, a promotion that answered late). Only a caret moved
// on purpose (an arrow, Home, End) turns the offer into a figure to edit in place. And a change that is larger
// than both the amount due and 50 000,00 Kz is too likely a slip (a figure typed beside another, an extra
// zero) to be paid without the cashier confirming it.

/** The change above which, when it is also above the amount due, the cashier confirms it (cêntimos). */
export const TROCO_A_CONFIRMAR = 5_000_000;

/** Whether the change of an amount handed over must be confirmed before the sale is issued. */
export function trocoPorConfirmar(troco: number, aPagar: number): boolean {
  return troco > aPagar && troco > TROCO_A_CONFIRMAR;
}

/** Keys that move the caret on purpose: after one of them the offer is edited in place. */
const MOVEM_O_CURSOR = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End']);

export function moveOCursor(tecla: string): boolean {
  return MOVEM_O_CURSOR.has(tecla);
}

/**
 * The text of the field once an edit of the given kind (the `inputType` of the browser's `beforeinput`)
 * meets the amount offered: what is typed, pasted or dropped replaces it whole, and a deletion clears it.
 * Null for an edit left to the browser (undo, a composition under way).
 */
export function textoSobreAOferta(tipo: string, texto: string | null): string | null {
  if (tipo === 'insertCompositionText' || tipo === 'insertLineBreak' || tipo === 'insertParagraph')
    return null;
  if (tipo.startsWith('insert')) return texto ?? '';
  if (tipo.startsWith('delete')) return '';
  return null;
}
