// The back-end methods that this area calls, with their params and replies (added to the one call map of
// estado/metodos.ts, which `chamar` and `useCarga` check).
import type { PostoLista as Posto } from '../../estado/metodos';
import type { Cores } from '../../ui/paletas';
import type { ErrosDeCampo } from '../../estado/erros';
import type { ComAviso } from '../../estado/tipos';
import type { OpcoesEscpos } from './impressora';

export interface Tipo {
  codigo: string;
  descricao: string;
  grupo: string;
  vias: number;
  validade_dias: number;
  repetir_linhas: number;
  prefixo_extenso: string | null;
  texto_rodape: string | null;
  formato: string;
  ativo: number;
}

export interface Modo {
  codigo: string;
  descricao: string;
  ativo: number;
  ordem: number;
  conta_id: number | null;
  conta: string | null;
}

export interface Conta {
  id: number;
  descricao: string;
  tipo: string;
}

export interface Opcoes {
  mostrar_bancos: boolean;
  valor_extenso: boolean;
  assinaturas: boolean;
  mostrar_operador: boolean;
  precos_com_iva: boolean;
}

export interface Dados {
  tipos: Tipo[];
  modos: Modo[];
  contas: Conta[];
  opcoes: Opcoes;
}

export interface PostoGuardar {
  id: number | null;
  descricao: string;
  armazem_id: number;
  serie_prefixo: string | null;
  opcoes: Record<string, unknown>;
}

export interface TipoGuardar {
  codigo: string;
  descricao: string;
  vias: number;
  validade_dias: number;
  repetir_linhas: boolean;
  prefixo_extenso: string | null;
  texto_rodape: string | null;
  formato: string;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'posto.guardar': { params: PostoGuardar; resposta: Posto & ComAviso };
    'posto.selecionar': { params: { id: number }; resposta: Posto };
    'parametros.obter': { params: null; resposta: Dados };
    'parametros.opcoesGuardar': { params: Opcoes; resposta: Opcoes };
    'parametros.tipoGuardar': { params: TipoGuardar; resposta: Tipo };
    'parametros.modoGuardar': {
      params: { codigo: string; conta_id: number; ativo: boolean };
      resposta: Modo;
    };
    'ramo.obter': { params: null; resposta: { ramo: string } };
    'ramo.definir': { params: { ramo: string }; resposta: { ramo: string } };
    'modo.obter': { params: null; resposta: { modo: string } };
    'modo.definir': { params: { modo: string }; resposta: { modo: string } };
    'aparencia.guardar': { params: { cores: Cores }; resposta: { cores: Cores } };
    'impressao.estado': {
      params: null;
      resposta: { config: OpcoesEscpos; impressoras: string[]; sistema: string };
    };
    'impressao.teste': { params: null; resposta: { ok: boolean } };
    'impressao.visorTeste': { params: null; resposta: { ok: boolean } };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'posto.guardar': [
    ['Indique a descrição', 'descricao'],
    ['O prefixo', 'serie_prefixo'],
    ['Armazém inválido', 'armazem_id'],
  ],
  'parametros.tipoGuardar': [
    ['A descrição', 'descricao'],
    ['O número de vias', 'vias'],
    ['A validade', 'validade_dias'],
    ['Formato', 'formato'],
  ],
  'parametros.modoGuardar': [
    ['Conta inválida', 'conta_id'],
    ['O numerário', 'ativo'],
  ],
} as const satisfies ErrosDeCampo;
