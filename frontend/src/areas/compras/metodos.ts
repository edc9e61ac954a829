// The purchase suggestion: what to order so that stock covers the coming days.

export interface LinhaSugestao {
  artigo_id: number;
  referencia: string;
  descricao: string;
  stock: number;
  encomendado: number;
  media_diaria: number;
  dias_cobertura: number | null;
  minimo: number | null;
  maximo: number | null;
  sugerido: number;
  custo: number;
  valor: number;
  fornecedor_id: number | null;
  fornecedor: string | null;
  motivo: string;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'compras.sugestao': {
      params: { dias?: number; cobertura?: number; armazem_id?: number | null };
      resposta: { dias: number; cobertura: number; linhas: LinhaSugestao[] };
    };
  }
}

export {};
