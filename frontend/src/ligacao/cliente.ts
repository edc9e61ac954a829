// The browser's side of the station protocol: how a page loaded from the server station calls its methods.
// The salt comes from "/rede/info"; the network key is asked of the person once per browser and only the key
// derived from it is kept (a non-extractable Web Crypto key where the page has Web Crypto), never the typed
// text; each call is a `Pedido` sealed in an envelope, POSTed to "/", and the sealed reply is opened and
// matched to its request. A refusal for a wrong key is retried once with a fresh salt: when the server's salt
// changed, or the kept key is wrong, the key is asked again. The browser's own identity (`token`) is kept in
// localStorage; the station is the one "posto.selecionar" chose.
//
// Every sending of one call goes under one request id, each with a later stamp, and the server carries an id
// out at most once. The id is the key the caller made for the operation and keeps with it (a sale's), or a
// new one: a call is never matched to an earlier one by what it holds. A request whose reply is lost (cut,
// unreadable, not come within the read wait) may have been carried out: it is sent again under its id until
// the server answers it or the wait to insist runs out; then it fails with words that say whether it may be
// asked again under its key (a sale) or not. A call that only reads is never waited for: when the server
// cannot be reached it says so at once. These are the installed client station's rules and figures, so a
// browser till and a client station behave alike.
import {
  ROTULO_PEDIDO,
  ROTULO_RESPOSTA,
  bytesAleatorios,
  cifraDe,
  derivarCifra,
  novoIdPedido,
  subtilDaPagina,
  type Cifra,
} from './protocolo';
import { SEM_RESPOSTA_VENDA } from '../estado/erros';
import { VERSAO } from '../versao';

export const MSG_VERSAO_ANTIGA = `O servidor tem uma versão antiga do Vormali (sem rede cifrada). Actualize o servidor para a versão ${VERSAO} ou superior.`;
export const MSG_ILEGIVEL = 'Resposta do servidor ilegível (a chave de rede é diferente?).';
export const MSG_OUTRO_PEDIDO = 'A resposta do servidor não corresponde ao pedido.';
export const MSG_ERRO_SERVIDOR = 'Erro no servidor.';
export const MSG_CHAVE_MUDOU = 'O servidor mudou de chave de rede: escreva a chave nova.';
/** A call made under its caller's key (a sale's) whose answer did not come: confirmed again under that key
 * once the server is back, it shows what became of it. */
export const MSG_SEM_RESPOSTA_VENDA = SEM_RESPOSTA_VENDA;
/** Any other call that may have written (a lock, a setting) whose answer did not come. */
export const MSG_SEM_RESPOSTA =
  'Sem resposta do servidor: não se sabe se o pedido ficou feito. Quando o servidor voltar, veja se ficou ' +
  'feito antes de o pedir de novo.';
/** The server's refusal of a request stamped before it started: nothing was done, so it is sent again once. */
export const MSG_ANTERIOR_AO_ARRANQUE =
  'O servidor acabou de reiniciar e não fez este pedido. Tente de novo dentro de momentos; se esta ' +
  'mensagem voltar, acerte a data e a hora deste posto.';
const CHAVE_INVALIDA = 'Chave de rede inválida';

// How long a sending waits for its reply; and, once a reply was lost, how long the request is sent again until
// the server answers it.
const ESPERA_LEITURA = 60_000;
const ESPERA_INSISTIR = 30_000;
// Between two sendings of a request whose reply was lost.
const PAUSA_INSISTIR = 500;

/**
 * What `pedir` throws when a POST may have reached the server and its reply did not come whole: the server
 * may have carried the request out. Any other failure means that it was not sent.
 */
export class RespostaPerdida extends Error {}

/** The derived key the browser keeps, with the salt it was derived with. */
export interface ChaveGuardada {
  sal: string;
  chave: CryptoKey | Uint8Array;
}

export interface Guarda {
  ler(): Promise<ChaveGuardada | null>;
  guardar(c: ChaveGuardada): Promise<void>;
  apagar(): Promise<void>;
}

/** What the caller says of one call. */
export interface OpcoesChamada {
  /** The key the caller made for this operation and keeps with it (a sale's): the id of its request. */
  chave?: string;
  /** The call only reads (a lookup, a list): it is never waited for nor sent again, and a server that cannot
   * be reached is said at once. */
  leitura?: boolean;
}

export interface OpcoesCliente {
  /**
   * One exchange: "GET" of the information document or "POST" of an envelope, whose reply is waited for
   * `espera` milliseconds; the reply body as JSON. Throws RespostaPerdida as it says.
   */
  pedir: (verbo: 'GET' | 'POST', corpo?: string, espera?: number) => Promise<unknown>;
  guarda: Guarda;
  /** Asks the person for the network key (with the reason when it is asked again); rejects when refused. */
  pedirChave: (motivo: string | null) => Promise<string>;
  token: () => string;
  posto: () => number;
  subtil?: SubtleCrypto | null;
  agora?: () => number;
  novoId?: () => string;
  /** A clock that is never set back, in milliseconds, for the waits; and the pause between two sendings. */
  relogio?: () => number;
  dormir?: (ms: number) => Promise<void>;
}

function objecto(v: unknown): Record<string, unknown> | null {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** The `LigacaoServidor` of `definirLigacaoServidor`: one call of a method on the station server. */
export function criarLigacao(o: OpcoesCliente) {
  const subtil = o.subtil === undefined ? subtilDaPagina() : o.subtil;
  const agora = o.agora ?? (() => Date.now());
  const novoId = o.novoId ?? novoIdPedido;
  const relogio = o.relogio ?? (() => performance.now());
  const dormir = o.dormir ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  // The key in use; `aObter` is the one asking for it, so that calls made together ask only once.
  let actual: { sal: string; cifra: Cifra; confirmada: boolean } | null = null;
  let aObter: Promise<{ sal: string; cifra: Cifra; confirmada: boolean }> | null = null;

  const sal = async (): Promise<string> => {
    const info = objecto(await o.pedir('GET'));
    const s = info?.sal;
    if (typeof s !== 'string' || s === '') throw new Error(MSG_VERSAO_ANTIGA);
    return s;
  };

  const obter = (motivo: string | null) => {
    if (actual) return Promise.resolve(actual);
    if (!aObter)
      aObter = (async () => {
        const guardada = motivo === null ? await o.guarda.ler().catch(() => null) : null;
        if (guardada) return { sal: guardada.sal, cifra: cifraDe(guardada.chave, subtil), confirmada: true };
        const s = await sal();
        const chave = await o.pedirChave(motivo);
        return { sal: s, cifra: await derivarCifra(chave, s, subtil), confirmada: false };
      })()
        .then((k) => (actual = k))
        .finally(() => (aObter = null));
    return aObter;
  };

  // Forgets the key `usada` (not one another call has meanwhile obtained).
  const esquecer = async (usada: Cifra) => {
    if (actual?.cifra !== usada) return;
    actual = null;
    await o.guarda.apagar().catch(() => undefined);
  };

  return async function ligacao(
    metodo: string,
    params: unknown,
    opcoes: OpcoesChamada = {},
  ): Promise<unknown> {
    const posto = o.posto();
    const id = opcoes.chave ?? novoId();
    const semResposta_ = opcoes.chave ? MSG_SEM_RESPOSTA_VENDA : MSG_SEM_RESPOSTA;
    let repetir = true;
    let repetirArranque = true;
    let motivo: string | null = null;
    // Each sending's stamp is later than the one before, even when the clock is set back meanwhile: the
    // server refuses a copy no later than one it saw.
    let ultimoT = -Infinity;
    // Set once a reply was lost: until the server answers this id, what became of the call is not known.
    let insistirAte: number | null = null;
    const semResposta = async () => {
      insistirAte ??= relogio() + ESPERA_INSISTIR;
      if (relogio() >= insistirAte) throw new Error(semResposta_);
      await dormir(PAUSA_INSISTIR);
    };
    // The key or the salt not had (the prompt refused, the server not reached): a call whose reply was lost
    // is still not known to be done or not.
    const semPerder = async <T>(f: () => Promise<T>): Promise<T> => {
      try {
        return await f();
      } catch (e) {
        if (insistirAte !== null) throw new Error(semResposta_);
        throw e;
      }
    };
    for (;;) {
      const k = await semPerder(() => obter(motivo));
      let r: Record<string, unknown> | null;
      try {
        const t = (ultimoT = Math.max(agora(), ultimoT + 1));
        const pedido = JSON.stringify({ token: o.token(), posto, metodo, params, t, id });
        const envelope = await k.cifra.selar(ROTULO_PEDIDO, pedido);
        r = objecto(await o.pedir('POST', JSON.stringify(envelope), ESPERA_LEITURA));
      } catch (e) {
        // A request not sent was not carried out: its error is the call's, unless the reply of an earlier
        // sending was lost (the server is then being waited for). A read has no effect to wait for.
        if (opcoes.leitura || (!(e instanceof RespostaPerdida) && insistirAte === null)) throw e;
        await semResposta();
        continue;
      }

      if (r && 'c' in r) {
        const claro = await k.cifra.abrir(ROTULO_RESPOSTA, r);
        if (claro === null) throw new Error(MSG_ILEGIVEL);
        // The server opened the request: the key is right, and is kept from now on.
        if (!k.confirmada) {
          k.confirmada = true;
          await o.guarda.guardar({ sal: k.sal, chave: k.cifra.guardavel }).catch(() => undefined);
        }
        const resposta = objecto(JSON.parse(claro));
        if (!resposta || resposta.id !== id) throw new Error(MSG_OUTRO_PEDIDO);
        const feito = resposta.ok === true;
        const msg = typeof resposta.erro === 'string' ? resposta.erro : MSG_ERRO_SERVIDOR;
        if (!feito && msg === MSG_ANTERIOR_AO_ARRANQUE && (repetirArranque || insistirAte !== null)) {
          // Refused before anything was done: sent again with a new stamp, once (or, while an answer is
          // waited for, until the wait runs out).
          if (insistirAte !== null) await semResposta();
          else repetirArranque = false;
          continue;
        }
        if (feito) return resposta.dados ?? null;
        throw new Error(msg);
      }

      const msg = r && typeof r.erro === 'string' ? r.erro : MSG_ERRO_SERVIDOR;
      if (msg.includes(CHAVE_INVALIDA)) {
        if (!k.confirmada) {
          // A key just typed that the server refuses: asked again, with the server's text.
          await esquecer(k.cifra);
          motivo = msg;
          continue;
        }
        if (repetir) {
          // A kept key refused: once, with the salt fetched anew. The same salt means that the key changed on
          // the server; another salt, that the server's salt changed. Either way only the person has the key.
          repetir = false;
          const s = await semPerder(sal);
          await esquecer(k.cifra);
          motivo = s === k.sal ? msg : MSG_CHAVE_MUDOU;
          continue;
        }
      }
      // A plain reply refuses the request before opening it: not the answer an earlier sending waits for.
      if (insistirAte !== null) {
        await semResposta();
        continue;
      }
      throw new Error(msg);
    }
  };
}

/** This browser's identity: 24 letters "a" to "z", each drawn uniformly, made once and kept. */
export function novoToken(): string {
  let t = '';
  while (t.length < 24)
    for (const b of bytesAleatorios(32))
      if (b < 234 && t.length < 24) t += String.fromCharCode(97 + (b % 26));
  return t;
}
