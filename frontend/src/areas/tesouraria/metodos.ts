// The back-end methods of the treasury (accounts, cost centres, movements, transfers, the cash flow), with
// their params and replies.
import type { ErrosDeCampo } from '../../estado/erros';

export interface ContaTesouraria {
  id: number;
  descricao: string;
  tipo: 'CAIXA' | 'BANCO';
  banco: string | null;
  agencia: string | null;
  numero: string | null;
  iban: string | null;
  saldo_inicial: number;
  ativo: number;
  saldo: number;
}

export interface CentroCusto {
  id: number;
  descricao: string;
  tipo: 'DESPESA' | 'RECEITA';
  ativo: number;
}

/** One row of the cash flow (`vw_fluxo`) with its account's name. */
export interface LinhaFluxo {
  chave: string;
  data: string;
  data_hora: string;
  conta_id: number;
  conta: string;
  tipo: 'ENTRADA' | 'SAIDA';
  valor: number;
  documento: string | null;
  descricao: string | null;
  rubrica: string | null;
  origem: 'DOCUMENTO' | 'CAIXA' | 'TESOURARIA' | string;
  origem_id: number;
  anulado: number;
}

export interface Fluxo {
  movimentos: LinhaFluxo[];
  saldo_inicial: number;
  entradas: number;
  saidas: number;
  saldo_final: number;
  a_receber: number;
  a_pagar: number;
  previsao: number;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'tesouraria.contas': { params: null; resposta: ContaTesouraria[] };
    'tesouraria.contaGuardar': {
      params: {
        id: number | null;
        descricao: string;
        tipo: 'CAIXA' | 'BANCO';
        banco: string | null;
        agencia: string | null;
        numero: string | null;
        iban: string | null;
        saldo_inicial: number;
        ativo: boolean;
      };
      resposta: { id: number };
    };
    'tesouraria.centros': { params: null; resposta: CentroCusto[] };
    'tesouraria.centroGuardar': {
      params: { id: number | null; descricao: string; tipo: 'DESPESA' | 'RECEITA'; ativo: boolean };
      resposta: { id: number };
    };
    'tesouraria.movimento': {
      params: {
        tipo: 'ENTRADA' | 'SAIDA';
        conta_id: number;
        valor: number;
        descricao: string;
        centro_custo_id: number | null;
        entidade_id: number | null;
        documento: string | null;
        data: string | null;
      };
      resposta: { id: number };
    };
    'tesouraria.transferencia': {
      params: { de_conta: number; para_conta: number; valor: number; descricao: string | null };
      resposta: { id: number };
    };
    'tesouraria.anular': { params: { id: number; motivo: string }; resposta: null };
    'tesouraria.fluxo': { params: { de: string; ate: string; conta_id?: number | null }; resposta: Fluxo };
    'tesouraria.porCentro': {
      params: { de: string; ate: string };
      resposta: {
        centros: Array<{ rubrica: string; tipo: 'ENTRADA' | 'SAIDA'; total: number; movimentos: number }>;
        contas: Array<{ conta: string; entradas: number; saidas: number }>;
      };
    };
    'tesouraria.resumoMensal': {
      params: { ano: string };
      resposta: Array<{ mes: string; entradas: number; saidas: number }>;
    };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'tesouraria.contaGuardar': [['Indique a descrição e o tipo da conta', 'descricao']],
  'tesouraria.centroGuardar': [['Indique a descrição e o tipo', 'descricao']],
  'tesouraria.movimento': [
    ['Indique o valor e a descrição', 'valor'],
    ['Data do movimento inválida', 'data'],
    ['As referências RH- e HON-', 'documento'],
  ],
  'tesouraria.transferencia': [['Escolha contas diferentes', 'para_conta']],
} as const satisfies ErrosDeCampo;
