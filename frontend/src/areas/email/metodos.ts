// The back-end methods of mail and sharing: the e-mail settings (permission "sistema.configuracoes"), a
// document by e-mail, a document's share message and the opening of its link in this computer's browser.
import type { ErrosDeCampo } from '../../estado/erros';

export type SegurancaEmail = 'SSL' | 'STARTTLS' | 'NENHUMA';

export interface ConfigEmail {
  servidor: string;
  porta: number;
  seguranca: SegurancaEmail;
  utilizador: string;
  remetente: string;
  /** The sender's display name. */
  nome: string;
  /** Addresses that get a copy of every document sent. */
  copia: string;
  /** Whether a password is saved (it is never returned). */
  tem_senha: boolean;
}

export type GuardarEmail = Omit<ConfigEmail, 'tem_senha'> & {
  /** Absent or "" keeps the saved password. */
  senha?: string;
};

export interface MensagemDocumento {
  texto: string;
  /** The click-to-chat link, with the number when one is known. */
  url: string;
  /** The customer's stored phone and e-mail ("" when none). */
  telefone: string;
  numero: string | null;
  email: string;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'email.config': { params: null; resposta: ConfigEmail };
    'email.configGuardar': { params: GuardarEmail; resposta: ConfigEmail };
    'email.testar': { params: { para: string }; resposta: { resposta: string } };
    'documentos.enviarEmail': {
      params: { id: number; para: string };
      resposta: { para: string[]; resposta: string };
    };
    'documentos.mensagem': { params: { id: number; telefone?: string | null }; resposta: MensagemDocumento };
    'partilha.abrir': { params: { url: string }; resposta: null };
  }
}

/** The daily summary e-mail's settings (of the insights panel). */
export interface ResumoEmail {
  ativo: boolean;
  /** The addresses, joined with ", ". */
  para: string;
  /** The local hour (0 to 23) from which the day's summary goes out. */
  hora: number;
  /** The date ("YYYY-MM-DD") on which the schedule last sent it; the manual send does not count. */
  enviado: string | null;
  /** The e-mail settings have a server and a sender. */
  email_configurado: boolean;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'inteligencia.resumoConfig': { params: null; resposta: ResumoEmail };
    'inteligencia.resumoGuardar': {
      params: { ativo: boolean; para: string; hora: number };
      resposta: ResumoEmail;
    };
    'inteligencia.resumoEnviar': { params: null; resposta: { ok: boolean; mensagem: string } };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'email.configGuardar': [
    ['Indique o servidor de email', 'servidor'],
    ['Indique a porta do servidor de email', 'porta'],
    ['Indique o email do remetente', 'remetente'],
    ['Endereço de email inválido: ', 'copia'],
    ['A senha do email não pode seguir', 'seguranca'],
  ],
  'inteligencia.resumoGuardar': [
    ['Endereço de email inválido: ', 'para'],
    ['Indique o email para onde vai o resumo', 'para'],
  ],
} as const satisfies ErrosDeCampo;
