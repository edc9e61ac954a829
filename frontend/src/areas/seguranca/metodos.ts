// The back-end methods that this area calls, with their params and replies (added to the one call map of
// estado/metodos.ts, which `chamar` and `useCarga` check).
import type { Politica } from '../../estado/tipos';

export interface Acesso {
  id: number;
  data_hora: string;
  evento: string;
  detalhe: string | null;
  utilizador: string | null;
  login: string | null;
  posto: string | null;
}

export interface SessaoAparelho {
  id: string;
  utilizador_id: number;
  utilizador: string;
  aparelho: string;
  posto: string;
  local: string;
  endereco: string;
  entrada: string | null;
  ultimo: string | null;
  pela_internet: boolean;
  actual: boolean;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'acessos.listar': {
      params: { de: string; ate: string; utilizador_id: number | null; evento: string | null };
      resposta: Acesso[];
    };
    'auth.sessoes': { params: { todos: boolean }; resposta: { sessoes: SessaoAparelho[] } };
    'auth.terminarSessao': { params: { id: string }; resposta: { actual: boolean } };
    'auth.terminarOutras': { params: null; resposta: { terminadas: number } };
    'seguranca.obter': { params: null; resposta: Politica };
    'seguranca.guardar': { params: Politica; resposta: Politica };
  }
}
