// The back-end methods of the webhooks screen ("avisos automáticos"). Every one requires "sistema.api".
import type { ErrosDeCampo } from '../../estado/erros';
import type { ComAviso } from '../../estado/tipos';

export interface Webhook {
  id: number;
  nome: string;
  url: string;
  eventos: string[];
  /** The secret's marker and last four characters only. */
  segredo: string;
  ativo: boolean;
  criado_em: string;
  ultimo_envio: string | null;
  ultimo_estado: string | null;
  falhas_seguidas: number;
  pendentes: number;
  falhadas: number;
}

export type EstadoEntrega = 'PENDENTE' | 'ENTREGUE' | 'FALHADA';

export interface Entrega {
  id: number;
  estado: EstadoEntrega;
  tentativas: number;
  proxima_em: string | null;
  codigo_http: number | null;
  erro: string | null;
  entregue_em: string | null;
  webhook: string;
  tipo: string;
  objecto_id: number | null;
  criado_em: string;
}

export interface TipoEvento {
  id: string;
  descricao: string;
}

export interface ListaWebhooks {
  webhooks: Webhook[];
  /** The latest deliveries, newest first. */
  entregas: Entrega[];
  eventos: TipoEvento[];
}

export interface GuardarWebhook {
  id: number | null;
  nome: string;
  url: string;
  eventos: string[];
  ativo: boolean;
}

export interface TesteWebhook {
  aceite: boolean;
  codigo_http: number | null;
  erro: string | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'api.webhooks': { params: null; resposta: ListaWebhooks };
    /** The secret comes only when the receiver is created. */
    'api.webhookGuardar': { params: GuardarWebhook; resposta: { id: number; segredo: string | null } };
    'api.webhookApagar': { params: { id: number }; resposta: null };
    'api.webhookSegredo': { params: { id: number }; resposta: { segredo: string } };
    'api.webhookTestar': { params: { id: number }; resposta: TesteWebhook | ComAviso };
    'api.entregaReenviar': { params: { id: number }; resposta: null };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'api.webhookGuardar': [
    ['Dê um nome ao aviso', 'nome'],
    ['Indique o endereço completo que recebe', 'url'],
    ['O endereço dos avisos não pode', 'url'],
    ['Escolha pelo menos um evento', 'eventos'],
  ],
} as const satisfies ErrosDeCampo;
