// The back-end methods of mail and sharing: the e-mail settings (permission "sistema.configuracoes"), a
// document by e-mail, a document's share message and the opening of its link in this computer's browser.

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
