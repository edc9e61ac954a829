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
  /** Articles that keep lots whose stock in a warehouse is not what their lots hold there. */
  lotes_fora_do_stock: Array<{
    artigo_id: number;
    armazem_id: number;
    referencia: string;
    descricao: string;
    armazem: string | null;
    stock: number;
    lotes: number;
  }>;
  aplicado: boolean;
  saldos_corrigidos: number;
}

/** The year-end stock inventory the SAF-T inventory file is made of. */
export interface Inventario {
  ano: number;
  data_referencia: string;
  provisorio: boolean;
  sem_operacoes: boolean;
  total_artigos: number;
  total_valor: number;
  por_tipo: Array<{ codigo: string; tipo: string; artigos: number; valor: number }>;
  negativos: Array<{ referencia: string; descricao: string; quantidade: number }>;
}

/** The inventory file written into the exports folder. */
export interface FicheiroInventario {
  ficheiro: string;
  bytes: number;
  ano: number;
  provisorio: boolean;
  artigos: number;
  valor: number;
  negativos: Inventario['negativos'];
}

declare module '../../estado/metodos' {
  interface Metodos {
    'saft.inventario': { params: { ano: number }; resposta: Inventario };
    'saft.exportarInventario': { params: { ano: number }; resposta: FicheiroInventario };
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
