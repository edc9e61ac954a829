// The back-end methods that this area calls, with their params and replies (added to the one call map of
// estado/metodos.ts, which `chamar` and `useCarga` check).
import type { Sessao } from '../../estado/tipos';
import type { ErrosDeCampo } from '../../estado/erros';

declare module '../../estado/metodos' {
  interface Metodos {
    'auth.login': {
      params: { login: string; senha: string; codigo: string | null; trocar: boolean };
      resposta: Sessao | { dois_passos: true };
    };
    'auth.loginPin': { params: { pin: string; trocar: boolean }; resposta: Sessao };
    'auth.desbloquear': { params: { senha: string } | { pin: string }; resposta: Sessao };
    'auth.alterarSenha': { params: { atual: string; nova: string }; resposta: Sessao };
    'auth.recuperarVerificar': {
      params: { login: string; codigo: string };
      resposta: { token: string; nome: string; minutos: number };
    };
    'auth.recuperarConcluir': { params: { token: string; nova: string }; resposta: unknown };
  }
}

export {};

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'auth.alterarSenha': [
    ['A senha actual', 'atual'],
    ['A senha deve', 'nova'],
    ['Escolha uma senha', 'nova'],
    ['A nova senha tem de ser', 'nova'],
  ],
  'auth.recuperarConcluir': [
    ['A senha deve', 'nova'],
    ['Escolha uma senha', 'nova'],
    ['A nova senha tem de ser', 'nova'],
  ],
} as const satisfies ErrosDeCampo;
