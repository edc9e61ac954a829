// The back-end methods of customers and suppliers and of their current accounts, with params and replies.
import type { ErrosDeCampo } from '../../estado/erros';

/** "C" customer, "F" supplier, "A" both. */
export type TipoEntidade = 'C' | 'F' | 'A';

export interface Entidade {
  id: number;
  tipo: TipoEntidade;
  nome: string;
  nif: string | null;
  endereco: string | null;
  localidade: string | null;
  provincia: string | null;
  pais: string | null;
  estado: number | null;
  observacoes: string | null;
  telefone: string | null;
  email: string | null;
  limite_credito: number | null;
  desconto: number | null;
  nivel_preco: number | null;
  ativo: number;
  pessoa_contacto?: string | null;
  telefone2?: string | null;
  /** The usual seller (an employee), whom this customer's sales name when they name no other. */
  vendedor_id?: number | null;
  /** The usual withholding tax (a code of the withholdings table), offered in its invoices and receipts. */
  retencao?: string | null;
  saldo: number;
  credito: number;
}

export interface EntidadeGuardar {
  id: number | null;
  tipo: TipoEntidade;
  nome: string;
  nif: string | null;
  endereco: string | null;
  localidade: string | null;
  provincia: string | null;
  pais: string | null;
  estado: boolean;
  observacoes: string | null;
  telefone: string | null;
  email: string | null;
  limite_credito: number;
  desconto: number;
  nivel_preco: number;
  pessoa_contacto: string | null;
  telefone2: string | null;
  /** 0 clears the usual seller. */
  vendedor_id?: number;
  /** "" clears the usual withholding. */
  retencao?: string;
}

export interface Endereco {
  id: number;
  entidade_id: number;
  descricao: string;
  endereco: string;
  localidade: string | null;
  provincia: string | null;
  pais: string;
  ativo: number;
}

export interface MovimentoExtrato {
  id: number;
  data_emissao: string;
  numero_doc: string;
  tipo_desc: string;
  doc_externo: string | null;
  estado: string;
  debito: number;
  credito: number;
  valor_pendente: number;
  credito_disponivel: number;
  origem: 'DOCUMENTO' | 'COMPENSACAO' | 'DEVOLUCAO' | 'REGULARIZACAO';
  saldo: number;
}

export interface Extrato {
  entidade: Entidade;
  grupo: 'VENDAS' | 'COMPRAS';
  movimentos: MovimentoExtrato[];
  saldo: number;
  pendente: number;
  credito: number;
}

export interface DocumentoPendente {
  id: number;
  numero_doc: string;
  tipo_desc: string;
  data_emissao: string;
  data_vencimento: string | null;
  total: number;
  valor_pendente: number;
  dias_atraso: number;
  /** The withholding the document already carries (none repeats at its payment). */
  total_retencao?: number;
}

export interface Credito {
  id: number;
  numero_doc: string;
  tipo_desc: string;
  data_emissao: string;
  total: number;
  credito_disponivel: number;
}

export interface Regularizacao {
  id: number;
  data: string;
  grupo: string;
  tipo: 'CREDITO' | 'DEBITO';
  valor: number;
  justificacao: string;
  anulado: number;
  utilizador: string;
}

/** The outcome of deleting a record: deleted, or deactivated because documents name it. */
export interface Eliminacao {
  eliminado: boolean;
  desactivado?: boolean;
  documentos?: number;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'entidades.listar': {
      params: { tipo?: TipoEntidade; q?: string; inativos?: boolean };
      resposta: Entidade[];
    };
    'entidades.obter': { params: { id: number }; resposta: Entidade };
    'entidades.guardar': { params: EntidadeGuardar; resposta: { id: number } };
    'entidades.eliminar': { params: { id: number }; resposta: Eliminacao };
    'entidades.nifUsado': {
      params: { nif: string; id: number | null };
      resposta: { id: number; nome: string } | null;
    };
    'entidades.lote': {
      params: { ids: number[]; accao: 'activar' | 'desactivar' };
      resposta: { alterados: number };
    };
    'entidades.enderecos': { params: { id: number }; resposta: Endereco[] };
    'entidades.enderecoGuardar': {
      params: {
        id: number | null;
        entidade_id: number;
        descricao: string;
        endereco: string;
        localidade: string | null;
        provincia: string | null;
        pais: string | null;
        ativo?: boolean;
      };
      resposta: { id: number };
    };
    'contas.extrato': {
      params: { entidade_id: number; de?: string | null; ate?: string | null; grupo?: string | null };
      resposta: Extrato;
    };
    'contas.pendentes': {
      params: { tipo: string; vencidos?: boolean; entidade_id?: number };
      resposta: { documentos: DocumentoPendente[]; entidades: unknown[] };
    };
    'contas.creditos': { params: { entidade_id: number; grupo?: string | null }; resposta: Credito[] };
    'contas.regularizacoes': { params: { entidade_id: number }; resposta: Regularizacao[] };
    'contas.regularizar': {
      params: {
        entidade_id: number;
        grupo: string | null;
        tipo: 'CREDITO' | 'DEBITO';
        valor: number;
        justificacao: string;
      };
      resposta: { id: number };
    };
    'contas.regularizacaoAnular': { params: { id: number; motivo: string }; resposta: null };
    'contas.devolver': {
      params: {
        credito_id: number;
        valor: number;
        conta_id: number;
        descricao: string | null;
        centro_custo_id: number | null;
      };
      resposta: { movimento_id: number };
    };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'entidades.guardar': [
    ['NIF inválido', 'nif'],
    ['O NIF ', 'nif'],
    ['O nome é obrigatório', 'nome'],
    ['O tipo da ficha', 'tipo'],
    ['O país indica-se', 'pais'],
    ['O código de país', 'pais'],
    ['O vendedor habitual', 'vendedor_id'],
    ['Retenção na fonte desconhecida', 'retencao'],
  ],
  'entidades.enderecoGuardar': [['Indique a descrição e o endereço', 'endereco']],
  'contas.regularizar': [
    ['Indique a justificação', 'justificacao'],
    ['Indique o tipo e o valor', 'valor'],
  ],
  'contas.devolver': [['Valor inválido', 'valor']],
} as const satisfies ErrosDeCampo;
