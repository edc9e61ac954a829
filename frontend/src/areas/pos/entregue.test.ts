import { describe, expect, it } from 'vitest';
import { TROCO_A_CONFIRMAR, textoSobreAOferta, trocoPorConfirmar } from './entregue';

describe('the amount offered in "Entregue"', () => {
  it.each([
    ['a figure typed', 'insertText', '5', '5'],
    ['a paste', 'insertFromPaste', '5 000,00', '5 000,00'],
    ['a drop', 'insertFromDrop', '20', '20'],
    ['Backspace', 'deleteContentBackward', null, ''],
    ['Delete', 'deleteContentForward', null, ''],
    ['a composition under way', 'insertCompositionText', '5', null],
    ['undo', 'historyUndo', null, null],
  ])('%s over the offer gives the whole text %j', (_, tipo, dado, esperado) => {
    expect(textoSobreAOferta(tipo, dado)).toBe(esperado);
  });

  it.each([
    ['a change above 50 000,00 Kz and above the amount due', 5_000_001, 71_307, true],
    ['exactly 50 000,00 Kz of change', TROCO_A_CONFIRMAR, 71_307, false],
    ['a large change on a larger sale', 9_000_000, 12_000_000, false],
    ['a change equal to the amount due', 6_000_000, 6_000_000, false],
    ['no change', 0, 71_307, false],
  ])('%s: confirmed first = %s', (_, troco, aPagar, esperado) => {
    expect(trocoPorConfirmar(troco, aPagar)).toBe(esperado);
  });
});
