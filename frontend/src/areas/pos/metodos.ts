// The back-end methods the till calls besides the documents' ones: the promotions of the lines, a coupon,
// the prices of the moment, a supervisor's PIN, the thermal receipt, the drawer and the pole display.
import type { Artigo } from '../artigos/metodos';

declare module '../../estado/metodos' {
  interface Metodos {
    'promocoes.calcular': {
      params: { linhas: Array<{ artigo_id: number; quantidade: number }> };
      resposta: Array<{ desconto: number | null; regra: string | null }>;
    };
    'cupoes.validar': {
      params: { codigo: string; total: number };
      resposta: { codigo: string; tipo: string; valor: number; descricao: string | null };
    };
    'artigos.porIds': { params: { ids: number[] }; resposta: Artigo[] };
    'auth.autorizar': {
      params: { pin: string; permissao: string; desconto?: number | null };
      resposta: { id: number; nome: string; limite_desconto: number | null };
    };
    'impressao.talao': {
      params: { id: number; vias?: number; segunda_via?: boolean; gaveta?: boolean };
      resposta: { vias: number; gaveta: boolean };
    };
    'impressao.gaveta': { params: { documento_id?: number | null }; resposta: { gaveta: boolean } };
    'impressao.visor': { params: { linha1: string; linha2: string }; resposta: { visor: boolean } };
  }
}

export {};
