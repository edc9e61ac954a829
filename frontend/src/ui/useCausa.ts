// A message that speaks of something on screen (a date still wrong, a document without lines) goes as soon as
// that is put right, instead of staying until the next try: the screen says whether it still holds, and it is
// asked again after each edit of the page and after each drawing of the screen that shows the message.
import { useEffect, useRef } from 'react';

const EDICOES = ['input', 'change', 'click', 'keyup'] as const;

/**
 * Runs `f` after each edit of the page (typing, a choice, a click), once the screens have been drawn again;
 * the function returned stops it.
 */
export function aposEdicoes(f: () => void): () => void {
  let t = 0;
  const depois = () => {
    window.clearTimeout(t);
    t = window.setTimeout(f, 0);
  };
  for (const n of EDICOES) document.addEventListener(n, depois, true);
  return () => {
    window.clearTimeout(t);
    for (const n of EDICOES) document.removeEventListener(n, depois, true);
  };
}

/**
 * While `mensagem` is shown, `apagar` takes it away as soon as `vale` says its cause is gone; `vale` is read
 * after each drawing of the component and after each edit of the page (a field of another part corrected).
 */
export function useMensagemComCausa(mensagem: string | null, vale: () => boolean, apagar: () => void): void {
  const actual = useRef({ vale, apagar });
  actual.current = { vale, apagar };
  useEffect(() => {
    if (mensagem !== null && !actual.current.vale()) actual.current.apagar();
  });
  useEffect(() => {
    if (mensagem === null) return;
    return aposEdicoes(() => {
      if (!actual.current.vale()) actual.current.apagar();
    });
  }, [mensagem]);
}
