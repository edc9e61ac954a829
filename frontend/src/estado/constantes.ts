// Fixed lists that the back end knows by code only and that the screens show by name.

export const RAMOS: Array<{ codigo: string; rotulo: string }> = [
  { codigo: 'comercio', rotulo: 'Comércio geral' },
  { codigo: 'supermercado', rotulo: 'Supermercado' },
  { codigo: 'livraria', rotulo: 'Livraria' },
  { codigo: 'farmacia', rotulo: 'Farmácia' },
  { codigo: 'moda', rotulo: 'Moda e vestuário' },
  { codigo: 'electronica', rotulo: 'Electrónica' },
  { codigo: 'ferragens', rotulo: 'Ferragens' },
  { codigo: 'autopecas', rotulo: 'Peças auto' },
  { codigo: 'restauracao', rotulo: 'Restauração' },
  { codigo: 'servicos', rotulo: 'Serviços' },
  { codigo: 'beleza', rotulo: 'Beleza' },
  { codigo: 'oficina', rotulo: 'Oficina' },
  { codigo: 'grossista', rotulo: 'Grossista' },
];

export const MODOS: Array<{ codigo: string; rotulo: string; ajuda: string }> = [
  { codigo: 'loja', rotulo: 'Loja', ajuda: 'Vendas ao balcão, stock, clientes e fornecedores.' },
  {
    codigo: 'escola',
    rotulo: 'Escola',
    ajuda: 'Tudo o que a loja tem, mais anos lectivos, turmas, matrículas e propinas.',
  },
];

/** The foreign currencies a new installation has (the kwanza is the home currency). */
export const MOEDAS_POS: Array<{ codigo: string; descricao: string }> = [
  { codigo: 'USD', descricao: 'Dólar americano' },
  { codigo: 'EUR', descricao: 'Euro' },
  { codigo: 'ZAR', descricao: 'Rand sul-africano' },
  { codigo: 'CNY', descricao: 'Yuan chinês' },
];

export const REGIMES_IVA = [
  { valor: 'GERAL', rotulo: 'Regime geral' },
  { valor: 'SIMPLIFICADO', rotulo: 'Regime simplificado' },
  { valor: 'EXCLUSAO', rotulo: 'Regime de exclusão' },
];

export const PROVINCIAS = [
  'Bengo',
  'Benguela',
  'Bié',
  'Cabinda',
  'Cuando',
  'Cubango',
  'Cuanza Norte',
  'Cuanza Sul',
  'Cunene',
  'Huambo',
  'Huíla',
  'Icolo e Bengo',
  'Luanda',
  'Lunda Norte',
  'Lunda Sul',
  'Malanje',
  'Moxico',
  'Moxico Leste',
  'Namibe',
  'Uíge',
  'Zaire',
];

export const EVENTOS_ACESSO: Record<string, string> = {
  LOGIN: 'Entrada',
  FALHA: 'Tentativa falhada',
  BLOQUEIO: 'Conta bloqueada',
  DESBLOQUEIO: 'Conta desbloqueada',
  LOGOUT: 'Saída',
  SESSAO_BLOQUEADA: 'Sessão bloqueada',
  SESSAO_RETOMADA: 'Sessão retomada',
  SESSAO_TERMINADA: 'Sessão terminada',
  SESSOES_TERMINADAS: 'Sessões terminadas',
  CONTA_TROCADA: 'Conta trocada',
  RECUPERACAO: 'Recuperação da senha',
  SENHA: 'Senha alterada',
  SENHA_REDEFINIDA: 'Senha provisória',
  PERFIL: 'Perfil alterado',
  RETENCAO_PIN: 'PIN retido',
};

export const ORIGENS: Record<string, string> = {
  local: 'Neste computador',
  rede: 'Rede da loja',
  internet: 'Internet',
  api: 'API',
};

export const NIVEIS: Record<number, string> = { 1: 'Caixa', 2: 'Gestor', 3: 'Administrador' };

/** The audit log's action codes by readable name. */
export const ACOES_AUDITORIA: Record<string, string> = {
  CRIAR: 'Criação',
  ALTERAR: 'Alteração',
  ELIMINAR: 'Eliminação',
  DESACTIVAR: 'Desactivação',
  ANULAR: 'Anulação',
  REVOGAR: 'Revogação',
  LOGIN: 'Entrada no programa',
  CONFIG: 'Configuração',
  SEGURANCA: 'Política de segurança',
  UTILIZADOR: 'Utilizador guardado',
  PERFIL: 'Perfil de acesso',
  DOIS_PASSOS: 'Verificação em dois passos',
  AGT_CHAVE: 'Chave de assinatura',
  AUDITORIA_QUEBRA: 'Quebra do registo',
};

/** A code by its readable name; a code without one is written as words ("NOVA_ACCAO": "Nova accao"). */
export function nomeDoCodigo(codigo: string, nomes: Record<string, string>): string {
  if (nomes[codigo]) return nomes[codigo];
  const t = codigo.replace(/_/g, ' ').toLowerCase();
  return t.charAt(0).toUpperCase() + t.slice(1);
}
