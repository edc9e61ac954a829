// The till's side of the sale's own key (chave.ts): the key is made when the sale begins (its first line)
// and let go when the sale ends without being issued (emptied, parked, a new one started); a sale sent
// without an answer stays to be asked about. When the answer for this user's sale on the till comes
// (desfecho.ts) and it was made, `aoFeita` gets the sale done to show.
import { useEffect, useRef } from 'react';
import { chaveDaVenda, largarChave } from './chave';
import { useDesfechos } from './desfecho';
import { lerVendaFeita, type Feita } from './feita';

export function useChaveDaVenda(utilizador: number, comLinhas: boolean, aoFeita: (f: Feita) => void): void {
  useEffect(() => {
    if (comLinhas) chaveDaVenda(utilizador);
    else largarChave(utilizador);
  }, [comLinhas, utilizador]);

  const desfechos = useDesfechos();
  const vistos = useRef(new Set<string>());
  const aoFeitaActual = useRef(aoFeita);
  aoFeitaActual.current = aoFeita;
  useEffect(() => {
    for (const d of desfechos) {
      if (d.utilizador !== utilizador || !d.mostrada || vistos.current.has(d.chave)) continue;
      vistos.current.add(d.chave);
      const f = lerVendaFeita(utilizador);
      if (f) aoFeitaActual.current(f);
    }
  }, [desfechos, utilizador]);
}
