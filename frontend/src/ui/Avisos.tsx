// Toasts: shown in the corner, announced to screen readers, gone by themselves; error toasts stay until closed.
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

type Tipo = 'info' | 'sucesso' | 'erro';
interface Aviso {
  id: number;
  tipo: Tipo;
  texto: string;
  /** The screen it was said on. */
  ecra: string;
}

interface Avisar {
  info: (t: string) => void;
  sucesso: (t: string) => void;
  erro: (t: string) => void;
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
  const proximo = useRef(1);
  const fechar = useCallback((id: number) => setLista((l) => l.filter((a) => a.id !== id)), []);
  const juntar = useCallback(
    (tipo: Tipo, texto: string) => {
      const id = proximo.current++;
      setLista((l) => [...l.slice(-3), { id, tipo, texto, ecra: rotaAtual() }]);
      if (tipo !== 'erro') window.setTimeout(() => fechar(id), 4500);
    },
    [fechar],
  );
  const avisar = useMemo<Avisar>(
    () => ({
      info: (t) => juntar('info', t),
      sucesso: (t) => juntar('sucesso', t),
      erro: (t) => juntar('erro', t),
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
