// The back-end methods of the cash sessions: opening with a float, the summary, the vouchers, the Z close
// and the sessions of every station.
import type { ComAviso } from '../../estado/tipos';

export interface SessaoCaixa {
  id: number;
  posto_id: number | null;
  posto: string | null;
  utilizador: string;
  aberta_em: string;
  fechada_em: string | null;
  valor_inicial: number;
  valor_contado: number | null;
  estado: 'ABERTA' | 'FECHADA' | string;
  numero_z: number | null;
  contagem: Record<string, number> | null;
  contado_modos: Record<string, number> | null;
  observacoes?: string | null;
}

export interface MovimentoCaixa {
  id: number;
  data_hora: string;
  tipo: 'ENTRADA' | 'SAIDA';
  valor: number;
  descricao: string | null;
  rubrica: string | null;
  modo_codigo: string | null;
  beneficiario: string | null;
}

/** The one picture of a session ("caixa.estado", "caixa.obter", the vouchers and the close). With `cego`
 *  the expected cash and the totals are null. */
export interface ResumoCaixa {
  sessao: SessaoCaixa;
  por_modo: Array<{ codigo: string; descricao: string; total: number | null }>;
  documentos: number;
  total_vendido: number | null;
  entradas: number;
  saidas: number;
  movimentos: MovimentoCaixa[];
  artigos: Array<{ referencia: string; descricao: string; quantidade: number; total: number }>;
  numerario_esperado: number | null;
  moedas_estrangeiras: Array<{ moeda: string; valor: number; kz: number }>;
  conferencia: Array<{
    codigo: string;
    descricao: string;
    esperado: number;
    contado: number | null;
    diferenca: number | null;
  }>;
  cego: boolean;
}

export interface SessaoLista {
  id: number;
  posto_id: number | null;
  posto: string | null;
  utilizador: string;
  aberta_em: string;
  fechada_em: string | null;
  valor_inicial: number;
  valor_contado: number | null;
  estado: string;
  numero_z: number | null;
  total_vendido: number | null;
}

/** A voucher read again: the movement with who recorded it, the station, the payment mode and its lines. */
export interface ValeCaixa extends MovimentoCaixa {
  sessao_id: number;
  utilizador: string | null;
  posto: string | null;
  modo: string | null;
  linhas: Array<{ descricao: string; rubrica: string | null; valor: number }>;
}

export interface MovimentoIn {
  tipo: 'ENTRADA' | 'SAIDA';
  valor: number;
  descricao: string;
  rubrica?: string | null;
  modo?: string | null;
  beneficiario?: string | null;
  linhas?: Array<{ descricao: string; rubrica?: string | null; valor: number }>;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'caixa.abrir': { params: { valor_inicial: number }; resposta: ResumoCaixa };
    'caixa.estado': { params: null; resposta: ResumoCaixa | null };
    'caixa.obter': { params: { id: number }; resposta: ResumoCaixa };
    'caixa.sessoes': { params: null; resposta: SessaoLista[] };
    'caixa.movimento': { params: MovimentoIn; resposta: ResumoCaixa & { movimento_id: number } };
    'caixa.movimentoObter': { params: { id: number }; resposta: ValeCaixa };
    'caixa.fechar': {
      params: {
        valor_contado?: number | null;
        contagem?: Record<string, number> | null;
        contado_modos?: Record<string, number> | null;
        observacoes?: string | null;
        /** The value of the coins below 1 Kz, in cêntimos. */
        centimos?: number | null;
      };
      resposta: ResumoCaixa & ComAviso;
    };
  }
}
