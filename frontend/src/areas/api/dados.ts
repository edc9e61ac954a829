// The integration API screens' data, apart from the drawing.
import { mensagemDeErro } from '../../estado/api';
import type { ChaveApi, DadosChave, EstadoApi, EstadoChave, PermissaoChave } from './metodos';

/** The port the server is started on when none is typed. */
export const PORTA_API = 7800;

/** The tunnel's entrance of a served port: 127.0.0.1 at the port plus two (none above 65533). */
export function portaTunel(porta: number | null): number | null {
  if (!porta || porta > 65533) return null;
  return porta + 2;
}

/** The addresses other programs reach the running API at; none while it is stopped. */
export function enderecosApi(e: Pick<EstadoApi, 'a_servir' | 'rede' | 'enderecos'>): string[] {
  if (!e.a_servir) return [];
  const url = (host: string) => `http://${host.includes(':') ? `[${host}]` : host}:${e.a_servir}/`;
  if (!e.rede) return [url('127.0.0.1')];
  return [...e.enderecos.map(url), url('127.0.0.1')];
}

/** The key codes in their groups, groups and codes in the table's order. */
export function gruposCodigos(lista: PermissaoChave[]): { grupo: string; codigos: PermissaoChave[] }[] {
  const r: { grupo: string; codigos: PermissaoChave[] }[] = [];
  for (const p of lista) {
    const g = r.find((x) => x.grupo === p.grupo);
    if (g) g.codigos.push(p);
    else r.push({ grupo: p.grupo, codigos: [p] });
  }
  return r;
}

/** The "api." scopes are anyone's to give; the other codes only a caller holding them may give a key. */
export function codigoAoAlcance(codigo: string, doChamador: (c: string) => boolean): boolean {
  return codigo.startsWith('api.') || doChamador(codigo);
}

/** The key's codes that its user lacks: the key carries them but they do nothing. */
export function codigosSemEfeito(codigos: string[], doUtilizador: readonly string[]): string[] {
  return codigos.filter((c) => !c.startsWith('api.') && !doUtilizador.includes(c));
}

export const ESTADOS_CHAVE: Record<EstadoChave, { texto: string; classe: string }> = {
  ACTIVA: { texto: 'Activa', classe: 'ok' },
  INACTIVA: { texto: 'Desligada', classe: 'atencao' },
  EXPIRADA: { texto: 'Expirada', classe: 'atencao' },
  REVOGADA: { texto: 'Revogada', classe: 'mau' },
};

export type ValoresChave = {
  nome: string;
  utilizador_id: string;
  posto_id: string;
  permissoes: string[];
  ips: string;
  limite_minuto: string;
  expira_em: string;
  ativa: boolean;
};

export function valoresChave(k: ChaveApi | null, utilizadorId: number): ValoresChave {
  return {
    nome: k?.nome ?? '',
    utilizador_id: String(k?.utilizador_id ?? utilizadorId),
    posto_id: k?.posto_id ? String(k.posto_id) : '',
    permissoes: k?.permissoes ?? [],
    ips: k?.ips ?? '',
    limite_minuto: String(k?.limite_minuto ?? 120),
    expira_em: k?.expira_em ?? '',
    ativa: k ? k.ativa !== 0 : true,
  };
}

/** The params of "api.chaveCriar" and "api.chaveGuardar": an empty list of addresses or expiry clears it. */
export function paramsChave(v: ValoresChave): DadosChave {
  return {
    nome: v.nome.trim(),
    utilizador_id: Number(v.utilizador_id),
    posto_id: v.posto_id ? Number(v.posto_id) : null,
    permissoes: v.permissoes,
    ips: v.ips.trim(),
    limite_minuto: Number(v.limite_minuto.trim()),
    expira_em: v.expira_em,
    ativa: v.ativa,
  };
}

/** A request's outcome for the log: "200", "401" with its class for the chip. */
export function classeEstadoHttp(estado: number): 'ok' | 'atencao' | 'mau' {
  if (estado >= 500) return 'mau';
  if (estado >= 400) return 'atencao';
  return 'ok';
}

/** The beginnings of the server's start failures ("api.guardar" stopped the old server before trying). */
export const FALHAS_DE_ARRANQUE = [
  'Não foi possível abrir a porta ',
  'Não foi possível iniciar o servidor da API',
] as const;

/**
 * A failed start, as the screen says it: the back end's text, then that the API is now stopped and the saved
 * settings are the old ones. Null for any other error (a check that failed before anything was touched).
 */
export function falhaDeArranque(e: unknown): string | null {
  const m = mensagemDeErro(e);
  if (!FALHAS_DE_ARRANQUE.some((f) => m.startsWith(f))) return null;
  return `${m} A API ficou parada e as definições anteriores mantêm-se.`;
}
