// The back-end methods that this area calls, with their params and replies (added to the one call map of
// estado/metodos.ts, which `chamar` and `useCarga` check).

export interface LinhaAuditoria {
  id: number;
  data_hora: string;
  acao: string;
  detalhe: string | null;
  entidade: string | null;
  entidade_nome: string | null;
  registo_id: string | null;
  antes: unknown;
  depois: unknown;
  origem: string | null;
  utilizador_id: number | null;
  utilizador: string | null;
  posto: string | null;
  /** The readable label of each field of `antes` and `depois`. */
  rotulos?: Record<string, string>;
}

export interface Verificacao {
  integra: boolean;
  total: number;
  conferidas: number;
  quebras: number;
  primeiro: string | null;
  ultimo: string | null;
  problema: { id: number; data_hora: string; motivo: string } | null;
  verificado_em: string;
}

export interface Opcoes {
  acoes: string[];
  fichas: Array<{ entidade: string; nome: string }>;
  limite: number;
}

export interface FiltroAuditoria {
  de: string;
  ate: string;
  utilizador_id?: number | null;
  evento?: string | null;
  entidade?: string | null;
  registo_id?: string | null;
  texto?: string | null;
  origem?: string | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'auditoria.opcoes': { params: null; resposta: Opcoes };
    'auditoria.listar': { params: FiltroAuditoria; resposta: LinhaAuditoria[] };
    'auditoria.historico': {
      params: { entidade: string; registo_id: string | null };
      resposta: LinhaAuditoria[];
    };
    'auditoria.verificar': { params: null; resposta: Verificacao };
  }
}
