// The back-end methods that this area calls, with their params and replies (added to the one call map of
// estado/metodos.ts, which `chamar` and `useCarga` check).
import type { Sessao } from '../../estado/tipos';
import type { ErrosDeCampo } from '../../estado/erros';

export interface EstadoDoisPassos {
  activo: boolean;
  codigos_restantes: number;
  exigido_internet: boolean;
}

export interface Perfil {
  nome: string;
  login: string;
  email: string;
  telefone: string;
  foto: string | null;
  perfil: string;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'auth.perfil': { params: null; resposta: Perfil };
    'auth.guardarPerfil': {
      params: { nome: string; email: string; telefone: string; foto?: string };
      resposta: Sessao;
    };
    'auth.doisPassosEstado': { params: null; resposta: EstadoDoisPassos };
    'auth.doisPassosNovo': { params: null; resposta: { segredo: string; uri: string } };
    'auth.doisPassosLigar': {
      params: { segredo: string; codigo: string; senha: string };
      resposta: { codigos: string[] };
    };
    'auth.doisPassosDesligar': { params: { senha: string; codigo: string }; resposta: EstadoDoisPassos };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'auth.guardarPerfil': [
    ['Escreva o seu nome', 'nome'],
    ['O email', 'email'],
    ['O telefone', 'telefone'],
    ['A fotografia', 'foto'],
  ],
  'auth.doisPassosLigar': [
    ['O código não confere', 'codigo'],
    ['A senha não está certa', 'senha'],
  ],
  'auth.doisPassosDesligar': [
    ['O código não confere', 'codigo'],
    ['A senha não está certa', 'senha'],
  ],
} as const satisfies ErrosDeCampo;
