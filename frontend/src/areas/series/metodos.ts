// The back-end methods of the document series, with their params and replies.
import type { ErrosDeCampo } from '../../estado/erros';

/** One series as "series.listar" gives it. */
export interface Serie {
  id: number;
  tipo_codigo: string;
  tipo_desc: string;
  grupo: string;
  serie: string;
  descricao: string | null;
  data_inicio: string | null;
  data_fim: string | null;
  padrao: number;
  manual: number;
  posto_id: number | null;
  posto: string | null;
  ativa: number;
  fe_agt: number;
  ultimo_numero: number;
  data_ultimo: string | null;
  documentos: number;
}

export interface SerieGuardar {
  id: number | null;
  tipo_codigo: string;
  serie: string;
  descricao: string | null;
  data_inicio: string | null;
  data_fim: string | null;
  padrao: boolean;
  manual: boolean;
  posto_id: number | null;
  ativa: boolean;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'series.listar': { params: { tipo?: string | null }; resposta: Serie[] };
    'series.guardar': { params: SerieGuardar; resposta: { id: number; serie: string } };
    'series.estado': {
      params: { id: number; ativa?: boolean | null; padrao?: boolean | null };
      resposta: null;
    };
    'series.eliminar': { params: { id: number }; resposta: null };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'series.guardar': [
    ['A série ', 'serie'],
    ['Tipo de documento inválido.', 'tipo_codigo'],
    ['Data inválida: ', 'data_inicio'],
    ['A data inicial é posterior', 'data_inicio'],
    ['Uma série de documentos manuais', 'padrao'],
  ],
} as const satisfies ErrosDeCampo;
