// The application frame: the side menu grouped by area, the top bar with the user menu, and the page. On narrow
// screens, and on a screen that asks for the width, the side menu becomes a drawer, which closes on Escape and
// on a tap on any of its entries, the current one included.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
  type MouseEvent as EventoRato,
  type ReactNode,
} from 'react';
import type { EntradaMenu, GrupoVisivel } from '../estado/menu';
import { abrirJanela } from '../janelas';
import { Botao } from './Botao';
import { VERSAO } from '../versao';

/** A menu entry of a screen that lives in its own window opens that window and leaves this one as it is. */
export function abrirEmJanela(ev: EventoRato<HTMLAnchorElement>, e: EntradaMenu): void {
  if (!e.janela) return;
  ev.preventDefault();
  void abrirJanela(e.rota, e.titulo).catch(() => undefined);
}

export interface MolduraProps {
  empresa: string | null;
  grupos: GrupoVisivel[];
  rota: string;
  utilizador: { nome: string; perfil: string; foto?: string | null };
  menuUtilizador: EntradaMenu[];
  aoBloquear: () => void;
  aoSair: () => void;
  /** The screen needs the width: the side menu is a drawer below 1280 px. */
  menuRecolhido?: boolean;
  children: ReactNode;
}

/** Whether a media query holds now, following it as the window changes. */
function useMedia(consulta: string): boolean {
  const seguir = useCallback(
    (avisar: () => void) => {
      const m = window.matchMedia(consulta);
      m.addEventListener('change', avisar);
      return () => m.removeEventListener('change', avisar);
    },
    [consulta],
  );
  return useSyncExternalStore(seguir, () => window.matchMedia(consulta).matches);
}

export function iniciais(nome: string): string {
  const partes = nome.trim().split(/\s+/).filter(Boolean);
  if (partes.length === 0) return '?';
  const a = partes[0][0];
  const b = partes.length > 1 ? partes[partes.length - 1][0] : '';
  return (a + b).toUpperCase();
}

function activa(rota: string, e: EntradaMenu): boolean {
  return e.rota === '/' ? rota === '/' : rota === e.rota || rota.startsWith(e.rota + '/');
}

export function Moldura({
  empresa,
  grupos,
  rota,
  utilizador,
  menuUtilizador,
  aoBloquear,
  aoSair,
  menuRecolhido,
  children,
}: MolduraProps) {
  const [gaveta, setGaveta] = useState(false);
  const estreita = useMedia('(max-width: 900px)');
  const semLargura = useMedia('(max-width: 1279px)');
  const comGaveta = estreita || (!!menuRecolhido && semLargura);
  const botaoMenu = useRef<HTMLButtonElement>(null);
  useEffect(() => setGaveta(false), [rota]);
  useEffect(() => {
    if (!gaveta) return;
    const tecla = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      setGaveta(false);
      botaoMenu.current?.focus();
    };
    document.addEventListener('keydown', tecla);
    return () => document.removeEventListener('keydown', tecla);
  }, [gaveta]);
  const classes = ['aplicacao', comGaveta ? 'com-gaveta' : '', comGaveta && gaveta ? 'menu-aberto' : ''];
  return (
    <div className={classes.filter(Boolean).join(' ')}>
      <a
        className="so-leitor salto"
        href="#conteudo"
        onClick={(e) => {
          e.preventDefault();
          document.getElementById('conteudo')?.focus();
        }}
      >
        Saltar para o conteúdo
      </a>
      <aside className="aplicacao-lateral">
        <div className="aplicacao-marca">
          <div className="aplicacao-marca-nome">
            Vormali
            {empresa && <small>{empresa}</small>}
          </div>
        </div>
        <nav
          className="aplicacao-nav"
          aria-label="Menu principal"
          // A tap on an entry closes the drawer, also on the entry of the screen already open.
          onClick={(e) => (e.target as Element).closest('a') && setGaveta(false)}
        >
          {grupos.map((g) => (
            <div key={g.area} className="menu-grupo" data-area={g.area}>
              <div className="menu-grupo-titulo" id={'menu-' + g.area}>
                {g.titulo}
              </div>
              <ul role="list" aria-labelledby={'menu-' + g.area} className="menu-lista">
                {g.entradas.map((e) => (
                  <li key={e.rota}>
                    <a
                      className="menu-ligacao"
                      href={'#' + e.rota}
                      aria-current={activa(rota, e) ? 'page' : undefined}
                      onClick={(ev) => abrirEmJanela(ev, e)}
                    >
                      {e.titulo}
                    </a>
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </nav>
        <div className="aplicacao-versao">Vormali {VERSAO}</div>
      </aside>
      <div className="aplicacao-cortina" onClick={() => setGaveta(false)} />
      <div className="aplicacao-principal">
        <header className="aplicacao-topo">
          <Botao
            ref={botaoMenu}
            className="botao-menu"
            variante="discreto"
            aria-label="Abrir o menu"
            aria-expanded={gaveta}
            onClick={() => setGaveta((g) => !g)}
          >
            ☰
          </Botao>
          <div className="espaco" />
          <MenuUtilizador
            utilizador={utilizador}
            entradas={menuUtilizador}
            aoBloquear={aoBloquear}
            aoSair={aoSair}
          />
        </header>
        <main className="aplicacao-conteudo" id="conteudo" tabIndex={-1}>
          {children}
        </main>
      </div>
    </div>
  );
}

function MenuUtilizador({
  utilizador,
  entradas,
  aoBloquear,
  aoSair,
}: {
  utilizador: MolduraProps['utilizador'];
  entradas: EntradaMenu[];
  aoBloquear: () => void;
  aoSair: () => void;
}) {
  const [aberto, setAberto] = useState(false);
  const caixa = useRef<HTMLDivElement>(null);
  const botao = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!aberto) return;
    caixa.current?.querySelector<HTMLElement>('[role=menuitem]')?.focus();
    const fora = (e: MouseEvent) => {
      if (!caixa.current?.parentElement?.contains(e.target as Node)) setAberto(false);
    };
    document.addEventListener('mousedown', fora);
    return () => document.removeEventListener('mousedown', fora);
  }, [aberto]);

  const fechar = () => {
    setAberto(false);
    botao.current?.focus();
  };

  const tecla = (e: KeyboardEvent<HTMLDivElement>) => {
    const itens = Array.from(caixa.current?.querySelectorAll<HTMLElement>('[role=menuitem]') ?? []);
    const i = itens.indexOf(document.activeElement as HTMLElement);
    if (e.key === 'Escape') {
      e.preventDefault();
      fechar();
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      itens[(i + 1) % itens.length]?.focus();
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      itens[(i - 1 + itens.length) % itens.length]?.focus();
    } else if (e.key === 'Home') {
      e.preventDefault();
      itens[0]?.focus();
    } else if (e.key === 'End') {
      e.preventDefault();
      itens[itens.length - 1]?.focus();
    } else if (e.key === 'Tab') {
      setAberto(false);
    }
  };

  return (
    <div className="menu-utilizador">
      <button
        ref={botao}
        type="button"
        className="menu-utilizador-botao"
        aria-haspopup="menu"
        aria-expanded={aberto}
        onClick={() => setAberto((a) => !a)}
        onKeyDown={(e) => e.key === 'ArrowDown' && setAberto(true)}
      >
        <span className="avatar" aria-hidden="true">
          {utilizador.foto ? <img src={utilizador.foto} alt="" /> : iniciais(utilizador.nome)}
        </span>
        <span className="menu-utilizador-texto">
          <span className="menu-utilizador-nome">{utilizador.nome}</span>
          <small>{utilizador.perfil}</small>
        </span>
        <span aria-hidden="true">▾</span>
      </button>
      {aberto && (
        <div
          ref={caixa}
          className="menu-suspenso"
          role="menu"
          aria-label="Menu do utilizador"
          onKeyDown={tecla}
        >
          {entradas.map((e) => (
            <a
              key={e.rota}
              role="menuitem"
              tabIndex={-1}
              href={'#' + e.rota}
              onClick={() => setAberto(false)}
            >
              {e.titulo}
            </a>
          ))}
          <hr />
          <button
            type="button"
            role="menuitem"
            tabIndex={-1}
            onClick={() => {
              setAberto(false);
              aoBloquear();
            }}
          >
            Bloquear a sessão
          </button>
          <button
            type="button"
            role="menuitem"
            tabIndex={-1}
            onClick={() => {
              setAberto(false);
              aoSair();
            }}
          >
            Sair
          </button>
        </div>
      )}
    </div>
  );
}
