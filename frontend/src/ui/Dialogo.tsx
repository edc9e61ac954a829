// Modal dialog: keeps the focus inside (a click outside it, or on its text, leaves the focus in it), closes with
// Escape, gives the focus back to whoever opened it. What the user has typed in it is not lost by a slip: once
// a field has changed, a click outside does nothing and Escape, ✕ and "Cancelar" ask before closing. Also the
// promise-based confirmation (`useConfirmar`), whose safe answer has the focus when the action is dangerous.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useId,
  useRef,
  useState,
  type KeyboardEvent,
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
  /**
   * Whether what is typed in it is data that closing would lose (the default). A dialog whose fields only
   * search or answer at once (a till's quantity) passes false and closes without asking.
   */
  guardaDados?: boolean;
}

/** How the dialog around a button asks to close: after confirming, when the user has typed something. */
const ContextoFecho = createContext<((depois: () => void) => void) | null>(null);

const DESCARTAR = {
  titulo: 'Descartar o que escreveu?',
  texto: 'Os dados escritos neste diálogo perdem-se.',
  confirmar: 'Descartar',
  perigo: true,
};

export function Dialogo({
  titulo,
  aoFechar,
  children,
  rodape,
  largo,
  aoEnviar,
  guardaDados = true,
}: DialogoProps) {
  const ref = useRef<HTMLDivElement>(null);
  const idTitulo = useId();
  const fechar = useRef(aoFechar);
  fechar.current = aoFechar;
  const confirmar = useContext(ContextoConfirmar);
  // A field changed by the user; a search box (data-procura) is no data.
  const alterado = useRef(false);
  const marcar = (alvo: EventTarget) => {
    if (alvo instanceof Element && !alvo.closest('[data-procura]')) alterado.current = true;
  };
  const comDados = () => guardaDados && alterado.current;

  /** Closes, or runs `depois`, once the user agrees to lose what was typed. */
  const pedirFecho = useCallback(
    (depois: () => void = () => fechar.current()) => {
      if (!comDados() || !confirmar) return depois();
      void confirmar(DESCARTAR).then((sim) => sim && depois());
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [confirmar, guardaDados],
  );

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
    // Focus that goes outside while this is the dialog on top (a notice's button clicked) comes back to where
    // it was inside. A dialog opened over this one is on top of it and keeps its own.
    let ultimo = el?.contains(document.activeElement) ? (document.activeElement as HTMLElement) : null;
    const seguir = (e: FocusEvent) => {
      const alvo = e.target;
      if (!el || !(alvo instanceof HTMLElement)) return;
      if (el.contains(alvo)) {
        ultimo = alvo;
        return;
      }
      const dialogos = document.querySelectorAll('.dialogo');
      if (dialogos[dialogos.length - 1] !== el) return;
      (ultimo && el.contains(ultimo) ? ultimo : el).focus();
    };
    document.addEventListener('focusin', seguir);
    return () => {
      document.removeEventListener('focusin', seguir);
      anterior.current?.focus?.();
    };
  }, []);

  // React's event, so that a part inside that handles Escape itself (the calendar of a date field) stops it
  // before it reaches the dialog.
  const tecla = (e: KeyboardEvent<HTMLDivElement>) => {
    const el = ref.current;
    if (e.key === 'Escape') {
      e.stopPropagation();
      pedirFecho();
    } else if (e.key === 'Tab' && el) {
      const lista = Array.from(el.querySelectorAll<HTMLElement>(FOCAVEIS));
      if (lista.length === 0) return;
      const [a, z] = [lista[0], lista[lista.length - 1]];
      // From the dialog itself (its text was clicked), Tab goes to its first control and Shift+Tab to its last.
      const fora = document.activeElement === el || !el.contains(document.activeElement);
      if (e.shiftKey && (document.activeElement === a || fora)) {
        e.preventDefault();
        z.focus();
      } else if (!e.shiftKey && (document.activeElement === z || fora)) {
        e.preventDefault();
        a.focus();
      }
    }
  };

  const corpo = (
    <>
      <div className="dialogo-corpo">{children}</div>
      {rodape && <div className="dialogo-rodape">{rodape}</div>}
    </>
  );

  return (
    <div
      className="dialogo-fundo"
      // A click beside a dialog with typed data is taken for a slip, not for "close"; either way it does not
      // take the focus out of the dialog.
      onMouseDown={(e) => {
        if (e.target !== e.currentTarget) return;
        e.preventDefault();
        if (!comDados()) aoFechar();
      }}
    >
      <div
        ref={ref}
        // A click on the dialog's text leaves the focus on the dialog, not on the page behind it.
        tabIndex={-1}
        className={'dialogo' + (largo ? ' largo' : '')}
        role="dialog"
        aria-modal="true"
        aria-labelledby={idTitulo}
        onKeyDown={tecla}
        onChange={(e) => marcar(e.target)}
      >
        <div className="dialogo-cabeca">
          <h2 id={idTitulo}>{titulo}</h2>
          <Botao variante="discreto" tamanho="pequeno" aria-label="Fechar" onClick={() => pedirFecho()}>
            ✕
          </Botao>
        </div>
        <ContextoFecho.Provider value={pedirFecho}>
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
        </ContextoFecho.Provider>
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

/** "Cancelar" of a dialog: it runs `aoCancelar`, after asking when the user has typed something. */
export function BotaoCancelar({
  aoCancelar,
  children = 'Cancelar',
}: {
  aoCancelar: () => void;
  children?: ReactNode;
}) {
  const pedir = useContext(ContextoFecho);
  return <Botao onClick={() => (pedir ? pedir(aoCancelar) : aoCancelar())}>{children}</Botao>;
}

/** The footer of a form in a dialog: "Cancelar" closes it, "Guardar" submits the form. */
export function RodapeGuardar({ aoCancelar, aEnviar }: { aoCancelar: () => void; aEnviar: boolean }) {
  return (
    <>
      <BotaoCancelar aoCancelar={aoCancelar} />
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
              {/* A dangerous action is not taken by a key pressed on: the safe answer has the focus. */}
              <Botao onClick={() => acabar(false)} autoFocus={!!pedido.perigo}>
                Cancelar
              </Botao>
              <Botao
                variante={pedido.perigo ? 'perigo-cheio' : 'primario'}
                onClick={() => acabar(true)}
                autoFocus={!pedido.perigo}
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
