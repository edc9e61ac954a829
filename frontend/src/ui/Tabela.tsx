// Table with search, sorting by column and paging. A row opens with a click or Enter; the up and down arrows
// move between rows. It shows one state at a time: loading, the error with "Tentar de novo", empty, or the
// rows; at narrow widths it drops the columns of lower priority (the row's detail still shows them).
import { useMemo, useState, type KeyboardEvent, type ReactNode } from 'react';
import { filtrar, ordenar, paginar, proximaOrdem, type Ordem, type Valor } from './tabela-logica';
import { Carregando, ErroCarga, Vazio } from './Estados';
import { Botao } from './Botao';

export interface Coluna<T> {
  chave: string;
  titulo: string;
  /** Value used to sort and search; by default the row's property named by the key. */
  valor?: (l: T) => Valor;
  mostrar?: (l: T) => ReactNode;
  ordenavel?: boolean;
  numerica?: boolean;
  /** Keeps the cell on one line (dates, codes). */
  semQuebra?: boolean;
  /** 'estreita': as narrow as its content (numbers, codes). */
  largura?: 'estreita';
  /**
   * What the column is worth when the table is narrow: 1 (default) always shown; 2 dropped below 760 px of
   * table width; 3 dropped below 920 px.
   */
  prioridade?: 1 | 2 | 3;
}

/** The state of the rows as useCarga gives it. */
export interface CargaTabela<T> {
  dados: T[] | undefined;
  carregando: boolean;
  erro: string | null;
  recarregar: () => void | Promise<void>;
}

export interface TabelaProps<T> {
  rotulo: string;
  colunas: Coluna<T>[];
  /** The rows and their loading and error state; or `linhas` alone for rows already at hand. */
  carga?: CargaTabela<T>;
  linhas?: T[] | undefined;
  chave: (l: T) => string | number;
  carregando?: boolean;
  pesquisa?: boolean;
  porPagina?: number;
  ordemInicial?: Ordem | null;
  aoAbrir?: (l: T) => void;
  accoes?: (l: T) => ReactNode;
  vazio?: ReactNode;
  barra?: ReactNode;
  /** A class for a row that must stand out (below its minimum, expired). */
  classeLinha?: (l: T) => string | undefined;
}

function valorDe<T>(c: Coluna<T> | undefined, l: T, chave: string): Valor {
  if (c?.valor) return c.valor(l);
  const v = (l as Record<string, unknown>)[chave];
  return typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean'
    ? v
    : v == null
      ? null
      : String(v);
}

function classeColuna<T>(c: Coluna<T>, extra?: string): string | undefined {
  const l = [
    c.numerica ? 'num' : '',
    c.largura === 'estreita' ? 'col-estreita' : '',
    c.prioridade && c.prioridade > 1 ? 'prioridade-' + c.prioridade : '',
    extra ?? '',
  ];
  return l.filter(Boolean).join(' ') || undefined;
}

export function Tabela<T>({
  rotulo,
  colunas,
  carga,
  linhas: linhasDadas,
  chave,
  carregando: carregandoDado,
  pesquisa = true,
  porPagina = 25,
  ordemInicial = null,
  aoAbrir,
  accoes,
  vazio,
  barra,
  classeLinha,
}: TabelaProps<T>) {
  const [texto, setTexto] = useState('');
  const [ordem, setOrdem] = useState<Ordem | null>(ordemInicial);
  const [pagina, setPagina] = useState(1);
  const linhas = carga ? carga.dados : linhasDadas;
  const carregando = carga ? carga.carregando : carregandoDado;
  const erro = carga?.erro ?? null;

  const vista = useMemo(() => {
    const base = linhas ?? [];
    const filtradas = filtrar(base, texto, (l) => colunas.map((c) => valorDe(c, l, c.chave)));
    const ordenadas = ordenar(filtradas, ordem, (l, k) =>
      valorDe(
        colunas.find((c) => c.chave === k),
        l,
        k,
      ),
    );
    return paginar(ordenadas, pagina, porPagina);
  }, [linhas, texto, ordem, pagina, porPagina, colunas]);

  const teclaLinha = (e: KeyboardEvent<HTMLTableRowElement>, l: T) => {
    if (e.key === 'Enter' && aoAbrir && e.target === e.currentTarget) {
      e.preventDefault();
      aoAbrir(l);
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const alvo = (
        e.key === 'ArrowDown' ? e.currentTarget.nextElementSibling : e.currentTarget.previousElementSibling
      ) as HTMLElement | null;
      alvo?.focus();
    }
  };

  // One state at a time: the error (with retry), loading, nothing at all, or the rows.
  const estado: 'erro' | 'carga' | 'vazio' | 'dados' = erro
    ? 'erro'
    : linhas === undefined || (carregando && (linhas?.length ?? 0) === 0)
      ? 'carga'
      : (linhas?.length ?? 0) === 0
        ? 'vazio'
        : 'dados';

  return (
    <div className="tabela-componente" data-estado={estado}>
      {estado === 'dados' && (pesquisa || barra) && (
        <div className="tabela-barra">
          {pesquisa && (
            <input
              data-procura
              type="search"
              className="entrada"
              placeholder="Pesquisar…"
              aria-label={'Pesquisar em ' + rotulo}
              value={texto}
              onChange={(e) => {
                setTexto(e.target.value);
                setPagina(1);
              }}
            />
          )}
          {barra}
        </div>
      )}
      {estado === 'erro' ? (
        <ErroCarga mensagem={erro!} aoTentar={carga ? () => void carga.recarregar() : undefined} />
      ) : estado === 'carga' ? (
        <div className="tabela-envolta">
          <Carregando />
        </div>
      ) : estado === 'vazio' ? (
        <div className="tabela-envolta">{vazio ?? <Vazio titulo="Ainda não há registos." />}</div>
      ) : (
        <div className="tabela-envolta">
          <table className="tabela" aria-label={rotulo} aria-busy={carregando || undefined}>
            <thead>
              <tr>
                {colunas.map((c) => {
                  const activa = ordem?.chave === c.chave;
                  return (
                    <th
                      key={c.chave}
                      className={classeColuna(c)}
                      aria-sort={activa ? (ordem!.crescente ? 'ascending' : 'descending') : undefined}
                      scope="col"
                    >
                      {c.ordenavel === false ? (
                        c.titulo
                      ) : (
                        <button type="button" onClick={() => setOrdem(proximaOrdem(ordem, c.chave))}>
                          {c.titulo}
                          <span aria-hidden="true">{activa ? (ordem!.crescente ? '▲' : '▼') : ''}</span>
                        </button>
                      )}
                    </th>
                  );
                })}
                {accoes && (
                  <th className="accoes-linha" scope="col">
                    <span className="so-leitor">Acções</span>
                  </th>
                )}
              </tr>
            </thead>
            <tbody>
              {vista.linhas.map((l) => (
                <tr
                  key={chave(l)}
                  tabIndex={0}
                  className={
                    [aoAbrir ? 'clicavel' : '', classeLinha?.(l) ?? ''].filter(Boolean).join(' ') || undefined
                  }
                  onClick={aoAbrir ? () => aoAbrir(l) : undefined}
                  onKeyDown={(e) => teclaLinha(e, l)}
                >
                  {colunas.map((c) => (
                    <td key={c.chave} className={classeColuna(c, c.semQuebra ? 'sem-quebra' : undefined)}>
                      {c.mostrar ? c.mostrar(l) : String(valorDe(c, l, c.chave) ?? '—')}
                    </td>
                  ))}
                  {accoes && (
                    <td className="accoes-linha" onClick={(e) => e.stopPropagation()}>
                      <div>{accoes(l)}</div>
                    </td>
                  )}
                </tr>
              ))}
            </tbody>
          </table>
          {vista.total === 0 && <Vazio titulo="Nada encontrado.">Nenhuma linha tem «{texto}».</Vazio>}
        </div>
      )}
      {estado === 'dados' && vista.paginas > 1 && (
        <nav className="paginacao" aria-label={'Páginas de ' + rotulo}>
          <span>
            {vista.de}–{vista.ate} de {vista.total}
          </span>
          <span className="paginacao-botoes">
            <Botao tamanho="pequeno" disabled={vista.pagina <= 1} onClick={() => setPagina(vista.pagina - 1)}>
              Anterior
            </Botao>
            Página {vista.pagina} de {vista.paginas}
            <Botao
              tamanho="pequeno"
              disabled={vista.pagina >= vista.paginas}
              onClick={() => setPagina(vista.pagina + 1)}
            >
              Seguinte
            </Botao>
          </span>
        </nav>
      )}
      {estado === 'dados' && vista.paginas <= 1 && vista.total > 0 && (
        <div className="paginacao">{vista.total === 1 ? '1 linha' : `${vista.total} linhas`}</div>
      )}
    </div>
  );
}
