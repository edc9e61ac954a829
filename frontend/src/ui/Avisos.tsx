// Toasts: shown in the corner, announced to screen readers, gone by themselves; error toasts stay until closed,
// or, for one that speaks of something on screen (a date still wrong), until that is put right.
// A success or information toast belongs to the screen whose address is open when it is said: it goes when
// the user moves to another screen. (A screen that moves to another and reports it, as the editor showing the
// document it issued, moves first and then speaks.)
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { rotaAtual, useRota } from '../rotas';
import { aposEdicoes } from './useCausa';

type Tipo = 'info' | 'sucesso' | 'erro';
interface Aviso {
  id: number;
  tipo: Tipo;
  texto: string;
  /** The screen it was said on. */
  ecra: string;
  /** Whether its cause still holds; it goes once that says no. */
  vale?: () => boolean;
}

interface Avisar {
  info: (t: string) => void;
  sucesso: (t: string) => void;
  /** `vale`: whether what it speaks of still holds (read after each edit of the page); it goes once not. */
  erro: (t: string, vale?: () => boolean) => void;
}

const Contexto = createContext<Avisar | null>(null);

export function AvisosProvider({ children }: { children: ReactNode }) {
  const [lista, setLista] = useState<Aviso[]>([]);
  const ecra = useRota();
  useEffect(() => {
    setLista((l) => {
      const ficam = l.filter((a) => a.tipo === 'erro' || a.ecra === ecra);
      return ficam.length === l.length ? l : ficam;
    });
  }, [ecra]);
  const comCausa = lista.some((a) => a.vale);
  useEffect(() => {
    if (!comCausa) return;
    return aposEdicoes(() =>
      setLista((l) => {
        const ficam = l.filter((a) => !a.vale || a.vale());
        return ficam.length === l.length ? l : ficam;
      }),
    );
  }, [comCausa]);
  const proximo = useRef(1);
  const fechar = useCallback((id: number) => setLista((l) => l.filter((a) => a.id !== id)), []);
  const juntar = useCallback(
    (tipo: Tipo, texto: string, vale?: () => boolean) => {
      const id = proximo.current++;
      setLista((l) => [...l.slice(-3), { id, tipo, texto, ecra: rotaAtual(), vale }]);
      if (tipo !== 'erro') window.setTimeout(() => fechar(id), 4500);
    },
    [fechar],
  );
  const avisar = useMemo<Avisar>(
    () => ({
      info: (t) => juntar('info', t),
      sucesso: (t) => juntar('sucesso', t),
      erro: (t, vale) => juntar('erro', t, vale),
    }),
    [juntar],
  );
  return (
    <Contexto.Provider value={avisar}>
      {children}
      <div className="avisos" role="status" aria-live="polite">
        {lista.map((a) => (
          <div key={a.id} className={'aviso ' + a.tipo} data-aviso={a.tipo}>
            <span>{a.texto}</span>
            <button type="button" aria-label="Fechar aviso" onClick={() => fechar(a.id)}>
              ✕
            </button>
          </div>
        ))}
      </div>
    </Contexto.Provider>
  );
}

export function useAvisos(): Avisar {
  const c = useContext(Contexto);
  if (!c) throw new Error('useAvisos fora de AvisosProvider');
  return c;
}
