// The back-end method of the board of pre-sale documents: pro-formas, quotations and customer orders, or the
// orders and quotations of suppliers, newest first, each with the document it became.

export interface DocumentoQuadro {
  id: number;
  numero_doc: string;
  tipo_codigo: string;
  tipo_desc: string;
  data_emissao: string;
  data_hora: string;
  data_vencimento: string | null;
  entidade_id: number | null;
  entidade_nome: string | null;
  total: number;
  estado: 'N' | 'F' | 'A' | string;
  importado: number;
  convertido_id: number | null;
  convertido_em: string | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'documentos.quadro': {
      params: { grupo: 'VENDAS' | 'COMPRAS'; desde?: string | null };
      resposta: DocumentoQuadro[];
    };
  }
}

export {};
