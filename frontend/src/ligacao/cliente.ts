// The browser's side of the station protocol: how a page loaded from the server station calls its methods.
// The salt comes from "/rede/info"; the network key is asked of the person once per browser and only the key
// derived from it is kept (a non-extractable Web Crypto key where the page has Web Crypto), never the typed
// text; each call is a `Pedido` sealed in an envelope, POSTed to "/", and the sealed reply is opened and
// matched to its request. A refusal for a wrong key is retried once with a fresh salt: when the server's salt
// changed, or the kept key is wrong, the key is asked again. The browser's own identity (`token`) is kept in
// localStorage; the station is the one "posto.selecionar" chose.
//
// Every sending of one call goes under one request id, each with a later stamp, and the server carries an id
// out at most once. A request whose reply is lost (cut, unreadable, not come within the read wait) may have
// been carried out: it is sent again under its id until the server answers it or the wait to insist runs out;
// then the call is kept as pending, and the same call made again within the hour goes under its id, so that
// the server's answer shows what became of it instead of doing it twice. These are the installed client
// station's rules and figures, so a browser till and a client station behave alike.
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
import { VERSAO } from '../versao';

export const MSG_VERSAO_ANTIGA = `O servidor tem uma versão antiga do Vormali (sem rede cifrada). Actualize o servidor para a versão ${VERSAO} ou superior.`;
export const MSG_ILEGIVEL = 'Resposta do servidor ilegível (a chave de rede é diferente?).';
export const MSG_OUTRO_PEDIDO = 'A resposta do servidor não corresponde ao pedido.';
export const MSG_ERRO_SERVIDOR = 'Erro no servidor.';
export const MSG_CHAVE_MUDOU = 'O servidor mudou de chave de rede: escreva a chave nova.';
export const MSG_SEM_RESPOSTA =
  'Sem resposta do servidor: o pedido pode ter ficado feito (uma venda pode já estar registada). Não o ' +
  'registe de novo antes de este posto confirmar: quando o servidor voltar, repita-o sem mudar nada e o ' +
  'posto mostra o que ficou feito, sem o fazer duas vezes.';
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
// How long a call left without its answer is sent again under its id when it is made again.
const VALIDADE_PENDENTE = 3_600_000;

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

// The params of a call as one text, taken when it is made: values that differ only in the order of their
// members are the same call.
function textoCanonico(v: unknown): string | undefined {
  return JSON.stringify(v, (_, x) => {
    const o = objecto(x);
    return o
      ? Object.fromEntries(
          Object.keys(o)
            .sort()
            .map((k) => [k, o[k]]),
        )
      : x;
  });
}

// A call whose reply was lost and that the server has not answered since.
interface Pendente {
  params: string | undefined;
  posto: number;
  id: string;
  desde: number;
}

/** The `LigacaoServidor` of `definirLigacaoServidor`: one call of a method on the station server. */
export function criarLigacao(o: OpcoesCliente) {
  const subtil = o.subtil === undefined ? subtilDaPagina() : o.subtil;
  const agora = o.agora ?? (() => Date.now());
  const novoId = o.novoId ?? novoIdPedido;
  const relogio = o.relogio ?? (() => performance.now());
  const dormir = o.dormir ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const pendentes = new Map<string, Pendente>();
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

  // The id a call goes under: that of the same call (method, params, station) left without its answer within
  // the hour, else a new one. A call of the method with other params drops that one: the person moved on.
  const idDaChamada = (metodo: string, params: string | undefined, posto: number) => {
    const q = pendentes.get(metodo);
    if (q && q.params === params && q.posto === posto && relogio() - q.desde < VALIDADE_PENDENTE) return q.id;
    pendentes.delete(metodo);
    return novoId();
  };
  // The call under `id` has its answer: it is no longer pending.
  const esquecerPendente = (metodo: string, id: string) => {
    if (pendentes.get(metodo)?.id === id) pendentes.delete(metodo);
  };

  return async function ligacao(metodo: string, params: unknown): Promise<unknown> {
    const posto = o.posto();
    const canonicos = textoCanonico(params);
    const id = idDaChamada(metodo, canonicos, posto);
    let repetir = true;
    let repetirArranque = true;
    let motivo: string | null = null;
    // Each sending's stamp is later than the one before, even when the clock is set back meanwhile: the
    // server refuses a copy no later than one it saw.
    let ultimoT = -Infinity;
    // Set once a reply was lost: until the server answers this id, what became of the call is not known.
    let insistirAte: number | null = null;
    const guardarPendente = () => pendentes.set(metodo, { params: canonicos, posto, id, desde: relogio() });
    const semResposta = async () => {
      insistirAte ??= relogio() + ESPERA_INSISTIR;
      if (relogio() >= insistirAte) {
        guardarPendente();
        throw new Error(MSG_SEM_RESPOSTA);
      }
      await dormir(PAUSA_INSISTIR);
    };
    // The key or the salt not had (the prompt refused, the server not reached): a call whose reply was lost
    // stays pending all the same.
    const semPerder = async <T>(f: () => Promise<T>): Promise<T> => {
      try {
        return await f();
      } catch (e) {
        if (insistirAte !== null) guardarPendente();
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
        // sending was lost (the server is then being waited for).
        if (!(e instanceof RespostaPerdida) && insistirAte === null) throw e;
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
        esquecerPendente(metodo, id);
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
