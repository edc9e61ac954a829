// The back-end methods of software updates. They run on the calling station itself.
import type { ErrosDeCampo } from '../../estado/erros';

export interface EstadoAtualizacao {
  versao_atual: string;
  plataforma: string;
  /** The origin as saved (an address or a shared folder). */
  fonte: string;
  /** The origin actually used; null when none is saved. */
  fonte_efectiva: string | null;
  origem_oficial: string;
  /** Whether a public key is saved (the key itself is not returned). */
  chave_publica: boolean;
  chave_embutida: boolean;
  ultima_verificacao: string | null;
}

export interface Verificacao {
  versao_atual: string;
  versao: string;
  data: string | null;
  notas: string | null;
  disponivel: boolean;
  /** Where this platform's package is, or null when the version has none. */
  pacote: string | null;
  plataforma: string;
}

export interface GuardarAtualizacao {
  fonte: string;
  /** Absent keeps the saved key; "" removes it. */
  chave_publica?: string;
}

export interface Descarga {
  ficheiro: string;
  versao: string;
  /** The copy of the database made before, or null on a client station. */
  copia: string | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'atualizacao.estado': { params: null; resposta: EstadoAtualizacao };
    /** {"aviso"} when the origin was kept on record but its file did not take the old one's place. */
    'atualizacao.guardar': { params: GuardarAtualizacao; resposta: { aviso?: string } | null };
    'atualizacao.verificar': { params: null; resposta: Verificacao };
    'atualizacao.descarregar': { params: null; resposta: Descarga };
    'atualizacao.instalar': { params: { ficheiro: string }; resposta: null };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'atualizacao.guardar': [['A chave pública não é', 'chave_publica']],
} as const satisfies ErrosDeCampo;
