// The back-end methods of the sellers' commissions: the rates of sellers and article families, the statement
// of a period and its posting into the month's payroll.
import type { ErrosDeCampo } from '../../estado/erros';

export interface TaxaVendedor {
  id: number;
  nome: string;
  numero: string | null;
  pct: number;
}

export interface TaxaFamilia {
  id: number;
  descricao: string;
  pct: number | null;
}

export interface GrupoComissao {
  familia_id: number | null;
  familia: string;
  base: number;
  pct: number;
  comissao: number;
}

export interface ComissaoVendedor {
  vendedor_id: number;
  vendedor: string;
  pct: number;
  base: number;
  comissao: number;
  documentos: number;
  familias: GrupoComissao[];
}

export interface Extracto {
  de: string;
  ate: string;
  vendedores: ComissaoVendedor[];
  base: number;
  total: number;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'comissoes.taxas': { params: null; resposta: { vendedores: TaxaVendedor[]; familias: TaxaFamilia[] } };
    'comissoes.taxaGuardar': {
      params: { tipo: 'VENDEDOR' | 'FAMILIA'; id: number; pct: number | null };
      resposta: null;
    };
    'comissoes.relatorio': { params: { de: string; ate: string }; resposta: Extracto };
    'comissoes.lancar': {
      params: { ano: number; mes: number };
      resposta: { lancados: number; total: number; mes: string };
    };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'comissoes.taxaGuardar': [['A comissão é uma percentagem', 'pct']],
} as const satisfies ErrosDeCampo;
