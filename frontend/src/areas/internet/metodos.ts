// The back-end methods of this station's Internet connection (its proxy) and of the connection diagnosis.
// They run on the calling station itself.
import type { ErrosDeCampo } from '../../estado/erros';
import type { ComAviso } from '../../estado/tipos';

/** The proxy in use for an address: null when requests go direct. */
export interface ProxyEmUso {
  /** Host and port. */
  endereco: string;
  /** "configurado" (this station's own), "HTTPS_PROXY" or "HTTP_PROXY" (the system's). */
  origem: string;
  autenticacao: boolean;
}

export interface EstadoInternet {
  proxy: string;
  utilizador: string;
  /** Whether a proxy password is saved (it is never returned). */
  tem_senha: boolean;
  excepcoes: string;
  do_sistema: boolean;
  efectivo: ProxyEmUso | null;
  origem_actualizacoes: string;
}

export interface GuardarInternet {
  proxy: string;
  utilizador: string;
  /** Absent keeps the saved password; "" removes it. */
  senha?: string;
  excepcoes: string;
  do_sistema: boolean;
}

export interface ResultadoDiagnostico {
  servico: string;
  endereco: string;
  ok: boolean;
  alcancado: boolean;
  ms: number;
  detalhe?: string;
  erro?: string;
  via: ProxyEmUso | null;
}

export interface Diagnostico {
  resultados: ResultadoDiagnostico[];
  /** At least one web address answered. */
  internet: boolean;
  todos: boolean;
  proxy: ProxyEmUso | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'internet.estado': { params: null; resposta: EstadoInternet };
    'internet.guardar': { params: GuardarInternet; resposta: EstadoInternet & ComAviso };
    'internet.diagnostico': { params: null; resposta: Diagnostico };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'internet.guardar': [
    ['Só são aceites proxies', 'proxy'],
    ['Porta do proxy inválida', 'proxy'],
    ['Indique o proxy como', 'proxy'],
  ],
} as const satisfies ErrosDeCampo;
