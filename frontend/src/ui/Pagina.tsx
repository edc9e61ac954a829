import { useEffect, type ReactNode } from 'react';

/** Page header: title, description and actions; it also titles the window. */
export function CabecalhoPagina({
  titulo,
  descricao,
  accoes,
}: {
  titulo: string;
  descricao?: ReactNode;
  accoes?: ReactNode;
}) {
  useEffect(() => {
    document.title = titulo + ' — Vormali';
  }, [titulo]);
  return (
    <header className="cabecalho-pagina">
      <div className="titulos">
        <h1>{titulo}</h1>
        {descricao && <p>{descricao}</p>}
      </div>
      {accoes && <div className="accoes">{accoes}</div>}
    </header>
  );
}

export function Cartao({
  titulo,
  children,
  accoes,
}: {
  titulo?: string;
  children: ReactNode;
  accoes?: ReactNode;
}) {
  return (
    <section className="cartao">
      {(titulo || accoes) && (
        <div className="cartao-cabeca">
          {titulo && <h2>{titulo}</h2>}
          {accoes}
        </div>
      )}
      {children}
    </section>
  );
}

export interface Separador {
  chave: string;
  titulo: string;
}

/** Tabs; the arrow keys move from one to the next. */
export function Separadores({
  lista,
  actual,
  aoMudar,
  rotulo,
}: {
  lista: Separador[];
  actual: string;
  aoMudar: (c: string) => void;
  rotulo: string;
}) {
  return (
    <div
      className="separadores"
      role="tablist"
      aria-label={rotulo}
      onKeyDown={(e) => {
        if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
        const i = lista.findIndex((s) => s.chave === actual);
        const j = (i + (e.key === 'ArrowRight' ? 1 : lista.length - 1)) % lista.length;
        aoMudar(lista[j].chave);
        (e.currentTarget.querySelectorAll('[role=tab]')[j] as HTMLElement | undefined)?.focus();
      }}
    >
      {lista.map((s) => (
        <button
          key={s.chave}
          type="button"
          role="tab"
          aria-selected={s.chave === actual}
          tabIndex={s.chave === actual ? 0 : -1}
          onClick={() => aoMudar(s.chave)}
        >
          {s.titulo}
        </button>
      ))}
    </div>
  );
}

/**
 * A back-end date-time ("YYYY-MM-DDTHH:MM:SS", or with a blank) as "DD/MM/YYYY HH:MM"; a date alone as
 * "DD/MM/YYYY", never in the database's form.
 */
export function dataHora(t: string | null | undefined): string {
  if (!t) return '—';
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}))?/.exec(t);
  if (!m) return t;
  return m[4] ? `${m[3]}/${m[2]}/${m[1]} ${m[4]}:${m[5]}` : `${m[3]}/${m[2]}/${m[1]}`;
}

/** Today's local date as "YYYY-MM-DD", minus `dias` days. */
export function diaIso(dias = 0): string {
  const d = new Date();
  d.setDate(d.getDate() - dias);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}
