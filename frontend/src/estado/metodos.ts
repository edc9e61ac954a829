// The back end's methods by name: the params each one takes and the reply it gives, so that `chamar` and
// `useCarga` check both at build time. This file holds the methods of the application frame (set-up state,
// session, policy); each area declares its own in its folder (areas/<area>/metodos.ts) by adding members to
// `Metodos` with `declare module '../../estado/metodos'`. A method without params takes `null`.
import type { EstadoSetup, PoliticaEntrada, Sessao } from './tipos';

export interface Metodos {
  'setup.estado': { params: null; resposta: EstadoSetup };
  'auth.sessao': { params: null; resposta: Sessao | null };
  'seguranca.politica': { params: null; resposta: PoliticaEntrada };
  'auth.logout': { params: null; resposta: null };
  'auth.bloquear': { params: null; resposta: Sessao };
  'posto.obter': { params: null; resposta: { postos: PostoLista[]; atual: PostoLista | null } };
}

/** One station as "posto.obter" lists it. */
export interface PostoLista {
  id: number;
  descricao: string;
  armazem_id: number;
  armazem?: string | null;
  serie_prefixo: string;
  opcoes: Record<string, unknown> | null;
}

export type NomeMetodo = keyof Metodos;
export type ParamsDe<M extends NomeMetodo> = Metodos[M]['params'];
export type RespostaDe<M extends NomeMetodo> = Metodos[M]['resposta'];

/** The params argument: optional when the method takes none (or accepts null). */
export type ArgParams<M extends NomeMetodo> =
  null extends ParamsDe<M> ? [params?: ParamsDe<M>] : [params: ParamsDe<M>];
