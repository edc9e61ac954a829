// The back-end methods of retainers (avenças): contracts invoiced to one customer every period, and the billing
// run that issues the invoices of the periods that are due.

export type Periodicidade = 'MENSAL' | 'TRIMESTRAL' | 'SEMESTRAL' | 'ANUAL';

export interface LinhaAvenca {
  id: number;
  avenca_id: number;
  artigo_id: number;
  /** Line text; null: the article's description. "{periodo}" stands for the billed period. */
  descricao: string | null;
  quantidade: number;
  /** Unit price without VAT, cêntimos; null: the article's price at each billing. */
  preco: number | null;
  desconto: number;
  artigo: string;
  referencia: string;
}

export interface Avenca {
  id: number;
  entidade_id: number;
  descricao: string;
  periodicidade: Periodicidade;
  /** First day of the next period to bill. */
  proxima: string;
  fim: string | null;
  prazo: string | null;
  observacoes: string | null;
  vendedor_id: number | null;
  ativo: number;
  criado_em: string;
  alterado_em: string | null;
  cliente: string;
  cliente_nif: string;
  emitidas: number;
  ultimo_documento: string | null;
  /** One period with VAT, cêntimos. */
  valor: number;
  linhas: LinhaAvenca[];
  /** The text of the period that begins at `proxima`. */
  periodo: string;
  terminada: boolean;
  por_facturar: boolean;
}

export interface LinhaAvencaGuardar {
  artigo_id: number;
  descricao: string | null;
  quantidade: number;
  preco: number | null;
  desconto: number;
}

export interface AvencaGuardar {
  id: number | null;
  entidade_id: number;
  descricao: string;
  periodicidade: Periodicidade;
  proxima: string;
  fim: string | null;
  prazo: string | null;
  observacoes: string | null;
  vendedor_id: number | null;
  ativo: boolean;
  linhas: LinhaAvencaGuardar[];
}

export interface FacturaAvenca {
  avenca_id: number;
  avenca: string;
  periodo: string;
  documento_id: number;
  numero: string;
  total: number;
}

export interface ErroAvenca {
  avenca_id: number;
  avenca: string;
  periodo: string;
  erro: string;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'avencas.listar': { params: null; resposta: Avenca[] };
    'avencas.guardar': { params: AvencaGuardar; resposta: { id: number } };
    'avencas.apagar': { params: { id: number }; resposta: { apagada?: boolean; desactivada?: boolean } };
    'avencas.emitir': {
      params: { ids?: number[]; ate?: string | null };
      resposta: { emitidos: FacturaAvenca[]; erros: ErroAvenca[] };
    };
  }
}
