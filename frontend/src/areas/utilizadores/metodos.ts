// The back-end methods that this area calls, with their params and replies (added to the one call map of
// estado/metodos.ts, which `chamar` and `useCarga` check).
import type { PerfilAcesso, UtilizadorLista } from '../../estado/tipos';
import type { ErrosDeCampo } from '../../estado/erros';

export interface UtilizadorGuardar {
  id: number | null;
  nome: string;
  login: string;
  perfil: string;
  ativo: boolean;
  senha: string | null;
  pin: string | null;
  permissoes: string[] | null;
  limite_desconto: number;
  mudar_senha: boolean;
  armazem_id: number | null;
}

/** The lookup tables (warehouses and the like) that the catalogue's area answers. */
export interface Tabelas {
  armazens?: Array<{ id: number; nome?: string; descricao?: string }>;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'utilizadores.listar': { params: null; resposta: UtilizadorLista[] };
    'utilizadores.guardar': { params: UtilizadorGuardar; resposta: UtilizadorLista };
    'utilizadores.desbloquear': { params: { id: number }; resposta: unknown };
    'utilizadores.doisPassosRepor': { params: { id: number }; resposta: unknown };
    'utilizadores.redefinirSenha': {
      params: { id: number; senha: string | null };
      resposta: { senha: string; login: string };
    };
    'perfis.listar': { params: null; resposta: PerfilAcesso[] };
    'perfis.guardar': {
      params: { codigo: string | null; descricao: string; nivel: number; permissoes?: string[] };
      resposta: PerfilAcesso;
    };
    'perfis.eliminar': { params: { codigo: string }; resposta: unknown };
    tabelas: { params: null; resposta: Tabelas };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'utilizadores.guardar': [
    ['Perfil inválido', 'perfil'],
    ['Nome e utilizador', 'nome'],
    ['O PIN deve', 'pin'],
    ['Este PIN já', 'pin'],
    ['Loja (armazém)', 'armazem_id'],
    ['Um administrador vê todas', 'armazem_id'],
    ['A senha deve', 'senha'],
    ['Escolha uma senha', 'senha'],
    ['Já existe um utilizador', 'login'],
  ],
  'utilizadores.redefinirSenha': [
    ['A senha deve', 'senha'],
    ['Escolha uma senha', 'senha'],
  ],
  'perfis.guardar': [['Indique o nome', 'descricao']],
} as const satisfies ErrosDeCampo;
