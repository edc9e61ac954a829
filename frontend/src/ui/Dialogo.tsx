// Modal dialog: keeps the focus inside, closes with Escape, gives the focus back to whoever opened it.
// Also the promise-based confirmation (`useConfirmar`).
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useId,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { Botao } from './Botao';

const FOCAVEIS =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export interface DialogoProps {
  titulo: ReactNode;
  aoFechar: () => void;
  children: ReactNode;
  rodape?: ReactNode;
  largo?: boolean;
  /** Submits the dialog's form (Enter in its fields). */
  aoEnviar?: () => void;
}

export function Dialogo({ titulo, aoFechar, children, rodape, largo, aoEnviar }: DialogoProps) {
  const ref = useRef<HTMLDivElement>(null);
  const idTitulo = useId();
  const fechar = useRef(aoFechar);
  fechar.current = aoFechar;

  // Taken at the first render, before an autoFocus inside the dialog moves the focus.
  const anterior = useRef(document.activeElement as HTMLElement | null);

  useEffect(() => {
    const el = ref.current;
    if (el && !el.contains(document.activeElement)) {
      const dentro = (parte: string) =>
        el.querySelector<HTMLElement>(
          FOCAVEIS.split(', ')
            .map((f) => parte + ' ' + f)
            .join(', '),
        );
      // The first field of the body (a form's first field before any button above it), else the first control.
      const campo = el.querySelector<HTMLElement>(
        '.dialogo-corpo input:not([disabled]):not([type=hidden]), .dialogo-corpo select:not([disabled]), ' +
          '.dialogo-corpo textarea:not([disabled])',
      );
      (
        campo ??
        dentro('.dialogo-corpo') ??
        dentro('.dialogo-rodape') ??
        el.querySelector<HTMLElement>(FOCAVEIS)
      )?.focus();
    }
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        fechar.current();
      } else if (e.key === 'Tab' && el) {
        const lista = Array.from(el.querySelectorAll<HTMLElement>(FOCAVEIS));
        if (lista.length === 0) return;
        const [a, z] = [lista[0], lista[lista.length - 1]];
        if (e.shiftKey && document.activeElement === a) {
          e.preventDefault();
          z.focus();
        } else if (!e.shiftKey && document.activeElement === z) {
          e.preventDefault();
          a.focus();
        }
      }
    };
    el?.addEventListener('keydown', tecla);
    return () => {
      el?.removeEventListener('keydown', tecla);
      anterior.current?.focus?.();
    };
  }, []);

  const corpo = (
    <>
      <div className="dialogo-corpo">{children}</div>
      {rodape && <div className="dialogo-rodape">{rodape}</div>}
    </>
  );

  return (
    <div className="dialogo-fundo" onMouseDown={(e) => e.target === e.currentTarget && aoFechar()}>
      <div
        ref={ref}
        className={'dialogo' + (largo ? ' largo' : '')}
        role="dialog"
        aria-modal="true"
        aria-labelledby={idTitulo}
      >
        <div className="dialogo-cabeca">
          <h2 id={idTitulo}>{titulo}</h2>
          <Botao variante="discreto" tamanho="pequeno" aria-label="Fechar" onClick={aoFechar}>
            ✕
          </Botao>
        </div>
        {aoEnviar ? (
          <form
            noValidate
            className="dialogo-formulario"
            onSubmit={(e) => {
              e.preventDefault();
              aoEnviar();
            }}
          >
            {corpo}
          </form>
        ) : (
          corpo
        )}
      </div>
    </div>
  );
}

interface PedidoConfirmacao {
  titulo: string;
  texto: ReactNode;
  confirmar?: string;
  perigo?: boolean;
  resolver: (v: boolean) => void;
}

type Confirmar = (p: {
  titulo: string;
  texto: ReactNode;
  confirmar?: string;
  perigo?: boolean;
}) => Promise<boolean>;

const ContextoConfirmar = createContext<Confirmar | null>(null);

/** The footer of a form in a dialog: "Cancelar" closes it, "Guardar" submits the form. */
export function RodapeGuardar({ aoCancelar, aEnviar }: { aoCancelar: () => void; aEnviar: boolean }) {
  return (
    <>
      <Botao onClick={aoCancelar}>Cancelar</Botao>
      <Botao type="submit" variante="primario" aTrabalhar={aEnviar}>
        Guardar
      </Botao>
    </>
  );
}

export function ConfirmacaoProvider({ children }: { children: ReactNode }) {
  const [pedido, setPedido] = useState<PedidoConfirmacao | null>(null);
  const confirmar = useCallback<Confirmar>(
    (p) => new Promise<boolean>((resolver) => setPedido({ ...p, resolver })),
    [],
  );
  const acabar = (v: boolean) => {
    pedido?.resolver(v);
    setPedido(null);
  };
  return (
    <ContextoConfirmar.Provider value={confirmar}>
      {children}
      {pedido && (
        <Dialogo
          titulo={pedido.titulo}
          aoFechar={() => acabar(false)}
          rodape={
            <>
              <Botao onClick={() => acabar(false)}>Cancelar</Botao>
              <Botao
                variante={pedido.perigo ? 'perigo-cheio' : 'primario'}
                onClick={() => acabar(true)}
                autoFocus
              >
                {pedido.confirmar ?? 'Confirmar'}
              </Botao>
            </>
          }
        >
          <div>{pedido.texto}</div>
        </Dialogo>
      )}
    </ContextoConfirmar.Provider>
  );
}

export function useConfirmar(): Confirmar {
  const c = useContext(ContextoConfirmar);
  if (!c) throw new Error('useConfirmar fora de ConfirmacaoProvider');
  return c;
}
