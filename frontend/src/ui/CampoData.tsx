// Our own date field: always dd/mm/aaaa, whatever the machine's language, with a calendar beside it; the value
// it gives is "YYYY-MM-DD" ("" when empty, null while the text is no date, which the field then says). While
// its text is no date, the form around it is not submitted: the field shows its message and takes the focus,
// instead of the form saving an empty date. A list filtered by it keeps its last date on a null (`soDatas`):
// the field says what is wrong, and the filter is not dropped.
import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type RefObject,
} from 'react';
import {
  DIAS_SEMANA,
  MESES,
  dataParaIso,
  isoDoDia,
  isoParaData,
  semanasDoMes,
  somarDias,
  somarMeses,
} from './datas';

export interface CampoDataProps {
  rotulo: string;
  /** Words that follow the label for a screen reader only (the line a field of a table belongs to). */
  detalhe?: string;
  /** "YYYY-MM-DD" or "". */
  valor: string;
  aoMudar: (iso: string | null) => void;
  name?: string;
  erro?: string | null;
  ajuda?: string;
  disabled?: boolean;
}

const MSG_DATA = 'Escreva a data como dd/mm/aaaa.';
/** Day, month and a four-digit year typed in full, in any of the forms the field reads. */
const DATA_INTEIRA = /^(\d{1,2}[/.-]\d{1,2}[/.-]\d{4}|\d{8})$/;

/** The first date field under `raiz` whose text is no date, for a screen that submits without a form. */
export function dataPorCorrigir(raiz: ParentNode | null | undefined): HTMLInputElement | null {
  return raiz?.querySelector<HTMLInputElement>('input[data-sem-data]') ?? null;
}

/** What an action that reads the dates of its screen answers while one of them is no date. */
export const MSG_DATA_POR_CORRIGIR = 'Corrija a data assinalada: escreva-a como dd/mm/aaaa.';

/**
 * Before an action that takes the dates of the screen it is on (an export of a period, a file of a report
 * filtered by dates): the first date field of that screen (the dialog `el` is in, else the page) whose text is
 * no date takes the focus, and the action's refusal comes back; null when every date field holds a date or
 * nothing. A filter keeps its last date while its field is wrong, so the action would otherwise take a period
 * other than the one on screen.
 */
export function recusaPorData(el: Element | null | undefined): string | null {
  const data = dataPorCorrigir(ecraDe(el));
  if (!data) return null;
  data.focus();
  return MSG_DATA_POR_CORRIGIR;
}

/** Whether the screen `el` is on (its dialog, else the page) still has a date field whose text is no date:
 * the refusal of `recusaPorData` holds while it does. */
export function comDataPorCorrigir(el: Element | null | undefined): boolean {
  return dataPorCorrigir(ecraDe(el)) !== null;
}

const ecraDe = (el: Element | null | undefined): ParentNode =>
  el?.closest('[role="dialog"], main') ?? document;

/** For a filter: passes on only what is a date or empty, so that a date that does not exist keeps the last one. */
export function soDatas(definir: (iso: string) => void): (iso: string | null) => void {
  return (iso) => {
    if (iso !== null) definir(iso);
  };
}

export function CampoData({ rotulo, detalhe, valor, aoMudar, name, erro, ajuda, disabled }: CampoDataProps) {
  const id = useId();
  const [texto, setTexto] = useState(isoParaData(valor));
  const [invalida, setInvalida] = useState(false);
  const [aberto, setAberto] = useState(false);
  const caixa = useRef<HTMLDivElement>(null);
  const botao = useRef<HTMLButtonElement>(null);
  const entrada = useRef<HTMLInputElement>(null);
  const linha = useRef<HTMLDivElement>(null);
  const semData = texto.trim() !== '' && !dataParaIso(texto);

  // The form's submission stops here, before the form's own handler (React's, at the page's root) sees it.
  useEffect(() => {
    const form = entrada.current?.form;
    if (!form || !semData) return;
    const parar = (e: Event) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      setInvalida(true);
      entrada.current?.focus();
    };
    form.addEventListener('submit', parar);
    return () => form.removeEventListener('submit', parar);
  }, [semData]);

  // A value set from outside (a reset of the filters) replaces the text.
  useEffect(() => {
    if (dataParaIso(texto) !== valor && !(valor === '' && texto.trim() === '')) {
      setTexto(isoParaData(valor));
      setInvalida(false);
    }
  }, [valor]);

  useEffect(() => {
    if (!aberto) return;
    const fora = (e: MouseEvent) => {
      if (!caixa.current?.contains(e.target as Node)) setAberto(false);
    };
    document.addEventListener('mousedown', fora);
    return () => document.removeEventListener('mousedown', fora);
  }, [aberto]);

  const escrever = (t: string) => {
    setTexto(t);
    const iso = dataParaIso(t);
    // A whole date that does not exist (31/02) is said at once; one still being typed, when the field is left.
    if (iso) setInvalida(false);
    else if (DATA_INTEIRA.test(t.trim())) setInvalida(true);
    aoMudar(t.trim() === '' ? '' : iso);
  };

  const escolher = (iso: string) => {
    setTexto(isoParaData(iso));
    setInvalida(false);
    aoMudar(iso);
    setAberto(false);
    botao.current?.focus();
  };

  const mensagem = erro ?? (invalida ? MSG_DATA : null);
  const descricao = [ajuda && !mensagem ? id + '-ajuda' : '', mensagem ? id + '-erro' : '']
    .filter(Boolean)
    .join(' ');

  return (
    <div className="campo campo-data" ref={caixa}>
      <label htmlFor={id}>
        {rotulo}
        {detalhe && <span className="so-leitor"> {detalhe}</span>}
      </label>
      <div className="campo-data-linha" ref={linha}>
        <input
          ref={entrada}
          id={id}
          name={name}
          className="entrada"
          type="text"
          inputMode="numeric"
          placeholder="dd/mm/aaaa"
          autoComplete="off"
          maxLength={10}
          disabled={disabled}
          value={texto}
          aria-invalid={mensagem ? true : undefined}
          data-sem-data={semData || undefined}
          aria-describedby={descricao || undefined}
          onChange={(e) => escrever(e.target.value)}
          onBlur={() => {
            const iso = dataParaIso(texto);
            if (iso) setTexto(isoParaData(iso));
            setInvalida(texto.trim() !== '' && !iso);
          }}
          onKeyDown={(e) => {
            if (e.key === 'ArrowDown' && e.altKey) {
              e.preventDefault();
              setAberto(true);
            } else if (e.key === 'Escape' && aberto) {
              // Escape closes the calendar, not the dialog the field is in.
              e.preventDefault();
              e.stopPropagation();
              setAberto(false);
            }
          }}
        />
        <button
          ref={botao}
          type="button"
          className="botao campo-data-botao"
          aria-label={'Abrir o calendário de ' + rotulo + (detalhe ? ' ' + detalhe : '')}
          aria-expanded={aberto}
          disabled={disabled}
          onClick={() => setAberto((a) => !a)}
        >
          <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
            <rect x="1.5" y="3" width="13" height="11.5" rx="1.5" fill="none" stroke="currentColor" />
            <path d="M1.5 6.5h13M5 1.5v3M11 1.5v3" stroke="currentColor" fill="none" />
          </svg>
        </button>
      </div>
      {ajuda && !mensagem && (
        <span className="ajuda" id={id + '-ajuda'}>
          {ajuda}
        </span>
      )}
      {mensagem && (
        <span className="erro-campo" id={id + '-erro'} role="alert">
          {mensagem}
        </span>
      )}
      {aberto && (
        <Calendario
          ancora={linha}
          rotulo={rotulo}
          valor={dataParaIso(texto) ?? valor}
          aoEscolher={escolher}
          aoFechar={() => {
            setAberto(false);
            botao.current?.focus();
          }}
        />
      )}
    </div>
  );
}

/** Where the calendar goes: under its field, or above it when there is no room below; always inside the
 * window, whatever box (a dialog's scrolling body) the field is in. */
export function posicaoDoCalendario(
  campo: { top: number; bottom: number; left: number },
  calendario: { largura: number; altura: number },
  janela: { largura: number; altura: number },
): { top: number; left: number } {
  const m = 8;
  let top = campo.bottom + 4;
  if (top + calendario.altura > janela.altura - m && campo.top - 4 - calendario.altura >= m)
    top = campo.top - 4 - calendario.altura;
  top = Math.max(m, Math.min(top, janela.altura - calendario.altura - m));
  const left = Math.max(m, Math.min(campo.left, janela.largura - calendario.largura - m));
  return { top, left };
}

function Calendario({
  ancora,
  rotulo,
  valor,
  aoEscolher,
  aoFechar,
}: {
  ancora: RefObject<HTMLDivElement>;
  rotulo: string;
  valor: string;
  aoEscolher: (iso: string) => void;
  aoFechar: () => void;
}) {
  const hoje = isoDoDia(new Date());
  const [foco, setFoco] = useState(valor || hoje);
  const [ano, mes] = foco.split('-').map(Number);
  const grelha = useRef<HTMLTableElement>(null);
  const caixa = useRef<HTMLDivElement>(null);
  const [posicao, setPosicao] = useState<{ top: number; left: number } | null>(null);

  // Placed over the page (fixed), so that no scrolling box around the field cuts it.
  useLayoutEffect(() => {
    const colocar = () => {
      const a = ancora.current?.getBoundingClientRect();
      const c = caixa.current;
      if (!a || !c) return;
      setPosicao(
        posicaoDoCalendario(
          a,
          { largura: c.offsetWidth, altura: c.offsetHeight },
          { largura: window.innerWidth, altura: window.innerHeight },
        ),
      );
    };
    colocar();
    window.addEventListener('resize', colocar);
    window.addEventListener('scroll', colocar, true);
    return () => {
      window.removeEventListener('resize', colocar);
      window.removeEventListener('scroll', colocar, true);
    };
  }, [ancora]);

  useEffect(() => {
    grelha.current?.querySelector<HTMLButtonElement>(`button[data-dia="${foco}"]`)?.focus();
  }, [foco]);

  const mudarMes = (n: number) => {
    const [a, m] = somarMeses(ano, mes, n);
    const dia = Math.min(Number(foco.slice(8)), new Date(Date.UTC(a, m, 0)).getUTCDate());
    setFoco(`${a}-${String(m).padStart(2, '0')}-${String(dia).padStart(2, '0')}`);
  };

  const tecla = (e: KeyboardEvent) => {
    const passos: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };
    if (e.key in passos) setFoco(somarDias(foco, passos[e.key]));
    else if (e.key === 'PageUp') mudarMes(-1);
    else if (e.key === 'PageDown') mudarMes(1);
    else if (e.key === 'Escape') aoFechar();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  return (
    <div
      ref={caixa}
      className="calendario"
      role="dialog"
      aria-label={'Calendário de ' + rotulo}
      onKeyDown={tecla}
      style={posicao ?? { opacity: 0 }}
    >
      <div className="calendario-cabeca">
        <button
          type="button"
          className="botao discreto pequeno"
          aria-label="Mês anterior"
          onClick={() => mudarMes(-1)}
        >
          ‹
        </button>
        <span aria-live="polite">
          {MESES[mes - 1]} de {ano}
        </span>
        <button
          type="button"
          className="botao discreto pequeno"
          aria-label="Mês seguinte"
          onClick={() => mudarMes(1)}
        >
          ›
        </button>
      </div>
      <table ref={grelha} role="grid" className="calendario-grelha">
        <thead>
          <tr>
            {DIAS_SEMANA.map((d) => (
              <th key={d} scope="col">
                {d}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {semanasDoMes(ano, mes).map((semana) => (
            <tr key={semana[0]}>
              {semana.map((dia) => (
                <td key={dia}>
                  <button
                    type="button"
                    data-dia={dia}
                    tabIndex={dia === foco ? 0 : -1}
                    aria-label={isoParaData(dia)}
                    aria-pressed={dia === valor}
                    className={[
                      'calendario-dia',
                      Number(dia.slice(5, 7)) !== mes ? 'fora' : '',
                      dia === hoje ? 'hoje' : '',
                    ]
                      .join(' ')
                      .trim()}
                    onClick={() => aoEscolher(dia)}
                  >
                    {Number(dia.slice(8))}
                  </button>
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
