// Pieces of the document editor that other screens reuse: picking a customer or supplier, finding an article
// by a search or a scanned code, and the supervisor's PIN when the back end asks for it.
import { forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from 'react';
import { ler, mensagemDeErro } from '../../estado/api';
import { semLigacao } from '../../estado/erros';
import { useCarga } from '../../estado/useCarga';
import { Botao, BotaoCancelar, CampoTexto, Dialogo, ErroFormulario, kwanzas, useAdiado } from '../../ui';
import type { Artigo } from '../artigos/metodos';
import type { Entidade } from '../entidades/metodos';
import { FilaDeLeituras } from './leituras';
import type { ArtigoLido } from './metodos';
export { pedePin } from './pin';

export function EscolhaEntidade({
  tipo,
  escolhida,
  aoEscolher,
  rotulo,
  semEntidade,
}: {
  tipo: 'C' | 'F';
  escolhida: Pick<Entidade, 'id' | 'nome' | 'nif'> | null;
  aoEscolher: (e: Entidade | null) => void;
  rotulo: string;
  /** What no choice means (the final consumer), when it is allowed. */
  semEntidade?: string;
}) {
  const [q, setQ] = useState('');
  const adiado = useAdiado(q.trim());
  const lista = useCarga(adiado.length >= 1 ? 'entidades.listar' : null, { tipo, q: adiado });
  if (escolhida)
    return (
      <div className="escolhida" aria-label={rotulo}>
        <div>
          <small>{rotulo}</small>
          <strong data-entidade>{escolhida.nome}</strong>
          <span className="suave"> NIF {escolhida.nif || '—'}</span>
        </div>
        <Botao tamanho="pequeno" onClick={() => aoEscolher(null)}>
          Mudar
        </Botao>
      </div>
    );
  return (
    <div className="procura">
      <CampoTexto
        rotulo={rotulo}
        value={q}
        aoMudar={setQ}
        placeholder="Nome, NIF ou telefone"
        ajuda={semEntidade}
        autoComplete="off"
        data-procura
      />
      {adiado.length >= 1 && (
        <ul className="resultados" role="listbox" aria-label={'Resultados: ' + rotulo}>
          {lista.carregando && <li className="suave">A procurar…</li>}
          {lista.erro && <li className="erro-campo">{lista.erro}</li>}
          {lista.dados?.length === 0 && <li className="suave">Nenhum resultado.</li>}
          {lista.dados?.slice(0, 8).map((e) => (
            <li key={e.id}>
              <button
                type="button"
                role="option"
                aria-selected={false}
                onClick={() => {
                  setQ('');
                  aoEscolher(e);
                }}
              >
                <strong>{e.nome}</strong> <span className="suave">{e.nif ?? ''}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/**
 * What a code typed or scanned names: the article of that code ("artigos.codigo", with the quantity a scale
 * label carries), else the one article its text finds; or how many its text finds when not one.
 */
export async function artigoDoCodigo(
  codigo: string,
): Promise<{ artigo: Artigo; quantidade: number | null } | { encontrados: number }> {
  const a: ArtigoLido | null = await ler('artigos.codigo', { codigo });
  if (a) return { artigo: a, quantidade: a.quantidade_lida ?? null };
  const r = await ler('artigos.listar', { q: codigo, limite: 8 });
  return r.length === 1 ? { artigo: r[0], quantidade: null } : { encontrados: r.length };
}

export const SEM_ARTIGO = 'Nenhum artigo com este código ou descrição.';

/** What the article box offers the screen around it. */
export interface CaixaArtigo {
  focus(): void;
  /** Characters meant for the box that arrived elsewhere (a scanner's keys after a click): the box takes
   * the focus and adds them to its text. */
  escrever(texto: string): void;
  /** A code that named no single article back in the box, to be corrected or chosen from the search;
   * only when the box is empty (no other code is being read). It comes back all chosen: the next character
   * typed or scanned replaces it. False when it was not put back. */
  repor(codigo: string, erro: string | null): boolean;
  /** The box's text as it stands. */
  texto(): string;
  /** Whether the box has the focus. */
  temFoco(): boolean;
  /** Reads the box's text as its Enter does (a code whose Enter reached another element). */
  ler(): void;
}

/** The outcome of a code that named no single article: the message, when there is one to show. */
export function mensagemDeLeitura(r: { encontrados: number } | { erro: string }, codigo: string): string {
  if ('erro' in r) return r.erro;
  return r.encontrados === 0 ? `${SEM_ARTIGO} (${codigo})` : `Vários artigos com «${codigo}».`;
}

/** The codes read by a screen: `ler` queues one; `pendentes` counts those read whose outcome is not yet on
 * screen (the one being looked up included). */
export interface Leituras {
  ler(codigo: string): void;
  readonly pendentes: number;
}

/** How long a code whose lookup could not reach the server waits before it is looked up again. */
export const PAUSA_RELIGAR = 3000;

/**
 * A queue of codes looked up one at a time, in the order read: `encontrado` gets each code's article,
 * `falhou` each code that named no single article (or whose lookup failed). A lookup that cannot reach the
 * server is said at once (`falhou`, not as the last code, so that the code is not put back in the box) and
 * the code is looked up again in the background, holding its turn, until the server answers; `religado` then
 * says so. The screen is drawn again after each code. A code's outcome counts as pending until a drawing holds it: a key (F7, F9) handled by a drawing
 * made for it alone, ahead of the one that brings a looked-up article, must still wait for that article.
 */
export function useFilaDeLeituras(
  encontrado: (a: Artigo, quantidade: number | null) => void,
  falhou: (codigo: string, r: { encontrados: number } | { erro: string }, ultimo: boolean) => void,
  religado: () => void = () => undefined,
): Leituras {
  const accoes = useRef({ encontrado, falhou, religado });
  accoes.current = { encontrado, falhou, religado };
  // The codes dealt with, and those of them this drawing holds (set in the same batch as the outcome).
  const tratados = useRef(0);
  const [lidos, setLidos] = useState(0);
  const fila = useRef<FilaDeLeituras | null>(null);
  if (!fila.current) {
    const f: FilaDeLeituras = new FilaDeLeituras(async (texto) => {
      const codigo = texto.trim();
      let r: Awaited<ReturnType<typeof artigoDoCodigo>> | { erro: string };
      let semServidor = false;
      for (;;) {
        try {
          r = await artigoDoCodigo(codigo);
          if (semServidor) accoes.current.religado();
          break;
        } catch (e) {
          r = { erro: mensagemDeErro(e) };
          if (!semLigacao(r.erro) || f.parada) break;
          if (!semServidor) accoes.current.falhou(texto, r, false);
          semServidor = true;
          await new Promise((p) => setTimeout(p, PAUSA_RELIGAR));
          if (f.parada) return;
        }
      }
      if ('artigo' in r) accoes.current.encontrado(r.artigo, r.quantidade ?? null);
      else accoes.current.falhou(texto, r, f.pendentes <= 1);
      tratados.current += 1;
      setLidos((n) => n + 1);
    });
    fila.current = f;
  }
  useEffect(() => {
    const f = fila.current;
    return () => f?.parar();
  }, []);
  const f = fila.current;
  return {
    ler: (codigo) => f.ler(codigo),
    get pendentes() {
      return f.pendentes + tratados.current - lidos;
    },
  };
}

/**
 * The article box: Enter reads the text as a scanned code first ("artigos.codigo": barcodes, pack codes and
 * scale labels, which may carry a quantity); when no article has that code, the text is searched. The box is
 * emptied at the Enter, so that the next code, which a scanner may send at once, starts on an empty box; the
 * codes wait their turn in a queue (`aoLer` when the screen keeps the queue, else the box's own). A code that
 * names no single article comes back into the box, with the search's results or the message, all chosen:
 * the next character replaces it, so that the next scan is a code of its own and not glued to it; a click in
 * the box, an arrow, Home or End keep it to be corrected. Escape empties the box. The prices found are shown
 * as the document takes them: with VAT when its prices include it (`comIva`).
 */
export const ProcuraArtigo = forwardRef<
  CaixaArtigo | null,
  {
    aoEscolher: (a: Artigo, quantidade: number | null) => void;
    /** The screen's queue of codes; without it the box keeps its own. */
    aoLer?: (codigo: string) => void;
    desactivada?: boolean;
    comIva?: boolean;
  }
>(function ProcuraArtigo({ aoEscolher, aoLer, desactivada, comIva }, ref) {
  const [q, setQ] = useState('');
  // The text as typed, ahead of the state: keys that come faster than the screen is drawn still add up.
  const texto = useRef('');
  const [erro, setErro] = useState<string | null>(null);
  const adiado = useAdiado(q.trim());
  const lista = useCarga(adiado.length >= 2 ? 'artigos.listar' : null, { q: adiado, limite: 8 });
  const campo = useRef<HTMLInputElement>(null);

  // The text is a code put back: the next character starts a new text instead of joining it.
  const reposto = useRef(false);
  // Counts the codes put back, so that each is chosen in the field once it is drawn.
  const [repostos, setRepostos] = useState(0);

  const mudarTexto = (t: string) => {
    texto.current = t;
    reposto.current = false;
    setQ(t);
  };

  const repor = (codigo: string, mensagem: string | null) => {
    if (texto.current !== '') return false;
    mudarTexto(codigo);
    reposto.current = true;
    setRepostos((n) => n + 1);
    setErro(mensagem);
    return true;
  };

  useLayoutEffect(() => {
    const c = campo.current;
    if (repostos > 0 && reposto.current && c && document.activeElement === c) c.select();
  }, [repostos]);

  /** Characters typed or scanned: they join the text, or replace a code put back. */
  const juntarTexto = (t: string) => {
    setErro(null);
    mudarTexto(reposto.current ? t : texto.current + t);
  };

  const propria = useFilaDeLeituras(
    (a, quantidade) => aoEscolher(a, quantidade),
    (codigo, r, ultimo) => {
      const m = 'erro' in r ? r.erro : r.encontrados === 0 ? SEM_ARTIGO : null;
      if (!(ultimo && repor(codigo, m))) setErro(mensagemDeLeitura(r, codigo));
    },
  );

  useImperativeHandle<CaixaArtigo | null, CaixaArtigo | null>(
    ref,
    () => ({
      focus: () => campo.current?.focus(),
      escrever: (t) => {
        campo.current?.focus();
        juntarTexto(t);
      },
      repor,
      texto: () => texto.current,
      temFoco: () => !!campo.current && document.activeElement === campo.current,
      ler: () => lerRef.current(),
    }),
    [],
  );

  const escolher = (a: Artigo, quantidade: number | null) => {
    mudarTexto('');
    setErro(null);
    aoEscolher(a, quantidade);
    campo.current?.focus();
  };

  const ler = () => {
    const codigo = texto.current.trim();
    if (!codigo) return;
    mudarTexto('');
    setErro(null);
    if (aoLer) aoLer(codigo);
    else propria.ler(codigo);
  };
  const lerRef = useRef(ler);
  lerRef.current = ler;

  return (
    <div className="procura">
      <CampoTexto
        ref={campo}
        rotulo="Artigo (código, leitura ou descrição)"
        value={q}
        aoMudar={(x) => {
          mudarTexto(x);
          setErro(null);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            ler();
          } else if (e.key === 'Escape' && texto.current !== '') {
            e.preventDefault();
            mudarTexto('');
            setErro(null);
          } else if (reposto.current && !e.ctrlKey && !e.altKey && !e.metaKey) {
            // Decided here, not by the field's selection, which may not be drawn yet when the keys come.
            if (e.key.length === 1) {
              e.preventDefault();
              juntarTexto(e.key);
            } else if (e.key === 'Backspace' || e.key === 'Delete') {
              e.preventDefault();
              mudarTexto('');
              setErro(null);
            } else if (['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(e.key)) reposto.current = false;
          }
        }}
        onMouseDown={(e) => {
          // A click places the cursor to correct the code; a right-click keeps it chosen.
          if (e.button === 0) reposto.current = false;
        }}
        erro={erro}
        disabled={desactivada}
        autoComplete="off"
        data-procura
      />
      {adiado.length >= 2 && !erro && (
        <ul className="resultados" role="listbox" aria-label="Artigos encontrados">
          {lista.dados?.length === 0 && <li className="suave">Nenhum artigo.</li>}
          {lista.dados?.map((a) => (
            <li key={a.id}>
              <button type="button" role="option" aria-selected={false} onClick={() => escolher(a, null)}>
                <span className="mono">{a.referencia}</span> {a.descricao}
                <span className="suave"> {kwanzas(comIva ? a.preco1_iva : a.preco1)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
});

/** Asks for a supervisor's PIN; `aoConfirmar` resends the call with it and rejects with the back end's text. */
export function DialogoPin({
  mensagem,
  aoFechar,
  aoConfirmar,
}: {
  mensagem: string;
  aoFechar: () => void;
  aoConfirmar: (pin: string) => Promise<void>;
}) {
  const [pin, setPin] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  return (
    <Dialogo
      titulo="Autorização do supervisor"
      aoFechar={aoFechar}
      guardaDados={false}
      aoEnviar={() => {
        if (!pin.trim()) {
          setErro('Escreva o PIN do supervisor.');
          return;
        }
        setAEnviar(true);
        aoConfirmar(pin.trim())
          .catch((e) => setErro(mensagemDeErro(e)))
          .finally(() => setAEnviar(false));
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao variante="primario" type="submit" aTrabalhar={aEnviar}>
            Autorizar
          </Botao>
        </>
      }
    >
      <p>{mensagem}</p>
      <ErroFormulario mensagem={erro} />
      <CampoTexto
        rotulo="PIN do supervisor"
        type="password"
        inputMode="numeric"
        autoComplete="off"
        value={pin}
        aoMudar={setPin}
      />
    </Dialogo>
  );
}
