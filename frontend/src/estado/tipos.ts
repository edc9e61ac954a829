// Shapes of the back-end replies that the sign-in and back-office screens use.
import type { Cores } from '../ui/paletas';

export interface Sessao {
  id: number;
  nome: string;
  login: string;
  perfil: string;
  permissoes: string[];
  limite_desconto: number | null;
  nivel: number;
  mudar_senha: boolean;
  bloqueada: boolean;
  perfil_descricao: string | null;
  armazem_id: number | null;
}

/** A reply whose change was kept although the work meant to follow it (a backup, starting the tunnel...)
 * failed: the back end's warning says what failed. */
export interface ComAviso {
  aviso?: string | null;
}

export interface EstadoSetup {
  inicializado: boolean;
  empresa: string | null;
  cores: Cores | null;
}

export interface PoliticaEntrada {
  login_pin: boolean;
  senha_min: number;
  inatividade_min: number;
  humano: string | null;
}

export interface Politica {
  senha_min: number;
  tentativas: number;
  bloqueio_min: number;
  inatividade_min: number;
  login_pin: boolean;
  dois_passos_internet: boolean;
}

export interface UtilizadorLista {
  id: number;
  nome: string;
  login: string;
  ativo: number;
  criado_em: string;
  permissoes_proprias: boolean;
  permissoes: string[];
  limite_desconto: number;
  armazem_id: number | null;
  tem_pin: boolean;
  dois_passos: boolean;
  perfil: string;
  perfil_descricao: string | null;
  mudar_senha: boolean;
  ultimo_acesso: string | null;
  bloqueado_ate: string | null;
  tentativas: number;
  importado: boolean;
  foto: string | null;
}

export interface PerfilAcesso {
  codigo: string;
  descricao: string;
  nivel: number;
  sistema: boolean;
  personalizado: boolean;
  permissoes: string[];
  utilizadores: number;
}

export interface Armazem {
  id: number;
  nome: string;
}
