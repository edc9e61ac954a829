// The back-end methods of this station's network role (stand-alone, server or client of a server). They run on
// the calling station itself, also on a client station.
import type { PostoLista } from '../../estado/metodos';
import type { ErrosDeCampo } from '../../estado/erros';

export type ModoRede = 'local' | 'servidor' | 'cliente';

/** A device connected to this station's server. Its texts come from the callers: shown as text only. */
export interface Ligado {
  posto_id: number;
  posto: string;
  utilizador: string | null;
  endereco: string;
  ultimo: string;
  pedidos: number;
}

export interface EstadoRede {
  modo: ModoRede;
  porta: number;
  servidor: string;
  /** The key in clear for "sistema.configuracoes", else "". */
  chave: string;
  chave_curta: boolean;
  protocolo: number;
  /** The port this station serves on, or null. */
  servidor_activo: number | null;
  enderecos: string[];
  web: boolean;
  web_disponivel: boolean;
  posto: PostoLista;
  ligados: Ligado[];
}

export interface GuardarRede {
  modo: ModoRede;
  porta: number;
  servidor: string;
  chave: string;
  web: boolean;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'rede.estado': { params: null; resposta: EstadoRede };
    'rede.guardar': { params: GuardarRede; resposta: { aviso: string | null; estado: EstadoRede } };
    'rede.testar': { params: null; resposta: { ok: boolean; empresa: string | null } };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'rede.guardar': [
    ['A chave de rede tem de ter', 'chave'],
    ['Indique o endereço do servidor', 'servidor'],
  ],
} as const satisfies ErrosDeCampo;
