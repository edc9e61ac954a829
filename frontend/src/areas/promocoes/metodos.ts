// The back-end methods of promotion rules, coupons and loyalty, with their params and replies.
import type { ErrosDeCampo } from '../../estado/erros';

export type TipoRegra = 'LEVE_PAGUE' | 'QUANTIDADE' | 'HORARIO';

export interface Regra {
  id: number;
  descricao: string;
  tipo: TipoRegra;
  artigo_id: number | null;
  familia_id: number | null;
  leve: number | null;
  pague: number | null;
  quantidade_min: number | null;
  desconto_pct: number | null;
  hora_inicio: string | null;
  hora_fim: string | null;
  dias_semana: string | null;
  data_inicio: string | null;
  data_fim: string | null;
  ativo: number;
  artigo: string | null;
  familia: string | null;
}

export interface Cupao {
  id: number;
  codigo: string;
  descricao: string | null;
  tipo: 'PCT' | 'VALOR';
  valor: number;
  valor_minimo: number;
  data_inicio: string | null;
  data_fim: string | null;
  utilizacoes_max: number | null;
  utilizacoes: number;
  ativo: number;
}

export interface ConfigFidelizacao {
  ativa: boolean;
  compra_por_ponto: number;
  valor_ponto: number;
  minimo_resgate: number;
}

export interface ClientePontos {
  id: number;
  nome: string;
  nif: string | null;
  telefone: string | null;
  saldo: number;
  ganhos: number;
  gastos: number;
  compras: number;
  ultimo: string | null;
}

export interface MovimentoPontos {
  id: number;
  data_hora: string;
  tipo: string;
  pontos: number;
  valor: number;
  descricao: string | null;
  numero_doc: string | null;
  utilizador: string | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'promocoes.listar': { params: null; resposta: { regras: Regra[]; cupoes: Cupao[] } };
    'promocoes.regraGuardar': {
      params: Omit<Regra, 'id' | 'ativo' | 'artigo' | 'familia'> & { id: number | null; ativo: boolean };
      resposta: { id: number };
    };
    'promocoes.cupaoGuardar': {
      params: Omit<Cupao, 'id' | 'ativo' | 'utilizacoes'> & { id: number | null; ativo: boolean };
      resposta: { id: number };
    };
    'fidelizacao.config': { params: null; resposta: ConfigFidelizacao };
    'fidelizacao.configGuardar': { params: ConfigFidelizacao; resposta: null };
    'fidelizacao.clientes': { params: { q?: string }; resposta: ClientePontos[] };
    'fidelizacao.movimentos': { params: { entidade_id: number }; resposta: MovimentoPontos[] };
    'fidelizacao.saldo': {
      params: { entidade_id: number };
      resposta: { pontos: number; valor: number; pode_pagar: boolean };
    };
    'fidelizacao.ajustar': {
      params: { entidade_id: number; pontos: number; motivo: string };
      resposta: { saldo: number };
    };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'promocoes.regraGuardar': [
    ['Dê um nome à promoção', 'descricao'],
    ['Indique as horas', 'hora_inicio'],
    ['As horas escrevem-se', 'hora_inicio'],
    ['Leve N pague M', 'leve'],
    ['Indique a quantidade mínima', 'quantidade_min'],
    ['Data da promoção', 'data_inicio'],
  ],
  'promocoes.cupaoGuardar': [
    ['O código do cupão', 'codigo'],
    ['Já existe o cupão', 'codigo'],
    ['Indique o desconto do cupão', 'valor'],
    ['Data do cupão', 'data_inicio'],
  ],
  'fidelizacao.configGuardar': [
    ['Indique quanto se compra por ponto', 'compra_por_ponto'],
    ['O saldo mínimo para pagar', 'minimo_resgate'],
  ],
  'fidelizacao.ajustar': [
    ['Indique os pontos', 'pontos'],
    ['Indique o motivo do ajuste', 'motivo'],
  ],
} as const satisfies ErrosDeCampo;
