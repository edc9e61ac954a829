// The back-end methods of the system screens: installation information, backups, restore and exported files.
import type { ErrosDeCampo } from '../../estado/erros';

export interface InfoSistema {
  versao: string;
  plataforma: string;
  sqlite: string;
  migracoes: number;
  pasta_dados: string;
  pasta_exportacao: string;
  base_bytes: number;
  ultima_copia: string | null;
  artigos: number;
  entidades: number;
  documentos: number;
  importados: number;
  utilizadores: number;
}

/** A backup file of a folder. */
export interface CopiaLista {
  ficheiro: string;
  nome: string;
  bytes: number;
  /** Local date-time of the file. */
  data: string;
  /** The copy was opened and checked after it was made. */
  verificada: boolean;
  cifrada: boolean;
}

export interface ConfigCopias {
  intervalo_horas: number;
  manter: number;
  pasta_externa: string;
  cifrar_externa: boolean;
  tem_senha: boolean;
}

export interface Copias {
  pasta: string;
  copias: CopiaLista[];
  externas: CopiaLista[];
  config: ConfigCopias;
  estado: {
    ultima: string | null;
    ultima_externa: string | null;
    erro_externa: string | null;
    pasta_externa_acessivel: boolean;
  };
  posto_cliente: boolean;
}

export interface CopiasGuardar {
  intervalo_horas: number;
  manter: number;
  pasta_externa: string;
  cifrar_externa: boolean;
  /** A new password for encrypted copies; absent keeps the stored one. */
  senha?: string;
}

export interface Restaurar {
  ficheiro: string;
  senha?: string;
}

export interface RespostaRestauro {
  reiniciar: boolean;
  /** Where the copy of the current database is kept, or null when none is made. */
  copia_da_base_atual: string | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'sistema.info': { params: null; resposta: InfoSistema };
    'sistema.copias': { params: null; resposta: Copias };
    'sistema.copiasGuardar': { params: CopiasGuardar; resposta: Copias };
    'sistema.copiaAgora': { params: null; resposta: { ficheiro: string; externa: string | null } };
    'sistema.backup': { params: null; resposta: { ficheiro: string; bytes: number } };
    'sistema.restaurar': { params: Restaurar; resposta: RespostaRestauro };
    'setup.restaurar': { params: Restaurar; resposta: RespostaRestauro };
    'sistema.exportar': { params: { nome: string; conteudo: string }; resposta: { ficheiro: string } };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'sistema.copiasGuardar': [
    ['A pasta ', 'pasta_externa'],
    ['Não é possível gravar em', 'pasta_externa'],
    ['A senha das cópias cifradas tem de ter', 'senha'],
    ['Indique a senha das cópias cifradas', 'senha'],
  ],
} as const satisfies ErrosDeCampo;
