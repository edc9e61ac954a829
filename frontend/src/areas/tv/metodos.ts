// The back-end methods of the wall-screen sales board and of the monthly sales goal of each store.

export interface LojaMeta {
  id: number;
  nome: string;
  /** Monthly goal in cêntimos; 0: none. */
  meta: number;
}

export interface LojaPainel {
  id: number;
  nome: string;
  hoje: number;
  mes: number;
  meta: number;
  /** Month's sales over the goal, in percent with one decimal; null without a goal. */
  percentagem: number | null;
}

export interface Painel {
  agora: string;
  empresa: string | null;
  loja_unica: boolean;
  dia: number;
  dias_mes: number;
  hoje: { total: number; documentos: number; semana_passada_ate_agora: number };
  mes: {
    total: number;
    documentos: number;
    meta: number;
    projeccao: number;
    percentagem: number | null;
    ritmo_ideal: number;
  };
  horas: { hora: number; hoje: number; semana_passada: number }[];
  lojas: LojaPainel[];
  ultimas: {
    numero: string;
    quando: string;
    total: number;
    loja: string | null;
    artigo: string | null;
    artigos: number;
  }[];
  top: { descricao: string; quantidade: number; total: number }[];
}

declare module '../../estado/metodos' {
  interface Metodos {
    'tv.painel': { params: null; resposta: Painel };
    'tv.metas': { params: null; resposta: { lojas: LojaMeta[] } };
    'tv.metasGuardar': { params: { metas: Record<string, number> }; resposta: { mensagem: string } };
  }
}
