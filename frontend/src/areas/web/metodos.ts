// The back-end methods of browser access from the Internet: the state of the public address and its tunnel,
// the activation with an address of the maker's web service or the company's own domain, the switch-off. They
// run on the server station's own window only.

export interface EstadoTunel {
  a_correr: boolean;
  ligado: boolean;
  erro: string | null;
  /** The newest output lines of the tunnel client, newest first (at most 12). */
  linhas: string[];
}

export interface EstadoWeb {
  /** Null when the station can open the access; else the text of what is missing. */
  servidor: string | null;
  nome: string | null;
  endereco: string | null;
  activo: boolean;
  proprio: boolean;
  porta: number;
  porta_tunel: number | null;
  tunel: EstadoTunel;
  cloudflared: string;
  /** Only when asked to check: the web service's answer, or {erro}. */
  remoto?: Record<string, unknown>;
  /** After a switch-off that the web service did not hear of, or an activation whose tunnel did not start. */
  aviso?: string;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'web.estado': { params: { verificar?: boolean } | null; resposta: EstadoWeb };
    'web.activar': { params: { nome: string }; resposta: EstadoWeb };
    'web.activarProprio': { params: { endereco: string; token: string }; resposta: EstadoWeb };
    'web.desactivar': { params: null; resposta: EstadoWeb };
  }
}
