// The back-end methods of stock and lots, with their params and replies.

export interface LinhaStock {
  id: number;
  referencia: string;
  descricao: string;
  unidade: string | null;
  qtd_minima: number | null;
  qtd_maxima: number | null;
  custo_medio: number;
  preco1: number;
  quantidade: number;
  ultima_entrada: string | null;
  ultima_saida: string | null;
  reservado: number;
  encomendado: number;
  disponivel: number;
  valor_custo: number;
}

export interface MovimentoStock {
  id: number;
  data_hora: string;
  armazem_id: number;
  armazem: string;
  quantidade: number;
  saldo: number;
  custo: number;
  numero_doc: string | null;
  descricao: string | null;
}

export interface Lote {
  id: number;
  artigo_id: number;
  armazem_id: number;
  lote: string;
  data_fabrico: string | null;
  validade: string | null;
  quantidade: number;
  referencia: string;
  descricao: string;
  armazem: string;
  aviso_validade_dias: number | null;
  dias_validade: number | null;
}

export interface Recalculo {
  diferencas: Array<{
    artigo_id: number;
    armazem_id: number;
    referencia: string;
    descricao: string;
    armazem: string;
    gravado: number;
    calculado: number;
  }>;
  lotes: Array<{
    id: number;
    lote: string;
    referencia: string;
    descricao: string;
    gravado: number;
    calculado: number;
  }>;
  aplicado: boolean;
  saldos_corrigidos: number;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'stock.listar': {
      params: { armazem_id?: number | null; q?: string; abaixo_minimo?: boolean };
      resposta: LinhaStock[];
    };
    'stock.movimentos': {
      params: { artigo_id: number; armazem_id?: number | null };
      resposta: MovimentoStock[];
    };
    'stock.recalcular': { params: { aplicar: boolean }; resposta: Recalculo };
    'lotes.listar': {
      params: { artigo_id?: number; armazem_id?: number | null; dias?: number | null; com_stock?: boolean };
      resposta: Lote[];
    };
  }
}
