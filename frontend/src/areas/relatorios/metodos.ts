// The back-end methods of the reports and of the home dashboard.

/** One group of the sales report: its key and figures (other keys by grouping). */
export interface LinhaVendas {
  chave: string | number | null;
  docs?: number;
  quantidade?: number;
  liquido?: number;
  iva?: number;
  total?: number;
  [k: string]: unknown;
}

/** The home page's figures. With `cego` (a blind close counting, a user who may not see its totals), the
 * sales amounts are null and the series, the best sellers and the takings empty. */
export interface Dashboard {
  vendas_hoje: number | null;
  docs_hoje: number;
  /** The credit notes among docs_hoje. */
  notas_credito_hoje: number;
  vendas_mes: number | null;
  docs_mes: number;
  /** The credit notes among docs_mes. */
  notas_credito_mes: number;
  iva_mes: number | null;
  ticket_medio: number | null;
  a_receber: number;
  a_pagar: number;
  stock_baixo: number;
  vendas_ontem: number | null;
  vendas_mes_anterior: number | null;
  cego?: boolean;
  antiguidade: Record<string, number>;
  alertas: Record<string, number>;
  por_modo: Array<{ descricao: string; total: number }>;
  serie: Array<{ dia: string; total: number; docs: number }>;
  top_artigos: Array<{ referencia: string; descricao: string; quantidade: number; total: number }>;
  ultimos: Array<{
    id: number;
    numero_doc: string;
    entidade_nome: string;
    total: number;
    data_hora: string;
    estado: string;
  }>;
}

export interface Sintese {
  ano: number;
  anterior: number;
  meses: Array<{ mes: number; atual: number | null; anterior: number | null; [k: string]: unknown }>;
  [k: string]: unknown;
}

export interface Top {
  desde: string;
  ate: string;
  total_periodo: number;
  linhas: Array<{ chave: string | number; nome: string; quantidade: number; total: number }>;
}

declare module '../../estado/metodos' {
  interface Metodos {
    dashboard: { params: null; resposta: Dashboard };
    'relatorios.vendas': {
      params: {
        de: string;
        ate: string;
        agrupar: string;
        entidade_id?: number | null;
        posto_id?: number | null;
      };
      resposta: LinhaVendas[];
    };
    'relatorios.sintese': { params: { ano: number }; resposta: Sintese };
    'relatorios.top': {
      params: { tipo: string; periodo: string; ordem?: string; n?: number };
      resposta: Top;
    };
    'relatorios.fornecedores': {
      params: { de: string; ate: string; entidade_id?: number | null };
      resposta: {
        resumo: Array<Record<string, unknown>>;
        pendentes: Array<Record<string, unknown>>;
        documentos?: Array<Record<string, unknown>>;
      };
    };
    'relatorios.rastreio': {
      params: { lote?: string | null; artigo_id?: number | null };
      resposta: Array<Record<string, unknown> & { movimentos?: Array<Record<string, unknown>> }>;
    };
    'relatorios.irtC': { params: null; resposta: { taxa: number } };
    'relatorios.irtCGuardar': { params: { taxa: number }; resposta: null };
    'relatorios.stock': {
      params: { situacao: string; dias?: number | null; armazem_id?: number | null };
      resposta: Array<Record<string, unknown>>;
    };
  }
}
