// The browser's side of the station protocol: how a page loaded from the server station calls its methods.
// The salt comes from "/rede/info"; the network key is asked of the person once per browser and only the key
// derived from it is kept (a non-extractable Web Crypto key where the page has Web Crypto), never the typed
// text; each call is a `Pedido` sealed in an envelope, POSTed to "/", and the sealed reply is opened and
// matched to its request. A refusal for a wrong key is retried once with a fresh salt: when the server's salt
// changed, or the kept key is wrong, the key is asked again. The browser's own identity (`token`) is kept in
// localStorage; the station is the one "posto.selecionar" chose.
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
const CHAVE_INVALIDA = 'Chave de rede inválida';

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
  /** One exchange: "GET" of the information document or "POST" of an envelope; the reply body as JSON. */
  pedir: (verbo: 'GET' | 'POST', corpo?: string) => Promise<unknown>;
  guarda: Guarda;
  /** Asks the person for the network key (with the reason when it is asked again); rejects when refused. */
  pedirChave: (motivo: string | null) => Promise<string>;
  token: () => string;
  posto: () => number;
  subtil?: SubtleCrypto | null;
  agora?: () => number;
  novoId?: () => string;
}

function objecto(v: unknown): Record<string, unknown> | null {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** The `LigacaoServidor` of `definirLigacaoServidor`: one call of a method on the station server. */
export function criarLigacao(o: OpcoesCliente) {
  const subtil = o.subtil === undefined ? subtilDaPagina() : o.subtil;
  const agora = o.agora ?? (() => Date.now());
  const novoId = o.novoId ?? novoIdPedido;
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

  return async function ligacao(metodo: string, params: unknown): Promise<unknown> {
    let repetir = true;
    let motivo: string | null = null;
    for (;;) {
      const k = await obter(motivo);
      const id = novoId();
      const pedido = JSON.stringify({ token: o.token(), posto: o.posto(), metodo, params, t: agora(), id });
      const envelope = await k.cifra.selar(ROTULO_PEDIDO, pedido);
      const r = objecto(await o.pedir('POST', JSON.stringify(envelope)));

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
        if (resposta.ok === true) return resposta.dados ?? null;
        throw new Error(typeof resposta.erro === 'string' ? resposta.erro : MSG_ERRO_SERVIDOR);
      }

      const msg = r && typeof r.erro === 'string' ? r.erro : MSG_ERRO_SERVIDOR;
      if (!msg.includes(CHAVE_INVALIDA)) throw new Error(msg);
      if (!k.confirmada) {
        // A key just typed that the server refuses: asked again, with the server's text.
        await esquecer(k.cifra);
        motivo = msg;
        continue;
      }
      if (!repetir) throw new Error(msg);
      // A kept key refused: once, with the salt fetched anew. The same salt means that the key changed on
      // the server; another salt, that the server's salt changed. Either way only the person has the key.
      repetir = false;
      const s = await sal();
      await esquecer(k.cifra);
      motivo = s === k.sal ? msg : MSG_CHAVE_MUDOU;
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
