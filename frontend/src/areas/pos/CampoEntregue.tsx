// The amount handed over at the till: a money field whose offer the first figure typed replaces whole
// (entregue.ts). The browser's own edit is stopped before it lands beside the offer: whatever the caret and
// the selection, what is typed, pasted or dropped becomes the whole text, and a deletion empties it. The
// offer shows chosen whenever the field has the focus, as it comes (F9, Tab, a click, a tap) and as it
// changes.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { CampoDinheiro } from '../../ui';
import type { CampoNumeroProps } from '../../ui/CampoNumero';
import { moveOCursor, textoSobreAOferta } from './entregue';

type Props = Omit<CampoNumeroProps, 'decimais' | 'casasFixas'> & {
  /** The field shows the till's offer, which the first figure typed replaces. */
  oferta: boolean;
  /** The text typed, pasted or deleted over the offer: the field's whole text. */
  aoSubstituir: (texto: string) => void;
  /** The caret moved on purpose: the offer becomes a figure edited in place. */
  aoEditarAOferta: () => void;
};

export function CampoEntregue({
  oferta,
  aoSubstituir,
  aoEditarAOferta,
  onFocus,
  onMouseUp,
  onKeyDown,
  ...resto
}: Props) {
  const caixa = useRef<HTMLDivElement>(null);
  const actual = useRef({ oferta, aoSubstituir });
  actual.current = { oferta, aoSubstituir };

  useEffect(() => {
    const el = caixa.current;
    if (!el) return;
    const antes = (e: InputEvent) => {
      if (!actual.current.oferta || !(e.target instanceof HTMLInputElement)) return;
      const texto = textoSobreAOferta(e.inputType, e.data ?? e.dataTransfer?.getData('text/plain') ?? null);
      if (texto === null) return;
      e.preventDefault();
      actual.current.aoSubstituir(texto);
    };
    el.addEventListener('beforeinput', antes);
    return () => el.removeEventListener('beforeinput', antes);
  }, []);

  // A new offer in the focused field (the amount due changed) shows chosen as the first one did.
  useLayoutEffect(() => {
    const campo = caixa.current?.querySelector('input');
    if (oferta && campo && document.activeElement === campo) campo.select();
  }, [oferta, resto.valor]);

  return (
    <div ref={caixa} className="campo-entregue">
      <CampoDinheiro
        {...resto}
        onFocus={(e) => {
          e.currentTarget.select();
          onFocus?.(e);
        }}
        // A click or a tap places the caret, a double click chooses a word: over the offer, both show it
        // chosen, since the first figure typed replaces it anyway.
        onMouseUp={(e) => {
          if (oferta) e.currentTarget.select();
          onMouseUp?.(e);
        }}
        onKeyDown={(e) => {
          if (oferta && moveOCursor(e.key)) aoEditarAOferta();
          onKeyDown?.(e);
        }}
      />
    </div>
  );
}
