// The back-end methods of the accounting export: the journal of a period on the business's account plan with
// its trial balance, and the plan (twelve roles and their account codes).

export interface LinhaDiario {
  data: string;
  documento: string;
  diario: string;
  conta: string;
  descricao: string | null;
  nif: string | null;
  debito: number;
  credito: number;
}

export interface ContaBalancete {
  conta: string;
  debito: number;
  credito: number;
  saldo: number;
}

export interface Diario {
  de: string;
  ate: string;
  linhas: LinhaDiario[];
  balancete: ContaBalancete[];
  debito: number;
  credito: number;
  equilibrado: boolean;
  gerado: string;
}

export type PlanoContas = Record<string, string>;

declare module '../../estado/metodos' {
  interface Metodos {
    'contabilidade.lancamentos': { params: { de: string; ate: string }; resposta: Diario };
    'contabilidade.contas': { params: null; resposta: { contas: PlanoContas; padrao: PlanoContas } };
    'contabilidade.contasGuardar': {
      params: PlanoContas;
      resposta: { contas: PlanoContas; padrao: PlanoContas };
    };
  }
}

export {};
