// The call bridge: every business call of the page goes through `chamar`. In the desktop shell it becomes
// the shell command "rpc"; in a browser some calls are answered by the page itself, those that exist only in
// the server's own program (the list the server publishes in "/rede/info", from its areas' declarations) are
// refused, and the others go to the station server.
import { concha, type Concha } from './concha';

export const MSG_SO_SERVIDOR = 'Esta função só existe na aplicação instalada no computador servidor.';
export const MSG_NAO_LIGADO = 'Este aparelho ainda não está ligado ao servidor Vormali.';
export const CHAVE_POSTO = 'vormali.posto';

/** What the caller says of one call (ligacao/cliente.ts): the key it made for the operation and keeps with
 * it (a sale's), which is the id of its request on every road; and whether it only reads. */
export interface OpcoesChamada {
  chave?: string;
  leitura?: boolean;
}

/** How a browser reaches the station server once the device is connected (set by the connection screen). */
export type LigacaoServidor = (metodo: string, params: unknown, opcoes?: OpcoesChamada) => Promise<unknown>;

export interface Ambiente {
  concha?: Concha;
  ligacao?: LigacaoServidor;
  /** The methods a browser never sends: they exist only in the program installed on the server. */
  soNoServidor?: () => Promise<readonly string[]>;
  descarregar: (nome: string, conteudo: BlobPart, tipo: string) => void;
  abrirSeparador: (url: string) => void;
  guardar: (chave: string, valor: string) => void;
}

let ligacao: LigacaoServidor | undefined;

export function definirLigacaoServidor(l: LigacaoServidor | undefined): void {
  ligacao = l;
}

/** Reads the server's list of methods a browser never sends from its information document ("/rede/info"). */
export async function lerSoNoServidor(
  pedir: (caminho: string) => Promise<unknown> = async (caminho) => (await fetch(caminho)).json(),
): Promise<readonly string[]> {
  const info = await pedir('/rede/info');
  const lista =
    info && typeof info === 'object' ? (info as Record<string, unknown>).so_no_servidor : undefined;
  return Array.isArray(lista) ? lista.filter((m): m is string => typeof m === 'string') : [];
}

// Asked once per page; a failed read is asked again at the next call.
let soNoServidor: Promise<readonly string[]> | undefined;

function soNoServidorDaPagina(): Promise<readonly string[]> {
  if (!soNoServidor)
    soNoServidor = lerSoNoServidor().catch((e: unknown) => {
      soNoServidor = undefined;
      throw e;
    });
  return soNoServidor;
}

function ambientePadrao(): Ambiente {
  return {
    concha: concha(),
    ligacao,
    soNoServidor: soNoServidorDaPagina,
    descarregar: (nome, conteudo, tipo) => {
      const url = URL.createObjectURL(new Blob([conteudo], { type: tipo }));
      const a = document.createElement('a');
      a.href = url;
      a.download = nome;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
    },
    abrirSeparador: (url) => {
      window.open(url, '_blank', 'noopener');
    },
    guardar: (chave, valor) => {
      try {
        localStorage.setItem(chave, valor);
      } catch {
        // private mode: the choice lasts only for this page
      }
    },
  };
}

function textoErro(e: unknown): string {
  if (typeof e === 'string' && e) return e;
  if (e instanceof Error && e.message) return e.message;
  return 'Erro desconhecido';
}

function base64ParaBytes(b64: string): Uint8Array {
  const bin = atob(b64.trim());
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

function objecto(p: unknown): Record<string, unknown> {
  return p && typeof p === 'object' ? (p as Record<string, unknown>) : {};
}

/** Calls method `metodo` with `params`; resolves with its value or rejects with an Error holding its text. */
export async function chamar<T = unknown>(
  metodo: string,
  params?: unknown,
  amb: Ambiente = ambientePadrao(),
  opcoes: OpcoesChamada = {},
): Promise<T> {
  const p = params === undefined ? null : params;
  if (amb.concha) {
    try {
      const args = { method: metodo, params: p, ...(opcoes.chave ? { id: opcoes.chave } : {}) };
      return (await amb.concha.invocar('rpc', args)) as T;
    } catch (e) {
      throw new Error(textoErro(e));
    }
  }
  return (await chamarNoNavegador(metodo, p, amb, opcoes)) as T;
}

async function chamarNoNavegador(
  metodo: string,
  p: unknown,
  amb: Ambiente,
  opcoes: OpcoesChamada,
): Promise<unknown> {
  if (metodo === 'sistema.exportar' || metodo === 'sistema.exportarBinario') {
    const o = objecto(p);
    const nome = String(o.nome ?? '');
    if (metodo === 'sistema.exportar') {
      const tipo = nome.toLowerCase().endsWith('.csv')
        ? 'text/csv;charset=utf-8'
        : 'text/plain;charset=utf-8';
      amb.descarregar(nome, String(o.conteudo ?? ''), tipo);
    } else {
      amb.descarregar(nome, base64ParaBytes(String(o.base64 ?? '')) as BlobPart, 'application/octet-stream');
    }
    return { ficheiro: 'Transferências / ' + nome };
  }
  if (metodo === 'partilha.abrir') {
    amb.abrirSeparador(String(objecto(p).url ?? ''));
    return null;
  }
  // Looked up before the connection: the list is the server's plain information document, which a device
  // not yet connected reads too.
  let recusados: readonly string[] = [];
  try {
    recusados = amb.soNoServidor ? await amb.soNoServidor() : [];
  } catch {
    // the server did not answer: the call itself says so
  }
  if (recusados.includes(metodo)) throw new Error(MSG_SO_SERVIDOR);
  if (!amb.ligacao) throw new Error(MSG_NAO_LIGADO);
  let valor: unknown;
  try {
    valor = await amb.ligacao(metodo, p, opcoes);
  } catch (e) {
    throw new Error(textoErro(e));
  }
  if (metodo === 'posto.selecionar') {
    const id = objecto(p).id ?? objecto(valor).id;
    if (id !== undefined && id !== null) amb.guardar(CHAVE_POSTO, String(id));
  }
  // A file the method made on the server is fetched by this device and downloaded, as an export is.
  const ficheiro = objecto(valor).ficheiro;
  if (metodo !== 'ficheiros.descarregar' && typeof ficheiro === 'string' && ficheiro) {
    let f: Record<string, unknown>;
    try {
      f = objecto(await amb.ligacao('ficheiros.descarregar', { ficheiro }));
    } catch (e) {
      throw new Error(textoErro(e));
    }
    const nome = String(f.nome ?? 'ficheiro');
    amb.descarregar(nome, base64ParaBytes(String(f.base64 ?? '')) as BlobPart, 'application/octet-stream');
    return { ...objecto(valor), ficheiro: 'Transferências / ' + nome };
  }
  return valor;
}

/** Prints the page: the page's own print dialog, 80 ms after the request. */
export function imprimir(): void {
  setTimeout(() => window.print(), 80);
}

/** Restarts the program in the desktop shell; reloads the page in a browser. */
export function reiniciar(): void {
  const c = concha();
  if (c) void c.invocar('reiniciar', {});
  else window.location.reload();
}
