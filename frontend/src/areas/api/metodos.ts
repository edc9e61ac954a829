// The back-end methods of the integration API's screens: the server's settings and state, the keys and the
// request log. Every one requires "sistema.api".
import type { ErrosDeCampo } from '../../estado/erros';

/** One of the 25 codes a key may carry, in the table's fixed order. */
export interface PermissaoChave {
  id: string;
  descricao: string;
  grupo: string;
}

export type EstadoChave = 'ACTIVA' | 'INACTIVA' | 'EXPIRADA' | 'REVOGADA';

export interface ChaveApi {
  id: number;
  nome: string;
  /** The key text's first 11 characters ("qx_" and 8 more). */
  prefixo: string;
  utilizador_id: number;
  utilizador: string;
  utilizador_ativo: number;
  posto_id: number | null;
  posto: string | null;
  permissoes: string[];
  /** Codes of the key that its user does not hold: they do nothing. */
  sem_efeito: string[];
  ips: string | null;
  limite_minuto: number;
  expira_em: string | null;
  ativa: number;
  revogada_em: string | null;
  criado_em: string;
  criado_por: string | null;
  ultimo_uso: string | null;
  ultimo_ip: string | null;
  pedidos: number;
  documentos: number;
  estado: EstadoChave;
}

export interface UtilizadorChave {
  id: number;
  nome: string;
  login: string;
  perfil: string;
  /** The user's effective permission codes. */
  permissoes: string[];
}

export interface PostoChave {
  id: number;
  descricao: string;
}

export interface EstadoApi {
  ativo: boolean;
  porta: number;
  /** On: every network address; off: this computer only. */
  rede: boolean;
  cf_equipa: string;
  cf_aud: string;
  /** The port the running server listens on; null while stopped. */
  a_servir: number | null;
  /** The last failed start's text. */
  erro: string | null;
  /** This computer's addresses on its networks (empty when the API is for this computer only). */
  enderecos: string[];
  modo_rede: string;
  permissoes: PermissaoChave[];
  chaves: ChaveApi[];
  utilizadores: UtilizadorChave[];
  postos: PostoChave[];
}

export interface GuardarApi {
  ativo: boolean;
  porta: number;
  rede: boolean;
  cf_equipa: string;
  cf_aud: string;
}

export interface PedidoApi {
  id: number;
  data_hora: string;
  chave_id: number | null;
  chave: string | null;
  prefixo: string | null;
  ip: string;
  metodo: string;
  caminho: string;
  estado: number;
  duracao_ms: number;
  erro: string | null;
  /** Requests the row stands for: those without an accepted key are counted per address, status and minute. */
  vezes: number;
}

export interface FiltroPedidos {
  chave_id: number | null;
  erros: boolean;
  limite: number;
}

export interface DadosChave {
  nome: string;
  utilizador_id: number;
  posto_id: number | null;
  permissoes: string[];
  ips: string;
  limite_minuto: number;
  /** "YYYY-MM-DD", or "" for none. */
  expira_em: string;
  ativa: boolean;
}

/** The key's text exists only in this reply. */
export interface ChaveCriada {
  id: number;
  prefixo: string;
  chave: string;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'api.estado': { params: null; resposta: EstadoApi };
    'api.guardar': { params: GuardarApi; resposta: EstadoApi };
    'api.pedidos': { params: FiltroPedidos; resposta: PedidoApi[] };
    'api.chaveCriar': { params: DadosChave; resposta: ChaveCriada };
    'api.chaveGuardar': {
      params: Omit<DadosChave, 'permissoes'> & { id: number; permissoes?: string[] };
      resposta: { id: number };
    };
    'api.chaveRenovar': { params: { id: number }; resposta: ChaveCriada };
    'api.chaveRevogar': { params: { id: number }; resposta: { id: number } };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'api.guardar': [
    ['Escolha uma porta entre', 'porta'],
    ['A porta ', 'porta'],
    ['Para o Cloudflare Access indique', 'cf_equipa'],
    ['O domínio da equipa do Cloudflare Access', 'cf_equipa'],
    ['O AUD da aplicação', 'cf_aud'],
  ],
  'api.chaveCriar': [
    ['Dê um nome à chave', 'nome'],
    ['Escolha um utilizador activo', 'utilizador_id'],
    ['Só um administrador cria chaves', 'utilizador_id'],
    ['O posto escolhido', 'posto_id'],
    ['Escolha pelo menos uma permissão', 'permissoes'],
    ['Não pode dar à chave', 'permissoes'],
    ['Permissão desconhecida para chaves', 'permissoes'],
    ['Endereço IP inválido: ', 'ips'],
    ['Rede inválida: ', 'ips'],
    ['Validade inválida', 'expira_em'],
    ['A validade já passou', 'expira_em'],
  ],
} as const satisfies ErrosDeCampo;
