// The back-end methods of the workshop: the vehicles customers bring in and the numbered service orders opened
// for them, with their lines and states, tied to the invoice that bills them.

export interface Viatura {
  id: number;
  entidade_id: number | null;
  matricula: string | null;
  marca: string;
  modelo: string | null;
  cor: string | null;
  ano: number | null;
  chassi: string | null;
  motor: string | null;
  combustivel: string | null;
  categoria: string | null;
  km: number;
  observacoes: string | null;
  ativo: number;
  cliente: string | null;
  cliente_nif: string | null;
  ordens: number;
}

/** The whole record: a save always sends every field (an update overwrites every column). */
export interface ViaturaGuardar {
  id: number | null;
  entidade_id: number | null;
  matricula: string | null;
  marca: string;
  modelo: string | null;
  cor: string | null;
  ano: number | null;
  chassi: string | null;
  motor: string | null;
  combustivel: string | null;
  categoria: string | null;
  km: number | null;
  observacoes: string | null;
  ativo: boolean;
}

export type EstadoOrdem = 'ABERTA' | 'EM_CURSO' | 'CONCLUIDA' | 'CANCELADA' | 'FACTURADA';

export interface OrdemLista {
  id: number;
  numero: string;
  data_entrada: string;
  data_conclusao: string | null;
  viatura_id: number;
  entidade_id: number | null;
  km_entrada: number | null;
  km_saida: number | null;
  referencia: string | null;
  avaria: string | null;
  diagnostico: string | null;
  tecnico: string | null;
  estado: EstadoOrdem;
  observacoes: string | null;
  documento_id: number | null;
  matricula: string | null;
  marca: string;
  modelo: string | null;
  cliente: string | null;
  documento: string | null;
  n_linhas: number;
}

export interface LinhaOrdem {
  id: number;
  ordem_id: number;
  artigo_id: number | null;
  descricao: string;
  quantidade: number;
  mecanico: string | null;
  referencia: string | null;
  artigo_tipo: string | null;
}

export interface Ordem extends Omit<OrdemLista, 'n_linhas'> {
  cor: string | null;
  chassi: string | null;
  ano: number | null;
  combustivel: string | null;
  categoria: string | null;
  cliente_nif: string | null;
  cliente_morada: string | null;
  cliente_localidade: string | null;
  utilizador: string;
  linhas: LinhaOrdem[];
}

export interface OrdemGuardar {
  id: number | null;
  viatura_id: number;
  entidade_id: number | null;
  km_entrada: number | null;
  km_saida: number | null;
  referencia: string | null;
  avaria: string | null;
  diagnostico: string | null;
  tecnico: string | null;
  estado: EstadoOrdem;
  observacoes: string | null;
  linhas: { artigo_id: number | null; descricao: string; quantidade: number; mecanico: string | null }[];
}

export interface FiltroOficina {
  q?: string | null;
  entidade_id?: number | null;
  estado?: string | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'oficina.viaturas': { params: FiltroOficina; resposta: Viatura[] };
    'oficina.viaturaGuardar': { params: ViaturaGuardar; resposta: { id: number } };
    'oficina.sugestoes': {
      params: null;
      resposta: { marcas: string[]; modelos: string[]; cores: string[]; tecnicos: string[] };
    };
    'oficina.ordens': { params: FiltroOficina; resposta: OrdemLista[] };
    'oficina.ordem': { params: { id: number }; resposta: Ordem };
    'oficina.ordemGuardar': { params: OrdemGuardar; resposta: { id: number } };
    'oficina.ordemEstado': {
      params: { id: number; estado: EstadoOrdem };
      resposta: { id: number; estado: EstadoOrdem };
    };
    'oficina.associar': { params: { ordem_id: number; documento_id: number }; resposta: null };
  }
}
