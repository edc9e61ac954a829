// The back-end methods of the commercial documents (issue, read, list, cancel, the creditable lines of an
// origin, the form's lookup lists, parked sales and the reading of a scanned code), with their params and
// replies, added to the one call map of estado/metodos.ts.
import type { ErrosDeCampo } from '../../estado/erros';
import type { Artigo } from '../artigos/metodos';

/** A document type as the lookup tables ("tabelas") give it. */
export interface TipoDocumento {
  codigo: string;
  descricao: string;
  classe: string;
  grupo: 'VENDAS' | 'COMPRAS' | 'STOCK' | string;
  entidade: 'C' | 'F' | null;
  stock: number;
  conta_corrente: number;
  pago_no_acto: number;
  assinado: number;
  credito: number;
  externo: number;
  vias: number;
  ordem: number;
  formato: string;
}

export interface ModoPagamento {
  codigo: string;
  descricao: string;
  ativo: number;
  ordem: number;
  /** The treasury account its money goes through unless a payment names another. */
  conta_id?: number;
}

declare module '../utilizadores/metodos' {
  interface Tabelas {
    tipos_documento?: TipoDocumento[];
    modos_pagamento?: ModoPagamento[];
    posto_id?: number | null;
    /** The warehouse of this station. */
    armazem_id?: number | null;
  }
}

export interface LinhaEmitir {
  artigo_id: number;
  descricao?: string | null;
  quantidade: number;
  preco_unitario?: number | null;
  pvp_unitario?: number | null;
  desconto_pct?: number | null;
  lote?: string | null;
  validade?: string | null;
}

export interface PagamentoEmitir {
  modo: string;
  valor: number;
  moeda?: string | null;
  valor_moeda?: number | null;
  conta_id?: number | null;
}

export interface EmitirIn {
  tipo: string;
  entidade_id?: number | null;
  data_vencimento?: string | null;
  armazem_id?: number | null;
  armazem_destino_id?: number | null;
  linhas?: LinhaEmitir[];
  pagamentos?: PagamentoEmitir[];
  liquidar?: Array<{ documento_id: number; valor: number }>;
  retencoes?: Array<{ codigo: string; percentagem?: number | null; valor?: number | null }>;
  desconto_global_pct?: number | null;
  desconto_global_valor?: number | null;
  doc_origem_id?: number | null;
  observacoes?: string | null;
  autorizacao_pin?: string | null;
  doc_externo?: string | null;
  doc_externo_hash?: string | null;
  doc_externo_data?: string | null;
  deducao_tipo?: string | null;
  motivo?: string | null;
  referencia?: string | null;
  prazo?: string | null;
  transporte?: Record<string, string> | null;
  moeda?: string | null;
  cambio?: number | null;
  custos?: Array<{ tipo: string; descricao?: string | null; valor: number }>;
  serie?: string | null;
  manual?: { numero: string; data: string } | null;
  valor?: number | null;
  cupao?: string | null;
  vendedor_id?: number | null;
  endereco_entrega?: string | null;
}

/** The stored row of a document with its type's print settings (the `documento` of "documentos.obter"). */
export interface DocumentoRegisto {
  id: number;
  tipo_codigo: string;
  tipo_desc: string;
  classe: string;
  grupo: string;
  credito: number;
  serie: string;
  numero: number;
  numero_doc: string;
  data_emissao: string;
  data_hora: string;
  data_vencimento: string | null;
  entidade_id: number | null;
  entidade_nome: string;
  entidade_nif: string;
  entidade_endereco: string | null;
  estado: 'N' | 'A' | 'F' | string;
  motivo_anulacao: string | null;
  total_bruto: number;
  total_desconto: number;
  total_liquido: number;
  total_iva: number;
  total: number;
  total_retencao: number;
  valor_pendente: number;
  valor_entregue: number | null;
  troco: number | null;
  moeda: string | null;
  cambio: number | null;
  hash: string | null;
  hash_controlo: string | null;
  importado: number;
  observacoes: string | null;
  doc_origem: string | null;
  doc_externo: string | null;
  /** The date of the supplier's own document (purchases). */
  doc_externo_data?: string | null;
  vendedor_id?: number | null;
  utilizador: string;
  armazem: string | null;
  armazem_destino: string | null;
  autorizado_por_nome: string | null;
  prazo_desc: string | null;
  referencia: string | null;
  motivo: string | null;
  doc_manual: string | null;
  vias: number;
  formato: string;
  prefixo_extenso: string | null;
  texto_rodape: string | null;
  transporte: Record<string, unknown> | string | null;
  endereco_entrega: string | null;
}

export interface LinhaDocumento {
  linha: number;
  artigo_id: number | null;
  referencia: string | null;
  descricao: string;
  quantidade: number;
  unidade: string | null;
  preco_unitario: number;
  pvp_unitario: number | null;
  desconto_pct: number;
  valor_desconto: number;
  taxa_iva_pct: number;
  motivo_isencao: string | null;
  /** The exemption reason's text from the table of reasons (null when the code is not in it). */
  motivo_isencao_descricao?: string | null;
  valor_liquido: number;
  valor_iva: number;
  total: number;
  lote: string | null;
  validade?: string | null;
}

export interface Empresa {
  nome: string;
  nif: string;
  endereco?: string | null;
  localidade?: string | null;
  telefone?: string | null;
  email?: string | null;
  logo?: string | null;
  certificado?: string | null;
  certificado_anterior?: string | null;
  rodape?: string | null;
  [chave: string]: unknown;
}

/** The reply of "documentos.obter" and of "documentos.emitir". */
export interface DocumentoCompleto {
  documento: DocumentoRegisto;
  linhas: LinhaDocumento[];
  pagamentos: Array<{
    modo_codigo: string;
    descricao: string;
    valor: number;
    moeda: string | null;
    valor_moeda: number | null;
    cambio: number | null;
  }>;
  liquidacoes: Array<{ valor: number; id: number; numero_doc: string; data_emissao: string; total: number }>;
  recibos: Array<{ valor: number; id: number; numero_doc: string; tipo_desc: string; estado: string }>;
  derivados: Array<{ id: number; numero_doc: string; tipo_desc: string; total: number; estado: string }>;
  retencoes: Array<{ codigo: string; descricao: string; percentagem: number; base: number; valor: number }>;
  custos: Array<{ tipo: string; tipo_desc: string; descricao: string | null; valor: number }>;
  resumo_iva: Array<{
    taxa: number;
    motivo_isencao: string | null;
    motivo_isencao_descricao?: string | null;
    base: number;
    iva: number;
  }>;
  empresa: Empresa;
  opcoes: Record<string, unknown>;
  fe: { estado: string; nif: string } | null;
  fidelizacao: { ganhos: number; gastos: number; saldo: number } | null;
}

/** One row of "documentos.listar". */
export interface DocumentoLista {
  id: number;
  numero_doc: string;
  tipo_codigo: string;
  tipo_desc: string;
  classe: string;
  grupo: string;
  data_emissao: string;
  data_hora: string;
  data_vencimento: string | null;
  entidade_id: number | null;
  entidade_nome: string;
  entidade_nif: string;
  total_liquido: number;
  total_iva: number;
  total: number;
  total_retencao: number;
  valor_pendente: number;
  estado: string;
  hash_controlo: string | null;
  doc_externo: string | null;
  importado: number;
  utilizador: string;
}

export interface FiltroDocumentos {
  tipo?: string | null;
  classe?: string | null;
  grupo?: string | null;
  de?: string | null;
  ate?: string | null;
  q?: string | null;
  entidade_id?: number | null;
  estado?: string | null;
  limite?: number | null;
}

export interface Creditavel {
  artigos: Array<{
    artigo_id: number;
    descricao: string;
    facturado: number;
    creditado: number;
    disponivel: number;
    valor_facturado: number;
    valor_creditado: number;
    valor_disponivel: number;
  }>;
  total: number;
  creditado: number;
  disponivel: number;
}

export interface Auxiliares {
  prazos: Array<{ codigo: string; descricao: string; dias: number }>;
  retencoes: Array<{ codigo: string; descricao: string; percentagem: number; base: string }>;
  moedas: Array<{ codigo: string; descricao: string; simbolo: string; cambio: number }>;
  tipos_custo: Array<{ codigo: string; descricao: string }>;
}

/** A parked sale as "suspensos.listar" lists it. */
export interface Suspenso {
  id: number;
  posto_id: number | null;
  entidade_nome: string | null;
  descricao: string | null;
  total: number;
  criado_em: string;
  utilizador: string;
}

/** An article read from a scanned code, with the quantity the code carried when it carried one. */
export type ArtigoLido = Artigo & { quantidade_lida?: number | null };

declare module '../../estado/metodos' {
  interface Metodos {
    'documentos.emitir': { params: EmitirIn; resposta: DocumentoCompleto };
    'documentos.obter': { params: { id: number }; resposta: DocumentoCompleto };
    'documentos.listar': { params: FiltroDocumentos; resposta: DocumentoLista[] };
    'documentos.anular': { params: { id: number; motivo: string }; resposta: null };
    'documentos.creditavel': { params: { id: number }; resposta: Creditavel };
    'documentos.auxiliares': { params: null; resposta: Auxiliares };
    'artigos.codigo': { params: { codigo: string }; resposta: ArtigoLido | null };
    'suspensos.guardar': {
      params: {
        entidade_id: number | null;
        entidade_nome: string | null;
        descricao: string | null;
        total: number;
        dados: unknown;
      };
      resposta: { id: number };
    };
    'suspensos.listar': { params: null; resposta: Suspenso[] };
    'suspensos.abrir': {
      params: { id: number };
      resposta: {
        id: number;
        entidade_id: number | null;
        entidade_nome: string | null;
        descricao: string | null;
        total: number;
        dados: unknown;
      };
    };
    'suspensos.eliminar': { params: { id: number }; resposta: null };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top).
 * The editor's fields are named as its state's. */
export const ERROS_DE_CAMPO = {
  'documentos.emitir': [
    ['Indique o motivo de emissão', 'motivo'],
    ['A data de vencimento', 'vencimento'],
    ['Seleccione um armazém de destino', 'armazemDestino'],
    ['Indique o número do documento do fornecedor', 'externo'],
    ['Data do documento do fornecedor', 'externo'],
    ['A série ', 'serie'],
    ['Seleccione a série', 'serie'],
  ],
} as const satisfies ErrosDeCampo;

/** What a printed document shows of an exemption reason: its code and, when known, its text. */
export function textoIsencao(codigo: string, descricao?: string | null): string {
  return descricao ? `${codigo} – ${descricao}` : codigo;
}
