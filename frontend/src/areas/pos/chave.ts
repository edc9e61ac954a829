// The sale's own key: made when a sale begins at the till and kept with it, it is the id of the request that
// issues the sale on every road (the browser's request to the server, the window's call to its program and
// the client station's request to its server). The same sale confirmed again goes under the same key, so
// that the server answers with what became of it instead of making it twice; a new sale always gets a new
// key, whatever it holds.
//
// Kept in the page's lasting storage, so that a reload of the page or a restart of the program keeps it:
// each user's sale's key, and the sales sent whose answer never came ("por confirmar"), each kept for an
// hour from its sending. A sale is settled (and its key forgotten) when its answer comes, or when the server
// says what became of it (desfecho.ts). A refusal settles it too: nothing was made, and the next attempt is
// a new request (a refusal may be recorded under its key, as a wrong PIN is).
import { chamarSobChave, mensagemDeErro } from '../../estado/api';
import { SEM_RESPOSTA_VENDA, TEXTOS_DE_SESSAO } from '../../estado/erros';
import { novoIdPedido } from '../../ligacao/protocolo';
import type { DocumentoCompleto, EmitirIn } from '../documentos/metodos';

/** How long a sale sent without an answer is kept to be confirmed again or asked about. */
export const VALIDADE_ENVIO = 3_600_000;

const CHAVE = 'vormali.pos.chave.';
const ENVIOS = 'vormali.pos.envios';

/** A sale sent whose answer never came. */
export interface Envio {
  utilizador: number;
  chave: string;
  /** When it was last sent (Date.now()). */
  enviada: number;
  /** The total the till asked for, to name the sale. */
  total: number;
}

function lerTexto(nome: string): string | null {
  try {
    return localStorage.getItem(nome);
  } catch {
    return null;
  }
}

function escreverTexto(nome: string, valor: string | null) {
  try {
    if (valor === null) localStorage.removeItem(nome);
    else localStorage.setItem(nome, valor);
  } catch {
    // A page without storage keeps the key in memory only (memoria below).
  }
}

// What could not be kept in storage, for this page.
const memoria = new Map<string, string | null>();

function ler(nome: string): string | null {
  return memoria.has(nome) ? (memoria.get(nome) ?? null) : lerTexto(nome);
}

function escrever(nome: string, valor: string | null) {
  escreverTexto(nome, valor);
  if (lerTexto(nome) === valor) memoria.delete(nome);
  else memoria.set(nome, valor);
}

/** The sales sent without an answer within the hour, oldest first. */
export function enviosPorConfirmar(agora = Date.now()): Envio[] {
  let lidos: unknown;
  try {
    lidos = JSON.parse(ler(ENVIOS) ?? '[]');
  } catch {
    lidos = [];
  }
  if (!Array.isArray(lidos)) return [];
  return lidos.filter(
    (v): v is Envio =>
      !!v &&
      typeof v.utilizador === 'number' &&
      typeof v.chave === 'string' &&
      typeof v.enviada === 'number' &&
      typeof v.total === 'number' &&
      agora - v.enviada < VALIDADE_ENVIO,
  );
}

function guardarEnvios(lista: Envio[]) {
  escrever(ENVIOS, lista.length > 0 ? JSON.stringify(lista) : null);
}

/** The key of this user's sale at the till, made now when the sale has none (it begins). */
export function chaveDaVenda(utilizador: number): string {
  const guardada = ler(CHAVE + utilizador);
  if (guardada) return guardada;
  const nova = novoIdPedido();
  escrever(CHAVE + utilizador, nova);
  return nova;
}

/** The key of this user's sale, when it has begun. */
export function chaveActual(utilizador: number): string | null {
  return ler(CHAVE + utilizador);
}

/** The sale is sent under its key: until its answer comes it is a sale to confirm. */
export function marcarEnviada(utilizador: number, chave: string, total: number, agora = Date.now()): void {
  const outros = enviosPorConfirmar(agora).filter((e) => e.chave !== chave);
  guardarEnvios([...outros, { utilizador, chave, enviada: agora, total }]);
}

/** The sale under `chave` is settled (its answer came, or what became of it is known): the key is forgotten,
 * and the user's sale, if it still had it, gets a new one when it is sent again. */
export function assentar(chave: string): void {
  guardarEnvios(enviosPorConfirmar().filter((e) => e.chave !== chave));
  const nomes = new Set(memoria.keys());
  try {
    for (let i = 0; i < localStorage.length; i++) nomes.add(localStorage.key(i) ?? '');
  } catch {
    // no storage: only what the page keeps in memory
  }
  for (const n of nomes) if (n.startsWith(CHAVE) && ler(n) === chave) escrever(n, null);
}

/** This user's sale ended without being issued here (emptied, parked, or left for a new one): the next sale
 * gets a new key. A sale sent without an answer stays to be asked about. */
export function largarChave(utilizador: number): void {
  escrever(CHAVE + utilizador, null);
}

/**
 * Issues this user's sale under its key ("documentos.emitir"). Its answer settles it; a refusal too (nothing
 * was made). A lost answer, or a session ended meanwhile, leaves it to be confirmed again under the same key,
 * or asked about at the sign-in (desfecho.ts).
 */
export async function emitirSobChave(
  utilizador: number,
  p: EmitirIn,
  total: number,
): Promise<DocumentoCompleto> {
  const chave = chaveDaVenda(utilizador);
  marcarEnviada(utilizador, chave, total);
  try {
    const doc = await chamarSobChave(chave, 'documentos.emitir', p);
    assentar(chave);
    return doc;
  } catch (e) {
    const m = mensagemDeErro(e);
    if (m !== SEM_RESPOSTA_VENDA && !TEXTOS_DE_SESSAO.includes(m)) assentar(chave);
    throw e;
  }
}
