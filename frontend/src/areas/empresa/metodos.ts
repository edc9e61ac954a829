// The back-end methods that this area calls, with their params and replies (added to the one call map of
// estado/metodos.ts, which `chamar` and `useCarga` check).
import type { ErrosDeCampo } from '../../estado/erros';

export interface InfoAgt {
  chave_publica: string;
  certificado: string;
  certificado_anterior: string | null;
  chave_importada_em: string | null;
  chave_origem: string;
  versao_chave: string;
}

export interface Banco {
  banco: string;
  conta: string;
  iban: string;
}

export interface FichaEmpresa {
  nome: string;
  designacao_comercial: string | null;
  nif: string;
  endereco: string | null;
  localidade: string | null;
  provincia: string | null;
  telefone: string | null;
  email: string | null;
  regime_iva: string | null;
  rodape: string | null;
  bancos: unknown;
  logo: string | null;
  certificado: string;
  certificado_anterior: string | null;
  /** Why the stored NIF cannot go into the SAF-T files, and where to correct it; null when it is sound. */
  aviso_nif?: string | null;
  moeda?: string;
}

export type FichaGuardar = Omit<
  FichaEmpresa,
  'certificado' | 'certificado_anterior' | 'aviso_nif' | 'moeda' | 'bancos'
> & {
  bancos: Banco[] | null;
};

declare module '../../estado/metodos' {
  interface Metodos {
    'empresa.obter': { params: null; resposta: FichaEmpresa | null };
    'empresa.guardar': { params: FichaGuardar; resposta: FichaEmpresa };
    'agt.info': { params: null; resposta: InfoAgt };
    'agt.importarChave': { params: { pem: string }; resposta: InfoAgt };
    'agt.guardarCertificado': { params: { certificado: string }; resposta: { certificado: string } };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'empresa.guardar': [
    ['O logótipo', 'logo'],
    ['NIF inválido', 'nif'],
  ],
  'agt.importarChave': [
    ['Chave inválida', 'pem'],
    ['A chave tem ', 'pem'],
  ],
} as const satisfies ErrosDeCampo;
