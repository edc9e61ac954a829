// The back-end methods of electronic invoicing (settings, the sending queue, the series of the tax
// authority), with their params and replies.
import type { ErrosDeCampo } from '../../estado/erros';

export interface EstadoFe {
  ativo: boolean;
  ambiente: 'HML' | 'PROD';
  desde: string;
  utilizador: string;
  /** Whether a password is stored; the password itself never comes back. */
  senha: boolean;
  numero_validacao: string;
  produto: string;
  versao: string;
  estabelecimento: string;
  chave_software: boolean;
  chave_contribuinte: boolean;
  nif: string;
  endereco: string;
  contagem: Array<{ estado: string; n: number }>;
  series_agt: Array<{ tipo_codigo: string; serie: string; ativa: number; padrao: number }>;
}

export interface FeGuardar {
  ativo: boolean;
  ambiente: string;
  utilizador: string;
  senha: string | null;
  numero_validacao: string;
  produto: string | null;
  estabelecimento: string;
  chave_software: string | null;
  chave_contribuinte: string | null;
}

/** One row of the sending queue with its document. */
export interface Envio {
  id: number;
  documento_id: number;
  estado: 'PENDENTE' | 'ENVIADO' | 'VALIDO' | 'INVALIDO' | string;
  request_id: string | null;
  erros: string | null;
  tentativas: number;
  corrige: string | null;
  ambiente: string | null;
  criado_em: string;
  enviado_em: string | null;
  verificado_em: string | null;
  numero_doc: string;
  data_emissao: string;
  entidade_nome: string;
  total: number;
  estado_doc: string;
}

export interface ResultadoProcessar {
  ativo: boolean;
  enviados?: number;
  validados?: number;
  avisos?: string[];
  contagem?: Array<{ estado: string; n: number }>;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'fe.estado': { params: null; resposta: EstadoFe };
    'fe.guardar': { params: FeGuardar; resposta: null };
    'fe.envios': { params: { estado?: string | null }; resposta: Envio[] };
    'fe.reenviar': { params: { documento_id: number }; resposta: null };
    'fe.corrigir': { params: { rejeitado_id: number; numero_novo: string }; resposta: null };
    'fe.processar': { params: null; resposta: ResultadoProcessar };
    'fe.listarSeries': { params: null; resposta: unknown[] };
    'fe.solicitarSerie': {
      params: { tipo: string; ano: number; contingencia?: boolean };
      resposta: { resultado: unknown; serie: string };
    };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'fe.guardar': [
    ['Ambiente inválido', 'ambiente'],
    ['Indique o utilizador e a senha', 'utilizador'],
    ['Indique o número de validação', 'numero_validacao'],
  ],
} as const satisfies ErrosDeCampo;
